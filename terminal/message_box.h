// Message boxes: a text and a row of buttons, each calling a function with
// the box's user data.
#ifndef ZIVRA_TERMINAL_MESSAGE_BOX_H
#define ZIVRA_TERMINAL_MESSAGE_BOX_H

struct terminal;
struct owned_blocks;

// Alignment: low five bits 1 centred; 0x80 the text comes as pieces ended
// by a null argument.  Then the user data, the button count and for each
// button its label, function(void *user_data) and flags (1 Enter, 2 Escape).
void message_box(terminal *term, owned_blocks *blocks, const char *title, int alignment, ...);

#endif
