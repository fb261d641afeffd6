// The one select loop of the program: descriptor handlers, timers, deferred
// calls and signals.
#ifndef ZIVRA_CORE_EVENT_LOOP_H
#define ZIVRA_CORE_EVENT_LOOP_H

#include <cstdint>

constexpr int fd_table_size = 256;
constexpr int signal_slot_count = 32;

typedef void (*loop_callback)(void *data);

// Milliseconds from a monotonic clock, wrapping in 32 bits; only
// differences of two readings mean anything.
int32_t current_time_ms(void);
// Tests replace the clock; null restores the real one.
extern int32_t (*loop_clock_override)(void);

void set_handlers(int fd, loop_callback read, loop_callback write, loop_callback error, void *data);
// kind: 0 read, 1 write, 2 error handler, 3 data.
void *get_handler(int fd, int kind);
enum { H_READ = 0, H_WRITE = 1, H_ERROR = 2, H_DATA = 3 };

int add_timer(int32_t ms, loop_callback fn, void *data);
void remove_timer(int id);

int queue_deferred_call(loop_callback fn, void *data);
void drop_deferred_call(loop_callback fn, void *data);
void run_deferred_calls(void);
int deferred_calls_pending(void);

void hook_signal(int sig, loop_callback fn, void *data, int critical);
void reinstall_signal_catcher(int sig, int keep_flags);
void signal_catcher(int sig);
int dispatch_pending_signals(void);
void drain_signal_pipe(void *data);
void install_child_reaper(void);
void reap_children(void *data);

// Work done in slices: while any is registered the loop does not wait, and
// after a round of timers in which no descriptor was ready it calls the
// oldest one once (so input is served, and drawn, between slices; input
// that never stops still leaves a slice every few rounds).  Each call does one slice and returns;
// the work removes itself (even from inside its call) when it is done.
int add_background_call(loop_callback fn, void *data);
void remove_background_call(int id);
int background_calls_pending(void);
// One slice of the oldest, which then waits behind the others; public for
// the loop's own tests.
void run_background_call(void);

// kind 2: descriptors with a handler; kind 5: timers.
int event_loop_stats(int kind);

// One step of the loop's timer work; public for the loop's own tests.
void fire_due_timers(void);
// Milliseconds until the first timer is due, or -1 with no timer.
int first_timer_time_left(void);

void run_event_loop(void (*startup)(void));

extern int loop_stop_requested;
extern int exit_value;

// 0 in text mode, 1 in graphics mode.
extern int graphics_mode;

// Writes the changed cells of every text terminal; the terminal subsystem
// installs it.  Until a terminal exists there is nothing to write.
extern void (*flush_all_screens_hook)(void);
// Graphics mode: sends what was drawn to the display before the loop waits.
extern void (*flush_graphics_hook)(void);

// Forgets every handler, timer, deferred call and signal slot (tests only).
void reset_event_loop_for_tests(void);

#endif
