// Least forms of the browser side of the script bindings that the built-in
// objects call.  No frame has a script state or a run queue yet, and there
// are no script dialogs: queued code is dropped, a request handed to the
// browser is never answered (the waiting context keeps it until it is
// freed), and no page has a location to report.
#include "script/browser_upcalls.h"
#include "script/script_bindings.h"

void script_enqueue(frame_data *, const char *, int, int, int, int, event *) {}

void js_upcall_close_window(void *) {}
void js_upcall_alert(void *) {}
void js_upcall_confirm(void *) {}
void js_upcall_goto_url(void *) {}
void js_upcall_goto_history(void *) {}
void js_upcall_get_string(void *) {}
void js_upcall_set_image_src(void *) {}

char *js_upcall_get_location(frame_data *) { return nullptr; }
