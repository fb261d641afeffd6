// Dialogs: a framed box with a title, texts, checkboxes and radio buttons,
// text and password fields and a row of buttons, shown as a window on top
// of a terminal.  A caller describes a dialog in a dialog_spec and opens it
// with open_dialog; the dialog edits private copies of the values and
// stores them back only when its OK button accepts them.
#ifndef ZIVRA_TERMINAL_DIALOG_H
#define ZIVRA_TERMINAL_DIALOG_H

#include "core/translations.h"
#include "core/zivra.h"
#include "terminal/graphics_terminal.h"
#include "terminal/input_history.h"
#include "terminal/terminal.h"

struct dialog_window;
struct dialog_item_state;
struct owned_blocks;

// Item kinds; kind 0 ends a spec's item list.
enum {
    DIALOG_END = 0,
    DIALOG_CHECKBOX = 1, // a checkbox, or a radio button when its group is not 0
    DIALOG_FIELD = 2,
    DIALOG_PASSWORD = 3,
    DIALOG_BUTTON = 4,
};

// Button flags.
enum {
    BUTTON_ENTER = 1,  // Enter activates it
    BUTTON_ESCAPE = 2, // Escape activates it
};

// Alignment flags of a dialog's texts.
enum {
    ALIGN_CENTER = 1,       // the low five bits: 1 centres each line
    ALIGN_KEEP_WIDTH = 0x20, // keep the given width on a Braille terminal
    ALIGN_MONOSPACED = 0x40,
    ALIGN_PIECES = 0x80, // a message box text comes in several pieces
};

// Validators return 0 to accept and non-zero to reject, having shown their
// own message; button actions have the same form and their result is not
// used.
typedef int (*dialog_item_function)(dialog_window *dlg, dialog_item_state *item);

struct dialog_item_spec {
    int kind;
    int group; // radio group (0: an independent checkbox); a field's minimum; a button's flags
    int value; // what a radio button stores; a field's maximum
    dialog_item_function function; // validator, or a button's action
    history_list *history;         // a field's, or none
    int data_length;               // bytes of data: sizeof(int) for a checkbox, a field's buffer with its NUL
    void *data;                    // the caller's int or text buffer
    void *user_data;               // message and input boxes keep the caller's function here
    const char *label;             // a button's text (text_reference or literal)
};

// The layout of the download progress dialog, set by the downloads: on a
// Braille terminal that dialog, like a message box, has a reading position
// over its text rows.
extern void (*download_dialog_layout)(dialog_window *dlg);

struct dialog_spec {
    text_reference title;
    void (*layout)(dialog_window *dlg); // lays out and draws the frame and texts
    int (*event_hook)(dialog_window *dlg, event *ev); // 0: it took the event
    void (*abort_hook)(dialog_window *dlg);           // when the dialog closes
    void *user_data;                                   // for the layout
    void *user_data2;                                  // for the actions
    int alignment;
    void (*refresh)(void *data); // after dialog_ok stored the values
    void *refresh_data;
    dialog_item_spec *items; // ended by an item of kind 0
};

struct dialog_item_state {
    int x, y;
    int utf8;        // a field's text is UTF-8 (a UTF-8 terminal's)
    int width;       // a field's width; in graphics mode also the drawn width of checkboxes and buttons
    int view_offset; // first visible byte of a field
    int cursor;      // byte offset in the edit buffer
    int checked;
    dialog_item_spec *spec;
    list_head history_copy; // of history_entry, oldest first
    void *history_position; // an entry of the copy, or the head: not browsing
    char *edit_buffer;      // the working copy of the data
};

struct dialog_window {
    window *win;
    dialog_spec *spec;
    int x, y, width, height;
    int item_count;
    int selected;
    owned_blocks *owned;
    int reading_position; // Braille: the text row being read
    gfx_rect_set *pending_region;
    gfx_rect saved_clip;
    gfx_rect inner_area;
    dialog_item_state *items; // item_count of them, in the same block
};

// Opens the dialog on top of the terminal.  The owned blocks (or none) are
// freed when it closes.
void open_dialog(terminal *term, dialog_spec *spec, owned_blocks *owned);
// A zeroed spec with room for item_count items and the empty one that ends
// them, in one block.
dialog_spec *new_dialog_spec(int item_count);
// Makes the item a button; flags are BUTTON_ENTER, BUTTON_ESCAPE or 0.
// Makes the item a text field over buffer (size bytes) that may not be left
// empty.
void set_required_field(dialog_item_spec *item, char *buffer, int size);
void set_dialog_button(dialog_item_spec *item, const char *label, dialog_item_function function, int flags);

void dialog_event(window *win, event *ev, int forward);

void display_dlg_item(dialog_window *dlg, dialog_item_state *item, int selected);
void redraw_dialog_item(dialog_window *dlg, dialog_item_state *item, int selected);
void draw_dialog_items(terminal *term, dialog_window *dlg);
void redraw_dialog(terminal *term, dialog_window *dlg);

void activate_dialog_item(dialog_window *dlg, dialog_item_state *item);
int dialog_mouse_hit(dialog_window *dlg, dialog_item_state *item, event *ev);

// 1 when a validator rejected; its item then has the focus.
int dialog_validate_all(dialog_window *dlg);
void dialog_store_values(dialog_window *dlg);

// Button actions.  After dialog_ok accepts, or after dialog_cancel, the
// dialog is closed and its record is gone.
int dialog_ok(dialog_window *dlg, dialog_item_state *item);
int dialog_cancel(dialog_window *dlg, dialog_item_state *item);

// Validators for fields: the bounds are the item's group (minimum) and
// value (maximum); check_float_range counts them in hundredths.
int check_decimal_range(dialog_window *dlg, dialog_item_state *item);
int check_hex_range(dialog_window *dlg, dialog_item_state *item);
int check_float_range(dialog_window *dlg, dialog_item_state *item);
int validate_nonempty(dialog_window *dlg, dialog_item_state *item);

// History browsing and Ctrl-W completion in fields.
void recall_history_entry(dialog_item_state *item);
void complete_from_history(terminal *term, list_head *history_copy, window *win);
void set_field_from_completion(terminal *term, void *text, void *win);

// The dialog's text attributes in text mode.
constexpr screen_cell dialog_attr_normal = 0x3800; // black on white
constexpr screen_cell dialog_attr_field = 0x0700;  // white on black
constexpr screen_cell dialog_attr_bold = 0x4700;   // bold white on black

// Whether the terminal reads to a Braille display.
int terminal_is_braille(terminal *term);

#endif
