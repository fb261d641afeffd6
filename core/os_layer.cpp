#include "core/os_layer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_loop.h"
#include "core/zivra.h"

int create_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : -1; }

int set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

void set_binary_mode(int) {}

// ---------------------------------------------------------------------------
// The console and the terminal's surroundings

int console_sequence_fd = 1;

namespace {

int cached_env_test(int *cache, const char *name) {
    if (*cache < 0) *cache = getenv(name) != nullptr;
    return *cache;
}
int under_x_cache = -1, under_twin_cache = -1;

void (*size_watch_function)(void);

void size_changed(void *) {
    if (size_watch_function) size_watch_function();
}

// Whole writes to the console, for the short sequences of this layer.
void write_console(const char *bytes, size_t count) {
    while (count) {
        ssize_t r = write(console_sequence_fd, bytes, count);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) {
            struct pollfd p = {console_sequence_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
            continue;
        }
        if (r <= 0) return;
        bytes += r;
        count -= static_cast<size_t>(r);
    }
}

} // namespace

int is_under_x(void) { return cached_env_test(&under_x_cache, "WINDOWID"); }
int is_under_twin(void) { return cached_env_test(&under_twin_cache, "TWDISPLAY"); }
int vio_env_flag(void) { return is_under_x() ? 0 : 4; }

int env_int(const char *name) {
    const char *v = getenv(name);
    if (!v) return 0;
    char *end;
    long n = strtol(v, &end, 10);
    if (end == v || n < 0 || n > 0x7FFFFFFF) return 0;
    return static_cast<int>(n);
}

int input_handle(void) { return 0; }
int output_handle(void) { return 1; }

int query_terminal_size(int fd, int *columns, int *rows) {
    if (!columns || !rows) return -1;
    struct winsize ws = {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 && ioctl(1, TIOCGWINSZ, &ws) != 0) ws = {};
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    if (!*columns && !(*columns = env_int("COLUMNS"))) *columns = 80;
    if (!*rows && !(*rows = env_int("LINES"))) *rows = 24;
    return 0;
}

int watch_terminal_size(int, void (*function)(void)) {
    size_watch_function = function;
    hook_signal(SIGWINCH, size_changed, nullptr, 0);
    return 0;
}

void unwatch_terminal_size(int) {
    size_watch_function = nullptr;
    hook_signal(SIGWINCH, nullptr, nullptr, 0);
}

void make_raw_termios(struct termios *t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t->c_cflag |= CS8;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

void begin_screen_write(void) {}
void end_screen_write(void) {}

char *os_get_window_title(void) { return nullptr; }

void os_set_window_title(const char *text) {
    if (!text) return;
    // The title travels inside an escape sequence: a control byte in it
    // would end the sequence early and reach the screen.
    char buf[64];
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < 59; p++)
        if (*p >= 32 && *p != 127) buf[n++] = static_cast<char>(*p);
    buf[n] = 0;
    char seq[80];
    int len = snprintf(seq, sizeof seq, "\033]0;%s\a", buf);
    if (len > 0) write_console(seq, static_cast<size_t>(len));
}

void os_push_window_title(void) { write_console("\033[22;0t", 7); }
void os_pop_window_title(void) { write_console("\033[23;0t", 7); }

int os_resize_screen(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || columns > 9999 || rows > 9999) return -1;
    char seq[32];
    int len = snprintf(seq, sizeof seq, "\033[8;%d;%dt", rows, columns);
    write_console(seq, static_cast<size_t>(len));
    return 0;
}

mouse_reader *start_mouse_thread(void *, void (*)(void *, const char *, int), void *) { return nullptr; }
void stop_mouse_thread(mouse_reader *) {}
void pause_keyboard_input(void) {}
void resume_keyboard_input(void) {}
