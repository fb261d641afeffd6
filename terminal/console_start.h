// Runs the program on its own console: the terminal pipe, the input
// terminal on the tty and the first terminal with the given root window.
// This is the text-mode path of start-up until the full start-up sequence
// (options, configuration, second instances) takes it over.
#ifndef ZIVRA_TERMINAL_CONSOLE_START_H
#define ZIVRA_TERMINAL_CONSOLE_START_H

#include "terminal/terminal.h"

// Runs the event loop until the last terminal closes, then frees what the
// terminals left.  The first terminal starts with the session info block,
// which is freed.  The exit value is in exit_value.
void run_text_console(window_handler root, char *info, int info_length);

// Opens the input terminal and the first terminal joined by the terminal
// pipe; frees the info block.  -1 on failure.
int start_console_terminal(int input_fd, int output_fd, int ctl_fd, char *info, int info_length,
                           window_handler root);

// SIGHUP and SIGINT belong to the first terminal.
void hook_terminal_signals(terminal *t);
void release_terminal_signals(terminal *t);

// The terminal pipe: {read end, write end}.
extern int terminal_pipe[2];

#endif
