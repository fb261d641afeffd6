// document.links and document.forms, and the attributes of links and forms.
#ifndef ZIVRA_SCRIPT_UPCALLS_LINKS_H
#define ZIVRA_SCRIPT_UPCALLS_LINKS_H

#include <cstdint>

struct frame_data;

// Arrays and texts are new (mem_free); null when there is nothing.
int32_t *js_upcall_get_links(frame_data *frame, int32_t document_id, int *count);
char *js_upcall_get_link_target(frame_data *frame, int32_t document_id, int32_t link_id);
int32_t *js_upcall_get_forms(frame_data *frame, int32_t document_id, int *count);
char *js_upcall_get_form_action(frame_data *frame, int32_t document_id, int32_t form_id);
// Takes the text over.
void js_upcall_set_form_action(frame_data *frame, int32_t document_id, int32_t form_id, char *action);
char *js_upcall_get_form_target(frame_data *frame, int32_t document_id, int32_t form_id);
char *js_upcall_get_form_method(frame_data *frame, int32_t document_id, int32_t form_id);
char *js_upcall_get_form_encoding(frame_data *frame, int32_t document_id, int32_t form_id);

#endif
