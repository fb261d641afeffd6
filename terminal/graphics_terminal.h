// Terminals on graphics-driver windows: rectangles, rectangle sets that
// describe what of a window is visible, and the handlers a terminal gives
// its drawing surface.
#ifndef ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H
#define ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H

#include <cstdint>

struct terminal;
struct window;
struct event;
struct drawing_surface;

// A rectangle in pixels; x2 and y2 are exclusive.  Four zeros is empty and
// marks a free slot of a set.
struct gfx_rect {
    int32_t x1, x2, y1, y2;
};

// The region covered by a number of rectangles.  `count` is one past the
// highest slot ever used; free slots below it are all zero.
struct gfx_rect_set {
    int capacity;
    int count;
    gfx_rect rects[];
};

int gfx_rect_nonempty(const gfx_rect *r);
int gfx_rects_overlap(const gfx_rect *a, const gfx_rect *b);
// out may be a or b.
void gfx_rect_intersect(gfx_rect *out, const gfx_rect *a, const gfx_rect *b);
// Bounding box; an empty side gives the other one.
void gfx_rect_union(gfx_rect *out, const gfx_rect *a, const gfx_rect *b);

gfx_rect_set *gfx_rect_set_new(void);
// The set may move as it grows.
void gfx_rect_set_add(gfx_rect_set **set, const gfx_rect *r);
void gfx_rect_set_exclude(gfx_rect_set **set, const gfx_rect *r);

// Narrows the surface's clip to the rectangle, saving the old one first when
// asked.  1 when anything is left to draw into.
int narrow_clip_area(drawing_surface *s, gfx_rect *saved, int x1, int y1, int x2, int y2);

// A terminal on a new window of the current driver, or none.
terminal *open_graphics_terminal(void (*root)(window *, event *, int), char *info, int info_length);
void set_window_area(window *w, int x1, int y1, int x2, int y2);

// The surface's handlers, called by the driver from the main loop.
void gfx_terminal_redraw(drawing_surface *s, gfx_rect *r);
void gfx_terminal_resize(drawing_surface *s);
void gfx_terminal_key(drawing_surface *s, int key, int flags);
void gfx_terminal_mouse(drawing_surface *s, int x, int y, int b);

// Repaints what is pending on every window of the terminal.
void gfx_repaint_pending(void *t);
// Adds the rectangle to the pending area of every window from `from` down to
// the root and queues the repaint.
void gfx_add_pending_below(terminal *t, window *from, const gfx_rect *r);

// The graphics branches of the window-stack operations.
void gfx_draw_window_clipped(window *w, void (*function)(terminal *t, void *data), void *data);
void gfx_window_closed(terminal *t, window *below, const gfx_rect *area);
void gfx_anchor_changed(window *w);

// The graphics side of closing a terminal: hands the surface back.
void close_graphics_surface(terminal *t);

void reset_graphics_terminals_for_tests(void);

#endif
