// Keys and mouse in a session window: the session's key table, the active
// frame's keys, the text frame's key table with its repeat prefix, and the
// walk between the frames of a frameset.
#ifndef ZIVRA_SESSION_KEY_DISPATCH_H
#define ZIVRA_SESSION_KEY_DISPATCH_H

struct session;
struct frame_data;
struct event;

void session_key_dispatch(session *ses, event *ev);
// 0 not taken, 1 taken (the frame is redrawn), 3 the frame needs a redraw.
int frame_event_dispatch(session *ses, event *ev);
int text_frame_event(session *ses, frame_data *frame, event *ev);
// 1 for a key that may go to a page's key handlers: not Tab, Escape, the
// menu keys F9 and F10, the quit key or the close-window key.
int is_script_key_event(const event *ev);
// Queues a key handler's code for the frame with the key as the script's
// event object, the event attached to come back when the code lets it go
// on; -1 (nothing queued) for a key without a key code.
int run_key_script(frame_data *frame, const char *code, event *ev);
void mouse_to_frames(session *ses, event *ev);
frame_data *active_frame(session *ses);
int frame_on_active_path(frame_data *frame);
void step_frame(session *ses, int direction);
// Calls function(session, active frame, value), then (text mode) shows the
// frame active and redraws it with the status line and title.
void apply_to_active_frame(session *ses, void (*function)(session *, frame_data *, int), int value);
// Shows a subframe's page in the whole window.
void open_frame_in_window(session *ses, frame_data *frame, int unused);
// Runs a menu's action on the active frame, then redraws it.
// A menu action: Enter on the current link.
void send_enter_key(struct terminal *term, void *data, void *ses);

#endif
