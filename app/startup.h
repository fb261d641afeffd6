// The program's frame: start-up as the event loop's first act, the first
// terminal, the signals that belong to terminals, and shutdown in order.
#ifndef ZIVRA_APP_STARTUP_H
#define ZIVRA_APP_STARTUP_H

struct terminal;

extern int program_argc;
extern char **program_argv;

// {read end, write end}: events from the input terminal to the terminal.
extern int terminal_pipe[2];
// The code page named "UTF-8".
extern int utf8_codepage_number;
// Set once the configuration files have been read; shutdown saves and frees
// what depends on them only then.
extern int config_loaded;

// Core calls the layers above only through hooks and registered tables;
// this sets them all (start-up does it first, and so do the tests).
void install_subsystem_hooks(void);
void program_start(void);
void init_core_services(void);
void init_display_services(void);
void shut_down_subsystems(void);

// Both free the session-info block; -1 on failure.
int start_console_terminal(int input_fd, int output_fd, int ctl_fd, char *info, int info_length);
int start_graphics_terminal(char *info, int info_length);

// SIGHUP (and in text mode SIGINT) belong to the first terminal; the
// terminal releases them when it closes (release_terminal_signals).
void hook_terminal_signals(terminal *t);

// Closes the terminals', downloads' and connections' descriptors in a child.
void close_app_descriptors_in_child(void);

// "-target NAME" and "-base-session N" lead the parameters, a URL may follow.
void open_graphics_window(terminal *term, const char *program, const char *parameters);

// The whole program: start-up, the loop, shutdown, the leak report.
int zivra_main(int argc, char **argv);

#endif
