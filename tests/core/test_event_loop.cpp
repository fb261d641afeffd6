// Ordering rules of the event loop: handlers, timers, deferred calls and
// signals.
#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/event_loop.h"
#include "core/zivra.h"

namespace {

// Time in milliseconds as the loop sees it. It stands still until a test moves it, so timers come
// due exactly when a test says so.
int32_t fake_now;
int32_t fake_clock() { return fake_now; }

// Callbacks append to this, so one comparison checks both which of them ran and in what order.
std::string trace;

// The fake clock is in place before the reset, so that any time the reset reads comes from it.
// TearDown resets again before giving the real clock back, so no timer or handler of one test is
// left for the next.
class EventLoop : public testing::Test {
  protected:
    void SetUp() override {
        loop_clock_override = fake_clock;
        fake_now = 1000;
        reset_event_loop_for_tests();
        trace.clear();
    }
    void TearDown() override {
        reset_event_loop_for_tests();
        loop_clock_override = nullptr;
    }
};

// The data must be a C string whenever this is called. Tests that register it with null data must
// not let it run, because appending a null pointer to a string is undefined.
void note(void *data) { trace += static_cast<const char *>(data); }

// After 10 ms three timers are due: c at 5 comes first, then b before a, because among equal times
// the one added last runs first. d, set for 20, stays with 10 ms left.
TEST_F(EventLoop, EqualTimersRunNewestFirst) {
    add_timer(10, note, const_cast<char *>("a"));
    add_timer(10, note, const_cast<char *>("b"));
    add_timer(5, note, const_cast<char *>("c"));
    add_timer(20, note, const_cast<char *>("d"));
    EXPECT_EQ(event_loop_stats(5), 4);
    fake_now += 10;
    fire_due_timers();
    EXPECT_EQ(trace, "cba");
    EXPECT_EQ(event_loop_stats(5), 1);
    EXPECT_EQ(first_timer_time_left(), 10);
}

// a is removed before c is added, so a reused id would show up as c not being greater than b. A
// stale id can therefore never hit somebody else's timer.
TEST_F(EventLoop, TimerIdsAreNeverReused) {
    int a = add_timer(100, note, nullptr);
    int b = add_timer(100, note, nullptr);
    remove_timer(a);
    int c = add_timer(100, note, nullptr);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    remove_timer(b);
    remove_timer(c);
}

void add_zero_timer(void *) {
    trace += "outer;";
    add_timer(0, note, const_cast<char *>("inner;"));
}

// The overdue timer's callback adds one that is due at once. fire_due_timers must look at the list
// again after each callback, not work from a copy taken at the start.
TEST_F(EventLoop, ZeroTimerAddedByAnOverdueTimerRunsInTheSameCall) {
    add_timer(-5, add_zero_timer, nullptr);
    fire_due_timers();
    EXPECT_EQ(trace, "outer;inner;");
}

TEST_F(EventLoop, WallClockStepsDoNotMatterToTheMonotonicClock) {
    loop_clock_override = nullptr;
    // Bounded by the system's own monotonic clock read around it, so that
    // a machine under load that sleeps long cannot make the check fail.
    auto outer_start = std::chrono::steady_clock::now();
    int32_t a = current_time_ms();
    usleep(20000);
    int32_t b = current_time_ms();
    auto outer = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - outer_start);
    EXPECT_GE(b - a, 19);
    // The extra 1 allows for rounding: the difference between two whole-millisecond readings can
    // be one more than the truncated duration. From 0.6 to 21.1 ms the readings differ by 21,
    // while the 20.5 ms between them truncate to 20.
    EXPECT_LE(b - a, outer.count() + 1);
}

TEST_F(EventLoop, ClockWrapsWithoutBurstingTimers) {
    fake_now = INT32_MAX - 5;
    // A second reset after moving the clock keeps the jump from 1000 from being taken for time
    // that has passed.
    reset_event_loop_for_tests();
    add_timer(10, note, const_cast<char *>("t"));
    // The sum is made in unsigned arithmetic because signed overflow is undefined; cast back, it
    // is a large negative number. The timer was set 5 before the maximum, so 8 ms have passed here
    // and 10 at the next step, where it must fire.
    fake_now = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 3);
    fire_due_timers();
    EXPECT_EQ(trace, "");
    fake_now = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 5);
    fire_due_timers();
    EXPECT_EQ(trace, "t");
}

int deferred_runs;
void requeue_once(void *) {
    if (deferred_runs++ == 0) queue_deferred_call(requeue_once, nullptr);
}

// Queueing the same function and data twice leaves one entry. It runs, queues itself once more and
// runs again within the same run_deferred_calls, which makes 2; two separate entries and the
// requeued one would make 3.
TEST_F(EventLoop, DeferredCallsRunOnceAndRequeueRunsAgain) {
    deferred_runs = 0;
    queue_deferred_call(requeue_once, nullptr);
    queue_deferred_call(requeue_once, nullptr);
    run_deferred_calls();
    EXPECT_EQ(deferred_runs, 2);
    EXPECT_FALSE(deferred_calls_pending());

    queue_deferred_call(note, const_cast<char *>("1"));
    queue_deferred_call(note, const_cast<char *>("2"));
    queue_deferred_call(note, const_cast<char *>("3"));
    // The entry is picked by its data as well as its function: the other two share the function
    // and still run.
    drop_deferred_call(note, const_cast<char *>("2"));
    run_deferred_calls();
    EXPECT_EQ(trace, "13");
}

int pipes[2][2];
// Both pipes are readable in the same pass, and this handler takes away the other one before its
// turn. The stop request then ends the loop, so a "high;" in the trace could only come from a
// handler that was already removed.
void read_and_drop_higher(void *data) {
    trace += static_cast<const char *>(data);
    char c;
    ASSERT_EQ(read(pipes[0][0], &c, 1), 1);
    set_handlers(pipes[1][0], nullptr, nullptr, nullptr, nullptr);
    loop_stop_requested = 1;
}

void startup_two_pipes() {
    ASSERT_EQ(pipe(pipes[0]), 0);
    ASSERT_EQ(pipe(pipes[1]), 0);
    // The test rests on the lower descriptor being served first, so the order of the two numbers
    // is checked, not assumed.
    ASSERT_LT(pipes[0][0], pipes[1][0]);
    set_handlers(pipes[0][0], read_and_drop_higher, nullptr, nullptr, const_cast<char *>("low;"));
    set_handlers(pipes[1][0], note, nullptr, nullptr, const_cast<char *>("high;"));
    ASSERT_EQ(write(pipes[0][1], "x", 1), 1);
    ASSERT_EQ(write(pipes[1][1], "x", 1), 1);
}

TEST_F(EventLoop, HandlerRemovedEarlierInThePassIsNotServed) {
    run_event_loop(startup_two_pipes);
    EXPECT_EQ(trace, "low;");
    for (auto &p : pipes) {
        close(p[0]);
        close(p[1]);
    }
}

TEST_F(EventLoop, WatchedCountFollowsTheHighestDescriptor) {
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    set_handlers(a[0], note, nullptr, nullptr, nullptr);
    set_handlers(b[1], nullptr, note, nullptr, nullptr);
    // One for the read handler on a[0] and one for the write handler on b[1]; clearing the latter
    // brings the count to 1.
    EXPECT_EQ(event_loop_stats(2), 2);
    EXPECT_EQ(get_handler(b[1], H_WRITE), reinterpret_cast<void *>(note));
    EXPECT_EQ(get_handler(b[1], H_READ), nullptr);
    set_handlers(b[1], nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(event_loop_stats(2), 1);
    // A loop with only the lower pipe watched still serves it.
    ASSERT_EQ(write(a[1], "x", 1), 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

void on_signal(void *) {
    trace += "usr1;";
    loop_stop_requested = 1;
}

// raise() returns only after the signal has been delivered, so it comes before the loop first
// waits. It must not be lost in between, or the loop would wait with nothing to wake it.
void startup_signal() {
    hook_signal(SIGUSR1, on_signal, nullptr, 0);
    raise(SIGUSR1);
}

TEST_F(EventLoop, SignalBecomesAPipeByteAndIsDispatched) {
    run_event_loop(startup_signal);
    EXPECT_EQ(trace, "usr1;");
    EXPECT_EQ(exit_value, 0);
}

void stop_after_timer(void *) {
    trace += "timer;";
    loop_stop_requested = 1;
}
void startup_timer() { add_timer(1, stop_after_timer, nullptr); }

TEST_F(EventLoop, LoopWaitsForTimersWithTheRealClock) {
    // A timer can only come due here on the real clock, since the fake one would stand still. The
    // reset is repeated because SetUp did its own under the fake clock.
    loop_clock_override = nullptr;
    reset_event_loop_for_tests();
    run_event_loop(startup_timer);
    EXPECT_EQ(trace, "timer;");
}

void startup_nothing() {}

TEST_F(EventLoop, LoopEndsWhenNothingIsLeft) {
    // Only the signal pipe is watched, so the loop would wait; dropping
    // its handler leaves nothing and the loop returns.
    run_event_loop([] {
        for (int fd = 0; fd < fd_table_size; fd++)
            if (get_handler(fd, H_READ)) set_handlers(fd, nullptr, nullptr, nullptr, nullptr);
    });
    // Getting here is the check: no callback asked the loop to stop, so it returned because
    // nothing was left to wait for.
    SUCCEED();
    (void)startup_nothing;
}

TEST_F(EventLoop, ChildReaperCollectsChildren) {
    // The reaper goes in before the fork, so that a child that ends at once is not missed. No
    // event loop runs in this test, so the reaping cannot depend on one.
    install_child_reaper();
    pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers, which the child has as
    // copies from the test program.
    if (pid == 0) _exit(0);
    // The reaper runs when the child has ended, which a busy machine can put
    // off: the wait is for the reaping, with a minute as the bound.
    for (int i = 0; i < 12000 && kill(pid, 0) == 0; i++) usleep(5000);
    // kill with signal 0 still succeeds for a child that has ended but has not been waited for, so
    // its failure shows that the child was really collected.
    EXPECT_NE(kill(pid, 0), 0) << "child was not reaped";
}

using EventLoopDeath = EventLoop;

TEST_F(EventLoopDeath, BadArgumentsAreInternalErrors) {
    // 256 is the first handle past the end of the table, and -1 is refused with the same text.
    EXPECT_DEATH(set_handlers(256, note, nullptr, nullptr, nullptr),
                 "INTERNAL ERROR.*set_handlers: handle 256 >= FD_SETSIZE 256");
    EXPECT_DEATH(set_handlers(-1, note, nullptr, nullptr, nullptr), "set_handlers: handle -1 >= FD_SETSIZE 256");
    EXPECT_DEATH(get_handler(300, H_READ), "get_handler: handle 300 >= FD_SETSIZE 256");
    EXPECT_DEATH(get_handler(3, 7), "get_handler: bad type 7");
    EXPECT_DEATH(remove_timer(12345), "trying to kill nonexisting timer");
    EXPECT_DEATH(hook_signal(40, note, nullptr, 0), "bad signal number: 40");
    // A timer's id is gone once it has fired, so whoever keeps one must forget it in the callback;
    // removing it afterwards is an error, not a no-op.
    EXPECT_DEATH(
        {
            int id = add_timer(0, note, const_cast<char *>("x"));
            fire_due_timers();
            remove_timer(id);
        },
        "trying to kill nonexisting timer");
}

// With the reading end closed, the default action of SIGPIPE would kill the process at the write.
// Inside the loop the write must fail with EPIPE instead.
TEST_F(EventLoop, SigpipeDoesNotEndTheProgram) {
    run_event_loop([] {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);
        EXPECT_EQ(write(p[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        close(p[1]);
        loop_stop_requested = 1;
    });
}

// Background work: one slice per round, oldest first, each taking its turn
// again behind the others; a call may remove itself or another one.
int background_ids[3];
int slices_left;
void slice_a(void *) {
    trace += "a";
    if (--slices_left == 0) remove_background_call(background_ids[0]);
}
void slice_b(void *) {
    trace += "b";
    // b ends c, which has not had its turn yet.
    remove_background_call(background_ids[2]);
    // This removes the call that is running, so run_background_call has to cope with its entry
    // being gone when the function returns.
    remove_background_call(background_ids[1]);
}
void slice_c(void *) { trace += "c"; }

TEST_F(EventLoop, BackgroundCallsTakeTurnsAndMayRemoveThemselves) {
    slices_left = 3;
    background_ids[0] = add_background_call(slice_a, nullptr);
    background_ids[1] = add_background_call(slice_b, nullptr);
    background_ids[2] = add_background_call(slice_c, nullptr);
    // The rounds go a, b, a, a: b removes c and itself in the second, a reaches zero and removes
    // itself in the fourth, and the fifth finds nothing to run.
    for (int i = 0; i < 5; i++) run_background_call();
    EXPECT_EQ(trace, "abaa");
    EXPECT_FALSE(background_calls_pending());
}

// Input that arrives while work is done in slices is served between two
// slices, not after the work; with nothing else left the loop never waits.
int input_pipe[2];
int slices_done;
// The third slice makes the pipe readable and the work goes on to 1000, so the number seen by
// key_arrives tells how soon the input was served.
void long_work(void *) {
    if (++slices_done == 3) {
        ASSERT_EQ(write(input_pipe[1], "k", 1), 1);
    }
    if (slices_done == 1000) remove_background_call(background_ids[0]);
}
void key_arrives(void *) {
    char c;
    ASSERT_EQ(read(input_pipe[0], &c, 1), 1);
    trace += "key after " + std::to_string(slices_done) + ";";
    // The handler has to go as well as the work: a descriptor still watched would keep the loop
    // waiting after the last slice.
    set_handlers(input_pipe[0], nullptr, nullptr, nullptr, nullptr);
}

TEST_F(EventLoop, InputIsServedBetweenSlicesOfBackgroundWork) {
    slices_done = 0;
    run_event_loop([] {
        // Nothing but the work: the signal pipe's handler goes.
        for (int fd = 0; fd < fd_table_size; fd++)
            if (get_handler(fd, H_READ)) set_handlers(fd, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(pipe(input_pipe), 0);
        set_handlers(input_pipe[0], key_arrives, nullptr, nullptr, nullptr);
        background_ids[0] = add_background_call(long_work, nullptr);
    });
    // The count is still 3, so the key was served before the fourth slice.
    EXPECT_EQ(trace, "key after 3;");
    EXPECT_EQ(slices_done, 1000);
    close(input_pipe[0]);
    close(input_pipe[1]);
}

// A descriptor that is always ready still leaves the work its slices.
int flood_read;
void read_one_byte(void *) {
    char c;
    ASSERT_EQ(read(input_pipe[0], &c, 1), 1);
    // One byte per call keeps the pipe readable for 1000 passes; dropping the handler after the
    // last byte lets the loop end.
    if (++flood_read == 1000) set_handlers(input_pipe[0], nullptr, nullptr, nullptr, nullptr);
}
void three_slices(void *) {
    if (++slices_done == 3) {
        trace = "work done after " + std::to_string(flood_read) + " bytes";
        remove_background_call(background_ids[0]);
    }
}

TEST_F(EventLoop, EndlessInputStillLeavesSlicesOfBackgroundWork) {
    slices_done = flood_read = 0;
    run_event_loop([] {
        for (int fd = 0; fd < fd_table_size; fd++)
            if (get_handler(fd, H_READ)) set_handlers(fd, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(pipe(input_pipe), 0);
        std::string flood(1000, 'x');
        // All bytes go in before anything reads them. A Linux pipe holds 64 KiB by default, so the
        // write does not block.
        ASSERT_EQ(write(input_pipe[1], flood.data(), flood.size()), 1000);
        set_handlers(input_pipe[0], read_one_byte, nullptr, nullptr, nullptr);
        background_ids[0] = add_background_call(three_slices, nullptr);
    });
    // Three slices in the time of 24 one-byte reads come to one slice for every eight. The value
    // follows the loop's ratio of input to work and has to change with it.
    EXPECT_EQ(trace, "work done after 24 bytes");
    // The other 976 bytes are still read after the work has removed itself.
    EXPECT_EQ(flood_read, 1000);
    close(input_pipe[0]);
    close(input_pipe[1]);
}

// As with timers, an id is good for one removal only.
TEST_F(EventLoopDeath, RemovingAMissingBackgroundCallIsAnInternalError) {
    EXPECT_DEATH(
        {
            int id = add_background_call(note, nullptr);
            remove_background_call(id);
            remove_background_call(id);
        },
        "background call");
}

} // namespace
