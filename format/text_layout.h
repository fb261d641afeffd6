// The text and line-break callbacks of text-mode layout: conversion into
// the terminal's code page, placing characters into cells, wrapping at
// blanks, alignment, and the recording of links with their cells.
#ifndef ZIVRA_FORMAT_TEXT_LAYOUT_H
#define ZIVRA_FORMAT_TEXT_LAYOUT_H

#include "core/charsets.h"
#include "format/text_part.h"

struct form_field;
struct event_handlers;

// The link of the text placed last (copies; all empty when it was no link).
struct link_state {
    char *url;
    char *target;
    char *image_url;
    struct form_field *form_field;
    event_handlers *events;
};
extern link_state current_link_state;
void clear_current_link_state(void);
// The kind of link a form control makes.
int link_kind_of_control(const struct form_field *field);
// The element's link becomes the one text is placed under.
void remember_element_link(const struct open_element *top);
// A new link entry takes the element's link or form control.
void fill_link_from_element(struct document_link *link, const struct open_element *top);

extern int pending_line_break_absorbed;
extern int no_wrap;
// The conversion table from the document's code page to the terminal's,
// valid during one run of the format entry.
extern xlat_table *document_xlat;

int put_document_text(text_part *part, const char *text, int length);
// Turns document text into display text (entities, then the document's code
// page) and hands it to take in pieces; take adds to *total what the pieces
// count as on screen.
void decode_document_text(const char *text, int length, bool nul_as_space,
                          void (*take)(void *state, const char *chars, int count, int *total), void *state,
                          int *total);
void end_text_line(text_part *part);
// The text is in the terminal's code page; on a UTF-8 terminal each
// character takes its columns.  Gives the cells placed.
int place_text(text_part *part, const unsigned char *characters, int length);
// Places cell characters (code points or bytes), one cell each.
int place_cells(text_part *part, const uint32_t *characters, int length);
// 0 no break found, 1 wrapped, 2 wrapped onto an empty line.
int split_line(text_part *part);
void align_line(text_part *part, int line);

// The attribute byte of text in the top element's style.
int current_text_attribute(void);

// Parser callbacks over a text_part.
int text_callback(void *part, const char *text, int length);
void line_break_callback(void *part);

#endif
