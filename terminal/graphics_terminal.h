// Terminals on graphics-driver windows.
#ifndef ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H
#define ZIVRA_TERMINAL_GRAPHICS_TERMINAL_H

struct terminal;
struct window;
struct event;

// A terminal on a new window of the current driver, or none.
terminal *open_graphics_terminal(void (*root)(window *, event *, int), char *info, int info_length);

#endif
