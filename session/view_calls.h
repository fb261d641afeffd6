// What the sessions need from the text view.
#ifndef ZIVRA_SESSION_VIEW_CALLS_H
#define ZIVRA_SESSION_VIEW_CALLS_H

#include "session/view_state.h"

struct session;
struct frame_data;
struct event;

void redraw_session(session *ses);
void redraw_frame(frame_data *frame);
void session_key_dispatch(session *ses, event *ev);
frame_data *active_frame(session *ses);
// The description of the current link, a new text or NULL.
char *current_link_title(session *ses);
// The page position and title of the active frame, a new text or NULL.
char *right_status_text(session *ses);

#endif
