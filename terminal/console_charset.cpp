/*
 * Decides from the locale and from the profile of TERM whether text must be converted between
 * UTF-8 and an 8-bit code page on its way to or from the console. The locale answer is kept after
 * the first call, while the code page is looked up anew each time. Typed bytes are first decoded
 * to a code point and then put into the code page; cell bytes go the other way, one at a time.
 */
#include "terminal/console_charset.h"

#include <cstdlib>

#include "core/charsets.h"
#include "core/zivra.h"
#include "terminal/terminal_profile.h"

int console_utf8_override = -1;

static int locale_names_utf8(void) {
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *n : names) {
        const char *v = getenv(n);
        // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C
        // gives 0 even when LANG names UTF-8.
        if (!v || !*v) continue;
        for (const char *p = v; *p; p++)
            if (!compare_prefix_nocase(p, "utf-8") || !compare_prefix_nocase(p, "utf8")) return 1;
        return 0;
    }
    return 0;
}

int console_is_utf8(void) {
    static int cached = -1;
    if (console_utf8_override >= 0) return console_utf8_override;
    if (cached < 0) cached = locale_names_utf8();
    return cached;
}

int console_codepage(void) {
    const char *term = getenv("TERM");
    return find_terminal_profile(term ? term : "")->charset;
}

int console_output_converted(int codepage) { return console_is_utf8() && !codepage_is_utf8(codepage); }

int console_input_converted(void) { return console_output_converted(console_codepage()); }

int console_keys_unicode(void) { return console_is_utf8() && codepage_is_utf8(console_codepage()); }

int decode_typed_utf8(const unsigned char *bytes, int length, int *consumed, uint32_t *code_point) {
    int need = bytes[0] >= 0xF0 ? 4 : bytes[0] >= 0xE0 ? 3 : 2;
    if (bytes[0] >= 0xF8) return 0;
    for (int i = 1; i < need; i++) {
        // A lead byte of 0xE2 needs 3 bytes; with one good byte after it so far, the answer is -1
        // and the caller keeps the bytes until more arrive.
        if (i >= length) return -1;
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    char buf[8];
    memcpy(buf, bytes, static_cast<size_t>(need));
    buf[need] = 0;
    const char *p = buf;
    *code_point = utf8_decode_next(&p);
    *consumed = need;
    return 1;
}

int convert_typed_utf8(const unsigned char *bytes, int length, int *consumed, unsigned char *out, int out_size) {
    uint32_t cp = 0;
    int status = decode_typed_utf8(bytes, length, consumed, &cp);
    if (status <= 0) return status;
    const char *text = cp ? codepoint_text(static_cast<int>(cp), console_codepage(), 1) : nullptr;
    int n = 0;
    // One place of out is kept for the NUL, so a text longer than out_size - 1 bytes is cut.
    if (text)
        for (; text[n] && n < out_size - 1; n++) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
    return 1;
}

void append_console_char(char **s, int *l, unsigned char ch, int codepage) {
    if (ch < 0x80) {
        append_char(s, l, ch);
        return;
    }
    int cp = byte_to_unicode(ch, codepage);
    if (cp < 0)
        append_char(s, l, '*');
    else if (cp == 0 || cp == 0xA0)
        append_char(s, l, ' ');
    else
        append_text(s, l, utf8_encode(static_cast<uint32_t>(cp)));
}
