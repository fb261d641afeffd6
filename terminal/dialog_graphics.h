// The graphics-mode side of dialogs: frame and title, texts by pixel
// width, and drawing of checkboxes, fields and buttons in the dialog fonts.
#ifndef ZIVRA_TERMINAL_DIALOG_GRAPHICS_H
#define ZIVRA_TERMINAL_DIALOG_GRAPHICS_H

#include "terminal/dialog.h"

struct text_style;

// Pixel width of a text in the measuring style (the field style for
// monospaced alignment).
int gfx_text_width(const char *text, int alignment);
// The pixel width of "[X]", a checkbox's drawn width.
int gfx_checkbox_width(void);

void gfx_dialog_draw_frame(dialog_window *dlg);
// Lays out (and, with draw, draws) a text from (x, *y); advances *y by one
// line height per line.
void gfx_dialog_layout_text(dialog_window *dlg, terminal *draw, const char *text, int x, int *y, int width,
                            int *max_width, int alignment);
// Draws a text in the style at (x, y) and takes its rectangle from the
// pending region of a full redraw.  Returns the drawn width.
int gfx_dialog_draw_text(dialog_window *dlg, text_style *style, int x, int y, const char *text);

// Marks a rectangle that a layout painted itself as covered, so the end of
// a full redraw does not fill it again.
void gfx_dialog_cover(dialog_window *dlg, int x1, int y1, int x2, int y2);

void gfx_display_dlg_item(dialog_window *dlg, dialog_item_state *item, int selected);
// Starts/ends a full redraw's painting (the layout has made the pending
// region): fills what no drawing covered.
void gfx_finish_dialog_redraw(dialog_window *dlg);
int gfx_dialog_item_hit(dialog_window *dlg, dialog_item_state *item, const event *ev);
// The byte position of the field character under pixel x.
int gfx_field_position_at(dialog_item_state *item, int x);

#endif
