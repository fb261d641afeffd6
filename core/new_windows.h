// The ways to open another browser window from a terminal.
#ifndef ZIVRA_CORE_NEW_WINDOWS_H
#define ZIVRA_CORE_NEW_WINDOWS_H

struct terminal;

typedef void (*new_window_open_fn)(terminal *term, const char *program, const char *parameters);
// A new graphics window of this very process is opened by the start-up
// code, which sets this at start.
extern new_window_open_fn open_graphics_window_hook;

struct new_window_offer {
    const char *label;   // text reference
    const char *hotkey;  // text reference
    new_window_open_fn open;
};

// The ways that fit the terminal's environment word, ended by an all-zero
// row; none in anonymous mode or when no way fits.  The caller frees it.
new_window_offer *new_window_methods(int environment);

// Runs starter, program and parameters as one command in the background.
// Each part is quoted for the shell; a value that would be read as an
// option is refused.  0, or -1 when nothing was started.
int open_in_new_terminal(terminal *term, const char *starter, const char *program, const char *parameters);

// The command line that open_in_new_terminal runs; none when refused.  The
// caller frees it.
char *new_terminal_command(const char *starter, const char *program, const char *parameters);

#endif
