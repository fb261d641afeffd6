// Text carried on a new window's command line: '+' and two hex digits stand
// for a byte.
#ifndef ZIVRA_SESSION_CMDLINE_CODEC_H
#define ZIVRA_SESSION_CMDLINE_CODEC_H

int hex_digit_value(int byte);
int hex_digit_char(int value);
// A new text (caller frees) that holds no blank, quote or shell
// metacharacter.
char *encode_cmdline_arg(const char *text);
// A new text (caller frees).
char *decode_cmdline_arg(const char *text);

#endif
