// Least forms of the browser side of scripts' objects until the bindings
// land: nothing is known, nothing is changed, texts handed over are freed.
#include "core/zivra.h"
#include "script/builtin_browser_upcalls.h"

// The text arrives as a const pointer and is not freed here: unlike the setters that take a plain
// char pointer, a write leaves the buffer with the caller.
void js_upcall_document_write(frame_data *, const char *, int) {}
// script/upcalls_document.cpp defines this function too, as well as the title, navigator, referrer
// and window name calls, so one program can link only one of the two files.
void js_upcall_document_clear(frame_data *) {}
// Null is the answer for "not known" from each getter here that returns a text, so a caller has to
// test the pointer before it reads from it.
char *js_upcall_get_title(frame_data *) { return nullptr; }
// The title belongs to this function once it is passed in. There is no document to keep it, so it
// is freed at once; merely ignoring it would leak a block on each assignment. The caller must not
// use the pointer afterwards.
void js_upcall_set_title(frame_data *, char *title) { mem_free(title); }
char *js_upcall_document_last_modified(frame_data *, int32_t) { return nullptr; }
char *js_upcall_get_useragent(frame_data *) { return nullptr; }
char *js_upcall_get_appname(void) { return nullptr; }
char *js_upcall_get_appcodename(void) { return nullptr; }
char *js_upcall_get_appversion(void) { return nullptr; }
char *js_upcall_get_referrer(frame_data *) { return nullptr; }
char *js_upcall_get_window_name(frame_data *) { return nullptr; }
char *js_upcall_get_cookies(frame_data *) { return nullptr; }
// No text pointer is handed over, so there is no block to free, unlike in the text setters.
void jsint_set_cookies(frame_data *, int) {}
char *js_upcall_get_location_hash(frame_data *) { return nullptr; }
char *js_upcall_get_location_host(frame_data *) { return nullptr; }
char *js_upcall_get_location_hostname(frame_data *) { return nullptr; }
char *js_upcall_get_location_pathname(frame_data *) { return nullptr; }
char *js_upcall_get_location_port(frame_data *) { return nullptr; }
char *js_upcall_get_location_protocol(frame_data *) { return nullptr; }
char *js_upcall_get_location_search(frame_data *) { return nullptr; }
char *js_upcall_get_status(frame_data *) { return nullptr; }
void js_upcall_set_status(frame_data *, char *text) { mem_free(text); }
char *js_upcall_get_default_status(frame_data *) { return nullptr; }
void js_upcall_set_default_status(frame_data *, char *text) { mem_free(text); }
int js_upcall_get_history_length(frame_data *) { return 0; }
// Both halves of the empty answer matter: the caller's count may be uninitialised, and a loop up
// to it runs zero times only because it is set to 0 here. The count pointer is written without a
// test, so it has to be valid. The other list getters keep the same rule.
int32_t *js_upcall_get_links(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
char *js_upcall_get_link_target(frame_data *, int32_t, int32_t) { return nullptr; }
int32_t *js_upcall_get_forms(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
char *js_upcall_get_form_action(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_form_action(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
char *js_upcall_get_form_encoding(frame_data *, int32_t, int32_t) { return nullptr; }
char *js_upcall_get_form_method(frame_data *, int32_t, int32_t) { return nullptr; }
char *js_upcall_get_form_target(frame_data *, int32_t, int32_t) { return nullptr; }
int32_t *js_upcall_get_form_elements(frame_data *, int32_t, int32_t, int *count) { *count = 0; return nullptr; }
int32_t *js_upcall_get_anchors(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
// The value -1 is neither 0 nor 1, which keeps "no such element" apart from both states. It is
// also non-zero, so a plain truth test would read it as checked; a caller has to look at the sign
// first.
int js_upcall_get_checkbox_radio_checked(frame_data *, int32_t, int32_t) { return -1; }
void js_upcall_set_checkbox_radio_checked(frame_data *, int32_t, int32_t, int) {}
int js_upcall_get_checkbox_radio_default_checked(frame_data *, int32_t, int32_t) { return -1; }
void js_upcall_set_checkbox_radio_default_checked(frame_data *, int32_t, int32_t, int) {}
char *js_upcall_get_form_element_name(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_form_element_name(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
char *js_upcall_get_form_element_default_value(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_form_element_default_value(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
// The handler's code is handed over like any other text here and is freed without being attached
// to an element.
void js_upcall_set_form_element_event_handler(frame_data *, int32_t, int32_t, int, char *code) { mem_free(code); }
char *js_upcall_get_form_element_value(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_form_element_value(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
void js_upcall_click(frame_data *, int32_t, int32_t) {}
void js_upcall_focus(frame_data *, int32_t, int32_t) {}
void js_upcall_blur(frame_data *, int32_t, int32_t) {}
void js_upcall_submit(frame_data *, int32_t, int32_t) {}
void js_upcall_reset(frame_data *, int32_t, int32_t) {}
int js_upcall_get_radio_length(frame_data *, int32_t, int32_t) { return -1; }
// A list with no options has length 0, so -1 is left to mean that there is no list at all.
int js_upcall_get_select_length(frame_data *, int32_t, int32_t) { return -1; }
select_option_info *js_upcall_get_select_options(frame_data *, int32_t, int32_t, int *count) { *count = 0; return nullptr; }
// In HTML a selected index of -1 also means that no option is selected. It must not be used as an
// array subscript.
int js_upcall_get_select_index(frame_data *, int32_t, int32_t) { return -1; }
int32_t *js_upcall_get_images(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
char *js_upcall_get_image_src(frame_data *, int32_t, int32_t) { return nullptr; }
// Zero is a real border width, so the unknown case needs a value outside the range of widths; the
// other image measures do the same.
int js_upcall_get_image_border(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_image_complete(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_height(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_hspace(frame_data *, int32_t, int32_t) { return -1; }
char *js_upcall_get_image_name(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_image_name(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
char *js_upcall_get_image_alt(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_image_alt(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
int js_upcall_get_image_vspace(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_width(frame_data *, int32_t, int32_t) { return -1; }
int32_t *js_upcall_get_subframes(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
// Document ids as new_script_dialog_answer builds them, (id << 8) | 1, have a low byte of 1. The
// low byte of -1 is 255, so it cannot equal such an id.
int32_t js_upcall_get_parent(frame_data *, int32_t) { return -1; }
int32_t js_upcall_get_frame_top(frame_data *, int32_t) { return -1; }
// The elements are intptr_t, not the int32_t of the other lists. Where pointers have 64 bits the
// two differ in size, so code that walks one kind of list cannot be reused for the other.
intptr_t *js_upcall_get_all(frame_data *, int32_t, int *count) { *count = 0; return nullptr; }
