// Text carried on a new window's command line: '+' and two hex digits stand
// for a byte.
#ifndef ZIVRA_SESSION_CMDLINE_CODEC_H
#define ZIVRA_SESSION_CMDLINE_CODEC_H

int hex_digit_value(int byte);
// A new text (caller frees).
char *decode_cmdline_arg(const char *text);

#endif
