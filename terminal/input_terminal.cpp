// The input terminal and the writing side of the event stream.
#include "terminal/input_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/event_loop.h"
#include "core/console.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "terminal/console_charset.h"
#include "terminal/descriptor_utils.h"
#include "terminal/key_decoder.h"
#include "terminal/run_program.h"

// Runs the console side of a session: it puts the tty into raw mode, sends an init record and then
// events, and undoes its changes to the console at the end. Events go straight to event_fd while
// nothing waits, otherwise through output_queue, which flush_event_queue empties as the descriptor
// accepts more. Blocking gives the tty back in the mode saved at opening, and unblocking takes it
// again. current_input_terminal is the console that the functions without a terminal argument work
// on; open_input_terminal sets it and destroy_input_terminal clears it.
input_terminal *current_input_terminal;

// The most one call of flush_event_queue writes, so a long queue is sent over several turns of the
// loop.
static constexpr int event_flush_chunk = 128;

// ---------------------------------------------------------------------------
// Sequences

int term_has_xterm_modes(const char *term) {
    if (!term) return 0;
    static const char *const kin[] = {"xterm", "screen", "tmux", "rxvt", "alacritty", "kitty", "foot"};
    for (const char *name : kin) {
        size_t n = strlen(name);
        // The name must end there or go on with a dash or a dot: xterm-256color and screen.linux
        // match, xtermite does not.
        if (!strncmp(term, name, n) && (!term[n] || term[n] == '-' || term[n] == '.')) return 1;
    }
    return 0;
}

// On xterm and its kin the program draws in the alternate screen, so the
// shell's text comes back at exit; it asks for SGR mouse reports (columns
// beyond 223) and for pasted text to come bracketed.
const char *terminal_start_sequence(int part, int flags) {
    // ESC 7 saves the cursor after the switch to the alternate screen, and the restore sequence
    // answers with ESC 8 before it switches back, so saving and restoring happen on the same
    // screen.
    if (part == 0) return flags & IT_XTERM_MODES ? "\033[?1049h\033)0\0337" : "\033)0\0337";
    if (flags & IT_TWIN_LINUX) return "\033[?9h";
    return flags & IT_XTERM_MODES ? "\033[?1000h\033[?1006h\033[?2004h" : "\033[?1000h";
}

const char *terminal_restore_sequence(int part, int flags) {
    if (part == 0) return flags & IT_XTERM_MODES ? "\033[2J\0338\r \b\033[?1049l" : "\033[2J\0338\r \b";
    if (flags & IT_TWIN_LINUX) return "\033[?9l";
    return flags & IT_XTERM_MODES ? "\033[?2004l\033[?1006l\033[?1000l\r       \r" : "\033[?1000l\r       \r";
}

// Part 0 goes out before part 1 for starting and restoring alike. The flags choose the strings, so
// they must be settled before the first call.
static void write_sequences(input_terminal *it, const char *(*which)(int, int)) {
    for (int part = 0; part < 2; part++) {
        const char *s = which(part, it->flags);
        write_all(it->output_fd, s, static_cast<int>(strlen(s)));
    }
}

// ---------------------------------------------------------------------------
// The init record

static void put_padded(char *field, int size, const char *text) {
    // A text as long as the field or longer is cut to fit and leaves no closing zero, so a reader
    // has to go by the field size. A null text gives a field of zeros.
    size_t n = text ? strlen(text) : 0;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    memset(field, 0, static_cast<size_t>(size));
    if (n) memcpy(field, text, n);
}

static int32_t environment_flags(void) {
    int x = is_under_x();
    // The terminal that serves this console learns its character set, so
    // that a second instance on a UTF-8 terminal is drawn in UTF-8.
    return (x ? ENV_XWIN : 0) + ENV_TWIN * (is_under_twin() ? 1 : 0) + (x ? 0 : ENV_OS2VIO) +
           (getenv("STY") ? ENV_SCREEN : 0) + (console_is_utf8() ? ENV_UTF8 : 0);
}

// Returns a block that the caller frees. The fixed fields take 312 bytes, so 40 bytes of info make
// a record of 352; a negative info_length counts as 0, and info is not read then.
char *build_terminal_init_record(int width, int height, const void *info, int info_length, int *length) {
    if (info_length < 0) info_length = 0;
    long total = init_record_fixed_size + static_cast<long>(info_length);
    char *r = static_cast<char *>(mem_calloc(total));
    stream_event ev = {EV_INIT, width, height, 0};
    memcpy(r, &ev, sizeof ev);
    put_padded(r + init_record_type_offset, init_record_type_size, getenv("TERM"));
    char *cwd = current_directory();
    put_padded(r + init_record_cwd_offset, init_record_cwd_size, cwd ? cwd : "");
    if (cwd) mem_free(cwd);
    int32_t flags = environment_flags();
    memcpy(r + init_record_flags_offset, &flags, 4);
    int32_t n = info_length;
    memcpy(r + init_record_length_offset, &n, 4);
    if (info_length) memcpy(r + init_record_fixed_size, info, static_cast<size_t>(info_length));
    *length = static_cast<int>(total);
    return r;
}

// ---------------------------------------------------------------------------
// Raw mode

int set_tty_raw(int fd, struct termios *save) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return -1;
    // Saved before the changes, so the caller gets the mode the tty had. Calls that take the tty
    // again pass null, which keeps the mode saved at opening from being overwritten.
    if (save) *save = t;
    make_raw_termios(&t);
    // Ctrl-C still raises the interrupt signal, and a newline written to the
    // tty still starts the next line.
    t.c_lflag |= ISIG;
    t.c_oflag |= OPOST;
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

static void put_saved_mode_back(input_terminal *it) {
    if (it->ctl_fd >= 0 && it->mode_saved) tcsetattr(it->ctl_fd, TCSANOW, &it->saved_mode);
}

void restore_input_tty_mode(void) {
    if (current_input_terminal) put_saved_mode_back(current_input_terminal);
}

// ---------------------------------------------------------------------------
// Opening and destroying

static void install_keyboard_handler(input_terminal *it) {
    set_handlers(it->keyboard_fd, read_keyboard_bytes, nullptr, destroy_input_terminal, it);
}

static void size_changed(void) { send_resize_event(); }

void open_input_terminal(int keyboard, int output, int master_in, int events_out, int ctl, const void *info,
                         int info_length) {
    int width, height;
    if (query_terminal_size(ctl, &width, &height)) {
        print_error("ERROR: could not get terminal size");
        return;
    }
    input_terminal *it = mem_calloc_record(input_terminal);
    it->keyboard_fd = keyboard;
    it->output_fd = output;
    it->master_fd = master_in;
    it->event_fd = events_out;
    it->ctl_fd = ctl;
    it->escape_timer = -1;
    it->paste_timer = -1;
    it->queue_event = queue_event_bytes;
    it->output_queue = nullptr;
    it->free = destroy_input_terminal;
    current_input_terminal = it;

    if (ctl >= 0 && set_tty_raw(ctl, &it->saved_mode) == 0) it->mode_saved = 1;
    restore_terminal_hook = restore_input_tty_mode;

    install_keyboard_handler(it);
    // Different descriptors mean that this process is linked to another instance, whose stream
    // arrives on master_fd. With equal ones there is no such stream to read.
    if (it->output_fd != it->master_fd) set_handlers(it->master_fd, read_master_stream, nullptr, destroy_input_terminal, it);

    watch_terminal_size(ctl, size_changed);

    int length;
    char *record = build_terminal_init_record(width, height, info, info_length, &length);
    const char *term = getenv("TERM");
    if (is_under_twin() && term && !strcmp(term, "linux")) it->flags |= IT_TWIN_LINUX;
    else if (term_has_xterm_modes(term)) it->flags |= IT_XTERM_MODES;
    // The record has to open the stream, so the mouse thread, which queues events of its own, is
    // started only afterwards.
    it->queue_event(it, record, length);
    mem_free(record);
    if (current_input_terminal != it) return;

    it->mouse = start_mouse_thread(0, forward_mouse_event, it);

    it->saved_title = os_get_window_title();
    os_set_window_title("Zivra");

    write_sequences(it, terminal_start_sequence);
}

void destroy_input_terminal(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    if (!it) return;
    if (it->saved_title) {
        os_set_window_title(it->saved_title);
        mem_free(it->saved_title);
        it->saved_title = nullptr;
    }
    unwatch_terminal_size(it->ctl_fd);
    write_sequences(it, terminal_restore_sequence);
    put_saved_mode_back(it);
    if (it->mouse) stop_mouse_thread(it->mouse);
    int fds[4] = {it->keyboard_fd, it->master_fd, it->output_fd, it->event_fd};
    for (int fd : fds)
        if (fd >= 0 && fd < fd_table_size) set_handlers(fd, nullptr, nullptr, nullptr, nullptr);
    if (it->escape_timer != -1) remove_timer(it->escape_timer);
    if (it->paste_timer != -1) remove_timer(it->paste_timer);
    // queue_event_bytes may have queued this same function after a failed write; left in place it
    // would run on freed memory.
    drop_deferred_call(it->free, it);
    // With the keyboard gone nothing can reach the terminal any more: closing
    // our end of the pipe (or of a second instance's link) lets it see the
    // end of its stream and close too.
    int link = it->master_fd != it->output_fd;
    // A link may use one socket for both directions, so event_fd is closed there whether or not it
    // equals master_fd. Without a link it is closed only when it differs from master_fd.
    if (it->event_fd >= 0 && (it->event_fd != it->master_fd || link)) close(it->event_fd);
    // A second instance does nothing but forward its console.  A first one
    // that ends before it has drawn anything (it was shutting down as this
    // one connected) never took the window: that is a failure, not a quit.
    if (link) {
        loop_stop_requested = 1;
        if (!it->master_spoke) {
            print_error("The running zivra ended before it opened this window: start zivra again");
            exit_value = 1;
        }
    }
    if (it->output_queue) mem_free(it->output_queue);
    if (current_input_terminal == it) {
        current_input_terminal = nullptr;
        restore_terminal_hook = nullptr;
    }
    mem_free(it);
}

void free_input_terminal(void) {
    if (current_input_terminal) current_input_terminal->free(current_input_terminal);
}

// ---------------------------------------------------------------------------
// Writing events

static void drop_queue_head(input_terminal *it, int count) {
    memmove(it->output_queue, it->output_queue + count, static_cast<size_t>(it->output_queue_length - count));
    it->output_queue_length -= count;
}

void queue_event_bytes(input_terminal *it, const void *bytes, int count) {
    if (count <= 0) return;
    const char *p = static_cast<const char *>(bytes);
    int written = 0;
    // Writing directly is allowed only with an empty queue, or the new bytes would overtake older
    // ones. If 10 of 16 bytes go out, the other 6 are queued below.
    if (!it->output_queue_length && fd_writable_now(it->event_fd) > 0) {
        written = write_available(it->event_fd, p, count);
        if (written < 0 || (written == 0 && fd_writable_now(it->event_fd) < 0)) {
            // Deferred because callers such as open_input_terminal still use the terminal after
            // this returns.
            queue_deferred_call(it->free, it);
            return;
        }
    }
    if (written == count) return;
    if (!it->output_queue) it->output_queue = new_growing_string();
    append_bytes(&it->output_queue, &it->output_queue_length, p + written, count - written);
    // The read handler is kept, since event_fd may be the same descriptor as master_fd and still
    // has to be read.
    set_handlers(it->event_fd, reinterpret_cast<loop_callback>(get_handler(it->event_fd, H_READ)), flush_event_queue,
                 it->free, it);
}

void flush_event_queue(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    if (!it->output_queue_length) internal_error("event queue empty");
    // A queue of 300 bytes goes out as 128, 128 and 44 if each write is taken whole; a short write
    // just leaves more for the next call.
    int n = it->output_queue_length < event_flush_chunk ? it->output_queue_length : event_flush_chunk;
    int r = write_available(it->event_fd, it->output_queue, n);
    if (r < 0) {
        it->free(it);
        return;
    }
    drop_queue_head(it, r);
    // An empty queue must lose its write handler, or the next call would end in the internal error
    // above.
    if (!it->output_queue_length)
        set_handlers(it->event_fd, reinterpret_cast<loop_callback>(get_handler(it->event_fd, H_READ)), nullptr,
                     reinterpret_cast<loop_callback>(get_handler(it->event_fd, H_ERROR)),
                     get_handler(it->event_fd, H_DATA));
}

void queue_stream_event(input_terminal *it, int kind, int x, int y, int b) {
    stream_event ev = {kind, x, y, b};
    it->queue_event(it, &ev, sizeof ev);
}

void forward_mouse_event(void *data, unsigned char *bytes, int count) {
    input_terminal *it = static_cast<input_terminal *>(data);
    // Mouse events are dropped while another program has the tty.
    if (!it->blocked) it->queue_event(it, bytes, count);
}

// ---------------------------------------------------------------------------
// Ctrl-C, size, commands

int input_terminal_is_blocked(void) { return current_input_terminal && current_input_terminal->blocked; }

// Unlike mouse events, this one is sent even while the terminal is blocked.
void queue_ctrl_c_event(void) {
    if (current_input_terminal) queue_stream_event(current_input_terminal, EV_KBD, KBD_CTRL_C, 0, 0);
}

void send_resize_event(void) {
    input_terminal *it = current_input_terminal;
    if (!it) return;
    int width, height;
    if (query_terminal_size(it->output_fd, &width, &height)) return;
    queue_stream_event(it, EV_RESIZE, width, height, 0);
}

void resize_console_command(const char *text) {
    const char *comma = strchr(text, ',');
    if (!comma) return;
    // From 80,25 the copy holds 80 and the part after the comma gives 25; a text without a comma
    // changes nothing.
    char *columns = copy_bytes(text, static_cast<size_t>(comma - text));
    int x = atoi(columns), y = atoi(comma + 1);
    mem_free(columns);
    os_resize_screen(x, y);
    send_resize_event();
}

// The first byte picks the command and the rest is its argument; other bytes, and an empty text,
// do nothing.
void do_terminal_command(const char *text) {
    switch (text[0]) {
    case 1: os_set_window_title(text + 1); break;
    case 2: resize_console_command(text + 1); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Handing the tty to a foreground program

void block_input_terminal(int key) {
    input_terminal *it = current_input_terminal;
    if (!it || it->blocked) return;
    // Stored as key + 1 so that key 0 still counts as blocked; -2, the key used for suspending,
    // gives -1.
    it->blocked = key + 1;
    pause_keyboard_input();
    unwatch_terminal_size(it->ctl_fd);
    write_sequences(it, terminal_restore_sequence);
    put_saved_mode_back(it);
    // Only the reading stops; the error handler stays, so that losing the keyboard descriptor
    // still destroys the terminal.
    set_handlers(it->keyboard_fd, nullptr, nullptr, destroy_input_terminal, it);
}

int unblock_input_terminal(int key) {
    input_terminal *it = current_input_terminal;
    if (!it) return -1;
    // On failure blocked keeps its value, so the terminal stays blocked and a later call can try
    // again.
    if (it->ctl_fd >= 0 && set_tty_raw(it->ctl_fd, nullptr)) return -1;
    if (it->blocked != key + 1) return -1;
    it->blocked = 0;
    write_sequences(it, terminal_start_sequence);
    install_keyboard_handler(it);
    watch_terminal_size(it->ctl_fd, size_changed);
    resume_keyboard_input();
    send_resize_event();
    return 0;
}

// ---------------------------------------------------------------------------
// Stopping with the job (Ctrl-Z) and coming back

// The block key of a stopped program: no foreground program uses it.
static constexpr int suspend_block_key = -2;

// Whether the console's tty has this process's group in the foreground: a
// job continued in the background must not take the tty.
static int owns_tty(const input_terminal *it) {
    // A console without a control descriptor, or one whose foreground group cannot be read, counts
    // as owned.
    if (it->ctl_fd < 0) return 1;
    pid_t group = tcgetpgrp(it->ctl_fd);
    return group < 0 || group == getpgrp();
}

void suspend_input_terminal(void) {
    input_terminal *it = current_input_terminal;
    // If a foreground program already has the tty, its own key stays in place, and resuming will
    // leave that block alone.
    if (it && !it->blocked) block_input_terminal(suspend_block_key);
}

void resume_input_terminal(void) {
    input_terminal *it = current_input_terminal;
    if (!it || !owns_tty(it)) return;
    if (it->blocked == suspend_block_key + 1) {
        unblock_input_terminal(suspend_block_key);
        return;
    }
    // Another program holds the tty; unblocking with that program's key brings the console back.
    if (it->blocked) return;
    // Stopped without being asked (SIGSTOP): the shell may have put the tty
    // back into its own mode meanwhile.
    if (it->ctl_fd >= 0) set_tty_raw(it->ctl_fd, nullptr);
    write_sequences(it, terminal_start_sequence);
    send_resize_event();
}
