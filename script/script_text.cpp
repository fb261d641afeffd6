/*
 * Converts text between the script engine's form and that of pages and terminals, and finds places
 * in engine text by 16-bit unit. The engine writes each unit as one to three bytes in the manner
 * of UTF-8, so a character above U+FFFF is two surrogates of three bytes each, joined again on the
 * way out. The count of units is worked out once and kept with the text; offset searches use it to
 * choose between no search for ASCII, eight bytes at a time for well-formed text and one unit at a
 * time for the rest. Terminal conversions go through UTF-8.
 */
#include "script/script_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/charset_tables.h"
#include "core/charsets.h"
#include "format/formatted_document.h"
#include "script/script_context.h"
#include "session/frames.h"

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Tests the top bits of eight bytes at once; memcpy does the load because the text need not be
// aligned.
bool bytes_are_ascii(const char *text, size_t length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < length; i++)
        if (p[i] & 0x80) return false;
    return true;
}

// The word a text keeps: its count of units plus one, and a mark when some
// byte begins no well-formed unit.  In a well-formed text every unit begins
// at a byte that is no continuation byte, so counting those counts units,
// eight bytes at a time.
constexpr uint32_t malformed_mark = 0x80000000u;

uint32_t count_units(const char *text, size_t length) {
    size_t units = 0;
    bool malformed = false;
    for (size_t at = 0; at < length; units++) {
        size_t from = at;
        uint32_t unit = unit_at(text, length, at, &at);
        // A byte of 0x80 or more that was taken alone is part of no well-formed unit.
        if (unit >= 0x80 && at == from + 1) malformed = true;
    }
    // The plus one keeps the word of an empty text apart from 0, which means not yet counted.
    return static_cast<uint32_t>(units + 1) | (malformed ? malformed_mark : 0);
}

uint32_t units_word(const char *text) {
    if (uint32_t word = js_text_units_word(text)) return word;
    size_t length = js_text_length(text);
    uint32_t word = bytes_are_ascii(text, length) ? static_cast<uint32_t>(length + 1) : count_units(text, length);
    // The cast is for the stored count only; the characters are not touched.
    js_set_text_units_word(const_cast<char *>(text), word);
    return word;
}

// The bytes of the word that begin a unit of a well-formed text.
int unit_starts_in(uint64_t word) {
    // A continuation byte has bit 7 set and bit 6 clear, and the shift brings bit 6 under bit 7 to
    // test both together. The multiplication then adds the eight flags up in the top byte. C3 A9
    // and six ASCII bytes hold one continuation byte, so the result is 7.
    uint64_t continuations = (word & ~(word << 1) & 0x8080808080808080ull) >> 7;
    return 8 - static_cast<int>((continuations * 0x0101010101010101ull) >> 56);
}

uint64_t word_at(const char *p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

} // namespace

// Needs at < length. A byte that begins no well-formed unit is returned as its own value and takes
// one byte, so a walk through any text moves forward. C3 A9 gives 0xE9 and moves two bytes on.
// Surrogates in three bytes are accepted, being units like others.
uint32_t unit_at(const char *text, size_t length, size_t at, size_t *next) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    unsigned char c = s[at];
    *next = at + 1;
    if (c < 0x80) return c;
    if (c >= 0xC2 && c < 0xE0 && at + 1 < length && continuation(s[at + 1])) {
        *next = at + 2;
        return (uint32_t{c} & 0x1F) << 6 | (s[at + 1] & 0x3F);
    }
    if (c >= 0xE0 && c < 0xF0 && at + 2 < length && continuation(s[at + 1]) && continuation(s[at + 2])) {
        uint32_t unit = (uint32_t{c} & 0x0F) << 12 | (uint32_t{s[at + 1]} & 0x3F) << 6 | (s[at + 2] & 0x3F);
        // A smaller value would have fitted in fewer bytes, so the sequence is not well formed.
        if (unit >= 0x800) {
            *next = at + 3;
            return unit;
        }
    }
    return c;
}

// The mark has to be removed before the extra one is subtracted.
size_t text_units(const char *text) { return (units_word(text) & ~malformed_mark) - 1; }

bool text_is_ascii(const char *text) { return text_units(text) == js_text_length(text); }

// The byte offset of unit number index, or the text's length when index lies past the last unit.
size_t unit_offset(const char *text, size_t index) {
    size_t length = js_text_length(text);
    uint32_t word = units_word(text);
    // One byte for each unit, so both offsets are the same.
    if (word - 1 == length) return std::min(index, length);
    size_t at = 0;
    if (word & malformed_mark) {
        for (; index && at < length; index--) unit_at(text, length, at, &at);
        return at;
    }
    for (; at + 8 <= length; at += 8) {
        size_t starts = static_cast<size_t>(unit_starts_in(word_at(text + at)));
        // The unit sought begins inside this word, so the byte loop takes over from its start.
        if (starts > index) break;
        index -= starts;
    }
    for (; at < length; at++) {
        // A word may end inside a unit; the rest of that unit is passed over here. In C3 A9 61,
        // unit 1 is found at offset 2.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (!index--) return at;
    }
    return length;
}

// The reverse of unit_offset: how many units begin before a byte offset. For C3 A9 61 and offset 2
// the answer is 1.
size_t units_before(const char *text, size_t offset) {
    uint32_t word = units_word(text);
    if (word - 1 == js_text_length(text)) return offset;
    size_t units = 0, at = 0;
    if (word & malformed_mark) {
        // The offset serves as the text's end, so no unit is read across it.
        for (; at < offset; units++) unit_at(text, offset, at, &at);
        return units;
    }
    for (; at + 8 <= offset; at += 8) units += static_cast<size_t>(unit_starts_in(word_at(text + at)));
    for (; at < offset; at++)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) units++;
    return units;
}

void count_joined_units(char *joined, const char *left, const char *right) {
    uint32_t a = js_text_units_word(left), b = js_text_units_word(right);
    // Only two well-formed texts keep their units when they meet: a byte of
    // either that begins no unit might begin one with the other's bytes.
    if (!a || !b || ((a | b) & malformed_mark)) return;
    // Each word is one more than its count, so one of the two extras goes: 3 and 2 units are
    // stored as 4 and 3, and 4 + 3 - 1 = 6 stands for 5.
    js_set_text_units_word(joined, a + b - 1);
}

// The caller vouches for count. The mark is inherited even when the bad bytes lie outside the
// part, which costs speed but changes no offset.
void count_units_of_part(char *part, size_t count, const char *whole) {
    js_set_text_units_word(part, static_cast<uint32_t>(count + 1) | (units_word(whole) & malformed_mark));
}

// Writes no closing zero and needs room for three bytes. Surrogates are written like other units.
// 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
int put_unit(char *out, uint32_t unit) {
    unit &= 0xFFFF;
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | unit >> 6);
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | unit >> 12);
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

char *text_of_units(const uint16_t *units, size_t count) {
    char *out = static_cast<char *>(js_mem_alloc(count * max_unit_bytes + 1));
    size_t n = 0;
    for (size_t i = 0; i < count; i++) n += static_cast<size_t>(put_unit(out + n, units[i]));
    out[n] = 0;
    js_set_text_length(out, n);
    js_set_text_units_word(out, static_cast<uint32_t>(count + 1));
    return out;
}

// ---- case ----

uint32_t unit_to_upper(uint32_t unit) {
    if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? unit - 32 : unit;
    uint32_t upper = upcase_codepoint(unit);
    // A capital beyond 0xFFFF does not fit in one unit, so the unit is left as it is.
    return upper <= 0xFFFF ? upper : unit;
}

uint32_t unit_to_lower(uint32_t unit) {
    if (unit < 0x80) return unit >= 'A' && unit <= 'Z' ? unit + 32 : unit;
    // The upper-case pairs read backwards.  Where several small letters
    // share a capital, the plain letter is the lower case of it, not a
    // final or symbol form: the first listed, but for three whose plain
    // letter comes after another.
    static std::vector<std::pair<uint32_t, uint32_t>> lower_of;
    // Built on the first call that needs it and kept from then on.
    if (lower_of.empty()) {
        for (int i = 0; i < case_pair_count; i++)
            if (case_pairs[i].upper <= 0xFFFF && case_pairs[i].lower <= 0xFFFF)
                lower_of.emplace_back(case_pairs[i].upper, case_pairs[i].lower);
        // The sort must be stable: std::unique below keeps the first of several pairs, which is
        // then the first listed.
        std::stable_sort(lower_of.begin(), lower_of.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[upper, lower] : lower_of) {
            if (upper == 0x3A3) lower = 0x3C3;  // sigma, not final sigma
            if (upper == 0x39C) lower = 0x3BC;  // mu, not the micro sign
            if (upper == 0x399) lower = 0x3B9;  // iota, not the subscript
        }
        lower_of.erase(std::unique(lower_of.begin(), lower_of.end(),
                                   [](const auto &a, const auto &b) { return a.first == b.first; }),
                       lower_of.end());
    }
    // The zero sorts before any small letter, so the search lands on the first pair for this
    // capital.
    auto found = std::lower_bound(lower_of.begin(), lower_of.end(), std::make_pair(unit, uint32_t{0}));
    return found != lower_of.end() && found->first == unit ? found->second : unit;
}

// ---- the page's side ----

namespace {

// The character at p in well-formed UTF-8, or U+FFFD for one byte.
uint32_t page_utf8_char(const unsigned char *p, const unsigned char *end, const unsigned char **next) {
    unsigned char c = *p;
    *next = p + 1;
    if (c < 0x80) return c;
    // The number of continuation bytes the lead byte calls for, or -1 when it cannot lead.
    int more = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
    if (more < 0 || end - p <= more) return 0xFFFD;
    // Keeps the lead byte's own bits: five, four or three of them for one, two or three further
    // bytes.
    uint32_t value = c & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        if (!continuation(p[i])) return 0xFFFD;
        value = value << 6 | (p[i] & 0x3F);
    }
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Rejects values written longer than needed, such as E0 80 80, and those past the last code
    // point. *next is still one byte on, so the following byte is tried afresh.
    if (value < least[more] || value > 0x10FFFF) return 0xFFFD;
    *next = p + 1 + more;
    return value;
}

// The byte of a code page for the character, or -1.
int page_byte_of(uint32_t c, int code_page) {
    if (c < 0x80) return static_cast<int>(c);
    if (code_page < 0 || code_page >= codepage_count) return -1;
    for (const codepage_pair *p = codepage_table[code_page].pairs; p->byte; p++)
        if (p->codepoint == c) return static_cast<int>(p->byte);
    return -1;
}

} // namespace

char *engine_text_from_page(const char *bytes, size_t length, int code_page) {
    bool utf8 = code_page < 0 || codepage_is_utf8(code_page);
    // ASCII bytes are the same on both sides, so they are copied whatever the code page.
    if (bytes_are_ascii(bytes, length)) return js_copy_text(bytes, length);
    // Each byte gives at most one unit of three bytes; four bytes give two.
    if (length > (2147483646u - js_block_header - 1) / max_unit_bytes) too_large_block(__FILE__, __LINE__);
    char *out = static_cast<char *>(js_mem_alloc(length * max_unit_bytes + 1));
    size_t n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes), *end = p + length;
    while (p < end) {
        uint32_t c;
        if (utf8) {
            c = page_utf8_char(p, end, &p);
        } else {
            int mapped = byte_to_unicode(*p++, code_page);
            c = mapped < 0 ? 0xFFFD : static_cast<uint32_t>(mapped);
        }
        if (c > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper part 0x3D gives D83D and whose lower ten bits,
            // 0x200, give DE00.
            c -= 0x10000;
            n += static_cast<size_t>(put_unit(out + n, 0xD800 + (c >> 10)));
            c = 0xDC00 + (c & 0x3FF);
        }
        n += static_cast<size_t>(put_unit(out + n, c));
    }
    out[n] = 0;
    js_set_text_length(out, n);
    return out;
}

// A negative code page means UTF-8. The result may hold zero bytes, so a caller that needs its
// true length passes out_length, which may be null. The block is released with mem_free.
char *page_text_from_engine(const char *text, size_t length, int code_page, unmapped_units unmapped,
                            size_t *out_length) {
    bool utf8 = code_page < 0 || codepage_is_utf8(code_page);
    std::string out;
    out.reserve(length);
    for (size_t at = 0; at < length;) {
        uint32_t c = unit_at(text, length, at, &at);
        if (c >= 0xD800 && c < 0xDC00 && at < length) {
            size_t after;
            // Looks ahead without moving on: unless this is a low surrogate, it is read again as
            // the next character.
            uint32_t low = unit_at(text, length, at, &after);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at = after;
            }
        }
        // A surrogate without its partner is no character.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (utf8) {
            out += utf8_encode(c);
        } else if (int byte = page_byte_of(c, code_page); byte >= 0) {
            out += static_cast<char>(byte);
        } else if (unmapped == unmapped_units::references) {
            // U+20AC, absent from the code page, becomes "&#8364;".
            out += "&#" + std::to_string(c) + ";";
        } else {
            out += '?';
        }
    }
    if (out_length) *out_length = out.size();
    return copy_bytes(out.data(), out.size());
}

// The -1 for a frame without a document makes the conversions above use UTF-8.
int frame_code_page(const frame_data *frame) {
    return frame && frame->document ? frame->document->code_page : -1;
}

char *terminal_text_from_engine(const char *text, size_t length, const frame_data *frame) {
    size_t utf8_length;
    char *utf8 = page_text_from_engine(text, length, -1, unmapped_units::question_mark, &utf8_length);
    strip_control_chars(utf8);
    // Stripping can shorten the text, so the length from the conversion no longer holds.
    utf8_length = strlen(utf8);
    if (!frame || !frame->document) return utf8;
    int terminal = frame->document->options.terminal_code_page;
    char *shown = convert_text(xlat_table_for(codepage_utf8, terminal), utf8, static_cast<int>(utf8_length), nullptr);
    mem_free(utf8);
    return shown;
}

char *utf8_from_terminal(const char *text, const frame_data *frame) {
    if (!frame || !frame->document) return copy_text(text);
    // The no-break space the terminal's side marks with a byte of its own
    // becomes the character again.
    return recode_with_references(text, frame->document->options.terminal_code_page, codepage_utf8);
}

// The UTF-8 text in between is freed here; the result lives on the engine's heap.
char *engine_text_from_terminal(const char *text, const frame_data *frame) {
    char *utf8 = utf8_from_terminal(text, frame);
    char *engine = engine_text_from_page(utf8, strlen(utf8), -1);
    mem_free(utf8);
    return engine;
}
