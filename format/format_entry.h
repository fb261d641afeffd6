// The format entry: turns a document's source into a filled formatted
// document (head scan, code page, title, element stack, layout, tidying).
#ifndef ZIVRA_FORMAT_FORMAT_ENTRY_H
#define ZIVRA_FORMAT_FORMAT_ENTRY_H

#include "core/document_charset.h"
#include "format/formatted_document.h"

struct cached_document;

// The document being formatted; NULL outside a run.
extern formatted_document *current_document;

// in_subframe: the frame is part of a frameset rather than the whole window.
void format_document_source(cached_document *source, const char *start, const char *end,
                            formatted_document *document, int in_subframe);
void init_element_stack_from_options(const char *document_url, const format_options *options, int in_subframe);

#endif
