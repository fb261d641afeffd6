// The console's desktop services: key and mouse sources, the screen lock,
// the clipboard, the window title and the console size.
#ifndef ZIVRA_CORE_CONSOLE_H
#define ZIVRA_CORE_CONSOLE_H

struct termios;

// Keys arrive on standard input as the terminal's escape sequences.
int input_handle(void);
int output_handle(void);
void make_raw_termios(struct termios *t);

// The terminal reports the mouse in its own input stream, so no mouse thread
// is ever started here: always none.
struct mouse_reader;
mouse_reader *start_mouse_thread(int ignored, void (*fn)(void *data, unsigned char *event, int length), void *data);
void stop_mouse_thread(mouse_reader *reader);

// Bracket every write of screen bytes to the console.
void begin_screen_write(void);
void end_screen_write(void);

// Text mode keeps a clipboard of the process's own; graphics mode hands the
// text to the window system through these two when its driver sets them.
extern char *(*graphics_clipboard_read)(void);
extern void (*graphics_clipboard_write)(const char *text);
// The window system's primary selection (what was last selected anywhere),
// which a middle click pastes; without one it is the clipboard.
extern char *(*graphics_primary_read)(void);
char *clipboard_read_text(void);
// The clipboard's text as it may go into a field: control characters are
// dropped; a text area keeps line breaks and tabs, a one-line field gets a
// blank for each.
char *clipboard_read_field_text(int multiline);
// The same of the primary selection.
char *primary_read_field_text(int multiline);
void clipboard_write_text(int ignored, const char *text);
void free_clipboard(void);

char *os_get_window_title(void);
void os_set_window_title(const char *text);
// Graphics mode names its window through this when its driver sets it.
extern void (*graphics_set_title)(const char *text);
int os_resize_screen(int columns, int rows);

void os_cleanup(void);
void pause_keyboard_input(void);
void resume_keyboard_input(void);

#endif
