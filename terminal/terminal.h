// Terminals and their window stacks.  A terminal reads an event stream,
// keeps a stack of windows (sessions, dialogs, menus) and a screen buffer,
// and gives events to its windows: input to the top one, repaints and size
// changes to all.
#ifndef ZIVRA_TERMINAL_TERMINAL_H
#define ZIVRA_TERMINAL_TERMINAL_H

#include <cstdint>

#include "core/zivra.h"
#include "terminal/cells.h"
#include "terminal/event.h"
#include "terminal/graphics_terminal.h"
#include "terminal/terminal_profile.h"

struct terminal;
struct window;

typedef void (*window_handler)(window *win, event *ev, int forward);

struct window {
    window *next; // the window below, or the list head
    window *prev; // the window above, or the list head
    window_handler handler;
    void *data; // the handler's record; close_window frees it
    int anchor_x;
    int anchor_y;
    terminal *term;
    gfx_rect area;         // graphics terminals: where the window lies
    gfx_rect pending_area; // graphics terminals: still to be repainted
};

struct terminal {
    terminal *next;
    terminal *prev;
    int id;
    int width;
    int height;
    int master; // the screen output is this process's standard output
    int input_fd;
    int output_fd;
    int environment; // terminal_env_flags
    char term_type[init_record_type_size];
    char cwd[init_record_cwd_size];
    screen_cell *screen;
    screen_cell *last_screen; // what the physical screen shows
    const terminal_profile *profile;
    int cursor_x;
    int cursor_y;
    int written_cursor_x; // -1: unknown
    int written_cursor_y;
    int dirty;
    int redraw_depth;
    char *event_buffer;
    int event_buffer_length;
    list_head windows; // first the top window, last the root window
    char *title;
    struct drawing_surface *drawing_surface; // graphics terminals only
    // Screen bytes not yet taken by the output descriptor.  A peer that stops
    // reading only delays its own terminal.
    char *output_queue;
    int output_queue_length;
    // Bytes of the input stream taken as events so far, and where the event
    // being handled starts in it: a window can tell keys typed before it
    // opened from those typed at it.
    int64_t input_taken;
    int64_t event_start;
};

// Every terminal, newest first.  The program runs until it is empty.
extern list_head terminals;

// Screens beyond this are not kept: a larger size is clamped to it, since
// no tty is that large and a peer that claims it only wants the allocation.
constexpr int terminal_size_limit = 8192;
constexpr long terminal_cells_limit = 1L << 22;

terminal *open_text_terminal(int input_fd, int output_fd, window_handler root);
void close_terminal(terminal *t);
// SIGHUP (and in text mode SIGINT) stop going to the first terminal.
void release_terminal_signals(terminal *t);
void close_terminal_handler(void *t); // as an error handler or deferred call
void close_all_terminals(void);

void read_terminal_events(void *t);
// The end of everything typed at the terminal so far, read or still waiting
// in its input, as an offset comparable with event_start.
int64_t terminal_input_typed(terminal *t);

void add_window(terminal *t, window_handler handler, void *data);
void close_window(window *w);
void close_window_and_forward(window *w, event *ev);
void add_cleanup_window(terminal *t, void (*function)(void *data), void *data);
void set_window_anchor(window *w, int x, int y);
void anchor_of_window_below(window *w, int *x, int *y);
void draw_window_clipped(window *w, void (*function)(terminal *t, void *data), void *data);
void repaint_windows_below(window *w);
void redraw_all_windows(terminal *t);
void resize_all_windows(terminal *t);
void reset_terminal_screen(terminal *t);
void reset_all_terminal_screens(void);

window *root_window(terminal *t);
window *top_window(terminal *t);

// Gives every terminal the profile of its TERM name again.
void resolve_terminal_profiles_now(void);

// Forgets every terminal without closing descriptors (tests only).
void reset_terminals_for_tests(void);

#endif
