/*
 * Turns a keysym into its character by trying the ranges that convert by arithmetic, then the
 * keypad signs, then a binary search of the sorted table.
 */
#include "platform/pm/keysym_unicode.h"

#include <X11/keysym.h>

#include <algorithm>

uint32_t keysym_to_unicode(unsigned long sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<uint32_t>(sym);
    // The low 24 bits are the code point itself: 0x010020ac gives 0x20ac, the euro sign.
    if ((sym & 0xff000000) == 0x01000000) return static_cast<uint32_t>(sym & 0x00ffffff);
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<uint32_t>('0' + (sym - XK_KP_0));
    switch (sym) {
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    default: break;
    }
    // Layouts for Cyrillic, Greek, Hebrew, Thai and other scripts send the
    // old keysyms of their letters, not the Unicode ones.
    const keysym_unicode_pair *end = keysym_unicode_pairs + keysym_unicode_pair_count;
    const keysym_unicode_pair *p = std::lower_bound(
        keysym_unicode_pairs, end, sym, [](const keysym_unicode_pair &a, unsigned long k) { return a.keysym < k; });
    // The search stops at the first entry not below sym, which may be end or a larger keysym, so
    // both are ruled out first.
    return p != end && p->keysym == sym ? p->code_point : 0;
}
