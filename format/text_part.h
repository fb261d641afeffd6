// The layout context of one stretch of HTML in text mode: the body of a
// document or one table cell.  Coordinates are relative to the part's origin
// while it is laid out.
#ifndef ZIVRA_FORMAT_TEXT_PART_H
#define ZIVRA_FORMAT_TEXT_PART_H

#include <cstdint>

#include "core/zivra.h"

struct formatted_document;

struct text_part {
    int widest;             // largest line end or break column seen, plus the right margin
    int lines_used;
    int x_offset, y_offset; // origin in the document
    int natural_width;      // the width at which nothing would wrap
    int line_width;         // characters placed since the last line break
    int cursor_x;           // -1 at the start of a line
    int cursor_y;
    formatted_document *document;  // NULL in a measuring pass
    uint16_t background;    // colour index 0-7 of the paragraph background
    unsigned char *spaces;  // per column of the current line: its break flags (column_blank, ...)
    int spaces_length;
    int link_counter;       // number of the next link
    list_head measured_fields;  // form controls met while measuring
    int spaces_capacity;    // allocated flags in spaces
    // No flag lies above this column, so a line that is one long word is
    // not searched again for every piece added to it.  Any value holds for
    // an empty buffer; writers of flags raise it.
    int last_blank;
    int met_table;  // a table was laid out directly in this part
};

void free_text_part(text_part *part);
// A copy with its own (empty) spaces buffer and no measured fields.
text_part *copy_text_part(const text_part *part);

#endif
