// What a view knows about a document beyond the document itself: where a
// frame is scrolled to, the current link, and the live values of the form
// controls.  A history entry owns it, so going back returns to the same
// place and the same form contents.
#ifndef ZIVRA_SESSION_VIEW_STATE_H
#define ZIVRA_SESSION_VIEW_STATE_H

struct frame_data;
struct form_field;

// The live value of one form control.
struct form_field_state {
    int form_number;
    int control_number;
    int document_number;  // the index of the entry
    int position;
    int type;             // 0: unused entry
    char *value;          // owned or NULL
    int state;            // caret byte offset, checked flag or chosen option
    int scroll_column;
    int scroll_row;
    int changed;
};

// Where the top of a text view stood in its page's text when the page was
// laid out again (for a new size or other options), so that the new layout
// shows the same text at the top rather than the same line number.
struct view_text_place {
    int pending;
    int kind;         // the kind of layout it was taken in (a page, its source)
    int position;     // the visible characters before it, in reading order
    int line_offset;  // lines between the view's top and the line it stood on
    int link;         // the current link when it was on the screen, else -1
    int text_length;
    unsigned text[16];  // the characters from it on
};

struct view_state {
    int ref_count;
    int scroll_y, scroll_x;
    int requested_scroll_y, requested_scroll_x;
    int cursor_link;
    int requested_link;
    int active_subframe;
    int display_kind;
    form_field_state *field_states;  // owned; the empty marker while none
    int field_state_count;
    int braille_x, braille_y;
    int requested_braille_x, requested_braille_y;
    int editing_field;
    int keyboard_highlight;
    view_text_place kept_place;
};

view_state *new_view_state(void);
// Drops one reference; the last frees the field values.
void destroy_vs(view_state *vs);
// Never NULL: the entry is made (with the control's default) on first use.
form_field_state *lookup_field_state(frame_data *frame, const form_field *control);
form_field_state *lookup_field_state_in(view_state *vs, const form_field *control);
void reset_field_state(const form_field *control, form_field_state *state);
void sync_select_state(const form_field *control, form_field_state *state);

#endif
