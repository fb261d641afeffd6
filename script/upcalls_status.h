// window.status and window.defaultStatus, and the frames a window sees.
#ifndef ZIVRA_SCRIPT_UPCALLS_STATUS_H
#define ZIVRA_SCRIPT_UPCALLS_STATUS_H

#include <cstdint>

struct frame_data;

// The setters take the text over (a debug-allocator block or none).
void js_upcall_set_status(frame_data *frame, char *text);
char *js_upcall_get_status(frame_data *frame);
void js_upcall_set_default_status(frame_data *frame, char *text);
char *js_upcall_get_default_status(frame_data *frame);

// Window ids, or -1; the array is new (mem_free), none when empty.
int32_t js_upcall_get_parent(frame_data *requester, int32_t id);
int32_t js_upcall_get_frame_top(frame_data *requester, int32_t id);
int32_t *js_upcall_get_subframes(frame_data *requester, int32_t id, int *count);

// document.all: triples {owner window id, object id, name or 0 (a new
// text)}; the count counts words, three per object.
intptr_t *js_upcall_get_all(frame_data *requester, int32_t document_id, int *count);
void jsint_collect_all_objects(intptr_t **array, int *count, frame_data *frame, frame_data *requester);

#endif
