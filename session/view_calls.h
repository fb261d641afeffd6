// What the sessions need from the text view.  Temporary: the view's own
// headers replace this file.
#ifndef ZIVRA_SESSION_VIEW_CALLS_H
#define ZIVRA_SESSION_VIEW_CALLS_H

struct session;
struct frame_data;
struct event;
struct form_field_state;

struct view_state {
    int ref_count;
    int scroll_y, scroll_x;
    int requested_scroll_y, requested_scroll_x;
    int cursor_link;
    int requested_link;
    int active_subframe;
    int display_kind;
    form_field_state *field_states;
    int field_state_count;
    int braille_x, braille_y;
    int requested_braille_x, requested_braille_y;
    int editing_field;
    int keyboard_highlight;
};

view_state *new_view_state(void);
void destroy_vs(view_state *vs);
void redraw_session(session *ses);
void redraw_frame(frame_data *frame);
void session_key_dispatch(session *ses, event *ev);
frame_data *active_frame(session *ses);
// The description of the current link, a new text or NULL.
char *current_link_title(session *ses);
// The page position and title of the active frame, a new text or NULL.
char *right_status_text(session *ses);

#endif
