// The building blocks of dialog layouts, and the ready-made layouts of
// checkbox dialogs, group dialogs and message boxes.  Every block measures when its
// terminal argument is null and draws and places items when it is the
// dialog's terminal, so a layout runs the same steps twice.
#ifndef ZIVRA_TERMINAL_DIALOG_LAYOUT_H
#define ZIVRA_TERMINAL_DIALOG_LAYOUT_H

#include "terminal/dialog.h"

void dialog_center(dialog_window *dlg);

// The geometry of the ready-made boxes: one line (a row, or menu_font_size
// pixels), the width and height the frame adds to the content, the widest
// content, the content's left edge, the line above the first content line
// and the first content line.
int dialog_line_height(void);
int dialog_box_margin(void);
int dialog_box_extra_height(void);
int dialog_widest_content(terminal *term);
// The most rows one text of a dialog takes: what a page or server wrote
// is cut there, so that the fields and buttons below it stay on the screen.
int dialog_text_row_limit(terminal *term);
// The content width for a text whose widest line is full and widest word is
// least, kept within the screen.
int dialog_content_width(terminal *term, int full, int least);
int dialog_content_x(dialog_window *dlg);
int dialog_top_space(dialog_window *dlg);
int dialog_first_line(dialog_window *dlg);
void dialog_draw_frame(dialog_window *dlg);
// The content width raised so that the box holds its title (within the
// screen); a layout sizes its box with it.
int dialog_fit_title(dialog_window *dlg, int content_w);
// A checkbox's mark with the gap to its label: "[X] ".
int dialog_checkbox_mark_width(void);

// Raise *width to the widest line or word of the (translated) text.
void text_max_line_width(terminal *term, const char *text, int *width, int alignment);
void text_max_word_width(terminal *term, const char *text, int *width, int alignment);

// Lays out a text from (x, *y) within width, advancing *y; returns the
// length of its last line + 1.
int dialog_layout_text(dialog_window *dlg, terminal *draw, const char *text, int x, int *y, int width,
                       int *max_width, screen_cell attribute, int alignment);

void buttons_row_width(terminal *term, dialog_item_state *buttons, int count, int *width);
void buttons_max_width(terminal *term, dialog_item_state *buttons, int count, int *width);
void dialog_layout_buttons(dialog_window *dlg, terminal *draw, dialog_item_state *buttons, int count, int x, int *y,
                           int width, int *max_width, int alignment);

void dialog_layout_checkbox(dialog_window *dlg, terminal *draw, dialog_item_state *item, int x, int *y, int width,
                            int *max_width, const char *label);
void dialog_layout_checkboxes(dialog_window *dlg, terminal *draw, dialog_item_state *items, int count, int x, int *y,
                              int width, int *max_width, const char *const *labels);
void checkbox_labels_width(terminal *term, const char *const *labels, int *width,
                           void (*measure)(terminal *, const char *, int *, int));

int dialog_layout_field(dialog_window *dlg, terminal *draw, dialog_item_state *item, int x, int *y, int width,
                        int *max_width, int alignment);
void dialog_layout_labelled_field(dialog_window *dlg, terminal *draw, const char *label, dialog_item_state *item, int x,
                                  int *y, int width, int *max_width, screen_cell attribute, int alignment);

void group_row_width(terminal *term, const char *const *labels, dialog_item_state *items, int count, int *width);
void group_max_width(terminal *term, const char *const *labels, dialog_item_state *items, int count, int *width);
// A wrapped row starts row_lines lines below the one before (2 leaves a
// blank line between rows; 1 packs them, for a dialog taller than the
// screen).
void dialog_layout_group(dialog_window *dlg, terminal *draw, const char *const *labels, dialog_item_state *items,
                         int count, int x, int *y, int width, int *max_width, int row_lines = 2);

// Layouts for a spec: checkboxes (labels in user_data) and then two buttons;
// labelled group items (labels in user_data) and then two buttons; a
// message box's text pieces (a null-ended array in user_data) and buttons.
void checkbox_dialog_layout(dialog_window *dlg);
void group_dialog_layout(dialog_window *dlg);
void message_box_layout(dialog_window *dlg);

#endif
