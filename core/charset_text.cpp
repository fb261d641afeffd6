// Single code points as text in a code page (with transliteration), HTML
// character entities, and upper-casing for case-insensitive search.
#include "core/charset_tables.h"
#include "core/charsets.h"
#include "core/zivra.h"

namespace {

// What stands for U+0080..U+009F when the target is not UTF-8: documents
// that say ISO 8859-x but mean Windows-1252.  0: the character has no text.
constexpr int c1_remap_table[32] = {
    0x20AC, 0,      0x002A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0x005E, 0x2030, 0x0160,
    0x003C, 0x0152, 0,      0,      0,      0,      0x0060, 0x0027, 0x0022, 0x0022, 0x002A,
    0x2013, 0x2014, 0x007E, 0x2122, 0x0161, 0x003E, 0x0153, 0,      0,      0,
};

// Decodes the common two-byte sequences without the general decoder: for a
// lead 0xC2-0xDF and a continuation byte, the lead's payload shifted left
// by six; otherwise 0.  Indexed by (lead - 0x80) * 4 + (second byte >> 6).
struct utf8_pair_array {
    uint16_t value[512];
    constexpr utf8_pair_array() : value() {
        for (int lead = 0xC2; lead <= 0xDF; lead++) value[(lead - 0x80) * 4 + 2] = static_cast<uint16_t>((lead & 0x1F) << 6);
    }
};
constexpr utf8_pair_array utf8_pair_table;

// The next character of a UTF-8 text that does not end here.  A byte that
// does not begin a well-formed character is read as U+FFFD on its own, so
// the rest of the text still counts.
uint32_t next_char_lenient(const unsigned char **p) {
    const unsigned char *s = *p;
    if (s[0] < 0x80) {
        *p = s + 1;
        return s[0];
    }
    unsigned pair = s[0] < 0xE0 ? utf8_pair_table.value[(s[0] - 0x80) * 4 + (s[1] >> 6)] : 0;
    if (pair) {
        *p = s + 2;
        return pair | (s[1] & 0x3F);
    }
    const char *q = reinterpret_cast<const char *>(s);
    uint32_t c = utf8_decode_next(&q);
    if (!c) {
        *p = s + 1;
        return utf8_replacement_char;
    }
    *p = reinterpret_cast<const unsigned char *>(q);
    return c;
}

} // namespace

uint32_t upcase_codepoint(uint32_t c) {
    int lo = 0, hi = case_pair_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (case_pairs[mid].lower == c) return case_pairs[mid].upper;
        if (case_pairs[mid].lower < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return c;
}

const char *ascii_fallback_text(uint32_t codepoint) {
    int lo = 0, hi = ascii_fallback_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (ascii_fallback_table[mid].codepoint == codepoint) return ascii_fallback_table[mid].text;
        if (ascii_fallback_table[mid].codepoint < codepoint)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

const char *codepoint_text(int codepoint, codepage_number cp, int may_transliterate) {
    if (codepoint < 0) return nullptr;
    uint32_t c = static_cast<uint32_t>(codepoint);
    bool utf8 = codepage_is_utf8(cp);
    while (c > 127 && c != 0xA0 && c != 0xAD && !utf8) {
        if (c >= 0x80 && c <= 0x9F) {
            c = static_cast<uint32_t>(c1_remap_table[c - 0x80]);
            if (!c) return nullptr;
            continue;
        }
        if (cp >= 0 && cp < codepage_count)
            for (const codepage_pair *p = codepage_table[cp].pairs; p->byte; p++)
                if (p->codepoint == c) return one_byte_text(p->byte);
        return may_transliterate ? ascii_fallback_text(c) : nullptr;
    }
    if (c <= 127) return one_byte_text(c);
    if (c == 0xA0) return one_byte_text(1);
    if (c == 0xAD) return one_byte_text(0);
    return utf8_encode(c);
}

int parse_numeric_entity(const char *digits, int length) {
    if (length <= 0) return -1;
    int value = 0;
    // Up to the last Unicode code point: pages write emoji and other
    // characters beyond the 16-bit range as references too.
    if (digits[0] == 'x' || digits[0] == 'X') {
        if (length < 2 || length > 7) return -1;
        for (int i = 1; i < length; i++) {
            int d = ascii_upcase(static_cast<unsigned char>(digits[i]));
            if (d >= '0' && d <= '9')
                d -= '0';
            else if (d >= 'A' && d <= 'F')
                d -= 'A' - 10;
            else
                return -1;
            value = value * 16 + d;
        }
        return value > 0x10FFFF ? -1 : value;
    }
    if (length > 7) return -1;
    for (int i = 0; i < length; i++) {
        if (digits[i] < '0' || digits[i] > '9') return -1;
        value = value * 10 + (digits[i] - '0');
    }
    return value > 0x10FFFF ? -1 : value;
}

int compare_entity_name(const char *table_name, const char *given, int length) {
    const unsigned char *t = reinterpret_cast<const unsigned char *>(table_name);
    const unsigned char *g = reinterpret_cast<const unsigned char *>(given);
    for (int i = 0; i < length; i++) {
        if (!t[i] || t[i] < g[i]) return -1;
        if (g[i] < t[i]) return 1;
    }
    return t[length] ? 1 : 0;
}

const char *entity_text(const char *name, int length, codepage_number cp) {
    if (length <= 0) return nullptr;
    if (name[0] == '#') {
        if (length == 1) return nullptr;
        int value = parse_numeric_entity(name + 1, length - 1);
        if (value < 0) return nullptr;
        if (value < 32) value = 32;
        // Half of a UTF-16 pair is no character; written out it would be
        // a malformed sequence in the page's text.
        if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;
        return codepoint_text(value, cp, 1);
    }
    int lo = 0, hi = entity_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int order = compare_entity_name(entity_table[mid].name, name, length);
        if (!order) return codepoint_text(static_cast<int>(entity_table[mid].codepoint), cp, 1);
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int upcase_byte_in_codepage(int byte, codepage_number cp) {
    if (byte < 0x80) return ascii_upcase(byte);
    int c = byte_to_unicode(byte, cp);
    if (c < 0) return byte;
    uint32_t up = upcase_codepoint(static_cast<uint32_t>(c));
    if (up == static_cast<uint32_t>(c)) return byte;
    const char *t = codepoint_text(static_cast<int>(up), cp, 0);
    if (t && t[0] && !t[1]) return static_cast<unsigned char>(t[0]);
    return byte;
}

void upcase_in_codepage(char **slot, codepage_number cp) {
    if (codepage_is_utf8(cp)) {
        char *up = utf8_upcase(*slot);
        mem_free(*slot);
        *slot = up;
        return;
    }
    for (unsigned char *p = reinterpret_cast<unsigned char *>(*slot); *p; p++)
        *p = static_cast<unsigned char>(upcase_byte_in_codepage(*p, cp));
}

char *utf8_upcase(const char *text) {
    char *s = new_growing_string();
    int l = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        if (*p < 0x80) {
            append_char(&s, &l, static_cast<unsigned char>(ascii_upcase(*p++)));
            continue;
        }
        append_text(&s, &l, utf8_encode(upcase_codepoint(next_char_lenient(&p))));
    }
    return s;
}

char *to_upcased_utf8(const char *text, codepage_number cp) {
    char *utf8 = convert_text(xlat_table_for(cp, codepage_utf8), text, static_cast<int>(std::strlen(text)), nullptr);
    char *up = utf8_upcase(utf8);
    mem_free(utf8);
    return up;
}

int utf8_match_upcased(const char *text, const char *pattern) {
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern);
    while (*p) {
        uint32_t want = next_char_lenient(&p);
        if (!*t) return 0;
        if (upcase_codepoint(next_char_lenient(&t)) != want) return 0;
    }
    return static_cast<int>(t - reinterpret_cast<const unsigned char *>(text));
}

char *recode_with_references(const char *text, codepage_number from, codepage_number to) {
    if (from < 0 || from >= codepage_count || to < 0 || to >= codepage_count) return copy_text(text);
    bool from_utf8 = codepage_is_utf8(from), to_utf8 = codepage_is_utf8(to);
    char *s = new_growing_string();
    int l = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    // Within one code page every byte stays as it is, even one the page does
    // not define: only the no-break marker needs its real character.
    bool same = from == to;
    while (*p) {
        if (same && *p != 1) {
            append_char(&s, &l, *p++);
            continue;
        }
        uint32_t c;
        if (*p == 1) {
            // The converters' no-break marker stands for the character.
            c = 0xA0;
            p++;
        } else if (*p < 0x80) {
            c = *p++;
        } else if (from_utf8) {
            c = next_char_lenient(&p);
        } else {
            int u = byte_to_unicode(*p++, from);
            if (!u) continue;
            if (u < 0) {
                append_text(&s, &l, xlat_unmapped_text);
                continue;
            }
            c = static_cast<uint32_t>(u);
        }
        if (c < 0x80) {
            append_char(&s, &l, static_cast<unsigned char>(c));
            continue;
        }
        if (to_utf8) {
            append_text(&s, &l, utf8_encode(c));
            continue;
        }
        uint32_t byte = 0;
        for (const codepage_pair *q = codepage_table[to].pairs; q->byte && !byte; q++)
            if (q->codepoint == c) byte = q->byte;
        if (byte) {
            append_char(&s, &l, static_cast<unsigned char>(byte));
        } else {
            append_char(&s, &l, '&');
            append_char(&s, &l, '#');
            append_number(&s, &l, static_cast<long>(c));
            append_char(&s, &l, ';');
        }
    }
    return s;
}
