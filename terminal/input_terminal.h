// The input terminal: the process's one real console.  It puts the tty in
// raw mode, decodes keys and mouse reports and writes them as 16-byte events
// to the event stream that a terminal reads.
#ifndef ZIVRA_TERMINAL_INPUT_TERMINAL_H
#define ZIVRA_TERMINAL_INPUT_TERMINAL_H

#include <termios.h>

#include "terminal/event.h"

struct mouse_reader;

constexpr int key_queue_size = 16;

struct input_terminal {
    int keyboard_fd;      // console bytes are read here
    int output_fd;        // the console's screen output
    int master_fd;        // where a master stream arrives; == output_fd: none
    int event_fd;         // the event stream is written here
    int ctl_fd;           // whose tty mode is changed; -1 for none
    int blocked;          // 0, or the block key + 1 while a program owns the tty
    struct termios saved_mode;
    int mode_saved;       // saved_mode holds the tty's mode from before raw mode
    int flags;            // IT_TWIN_LINUX, IT_XTERM_MODES
    int pasting;          // between the start and the end of a bracketed paste
    int paste_after_cr;   // a line feed after a pasted CR ends no further line
    int paste_timer = -1; // ends a paste whose end mark does not come; -1 for none
    long paste_bytes;     // bytes read since the paste began
    unsigned char key_queue[key_queue_size];
    int key_queue_length;
    int escape_timer;     // -1 for none
    void (*queue_event)(input_terminal *it, const void *bytes, int count);
    char *output_queue;   // event bytes not yet written
    int output_queue_length;
    mouse_reader *mouse;
    char *saved_title;
    void (*free)(void *it);
    int master_spoke;     // a second instance: the first one has sent something
};

// IT_TWIN_LINUX: twin with TERM "linux" (X10 mouse reporting); IT_XTERM_MODES:
// a terminal of the xterm kind (alternate screen, SGR mouse, bracketed paste).
enum { IT_TWIN_LINUX = 1, IT_XTERM_MODES = 2 };

// Whether a terminal type is xterm or one of its kin (screen and tmux among
// them), which know the alternate screen, SGR mouse reports, bracketed paste
// and the clipboard sequence.
int term_has_xterm_modes(const char *term);

// The current input terminal, or none.
extern input_terminal *current_input_terminal;

void open_input_terminal(int keyboard, int output, int master_in, int events_out, int ctl, const void *info,
                         int info_length);
void destroy_input_terminal(void *it);
void free_input_terminal(void);

void queue_event_bytes(input_terminal *it, const void *bytes, int count);
void flush_event_queue(void *it);
void queue_stream_event(input_terminal *it, int kind, int x, int y, int b);
void forward_mouse_event(void *it, unsigned char *bytes, int count);

int input_terminal_is_blocked(void);
void queue_ctrl_c_event(void);
void send_resize_event(void);

// Puts the tty back into the mode it had before raw mode; every fatal exit
// runs it through restore_terminal_hook.
void restore_input_tty_mode(void);
int set_tty_raw(int fd, struct termios *save);

void block_input_terminal(int key);
int unblock_input_terminal(int key);

// Before the process stops (Ctrl-Z) the console is left as the program found
// it and no screen output reaches it; when the process goes on in the
// foreground, raw mode and the program's screen come back and everything is
// drawn again.  Resuming also mends a stop that was not announced.
void suspend_input_terminal(void);
void resume_input_terminal(void);

void do_terminal_command(const char *text);
void resize_console_command(const char *text);

// The start and restore sequences for the input terminal's flags.
const char *terminal_start_sequence(int part, int flags);
const char *terminal_restore_sequence(int part, int flags);

// Builds the init record into a new heap block of 312 + info_length bytes.
char *build_terminal_init_record(int width, int height, const void *info, int info_length, int *length);

#endif
