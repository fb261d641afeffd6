// Terminals on graphics-driver windows: what of a window is visible, and
// the handlers a terminal gives its drawing surface.
#ifndef ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H
#define ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H

#include <cstdint>

#include "display/rectangles.h"

struct terminal;
struct window;
struct event;
struct drawing_surface;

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
