// What scripts ask of the navigation: loading a URL here or in a new
// window, moving back in the history, and the parts of the current URL.
#ifndef ZIVRA_SCRIPT_UPCALLS_NAVIGATION_H
#define ZIVRA_SCRIPT_UPCALLS_NAVIGATION_H

#include "core/new_windows.h"

struct frame_data;
struct session;
struct terminal;

int js_upcall_get_history_length(frame_data *frame);
void jsint_dialog_goto_allow(void *answer);
void jsint_dialog_goto_reject(void *answer);
void jsint_dialog_history_allow(void *answer);
void jsint_new_window_callback(terminal *term, new_window_open_fn open, session *ses);

// Each a new text (mem_free), or null when the current URL has no such part.
char *js_upcall_get_location_protocol(frame_data *frame);
char *js_upcall_get_location_port(frame_data *frame);
char *js_upcall_get_location_hostname(frame_data *frame);
char *js_upcall_get_location_host(frame_data *frame);
char *js_upcall_get_location_pathname(frame_data *frame);
char *js_upcall_get_location_search(frame_data *frame);
char *js_upcall_get_location_hash(frame_data *frame);

#endif
