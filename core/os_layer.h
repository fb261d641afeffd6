// The thin layer over the operating system for pipes, processes and threads.
#ifndef ZIVRA_CORE_OS_LAYER_H
#define ZIVRA_CORE_OS_LAYER_H

// A pipe with both ends close-on-exec; 0, or -1 with errno set.
int create_pipe(int fds[2]);
// Makes reads and writes on the descriptor return at once.
int set_nonblocking(int fd);
// Binary and text mode are the same here; kept so callers read as intended.
void set_binary_mode(int fd);

#endif

// ---------------------------------------------------------------------------
// The console and the terminal's surroundings.  On Linux keys come from the
// tty as escape sequences and the mouse from the terminal's own reporting,
// so there is no keyboard or mouse thread.

struct termios;

// Environment tests, asked once per run.
int is_under_x(void);     // WINDOWID is set
int is_under_twin(void);  // TWDISPLAY is set
int vio_env_flag(void);   // 4 unless under X

// The integer value of an environment variable, 0 when unset or not a number.
int env_int(const char *name);

// The console's keyboard and screen descriptors.
int input_handle(void);
int output_handle(void);

// The size of the tty on the descriptor (or on standard output), with
// COLUMNS and LINES, then 80 x 24, for a size the tty does not know.
int query_terminal_size(int fd, int *columns, int *rows);
// Calls the function after every change of the tty's size (SIGWINCH).
int watch_terminal_size(int fd, void (*function)(void));
void unwatch_terminal_size(int fd);

// Raw input: no translation, echo, canonical mode or signals, 8-bit
// characters, a read returns after one byte.
void make_raw_termios(struct termios *t);

// Brackets every write of screen bytes to the console.  There is no mouse
// pointer of our own to hide on a tty, so nothing is locked.
void begin_screen_write(void);
void end_screen_write(void);

// The console window's title.  A tty cannot be asked for its title, so the
// getter gives none; the old title is kept on the terminal's title stack by
// os_push_window_title and brought back by os_pop_window_title.
char *os_get_window_title(void);
void os_set_window_title(const char *text);
void os_push_window_title(void);
void os_pop_window_title(void);
// Where the title and resize sequences go: the console, standard output
// (tests point it elsewhere).
extern int console_sequence_fd;
// Asks the terminal to take the new size (xterm's resize sequence).
int os_resize_screen(int columns, int rows);

// No mouse reader exists on a tty: the terminal reports the mouse itself.
struct mouse_reader;
mouse_reader *start_mouse_thread(void *ignored, void (*function)(void *data, const char *bytes, int count), void *data);
void stop_mouse_thread(mouse_reader *reader);
// Keyboard input is read by the main loop; nothing pauses.
void pause_keyboard_input(void);
void resume_keyboard_input(void);
