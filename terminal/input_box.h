// Input boxes: a label, one text field with a history, and buttons.
#ifndef ZIVRA_TERMINAL_INPUT_BOX_H
#define ZIVRA_TERMINAL_INPUT_BOX_H

#include "terminal/dialog.h"

// Opens an input box.  After the validator (or none) come pairs of a button
// label and a function, ended by a null label.  The first button takes
// Enter, the last Escape (a single button only Enter).  Every button but the
// last is an OK button, called as function(user_data, text) after the text
// was accepted and added to the history; the last (unless it is the only
// one) is Cancel, called as function(user_data).  A function may be null.
// The text belongs to the box: a function that keeps it copies it.
void input_field_dialog(terminal *term, owned_blocks *blocks, const char *title, const char *label, void *user_data,
                        history_list *history, int buffer_length, const char *default_text, int min, int max,
                        dialog_item_function validator, ...);

void input_box_layout(dialog_window *dlg);

#endif
