// Least forms of the browser side of the script bindings.  No document hands
// its scripts to the engine yet, so no frame has a script state, a context or
// a run queue, and there are no script dialogs: there is nothing to scan or
// kill, queued code is dropped, a request handed to the browser is never
// answered (the waiting context keeps it until it is freed), and no page has
// a location to report.
#include "script/browser_upcalls.h"
#include "script/script_bindings.h"

void jsint_scan_scripts(frame_data *) {}
void jsint_kill_script(script_context *) {}
script_context *frame_script_context(frame_data *) { return nullptr; }

void script_enqueue(frame_data *, const char *, int, int, int, int, event *) {}

void js_upcall_close_window(void *) {}
void js_upcall_alert(void *) {}
void js_upcall_confirm(void *) {}
void js_upcall_goto_url(void *) {}
void js_upcall_goto_history(void *) {}
void js_upcall_get_string(void *) {}
void js_upcall_set_image_src(void *) {}

char *js_upcall_get_location(frame_data *) { return nullptr; }
