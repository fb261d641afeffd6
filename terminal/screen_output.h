// The screen buffer of a text terminal and its output as escape sequences:
// windows draw cells, and each pass of the main loop writes only the cells
// that changed.
#ifndef ZIVRA_TERMINAL_SCREEN_OUTPUT_H
#define ZIVRA_TERMINAL_SCREEN_OUTPUT_H

#include <cstdint>

#include "terminal/terminal.h"

// The cell layout is in terminal/cells.h.
constexpr screen_cell blank_cell = 32;

void screen_put_cell(terminal *t, int x, int y, screen_cell c);
screen_cell screen_get_cell(terminal *t, int x, int y);
void screen_set_cell_attr(terminal *t, int x, int y, screen_cell c);
void screen_set_cell_char(terminal *t, int x, int y, screen_cell c);
void screen_put_row(terminal *t, int x, int y, int count, const screen_cell *cells);
void screen_set_row_attr(terminal *t, int x, int y, int count, screen_cell c);
void screen_fill_rect(terminal *t, int x, int y, int width, int height, screen_cell c);
void screen_draw_frame(terminal *t, int x, int y, int width, int height, screen_cell attribute, int style);
// The text is in the terminal's code page: on a UTF-8 terminal each
// character takes its columns; count limits the columns (-1: no limit).
// Gives the columns drawn.
int screen_put_text(terminal *t, int x, int y, int count, const char *text, screen_cell attribute);
// 1 when the terminal's cells hold code points (its code page is UTF-8).
int terminal_cells_unicode(terminal *t);
// The columns the text takes on the terminal (one per byte on an 8-bit
// one), and the bytes of it that fit into the columns.
int terminal_text_columns(terminal *t, const char *text, int length);
int terminal_text_bytes_in_columns(terminal *t, const char *text, int columns);
void screen_set_cursor(terminal *t, int x, int y, int alt_x, int alt_y);

void flush_screen_diff(terminal *t);
void flush_all_screens(void);

// 0, or -1 when the size is refused (nothing changed then).
int resize_screen_buffers(terminal *t, int width, int height);
void clear_screen_buffer(terminal *t);
void clear_terminal_screen(terminal *t);

// Copies text to the clipboard.  In text mode the terminal's own clipboard
// gets it too (OSC 52) where the terminal type has one, so that other
// programs can paste it.
void copy_text_to_clipboard(terminal *t, const char *text);
// The OSC 52 sequence that hands text to the clipboard of terminal t, or
// nothing: graphics mode, a terminal type without it, empty or overlong text.
void send_clipboard_sequence(terminal *t, const char *text);

// Screen bytes go through the terminal's output queue, in order.
void queue_terminal_output(terminal *t, const char *bytes, int count);
void write_terminal_output(void *t);
// Writes what is queued, waiting when it must (own console) or dropping it
// (a peer that is going away).
void finish_terminal_output(terminal *t, int wait);

// The frame translation tables, indexed by character - 176.
extern const unsigned char frame_table_none[48];
extern const unsigned char frame_table_vt100[48];
extern const unsigned char frame_table_koi8r[48];
extern const unsigned char frame_table_freebsd[48];
extern const unsigned char frame_restrict_table[48];

#endif
