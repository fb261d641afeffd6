// Message boxes: a text and a row of buttons, each calling a function with
// the box's user data.  Also the blocks a dialog frees when it closes.
#ifndef ZIVRA_TERMINAL_MESSAGE_BOX_H
#define ZIVRA_TERMINAL_MESSAGE_BOX_H

struct terminal;

// Heap blocks that live as long as a dialog: its spec, copied texts, the
// records its buttons need.  One heap block: the header, then the pointers.
struct owned_blocks {
    int count;
    void **blocks;
};

// The given blocks in order, up to a null argument; a null first argument
// gives an empty list.
owned_blocks *owned_blocks_make(void *block, ...);
// Creates the list in the slot when it holds none, then appends the given
// blocks, up to a null argument.
void owned_blocks_add(owned_blocks **slot, void *block, ...);
// Frees every block and the list; none does nothing.
void owned_blocks_free(owned_blocks *blocks);

// Alignment: low five bits 1 centred; 0x80 the text comes as pieces ended
// by a null argument, else exactly one text follows.  Then the user data,
// the button count and for each button its label (null: the button is left
// out), function(void *user_data) or null, and flags (1 Enter, 2 Escape).
void message_box(terminal *term, owned_blocks *blocks, const char *title, int alignment, ...);

// "Config error": "Unable to write to config file: <reason>", one Cancel
// button taking Enter and Escape.
void show_config_write_error(terminal *term, int error);

#endif
