// Character sets: the 35 code pages with their names, UTF-8, the byte
// translation tables between code pages, conversion of whole texts with
// entity expansion, transliteration into what a code page lacks, and
// upper-casing for case-insensitive search.
//
// A code page is named everywhere by an int, its row in codepage_table:
// 0 is 7-bit ASCII, 34 UTF-8, -1 means none.
//
// Converted text carries a no-break space as the byte 0x01 in every target
// (UTF-8 included) and drops soft hyphens.  Everything here runs on the main
// thread only: the tables, their caches and utf8_encode's buffer are shared.
#ifndef ZIVRA_CORE_CHARSETS_H
#define ZIVRA_CORE_CHARSETS_H

#include <cstdint>

struct format_options;

typedef int codepage_number;

// ---------------------------------------------------------------------------
// The code-page table

// A byte from 0x80 up and the code point it stands for.  A list ends with a
// pair whose byte is 0.  A byte listed again only adds a code point that maps
// to it; its first pair is its own code point.  Code point 0: the byte means
// nothing and vanishes in every conversion.
struct codepage_pair {
    uint32_t byte;
    uint32_t codepoint;
};

struct codepage_entry {
    const char *display_name;      // shown in menus and dialogs
    const char *const *aliases;    // NULL-terminated; the first is the MIME name
    const codepage_pair *pairs;    // for UTF-8 the marker list utf8_marker_pairs
};

constexpr int codepage_count = 35;
constexpr codepage_number codepage_ascii = 0;
constexpr codepage_number codepage_utf8 = 34;

// 35 rows and an end row of NULLs.
extern const codepage_entry codepage_table[codepage_count + 1];
extern const codepage_pair utf8_marker_pairs[1];

// The row that a label names as a whole: the row's own aliases and the
// labels the charset registries and the web give it.  ASCII case and the
// separators '-', '_', ' ' and ':' do not count ("ISO_8859-1:1987" and
// "iso8859-1-1987" are one label), nor do blanks or quotes around the name;
// -1 when no row has the label.
codepage_number find_codepage(const char *name);
// "none" for a number that names no row.
const char *codepage_display_name(codepage_number cp);
const char *codepage_mime_name(codepage_number cp);
int codepage_is_utf8(codepage_number cp);

// The code point of a byte in a code page: the byte itself below 0x80 or for
// a negative code page, -1 when the page does not map it (always so for
// UTF-8).
int byte_to_unicode(int byte, codepage_number cp);

// ---------------------------------------------------------------------------
// UTF-8

// The UTF-8 form of a code point (up to six bytes, no checks), NUL-terminated
// in a static buffer that the next call overwrites.
const char *utf8_encode(uint32_t codepoint);

// Decodes the character at *slot and advances *slot past what was read.
// Returns 0 for a NUL, for a byte that cannot begin a character (one byte
// consumed) and for a character cut short by a byte that is no continuation
// byte (that byte is not consumed).  Overlong forms are accepted.
uint32_t utf8_decode_next(const char **slot);

// The code point used in place of a malformed byte by the loops that go on
// decoding (upper-casing, matching).
constexpr uint32_t utf8_replacement_char = 0xFFFD;

// ---------------------------------------------------------------------------
// Translation tables

struct xlat_table;

// One entry per input byte: a NUL-terminated output text (empty: the byte is
// dropped), or, when nested, the table that the next input byte indexes.
struct xlat_entry {
    int32_t nested;
    union {
        const char *text;
        xlat_table *next;
    };
};

struct xlat_table {
    xlat_entry entry[256];
};

// The text an unmapped byte converts to; table entries are compared with it
// by address.
extern const char xlat_unmapped_text[2];
// Whether the table converts from UTF-8, whose unmapped characters are
// sequences of several bytes.
int xlat_table_from_utf8(const xlat_table *t);
// The bytes of the whole UTF-8 character at s when the table converts from
// UTF-8 and the character is complete, else 0.
int unmapped_utf8_length(const xlat_table *t, const unsigned char *s, uint32_t length);
// The columns a character takes on a terminal (set by start-up); none: 1.
extern int (*unmapped_char_columns_hook)(uint32_t codepoint);

// The table from one code page to another; NULL when either is -1.  The
// table is shared and stays valid only until another source (into UTF-8) or
// another pair is asked for, so ask for it right before converting.
xlat_table *xlat_table_for(codepage_number from, codepage_number to);

// A new NUL-terminated heap text (debug allocator; the caller frees it): the
// length bytes of text through the table (none: bytes are copied), with
// named and numeric entities expanded into the options' terminal code page
// unless options are NULL or their kind is plain text.  NUL bytes inside the
// length are copied.
char *convert_text(xlat_table *table, const char *text, int length, const format_options *options);

// At shutdown: releases what the two cached tables hold.
void free_xlat_tables(void);

// ---------------------------------------------------------------------------
// Single code points, entities, case

// The text of a code point in a code page, or NULL when it has none.  With
// may_transliterate an ASCII look-alike stands in for what the page lacks.
// The text is static (for a UTF-8 target, utf8_encode's buffer): copy it
// before the next call.
const char *codepoint_text(int codepoint, codepage_number cp, int may_transliterate);

// A new text: text held in code page `from` written in code page `to`,
// character by character, for a server to read.  What `to` lacks goes as a
// numeric character reference ("&#1055;"), as form values always have; the
// no-break marker byte is the no-break space, a malformed UTF-8 byte U+FFFD
// and a byte `from` does not define "*" (within one code page such bytes
// stay as they are).  Either code page -1: the text is copied.
char *recode_with_references(const char *text, codepage_number from, codepage_number to);

// The value of a numeric character reference's digits ("65", "x41"); -1 when
// malformed or above 0xFFFF.
int parse_numeric_entity(const char *digits, int length);

// The text of the entity whose name ("amp", "#65", "#x41") is the first
// length bytes at name, in that code page; NULL when there is none.  Static,
// like codepoint_text's.
const char *entity_text(const char *name, int length, codepage_number cp);

// Orders a table name against the first length bytes of a given name:
// 1 when the table name is greater, -1 when smaller, 0 when they are equal.
int compare_entity_name(const char *table_name, const char *given, int length);

// The upper-case form of a byte in a single-byte code page, or the byte.
int upcase_byte_in_codepage(int byte, codepage_number cp);
// Upper-cases *slot in place; for UTF-8 *slot is replaced by a new text and
// the old one freed.
void upcase_in_codepage(char **slot, codepage_number cp);
// The simple upper-case mapping of a code point (itself when it has none).
uint32_t upcase_codepoint(uint32_t c);
// A new UTF-8 text with every character upper-cased; a malformed byte
// becomes U+FFFD and the rest of the text follows.
char *utf8_upcase(const char *text);
// A new text: text (in code page cp) converted to UTF-8, then upper-cased.
char *to_upcased_utf8(const char *text, codepage_number cp);
// The number of bytes of text that matched when the whole upper-cased
// pattern matches at its start, else 0.
int utf8_match_upcased(const char *text, const char *pattern);

#endif
