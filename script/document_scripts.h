// The per-document block of the script glue.
#ifndef ZIVRA_SCRIPT_DOCUMENT_SCRIPTS_H
#define ZIVRA_SCRIPT_DOCUMENT_SCRIPTS_H

struct formatted_document;

// Frees the document's script block.  Scripts do not run yet, so no document
// ever has one and there is nothing to free.
void jsint_free_document_data(formatted_document *document);

#endif
