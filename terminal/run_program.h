// Running programs for terminals, and the master stream that carries a
// terminal's screen bytes and run requests to its input terminal.  A
// terminal never starts a program itself: the program belongs to the
// console on which the user works, which for a second instance's terminal
// is another process's.
#ifndef ZIVRA_TERMINAL_RUN_PROGRAM_H
#define ZIVRA_TERMINAL_RUN_PROGRAM_H

struct terminal;

// The receiver's read buffer, one for the process.
constexpr int master_stream_buffer_size = 16384;
// Titles beyond this are cut before they are compared or sent.
constexpr int terminal_title_limit = 10000;

// Terminal commands: a code byte, then text.
enum {
    TERM_CMD_TITLE = 1,
    TERM_CMD_RESIZE = 2,
};

// A null command sends the terminal command in parameter; an empty one does
// nothing.  With a command, parameter names a file to delete after the
// program has ended ("" for none).  foreground 1 (external protocol
// handlers, associations that block the terminal) hands the console to the
// program while it runs; any other value runs it in the background.
void run_program_on_terminal(terminal *t, const char *command, const char *parameter, int foreground);
void send_terminal_command(terminal *t, int code, const char *text);
// Takes the heap title over and frees it.
void update_terminal_title(terminal *t, char *title);

// The read handler of the input terminal's master-stream descriptor.
void read_master_stream(void *input_terminal);

// The worker body and the completion handlers of a program's thread; the
// handlers get the completion descriptor as data.
void run_program_thread(void *block, int fd);
void program_done(void *fd);
void foreground_program_done(void *fd);

#endif
