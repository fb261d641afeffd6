// The console layer's character set.  On a UTF-8 locale a profile in UTF-8
// (the default there) has cells of code points and keys of code points; a
// profile in an 8-bit code page keeps it: the bytes written to our own
// console are converted from it to UTF-8, and typed UTF-8 is converted back.
#ifndef ZIVRA_TERMINAL_CONSOLE_CHARSET_H
#define ZIVRA_TERMINAL_CONSOLE_CHARSET_H

#include <cstdint>

// 1 when the tty's locale (LC_ALL, LC_CTYPE or LANG, the first that is set)
// names UTF-8.  Asked once; tests set console_utf8_override (-1: ask).
int console_is_utf8(void);
extern int console_utf8_override;

// The code page of the console's own profile (the one of TERM).
int console_codepage(void);

// 1 when typed UTF-8 is to be converted into the console's code page.
int console_input_converted(void);
// 1 when screen bytes in that code page must be converted to UTF-8.
int console_output_converted(int codepage);

// 1 when the console's own profile is UTF-8 on a UTF-8 locale: typed
// characters then arrive as one key each, its code point.
int console_keys_unicode(void);

// The typed UTF-8 character at the head of the bytes: > 0 with *consumed
// and *code_point set, 0 when the bytes are no UTF-8 character, -1 when
// more bytes are needed.
int decode_typed_utf8(const unsigned char *bytes, int length, int *consumed, uint32_t *code_point);

// The typed UTF-8 character at the head of the bytes, in the console's code
// page as a NUL-terminated text (empty when the code page cannot show it):
// > 0 with *consumed set, 0 when the bytes are no UTF-8 character, -1 when
// more bytes are needed.
int convert_typed_utf8(const unsigned char *bytes, int length, int *consumed, unsigned char *out, int out_size);

// Appends one character cell's byte, given in the code page, as UTF-8; a
// byte that stands for nothing shows as a blank, one the page does not map
// as "*".
void append_console_char(char **s, int *l, unsigned char ch, int codepage);

#endif
