// Object ids of a frame's document and window.  Named browser objects are
// not looked up yet: the document side of the bindings does not exist, so
// no name is reported.
#include "script/browser_upcalls.h"

#include "session/frames.h"

int32_t js_upcall_get_document_id(frame_data *frame) { return (frame ? frame->id : 0) * 256 + 1; }
int32_t js_upcall_get_window_id(frame_data *frame) { return (frame ? frame->id : 0) * 256 + 2; }
int jsint_type_of_id(int32_t id) { return id & 0xFF; }

int32_t *jsint_find_objects_by_name(frame_data *, int32_t, const char *, int *count) {
    *count = 0;
    return nullptr;
}
