/*
 * Detaches a document's script block before freeing it, so repeat calls do nothing.
 */
#include "script/document_scripts.h"

#include "core/zivra.h"
#include "format/formatted_document.h"

void jsint_free_document_data(formatted_document *d) {
    if (!d || !d->script_data) return;
    void *block = d->script_data;
    d->script_data = nullptr;
    mem_free(block);
}
