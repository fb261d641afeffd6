// The Unicode characters of the legacy X keysyms that keyboard layouts for
// non-Latin scripts send; the table is generated (see its first line).
#ifndef ZIVRA_PLATFORM_PM_KEYSYM_UNICODE_H
#define ZIVRA_PLATFORM_PM_KEYSYM_UNICODE_H

#include <cstdint>

struct keysym_unicode_pair {
    uint32_t keysym;
    uint32_t code_point;
};

// Sorted by keysym.
extern const keysym_unicode_pair keysym_unicode_pairs[];
extern const int keysym_unicode_pair_count;

// The character of a keysym, or 0 when it stands for none (a function key,
// a dead key, a modifier).
uint32_t keysym_to_unicode(unsigned long keysym);

#endif
