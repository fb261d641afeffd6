// Least forms of the script requests that navigate or change images: no
// page changes, so such a request is never answered (the waiting context
// keeps it until it is freed), and no page has a location to report.
#include "script/browser_upcalls.h"
#include "script/script_bindings.h"

void js_upcall_goto_url(void *) {}
void js_upcall_goto_history(void *) {}
void js_upcall_set_image_src(void *) {}

char *js_upcall_get_location(frame_data *) { return nullptr; }
