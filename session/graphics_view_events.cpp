// Keys and the mouse over a graphics page: scrolling by keys, wheel and
// scroll bars, moving the keyboard focus between the links in view, and
// following a link or placing the caret where the user clicks.
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/zivra.h"
#include "display/text_styles.h"
#include "html/forms.h"
#include "html/event_handlers.h"
#include "session/form_submit.h"
#include "session/view_draw.h"
#include "terminal/graphics_terminal.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "core/options.h"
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
#include "session/session_hooks.h"
#include "terminal/event.h"

namespace {

// Turns keys and mouse events over a graphics page into scrolling, link focus, link activation,
// caret placement and text selection. Events enter through graphics_frame_event, which completes a
// partial layout when needed, then handles keys itself and passes pointer positions, shifted by
// the scroll offset, to the root object; link_object_mouse reports back by setting the cursor link
// in the view state. Scroll position and cursor link live in that view state, while the session
// carries the drag in progress and the field-editing flag between events. A drag therefore needs
// its press first, since the press stores the numbers that later moves are measured against.
int vertical_limit(frame_data *f) {
    formatted_document *d = f->document;
    return d->height - f->height + 12 * d->hscrollbar;
}

// The vertical bar covers 12 pixels of the frame's width, so the view must be able to go that much
// further. A page 1200 wide in a frame of 800 gives 400 without the bar and 412 with it. The
// result is negative when the page is narrower than the frame.
int horizontal_limit(frame_data *f) {
    formatted_document *d = f->document;
    return d->width - f->width + 12 * d->vscrollbar;
}

int page_height(frame_data *f) { return f->document->options.height - 12 * f->document->hscrollbar; }

// The current and the requested value are written together in these three setters, so a move made
// here never leaves an older request behind. Change the position or the link through them rather
// than by a single field.
void set_scroll_y(view_state *vs, int y) { vs->scroll_y = vs->requested_scroll_y = y; }
void set_scroll_x(view_state *vs, int x) { vs->scroll_x = vs->requested_scroll_x = x; }
void set_link(view_state *vs, int link) { vs->cursor_link = vs->requested_link = link; }

// Moves the view by delta unless it already stands at the limit in that
// direction; 3 when it moved.
int scroll_by(frame_data *f, bool vertical, int delta) {
    view_state *vs = f->vs;
    int position = vertical ? vs->scroll_y : vs->scroll_x;
    int limit = vertical ? vertical_limit(f) : horizontal_limit(f);
    // Zero means nothing moved, which the event handler returns as a key or wheel turn not taken.
    // Only an exact match with the limit stops the move, so at position 0 a negative delta is
    // refused and a positive one is tried.
    if (delta < 0 ? position == 0 : position == limit) return 0;
    if (vertical)
        set_scroll_y(vs, position + delta);
    else
        set_scroll_x(vs, position + delta);
    return 3;
}

// For a key event, y holds the modifier flags and x the key code; for a mouse event the same two
// fields are the pointer position.
bool plain_key(const event *ev, int flags) { return !(ev->y & flags); }

int link_from_object(placed_object *o) {
    // Text runs and images share their link fields.
    return reinterpret_cast<text_run *>(o)->link_index;
}

} // namespace

// A partly visible link counts, and only the vertical direction is tested. With the view at 100
// and 400 pixels of page showing, a link from 60 to 110 is in view, while one starting at 500 is
// not. An index out of range gives 0, so -1 may be passed.
int link_in_view(frame_data *f, int index) {
    formatted_document *d = f->document;
    if (index < 0 || index >= d->link_count) return 0;
    document_link &l = d->links[index];
    return l.bottom > f->vs->scroll_y && l.top < f->vs->scroll_y + page_height(f);
}

// Indexes the links without a range check; move_link_focus calls link_in_view first, which rejects
// a bad index.
int link_not_focusable(frame_data *f, int index) {
    document_link &l = f->document->links[index];
    return !l.url && !l.form_field;
}

void redraw_link_box(frame_data *f, int index) {
    formatted_document *d = f->document;
    // Callers pass the previous link without checking it, so -1 for no link, or a frame without a
    // document or session, has to end here quietly.
    if (!d || index < 0 || index >= d->link_count || !f->session || !f->session->term) return;
    drawing_surface *s = f->session->term->drawing_surface;
    if (!s) return;
    document_link &l = d->links[index];
    // Link boxes are in page coordinates. Adding the frame's origin and taking off the scroll
    // offset gives screen coordinates, so the scroll position must already be the one being shown.
    int dx = d->options.x - f->vs->scroll_x, dy = d->options.y - f->vs->scroll_y;
    // The rectangle's members are filled as left, right, top, bottom, not corner by corner.
    gfx_rect r = {l.left + dx, l.right + dx, l.top + dy, l.bottom + dy};
    gfx_terminal_redraw(s, &r);
}

namespace {

// A radio button chosen by a click unchecks the others of its group, and
// they must show it too: only the clicked object is redrawn otherwise.
void redraw_radio_group(frame_data *f, int index) {
    formatted_document *d = f->document;
    if (!d || index < 0 || index >= d->link_count) return;
    const form_field *c = d->links[index].form_field;
    if (!c || c->type != field_radio) return;
    for (int i = 0; i < d->link_count; i++) {
        const form_field *o = d->links[i].form_field;
        if (i == index || !o || o->type != field_radio || o->form_number != c->form_number) continue;
        // Two unnamed buttons of the same form count as one group, and a named one never matches
        // an unnamed one. The first test also guarantees that both names exist when strcmp runs.
        if ((!o->name) != (!c->name) || (o->name && strcmp(o->name, c->name))) continue;
        redraw_link_box(f, i);
    }
}

} // namespace

// The old index is kept before the link is cleared, because its box has to be repainted without
// the highlight. Field editing ends too, so the next keys are not sent to a field that lost the
// focus.
void unfocus_link(frame_data *f) {
    int old = f->vs->cursor_link;
    set_link(f->vs, -1);
    f->vs->keyboard_highlight = 0;
    if (f->session) f->session->field_editing = 0;
    redraw_link_box(f, old);
}

int scroll_link_into_view_x(frame_data *f, int index) {
    view_state *vs = f->vs;
    document_link &l = f->document->links[index];
    int before = vs->scroll_x;
    int visible = f->width - 12 * f->document->vscrollbar;
    // The right edge is brought in first and the left edge second, so the left one wins for a link
    // wider than the view. With 400 pixels visible and a link from 500 to 950, the first step
    // scrolls to 550 and the second back to 500.
    if (l.right > vs->scroll_x + visible) set_scroll_x(vs, l.right - visible);
    if (l.left < vs->scroll_x) set_scroll_x(vs, l.left);
    return vs->scroll_x != before;
}

// Moves the focus to the next usable link in view, d being 1 for forward and -1 for backward. When
// there is none, the view moves a page and the search is repeated once. Returns 0 at the end of
// the page, 1 when the frame must be redrawn and 2 when the queued link boxes are enough.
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
    // Without a valid current link the search starts at the first link going forward and at the
    // last going backward. Otherwise it starts one past the current link, so that link is not
    // found again.
    int start = old >= 0 && old < n ? old + d : d > 0 ? 0 : n - 1;
    int found = search(start);
    bool scrolled = false;
    if (found < 0) {
        if (d < 0 ? vs->scroll_y <= 0 : vs->scroll_y >= vertical_limit(f)) return 0;
        set_scroll_y(vs, vs->scroll_y + d * page_height(f));
        scrolled = true;
        // After the page step the search begins from the far end of the list again, so the link
        // found is the one nearest the edge where the new page was entered.
        found = search(d > 0 ? 0 : n - 1);
        if (found < 0) {
            // The page step may have gone past either end. The lower limit is negative for a page
            // shorter than the frame, and then 0 is used.
            if (vs->scroll_y < 0) set_scroll_y(vs, 0);
            if (vs->scroll_y > vertical_limit(f)) set_scroll_y(vs, vertical_limit(f) < 0 ? 0 : vertical_limit(f));
            // A page without a usable link keeps the old focus as long as that link is still
            // partly visible; otherwise the focus and the editing of its field are dropped.
            if (!link_in_view(f, old)) {
                set_link(vs, -1);
                if (f->session) f->session->field_editing = 0;
            }
            return 1;
        }
    }
    // The old box is queued as well as the new one, since the highlight has to vanish from one and
    // appear on the other. With no old link this call does nothing.
    redraw_link_box(f, old);
    set_link(vs, found);
    vs->keyboard_highlight = 1;
    redraw_link_box(f, found);
    if (f->session) {
        f->session->field_editing = 0;
        document_link &l = doc->links[found];
        // Landing on a text field or area starts editing at once, and the edited object is
        // remembered because later keystrokes redraw that object alone.
        if ((l.kind == link_field || l.kind == link_area) && l.last_object) {
            f->session->field_editing = 1;
            doc->edited_object = l.last_object;
        }
        // Entered from below, a text area shows its last line; from above, its first.
        enter_textarea_line(f->session, f, d < 0 ? KBD_DOWN : KBD_UP);
        update_status_text(f->session);
        redraw_title_and_status(f->session);
    }
    // A sideways scroll shifts the whole page, so repainting two link boxes no longer suffices and
    // the result becomes 1.
    if (scroll_link_into_view_x(f, found)) scrolled = true;
    return scrolled ? 1 : 2;
}

// Sets the cursor link for a point given relative to the object, and on a click in a text field
// also moves the caret there. It is used for hovering too, so the caret part must stay behind
// is_click.
void link_object_hit(frame_data *f, placed_object *o, int x, int y, int is_click) {
    text_run *r = reinterpret_cast<text_run *>(o);
    image_map *map = static_cast<image_map *>(r->image_map);
    // The first area in the list that has a link and contains the point wins, so order decides
    // where areas overlap. If none matches, the object's own link is used below.
    if (map)
        for (int i = 0; i < map->area_count; i++)
            if (map->areas[i].link_index >= 0 && is_in_area(&map->areas[i], x, y)) {
                set_link(f->vs, map->areas[i].link_index);
                return;
            }
    set_link(f->vs, -1);
    int index = link_from_object(o);
    if (index < 0 || index >= f->document->link_count) return;
    set_link(f->vs, index);
    document_link &l = f->document->links[index];
    if (!is_click || !l.form_field || (l.kind != link_field && l.kind != link_area) || !is_text_run(o)) return;
    form_field_state *fs = lookup_field_state(f, l.form_field);
    if (!fs) return;
    int space = styled_char_width(r->style, ' ');
    // The column comes from the width of a blank: at 8 pixels, x = 50 falls in column 6. A style
    // reporting zero width would divide by zero, so x itself is taken then.
    int column = space ? x / space : x;
    if (column < 0) column = 0;
    const char *value = fs->value ? fs->value : "";
    if (l.kind == link_area) {
        char *copy = copy_text(value);
        // The split works on a private copy, and the line pointers are used as positions inside
        // it. At least one column is passed even if the field declares none.
        textarea_line *lines = split_textarea_lines(copy, l.form_field->cols > 0 ? l.form_field->cols : 1,
                                                    l.form_field->wrap);
        int count = 0;
        while (lines[count].start) count++;
        int row = r->ordinal + fs->scroll_row;
        if (row < count) {
            // The columns scrolled away, where a tab may take several.
            int hidden = 0;
            const char *p = lines[row].start;
            // The scroll column counts characters here, while the pointer gives screen columns.
            // With a leading tab scrolled away, hidden becomes 8, and a click on shown column 3
            // looks for column 11 of the line.
            for (int c = 0; c < fs->scroll_column && p < lines[row].end; c++) {
                hidden += textarea_char_columns(p, hidden);
                p = skip_chars(p, 1);
            }
            p = textarea_char_at_column(lines[row].start, lines[row].end, hidden + column);
            // The caret is a byte offset into the value. The distance inside the copy is the same
            // number, and it must be taken before the copy is freed.
            fs->state = static_cast<int>(p - copy);
        }
        mem_free(lines);
        mem_free(copy);
    } else {
        int length = static_cast<int>(std::strlen(value));
        // In a one-line field the scroll column is a byte offset, cut to the length because the
        // value may be shorter than the remembered scroll.
        const char *p = value + (fs->scroll_column < length ? fs->scroll_column : length);
        // Steps over whole UTF-8 characters by skipping continuation bytes, so the caret never
        // stops inside one. For a two-byte letter followed by 'a', column 1 gives offset 2 and
        // column 2 gives offset 3. A click past the text stops at its end.
        for (int c = 0; c < column && *p; c++) {
            p++;
            while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) p++;
        }
        fs->state = static_cast<int>(p - value);
    }
}

// Runs the hit test first, because the rest works on the cursor link it sets. A left release
// follows the link or activates the field, and a right release opens the link menu; other events
// only update the link and queue the script handlers for press and release.
int link_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    link_object_hit(f, o, x, y, buttons == (B_LEFT | B_UP));
    view_state *vs = f->vs;
    session *ses = f->session;
    formatted_document *d = f->document;
    if (vs->cursor_link < 0 || vs->cursor_link >= d->link_count) return 1;
    if (event_handlers *h = d->links[vs->cursor_link].event_handlers) {
        const char *code = (buttons & 0x30) == B_UP ? h->onmouseup : (buttons & 0x30) == B_DOWN ? h->onmousedown : nullptr;
        script_hooks.script_enqueue_handler(f, code, -1,
                                            script_hooks.jsint_link_element_id(d, &d->links[vs->cursor_link]), nullptr);
    }
    if (!ses) return 1;
    if (buttons == (B_LEFT | B_UP)) {
        // The click position and the server-map flag are globals, set only for the span of
        // enter_link and put back afterwards so that no later activation by key sees this click.
        int saved_flag = click_map_flag, saved_x = click_x, saved_y = click_y;
        click_map_flag = reinterpret_cast<text_run *>(o)->server_map;
        click_x = x;
        click_y = y;
        int result = enter_link(ses, f, 1);
        click_map_flag = saved_flag;
        click_x = saved_x;
        click_y = saved_y;
        if (result) {
            // A click can move the caret from one row of a text area to another, and the object
            // clicked is just one row. The flag makes this redraw cover the rows together, and it
            // must be cleared again right after.
            draw_whole_field = 1;
            redraw_object(f, o);
            draw_whole_field = 0;
            if (f->vs) redraw_radio_group(f, f->vs->cursor_link);
        }
        if (result == 2) d->edited_object = o;
    } else if (buttons == (B_RIGHT | B_UP)) {
        link_menu(ses->term, nullptr, ses);
    }
    return 1;
}

// p is measured along the bar, and bar is 1 for the horizontal one and 0 for the vertical. A press
// beside the thumb moves one page towards the pointer; a press on it starts a drag that
// scrollbar_drag continues.
void scrollbar_click(frame_data *f, int p, int bar) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int L = bar ? d->hscrollbar_length : d->vscrollbar_length;
    int total = bar ? d->width : d->height;
    int position = bar ? vs->scroll_x : vs->scroll_y;
    int start, end;
    scrollbar_thumb(L - 4, total, L, position, &start, &end);
    // The thumb is computed for a track of L - 4 pixels, which begins 2 pixels inside the bar.
    // Adding 2 makes it comparable with p.
    start += 2;
    end += 2;
    int page = bar ? f->width - 12 * d->vscrollbar : f->height - 12 * d->hscrollbar;
    if (p < start || p >= end) {
        int moved = position + (p < start ? -page : page);
        if (bar)
            set_scroll_x(vs, moved);
        else
            set_scroll_y(vs, moved);
        if (f->session && f->session->term) draw_graphics_frame(f->session->term, f, 1);
        return;
    }
    if (!f->session) return;
    // State 1 means a thumb is being dragged. In this state the start field holds which bar it is
    // and the offset field where the thumb was gripped; panning, state 2, uses the same two fields
    // for other values.
    f->session->scroll_drag_state = 1;
    f->session->scroll_drag_start = bar;
    f->session->scroll_drag_offset = p - start - 1;
}

void scrollbar_drag(frame_data *f, int p) {
    session *ses = f->session;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int bar = ses->scroll_drag_start;
    int L = bar ? d->hscrollbar_length : d->vscrollbar_length;
    int total = bar ? d->width : d->height;
    int start, end;
    scrollbar_thumb(L - 4, total, L, bar ? vs->scroll_x : vs->scroll_y, &start, &end);
    int thumb = end - start;
    // A thumb as long as its track has nowhere to go, and the division below would be by zero.
    if (thumb == L - 4) return;
    int t = p - (ses->scroll_drag_offset + 2);
    // Scales the thumb's place on the free track to the page. For L = 204, a thumb of 40 and a
    // total of 1000, the free track is 160, so t = 80 gives 796 * 80 / 160 = 398. The product is
    // formed in 64 bits because a long page could overflow an int.
    int position = static_cast<int>(static_cast<long long>(total - L) * t / ((L - 4) - thumb));
    if (bar)
        set_scroll_x(vs, position);
    else
        set_scroll_y(vs, position);
    if (ses->term) draw_graphics_frame(ses->term, f, 1);
}

namespace {

// Whether the event can be served by the first screen of a page whose rest
// is still being laid out.  The end of the page (End, a scroll or the wheel
// nearing the first screen's end, the scroll bars) wants the whole page; a
// search waits for it by itself, and everything else is served at once.
bool first_screen_serves(const frame_data *f, const event *ev) {
    const formatted_document *d = f->document;
    // Near means within three frame heights of the end laid out so far. With a frame of 600 and
    // 4000 pixels laid out, this holds from scroll position 2200 on.
    bool near_end = f->vs->scroll_y + 3 * f->height >= d->height;
    if (ev->kind == EV_MOUSE) {
        int button = static_cast<int>(ev->b & B_BUTTON);
        // The direction of the wheel is not looked at, so near the end an upward or sideways turn
        // completes the layout as well.
        if (button >= 8) return !near_end;
        return !(d->vscrollbar && ev->x >= f->width - 12) && !(d->hscrollbar && ev->y >= f->height - 12);
    }
    if (ev->kind != EV_KBD) return true;
    // Typing into a field of the first screen.
    if (f->session && f->session->field_editing) return true;
    bool ctrl = ev->y & KBD_CTRL;
    int k = ev->x;
    if (k == KBD_END || (ctrl && (k == 'E' || k == 'e'))) return false;
    if (k == KBD_PAGE_DOWN || k == ' ' || k == KBD_DEL || k == KBD_DOWN ||
        (ctrl && (k == 'F' || k == 'f' || k == 'N' || k == 'n')))
        return !near_end;
    return true;
}

} // namespace

int graphics_frame_event(session *ses, frame_data *f, event *ev) {
    // This has to come before the document and view state are read below, since completing the
    // layout changes what the frame shows.
    if (f->document && f->document->first_screen_only && f->vs && !first_screen_serves(f, ev))
        finish_whole_layout(f);
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    if (!d || !d->root || !vs) return 0;
    if (ev->kind == EV_KBD) {
        int k = ev->x;
        if (ses && ses->field_editing && vs->cursor_link >= 0 && vs->cursor_link < d->link_count &&
            (d->links[vs->cursor_link].kind == link_field || d->links[vs->cursor_link].kind == link_area) &&
            d->links[vs->cursor_link].form_field) {
            // The field gets the key first. A key it does not take goes on to the page's own keys,
            // except Enter, which activates the field's link.
            if (form_field_edit(ses, f, &d->links[vs->cursor_link], ev, 0)) {
                // With no object remembered for the field, only a redraw of the whole frame can
                // show the change. Otherwise the one object is redrawn here and 2 reports that
                // nothing is left to draw.
                if (!d->edited_object) return 1;
                draw_whole_field = 1;
                redraw_object(f, d->edited_object);
                draw_whole_field = 0;
                return 2;
            }
            if (k == KBD_ENTER) return enter_link(ses, f, 0);
        }
        if (k == KBD_RIGHT || k == KBD_ENTER) {
            if (!ses) return 0;
            int ax = d->options.x, ay = d->options.y;
            if (vs->cursor_link >= 0 && vs->cursor_link < d->link_count) {
                ax += d->links[vs->cursor_link].left - vs->scroll_x;
                ay += d->links[vs->cursor_link].top - vs->scroll_y;
            }
            // The anchor is the link's top left corner on the screen, or the frame's origin
            // without a link. It has to be set before the link is entered.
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
            menu_hooks.search_dialog(ses, f, nullptr);
            return 2;
        case '?':
            menu_hooks.search_backward_dialog(ses, f, nullptr);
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
        int delta = wheel[button - 8].delta;
        // A notch of the window's wheel moves three lines of the page's
        // text, as the wheel does in text mode.
        int line = f->document ? f->document->options.font_size : 0;
        // With a font size of 16, a delta of 16 becomes 48 and -16 becomes -48. The 64-pixel steps
        // and the sideways ones stay as in the table, as does everything when the font size is
        // unknown.
        if (wheel[button - 8].vertical && (delta == 16 || delta == -16) && line > 0)
            delta = (delta < 0 ? -3 : 3) * line;
        return scroll_by(f, wheel[button - 8].vertical, delta);
    }
    int action = b & 0x30;
    // A move without a button means the release was not seen here, so a drag still marked as
    // running is dropped.
    if (action == B_MOVE && ses) ses->scroll_drag_state = 0;
    if (ses && ses->scroll_drag_state == 1) {
        // The release itself is applied as a last position before the state is cleared. The drag
        // draws the frame, hence the result 0.
        scrollbar_drag(f, ses->scroll_drag_start ? ev->x : ev->y);
        if (action == B_UP) ses->scroll_drag_state = 0;
        return 0;
    }
    if (ses && ses->scroll_drag_state == 2) {
        // The press stored scroll position plus pointer, so subtracting the pointer keeps the same
        // page point under it. Pressed at 100 with the view at 300, the sum is 400, and moving up
        // to 60 gives position 340.
        set_scroll_y(vs, ses->scroll_drag_offset - ev->y);
        set_scroll_x(vs, ses->scroll_drag_start - ev->x);
        if (ses->term) draw_graphics_frame(ses->term, f, 1);
        if (action == B_UP) ses->scroll_drag_state = 0;
        return 0;
    }
    int W = f->width, H = f->height, hb = d->hscrollbar, vb = d->vscrollbar;
    bool press = action == B_DOWN;
    // Each bar's range stops 12 pixels short when the other bar exists, so a press in the shared
    // corner belongs to neither. The check further down then swallows it along with other events
    // over the bars.
    if (press && vb && ev->x >= W - 12 && ev->x < W && ev->y >= 0 && ev->y < H - 12 * hb) {
        scrollbar_click(f, ev->y, 0);
        return 0;
    }
    if (press && hb && ev->x >= 0 && ev->x < W - 12 * vb && ev->y >= H - 12 && ev->y < H) {
        scrollbar_click(f, ev->x, 1);
        return 0;
    }
    if ((vb && ev->x >= W - 12) || (hb && ev->y >= H - 12)) return 0;
    auto start_panning = [&]() {
        if (!ses) return;
        ses->scroll_drag_state = 2;
        ses->scroll_drag_start = vs->scroll_x + ev->x;
        ses->scroll_drag_offset = vs->scroll_y + ev->y;
    };
    if (press && button == B_MIDDLE) {
        // On a text field or area the middle button pastes the primary
        // selection where it was pressed; anywhere else it pans.
        int before = vs->cursor_link;
        // The link is cleared so that the dispatch shows what lies under the pointer: an object
        // that sets no link leaves -1. The previous link is put back if this turns out to be a
        // pan.
        set_link(vs, -1);
        d->root->ops.mouse(f, d->root, ev->x + vs->scroll_x, ev->y + vs->scroll_y, b);
        int l = vs->cursor_link;
        if (ses && l >= 0 && l < d->link_count && d->links[l].form_field &&
            (d->links[l].kind == link_field || d->links[l].kind == link_area)) {
            // As a click would: the caret goes under the pointer and the
            // field takes the keys.
            d->root->ops.mouse(f, d->root, ev->x + vs->scroll_x, ev->y + vs->scroll_y, B_LEFT | B_UP);
            // The simulated click runs the full activation, which may replace the document or
            // change the link. The paste goes ahead only if both are still the ones examined.
            if (f->document == d && vs->cursor_link == l) {
                ses->field_editing = 1;
                form_field_paste_primary(ses, f, &d->links[l]);
            }
            if (vs->cursor_link != before) update_status_text(ses);
            redraw_title_and_status(ses);
            return 1;
        }
        set_link(vs, before);
        start_panning();
        return 0;
    }
    int before = vs->cursor_link;
    if (vs->keyboard_highlight) {
        vs->keyboard_highlight = 0;
        redraw_link_box(f, before);
    }
    // A left release that finishes a selection is kept from the page's objects, or dragging across
    // text and letting go over a link would follow it. The drag has set press_x to -1 by then.
    bool ends_selection = b == (B_LEFT | B_UP) && d->selection_length != 0 && d->press_x == -1;
    if (!ends_selection) {
        set_link(vs, -1);
        d->root->ops.mouse(f, d->root, ev->x + vs->scroll_x, ev->y + vs->scroll_y, b);
        if (ses) {
            if (vs->cursor_link != before) update_status_text(ses);
            redraw_title_and_status(ses);
        }
    }
    // Remembers where the button went down and drops the old selection. Returning 1 redraws the
    // frame, which takes the old marking off the page.
    if (b == (B_LEFT | B_DOWN)) {
        d->press_x = ev->x;
        d->press_y = ev->y;
        d->selection_length = 0;
        d->selection_start = -1;
        return 1;
    }
    if (button == B_LEFT && (action == B_DRAG || action == B_UP)) {
        bool click = false;
        if (d->press_x != -1) {
            // Less than 8 pixels of movement on both axes is still a click. From a press at
            // 100,100, a release at 105,107 is a click, while reaching 108,100 starts a selection.
            if (std::abs(ev->x - d->press_x) < 8 && std::abs(ev->y - d->press_y) < 8) {
                click = true;
            } else {
                if (text_run *r = nearest_text_run(d, d->press_x + vs->scroll_x, d->press_y + vs->scroll_y)) {
                    build_search_text(d);
                    // The selection starts at the press point, not where the threshold was
                    // crossed. The search text is built first because the offset is a position in
                    // that string.
                    d->selection_start = r->text_offset + text_offset_at_x(r, d->press_x + vs->scroll_x);
                    d->selection_length = 0;
                }
                // With the press point gone, later moves of this drag extend the selection, even
                // if the pointer comes back to where it started.
                d->press_x = d->press_y = -1;
            }
        }
        if (!click) {
            if (d->selection_start != -1)
                if (text_run *r = nearest_text_run(d, ev->x + vs->scroll_x, ev->y + vs->scroll_y)) {
                    build_search_text(d);
                    // The length is signed: dragging back before the starting point makes it
                    // negative, so readers must not take the start for the lower end.
                    d->selection_length = r->text_offset + text_offset_at_x(r, ev->x + vs->scroll_x) - d->selection_start;
                    if (action == B_UP)
                        if (char *copy = selected_text(d)) {
                            clipboard_write_text(0, copy);
                            mem_free(copy);
                        }
                }
            return 1;
        }
    }
    if (vs->cursor_link != before) {
        // A status text a script set for the old link goes with it.
        if (ses && ses->window_status) {
            mem_free(ses->window_status);
            ses->window_status = nullptr;
            update_status_text(ses);
            redraw_title_and_status(ses);
        }
        event_handlers *old_h = before >= 0 && before < d->link_count ? d->links[before].event_handlers : nullptr;
        event_handlers *new_h =
            vs->cursor_link >= 0 && vs->cursor_link < d->link_count ? d->links[vs->cursor_link].event_handlers : nullptr;
        // The handler for leaving the old link is queued before the one for entering the new, and
        // either index may be -1, which is why both were range-checked above.
        if (old_h)
            script_hooks.script_enqueue_handler(f, old_h->onmouseout, -1,
                                                script_hooks.jsint_link_element_id(d, &d->links[before]), nullptr);
        if (new_h)
            script_hooks.script_enqueue_handler(
                f, new_h->onmouseover, -1, script_hooks.jsint_link_element_id(d, &d->links[vs->cursor_link]), nullptr);
    }
    // Only a right press away from links pans the page. Over a link the button is left for the
    // release, which opens the link menu.
    if (b == (B_RIGHT | B_DOWN) && vs->cursor_link == -1) start_panning();
    return 0;
}
