// The generated tables behind the character-set unit (core/charset_data.cpp,
// written by tools/gen_charset_data.py), for the unit itself and its tests.
#ifndef ZIVRA_CORE_CHARSET_TABLES_H
#define ZIVRA_CORE_CHARSET_TABLES_H

#include <cstddef>

#include "core/charsets.h"

// A code-page label in its folded form (see find_codepage); ordered by the
// bytes of the label.
struct codepage_label_row {
    const char *label;
    int row;
};

// An ASCII look-alike for a code point; ordered by code point.
struct ascii_fallback_row {
    uint32_t codepoint;
    const char *text;
};

// An HTML character entity; ordered by the bytes of the name.
struct entity_row {
    const char *name;
    uint32_t codepoint;
};

// A lower-case letter and its upper-case form; ordered by the lower one.
struct case_pair {
    uint32_t lower;
    uint32_t upper;
};

extern const codepage_label_row codepage_label_table[];
extern const int codepage_label_count;
extern const ascii_fallback_row ascii_fallback_table[];
extern const int ascii_fallback_count;
extern const entity_row entity_table[];
extern const int entity_count;
extern const case_pair case_pairs[];
extern const int case_pair_count;

// The static one-byte text {b, NUL}: entry 0 is the empty text, entry 1 the
// no-break byte.
const char *one_byte_text(unsigned b);

// find_codepage over a text that need not end in a NUL.
codepage_number find_codepage_bytes(const char *name, size_t length);

// The ASCII look-alike of a code point, NULL when there is none.
const char *ascii_fallback_text(uint32_t codepoint);

// How often a translation table was filled; tests read it to see the caches
// at work.
extern int xlat_build_count;

#endif
