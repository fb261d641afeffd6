// Until the text view lands: view states are real records, drawing shows
// the formatted lines of each frame plainly, and keys do only what the
// session itself offers (go to a URL, back, quit).
#include "session/view_calls.h"

#include <cstring>

#include "core/zivra.h"
#include "format/formatted_document.h"
#include "menus/exit_request.h"
#include "menus/goto_url.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/status_line.h"
#include "terminal/event.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

view_state *new_view_state(void) {
    view_state *vs = mem_calloc_record(view_state);
    vs->ref_count = 1;
    vs->cursor_link = vs->requested_link = vs->active_subframe = vs->display_kind = -1;
    return vs;
}

void destroy_vs(view_state *vs) {
    if (!vs) return;
    if (--vs->ref_count < 0) internal_error("destroy_vs: view_state refcount underflow");
    if (vs->ref_count) return;
    mem_free(vs);
}

static void draw_frame_cells(terminal *t, void *data) {
    frame_data *f = static_cast<frame_data *>(data);
    screen_fill_rect(t, f->x, f->y, f->width, f->height, 0x0700);
    formatted_document *d = f->document;
    if (!d) return;
    int top = f->vs ? f->vs->scroll_y : 0;
    for (int row = 0; row < f->height && top + row < d->height; row++) {
        text_line *line = &d->lines[top + row];
        int n = line->length < f->width ? line->length : f->width;
        if (n > 0) screen_put_row(t, f->x, f->y + row, n, line->cells);
    }
}

void redraw_frame(frame_data *f) {
    if (!f->session || graphics_mode) return;
    if (!list_empty(f->subframes)) {
        frame_data *sub;
        foreach (frame_data, sub, f->subframes) redraw_frame(sub);
    } else {
        draw_window_clipped(f->session->win, draw_frame_cells, f);
    }
    update_status_text(f->session);
    redraw_title_and_status(f->session);
}

void redraw_session(session *ses) { redraw_frame(ses->top_frame); }

frame_data *active_frame(session *ses) { return ses->top_frame; }

char *current_link_title(session *) { return nullptr; }

char *right_status_text(session *ses) {
    formatted_document *d = ses->top_frame ? ses->top_frame->document : nullptr;
    if (!d || !d->title || !*d->title) return nullptr;
    return copy_text(d->title);
}

void session_key_dispatch(session *ses, event *ev) {
    if (ev->kind != EV_KBD) return;
    if (ev->x == KBD_CTRL_C) {
        request_exit(ses->term, 1, ses);
    } else if (!(ev->y & (KBD_CTRL | KBD_ALT))) {
        if (ev->x == 'q' || ev->x == 'Q') request_exit(ses->term, 0, ses);
        else if (ev->x == 'g') goto_url_dialog(ses, "");
        else if (ev->x == KBD_LEFT || ev->x == 'z') history_back(ses);
    }
}
