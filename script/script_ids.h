// Browser objects as scripts name them: ids of frames' documents and the
// frames they lead back to.
#ifndef ZIVRA_SCRIPT_SCRIPT_IDS_H
#define ZIVRA_SCRIPT_SCRIPT_IDS_H

#include <cstdint>

#include "core/zivra.h"

struct frame_data;
struct form_field;
struct form_field_state;

// What an element id resolves to (the caller frees the pair, not its parts).
struct script_element {
    form_field *control;
    form_field_state *state;
};

// The frame whose document or window the id names, in any session; none
// when the frame has gone away (frame numbers are never reused).
frame_data *jsint_find_document(int32_t id);
// 1 when the two frames may see each other's objects: both have a document
// request and the hosts of their URLs are equal ignoring case.
int jsint_same_host(frame_data *a, frame_data *b);
int32_t jsint_frame_window_id(frame_data *frame);
frame_data *jsint_find_frame_by_id(frame_data *root, int number);
// The element type (7 to 16) of a control kind, 0 for none.
int jsint_element_type(int kind);
// The id of a form control as scripts name it, 0 for a kind they do not see.
int32_t jsint_element_id(const form_field *control);
// The link, the form's first control, the anchor or a new script_element;
// the frame itself for documents and windows; none when nothing matches.
void *jsint_find_object(frame_data *frame, int32_t id);
struct formatted_document;
struct image_object;
// Steps through a list whose links are bare list_heads (a document's images).
inline list_head *next_link(list_head *l) { return static_cast<list_head *>(l->next); }
inline list_head *prev_link(list_head *l) { return static_cast<list_head *>(l->prev); }
// The image with that number in the document; none outside graphics mode.
image_object *jsint_find_image(formatted_document *document, int number);
// Each grows the array by one entry unless it is there already.
int32_t *jsint_add_object_id(int32_t *ids, int *count, int32_t id);
intptr_t *jsint_add_object_triple(intptr_t *triples, int *count, int32_t owner, int32_t id, const char *name);
int32_t *jsint_collect_named_objects(frame_data *requester, frame_data *frame, int32_t *ids, int *count,
                                     const char *name);
void jsint_redraw_frame(frame_data *frame);

#endif
