// The script scanner: tokens for the parser, one at a time, from the text
// being parsed.
#ifndef ZIVRA_SCRIPT_SCRIPT_SCANNER_H
#define ZIVRA_SCRIPT_SCRIPT_SCANNER_H

#include "script/script_context.h"

enum {
    TOKEN_BREAK = 258,
    TOKEN_CASE,
    TOKEN_CATCH,
    TOKEN_CONTINUE,
    TOKEN_DEFAULT,
    TOKEN_DELETE,
    TOKEN_DO,
    TOKEN_ELSE,
    TOKEN_FINALLY,
    TOKEN_FOR,
    TOKEN_FUNCTION,
    TOKEN_IF,
    TOKEN_IN,
    TOKEN_INSTANCEOF,
    TOKEN_NEW,
    TOKEN_RETURN,
    TOKEN_SWITCH,
    TOKEN_THIS,
    TOKEN_THROW,
    TOKEN_TYPEOF,
    TOKEN_TRY,
    TOKEN_VAR,
    TOKEN_VOID,
    TOKEN_WHILE,
    TOKEN_WITH,
    RESERVED_WORD,
    TOKEN_SHRSHR_ASSIGN, // >>>=
    IDENTIFIER,
    TOKEN_NULL,
    TOKEN_FALSE,
    TOKEN_TRUE,
    NUMBER,
    STRING,
    REGEXP,
    UNKNOWN_CHAR,
    TOKEN_SHRSHRSHR, // >>>
    TOKEN_STRICT_EQUAL,
    TOKEN_STRICT_NOT_EQUAL,
    TOKEN_SHL_ASSIGN,
    TOKEN_SHR_ASSIGN,
};

constexpr int two_char_token(char a, char b) { return static_cast<unsigned char>(a) + 256 * static_cast<unsigned char>(b); }

extern intptr_t token_value;
extern int32_t scanner_line_counter;
// The line the token last read starts on.
extern int32_t scanner_token_line;

// Points the scanner at a text of the context, counting lines from `line`.
void scanner_begin(script_context *context, const char *text, int length, int32_t line);
// Empties the buffer: the next text starts afresh, at the start of a line.
void scanner_end(void);
// Line `line` (counted as the line counter counts) of the text being
// scanned, without its line end, and its length; none when the line lies
// outside that text.
const char *scanner_source_line(int32_t line, size_t *length);
// The operand-expected condition, as when the program starts (tests only).
void scanner_reset_condition(void);

int scan_script_token(void);
int read_script_char(void);
char *unescape_script_text(char *text);
int hex_pair_value(int first, int second);

#endif
