// Text styles and the string operations of graphics mode.  Strings are
// UTF-8; code 0 is skipped, the soft hyphen is invisible and codes 1 and
// 160 show as a blank.
#include "display/text_styles.h"

#include <cstring>

#include "core/charsets.h"
#include "display/display_helpers.h"
#include "core/zivra.h"
#include "display/font_cache.h"

namespace {

// Colours are packed as 0xRRGGBB: 0xff8000 is stored as 255, 128, 0. Bits above the low 24 are
// dropped by the casts.
void set_colors(text_style *t, int foreground, int background) {
    t->background[0] = static_cast<unsigned char>(background >> 16);
    t->background[1] = static_cast<unsigned char>(background >> 8);
    t->background[2] = static_cast<unsigned char>(background);
    t->foreground[0] = static_cast<unsigned char>(foreground >> 16);
    t->foreground[1] = static_cast<unsigned char>(foreground >> 8);
    t->foreground[2] = static_cast<unsigned char>(foreground);
}

int foreground_rgb(const text_style *t) { return t->foreground[0] << 16 | t->foreground[1] << 8 | t->foreground[2]; }
int background_rgb(const text_style *t) { return t->background[0] << 16 | t->background[1] << 8 | t->background[2]; }

// The code to draw for a decoded character; -1 for none.
int visible_code(uint32_t c) {
    if (c == 0 || c == 173) return -1;
    if (c == 1 || c == 160) return 32;
    return static_cast<int>(c);
}

// With width given, the whole text is printed so that the sum of advances is complete. Without it,
// printing stops once the pen reaches the right edge of the clip.
void draw_plain(display_driver *d, drawing_surface *s, int x, int y, text_style *style, const char *text,
                int *width) {
    while (*text) {
        int c = visible_code(utf8_decode_next(&text));
        if (c < 0) continue;
        int advance = print_letter(d, s, x, y, style, c);
        x += advance;
        if (width)
            *width += advance;
        else if (x >= s->clip.x2)
            return;
    }
}

} // namespace

// The caller gets the first reference and gives it back with text_style_release.
text_style *text_style_create(int text_color, int background_color, int height, const char *font, int flags) {
    text_style *t = mem_calloc_record(text_style);
    t->refcount = 1;
    set_colors(t, text_color, background_color);
    t->height = height > 0 ? height : 1;
    t->underline = flags & TEXT_STYLE_UNDERLINE;
    if (t->underline) t->underline_color = display_color(text_color & 0xffffff);
    t->font_list = mem_alloc_array(int, font_priority_count());
    // A nonzero result marks a fixed-width style, whose cell size is measured once on the blank.
    // Otherwise -1 in mono_width marks it proportional.
    if (build_font_priority_list(t->font_list, font ? font : "")) {
        int w, h;
        letter_size(32, t->font_list, &w, &h);
        t->mono_width = w;
        t->mono_height = h;
    } else {
        t->mono_width = -1;
    }
    return t;
}

text_style *text_style_hold(text_style *style) {
    style->refcount++;
    return style;
}

// The last release frees the font list along with the style, so each hold needs exactly one
// release.
void text_style_release(text_style *style) {
    if (--style->refcount > 0) return;
    mem_free(style->font_list);
    mem_free(style);
}

// The new style has its own reference and its own copy of the font list, so either style may be
// released first. The underline takes the new foreground, which is the old background.
text_style *text_style_swapped(text_style *style) {
    text_style *t = mem_calloc_record(text_style);
    t->refcount = 1;
    set_colors(t, background_rgb(style), foreground_rgb(style));
    t->height = style->height;
    t->underline = style->underline;
    if (t->underline) t->underline_color = display_color(foreground_rgb(t));
    t->font_list = mem_alloc_array(int, font_priority_count());
    memcpy(t->font_list, style->font_list, sizeof(int) * static_cast<size_t>(font_priority_count()));
    t->mono_width = style->mono_width;
    t->mono_height = style->mono_height;
    return t;
}

// The band starts a seventh of the height above the bottom and is at most about a sixteenth thick.
// Height 32 gives rows 28 and 29 with two rows below; height 7 gives only row 6, with none below.
void underline_band(int h, int *top, int *end) {
    int b = h / 7;
    if (b < 1) b = 1;
    int t = h - b, m = (h + 15) / 16;
    *top = t;
    *end = t + (b < m ? b : m);
}

// Underlined text is printed in two passes, clipped to the rows above and below the band, with the
// solid band drawn between them.
void draw_styled_text(display_driver *d, drawing_surface *s, int x, int y, text_style *style, const char *text,
                      int *width) {
    // Text wholly above or below the clip is only measured, so the caller's running width still
    // advances.
    if (s->clip.y1 >= y + style->height || y >= s->clip.y2) {
        if (width) *width += styled_text_width(style, text);
        return;
    }
    if (!style->underline) {
        draw_plain(d, s, x, y, style, text, width);
        return;
    }
    int local = 0;
    // Handing draw_plain a width even when the caller gave none keeps it from stopping at the
    // clip, so the band gets the full length.
    int *w = width ? width : &local;
    int w0 = *w;
    // The flag is off while the letters are printed and must be set back before returning, because
    // the style is shared by its holders.
    style->underline = 0;
    int t, u;
    underline_band(style->height, &t, &u);
    gfx_rect saved;
    int sw = s->size.x2, sh = s->size.y2;
    if (narrow_clip_area(s, &saved, 0, 0, sw, y + t)) draw_plain(d, s, x, y, style, text, w);
    else *w += styled_text_width(style, text);
    // The band lies outside the narrowed clip, so the old clip has to return before it is drawn.
    d->clip_to(s, &saved);
    int drawn = *w - w0;
    if (u - t == 1)
        d->hline(s, x, y + t, x + drawn, style->underline_color);
    else
        d->fill_rect(s, x, y + t, x + drawn, y + u, style->underline_color);
    // The width is rewound to w0 first, or the second pass would count the same text twice.
    if (u < style->height) {
        *w = w0;
        if (narrow_clip_area(s, &saved, 0, y + u, sw, sh)) draw_plain(d, s, x, y, style, text, w);
        else *w += styled_text_width(style, text);
        d->clip_to(s, &saved);
    }
    style->underline = 1;
}

int styled_text_width(text_style *style, const char *text) {
    int w = 0;
    while (*text) w += letter_width(style, static_cast<int>(utf8_decode_next(&text)));
    return w;
}

int styled_char_width(text_style *style, int codepoint) { return letter_width(style, codepoint); }

// Returns 1 when the piece of text ends and 0 when the line must break at the recorded place.
// Width and break survive in the state, so a caller can go on with another piece. With letters and
// blanks 10 wide and a maximum of 50, "abc def" reaches 60 at "e" and breaks at the blank.
int wrap_text_scan(text_wrap_state *st) {
    for (;;) {
        if (!*st->text) return 1;
        // The blank is recorded before decoding, so the break points at the blank itself; for a
        // soft hyphen it points just after.
        if (*st->text == ' ') {
            st->break_position = st->text;
            st->break_object = st->current_object;
        }
        uint32_t c = utf8_decode_next(&st->text);
        if (!c) continue;
        st->width += letter_width(st->style, static_cast<int>(c));
        // Until a break is known the scan runs past the maximum, so an overlong first word is not
        // cut.
        bool known = st->break_position || st->break_object;
        if (st->width > st->max_width && known) return 0;
        if (c == 173 && *st->text != ' ') {
            // A break here would show a hyphen, so that must fit too. If it does not and an
            // earlier break exists, the earlier one is used.
            if (st->width + letter_width(st->style, '-') <= st->max_width || !known) {
                st->break_position = st->text;
                st->break_object = st->current_object;
            } else {
                return 0;
            }
        }
    }
}
