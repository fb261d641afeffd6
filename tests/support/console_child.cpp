/*
 * Joins an input terminal and a text terminal through a pipe, runs the event loop on them and then
 * takes everything down. The loop's start function gets no arguments, so run_text_console() leaves
 * them in file-level variables for start() to pick up. A failure in start() sets the exit value
 * and asks the loop to stop.
 */
#include "tests/support/console_child.h"

#include <unistd.h>

#include "core/console.h"
#include "core/event_loop.h"
#include "core/os_layer.h"
#include "app/startup.h"
#include "core/zivra.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"

namespace {

window_handler root_handler;
char *pending_info;
int pending_length;

void start(void) {
    flush_all_screens_hook = flush_all_screens;
    if (create_pipe(terminal_pipe) != 0) {
        exit_value = 4;
        loop_stop_requested = 1;
        return;
    }
    set_nonblocking(terminal_pipe[0]);
    set_nonblocking(terminal_pipe[1]);
    open_input_terminal(input_handle(), output_handle(), output_handle(), terminal_pipe[1], input_handle(),
                        pending_info, pending_length);
    mem_free(pending_info);
    // Cleared so that run_text_console() does not free the block a second time.
    pending_info = nullptr;
    terminal *t = open_text_terminal(terminal_pipe[0], output_handle(), root_handler);
    if (!t) {
        exit_value = 4;
        loop_stop_requested = 1;
        return;
    }
    hook_terminal_signals(t);
}

} // namespace

void run_text_console(window_handler root, char *info, int info_length) {
    root_handler = root;
    pending_info = info;
    pending_length = info_length;
    run_event_loop(start);
    // Still set if start() returned early because the pipe could not be made.
    if (pending_info) mem_free(pending_info);
    pending_info = nullptr;
    run_deferred_calls();
    close_all_terminals();
    // A second round takes up any calls queued while the terminals were closing.
    run_deferred_calls();
    free_input_terminal();
    free_terminal_profiles();
    flush_all_screens_hook = nullptr;
}
