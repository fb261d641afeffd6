// Moving a text frame's view and current link: pages, lines, columns, top
// and bottom, the next and previous link, the braille cursor; the link
// under a mouse cell and the jump to a link by number.
#ifndef ZIVRA_SESSION_VIEW_MOVE_H
#define ZIVRA_SESSION_VIEW_MOVE_H

struct session;
struct frame_data;
struct document_link;
struct event;

typedef void (*view_action_fn)(session *ses, frame_data *frame, int value);

void page_down(session *ses, frame_data *frame, int exact);
void page_up(session *ses, frame_data *frame, int exact);
void next_link_or_line(session *ses, frame_data *frame, int unused);
void previous_link_or_line(session *ses, frame_data *frame, int unused);
void scroll_lines(session *ses, frame_data *frame, int n);
void scroll_columns(session *ses, frame_data *frame, int n);
void go_to_top(session *ses, frame_data *frame, int unused);
void go_to_bottom(session *ses, frame_data *frame, int unused);
void braille_right(session *ses, frame_data *frame, int unused);
void braille_left(session *ses, frame_data *frame, int unused);
void braille_line_start(session *ses, frame_data *frame, int unused);
void braille_line_end(session *ses, frame_data *frame, int unused);
void braille_next_word(session *ses, frame_data *frame, int unused);
void braille_previous_word(session *ses, frame_data *frame, int unused);
void braille_next_link(session *ses, frame_data *frame, int fields_only);
void braille_previous_link(session *ses, frame_data *frame, int unused);

void repeat_action(session *ses, frame_data *frame, view_action_fn action, int value);
document_link *link_at_cell(frame_data *frame, const event *ev);
int link_click_offset(frame_data *frame, document_link *link, const event *ev, int *dx, int *dy);
void go_to_link_number(session *ses, const char *text);

#endif
