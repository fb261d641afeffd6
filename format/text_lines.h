// The lines of character cells of a text-mode document, written through a
// text part's coordinates, and the mapping of page colours to the sixteen
// colours of a terminal.
#ifndef ZIVRA_FORMAT_TEXT_LINES_H
#define ZIVRA_FORMAT_TEXT_LINES_H

#include "format/formatted_document.h"
#include "format/text_part.h"

// Index of the first link that a scan for cells on an edited line needs to
// look at; each part starts it at its own first link.
extern int first_link_to_check;

// Adds the document's lines up to line y of the part (asked for at every
// write, so the check is inline).
void add_document_lines(text_part *part, int y);
inline void ensure_line(text_part *part, int y) {
    if (part->document && part->y_offset + y >= part->document->height) add_document_lines(part, y);
}
void ensure_line_length(text_part *part, int x, int y);
void set_cell(text_part *part, int x, int y, text_cell cell);
void set_cell_run(text_part *part, int x, int y, int count, text_cell cell);
// set_cell_run for the runs of one line, in rising order and not
// overlapping.
void set_cell_runs_on_line(text_part *part, int y, const run_edit *runs, int n);
// set_cell for the columns xs[0 .. n - 1] of one line, in that order.
void set_cells_on_line(text_part *part, int y, const int *xs, const text_cell *cells, int n);
void set_text_cells(text_part *part, int x, int y, int length, const unsigned char *characters, int attribute,
                    int record_blanks);
void set_text_cells(text_part *part, int x, int y, int length, const uint32_t *characters, int attribute,
                    int record_blanks);
void copy_cells(text_part *part, int x, int y, int count, const text_cell *cells);
void truncate_line(text_part *part, int x, int y);
void move_line_tail(text_part *part, int from_x, int from_y, int to_x, int to_y);
void shift_line_right(text_part *part, int y, int n);
// A negative to_y deletes the link cells instead of moving them.
void move_line_links(text_part *part, int from_x, int from_y, int to_x, int to_y);
// Flags of the columns of a part's current line, in its spaces buffer: where
// the line may break.  A blank is dropped where the line breaks before it;
// wide (CJK) characters let a line break between them without a blank.
constexpr unsigned char column_blank = 1;
constexpr unsigned char column_break_before = 2; // the line may break before this column
constexpr unsigned char column_wide_end = 4;     // the end of a wide character that a break may follow
constexpr unsigned char column_opening = 8;      // a character no break may follow (an opening bracket)

void grow_spaces_buffer(text_part *part, int column);
void ensure_spaces_buffer(text_part *part, int column);

// Colours are 0xRRGGBB.
int nearest_terminal_color(int rgb, int palette_size);
int fix_color_clash(int foreground, int background);
int color_distance(int a, int b);

// The attribute byte of ordinary text in the given colours and styles.
int text_attribute(int text_color, int background_color, int bold, int italic, int underline, int frame_chars);
// The attribute with which the view paints a selected link of the kind.
int link_selected_color(int kind, int link_color, int text_color, int background_color);

#endif
