// Activating the current link of a frame (following it, toggling a
// checkbox, moving into a field) and editing text fields and text areas.
#ifndef ZIVRA_SESSION_VIEW_EDIT_H
#define ZIVRA_SESSION_VIEW_EDIT_H

struct session;
struct frame_data;
struct document_link;
struct event;

// 1: nothing was loaded; 2: a navigation started.
int enter_link(session *ses, frame_data *frame, int from_mouse);
// 1 when the field took the event.
int form_field_edit(session *ses, frame_data *frame, document_link *link, const event *ev, int repeat);
// A middle click's paste: the primary selection goes in at the caret.
int form_field_paste_primary(session *ses, frame_data *frame, document_link *link);
void enter_textarea_line(session *ses, frame_data *frame, int key);
void place_field_cursor(frame_data *frame, document_link *link, const event *ev);
void braille_enter_field(frame_data *frame, document_link *link);
int scroll_textarea_into_view(frame_data *frame, document_link *link);
void toggle_document_source(session *ses, frame_data *frame, int unused);
void go_back(session *ses, void *unused1, void *unused2);
struct menu_entry;
struct terminal;
// The action of every entry of a select's popup menu.
void select_option_chosen(terminal *term, void *option_index, void *ses);
// The chosen option of the select that is the active frame's current link, or -1.
int current_select_index(session *ses);
// A deep copy of a select's option menu, option groups included.
menu_entry *select_menu_copy(const menu_entry *menu);
void free_select_menu_copy(menu_entry *copy);
int text_length_chars(const char *text);
int replace_text_if_different(char **slot, const char *text);
// Queues a handler text of a link for the frame's scripts, with no guard;
// `this` in it names the link's element.  NULL does nothing.
void run_link_handler(frame_data *frame, const document_link *link, const char *code);
// The cursor went from link `old` to link `now` (either may be -1): the old
// link's onchange (when its text was changed), onblur and onmouseout run,
// then the new one's onfocus and onmouseover.
void link_focus_moved(frame_data *frame, int old, int now);
// Keys stop going into the field at that link: its onchange runs when its
// text was changed, then its onblur.
void field_editing_ended(frame_data *frame, int link);

#endif
