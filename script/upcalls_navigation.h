// What scripts ask of the navigation: loading a URL here or in a new
// window, moving back in the history, and the parts of the current URL.
#ifndef ZIVRA_SCRIPT_UPCALLS_NAVIGATION_H
#define ZIVRA_SCRIPT_UPCALLS_NAVIGATION_H

#include "script/builtin_browser_upcalls.h"

#include "core/new_windows.h"

struct frame_data;
struct session;
struct terminal;

void jsint_dialog_goto_allow(void *answer);
void jsint_dialog_goto_reject(void *answer);
void jsint_dialog_history_allow(void *answer);
void jsint_new_window_callback(terminal *term, new_window_open_fn open, session *ses);

#endif
