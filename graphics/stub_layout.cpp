// Stand-in for the text styles until the built-in fonts are in the tree:
// every letter advances half the letter height (rounded up), code 0 and the
// soft hyphen advance nothing, and drawing paints no letters.  The layout
// only needs sizes from these; replace this file with the real fonts.
#include <cstdint>
#include <cstring>

#include "core/zivra.h"
#include "graphics/text_styles.h"

namespace {

// Takes one UTF-8 code point off *text and moves the pointer past it, by at least one byte even
// when that byte is 0, so callers test for the terminator first. A sequence cut short by the
// terminator stops there.
uint32_t next_code(const char **text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*text);
    uint32_t c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The shift binds before the mask, leaving 5, 4 or 3 bits of the lead byte. Bytes C2 AD: C2 &
    // 1F is 2, then 2 << 6 | 2D gives 173, the soft hyphen.
    if (more) c &= 0x3F >> more;
    while (more-- && (*s & 0xC0) == 0x80) c = c << 6 | (*s++ & 0x3F);
    *text = reinterpret_cast<const char *>(s);
    return c;
}

int advance(const text_style *style, uint32_t c) {
    if (!style || c == 0 || c == 173) return 0;
    return (style->height + 1) / 2;
}

void set_rgb(unsigned char out[3], int rgb) {
    out[0] = static_cast<unsigned char>(rgb >> 16);
    out[1] = static_cast<unsigned char>(rgb >> 8);
    out[2] = static_cast<unsigned char>(rgb);
}

} // namespace

text_style *text_style_create(int text_color, int background_color, int height, const char *, int flags) {
    text_style *s = mem_calloc_record(text_style);
    s->refcount = 1;
    set_rgb(s->foreground, text_color);
    set_rgb(s->background, background_color);
    s->height = height < 1 ? 1 : height;
    s->underline = flags & TEXT_STYLE_UNDERLINE;
    s->mono_width = -1;
    s->mono_height = -1;
    return s;
}

text_style *text_style_hold(text_style *style) {
    style->refcount++;
    return style;
}

void text_style_release(text_style *style) {
    if (!style) return;
    if (--style->refcount <= 0) mem_free(style);
}

text_style *text_style_swapped(text_style *style) {
    text_style *s = mem_calloc_record(text_style);
    *s = *style;
    // The structure copy brought the old count along; the new record starts with a single holder.
    s->refcount = 1;
    std::memcpy(s->foreground, style->background, 3);
    std::memcpy(s->background, style->foreground, 3);
    return s;
}

void draw_styled_text(display_driver *, drawing_surface *, int, int, text_style *style, const char *text,
                      int *width) {
    if (width) *width += styled_text_width(style, text);
}

int styled_text_width(text_style *style, const char *text) {
    int w = 0;
    while (*text) w += advance(style, next_code(&text));
    return w;
}

int styled_char_width(text_style *style, int codepoint) { return advance(style, static_cast<uint32_t>(codepoint)); }

// Returns 1 when the text runs out, with the width kept in st, and 0 when the line must end at the
// recorded break. With height 16 and max_width 40, "abc defg" reaches 32 at the space, 40 at d and
// 48 at e: the result is 0 with break_position on the space.
int wrap_text_scan(text_wrap_state *st) {
    while (*st->text) {
        if (*st->text == ' ') {
            st->break_position = st->text;
            st->break_object = st->current_object;
        }
        uint32_t c = next_code(&st->text);
        st->width += advance(st->style, c);
        bool known = st->break_position || st->break_object;
        // With no break recorded yet the scan runs on past max_width, as there is nowhere to cut.
        if (st->width > st->max_width && known) return 0;
        if (c == 173 && *st->text != ' ') {
            // A soft hyphen becomes a break only if a visible hyphen still fits; otherwise the
            // earlier break stands. With no earlier one it is taken even when too wide.
            if (st->width + advance(st->style, '-') <= st->max_width || !known) {
                st->break_position = st->text;
                st->break_object = st->current_object;
            } else {
                return 0;
            }
        }
    }
    return 1;
}

void underline_band(int height, int *top, int *end) {
    *top = height - 1;
    *end = height;
}
