// Laying out one stretch of HTML into a text part: a document's body or a
// table cell, with a target document or as a measuring pass; the answers to
// the parser's special items in text mode; and the cache of measured parts
// of nested tables.
#ifndef ZIVRA_FORMAT_PART_FORMAT_H
#define ZIVRA_FORMAT_PART_FORMAT_H

#include "format/formatted_document.h"
#include "format/text_part.h"

// Controls met in this document so far (their document numbers).
extern int form_control_counter;

// Takes a form control the parser met: into the document, or into the
// measuring part's list when there is none.
void register_form_field(formatted_document *document, list_head &measured, form_field *field);

text_part *format_html_part(const char *start, const char *end, int alignment, int margin, int width,
                            formatted_document *document, int x_offset, int y_offset, const char *header,
                            int first_link_number);
// What a measuring pass (no document) learns of a part.
struct part_sizes {
    int widest, natural_width, lines_used, link_counter, met_table;
};
// format_html_part without a document, for its sizes only: a part the cache
// holds costs no copy.  0 when the part could not be laid out.
int measure_html_part(const char *start, const char *end, int alignment, int margin, int width, int x_offset,
                      int y_offset, int first_link_number, part_sizes *sizes);
// Opens the element a part's own HTML starts from: the part's alignment,
// margins and width, no list, and closed only by the part itself.
struct open_element *open_part_element(int alignment, int margin, int width);
void parse_part_html(const char *start, const char *end, text_part *part, const char *header);
// The text formatter's answer to a special item of the parser.
void *html_special(void *part, int code, void *argument);
// The answers to special items that depend on the document alone, the same
// in text and graphics mode.
void *document_special(formatted_document *document, int code, void *argument);
void clear_table_part_cache(void);
// Makes every bucket of the cache empty without freeing (the start of a run).
void reset_table_part_cache(void);

void note_script_element(formatted_document *document, const char *src);
void set_document_base(formatted_document *document);
void set_document_refresh(formatted_document *document, const char *url, int delay);

#endif
