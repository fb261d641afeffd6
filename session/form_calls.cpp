#include "session/form_calls.h"

#include "core/zivra.h"
#include "format/formatted_document.h"

// Only hypertext links lead anywhere until forms can be submitted.
char *link_url(session *, frame_data *, document_link *link) {
    if (link->kind != link_hyperlink || !link->url) return nullptr;
    return copy_text(link->url);
}

int form_has_submit(formatted_document *, const form_field *) { return 1; }
