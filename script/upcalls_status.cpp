#include "script/upcalls_status.h"

#include <cstring>

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "script/script_ids.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/status_line.h"

namespace {

// Stripped of control bytes and moved between the page's and the
// terminal's code pages; takes the text.
char *status_text_for(frame_data *f, char *text, bool to_terminal) {
    strip_control_chars(text);
    formatted_document *d = f->document;
    if (!d) return text;
    int from = to_terminal ? d->code_page : d->options.terminal_code_page;
    int to = to_terminal ? d->options.terminal_code_page : d->code_page;
    char *converted = convert_text(xlat_table_for(from, to), text, static_cast<int>(std::strlen(text)), nullptr);
    mem_free(text);
    return converted;
}

char *read_back(frame_data *f, const char *text) {
    if (!text || !*text) return nullptr;
    return status_text_for(f, copy_text(text), false);
}

char *take_nonempty(char *text) {
    if (text && !*text) {
        mem_free(text);
        return nullptr;
    }
    return text;
}

bool has_own_document(frame_data *f) { return f->loading_request != nullptr; }

frame_data *frame_of(frame_data *requester, int32_t id) {
    int type = id & 0xFF;
    if (type != 1 && type != 2) return nullptr;
    frame_data *f = jsint_find_document(id);
    return f && jsint_same_host(requester, f) ? f : nullptr;
}

} // namespace

void js_upcall_set_default_status(frame_data *f, char *text) {
    if (!f) internal_error("js_upcall_set_default_status called with NULL context pointer\n");
    text = take_nonempty(text);
    session *ses = f->session;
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
    if (!f) internal_error("js_upcall_get_default_status called with NULL context pointer\n");
    return f->session ? read_back(f, f->session->script_status) : nullptr;
}

void js_upcall_set_status(frame_data *f, char *text) {
    if (!f) internal_error("js_upcall_set_status called with NULL context pointer\n");
    text = take_nonempty(text);
    session *ses = f->session;
    if (!ses) {
        if (text) mem_free(text);
        return;
    }
    if (ses->status_text) mem_free(ses->status_text);
    ses->status_text = text ? status_text_for(f, text, true) : nullptr;
    redraw_title_and_status(ses);
}

char *js_upcall_get_status(frame_data *f) {
    if (!f) internal_error("js_upcall_get_status called with NULL context pointer\n");
    return f->session ? read_back(f, f->session->status_text) : nullptr;
}

int32_t js_upcall_get_parent(frame_data *requester, int32_t id) {
    if (!requester) internal_error("js_upcall_get_parent called with NULL context pointer\n");
    frame_data *f = frame_of(requester, id);
    if (!f) return -1;
    frame_data *p = f->parent;
    while (p && !has_own_document(p)) p = p->parent;
    if (!p) p = f->session ? f->session->top_frame : f;
    return jsint_same_host(p, f) ? jsint_frame_window_id(p) : -1;
}

int32_t js_upcall_get_frame_top(frame_data *requester, int32_t id) {
    if (!requester) internal_error("js_upcall_get_frame_top called with NULL context pointer\n");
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

int32_t *js_upcall_get_subframes(frame_data *requester, int32_t id, int *count) {
    if (!requester) internal_error("js_upcall_get_subframes called with NULL context pointer\n");
    *count = 0;
    frame_data *f = frame_of(requester, id);
    if (!f) return nullptr;
    int n = 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(f, sub)) n++;
    if (!n) return nullptr;
    int32_t *ids = mem_alloc_array(int32_t, n);
    foreach (frame_data, sub, f->subframes)
        if (jsint_same_host(f, sub)) ids[(*count)++] = jsint_frame_window_id(sub);
    return ids;
}
