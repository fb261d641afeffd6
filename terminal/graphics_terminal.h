// Terminals on graphics-driver windows.
#ifndef ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H
#define ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H

#include <cstdint>

struct terminal;
struct window;
struct event;

// A rectangle in pixels; x2 and y2 are exclusive.
struct gfx_rect {
    int32_t x1, x2, y1, y2;
};

// A set of rectangles covering a region; made by the graphics terminal.
struct gfx_rect_set;

// The redraw handler of a graphics terminal's surface: the rectangle is
// repainted in every window of the terminal.
void gfx_terminal_redraw(void *surface, gfx_rect *rect);

// A terminal on a new window of the current driver, or none.
terminal *open_graphics_terminal(void (*root)(window *, event *, int), char *info, int info_length);

#endif
