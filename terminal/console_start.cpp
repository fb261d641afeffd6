/*
 * Brings the text console up around the event loop and takes it down again. The start callback
 * makes a pipe whose write end goes to the input terminal and whose read end goes to the first
 * terminal; signals are hooked once that terminal exists. The root handler and the info block wait
 * in statics, because the callback takes no arguments. When the start fails, the exit value
 * becomes 4 and the loop is asked to stop, and the same clean-up follows.
 */
#include "terminal/console_start.h"

#include <signal.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/console.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"

int terminal_pipe[2] = {-1, -1};

static window_handler console_root_handler;
static char *console_session_info;
static int console_session_info_length;

// ---------------------------------------------------------------------------
// Signals of the first terminal

static void terminal_hangup_handler(void *data) {
    terminal *t = static_cast<terminal *>(data);
    release_terminal_signals(t);
    // Without a terminal there is nothing to close, so the loop itself is told to stop.
    if (!t) {
        loop_stop_requested = 1;
        return;
    }
    // An exit request without a session: the terminal goes in a deferred
    // call, so that the handler that is running finishes first.
    queue_deferred_call(close_terminal_handler, t);
}

static void terminal_interrupt_handler(void *) {
    if (!input_terminal_is_blocked()) queue_ctrl_c_event();
}

void hook_terminal_signals(terminal *t) {
    hook_signal(SIGHUP, terminal_hangup_handler, t, 0);
    if (!graphics_mode) hook_signal(SIGINT, terminal_interrupt_handler, t, 0);
}

void release_terminal_signals(terminal *) {
    hook_signal(SIGHUP, nullptr, nullptr, 0);
    if (!graphics_mode) hook_signal(SIGINT, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Start and end

int start_console_terminal(int input_fd, int output_fd, int ctl_fd, char *info, int info_length,
                           window_handler root) {
    set_nonblocking(terminal_pipe[0]);
    set_nonblocking(terminal_pipe[1]);
    open_input_terminal(input_fd, output_fd, output_fd, terminal_pipe[1], ctl_fd, info, info_length);
    // The block is gone from here on, also when the terminal then fails to open and -1 is
    // returned.
    mem_free(info);
    terminal *t = open_text_terminal(terminal_pipe[0], output_fd, root);
    if (!t) {
        close(terminal_pipe[0]);
        close(terminal_pipe[1]);
        return -1;
    }
    hook_terminal_signals(t);
    return 0;
}

static void console_program_start(void) {
    if (create_pipe(terminal_pipe) != 0) {
        print_error("ERROR: can't create pipe for internal communication");
        exit_value = 4;
        loop_stop_requested = 1;
        return;
    }
    flush_all_screens_hook = flush_all_screens;
    char *info = console_session_info;
    // Cleared before the block is handed over, as start_console_terminal frees it.
    // run_text_console frees what is still here, which is the case when the pipe could not be
    // made; without this line the block would be freed twice.
    console_session_info = nullptr;
    if (start_console_terminal(input_handle(), output_handle(), input_handle(), info, console_session_info_length,
                               console_root_handler) == -1) {
        exit_value = 4;
        loop_stop_requested = 1;
    }
}

void run_text_console(window_handler root, char *info, int info_length) {
    console_root_handler = root;
    console_session_info = info;
    console_session_info_length = info_length;
    run_event_loop(console_program_start);
    if (console_session_info) mem_free(console_session_info);
    console_session_info = nullptr;
    // Run once before the terminals close, for calls still queued such as the one from a hangup,
    // and again after it for those the closing queues.
    run_deferred_calls();
    close_all_terminals();
    run_deferred_calls();
    free_input_terminal();
    free_terminal_profiles();
    flush_all_screens_hook = nullptr;
}
