// Code pages, UTF-8, the byte translation tables and whole-text conversion.
#include "core/charsets.h"

#include "core/charset_tables.h"
#include "core/format_options.h"
#include "core/zivra.h"

const char xlat_unmapped_text[2] = "*";
int xlat_build_count;

namespace {

// One two-byte text {byte, NUL} per byte value: every table entry that maps
// a byte to a single byte points in here.  Entry 0 is the empty text and
// entry 1 the no-break byte.
struct one_byte_text_array {
    char text[256][2];
    constexpr one_byte_text_array() : text() {
        for (int i = 0; i < 256; i++) {
            text[i][0] = static_cast<char>(i);
            text[i][1] = 0;
        }
    }
};
constexpr one_byte_text_array one_byte_texts;

inline bool valid_codepage(codepage_number cp) { return cp >= 0 && cp < codepage_count; }

// Payload bits that a lead byte carries; 0 for bytes that cannot lead.
struct utf8_lead_bits_table {
    unsigned char bits[256];
    constexpr utf8_lead_bits_table() : bits() {
        for (int i = 0; i < 256; i++) {
            bits[i] = i == 0 ? 0 : i < 0x80 ? 7 : i < 0xC0 ? 0 : i < 0xE0 ? 5 : i < 0xF0 ? 4 : i < 0xF8 ? 3 : i < 0xFC ? 2 : i < 0xFE ? 1 : 0;
        }
    }
};
constexpr utf8_lead_bits_table utf8_lead_bits;

char utf8_buffer[7];

// The to-UTF-8 table, kept for the last source asked; its entries 128-255
// are heap texts of ours.
xlat_table to_utf8_table;
bool to_utf8_built;
codepage_number to_utf8_source = -1;

// The table between two code pages (or from UTF-8), kept for the last pair
// asked; its nested tables are heap blocks of ours.
xlat_table pair_table;
bool pair_built;
codepage_number pair_from = -1, pair_to = -1;

void reset_table(xlat_table *t) {
    for (int i = 0; i < 256; i++) {
        t->entry[i].nested = 0;
        t->entry[i].text = i < 128 ? one_byte_text(static_cast<unsigned>(i)) : xlat_unmapped_text;
    }
}

void free_nested_tables(xlat_table *t) {
    for (int i = 0; i < 256; i++) {
        if (!t->entry[i].nested) continue;
        free_nested_tables(t->entry[i].next);
        mem_free(t->entry[i].next);
        t->entry[i].nested = 0;
        t->entry[i].text = xlat_unmapped_text;
    }
}

// Adds the UTF-8 sequence of a code point to the pair table; the first text
// given for a sequence stays.
void insert_utf8_sequence(uint32_t codepoint, const char *text) {
    if (codepoint < 0x80) return;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8_encode(codepoint));
    xlat_table *t = &pair_table;
    for (; s[1]; s++) {
        xlat_entry *e = &t->entry[*s];
        if (!e->nested) {
            if (e->text != xlat_unmapped_text) internal_error("bad utf encoding #1");
            xlat_table *n = mem_alloc_array(xlat_table, 1);
            reset_table(n);
            e->nested = 1;
            e->next = n;
        }
        t = e->next;
    }
    xlat_entry *e = &t->entry[*s];
    if (e->nested) internal_error("bad utf encoding #2");
    if (e->text == xlat_unmapped_text) e->text = text;
}

void free_to_utf8_texts() {
    for (int i = 128; i < 256; i++) {
        if (to_utf8_table.entry[i].text) mem_free(const_cast<char *>(to_utf8_table.entry[i].text));
        to_utf8_table.entry[i].text = nullptr;
    }
}

void build_to_utf8_table(codepage_number from) {
    if (!to_utf8_built) {
        std::memset(&to_utf8_table, 0, sizeof to_utf8_table);
        to_utf8_built = true;
    } else {
        free_to_utf8_texts();
    }
    xlat_build_count++;
    for (int i = 0; i < 128; i++) {
        to_utf8_table.entry[i].nested = 0;
        to_utf8_table.entry[i].text = one_byte_text(static_cast<unsigned>(i));
    }
    if (codepage_is_utf8(from)) {
        for (int i = 128; i < 256; i++) to_utf8_table.entry[i].text = copy_text(one_byte_text(static_cast<unsigned>(i)));
    } else {
        // The no-break space and the soft hyphen follow the same rule here as
        // in every other target, so codepoint_text makes each entry.
        for (const codepage_pair *p = codepage_table[from].pairs; p->byte; p++) {
            xlat_entry &e = to_utf8_table.entry[p->byte & 0xFF];
            if (!e.text) e.text = copy_text(codepoint_text(static_cast<int>(p->codepoint), codepage_utf8, 0));
        }
        for (int i = 128; i < 256; i++)
            if (!to_utf8_table.entry[i].text) to_utf8_table.entry[i].text = copy_text(xlat_unmapped_text);
    }
    to_utf8_source = from;
}

void build_pair_table(codepage_number from, codepage_number to) {
    free_nested_tables(&pair_table);
    reset_table(&pair_table);
    xlat_build_count++;
    if (codepage_is_utf8(from)) {
        for (const codepage_pair *p = codepage_table[to].pairs; p->byte; p++) {
            const char *text = p->codepoint == 0xA0   ? one_byte_text(1)
                               : p->codepoint == 0xAD ? one_byte_text(0)
                                                      : one_byte_text(p->byte);
            insert_utf8_sequence(p->codepoint, text);
        }
        for (int i = 0; i < ascii_fallback_count; i++)
            if (ascii_fallback_table[i].codepoint >= 128)
                insert_utf8_sequence(ascii_fallback_table[i].codepoint, ascii_fallback_table[i].text);
        return;
    }
    for (int b = 128; b < 256; b++) {
        int cp = byte_to_unicode(b, from);
        if (cp < 0) continue;
        const char *text = codepoint_text(cp, to, 1);
        if (text) pair_table.entry[b].text = text;
    }
}

// Output of convert_text: grows by doubling, so a long text is not copied
// over and over.
struct output_buffer {
    char *data;
    uint32_t length;
    uint32_t size;

    // Room for at least `more` further bytes and the NUL.
    void reserve(uint32_t more) {
        if (length + more < size) return;
        uint64_t want = static_cast<uint64_t>(length) + more + 1;
        if (want > 0x7FFFFFBFu) too_large_block(__FILE__, __LINE__);
        uint64_t n = size;
        while (n < want) n *= 2;
        if (n > 0x7FFFFFC0u) n = 0x7FFFFFC0u;
        data = static_cast<char *>(mem_realloc(data, static_cast<long>(n)));
        size = static_cast<uint32_t>(n);
    }
    void put(char c) { data[length++] = c; }
    // Texts in the tables are short (at most eight bytes); longer ones take
    // the slow path.
    void put_text(const char *t) {
        while (*t) {
            reserve(16);
            for (int k = 0; k < 15 && *t; k++) data[length++] = *t++;
        }
    }
};

} // namespace

const char *one_byte_text(unsigned b) { return one_byte_texts.text[b & 0xFF]; }

// ---------------------------------------------------------------------------
// Names

codepage_number find_codepage_bytes(const char *name, size_t length) {
    if (!name) return -1;
    // Header values and option texts may carry blanks or quotes around the
    // name; the name itself must then match a label whole.
    while (length && (static_cast<unsigned char>(*name) <= 0x20 || *name == '"' || *name == '\'')) name++, length--;
    while (length && (static_cast<unsigned char>(name[length - 1]) <= 0x20 || name[length - 1] == '"' ||
                      name[length - 1] == '\''))
        length--;
    // Every label is far shorter than this; a longer name is none of them.
    char folded[48];
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c == '-' || c == '_' || c == ' ' || c == ':') continue;
        if (n == sizeof folded - 1) return -1;
        folded[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!n) return -1;
    folded[n] = 0;
    int lo = 0, hi = codepage_label_count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int order = std::strcmp(codepage_label_table[mid].label, folded);
        if (!order) return codepage_label_table[mid].row;
        if (order < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

codepage_number find_codepage(const char *name) {
    if (!name) return -1;
    return find_codepage_bytes(name, std::strlen(name));
}

const char *codepage_display_name(codepage_number cp) {
    return valid_codepage(cp) ? codepage_table[cp].display_name : "none";
}

const char *codepage_mime_name(codepage_number cp) {
    return valid_codepage(cp) ? codepage_table[cp].aliases[0] : "none";
}

int codepage_is_utf8(codepage_number cp) { return valid_codepage(cp) && codepage_table[cp].pairs == utf8_marker_pairs; }

int byte_to_unicode(int byte, codepage_number cp) {
    if (byte < 0x80 || !valid_codepage(cp)) return byte;
    for (const codepage_pair *p = codepage_table[cp].pairs; p->byte; p++)
        if (p->byte == static_cast<uint32_t>(byte)) return static_cast<int>(p->codepoint);
    return -1;
}

// ---------------------------------------------------------------------------
// UTF-8

const char *utf8_encode(uint32_t c) {
    std::memset(utf8_buffer, 0, sizeof utf8_buffer);
    int n;
    unsigned char lead;
    if (c <= 0x7F) {
        utf8_buffer[0] = static_cast<char>(c);
        return utf8_buffer;
    } else if (c <= 0x7FF) {
        n = 2, lead = 0xC0;
    } else if (c <= 0xFFFF) {
        n = 3, lead = 0xE0;
    } else if (c <= 0x1FFFFF) {
        n = 4, lead = 0xF0;
    } else if (c <= 0x3FFFFFF) {
        n = 5, lead = 0xF8;
    } else {
        n = 6, lead = 0xFC;
    }
    for (int k = n - 1; k > 0; k--) {
        utf8_buffer[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    utf8_buffer[0] = static_cast<char>(lead | c);
    return utf8_buffer;
}

uint32_t utf8_decode_next(const char **slot) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*slot);
    unsigned bits = utf8_lead_bits.bits[*p];
    uint32_t value = *p & ((1u << bits) - 1);
    p++;
    *slot = reinterpret_cast<const char *>(p);
    if (!bits) return 0;
    for (unsigned k = bits; k < 6 && bits != 7; k++) {
        if ((*p & 0xC0) != 0x80) {
            *slot = reinterpret_cast<const char *>(p);
            return 0;
        }
        value = (value << 6) | (*p & 0x3F);
        p++;
    }
    *slot = reinterpret_cast<const char *>(p);
    return value;
}

// ---------------------------------------------------------------------------
// Translation tables

xlat_table *xlat_table_for(codepage_number from, codepage_number to) {
    if (!valid_codepage(from) || !valid_codepage(to)) return nullptr;
    if (codepage_is_utf8(to)) {
        if (!to_utf8_built || from != to_utf8_source) build_to_utf8_table(from);
        return &to_utf8_table;
    }
    if (!pair_built) {
        std::memset(&pair_table, 0, sizeof pair_table);
        reset_table(&pair_table);
        pair_built = true;
    }
    if (from == pair_from && to == pair_to) return &pair_table;
    pair_from = from;
    pair_to = to;
    build_pair_table(from, to);
    return &pair_table;
}

int xlat_table_from_utf8(const xlat_table *t) { return t && t == &pair_table && codepage_is_utf8(pair_from); }

int (*unmapped_char_columns_hook)(uint32_t codepoint);

int unmapped_utf8_length(const xlat_table *t, const unsigned char *s, uint32_t length) {
    unsigned char c = s[0];
    if (c < 0xC2 || c > 0xF4 || !xlat_table_from_utf8(t)) return 0;
    uint32_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length < need) return 0;
    for (uint32_t k = 1; k < need; k++)
        if ((s[k] & 0xC0) != 0x80) return 0;
    return static_cast<int>(need);
}

void free_xlat_tables(void) {
    if (to_utf8_built) {
        free_to_utf8_texts();
        to_utf8_built = false;
        to_utf8_source = -1;
    }
    if (pair_built) {
        free_nested_tables(&pair_table);
        pair_built = false;
        pair_from = pair_to = -1;
    }
}

char *convert_text(xlat_table *table, const char *text, int length, const format_options *options) {
    if (length < 0) length = 0;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    uint32_t n = static_cast<uint32_t>(length);
    if (!table && !std::memchr(text, '&', n)) return copy_bytes(text, n);
    bool entities = options && options->kind != format_kind_plain_text;
    output_buffer out = {static_cast<char *>(mem_alloc(64)), 0, 64};
    uint32_t i = 0;
    while (i < n) {
        out.reserve(16);
        unsigned char b = in[i];
        if (b < 0x80 && b != '&') {
            out.put(static_cast<char>(b));
            i++;
        } else if (b >= 0x80 && table) {
            const xlat_entry *e = &table->entry[b];
            uint32_t k = i + 1;
            while (e->nested && k < n) {
                // Only a continuation byte goes on with the sequence; any other
                // byte ends a malformed one, which becomes the unmapped marker,
                // and is then looked at on its own.
                if ((in[k] & 0xC0) != 0x80) break;
                e = &e->next->entry[in[k]];
                k++;
            }
            int whole = e->text == xlat_unmapped_text && !e->nested ? unmapped_utf8_length(table, in + i, n - i) : 0;
            if (whole) {
                // One mark for a character the target lacks, as wide as the
                // character, not one for each of its bytes.
                const char *p = text + i;
                uint32_t cp = utf8_decode_next(&p);
                int columns = unmapped_char_columns_hook ? unmapped_char_columns_hook(cp) : 1;
                for (int c = 0; c < (columns > 1 ? 2 : 1); c++) out.put('*');
                i += static_cast<uint32_t>(whole);
            } else if (!e->nested) {
                out.put_text(e->text);
                i = k;
            } else if (k < n) {
                out.put_text(xlat_unmapped_text);
                i = k;
            } else {
                out.put(static_cast<char>(b));
                i++;
            }
        } else if (b >= 0x80) {
            out.put(static_cast<char>(b));
            i++;
        } else if (entities) {
            uint32_t end = i + 1;
            while (end < n && in[end] != ';' && in[end] != '&' && in[end] > 0x20) end++;
            const char *t = entity_text(text + i + 1, static_cast<int>(end - i - 1), options->terminal_code_page);
            if (t) {
                out.put_text(t);
                i = end < n && in[end] == ';' ? end + 1 : end;
            } else {
                out.put('&');
                i++;
            }
        } else {
            out.put('&');
            i++;
        }
    }
    out.data[out.length] = 0;
    return out.data;
}
