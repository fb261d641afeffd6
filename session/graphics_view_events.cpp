// Keys and the mouse over a graphics page: scrolling by keys, wheel and
// scroll bars, moving the keyboard focus between the links in view, and
// following a link or placing the caret where the user clicks.
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "core/options.h"
#include "menus/view_dialogs.h"
#include "session/frame_loading.h"
#include "session/frames.h"
#include "session/key_dispatch.h"
#include "session/view_search.h"
#include "terminal/terminal.h"
#include "session/graphics_view.h"
#include "session/link_menu.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/view_edit.h"
#include "session/view_state.h"
#include "terminal/event.h"

namespace {

int vertical_limit(frame_data *f) {
    formatted_document *d = f->document;
    return d->height - f->height + 12 * d->hscrollbar;
}

int horizontal_limit(frame_data *f) {
    formatted_document *d = f->document;
    return d->width - f->width + 12 * d->vscrollbar;
}

int page_height(frame_data *f) { return f->document->options.height - 12 * f->document->hscrollbar; }

void set_scroll_y(view_state *vs, int y) { vs->scroll_y = vs->requested_scroll_y = y; }
void set_scroll_x(view_state *vs, int x) { vs->scroll_x = vs->requested_scroll_x = x; }
void set_link(view_state *vs, int link) { vs->cursor_link = vs->requested_link = link; }

// Moves the view by delta unless it already stands at the limit in that
// direction; 3 when it moved.
int scroll_by(frame_data *f, bool vertical, int delta) {
    view_state *vs = f->vs;
    int position = vertical ? vs->scroll_y : vs->scroll_x;
    int limit = vertical ? vertical_limit(f) : horizontal_limit(f);
    if (delta < 0 ? position == 0 : position == limit) return 0;
    if (vertical)
        set_scroll_y(vs, position + delta);
    else
        set_scroll_x(vs, position + delta);
    return 3;
}

bool plain_key(const event *ev, int flags) { return !(ev->y & flags); }

int link_from_object(placed_object *o) {
    // Text runs and images share their link fields.
    return reinterpret_cast<text_run *>(o)->link_index;
}

} // namespace

int link_in_view(frame_data *f, int index) {
    formatted_document *d = f->document;
    if (index < 0 || index >= d->link_count) return 0;
    document_link &l = d->links[index];
    return l.bottom > f->vs->scroll_y && l.top < f->vs->scroll_y + page_height(f);
}

int link_not_focusable(frame_data *f, int index) {
    document_link &l = f->document->links[index];
    return !l.url && !l.form_field;
}

void unfocus_link(frame_data *f) {
    set_link(f->vs, -1);
    f->vs->keyboard_highlight = 0;
    if (f->session) f->session->field_editing = 0;
}

int scroll_link_into_view_x(frame_data *f, int index) {
    view_state *vs = f->vs;
    document_link &l = f->document->links[index];
    int before = vs->scroll_x;
    int visible = f->width - 12 * f->document->vscrollbar;
    if (l.right > vs->scroll_x + visible) set_scroll_x(vs, l.right - visible);
    if (l.left < vs->scroll_x) set_scroll_x(vs, l.left);
    return vs->scroll_x != before;
}

int move_link_focus(frame_data *f, int d) {
    view_state *vs = f->vs;
    formatted_document *doc = f->document;
    int n = doc->link_count;
    auto search = [&](int from) {
        for (int i = from; i >= 0 && i < n; i += d)
            if (link_in_view(f, i) && !link_not_focusable(f, i)) return i;
        return -1;
    };
    int old = vs->cursor_link;
    int start = old >= 0 && old < n ? old + d : d > 0 ? 0 : n - 1;
    int found = search(start);
    bool scrolled = false;
    if (found < 0) {
        if (d < 0 ? vs->scroll_y <= 0 : vs->scroll_y >= vertical_limit(f)) return 0;
        set_scroll_y(vs, vs->scroll_y + d * page_height(f));
        scrolled = true;
        found = search(d > 0 ? 0 : n - 1);
        if (found < 0) {
            if (vs->scroll_y < 0) set_scroll_y(vs, 0);
            if (vs->scroll_y > vertical_limit(f)) set_scroll_y(vs, vertical_limit(f) < 0 ? 0 : vertical_limit(f));
            if (!link_in_view(f, old)) {
                set_link(vs, -1);
                if (f->session) f->session->field_editing = 0;
            }
            return 1;
        }
    }
    set_link(vs, found);
    vs->keyboard_highlight = 1;
    if (f->session) {
        f->session->field_editing = 0;
        document_link &l = doc->links[found];
        if ((l.kind == link_field || l.kind == link_area) && l.last_object) {
            f->session->field_editing = 1;
            doc->edited_object = l.last_object;
        }
        update_status_text(f->session);
        redraw_title_and_status(f->session);
    }
    if (scroll_link_into_view_x(f, found)) scrolled = true;
    return scrolled ? 1 : 2;
}

void link_object_hit(frame_data *f, placed_object *o, int x, int y, int) {
    text_run *r = reinterpret_cast<text_run *>(o);
    image_map *map = static_cast<image_map *>(r->image_map);
    if (map)
        for (int i = 0; i < map->area_count; i++)
            if (map->areas[i].link_index >= 0 && is_in_area(&map->areas[i], x, y)) {
                set_link(f->vs, map->areas[i].link_index);
                return;
            }
    set_link(f->vs, -1);
    if (link_from_object(o) >= 0) set_link(f->vs, link_from_object(o));
}

int link_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    link_object_hit(f, o, x, y, buttons == (B_LEFT | B_UP));
    view_state *vs = f->vs;
    session *ses = f->session;
    if (!ses || vs->cursor_link < 0 || vs->cursor_link >= f->document->link_count) return 1;
    if (buttons == (B_LEFT | B_UP)) {
        if (enter_link(ses, f, 1) == 2) f->document->edited_object = o;
    } else if (buttons == (B_RIGHT | B_UP)) {
        link_menu(ses->term, nullptr, ses);
    }
    return 1;
}

int graphics_frame_event(session *ses, frame_data *f, event *ev) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    if (!d || !d->root || !vs) return 0;
    if (ev->kind == EV_KBD) {
        int k = ev->x;
        if (k == KBD_RIGHT || k == KBD_ENTER) {
            if (!ses) return 0;
            int ax = d->options.x, ay = d->options.y;
            if (vs->cursor_link >= 0 && vs->cursor_link < d->link_count) {
                ax += d->links[vs->cursor_link].left - vs->scroll_x;
                ay += d->links[vs->cursor_link].top - vs->scroll_y;
            }
            if (ses->win) set_window_anchor(ses->win, ax, ay);
            return enter_link(ses, f, 0);
        }
        if (k == KBD_PAGE_DOWN || (k == ' ' && plain_key(ev, KBD_ALT)) || (k == 'F' && (ev->y & KBD_CTRL))) {
            unfocus_link(f);
            return scroll_by(f, true, page_height(f));
        }
        if (k == KBD_PAGE_UP || ((k == 'b' || k == 'B') && plain_key(ev, KBD_ALT))) {
            unfocus_link(f);
            return scroll_by(f, true, -page_height(f));
        }
        if (k == KBD_DEL || (k == 'N' && (ev->y & KBD_CTRL))) return scroll_by(f, true, 32);
        if (k == KBD_INS || (k == 'P' && (ev->y & KBD_CTRL))) return scroll_by(f, true, -32);
        if (k == KBD_DOWN) return move_link_focus(f, 1);
        if (k == KBD_UP) return move_link_focus(f, -1);
        if (k == '[') return scroll_by(f, false, -64);
        if (k == ']') return scroll_by(f, false, 64);
        if (k == KBD_HOME || (k == 'A' && (ev->y & KBD_CTRL))) {
            set_scroll_y(vs, 0);
            unfocus_link(f);
            return 3;
        }
        if (k == KBD_END || (k == 'E' && (ev->y & KBD_CTRL))) {
            set_scroll_y(vs, d->height);
            unfocus_link(f);
            return 3;
        }
        if (!ses) return 0;
        bool alt = ev->y & KBD_ALT;
        switch (k) {
        case '*':
            ses->html.display_images ^= 1;
            if (ses->top_frame) reformat_frame_tree(ses->top_frame);
            return 1;
        case 'f':
        case 'F':
            if (ev->y & (KBD_CTRL | KBD_ALT)) return 0;
            if (f != ses->top_frame) open_frame_in_window(ses, f, 0);
            return 2;
        case '#':
            // Shown once without (or with) images; the setting itself stays.
            ses->html.images ^= 1;
            format_frame(f);
            ses->html.images ^= 1;
            return 1;
        case 'i':
            if (alt) return 0;
            if (d->options.kind != format_kind_image) view_image_key(ses, f);
            return 2;
        case 'I':
            if (alt) return 0;
            if (!anonymous) download_image_key(ses, f);
            return 2;
        case 'd':
        case 'D':
            if (alt) return 0;
            if (!anonymous) download_link_key(ses, f);
            return 2;
        case '/':
            search_dialog(ses, f, nullptr);
            return 2;
        case '?':
            search_backward_dialog(ses, f, nullptr);
            return 2;
        case 'n':
            if (alt) return 0;
            find_next(ses, f, 0);
            return 2;
        case 'N':
            if (alt) return 0;
            find_previous(ses, f, 0);
            return 2;
        }
        return 0;
    }
    if (ev->kind != EV_MOUSE) return 0;
    int b = static_cast<int>(ev->b);
    int button = b & B_BUTTON;
    if (button >= 8) {
        static const struct {
            bool vertical;
            int delta;
        } wheel[8] = {{true, -64}, {true, 64}, {true, -16}, {true, 16},
                      {false, -64}, {false, 64}, {false, -16}, {false, 16}};
        return scroll_by(f, wheel[button - 8].vertical, wheel[button - 8].delta);
    }
    int W = f->width, H = f->height, hb = d->hscrollbar, vb = d->vscrollbar;
    bool press = (b & 0x30) == B_DOWN;
    if (vb && ev->x >= W - 12) {
        if (press && ev->y < H - 12 * hb) {
            int start, end;
            int L = d->vscrollbar_length;
            scrollbar_thumb(L - 4, d->height, L, vs->scroll_y, &start, &end);
            if (ev->y < start + 2) return scroll_by(f, true, -(H - 12 * hb));
            if (ev->y >= end + 2) return scroll_by(f, true, H - 12 * hb);
        }
        return 0;
    }
    if (hb && ev->y >= H - 12) {
        if (press && ev->x < W - 12 * vb) {
            int start, end;
            int L = d->hscrollbar_length;
            scrollbar_thumb(L - 4, d->width, L, vs->scroll_x, &start, &end);
            if (ev->x < start + 2) return scroll_by(f, false, -(W - 12 * vb));
            if (ev->x >= end + 2) return scroll_by(f, false, W - 12 * vb);
        }
        return 0;
    }
    int before = vs->cursor_link;
    if (vs->keyboard_highlight) vs->keyboard_highlight = 0;
    set_link(vs, -1);
    d->root->ops.mouse(f, d->root, ev->x + vs->scroll_x, ev->y + vs->scroll_y, b);
    if (ses) {
        if (vs->cursor_link != before) update_status_text(ses);
        redraw_title_and_status(ses);
    }
    return vs->cursor_link != before ? 1 : 0;
}
