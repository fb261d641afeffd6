// Console services on a Unix terminal.
#include "core/console.h"

#include <errno.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/zivra.h"

char *(*graphics_clipboard_read)(void);
char *(*graphics_primary_read)(void);
void (*graphics_clipboard_write)(const char *text);
void (*graphics_set_title)(const char *text);

namespace {

// Not recursive: a thread that calls begin_screen_write twice without an end blocks on itself. The
// title and resize functions below take the lock themselves, so they must not be called between
// begin and end.
pthread_mutex_t screen_lock = PTHREAD_MUTEX_INITIALIZER;
char *clipboard_text;

// write may take only part of the bytes, so the loop moves on by what was taken. A failure other
// than EINTR or EAGAIN drops the rest without telling the caller.
void write_all_to(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace

int input_handle(void) { return 0; }
int output_handle(void) { return 1; }

// Only edits the record; applying it is left to the caller. With ISIG and IXON off, Ctrl-C and
// Ctrl-S come in as plain bytes; with ICRNL off, Enter stays CR. With OPOST off, a written LF no
// longer returns to the first column.
void make_raw_termios(struct termios *t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t->c_cflag |= CS8;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

mouse_reader *start_mouse_thread(int, void (*)(void *, unsigned char *, int), void *) { return nullptr; }
void stop_mouse_thread(mouse_reader *) {}

void begin_screen_write(void) { pthread_mutex_lock(&screen_lock); }
void end_screen_write(void) { pthread_mutex_unlock(&screen_lock); }

namespace {

// Line ends from other programs come as CR LF; the fields want LF.
char *without_cr(char *t) {
    if (!t) return nullptr;
    char *w = t;
    // Works in place, since the text only gets shorter. A CR goes even without an LF after it:
    // "a\rb" becomes "ab".
    for (char *r = t; *r; r++)
        if (*r != '\r') *w++ = *r;
    *w = 0;
    return t;
}

// Rewrites the text in place and returns the same block. Bytes are compared as unsigned so that
// UTF-8 bytes, 0x80 and up, are not taken for control characters.
char *field_text_of(char *t, int multiline) {
    if (!t) return nullptr;
    char *w = t;
    for (char *r = t; *r; r++) {
        unsigned char c = static_cast<unsigned char>(*r);
        if (c == '\n' || c == '\t') {
            *w++ = multiline ? *r : ' ';
        } else if (c >= 0x20 && c != 0x7f) {
            *w++ = *r;
        }
    }
    *w = 0;
    return t;
}

} // namespace

char *clipboard_read_text(void) {
    return without_cr(graphics_mode && graphics_clipboard_read ? graphics_clipboard_read() : copy_text(clipboard_text));
}

char *clipboard_read_field_text(int multiline) { return field_text_of(clipboard_read_text(), multiline); }

char *primary_read_field_text(int multiline) {
    if (!graphics_mode || !graphics_primary_read) return clipboard_read_field_text(multiline);
    return field_text_of(without_cr(graphics_primary_read()), multiline);
}

void clipboard_write_text(int, const char *text) {
    if (!text) return;
    if (graphics_mode && graphics_clipboard_write) {
        graphics_clipboard_write(text);
        return;
    }
    if (clipboard_text) mem_free(clipboard_text);
    clipboard_text = copy_text(text);
}

void free_clipboard(void) {
    if (clipboard_text) mem_free(clipboard_text);
    clipboard_text = nullptr;
}

// A terminal does not tell its title back reliably, so there is none to
// keep and restore.
char *os_get_window_title(void) { return nullptr; }

void os_set_window_title(const char *text) {
    if (!text) return;
    char title[60];
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < 59; p++) {
        unsigned char c = *p;
        if (c == 1) c = ' ';
        // Page text must not smuggle escape sequences into the terminal.
        if (c < 32 || c == 127) continue;
        title[n++] = static_cast<char>(c);
    }
    // Do not leave half a UTF-8 character at the cut.
    if (n == 59) {
        // lead ends just past the last byte that is not a continuation byte. With E2 82 as the
        // last two of 59 bytes, lead is 58; the character wants 3 bytes but has 2, so n drops to
        // 57 and both go.
        size_t lead = n;
        while (lead > 0 && (static_cast<unsigned char>(title[lead - 1]) & 0xC0) == 0x80) lead--;
        if (lead > 0 && lead < n + 1) {
            unsigned char c = static_cast<unsigned char>(title[lead - 1]);
            size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (n - (lead - 1) < want) n = lead - 1;
        }
    }
    title[n] = 0;
    if (graphics_mode) {
        if (graphics_set_title) graphics_set_title(title);
        return;
    }
    if (!isatty(1)) return;
    char *s = new_growing_string();
    int l = 0;
    // ESC ]0; starts the title and BEL ends it. The loop above lets no byte below 32 through, so
    // the title cannot end the sequence early.
    append_text(&s, &l, "\033]0;");
    append_text(&s, &l, title);
    append_char(&s, &l, 7);
    begin_screen_write();
    write_all_to(1, s, static_cast<size_t>(l));
    end_screen_write();
    mem_free(s);
}

int os_resize_screen(int columns, int rows) {
    if (graphics_mode || !isatty(1) || columns <= 0 || rows <= 0) return -1;
    char *s = new_growing_string();
    int l = 0;
    // The sequence wants rows before columns: 80 columns by 24 rows goes out as ESC [8;24;80t. A
    // result of 0 does not mean that the terminal obeyed.
    append_text(&s, &l, "\033[8;");
    append_number(&s, &l, rows);
    append_char(&s, &l, ';');
    append_number(&s, &l, columns);
    append_char(&s, &l, 't');
    begin_screen_write();
    write_all_to(1, s, static_cast<size_t>(l));
    end_screen_write();
    mem_free(s);
    return 0;
}

void os_cleanup(void) { free_clipboard(); }
void pause_keyboard_input(void) {}
void resume_keyboard_input(void) {}
