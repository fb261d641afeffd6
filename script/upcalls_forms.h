// Form controls and named anchors as scripts read and change them.
#ifndef ZIVRA_SCRIPT_UPCALLS_FORMS_H
#define ZIVRA_SCRIPT_UPCALLS_FORMS_H

#include <cstdint>

struct frame_data;

#include "script/builtin_browser_upcalls.h"

// Arrays and texts are new (mem_free); -1 or none when nothing is found.
// Every text argument is taken over.
int32_t *js_upcall_get_form_elements(frame_data *frame, int32_t document_id, int32_t form_id, int *count);
int32_t *js_upcall_get_anchors(frame_data *frame, int32_t document_id, int *count);
int js_upcall_get_checkbox_radio_checked(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_checkbox_radio_checked(frame_data *frame, int32_t document_id, int32_t id, int value);
int js_upcall_get_checkbox_radio_default_checked(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_checkbox_radio_default_checked(frame_data *frame, int32_t document_id, int32_t id, int value);
char *js_upcall_get_form_element_name(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_name(frame_data *frame, int32_t document_id, int32_t id, char *name);
char *js_upcall_get_form_element_default_value(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_default_value(frame_data *frame, int32_t document_id, int32_t id, char *text);
char *js_upcall_get_form_element_value(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_value(frame_data *frame, int32_t document_id, int32_t id, char *text);
void js_upcall_click(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_focus(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_blur(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_submit(frame_data *frame, int32_t document_id, int32_t form_id);
// Stores the code (taken over, not copied) as the object's onkeydown (91),
// onkeypress (92) or onkeyup (93) handler.
void js_upcall_set_form_element_event_handler(frame_data *frame, int32_t document_id, int32_t id, int property,
                                              char *code);
void js_upcall_reset(frame_data *frame, int32_t document_id, int32_t form_id);
int js_upcall_get_radio_length(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_select_length(frame_data *frame, int32_t document_id, int32_t id);
select_option_info *js_upcall_get_select_options(frame_data *frame, int32_t document_id, int32_t id, int *count);
int js_upcall_get_select_index(frame_data *frame, int32_t document_id, int32_t id);

#endif
