// The thin layer over the operating system for pipes, processes and threads,
// and the environment a terminal runs in.
#ifndef ZIVRA_CORE_OS_LAYER_H
#define ZIVRA_CORE_OS_LAYER_H

#include <sys/types.h>

// A pipe with both ends close-on-exec; 0, or -1 with errno set.
int create_pipe(int fds[2]);
// Makes reads and writes on the descriptor return at once.
int set_nonblocking(int fd);
// Binary and text mode are the same here; kept so callers read as intended.
void set_binary_mode(int fd);
int truncate_file(int fd, off_t length);
// Opens a file and reserves its expected size up front (downloads).
int open_with_size(const char *path, int flags, int permission, off_t size);

// Bytes that may stand in a shell word unquoted.
int is_shell_safe_char(unsigned char c);
int is_url_char_for_shell(unsigned char c);
void make_shell_safe(char *text);
int url_is_shell_safe(const char *url);
// Quotes a text as one shell word; the caller frees the result.
char *shell_quote(const char *text);

// The environment variable as a decimal number (atoi rules), 0 when unset.
int env_int(const char *name);

// Environment word of a terminal.
enum {
    ENV_XWIN = 1,
    ENV_SCREEN = 2,
    ENV_OS2VIO = 4,
    ENV_TWIN = 16,
    ENV_UTF8 = 32, // the terminal's locale is UTF-8
    ENV_GRAPHICS = 0x8000,
};
int is_under_x(void);
int is_under_twin(void);
int vio_env_flag(void);

// Console size of the process; 0, or -1 without out slots.
int query_terminal_size(int fd, int *columns, int *rows);
// Calls fn after every change of the console size.
int watch_terminal_size(int fd, void (*fn)(void));
void unwatch_terminal_size(int fd);

// Runs the command through /bin/sh and waits for it: its wait status, or -1
// when it could not be started.  A foreground program shares the browser's
// session and console (the caller has handed the tty over); any other runs
// in a session of its own.
int run_shell_command(const char *command, int foreground);
// Runs fn(data copy, write end) in a worker thread: the caller reads the
// function's output, one trailing 'x', then end of file.  The read end, or -1.
int run_in_thread(void (*fn)(void *data, int fd), void *data, int length);
void raise_priority(void);
// Starts the command through /bin/sh in a session of its own and does not
// wait; the child reaper collects it.  0, or -1 when it could not start.
int spawn_background_command(const char *command);
// Gives the console back to the shell that waits for the program: the
// process goes on in a child of a session of its own, its standard input
// and output (and a standard error on the tty) on /dev/null, and the
// parent ends at once with status 0.  0 in the child that goes on, -1 when
// no child could be made (the process goes on as it was).
int detach_from_console(void);
// Closes, in a child about to run another program, every descriptor the
// browser holds open: the upper layers own those descriptors, so the closer
// is theirs, set at start-up.
extern void (*close_descriptors_in_child_hook)(void);
void close_descriptors_in_child(void);

// Children whose exit status somebody waits for are reaped by that waiter;
// the signal-time reaper leaves their status for it.
pid_t wait_for_child(pid_t pid, int *status);
// The reaper's record of a child it collected (async-signal-safe).
void note_reaped_child(pid_t pid, int status);

#endif
