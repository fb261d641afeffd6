// Terminals, their event streams and window stacks.
#include "terminal/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "terminal/descriptor_utils.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"

list_head terminals = {&terminals, &terminals};

namespace {

int next_text_terminal_id;

// The terminal whose stream is being read, and whether a window closed it
// meanwhile: the reader must then stop touching it.
terminal *terminal_being_read;
int terminal_being_read_closed;

constexpr int event_read_chunk = 64;

void text_only(void) {
    if (graphics_mode) internal_error("call to text-only function");
}

// A walk up a window stack in progress.  Handlers close windows (a dialog's
// button, a menu choice), even the one the walk is to visit next, so
// close_window moves the walks past a window before it frees it.
struct window_walk {
    window_walk *outer;
    window *next; // the window to visit next, or the list head
    window *stop; // the walk ends here (the list head, or a window)
};
window_walk *walks_in_progress;

// Calls every window from `from` up to, not including, `stop`, in stack
// order from the bottom.  A window that a handler opens on top of the one
// being called is not reached.
void walk_windows_up(window *from, window *stop, event *ev) {
    window_walk walk = {walks_in_progress, from, stop};
    walks_in_progress = &walk;
    while (walk.next != walk.stop) {
        window *w = walk.next;
        walk.next = w->prev;
        w->handler(w, ev, 0);
    }
    walks_in_progress = walk.outer;
}

// Gives an event to every window, bottom first.
void send_to_all_windows(terminal *t, event *ev) {
    walk_windows_up(static_cast<window *>(t->windows.prev), reinterpret_cast<window *>(&t->windows), ev);
}

// UI texts come in a text terminal's code page; graphics terminals count as
// terminals without a profile and get UTF-8.
int charset_of_terminal(terminal *t) { return t->profile && !t->drawing_surface ? t->profile->charset : -1; }

void install_profile_walk(void) {
    resolve_terminal_profiles_hook = resolve_terminal_profiles_now;
    terminal_charset_hook = charset_of_terminal;
}

} // namespace

window *root_window(terminal *t) {
    return list_empty(t->windows) ? nullptr : static_cast<window *>(t->windows.prev);
}

window *top_window(terminal *t) {
    return list_empty(t->windows) ? nullptr : static_cast<window *>(t->windows.next);
}

void resolve_terminal_profiles_now(void) {
    terminal *t;
    foreach (terminal, t, terminals)
        if (!t->drawing_surface) t->profile = terminal_profile_for(t->term_type, t->environment & ENV_UTF8);
}

// ---------------------------------------------------------------------------
// Opening and closing

terminal *open_text_terminal(int input_fd, int output_fd, window_handler root) {
    text_only();
    install_profile_walk();
    terminal *t = mem_calloc_record(terminal);
    t->id = next_text_terminal_id++;
    t->input_fd = input_fd;
    t->output_fd = output_fd;
    t->master = output_fd == 1;
    t->written_cursor_x = t->written_cursor_y = -1;
    t->dirty = 1;
    default_terminal_profile.charset = default_terminal_charset();
    t->profile = &default_terminal_profile;
    t->event_buffer = static_cast<char *>(mem_alloc(1));
    init_list(t->windows);
    window *w = mem_calloc_record(window);
    w->handler = root;
    w->term = t;
    add_to_list(t->windows, w);
    add_to_list(terminals, t);
    set_handlers(input_fd, read_terminal_events, nullptr, close_terminal_handler, t);
    return t;
}

// Our own console closed while other terminals are still served: the user
// learns why the program seems to go on, and the shell gets its terminal
// back while the program serves the others from the background.
static void hand_console_back(void) {
    static const char note[] = "Zivra goes on for its other terminals and ends with the last of them.\n";
    write_all(1, note, static_cast<int>(sizeof note - 1));
    detach_from_console();
}

void release_terminal_signals(terminal *) {
    hook_signal(SIGHUP, nullptr, nullptr, 0);
    if (!graphics_mode) {
        hook_signal(SIGINT, nullptr, nullptr, 0);
        hook_signal(SIGQUIT, nullptr, nullptr, 0);
    }
}

void close_terminal(terminal *t) {
    if (t == terminal_being_read) terminal_being_read_closed = 1;
    while (!list_empty(t->windows)) close_window(static_cast<window *>(t->windows.next));
    del_from_list(t);
    if (t->title) mem_free(t->title);
    if (t->drawing_surface) {
        close_graphics_surface(t);
        drop_deferred_call(close_terminal_handler, t);
        mem_free(t);
        if (list_empty(terminals)) loop_stop_requested = 1;
        return;
    }
    if (t->screen) mem_free(t->screen);
    if (t->last_screen) mem_free(t->last_screen);
    // Our own console gets every byte before the tty is put back; a peer
    // that is going away gets what it takes now.
    finish_terminal_output(t, t->master);
    set_handlers(t->input_fd, nullptr, nullptr, nullptr, nullptr);
    if (t->output_fd != t->input_fd && t->output_fd < fd_table_size)
        set_handlers(t->output_fd, nullptr, nullptr, nullptr, nullptr);
    mem_free(t->event_buffer);
    close(t->input_fd);
    if (t->output_fd == 1) {
        release_terminal_signals(t);
        free_input_terminal();
        if (!list_empty(terminals)) hand_console_back();
    } else if (t->output_fd != t->input_fd) {
        close(t->output_fd);
    }
    drop_deferred_call(close_terminal_handler, t);
    mem_free(t);
    if (list_empty(terminals)) loop_stop_requested = 1;
}

void close_terminal_handler(void *t) { close_terminal(static_cast<terminal *>(t)); }

void close_all_terminals(void) {
    while (!list_empty(terminals)) close_terminal(static_cast<terminal *>(terminals.next));
}

// ---------------------------------------------------------------------------
// The event stream

// Init, redraw and resize: new screens, then every window repaints.
// Returns -1 when the terminal had to be closed.
static int take_size_event(terminal *t, event *ev) {
    if (ev->x < 0 || ev->y < 0) {
        print_error("ERROR: bad terminal size: %d, %d", ev->x, ev->y);
        return 0;
    }
    // A window dragged wider than the limit keeps working: the screen is
    // drawn in the part that fits.
    if (ev->x > terminal_size_limit) ev->x = terminal_size_limit;
    if (ev->y > terminal_size_limit) ev->y = terminal_size_limit;
    if (static_cast<long>(ev->x) * ev->y > terminal_cells_limit) ev->y = static_cast<int>(terminal_cells_limit / ev->x);
    if (resize_screen_buffers(t, ev->x, ev->y)) {
        print_error("ERROR: bad terminal size: %d, %d", ev->x, ev->y);
        close_terminal(t);
        return -1;
    }
    clear_screen_buffer(t);
    clear_terminal_screen(t);
    t->redraw_depth = 1;
    send_to_all_windows(t, ev);
    if (terminal_being_read_closed) return -1;
    t->redraw_depth = 0;
    return 0;
}

// Handles the event at the head of the buffer: the bytes it took, 0 when it
// is not complete yet, -1 when the terminal is gone.
static int take_event(terminal *t) {
    const char *buf = t->event_buffer;
    int len = t->event_buffer_length;
    stream_event se;
    memcpy(&se, buf, sizeof se);
    event ev = {se.kind, se.x, se.y, se.b};
    int size = sizeof se;
    switch (se.kind) {
    case EV_INIT: {
        if (len < init_record_fixed_size) return 0;
        int32_t n;
        memcpy(&n, buf + init_record_length_offset, 4);
        if (n < 0 || n > init_record_info_limit) {
            print_error("ERROR: error on terminal: bad session info length %d", n);
            close_terminal(t);
            return -1;
        }
        if (len < init_record_fixed_size + n) return 0;
        memcpy(t->term_type, buf + init_record_type_offset, init_record_type_size);
        t->term_type[init_record_type_size - 1] = 0;
        memcpy(t->cwd, buf + init_record_cwd_offset, init_record_cwd_size);
        t->cwd[init_record_cwd_size - 1] = 0;
        int32_t flags;
        memcpy(&flags, buf + init_record_flags_offset, 4);
        t->environment = flags;
        ev.b = reinterpret_cast<intptr_t>(buf + init_record_length_offset);
        resolve_terminal_profiles_now();
        size = init_record_fixed_size + n;
        if (take_size_event(t, &ev)) return -1;
        break;
    }
    case EV_REDRAW:
    case EV_RESIZE:
        if (take_size_event(t, &ev)) return -1;
        break;
    case EV_KBD:
    case EV_MOUSE: {
        if (ev.kind == EV_KBD && ascii_upcase(ev.x) == 'L' && (ev.y & KBD_CTRL)) {
            event redraw = {EV_REDRAW, t->width, t->height, 0};
            if (take_size_event(t, &redraw)) return -1;
            break;
        }
        window *w = ev.kind == EV_KBD && (ev.x == KBD_CTRL_C || ev.x == KBD_CLOSE) ? root_window(t) : top_window(t);
        if (w) w->handler(w, &ev, 0);
        if (terminal_being_read_closed) return -1;
        break;
    }
    case EV_ABORT: close_terminal(t); return -1;
    default: print_error("ERROR: error on terminal: bad event %d", se.kind); break;
    }
    return size;
}

void read_terminal_events(void *data) {
    terminal *t = static_cast<terminal *>(data);
    t->event_buffer = static_cast<char *>(mem_realloc(t->event_buffer, t->event_buffer_length + event_read_chunk));
    ssize_t r = read(t->input_fd, t->event_buffer + t->event_buffer_length, event_read_chunk);
    if (r < 0 && (errno == EAGAIN || errno == EINTR || errno == EWOULDBLOCK)) return;
    if (r <= 0) {
        if (r < 0 && errno != ECONNRESET) print_error("ERROR: error %d on terminal: could not read event", errno);
        close_terminal(t);
        return;
    }
    t->event_buffer_length += static_cast<int>(r);
    terminal_being_read = t;
    terminal_being_read_closed = 0;
    while (t->event_buffer_length >= static_cast<int>(sizeof(stream_event))) {
        t->event_start = t->input_taken;
        int size = take_event(t);
        if (size < 0) break;
        if (size == 0) break;
        t->input_taken += size;
        memmove(t->event_buffer, t->event_buffer + size, static_cast<size_t>(t->event_buffer_length - size));
        t->event_buffer_length -= size;
    }
    terminal_being_read = nullptr;
}

int64_t terminal_input_typed(terminal *t) {
    int waiting = 0;
    if (t->input_fd < 0 || ioctl(t->input_fd, FIONREAD, &waiting) < 0) waiting = 0;
    return t->input_taken + t->event_buffer_length + waiting;
}

// ---------------------------------------------------------------------------
// Windows

void add_window(terminal *t, window_handler handler, void *data) {
    window *w = mem_calloc_record(window);
    w->handler = handler;
    w->data = data;
    w->term = t;
    add_to_list(t->windows, w);
    event ev = {EV_INIT, t->width, t->height, 0};
    handler(w, &ev, 0);
}

void close_window(window *w) {
    terminal *t = w->term;
    event ev = {EV_ABORT, 0, 0, 0};
    w->handler(w, &ev, 1);
    for (window_walk *walk = walks_in_progress; walk; walk = walk->outer) {
        if (walk->next == w) walk->next = w->prev;
        if (walk->stop == w) walk->stop = w->prev;
    }
    window *below = w->next != static_cast<void *>(&t->windows) ? w->next : nullptr;
    del_from_list(w);
    if (w->data) mem_free(w->data);
    if (!graphics_mode)
        redraw_all_windows(t);
    else
        gfx_window_closed(t, below, &w->area);
    mem_free(w);
}

void close_window_and_forward(window *w, event *ev) {
    window *below = w->next != static_cast<void *>(&w->term->windows) ? w->next : nullptr;
    close_window(w);
    if (below) below->handler(below, ev, 1);
}

namespace {

struct cleanup_window_data {
    void (*function)(void *data);
    void *data;
    int done;
};

void cleanup_window_handler(window *w, event *ev, int forward) {
    cleanup_window_data *c = static_cast<cleanup_window_data *>(w->data);
    if (c->done) return;
    switch (ev->kind) {
    case EV_INIT:
    case EV_REDRAW:
    case EV_RESIZE: anchor_of_window_below(w, &w->anchor_x, &w->anchor_y); break;
    case EV_ABORT:
        c->done = 1;
        c->function(c->data);
        break;
    default: {
        c->done = 1;
        void (*function)(void *) = c->function;
        void *data = c->data;
        window *below = w->next != static_cast<void *>(&w->term->windows) ? w->next : nullptr;
        close_window(w);
        function(data);
        if (below) below->handler(below, ev, forward);
        break;
    }
    }
}

} // namespace

void add_cleanup_window(terminal *t, void (*function)(void *data), void *data) {
    cleanup_window_data *c = mem_calloc_record(cleanup_window_data);
    c->function = function;
    c->data = data;
    add_window(t, cleanup_window_handler, c);
}

void set_window_anchor(window *w, int x, int y) {
    if (graphics_mode && (w->anchor_x != x || w->anchor_y != y)) {
        w->anchor_x = x;
        w->anchor_y = y;
        gfx_anchor_changed(w);
        return;
    }
    w->anchor_x = x;
    w->anchor_y = y;
}

void anchor_of_window_below(window *w, int *x, int *y) {
    if (w->next == static_cast<void *>(&w->term->windows)) {
        *x = *y = 0;
        return;
    }
    *x = w->next->anchor_x;
    *y = w->next->anchor_y;
}

void draw_window_clipped(window *w, void (*function)(terminal *t, void *data), void *data) {
    terminal *t = w->term;
    if (graphics_mode) {
        gfx_draw_window_clipped(w, function, data);
        return;
    }
    function(t, data);
    if (w->prev == static_cast<void *>(&t->windows) || t->redraw_depth) return;
    t->redraw_depth = 1;
    event ev = {EV_REDRAW, t->width, t->height, 0};
    walk_windows_up(w->prev, reinterpret_cast<window *>(&t->windows), &ev);
    t->redraw_depth = 0;
}

void repaint_windows_below(window *w) {
    terminal *t = w->term;
    text_only();
    if (t->redraw_depth >= 2) return;
    int saved = t->redraw_depth;
    t->redraw_depth = 2;
    event ev = {EV_REDRAW, t->width, t->height, 0};
    walk_windows_up(static_cast<window *>(t->windows.prev), w, &ev);
    t->redraw_depth = saved;
}

static void send_to_all_at_depth_2(terminal *t, int kind) {
    text_only();
    clear_screen_buffer(t);
    int saved = t->redraw_depth;
    t->redraw_depth = 2;
    event ev = {kind, t->width, t->height, 0};
    send_to_all_windows(t, &ev);
    t->redraw_depth = saved;
}

void redraw_all_windows(terminal *t) { send_to_all_at_depth_2(t, EV_REDRAW); }
void resize_all_windows(terminal *t) { send_to_all_at_depth_2(t, EV_RESIZE); }

void reset_terminal_screen(terminal *t) {
    text_only();
    clear_terminal_screen(t);
    resize_screen_buffers(t, t->width, t->height);
    resize_all_windows(t);
}

void reset_all_terminal_screens(void) {
    resolve_terminal_profiles_now();
    terminal *t;
    foreach (terminal, t, terminals) {
        if (t->drawing_surface)
            gfx_terminal_resize(t->drawing_surface);
        else
            reset_terminal_screen(t);
    }
}

void reset_terminals_for_tests(void) {
    init_list(terminals);
    next_text_terminal_id = 0;
    reset_graphics_terminals_for_tests();
    terminal_being_read = nullptr;
    walks_in_progress = nullptr;
}
