// The per-document block of the script glue.
#ifndef ZIVRA_SCRIPT_DOCUMENT_SCRIPTS_H
#define ZIVRA_SCRIPT_DOCUMENT_SCRIPTS_H

struct formatted_document;

// Frees the document's script block, when it has one, and clears the slot.
void jsint_free_document_data(formatted_document *document);

#endif
