// The synchronous questions and orders that scripts' browser objects hand to
// the browser side of the bindings.  Texts given back are debug-allocator
// blocks the caller frees; texts handed over pass to the callee.
#ifndef ZIVRA_SCRIPT_BUILTIN_BROWSER_UPCALLS_H
#define ZIVRA_SCRIPT_BUILTIN_BROWSER_UPCALLS_H

#include <cstdint>

#include "script/browser_upcalls.h"

// One option of a select, as the browser reports it.
struct select_option_info {
    int default_selected;
    int selected;
    char *text;
    char *value;
};

// Document, window, navigator.
void js_upcall_document_write(frame_data *frame, const char *text, int length);
void js_upcall_document_clear(frame_data *frame);
// document.open and document.close of code that runs after the page has
// loaded: open starts a new page, close ends its text.
void js_upcall_document_open(frame_data *frame);
void js_upcall_document_close(frame_data *frame);
// The frame whose members a script of owner reads through an object of
// that id: the frame a document or window id names when owner may see it
// (none otherwise), owner itself for any other id.
frame_data *jsint_frame_seen_by(frame_data *owner, int32_t id);
char *js_upcall_get_title(frame_data *frame);
void js_upcall_set_title(frame_data *frame, char *title);
char *js_upcall_document_last_modified(frame_data *frame, int32_t document_id);
char *js_upcall_get_useragent(frame_data *frame);
char *js_upcall_get_appname(void);
char *js_upcall_get_appcodename(void);
char *js_upcall_get_appversion(void);
char *js_upcall_get_referrer(frame_data *frame);
char *js_upcall_get_window_name(frame_data *frame);
char *js_upcall_get_cookies(frame_data *frame);
void jsint_store_script_cookie(frame_data *frame, const char *text);

// Location.
char *js_upcall_get_location_hash(frame_data *frame);
char *js_upcall_get_location_host(frame_data *frame);
char *js_upcall_get_location_hostname(frame_data *frame);
char *js_upcall_get_location_pathname(frame_data *frame);
char *js_upcall_get_location_port(frame_data *frame);
char *js_upcall_get_location_protocol(frame_data *frame);
char *js_upcall_get_location_search(frame_data *frame);

// Status line and history.
char *js_upcall_get_status(frame_data *frame);
void js_upcall_set_status(frame_data *frame, char *text);
char *js_upcall_get_default_status(frame_data *frame);
void js_upcall_set_default_status(frame_data *frame, char *text);
int js_upcall_get_history_length(frame_data *frame);

// Links and forms.
int32_t *js_upcall_get_links(frame_data *frame, int32_t document_id, int *count);
char *js_upcall_get_link_target(frame_data *frame, int32_t document_id, int32_t link_id);
char *js_upcall_get_link_href(frame_data *frame, int32_t document_id, int32_t link_id);
int32_t *js_upcall_get_forms(frame_data *frame, int32_t document_id, int *count);
// The name of a form (its FORM element's) or of a named anchor; none without one.
char *js_upcall_get_form_name(frame_data *frame, int32_t document_id, int32_t form_id);
char *js_upcall_get_anchor_name(frame_data *frame, int32_t document_id, int32_t anchor_id);
char *js_upcall_get_form_action(frame_data *frame, int32_t document_id, int32_t form_id);
void js_upcall_set_form_action(frame_data *frame, int32_t document_id, int32_t form_id, char *text);
char *js_upcall_get_form_encoding(frame_data *frame, int32_t document_id, int32_t form_id);
char *js_upcall_get_form_method(frame_data *frame, int32_t document_id, int32_t form_id);
char *js_upcall_get_form_target(frame_data *frame, int32_t document_id, int32_t form_id);

// Form elements.
int32_t *js_upcall_get_form_elements(frame_data *frame, int32_t document_id, int32_t form_id, int *count);
int32_t *js_upcall_get_anchors(frame_data *frame, int32_t document_id, int *count);
int js_upcall_get_checkbox_radio_checked(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_checkbox_radio_checked(frame_data *frame, int32_t document_id, int32_t id, int value);
int js_upcall_get_checkbox_radio_default_checked(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_checkbox_radio_default_checked(frame_data *frame, int32_t document_id, int32_t id, int value);
char *js_upcall_get_form_element_name(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_name(frame_data *frame, int32_t document_id, int32_t id, char *text);
char *js_upcall_get_form_element_default_value(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_default_value(frame_data *frame, int32_t document_id, int32_t id, char *text);
void js_upcall_set_form_element_event_handler(frame_data *frame, int32_t document_id, int32_t id, int property,
                                              char *code);
char *js_upcall_get_form_element_value(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_form_element_value(frame_data *frame, int32_t document_id, int32_t id, char *text);
void js_upcall_click(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_focus(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_blur(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_submit(frame_data *frame, int32_t document_id, int32_t form_id);
void js_upcall_reset(frame_data *frame, int32_t document_id, int32_t form_id);
int js_upcall_get_radio_length(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_select_length(frame_data *frame, int32_t document_id, int32_t id);
select_option_info *js_upcall_get_select_options(frame_data *frame, int32_t document_id, int32_t id, int *count);
int js_upcall_get_select_index(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_select_index(frame_data *frame, int32_t document_id, int32_t id, int index);

// Images, frames and the whole document.
int32_t *js_upcall_get_images(frame_data *frame, int32_t document_id, int *count);
char *js_upcall_get_image_src(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_image_border(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_image_complete(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_image_height(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_image_hspace(frame_data *frame, int32_t document_id, int32_t id);
char *js_upcall_get_image_name(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_image_name(frame_data *frame, int32_t document_id, int32_t id, char *text);
char *js_upcall_get_image_alt(frame_data *frame, int32_t document_id, int32_t id);
void js_upcall_set_image_alt(frame_data *frame, int32_t document_id, int32_t id, char *text);
int js_upcall_get_image_vspace(frame_data *frame, int32_t document_id, int32_t id);
int js_upcall_get_image_width(frame_data *frame, int32_t document_id, int32_t id);
int32_t *js_upcall_get_subframes(frame_data *frame, int32_t window_id, int *count);
int32_t js_upcall_get_parent(frame_data *frame, int32_t window_id);
int32_t js_upcall_get_frame_top(frame_data *frame, int32_t window_id);
// The window id of the top frame of the frame's window; -1 for none.
int32_t js_upcall_get_window_top_id(frame_data *frame);
// Three words per object: window id of the holding frame, object id, name
// text or none; the count is of words.
intptr_t *js_upcall_get_all(frame_data *frame, int32_t document_id, int *count);

#endif
