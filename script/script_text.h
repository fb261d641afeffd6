// Script strings as characters.  A string is a sequence of 16-bit code
// units; its engine text holds them as UTF-8 in which every unit is written
// alone, a surrogate taking its own three bytes.  So any sequence of units
// has exactly one text, joining texts joins the sequences, and byte order is
// unit order: the rest of the engine compares, joins and hashes texts as
// bytes.  Texts enter from the page in its code page and leave in it (or in
// the terminal's), converted here.
#ifndef ZIVRA_SCRIPT_SCRIPT_TEXT_H
#define ZIVRA_SCRIPT_SCRIPT_TEXT_H

#include <cstddef>
#include <cstdint>

// The most bytes one unit takes.
constexpr int max_unit_bytes = 3;

// The units of an engine text.  Counted once and kept in the text's block
// header beside its length; an all-ASCII text has as many units as bytes.
size_t text_units(const char *text);
bool text_is_ascii(const char *text);

// The unit that begins at byte `at` of text (length bytes in all), and the
// byte after it.  A byte that begins no well-formed unit is one unit of its
// own value, so every text decodes.
uint32_t unit_at(const char *text, size_t length, size_t at, size_t *next);
// The byte where unit `index` begins; the length when the text has fewer.
size_t unit_offset(const char *text, size_t index);
// The number of units in the first `offset` bytes.
size_t units_before(const char *text, size_t offset);
// Texts made of others know their count at once, so that the texts a
// script builds step by step are never counted again: a text joined of two
// (which it holds one after the other), and a text of `count` whole units
// of another.
void count_joined_units(char *joined, const char *left, const char *right);
void count_units_of_part(char *part, size_t count, const char *whole);
// Writes the unit's bytes; returns how many (1 to 3).
int put_unit(char *out, uint32_t unit);
// A new engine text of the units.
char *text_of_units(const uint16_t *units, size_t count);

// The case mappings of one unit (itself when it has none).
uint32_t unit_to_upper(uint32_t unit);
uint32_t unit_to_lower(uint32_t unit);

// ---- the page's side ----

// A new engine text: bytes of the page in its code page (-1: none, read as
// UTF-8).  A malformed UTF-8 byte becomes U+FFFD, a character beyond 16
// bits a surrogate pair.
char *engine_text_from_page(const char *bytes, size_t length, int code_page);
// What a code page lacks.
enum class unmapped_units { question_mark, references };
// A new text (debug allocator, NUL-terminated) of the engine text in a code
// page (-1: UTF-8).  A surrogate pair is its one character; a lone surrogate
// and a character the page lacks become "?" or a numeric character
// reference.  NUL bytes of the text are kept; *out_length gets the length.
char *page_text_from_engine(const char *text, size_t length, int code_page, unmapped_units unmapped,
                            size_t *out_length = nullptr);

struct frame_data;
// The code page of the frame's document; -1 when there is none.
int frame_code_page(const frame_data *frame);
// The terminal's side, for what the terminal shows and what is typed on it
// (dialogs, the status line, the title, form fields): a new text (debug
// allocator) without control characters but line ends, in the code page of
// the terminal the frame's document is formatted for, UTF-8 when there is
// none; and the way back to a new engine text.
char *terminal_text_from_engine(const char *text, size_t length, const frame_data *frame);
char *engine_text_from_terminal(const char *text, const frame_data *frame);
// A text of the terminal's side (a title, the status line, a field's
// value) as a new UTF-8 text (debug allocator) for the scripts.
char *utf8_from_terminal(const char *text, const frame_data *frame);

#endif
