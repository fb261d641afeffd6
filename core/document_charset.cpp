// Choosing a document's code page from its header lines.
#include "core/document_charset.h"

#include "core/charset_tables.h"
#include "core/zivra.h"

namespace {

struct span {
    const char *start;
    size_t length;
};

// The value of the first "name:" line after *from (the first line of a
// header is its status line and never matches): after the colon and its
// blanks, up to the first control byte, trailing blanks cut.  *from moves
// past the match so that the next call finds the next such line.
bool header_field(const char **from, const char *name, span *value) {
    size_t n = std::strlen(name);
    for (const char *p = std::strchr(*from, '\n'); p; p = std::strchr(p + 1, '\n')) {
        const char *line = p + 1;
        if (compare_bytes_nocase(line, name, n) || line[n] != ':') continue;
        const char *v = line + n + 1;
        while (*v == ' ') v++;
        const char *e = v;
        while (static_cast<unsigned char>(*e) >= 0x20) e++;
        while (e > v && e[-1] == ' ') e--;
        *value = {v, static_cast<size_t>(e - v)};
        *from = v;
        return true;
    }
    return false;
}

// A "name=value" parameter after a ';' of a field value; the name matches
// ignoring ASCII case, and only when the '=' follows it.
bool header_param(span field, const char *name, span *value) {
    size_t n = std::strlen(name);
    const char *end = field.start + field.length;
    const char *p = field.start;
    for (;;) {
        while (p < end && *p != ';') p++;
        if (p >= end) return false;
        while (p < end && (*p == ';' || static_cast<unsigned char>(*p) <= 0x20)) p++;
        if (static_cast<size_t>(end - p) < n) return false;
        if (compare_bytes_nocase(p, name, n)) continue;
        p += n;
        while (p < end && static_cast<unsigned char>(*p) <= 0x20) p++;
        if (p >= end || *p != '=') continue;
        while (p < end && (static_cast<unsigned char>(*p) <= 0x20 || *p == '=')) p++;
        const char *v = p;
        while (p < end && *p != ';' && static_cast<unsigned char>(*p) >= 0x20) p++;
        *value = {v, static_cast<size_t>(p - v)};
        return true;
    }
}

} // namespace

xlat_table *select_document_charset(const char *header, int terminal_code_page, int assumed_code_page,
                                    int *code_page_out, int *status_out, int hard_assume) {
    int found = -1;
    span field, param;
    if (header) {
        // A charset in the HTTP field comes first; the head scan appends the
        // META declarations after it.
        for (const char *from = header; found < 0 && header_field(&from, "Content-Type", &field);)
            if (header_param(field, "charset", &param)) found = find_codepage_bytes(param.start, param.length);
        const char *from = header;
        if (found < 0 && header_field(&from, "Content-Charset", &field))
            found = find_codepage_bytes(field.start, field.length);
        from = header;
        if (found < 0 && header_field(&from, "Charset", &field)) found = find_codepage_bytes(field.start, field.length);
    }
    int status = found < 0 ? 1 : hard_assume ? 2 : 0;
    int chosen = found < 0 || hard_assume ? assumed_code_page : found;
    if (code_page_out) *code_page_out = chosen;
    if (status_out) *status_out = status;
    return xlat_table_for(chosen, terminal_code_page);
}

int text_is_utf8(const char *text, size_t length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *end = p + length;
    int complete = 0; // well-formed characters from 0x80 up seen so far
    while (p < end) {
        // Runs of ASCII, the most of nearly every page, go eight bytes at a time.
        uint64_t word;
        if (end - p >= 8 && (std::memcpy(&word, p, 8), !(word & 0x8080808080808080ull))) {
            p += 8;
            continue;
        }
        unsigned char b = *p;
        if (b < 0x80) {
            p++;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return 0;
        }
        p++;
        for (int k = 0; k < more; k++, p++) {
            if (p == end) return complete > 0;
            if (*p < (k ? 0x80 : lo) || *p > (k ? 0xBF : hi)) return 0;
        }
        complete++;
    }
    return complete > 0;
}
