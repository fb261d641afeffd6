// Graphics terminals.  A window of the stack owns a rectangle of the
// driver's surface and draws straight through the driver, so keeping the
// windows above it intact is a matter of clipping: a window is drawn once
// for every visible piece of its area.  Repaints collect as pending areas
// and are done together in one deferred call.
#include "terminal/graphics_terminal.h"

#include <unistd.h>

#include <algorithm>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "terminal/terminal.h"

namespace {

// Opens terminals on driver surfaces, turns the driver's key, mouse, redraw and resize calls into
// events for window handlers, and works out which part of a window may be drawn. The window list
// runs from the top window through next down to the root, so prev leads to the windows above.
// Areas to repaint gather in each window's pending_area until gfx_repaint_pending runs from the
// loop. A handler may close the terminal, so the repaint and resize walks check after each call
// that it is still listed.
int next_graphics_terminal_id;

// Every flag off; the charset is UTF-8 once a graphics terminal opened.
terminal_profile graphics_terminal_profile;

void graphics_only(void) {
    if (!graphics_mode) internal_error("call to graphics-only function");
}

terminal *terminal_of(drawing_surface *s) { return static_cast<terminal *>(s->user_data); }

void set_clip(drawing_surface *s, gfx_rect r) { s->driver->clip_to(s, &r); }

void clip_to_whole_surface(drawing_surface *s) { set_clip(s, s->size); }

// Compares addresses without reading through t, so it can be asked about a terminal that has
// already been freed.
int is_terminal_alive(terminal *t) {
    terminal *e;
    foreach (terminal, e, terminals)
        if (e == t) return 1;
    return 0;
}

void queue_repaint(terminal *t) { queue_deferred_call(gfx_repaint_pending, t); }

} // namespace

// ---------------------------------------------------------------------------
// Windows on a graphics terminal

void gfx_add_pending_below(terminal *t, window *from, const gfx_rect *r) {
    for (window *w = from; w != static_cast<void *>(&t->windows); w = w->next)
        gfx_rect_union(&w->pending_area, &w->pending_area, r);
    queue_repaint(t);
}

void set_window_area(window *w, int x1, int y1, int x2, int y2) {
    graphics_only();
    terminal *t = w->term;
    gfx_rect now = {x1, x2, y1, y2};
    gfx_rect old = w->area;
    if (gfx_rect_nonempty(&old) && t->redraw_depth <= 1) {
        gfx_rect both;
        gfx_rect_intersect(&both, &old, &now);
        // Only when the new area fails to cover the old one is anything below uncovered. Moving a
        // window from columns 10 to 50 to columns 20 to 60 gives an intersection that starts at
        // 20, not 10, so the whole old area becomes pending below; growing it to 0 to 60 queues
        // nothing.
        bool contained = both.x1 == old.x1 && both.x2 == old.x2 && both.y1 == old.y1 && both.y2 == old.y2;
        if (!contained && w->next != static_cast<void *>(&t->windows)) gfx_add_pending_below(t, w->next, &old);
    }
    w->area = now;
}

// Starts from the window's area within the current clip, cuts out the area of each window above,
// and calls function once for each rectangle left. A window with a smaller one over its middle is
// thus drawn several times, so function must give the same picture on every call.
void gfx_draw_window_clipped(window *w, void (*function)(terminal *t, void *data), void *data) {
    terminal *t = w->term;
    drawing_surface *s = t->drawing_surface;
    if (w->prev == static_cast<void *>(&t->windows)) {
        function(t, data);
        return;
    }
    gfx_rect_set *set = gfx_rect_set_new();
    gfx_rect visible;
    gfx_rect_intersect(&visible, &w->area, &s->clip);
    gfx_rect_set_add(&set, &visible);
    for (window *above = w->prev; above != static_cast<void *>(&t->windows); above = above->prev)
        gfx_rect_set_exclude(&set, &above->area);
    gfx_rect saved = s->clip;
    int drawn = 0;
    for (int i = 0; i < set->count; i++) {
        if (!gfx_rect_nonempty(&set->rects[i])) continue;
        set_clip(s, set->rects[i]);
        function(t, data);
        drawn = 1;
    }
    // A fully covered window still gets one call, under an empty clip, so whatever function does
    // besides drawing happens even when nothing shows.
    if (!drawn) {
        set_clip(s, gfx_rect{0, 0, 0, 0});
        function(t, data);
    }
    set_clip(s, saved);
    mem_free(set);
}

void gfx_window_closed(terminal *t, window *below, const gfx_rect *area) {
    if (below) gfx_add_pending_below(t, below, area);
}

// Marks the window directly above w, not w itself, for a repaint of the whole surface; with
// nothing above there is nothing to do.
void gfx_anchor_changed(window *w) {
    terminal *t = w->term;
    if (w->prev == static_cast<void *>(&t->windows)) return;
    w->prev->pending_area = t->drawing_surface->size;
    queue_repaint(t);
}

void gfx_repaint_pending(void *data) {
    terminal *t = static_cast<terminal *>(data);
    if (!is_terminal_alive(t)) return;
    drawing_surface *s = t->drawing_surface;
    // A window may close while it repaints, so the walk keeps its place by
    // the window it visits next and stops if that one went away.
    window *w = static_cast<window *>(t->windows.next);
    while (w != static_cast<void *>(&t->windows)) {
        window *below = w->next;
        set_clip(s, w->pending_area);
        // Cleared before the handler runs, so that areas added while it draws are kept for a later
        // pass instead of being wiped.
        w->pending_area = gfx_rect{0, 0, 0, 0};
        event ev = {EV_REDRAW, t->width, t->height, 0};
        w->handler(w, &ev, 0);
        if (!is_terminal_alive(t)) return;
        bool still_there = false;
        window *e;
        foreach (window, e, t->windows)
            if (e == below) still_there = true;
        // The search does not visit the list head, so this also ends the walk after the root.
        if (!still_there) break;
        w = below;
    }
    clip_to_whole_surface(s);
}

// ---------------------------------------------------------------------------
// Surface handlers

void gfx_terminal_redraw(drawing_surface *s, gfx_rect *r) {
    terminal *t = terminal_of(s);
    if (list_empty(t->windows)) return;
    gfx_add_pending_below(t, static_cast<window *>(t->windows.next), r);
}

void gfx_terminal_resize(drawing_surface *s) {
    terminal *t = terminal_of(s);
    t->width = s->size.x2;
    t->height = s->size.y2;
    clip_to_whole_surface(s);
    // The root window covers the whole terminal: its drawing below other
    // windows must reach the new parts too.
    if (!list_empty(t->windows)) root_window(t)->area = s->size;
    event ev = {EV_RESIZE, t->width, t->height, 0};
    window *w = static_cast<window *>(t->windows.next);
    while (w != static_cast<void *>(&t->windows)) {
        window *below = w->next;
        w->handler(w, &ev, 0);
        if (!is_terminal_alive(t)) return;
        w = below;
    }
    clip_to_whole_surface(s);
}

void gfx_terminal_key(drawing_surface *s, int key, int flags) {
    terminal *t = terminal_of(s);
    // Exactly Ctrl with L, in either case, is used up here as a request to repaint everything;
    // with a further modifier the key goes to a window.
    if (ascii_upcase(key) == 'L' && flags == KBD_CTRL) {
        gfx_rect all = s->size;
        gfx_terminal_redraw(s, &all);
        return;
    }
    clip_to_whole_surface(s);
    if (list_empty(t->windows)) return;
    // Ctrl-C and the close key reach the root window even while a dialog lies over it.
    window *w = key == KBD_CTRL_C || key == KBD_CLOSE ? root_window(t) : top_window(t);
    event ev = {EV_KBD, key, flags, 0};
    w->handler(w, &ev, 0);
}

void gfx_terminal_mouse(drawing_surface *s, int x, int y, int b) {
    terminal *t = terminal_of(s);
    clip_to_whole_surface(s);
    window *w = top_window(t);
    if (!w) return;
    event ev = {EV_MOUSE, x, y, b};
    w->handler(w, &ev, 0);
}

// ---------------------------------------------------------------------------
// Opening and closing

terminal *open_graphics_terminal(void (*root)(window *, event *, int), char *info, int info_length) {
    graphics_only();
    display_driver *d = current_display_driver;
    terminal *t = mem_calloc_record(terminal);
    t->id = next_graphics_terminal_id++;
    t->input_fd = -1;
    t->output_fd = -1;
    drawing_surface *s = d->open_surface();
    // Without a surface the half-made terminal is freed, and the loop stops if no other terminal
    // is left to serve.
    if (!s) {
        mem_free(t);
        if (list_empty(terminals)) loop_stop_requested = 1;
        return nullptr;
    }
    s->user_data = t;
    t->drawing_surface = s;
    t->master = 1;
    t->width = s->size.x2;
    t->height = s->size.y2;
    t->environment = (d->option_flags & DRIVER_NO_GRAPHICS_ENV) ? 0 : 0x8000;
    if (!compare_texts_nocase(d->driver_name, "x")) t->environment |= 1;
    t->written_cursor_x = t->written_cursor_y = -1;
    if (!getcwd(t->cwd, sizeof t->cwd)) t->cwd[0] = 0;
    t->cwd[sizeof t->cwd - 1] = 0;
    codepage_number utf8 = find_codepage("utf-8");
    graphics_terminal_profile.charset = utf8 < 0 ? 0 : utf8;
    t->profile = &graphics_terminal_profile;
    init_list(t->windows);
    window *w = mem_calloc_record(window);
    w->handler = root;
    w->term = t;
    w->area = s->size;
    add_to_list(t->windows, w);
    add_to_list(terminals, t);
    s->redraw_handler = gfx_terminal_redraw;
    s->resize_handler = gfx_terminal_resize;
    s->key_handler = gfx_terminal_key;
    s->mouse_handler = gfx_terminal_mouse;
    // The block is 4 bytes of length and then the info, and this limit keeps the sum at or below
    // 0x7FFFFFFF. Info of 5 bytes makes a 9-byte block.
    if (info_length < 0 || info_length > 0x7FFFFFFB) too_large_block(__FILE__, __LINE__);
    char *block = static_cast<char *>(mem_alloc(4 + info_length));
    int32_t n = info_length;
    memcpy(block, &n, 4);
    if (info_length) memcpy(block + 4, info, static_cast<size_t>(info_length));
    event ev = {EV_INIT, t->width, t->height, reinterpret_cast<intptr_t>(block)};
    // Runs only after the window, the list entries and the surface handlers are in place. The
    // block is freed right after, so the root handler must copy whatever it keeps.
    root(w, &ev, 0);
    mem_free(block);
    return t;
}

void close_graphics_surface(terminal *t) {
    // A repaint still queued would run for a terminal that has lost its surface, so it is dropped
    // first.
    drop_deferred_call(gfx_repaint_pending, t);
    drawing_surface *s = t->drawing_surface;
    t->drawing_surface = nullptr;
    if (s) s->driver->close_surface(s);
}

void reset_graphics_terminals_for_tests(void) { next_graphics_terminal_id = 0; }
