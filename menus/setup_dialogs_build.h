// How the Setup dialogs are put together: one heap block per opening that
// holds the dialog's description, its items, the labels (the dialog's user
// data), the layout sections and the data the items edit, freed when the
// dialog closes.
#ifndef ZIVRA_MENUS_SETUP_DIALOGS_BUILD_H
#define ZIVRA_MENUS_SETUP_DIALOGS_BUILD_H

#include "terminal/dialog.h"

// Layout sections, in item order; a section takes the next `count` items.
enum {
    SECTION_END = 0,
    SECTION_TEXT = 1,       // a paragraph; takes no item
    SECTION_CHECKBOXES = 2, // checkboxes and radio buttons, one per line
    SECTION_FIELDS = 3,     // each field under its label
    SECTION_GROUP = 4,      // labelled items side by side, wrapped to the width
    SECTION_BUTTONS = 5,    // each button on a row of its own
};

struct setup_section {
    int kind;
    int count;
    const char *text;
};

struct setup_builder {
    dialog_spec *spec;
    const char **labels;
    setup_section *sections;
    int items;
    int capacity;
    int section_count;
    char *data; // zeroed room for the dialog's own buffers
};

// A block for at most `capacity` items besides OK and Cancel, with
// `data_bytes` of zeroed room; the layout is setup_dialog_layout.
setup_builder setup_begin(text_reference title, int capacity, long data_bytes);
void setup_section_start(setup_builder *b, int kind);
void setup_text(setup_builder *b, const char *text);
void setup_checkbox(setup_builder *b, const char *label, int *value);
void setup_radio(setup_builder *b, const char *label, int *value, int group, int radio_value);
void setup_field(setup_builder *b, const char *label, char *buffer, int length);
void setup_number_field(setup_builder *b, const char *label, char *buffer, int length, int min, int max,
                        dialog_item_function validator);
// A button with a data buffer like a field: the dialog keeps an edit copy
// of it, which the button's function works on.
void setup_button(setup_builder *b, const char *label, dialog_item_function function, void *data, int length);
// Ends the items with OK (Enter) and Cancel (Escape) and opens the dialog.
void setup_open(setup_builder *b, terminal *term, void (*refresh)(void *), void *refresh_data);

void setup_dialog_layout(dialog_window *dlg);

// Prints a value into a number field's buffer.
void print_number(char *buffer, int size, long value);

#endif
