/*
 * Turns a text into a form fit for a shell command line, and back. Encoding writes '+' and two hex
 * digits for '+' itself and for bytes that is_shell_safe_char rejects.
 */
#include "session/cmdline_codec.h"

#include "core/os_layer.h"
#include "core/zivra.h"

int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char *decode_cmdline_arg(const char *text) {
    char *s = new_growing_string();
    int l = 0;
    for (const char *p = text; *p; p++) {
        // A '+' without two digits is copied as it stands. The tests run left to right, so a '+'
        // at the end stops at the terminator.
        if (*p == '+' && hex_digit_value(p[1]) >= 0 && hex_digit_value(p[2]) >= 0) {
            append_char(&s, &l, static_cast<unsigned char>(hex_digit_value(p[1]) * 16 + hex_digit_value(p[2])));
            p += 2;
        } else {
            append_char(&s, &l, static_cast<unsigned char>(*p));
        }
    }
    return s;
}

int hex_digit_char(int value) { return value < 10 ? '0' + value : 'A' + value - 10; }

char *encode_cmdline_arg(const char *text) {
    char *s = new_growing_string();
    int l = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        // Left bare, the '+' of a literal "+41" would make it decode to "A".
        if (*p != '+' && is_shell_safe_char(*p)) {
            append_char(&s, &l, *p);
        } else {
            append_char(&s, &l, '+');
            append_char(&s, &l, static_cast<unsigned char>(hex_digit_char(*p >> 4)));
            append_char(&s, &l, static_cast<unsigned char>(hex_digit_char(*p & 15)));
        }
    }
    return s;
}
