/*
 * Serves the scripts' reads and writes of a session's two status texts, and tells a script which
 * frames and objects its window can reach. A text set by a script is converted for the terminal,
 * kept in the session and shown at once; a read converts a copy back. The frame queries turn an id
 * into a frame, compare hosts along the way, and answer with window ids, or with -1 or null when
 * there is nothing to give.
 */
#include "script/upcalls_status.h"

#include <cstring>

#include "core/charsets.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "graphics/image_object.h"
#include "html/forms.h"
#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/builtin_timers.h"
#include "script/frame_scripts.h"
#include "script/script_values.h"
#include "script/script_ids.h"
#include "script/script_text.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/status_line.h"

namespace {

// Stripped of control bytes and moved between the scripts' UTF-8 and the
// terminal's code page; takes the text.  The way back converts first: the
// byte that marks a no-break space is no control byte to strip.
char *status_text_for(frame_data *f, char *text, bool to_terminal) {
    formatted_document *d = f->document;
    if (to_terminal) strip_control_chars(text);
    // Without a document the terminal's code page is not known here, so the text keeps its bytes
    // and is merely stripped.
    if (d) {
        char *converted = to_terminal ? convert_text(xlat_table_for(codepage_utf8, d->options.terminal_code_page),
                                                     text, static_cast<int>(std::strlen(text)), nullptr)
                                      : utf8_from_terminal(text, f);
        mem_free(text);
        text = converted;
    }
    if (!to_terminal) strip_control_chars(text);
    return text;
}

// Works on a copy, because status_text_for frees the text it is given while the session goes on
// using its own.
char *read_back(frame_data *f, const char *text) {
    if (!text || !*text) return nullptr;
    return status_text_for(f, copy_text(text), false);
}

// Folds an empty text into null and frees it, so the setters have one case for clearing a status.
char *take_nonempty(char *text) {
    if (text && !*text) {
        mem_free(text);
        return nullptr;
    }
    return text;
}

bool has_own_document(frame_data *f) { return f->loading_request != nullptr; }

// The low byte of an id is its type and must be 1 or 2: 0x302 goes on to the lookup, 0x304 gives
// null. A frame on another host gives null too, so callers cannot tell it from a missing one.
frame_data *frame_of(frame_data *requester, int32_t id) {
    int type = id & 0xFF;
    if (type != 1 && type != 2) return nullptr;
    frame_data *f = jsint_find_document(id);
    return f && jsint_same_host(requester, f) ? f : nullptr;
}

} // namespace

// Takes ownership of the text: it is freed here when no session is left, otherwise passed to
// status_text_for. Null or an empty text clears the status.
void js_upcall_set_default_status(frame_data *f, char *text) {
    text = take_nonempty(text);
    session *ses = f ? f->session : nullptr;
    if (!ses) {
        if (text) mem_free(text);
        return;
    }
    if (ses->script_status) mem_free(ses->script_status);
    ses->script_status = text ? status_text_for(f, text, true) : nullptr;
    update_status_text(ses);
    redraw_title_and_status(ses);
}

char *js_upcall_get_default_status(frame_data *f) {
    return f && f->session ? read_back(f, f->session->script_status) : nullptr;
}

void js_upcall_set_status(frame_data *f, char *text) {
    text = take_nonempty(text);
    session *ses = f ? f->session : nullptr;
    if (!ses) {
        if (text) mem_free(text);
        return;
    }
    if (ses->window_status) mem_free(ses->window_status);
    ses->window_status = text ? status_text_for(f, text, true) : nullptr;
    update_status_text(ses);
    redraw_title_and_status(ses);
}

char *js_upcall_get_status(frame_data *f) {
    return f && f->session ? read_back(f, f->session->window_status) : nullptr;
}

int32_t js_upcall_get_parent(frame_data *requester, int32_t id) {
    if (!requester) return -1;
    frame_data *f = frame_of(requester, id);
    if (!f) return -1;
    frame_data *p = f->parent;
    while (p && !has_own_document(p)) p = p->parent;
    // With no counted ancestor left the session's top frame stands in, so a top frame is its own
    // parent.
    if (!p) p = f->session ? f->session->top_frame : f;
    return jsint_same_host(p, f) ? jsint_frame_window_id(p) : -1;
}

// Climbs as long as the next counted ancestor shares the host of the last accepted one. For a
// frame on host x inside one on x inside one on y, the answer is the middle frame.
int32_t js_upcall_get_frame_top(frame_data *requester, int32_t id) {
    if (!requester) return -1;
    frame_data *f = frame_of(requester, id);
    if (!f) return -1;
    frame_data *current = f;
    for (frame_data *p = f->parent; p; p = p->parent) {
        if (!has_own_document(p)) continue;
        if (!jsint_same_host(p, current)) break;
        current = p;
    }
    return jsint_frame_window_id(current);
}

int32_t js_upcall_get_window_top_id(frame_data *f) {
    return f && f->session && f->session->top_frame ? jsint_frame_window_id(f->session->top_frame) : -1;
}

int32_t *js_upcall_get_subframes(frame_data *requester, int32_t id, int *count) {
    *count = 0;
    if (!requester) return nullptr;
    frame_data *f = frame_of(requester, id);
    if (!f) return nullptr;
    int n = 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(f, sub)) n++;
    if (!n) return nullptr;
    // The array has exactly n places, so the second pass must apply the same test as the first.
    // The caller owns the result.
    int32_t *ids = mem_alloc_array(int32_t, n);
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(f, sub)) ids[(*count)++] = jsint_frame_window_id(sub);
    return ids;
}

// Appends one triple for each object: the window's id, the object's id and its name. An object id
// holds a number above the type byte, so form number 5 becomes 5 << 8 | 4, or 0x504. The array is
// passed by address because adding to it may move it.
void jsint_collect_all_objects(intptr_t **array, int *count, frame_data *f, frame_data *requester) {
    int32_t window = jsint_frame_window_id(f);
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(requester, sub))
            *array = jsint_add_object_triple(*array, count, window, jsint_frame_window_id(sub),
                                             sub->document ? sub->document->options.frame_name : nullptr);
    if (formatted_document *d = f->document) {
        if (graphics_mode)
            for (list_head *l = next_link(&d->images); l != &d->images; l = next_link(l)) {
                image_object *o = image_object_of_link(l);
                *array = jsint_add_object_triple(*array, count, window, (o->id << 8) | 6, o->name);
            }
        form_field *c;
        foreachback (form_field, c, d->form_fields)
            *array = jsint_add_object_triple(*array, count, window, (c->form_number << 8) | 4, field_form_name(c));
        // Controls whose type maps to 0 have no object id and are left out.
        foreachback (form_field, c, d->form_fields)
            if (int type = jsint_element_type(c->type))
                *array = jsint_add_object_triple(*array, count, window, (field_control_number(c) << 8) | type, c->name);
    }
    // The requester stays the same on the way down, so hosts are compared with the frame that
    // asked. A frame refused here hides its own subframes as well.
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(requester, sub)) jsint_collect_all_objects(array, count, sub, requester);
}

intptr_t *js_upcall_get_all(frame_data *requester, int32_t document_id, int *count) {
    *count = 0;
    if (!requester) return nullptr;
    frame_data *f = jsint_find_document(document_id);
    if (!f || !jsint_same_host(requester, f)) return nullptr;
    intptr_t *array = nullptr;
    jsint_collect_all_objects(&array, count, f, requester);
    return array;
}

