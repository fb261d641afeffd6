// Pipes, processes and worker threads on Linux.
#include "core/os_layer.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "core/event_loop.h"
#include "core/zivra.h"

int create_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : -1; }

int set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

void set_binary_mode(int) {}

int truncate_file(int fd, off_t length) {
    int r;
    do r = ftruncate(fd, length);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : 0;
}

int open_with_size(const char *path, int flags, int permission, off_t size) {
    int fd;
    do fd = open(path, flags | O_CLOEXEC, permission);
    while (fd < 0 && errno == EINTR);
    // Reserving the room is only a hint to the file system.
    if (fd >= 0 && size > 0) posix_fallocate(fd, 0, size);
    return fd;
}

// ---------------------------------------------------------------------------
// What may reach a shell

int is_shell_safe_char(unsigned char c) {
    return c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '=' || c == '@' ||
           (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

int is_url_char_for_shell(unsigned char c) { return is_shell_safe_char(c) || c == ':' || c == '/' || c >= 0x80; }

void make_shell_safe(char *text) {
    for (; *text; text++)
        if (!is_shell_safe_char(static_cast<unsigned char>(*text))) *text = '_';
}

int url_is_shell_safe(const char *url) {
    for (; *url; url++)
        if (!is_url_char_for_shell(static_cast<unsigned char>(*url))) return -1;
    return 0;
}

char *shell_quote(const char *text) {
    char *s = new_growing_string();
    int l = 0;
    append_char(&s, &l, '\'');
    for (; *text; text++) {
        if (*text == '\'')
            append_text(&s, &l, "'\\''");
        else
            append_char(&s, &l, static_cast<unsigned char>(*text));
    }
    append_char(&s, &l, '\'');
    return s;
}

int env_int(const char *name) {
    const char *v = getenv(name);
    return v ? atoi(v) : 0;
}

// ---------------------------------------------------------------------------
// The environment word

int is_under_x(void) {
    static int answer = -1;
    if (answer < 0) answer = getenv("WINDOWID") != nullptr;
    return answer;
}

int is_under_twin(void) {
    static int answer = -1;
    if (answer < 0) answer = getenv("TWDISPLAY") != nullptr;
    return answer;
}

// There is no text console of the OS/2 kind here, so its ways of opening
// windows are never offered.
int vio_env_flag(void) { return 0; }

// ---------------------------------------------------------------------------
// Console size

int query_terminal_size(int fd, int *columns, int *rows) {
    if (!columns || !rows) return -1;
    struct winsize ws = {};
    int got = 0;
    for (int d : {fd, 1, 0, 2})
        if (d >= 0 && ioctl(d, TIOCGWINSZ, &ws) == 0) {
            got = 1;
            break;
        }
    *columns = got ? ws.ws_col : 0;
    *rows = got ? ws.ws_row : 0;
    if (!*columns) *columns = env_int("COLUMNS");
    if (*columns <= 0) *columns = 80;
    if (!*rows) *rows = env_int("LINES");
    if (*rows <= 0) *rows = 24;
    return 0;
}

static void size_changed(void *fn) { reinterpret_cast<void (*)(void)>(fn)(); }

// The kernel tells of a size change with SIGWINCH; the loop turns it into a
// call in the main thread, and several signals before the loop gets to it
// make one call.
int watch_terminal_size(int, void (*fn)(void)) {
    hook_signal(SIGWINCH, size_changed, reinterpret_cast<void *>(fn), 0);
    return 0;
}

void unwatch_terminal_size(int) { hook_signal(SIGWINCH, nullptr, nullptr, 0); }

// ---------------------------------------------------------------------------
// Children

namespace {

// Statuses the signal-time reaper collected, for waiters that lost the race.
constexpr int reaped_slots = 64;
struct reaped_child {
    std::atomic<pid_t> pid;
    std::atomic<int> status;
};
reaped_child reaped[reaped_slots];
std::atomic<unsigned> reaped_next;

} // namespace

void note_reaped_child(pid_t pid, int status) {
    unsigned i = reaped_next.fetch_add(1, std::memory_order_relaxed) % reaped_slots;
    reaped[i].status.store(status, std::memory_order_relaxed);
    reaped[i].pid.store(pid, std::memory_order_release);
}

static int take_reaped_status(pid_t pid, int *status) {
    for (auto &r : reaped)
        if (r.pid.load(std::memory_order_acquire) == pid) {
            if (status) *status = r.status.load(std::memory_order_relaxed);
            r.pid.store(0, std::memory_order_relaxed);
            return 1;
        }
    return 0;
}

pid_t wait_for_child(pid_t pid, int *status) {
    for (;;) {
        pid_t r = waitpid(pid, status, 0);
        if (r == pid) return pid;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == ECHILD) {
            // The reaper may have taken it a moment ago; it records the
            // status right after its own wait returns.
            for (int i = 0; i < 100; i++) {
                if (take_reaped_status(pid, status)) return pid;
                usleep(1000);
            }
        }
        return -1;
    }
}

int run_shell_command(const char *command, int foreground) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // A foreground program works on the console that the input terminal
        // has handed over to it, so it stays in the browser's session; any
        // other gets a session of its own, away from the console's signals.
        if (!foreground) setsid();
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status;
    if (wait_for_child(pid, &status) < 0) return -1;
    return status;
}

int detach_from_console(void) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    // The child owns every record now: the parent frees nothing.
    if (pid > 0) _exit(0);
    setsid();
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (isatty(2)) dup2(null, 2);
        if (null > 2) close(null);
    }
    return 0;
}

void (*close_descriptors_in_child_hook)(void);

void close_descriptors_in_child(void) {
    if (close_descriptors_in_child_hook) close_descriptors_in_child_hook();
}

int spawn_background_command(const char *command) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setsid();
        close_descriptors_in_child();
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            if (devnull > 2) close(devnull);
        }
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Worker threads

namespace {

struct thread_parameters {
    void (*fn)(void *data, int fd);
    int fd;
    // the caller's data follows
};

constexpr size_t worker_stack_size = 256 * 1024;

void *worker_start(void *arg) {
    thread_parameters *p = static_cast<thread_parameters *>(arg);
    p->fn(p + 1, p->fd);
    ssize_t r;
    do r = write(p->fd, "x", 1);
    while (r < 0 && errno == EINTR);
    close(p->fd);
    free(p);
    return nullptr;
}

} // namespace

int run_in_thread(void (*fn)(void *data, int fd), void *data, int length) {
    int fds[2];
    if (length < 0 || create_pipe(fds)) return -1;
    set_nonblocking(fds[0]);
    // The worker writes with blocking semantics so its output is never cut
    // short; the loop reads without blocking.
    thread_parameters *p = static_cast<thread_parameters *>(malloc(sizeof(thread_parameters) + length));
    if (!p) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    p->fn = fn;
    p->fd = fds[1];
    if (length) memcpy(p + 1, data, length);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, worker_stack_size);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The worker starts with every signal blocked (SIGPIPE among them), so
    // signals reach the main thread's catcher only.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    int err = pthread_create(&t, &attr, worker_start, p);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (err) {
        close(fds[0]);
        close(fds[1]);
        free(p);
        return -1;
    }
    return fds[0];
}

void raise_priority(void) {
    // Best effort: an unprivileged process may not raise its priority.
    if (setpriority(PRIO_PROCESS, 0, -2) != 0) {
    }
}
