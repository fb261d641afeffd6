// Character widths, clusters of combining marks, and UTF-8 text as cells.
#include "terminal/cells.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/charsets.h"
#include "core/zivra.h"

namespace {

bool in_ranges(const char_range *r, int count, uint32_t cp) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (cp < r[mid].first)
            hi = mid - 1;
        else if (cp > r[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// Clusters live as long as the process: cells of every document and screen
// may name them, and a page repeats the same few.
struct cluster_table {
    std::vector<std::string> texts;
    std::vector<uint32_t> bases;
    std::unordered_map<std::string, uint32_t> numbers;
};

cluster_table &clusters() {
    static cluster_table table;
    return table;
}

bool is_cluster(uint32_t ch) { return ch >= first_cluster && ch <= last_cluster; }

// A page may pile up marks or vary them without end: past these bounds
// further marks are left out, so the table stays small.
constexpr size_t cluster_text_limit = 32;
constexpr size_t cluster_count_limit = 1 << 16;

void append_code_point(std::string &s, uint32_t cp) { s += utf8_encode(cp); }

// A strict decoder: 2-4 byte forms, no overlong forms, no surrogates, at
// most U+10FFFF.  0 when no character starts here.
int decode_one(const unsigned char *s, int length, uint32_t *cp) {
    unsigned char b = s[0];
    int need;
    uint32_t v, min;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        need = 2, v = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3, v = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4, v = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (length < need) return 0;
    for (int i = 1; i < need; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return need;
}

// Characters that take no cell and are not written at all: the soft hyphen
// (as the 8-bit path drops it) and the invisible format characters, among
// them the direction overrides, which a terminal must not be handed.
} // namespace

bool char_left_out(uint32_t cp) {
    return cp == 0xAD || cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
           (cp >= 0xFFF9 && cp <= 0xFFFB);
}

int char_columns(uint32_t cp) {
    if (cp < 0x300) return 1;
    if (in_ranges(zero_width_ranges, zero_width_ranges_count, cp)) return 0;
    if (cp >= 0x1100 && in_ranges(wide_ranges, wide_ranges_count, cp)) return 2;
    return 1;
}

uint32_t join_combining(uint32_t character, uint32_t mark) {
    cluster_table &t = clusters();
    std::string text;
    if (is_cluster(character))
        text = t.texts[character - first_cluster];
    else
        append_code_point(text, character);
    if (text.size() >= cluster_text_limit) return character;
    append_code_point(text, mark);
    auto found = t.numbers.find(text);
    if (found != t.numbers.end()) return found->second;
    if (t.texts.size() >= cluster_count_limit) return character;
    uint32_t number = first_cluster + static_cast<uint32_t>(t.texts.size());
    t.bases.push_back(cluster_base(character));
    t.texts.push_back(text);
    t.numbers.emplace(std::move(text), number);
    return number;
}

uint32_t cluster_base(uint32_t character) {
    if (!is_cluster(character)) return character;
    return clusters().bases[character - first_cluster];
}

int cell_char_columns(uint32_t character) {
    if (character == cell_wide_tail) return 0;
    return char_columns(cluster_base(character)) == 2 ? 2 : 1;
}

void append_cell_utf8(char **s, int *l, uint32_t character) {
    if (character == cell_wide_tail) return;
    if (is_cluster(character)) {
        append_text(s, l, clusters().texts[character - first_cluster].c_str());
        return;
    }
    append_text(s, l, utf8_encode(character));
}

int utf8_to_cells(const unsigned char *text, int length, uint32_t *out) {
    int n = 0;
    for (int i = 0; i < length;) {
        if (text[i] < 0x80) {
            out[n++] = text[i++];
            continue;
        }
        uint32_t cp;
        int used = decode_one(text + i, length - i, &cp);
        if (!used) {
            cp = 0xFFFD;
            used = 1;
        }
        i += used;
        if (char_left_out(cp)) continue;
        int columns = char_columns(cp);
        if (columns == 0) {
            if (n && out[n - 1] == cell_wide_tail && n >= 2)
                out[n - 2] = join_combining(out[n - 2], cp);
            else if (n)
                out[n - 1] = join_combining(out[n - 1], cp);
            else
                out[n++] = join_combining(' ', cp);
            continue;
        }
        out[n++] = cp;
        if (columns == 2) out[n++] = cell_wide_tail;
    }
    return n;
}

int utf8_columns(const char *text, int length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int columns = 0, placed = 0;
    for (int i = 0; length < 0 ? s[i] != 0 : i < length;) {
        uint32_t cp;
        int rest = length < 0 ? 4 : length - i;
        int used = decode_one(s + i, rest, &cp);
        if (!used) cp = 0xFFFD, used = 1;
        i += used;
        int w = char_columns(cp);
        if (w == 0 && !placed) w = 1;
        columns += w;
        placed = 1;
    }
    return columns;
}

int utf8_bytes_in_columns(const char *text, int columns) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int used_columns = 0, i = 0;
    while (s[i]) {
        uint32_t cp;
        int used = decode_one(s + i, 4, &cp);
        if (!used) cp = 0xFFFD, used = 1;
        int w = char_columns(cp);
        if (w == 0 && i == 0) w = 1;
        if (used_columns + w > columns) break;
        used_columns += w;
        i += used;
    }
    return i;
}

int utf8_next(const char *text, int position, int length) {
    if (position >= length) return length;
    uint32_t cp;
    int used = decode_one(reinterpret_cast<const unsigned char *>(text) + position, length - position, &cp);
    int next = position + (used ? used : 1);
    return next > length ? length : next;
}

int utf8_previous(const char *text, int position) {
    if (position <= 0) return 0;
    // Walk from a few bytes back so that a broken sequence cannot mislead.
    int start = position - 4 < 0 ? 0 : position - 4;
    int p = start, last = position - 1;
    while (p < position) {
        int next = utf8_next(text, p, position);
        if (next >= position) {
            last = p;
            break;
        }
        p = next;
    }
    return last;
}
