// What the engine needs of the browser bindings: object ids of a frame and
// the browser objects named in a document.
#ifndef ZIVRA_SCRIPT_BROWSER_UPCALLS_H
#define ZIVRA_SCRIPT_BROWSER_UPCALLS_H

#include <cstdint>

struct frame_data;

int32_t js_upcall_get_document_id(frame_data *frame);
int32_t js_upcall_get_window_id(frame_data *frame);
int jsint_type_of_id(int32_t id);
// A new array (mem_free) of the ids named so, with their number; null and 0
// when none.
int32_t *jsint_find_objects_by_name(frame_data *owner, int32_t id, const char *name, int *count);

// The browser's side of the requests a script hands over (main-loop timer
// callbacks; each gets its upcall_record).
void js_upcall_close_window(void *record);
void js_upcall_alert(void *record);
void js_upcall_confirm(void *record);
void js_upcall_goto_url(void *record);
void js_upcall_goto_history(void *record);
void js_upcall_get_string(void *record);
void js_upcall_set_image_src(void *record);
// The URL of the frame's session's current page, a new text (mem_free), or
// null when there is none.
char *js_upcall_get_location(frame_data *frame);

#endif
