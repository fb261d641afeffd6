/*
 * Finds tags in raw document bytes and reads single values out of them. next_html_tag hops from
 * '<' to '<', leaves declarations to skip_html_comment and checks other candidates with parse_tag,
 * which yields pointers into the document and copies nothing. The attribute pointer then goes to
 * attribute_value_in_mode, which returns a heap copy; the colour, number and width readers work on
 * such a copy and free it. The look-ups get no end pointer, so parse_tag should have accepted the
 * tag first. Colour permission, code page and available width come from the shared parse_options,
 * graphics_mode and html_stack.
 */
#include "html/tag_scanner.h"

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/zivra.h"
#include "html/element_stack.h"
#include "html/neighbours.h"
#include "terminal/message_box.h"

#include <cstdlib>

static inline unsigned char byte_at(const char *p) { return static_cast<unsigned char>(*p); }

// The out pointers are written only once the whole tag is accepted, so they stay untouched on -1.
// For <a href="x"> the name has length 1, attributes points at the h and after is just past the
// '>'. Running into end at any step fails, so a tag cut off by the end of the text is malformed.
int parse_tag(const char *pos, const char *end, const char **name, int *name_length, const char **attributes,
              const char **after) {
    if (end - pos < 3 || *pos != '<') return -1;
    const char *p = pos + 1;
    const char *name_start = p;
    // name_start is already set, so the '/' stays in the name: </b> gives "/b" with length 2.
    if (*p == '/') p++;
    if (!is_tag_name_char(byte_at(p))) return -1;
    while (p < end && (is_tag_name_char(byte_at(p)) || *p == '=')) p++;
    if (p >= end) return -1;
    int length = static_cast<int>(p - name_start);
    while (p < end && (is_html_space(byte_at(p)) || *p == '/' || *p == ':')) p++;
    if (p >= end) return -1;
    // The loop before this has passed '/' and ':', so <br/> ends without attributes and <o:p>
    // gives the name o with p as its first attribute.
    if (!is_attribute_char(byte_at(p)) && *p != '>' && *p != '<') return -1;
    const char *attr = p;
    for (;;) {
        while (p < end && is_html_space(byte_at(p))) p++;
        if (p >= end) return -1;
        // A '<' ends the tag as '>' does, so a tag left open before the next one is still
        // accepted.
        if (*p == '>' || *p == '<') break;
        if (!is_attribute_char(byte_at(p))) return -1;
        while (p < end && is_attribute_char(byte_at(p))) p++;
        while (p < end && is_html_space(byte_at(p))) p++;
        if (p >= end) return -1;
        if (*p == '=') {
            p++;
            while (p < end && is_html_space(byte_at(p))) p++;
            if (p >= end) return -1;
            if (*p == '"' || *p == '\'') {
                char quote = *p++;
                const char *close = static_cast<const char *>(std::memchr(p, quote, static_cast<size_t>(end - p)));
                // attribute_value_in_mode looks for the closing quote with strchr, which stops at
                // a zero byte, so a quoted value holding one is refused here.
                if (!close || std::memchr(p, 0, static_cast<size_t>(close - p))) return -1;
                p = close + 1;
            } else {
                while (p < end && !is_html_space(byte_at(p)) && *p != '>' && *p != '<') p++;
            }
        }
    }
    if (name) {
        *name = name_start;
        if (name_length) *name_length = length;
    }
    if (attributes) *attributes = attr;
    // The '>' is consumed but a '<' is not: after <b in <b<i> the scan goes on at the '<' of <i>.
    if (after) *after = *p == '>' ? p + 1 : p;
    return 0;
}

// Expands entities into the document's own code page, so the value stays in
// the code page of the text around it.
static char *expand_value_entities(char *value, int length) {
    // Without an '&' the same buffer goes back. Otherwise it is freed and replaced, so the caller
    // must go on with the result only.
    if (!std::memchr(value, '&', static_cast<size_t>(length))) return value;
    format_options options = *parse_options;
    options.terminal_code_page = parse_options->used_code_page;
    char *expanded = convert_text(nullptr, value, length, &options);
    mem_free(value);
    return expanded;
}

// Steps over the value of each pair that doesn't match, so text inside a value is not taken for a
// name. The walk ends at '>', '<' or a byte that can't start a name, a zero byte included. The
// caller frees the result.
char *attribute_value_in_mode(const char *attributes, const char *name, int mode) {
    const char *p = attributes;
    if (!p) return nullptr;
    for (;;) {
        while (is_html_space(byte_at(p))) p++;
        if (*p == '>' || *p == '<' || !is_attribute_char(byte_at(p))) return nullptr;
        const char *s = p;
        const char *n = name;
        while (*n && is_attribute_char(byte_at(s)) && ascii_upcase(byte_at(s)) == ascii_upcase(byte_at(n))) s++, n++;
        // Both names must end together: "col" finds col="2" but not color="red".
        int matched = !*n && !is_attribute_char(byte_at(s));
        while (is_attribute_char(byte_at(p))) p++;
        while (is_html_space(byte_at(p))) p++;
        // The value is found first and copied once, at its full size.
        const char *from = p, *to = p;
        bool quoted = false;
        if (*p == '=') {
            p++;
            while (is_html_space(byte_at(p))) p++;
            if (*p == '"' || *p == '\'') {
                char quote = *p++;
                const char *close = std::strchr(p, quote);
                if (!close) return nullptr;
                from = p;
                to = close;
                quoted = true;
                p = close + 1;
            } else {
                from = p;
                while (*p && !is_html_space(byte_at(p)) && *p != '>' && *p != '<') p++;
                to = p;
            }
        }
        if (!matched) continue;
        int length = 0;
        // The filters below only drop or replace bytes, so the raw length plus the zero is enough.
        char *value = static_cast<char *>(mem_alloc(static_cast<long>(to - from) + 1));
        // Only a quoted value can hold line breaks, as an unquoted one ends at white space. A
        // quoted a, CR, LF, b becomes "a b" in normal mode and "ab" in URL mode.
        if (quoted && mode != attribute_mode_raw) {
            for (const char *c = from; c < to; c++) {
                unsigned char b = byte_at(c);
                if (b == 13) continue;
                if (b == 9 || b == 10) {
                    if (mode == attribute_mode_normal) value[length++] = ' ';
                    continue;
                }
                value[length++] = static_cast<char>(b);
            }
        } else {
            length = static_cast<int>(to - from);
            std::memcpy(value, from, static_cast<size_t>(length));
        }
        value[length] = 0;
        value = expand_value_entities(value, length);
        // Comes after the expansion, so 1 bytes from convert_text are caught too, and before the
        // trimming, which then removes them at the ends.
        for (char *c = value; *c; c++)
            if (*c == 1) *c = ' ';
        // Trailing spaces go first, so a value of nothing but spaces brings l to 0, keeps b at 0
        // and ends as "". The ranges can overlap, hence memmove.
        if (mode != attribute_mode_raw) {
            size_t l = std::strlen(value), b = 0;
            while (l && value[l - 1] == ' ') l--;
            while (b < l && value[b] == ' ') b++;
            std::memmove(value, value + b, l - b);
            value[l - b] = 0;
        }
        dbg_set_comment(value, name, std::strlen(name));
        return value;
    }
}

char *attribute_value(const char *attributes, const char *name) {
    return attribute_value_in_mode(attributes, name, attribute_mode_normal);
}
char *attribute_url_value(const char *attributes, const char *name) {
    return attribute_value_in_mode(attributes, name, attribute_mode_url);
}
char *attribute_raw_value(const char *attributes, const char *name) {
    return attribute_value_in_mode(attributes, name, attribute_mode_raw);
}

// Follows the same walk as attribute_value_in_mode but allocates nothing. The prefix "on" is found
// in onclick; an empty prefix matches the first attribute.
int has_attribute_prefix(const char *attributes, const char *prefix) {
    const char *p = attributes;
    if (!p) return 0;
    for (;;) {
        while (is_html_space(byte_at(p))) p++;
        if (*p == '>' || *p == '<' || !is_attribute_char(byte_at(p))) return 0;
        const char *s = p;
        const char *n = prefix;
        while (*n && is_attribute_char(byte_at(s)) && ascii_upcase(byte_at(s)) == ascii_upcase(byte_at(n))) s++, n++;
        if (!*n) return 1;
        while (is_attribute_char(byte_at(p))) p++;
        while (is_html_space(byte_at(p))) p++;
        if (*p != '=') continue;
        p++;
        while (is_html_space(byte_at(p))) p++;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            while (*p && *p != quote) p++;
            // A value left open ends every look-up, as attribute_value's does.
            if (!*p) return 0;
            p++;
        } else {
            while (*p && !is_html_space(byte_at(p)) && *p != '>' && *p != '<') p++;
        }
    }
}

// An attribute without '=' counts as present, since its value is "" and not NULL.
int has_attribute(const char *attributes, const char *name) {
    char *v = attribute_raw_value(attributes, name);
    if (!v) return 0;
    mem_free(v);
    return 1;
}

char *target_attribute(const char *attributes) { return attribute_value(attributes, "target"); }

void replace_from_attribute(const char *attributes, const char *name, char **slot) {
    char *v = attribute_value(attributes, name);
    if (!v) return;
    if (*slot) mem_free(*slot);
    *slot = v;
}

// The list owns the text in *out, so the caller must not free it. An absent attribute leaves *out
// alone, so it needs a value beforehand.
void attribute_to_owned_blocks(const char *attributes, const char *name, char **out, owned_blocks **blocks) {
    char *v = attribute_value(attributes, name);
    if (!v) return;
    *out = v;
    owned_blocks_add(blocks, v, nullptr);
}

// A comment closes at "--", then any dashes or white space, then '>', so "-- >" and "--->" both
// close it. Other declarations end at the first '>'.
const char *skip_html_comment(const char *pos, const char *end) {
    if (end - pos >= 4 && pos[2] == '-' && pos[3] == '-') {
        const char *p = pos + 4;
        while (p < end) {
            if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
                p += 2;
                while (p < end && (*p == '-' || is_html_space(byte_at(p)))) p++;
                if (p >= end) return end;
                if (*p == '>') return p + 1;
                // This "--" was followed by other text: in "<!-- a -- b -->" the search goes on at
                // the b.
                continue;
            }
            p++;
        }
        return end;
    }
    const char *p = pos + 2;
    while (p < end && *p != '>') p++;
    return p < end ? p + 1 : end;
}

// parse_color scans from the top, so the order of the rows carries no meaning. Each rgb holds red
// in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
const named_color named_colors[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};
static_assert(sizeof named_colors / sizeof named_colors[0] == named_color_count);

// Text without '#' is tried as a name and then as six hex digits; text with '#' only as digits.
// "#FF8C00" gives 255, 140, 0, while "#FFF" fails the length test.
int parse_color(const char *text, unsigned char *rgb) {
    const char *hex = text;
    if (*text == '#') {
        hex = text + 1;
    } else {
        for (const named_color &c : named_colors)
            if (!compare_texts_nocase(c.name, text)) {
                rgb[0] = static_cast<unsigned char>(c.rgb >> 16);
                rgb[1] = static_cast<unsigned char>(c.rgb >> 8);
                rgb[2] = static_cast<unsigned char>(c.rgb);
                return 0;
            }
    }
    if (std::strlen(hex) != 6) return -1;
    char *stop;
    unsigned long v = std::strtoul(hex, &stop, 16);
    if (*stop || v > 0xFFFFFF) return -1;
    rgb[0] = static_cast<unsigned char>(v >> 16);
    rgb[1] = static_cast<unsigned char>(v >> 8);
    rgb[2] = static_cast<unsigned char>(v);
    return 0;
}

static int read_color_if(int allowed, const char *attributes, const char *name, unsigned char *rgb) {
    if (!allowed) return -1;
    char *v = attribute_value(attributes, name);
    if (!v) return -1;
    int r = parse_color(v, rgb);
    mem_free(v);
    return r;
}

int read_color_attribute(const char *attributes, const char *name, unsigned char *rgb) {
    return read_color_if(parse_options->color_mode > 0 || graphics_mode, attributes, name, rgb);
}

// Backgrounds need a higher setting: at color_mode 1 read_color_attribute works and this still
// returns -1, unless graphics mode is on.
int read_bgcolor_attribute(const char *attributes, unsigned char *rgb) {
    return read_color_if(parse_options->color_mode > 1 || graphics_mode, attributes, "bgcolor", rgb);
}

// The whole value must be a number, so "12px" gives -1. So does "-5", which strtoul wraps to a
// huge value. An empty value is kept from strtoul, which would read it as 0.
int number_attribute(const char *attributes, const char *name) {
    char *v = attribute_value(attributes, name);
    if (!v) return -1;
    int result = -1;
    if (*v) {
        char *stop;
        unsigned long n = std::strtoul(v, &stop, 10);
        if (!*stop && n <= 10000) result = static_cast<int>(n);
    }
    mem_free(v);
    return result;
}

// Only the part before the first comma counts, so "50,100" reads as 50. In text mode with 80
// columns available, "50%" gives 40 and "1000" gives 143, which kind 1 alone cuts to 80.
int parse_width(const char *text, int kind) {
    int available = parse_options->width;
    if (!list_empty(html_stack)) {
        const open_element *e = top_element();
        // Margins are counted in columns, 8 pixels each in graphics mode: a 600 pixel paragraph
        // with margins 2 and 3 leaves 560.
        int unit = graphics_mode ? 8 : 1;
        available = e->para.width - (e->para.left_margin + e->para.right_margin) * unit;
    }
    while (is_html_space(byte_at(text))) text++;
    size_t l = 0;
    while (text[l] && text[l] != ',') l++;
    while (l && is_html_space(byte_at(text + l - 1))) l--;
    if (!l) return -1;
    int percent = 0;
    if (text[l - 1] == '%') {
        percent = 1;
        l--;
        while (l && is_html_space(byte_at(text + l - 1))) l--;
        if (!l) return -1;
    }
    // strtoul needs a text that ends after the digits, so they are copied without the '%' or the
    // comma; 31 characters fit.
    char digits[32];
    if (l >= sizeof digits) return -1;
    std::memcpy(digits, text, l);
    digits[l] = 0;
    char *stop;
    unsigned long n = std::strtoul(digits, &stop, 10);
    if (*stop || n > 10000) return -1;
    long w;
    if (percent) {
        if (kind == 0 || kind == 3) return -1;
        w = static_cast<long>(n) * available / 100;
    } else {
        // Adding 3 rounds to the nearest column of 7 pixels: 10 pixels give 1, 11 give 2, and 3
        // give 0.
        w = graphics_mode ? static_cast<long>(n) : (static_cast<long>(n) + 3) / 7;
    }
    if (kind == 1 && w > available) w = available;
    // Margins wider than the paragraph make available negative, and a percentage or capped width
    // with it.
    if (w < 0) w = 0;
    return static_cast<int>(w);
}

int width_attribute(const char *attributes, const char *name, int kind) {
    char *v = attribute_value(attributes, name);
    if (!v) return -1;
    int w = parse_width(v, kind);
    mem_free(v);
    return w;
}

// Values must fall from row to row, since roman_numeral passes through once. The subtractive pairs
// are rows of their own, and the 0 row marks the end.
const roman_row roman_table[20] = {
    {1000, "m"}, {999, "im"}, {990, "xm"}, {900, "cm"}, {500, "d"}, {499, "id"}, {490, "xd"},
    {400, "cd"}, {100, "c"},  {99, "ic"},  {90, "xc"},  {50, "l"},  {49, "il"},  {40, "xl"},
    {10, "x"},   {9, "ix"},   {5, "v"},    {4, "iv"},   {1, "i"},   {0, nullptr},
};

// Takes the largest row that still fits: 14 gives x and iv, 1999 gives m and im. The longest
// result, mmmdccclxxxviii for 3888, has 15 letters and fills 16 bytes with its zero.
void roman_numeral(char *buffer, int n) {
    // The cast makes a negative n huge, so one test covers both ends of 0 to 3999.
    if (static_cast<unsigned>(n) >= 4000) {
        std::strcpy(buffer, "---");
        return;
    }
    if (!n) {
        std::strcpy(buffer, "o");
        return;
    }
    buffer[0] = 0;
    const roman_row *r = roman_table;
    while (n > 0) {
        // The row for 1 brings any remainder to 0, so only a damaged table gets here.
        if (!r->value) internal_error("BUG in roman number convertor");
        while (n >= r->value) {
            std::strcat(buffer, r->piece);
            n -= r->value;
        }
        r++;
    }
}

const char *next_html_tag(const char *p, const char *end, const char **name, int *name_length,
                          const char **attributes, const char **after) {
    while (p < end) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!lt) return nullptr;
        // Must come before parse_tag, which refuses '!' and '?'; the scan would then go on inside
        // the comment and find tags there.
        if (end - lt >= 2 && (lt[1] == '!' || lt[1] == '?')) {
            p = skip_html_comment(lt, end);
            continue;
        }
        if (parse_tag(lt, end, name, name_length, attributes, after)) {
            // Only the '<' is given up, so in "a < <b>" the real tag is still found.
            p = lt + 1;
            continue;
        }
        return lt;
    }
    return nullptr;
}
