// The main loop.  Everything but the signal catcher runs in the main
// thread; worker threads reach the loop only through pipes it watches.
#include "core/event_loop.h"

#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_layer.h"
#include "core/zivra.h"

static_assert(fd_table_size <= FD_SETSIZE, "the watched sets must hold every slot");

// Looked at twice in each round, so the callback that sets it still finishes first. run_event_loop
// does not clear it, so a second run needs it back at 0.
int loop_stop_requested;
int exit_value;
int graphics_mode;
void (*flush_all_screens_hook)(void);
void (*flush_graphics_hook)(void);
int32_t (*loop_clock_override)(void);

namespace {

struct fd_handler_slot {
    loop_callback read;
    loop_callback write;
    loop_callback error;
    void *data;
};

// Kept sorted by time_left, the milliseconds still to run. The links must lead the struct, because
// a walk that reaches the end reads the list head through a timer pointer.
struct timer {
    timer *next;
    timer *prev;
    int32_t time_left;
    loop_callback fn;
    void *data;
    int32_t id;
};

struct deferred_call {
    deferred_call *next;
    deferred_call *prev;
    loop_callback fn;
    void *data;
};

struct background_call {
    background_call *next;
    background_call *prev;
    loop_callback fn;
    void *data;
    int id;
};

// critical picks where fn runs: nonzero inside the signal handler, zero later from
// dispatch_pending_signals.
struct signal_slot {
    loop_callback fn;
    void *data;
    int critical;
};

fd_handler_slot fd_slots[fd_table_size];
// Index 0 is read, 1 write, 2 error. select overwrites the sets it is given, so each round copies
// watched into working and serves from the copy.
fd_set watched[3], working[3];
int watched_count;

list_head timers = {&timers, &timers};
int32_t next_timer_id;
int32_t last_check_time;

list_head deferred = {&deferred, &deferred};

list_head background = {&background, &background};
int next_background_id;
// Rounds passed over since the last slice. With a limit of 8, steady input holds the work back for
// seven rounds and the eighth runs a slice.
int background_skips;
constexpr int background_skip_limit = 8;

signal_slot signal_slots[signal_slot_count];
// Set in the signal handler, cleared outside it. There is one flag per signal, so several arrivals
// before a dispatch lead to one call.
volatile sig_atomic_t signal_pending[signal_slot_count];
int signal_pipe[2] = {-1, -1};
struct sigaction signal_action_template;

} // namespace

// Unsigned arithmetic makes the product wrap instead of overflowing: 4294968 seconds times 1000
// leaves 704.
int32_t current_time_ms(void) {
    if (loop_clock_override) return loop_clock_override();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint32_t ms = static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
    return static_cast<int32_t>(ms);
}

// ---------------------------------------------------------------------------
// Descriptor handlers

void set_handlers(int fd, loop_callback read, loop_callback write, loop_callback error, void *data) {
    // Replaces all three handlers at once. Three nulls unregister the descriptor, which must
    // happen before it is closed, or select fails on it.
    if (fd < 0 || fd >= fd_table_size) {
        internal_error("set_handlers: handle %d >= FD_SETSIZE %d", fd, fd_table_size);
        return;
    }
    fd_slots[fd] = {read, write, error, data};
    loop_callback h[3] = {read, write, error};
    for (int k = 0; k < 3; k++) {
        if (h[k]) {
            FD_SET(fd, &watched[k]);
        } else {
            // Clearing the working bit too keeps a handler that another callback removes in this
            // round from being called. A new handler is not put into working and waits for the
            // next select.
            FD_CLR(fd, &watched[k]);
            FD_CLR(fd, &working[k]);
        }
    }
    if ((read || write || error) && fd >= watched_count) watched_count = fd + 1;
    // Only the highest descriptor can lower the count. With 3 and 7 watched it is 8; dropping 7
    // scans down from 6, stops at 3 and leaves 4.
    if (!read && !write && !error && fd == watched_count - 1) {
        int i;
        for (i = fd - 1; i >= 0; i--)
            if (FD_ISSET(i, &watched[0]) || FD_ISSET(i, &watched[1]) || FD_ISSET(i, &watched[2])) break;
        watched_count = i + 1;
    }
}

void *get_handler(int fd, int kind) {
    if (fd < 0 || fd >= fd_table_size) {
        internal_error("get_handler: handle %d >= FD_SETSIZE %d", fd, fd_table_size);
        return nullptr;
    }
    switch (kind) {
    case H_READ: return reinterpret_cast<void *>(fd_slots[fd].read);
    case H_WRITE: return reinterpret_cast<void *>(fd_slots[fd].write);
    case H_ERROR: return reinterpret_cast<void *>(fd_slots[fd].error);
    case H_DATA: return fd_slots[fd].data;
    }
    internal_error("get_handler: bad type %d", kind);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Timers

int add_timer(int32_t ms, loop_callback fn, void *data) {
    timer *t = mem_alloc_array(timer, 1);
    t->time_left = ms;
    t->fn = fn;
    t->data = data;
    t->id = next_timer_id;
    next_timer_id = static_cast<int32_t>(static_cast<uint32_t>(next_timer_id) + 1);
    // Finds the first timer that is not shorter and goes in front of it: 20 lands between 10 and
    // 30, and the later of two equal times fires first. With no such timer e is the list head,
    // whose prev is the last timer.
    timer *e;
    foreach (timer, e, timers)
        if (e->time_left >= ms) break;
    list_insert_after(t, e->prev);
    return t->id;
}

// Finding nothing is an error, so an owner must forget the id once its timer has fired. The walk
// goes on after a match because ids can repeat once the counter has wrapped.
void remove_timer(int id) {
    int found = 0;
    timer *e = static_cast<timer *>(timers.next);
    while (e != static_cast<void *>(&timers)) {
        timer *n = e->next;
        if (e->id == id) {
            list_remove(e);
            mem_free(e);
            found++;
        }
        e = n;
    }
    if (!found) internal_error("trying to kill nonexisting timer");
    if (found > 1) internal_error("more timers with same id");
}

// Charges the time since last_check_time to every timer, which keeps their order, then fires from
// the front until one has time left. The unsigned subtraction stays right across a clock wrap.
void fire_due_timers(void) {
    int32_t now = current_time_ms();
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(last_check_time));
    timer *t;
    foreach (timer, t, timers)
        t->time_left = static_cast<int32_t>(static_cast<uint32_t>(t->time_left) - static_cast<uint32_t>(elapsed));
    t = static_cast<timer *>(timers.next);
    while (t != static_cast<void *>(&timers) && t->time_left <= 0) {
        // The timer is still linked during its call and is freed below, so the callback must not
        // remove it by id. It may add others.
        t->fn(t->data);
        if (deferred_calls_pending()) run_deferred_calls();
        timer *p = t->prev;
        list_remove(t);
        mem_free(t);
        t = p->next;
    }
    last_check_time = static_cast<int32_t>(static_cast<uint32_t>(last_check_time) + static_cast<uint32_t>(elapsed));
}

int first_timer_time_left(void) {
    if (list_empty(timers)) return -1;
    return static_cast<timer *>(timers.next)->time_left;
}

// ---------------------------------------------------------------------------
// Deferred calls

int queue_deferred_call(loop_callback fn, void *data) {
    deferred_call *d;
    // A pair of fn and data that is already waiting is not queued again.
    foreach (deferred_call, d, deferred)
        if (d->fn == fn && d->data == data) return 0;
    d = mem_alloc_array(deferred_call, 1);
    d->fn = fn;
    d->data = data;
    add_to_list(deferred, d);
    return 0;
}

void drop_deferred_call(loop_callback fn, void *data) {
    deferred_call *d = static_cast<deferred_call *>(deferred.next);
    while (d != static_cast<void *>(&deferred)) {
        deferred_call *n = d->next;
        if (d->fn == fn && d->data == data) {
            list_remove(d);
            mem_free(d);
        }
        d = n;
    }
}

int deferred_calls_pending(void) { return !list_empty(deferred); }

// Queueing adds at the front and this takes from the back, so calls run in the order they were
// queued. Calls queued meanwhile run too, so one that keeps queueing itself would never let this
// end.
void run_deferred_calls(void) {
    while (!list_empty(deferred)) {
        deferred_call *d = static_cast<deferred_call *>(deferred.prev);
        loop_callback fn = d->fn;
        void *data = d->data;
        // Unlinked and freed before the call, so that fn may queue the same pair again.
        list_remove(d);
        mem_free(d);
        fn(data);
    }
}

// ---------------------------------------------------------------------------
// Background calls

int add_background_call(loop_callback fn, void *data) {
    background_call *b = mem_alloc_array(background_call, 1);
    b->fn = fn;
    b->data = data;
    b->id = next_background_id++;
    if (next_background_id < 0) next_background_id = 0;
    add_to_list_end(background, b);
    return b->id;
}

void remove_background_call(int id) {
    background_call *b;
    foreach (background_call, b, background)
        if (b->id == id) {
            list_remove(b);
            mem_free(b);
            return;
        }
    internal_error("trying to remove a background call that is not there");
}

int background_calls_pending(void) { return !list_empty(background); }

// The calls take turns: with A, B and C waiting, A runs and the order becomes B, C, A.
void run_background_call(void) {
    if (list_empty(background)) return;
    background_call *b = static_cast<background_call *>(background.next);
    int id = b->id;
    b->fn(b->data);
    if (deferred_calls_pending()) run_deferred_calls();
    // The call may have removed itself or others: look for it again.
    foreach (background_call, b, background)
        if (b->id == id) {
            list_remove(b);
            add_to_list_end(background, b);
            break;
        }
}

// ---------------------------------------------------------------------------
// Signals

static void install_action(int sig, void (*handler)(int)) {
    struct sigaction sa = signal_action_template;
    sa.sa_handler = handler;
    // Other signals wait while a handler runs, so handlers do not interrupt one another.
    sigfillset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

void hook_signal(int sig, loop_callback fn, void *data, int critical) {
    if (sig < 0 || sig >= signal_slot_count) {
        internal_error("bad signal number: %d", sig);
        return;
    }
    if (!fn) {
        install_action(sig, SIG_IGN);
        signal_slots[sig] = {nullptr, nullptr, 0};
    } else {
        // The slot is filled before the catcher goes in, so that a signal arriving between the two
        // steps finds its callback.
        signal_slots[sig] = {fn, data, critical};
        install_action(sig, signal_catcher);
    }
}

// Puts the catcher back after something else has replaced the action. With keep_flags the flags of
// the action now installed carry over; a signal without a callback is left alone.
void reinstall_signal_catcher(int sig, int keep_flags) {
    if (sig < 0 || sig >= signal_slot_count) {
        internal_error("bad signal number: %d", sig);
        return;
    }
    if (!signal_slots[sig].fn) return;
    struct sigaction sa = signal_action_template;
    sa.sa_handler = signal_catcher;
    sigfillset(&sa.sa_mask);
    if (keep_flags) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0) sa.sa_flags = old.sa_flags;
    }
    sigaction(sig, &sa, nullptr);
}

void signal_catcher(int sig) {
    // The interrupted code may be just about to read errno.
    int saved_errno = errno;
    if (sig >= 0 && sig < signal_slot_count && signal_slots[sig].fn) {
        if (signal_slots[sig].critical)
            signal_slots[sig].fn(signal_slots[sig].data);
        else
            signal_pending[sig] = 1;
    }
    // The byte wakes select and carries no signal number. A full pipe can be skipped, since the
    // bytes already in it wake the loop.
    if (signal_pipe[1] >= 0 && fd_writable_now(signal_pipe[1]) > 0) {
        ssize_t r = write(signal_pipe[1], "x", 1);
        (void)r;
    }
    errno = saved_errno;
}

int dispatch_pending_signals(void) {
    int found = 0;
    for (int i = 0; i < signal_slot_count; i++) {
        if (!signal_pending[i]) continue;
        found = 1;
        // Cleared before the call, so that a signal arriving during it is marked again and not
        // lost.
        signal_pending[i] = 0;
        if (signal_slots[i].fn) signal_slots[i].fn(signal_slots[i].data);
        if (deferred_calls_pending()) run_deferred_calls();
    }
    return found;
}

void drain_signal_pipe(void *) {
    char c;
    while (fd_readable_now(signal_pipe[0]) > 0) {
        ssize_t r = read(signal_pipe[0], &c, 1);
        if (r <= 0 && !(r < 0 && errno == EINTR)) break;
    }
}

// Runs inside the signal handler.  A status that a waiter still wants is
// kept for it (wait_for_child).
void reap_children(void *) {
    // Several children may end behind one SIGCHLD, so this collects until none is left. WNOHANG
    // keeps the handler from waiting for those still running.
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) note_reaped_child(pid, status);
}

void install_child_reaper(void) { hook_signal(SIGCHLD, reap_children, nullptr, 1); }

int event_loop_stats(int kind) {
    if (kind == 2) {
        int n = 0;
        for (int i = 0; i < fd_table_size; i++)
            if (fd_slots[i].read || fd_slots[i].write || fd_slots[i].error) n++;
        return n;
    }
    if (kind == 5) return list_size(timers);
    internal_error("event_loop_stats: bad kind %d", kind);
    return 0;
}

// ---------------------------------------------------------------------------
// The loop

static void clear_loop_tables(void) {
    // Signal hooks and watched bits set before run_event_loop are lost here, so startup has to
    // register them. Timers, deferred calls and background calls are kept.
    signal_action_template = {};
    for (int i = 0; i < signal_slot_count; i++) {
        signal_pending[i] = 0;
        signal_slots[i] = {nullptr, nullptr, 0};
    }
    for (int k = 0; k < 3; k++) {
        FD_ZERO(&watched[k]);
        FD_ZERO(&working[k]);
    }
    watched_count = 0;
}

void run_event_loop(void (*startup)(void)) {
    struct stat st;
    if (stat(".", &st) != 0) {
        const char *home = getenv("HOME");
        if (home && chdir(home) != 0) {
        }
    }
    clear_loop_tables();
    last_check_time = current_time_ms();
    // A write to a pipe or socket whose reader is gone then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    if (create_pipe(signal_pipe) != 0) {
        print_error("ERROR: can't create pipe for signal handling");
        exit_value = 4;
        return;
    }
    if (signal_pipe[0] >= fd_table_size || signal_pipe[1] >= fd_table_size) {
        print_error("ERROR: can't create pipe for signal handling");
        close(signal_pipe[0]);
        close(signal_pipe[1]);
        signal_pipe[0] = signal_pipe[1] = -1;
        exit_value = 4;
        return;
    }
    set_nonblocking(signal_pipe[0]);
    set_nonblocking(signal_pipe[1]);
    set_handlers(signal_pipe[0], drain_signal_pipe, nullptr, nullptr, nullptr);
    startup();
    if (deferred_calls_pending()) run_deferred_calls();

    for (;;) {
        if (loop_stop_requested) break;
        struct timeval tv, *timeout = nullptr;
        dispatch_pending_signals();
        for (int i = 0; i < 4; i++) fire_due_timers();
        if (!graphics_mode && flush_all_screens_hook) flush_all_screens_hook();
        if (graphics_mode && flush_graphics_hook) flush_graphics_hook();
        // Background work makes select only poll; otherwise it waits for the first timer, or
        // without limit when there is none. A timer with 1499 ms left gives 1500, that is 1 second
        // and 500000 microseconds.
        if (!list_empty(background)) {
            tv.tv_sec = tv.tv_usec = 0;
            timeout = &tv;
        } else if (!list_empty(timers)) {
            int32_t t = static_cast<timer *>(timers.next)->time_left;
            t = t >= INT32_MAX ? INT32_MAX : t + 1;
            if (t < 0) t = 0;
            tv.tv_sec = t / 1000;
            tv.tv_usec = (t % 1000) * 1000;
            timeout = &tv;
        }
        for (int k = 0; k < 3; k++) working[k] = watched[k];
        if (loop_stop_requested) break;
        // The signal pipe is itself watched, so this ends the loop only when that handler has gone
        // as well.
        if (!watched_count && list_empty(timers) && list_empty(background)) break;
        // The callbacks may have changed timers or descriptors, so the round starts over with a
        // fresh timeout. A signal that comes after this check still wakes select through the pipe.
        if (dispatch_pending_signals()) continue;
        int n = select(watched_count, &working[0], &working[1], &working[2], timeout);
        if (n < 0) {
            if (errno != EINTR) print_error("ERROR: select failed: %d", errno);
            continue;
        }
        dispatch_pending_signals();
        fire_due_timers();
        int ready = n > 0;
        for (int i = 0; n > 0 && i < watched_count; i++) {
            int served = 0;
            for (int k = 0; k < 3; k++) {
                if (!FD_ISSET(i, &working[k])) continue;
                loop_callback h = k == 0 ? fd_slots[i].read : k == 1 ? fd_slots[i].write : fd_slots[i].error;
                if (h) {
                    h(fd_slots[i].data);
                    if (deferred_calls_pending()) run_deferred_calls();
                }
                served = 1;
            }
            // select counts bits, not descriptors: one ready for both reading and writing adds 2
            // to n but takes off 1. The scan then runs on to watched_count and never stops too
            // early.
            n -= served;
        }
        // Input goes on to be served (a key passes through a pipe or two
        // and then gets drawn) before the next slice, unless it never stops.
        if (!ready || ++background_skips >= background_skip_limit) {
            background_skips = 0;
            run_background_call();
        }
    }
    // The pipe belongs to this run: a program that runs the loop again (the
    // tests, the fuzzers) gets a new one and would otherwise keep both ends.
    // Signal handlers stop writing before the descriptors go.
    int ends[2] = {signal_pipe[0], signal_pipe[1]};
    signal_pipe[0] = signal_pipe[1] = -1;
    set_handlers(ends[0], nullptr, nullptr, nullptr, nullptr);
    close(ends[0]);
    close(ends[1]);
}

// Entries are freed without being called. graphics_mode, the flush hooks and the clock override
// stay as they are.
void reset_event_loop_for_tests(void) {
    while (!list_empty(timers)) {
        timer *t = static_cast<timer *>(timers.next);
        list_remove(t);
        mem_free(t);
    }
    while (!list_empty(deferred)) {
        deferred_call *d = static_cast<deferred_call *>(deferred.next);
        list_remove(d);
        mem_free(d);
    }
    while (!list_empty(background)) {
        background_call *b = static_cast<background_call *>(background.next);
        list_remove(b);
        mem_free(b);
    }
    next_background_id = background_skips = 0;
    for (int i = 0; i < fd_table_size; i++) fd_slots[i] = {};
    // Has to come before clear_loop_tables, which erases the slots that tell which signals were
    // hooked.
    for (int i = 1; i < signal_slot_count; i++)
        if (signal_slots[i].fn) signal(i, SIG_DFL);
    clear_loop_tables();
    if (signal_pipe[0] >= 0) close(signal_pipe[0]);
    if (signal_pipe[1] >= 0) close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
    loop_stop_requested = 0;
    exit_value = 0;
    next_timer_id = 0;
    last_check_time = current_time_ms();
}
