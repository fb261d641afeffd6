// The script state of frames, as the rest of the browser reaches it.
#ifndef ZIVRA_SCRIPT_SCRIPT_BINDINGS_H
#define ZIVRA_SCRIPT_SCRIPT_BINDINGS_H

#include <cstdint>

#include "session/session_hooks.h"

struct frame_data;
struct script_context;
struct event;
struct document_link;
struct formatted_document;
struct form_field;

// Scans the frame's document for scripts and queues them.
void jsint_scan_scripts(frame_data *frame);
// Frees the status text scripts set on the owner frame's session and
// destroys the owner frame's script state with its context.
void jsint_kill_script(script_context *context);
// The context of the frame's script state; none when the frame has none.
script_context *frame_script_context(frame_data *frame);

// Queues code to run in the frame's script state after the requests already
// queued; the text is copied.
// guarded_form names what a run ending with false cancels: the
// submission of that form number, or with link_click_guard the link the
// code is the onclick of; -1 guards nothing.
void script_enqueue(frame_data *frame, const char *code, int length, int write_position, int guarded_form,
                    int onsubmit_tag, event *saved_event);
// The same for code the scripts made themselves (a timer's), which is an
// engine text already and not in the page's code page.
void script_enqueue_engine_code(frame_data *frame, const char *code, int length);
// The same for a handler of an element (its id as scripts name it, 0 for
// none): `this` in its code names the element's object, as in a function
// that is the element's method.
void script_enqueue_handler(frame_data *frame, const char *code, int guarded_form, int32_t element_id,
                            event *saved_event = nullptr);
// The id of the element a link of the document shows: its form control or
// the link itself.
int32_t jsint_link_element_id(const formatted_document *document, const document_link *link);
int32_t jsint_control_element_id(const form_field *control);

#endif
