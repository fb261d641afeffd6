// Navigation: which frame a URL goes to, the request for it and what to do
// with its content once the headers are in.
#ifndef ZIVRA_SESSION_NAVIGATION_H
#define ZIVRA_SESSION_NAVIGATION_H

#include "session/session.h"

// Document kinds of a view state.
enum display_kind_value { kind_undecided = -1, kind_html = 0, kind_plain_text = 1, kind_image = 2 };

void navigate_to_target(session *ses, pending_handler_fn handler, const char *url, const char *target,
                        frame_data *source, int form_number, int defer, int no_referrer, int refresh);
void navigate_to(session *ses, const char *url);
// Fetches the map document of a "MAP@" link and, once it has arrived, shows
// the named map's areas as a menu.  Base and target become the session's.
void navigate_to_image_map(session *ses, const char *map_url, char *base, char *target);
void show_image_map_menu(session *ses);
void navigate_to_keep_referrer(session *ses, const char *url);
void clear_deferred_goto(session *ses);
// The frame whose script queue a deferred navigation from source waits for.
frame_data *deferral_frame(session *ses, frame_data *source);
// 1 when a request was pending.
int cancel_pending_navigation(session *ses);
frame_data *find_target_frame(session *ses, const char *target, frame_data *source);
void pending_request_callback(objreq *request, void *ses);
void decide_after_headers(session *ses);
// The content type out is a new text (or NULL) when asked for.
int classify_document(session *ses, objreq *request, char **content_type);
void accept_loaded_request(session *ses, int kind, int refresh);
void history_back(session *ses);
void history_back_handler(session *ses);
// Goes back n entries of the history (n as an integer in the data word):
// the entries between are dropped.  0 does nothing; below 0 goes back one.
void go_back_steps(terminal *unused, void *n, void *ses);
// Mode -1 asks for a stronger reload each time.
void reload_session(session *ses, int mode);
void reload_frames(frame_data *frame, int mode);

#endif
