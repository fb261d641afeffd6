// The "terminal" and "terminal2" configuration lines of the terminal
// profiles.
#include "terminal/profile_lines.h"

#include "core/charsets.h"
#include "core/options.h"
#include "core/zivra.h"
#include "terminal/terminal_profile.h"

// ---------------------------------------------------------------------------
// terminal NAME MODE FLAGS1 FLAGS2 CHARSET; terminal2 NAME MODE M11 RESTRICT
// COLOR CHARSET (older, read only)

static const char terminal_error[] = "Error reading terminal specification";

// The profile takes each field as soon as its token is accepted, so a line
// refused late keeps the fields before the bad token.
static const char *read_terminal_line(const config_option *, const char **cursor) {
    line_tokens t(cursor, 5);
    if (t.count < 1) return terminal_error;
    terminal_profile *p = find_or_add_terminal_profile(t.token[0]);
    int mode = one_digit(t.token[1], 4);
    if (mode < 0) return terminal_error;
    p->frame_mode = mode;
    int flags1 = one_digit(t.token[2], 3);
    if (flags1 < 0) return terminal_error;
    p->use_11m = flags1 & 1;
    p->braille = (flags1 >> 1) & 1;
    int flags2 = one_digit(t.token[3], 7);
    if (flags2 < 0) return terminal_error;
    p->color = flags2 & 1;
    p->restrict_frames = (flags2 >> 1) & 1;
    p->block_cursor = (flags2 >> 2) & 1;
    // A text terminal speaks UTF-8 on a UTF-8 locale, so a profile saved
    // there names it and must read back.
    int cp = t.token[4] ? find_codepage(t.token[4]) : -1;
    if (cp < 0) return terminal_error;
    p->charset = cp;
    return nullptr;
}

static const char *read_terminal2_line(const config_option *, const char **cursor) {
    line_tokens t(cursor, 6);
    if (t.count < 6) return terminal_error;
    int mode = one_digit(t.token[1], 3);
    int m11 = one_digit(t.token[2], 1);
    int restrict_frames = one_digit(t.token[3], 1);
    int color = one_digit(t.token[4], 1);
    int cp = list_line_codepage(t.token[5]);
    if (mode < 0 || m11 < 0 || restrict_frames < 0 || color < 0 || cp < 0) return terminal_error;
    terminal_profile *p = find_or_add_terminal_profile(t.token[0]);
    p->frame_mode = mode;
    p->use_11m = m11;
    p->restrict_frames = restrict_frames;
    p->color = color;
    p->charset = cp;
    return nullptr;
}

static void write_terminal_lines(const config_option *row, char **text, int *length) {
    terminal_profile *p;
    foreachback(terminal_profile, p, terminal_profiles) {
        write_option_key(row, text, length);
        append_quoted(text, length, p->name);
        append_char(text, length, ' ');
        append_number(text, length, p->frame_mode);
        append_char(text, length, ' ');
        append_number(text, length, p->use_11m + 2 * p->braille);
        append_char(text, length, ' ');
        append_number(text, length, p->color + 2 * p->restrict_frames + 4 * p->block_cursor);
        append_char(text, length, ' ');
        append_text(text, length, codepage_mime_name(p->charset));
    }
}

void register_terminal_option_lists(void) {
    register_option_list("terminal", read_terminal_line, write_terminal_lines, nullptr);
    register_option_list("terminal2", read_terminal2_line, nullptr, nullptr);
}
