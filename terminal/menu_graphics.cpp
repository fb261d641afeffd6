// Menus in a graphics window, in the dialog fonts and colours.  Rows are
// menu_font_size pixels high; a popup has a 16-pixel margin round its rows
// with a frame line in it.
#include "terminal/menu_graphics.h"

#include <cstring>

#include "core/charsets.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/text_styles.h"
#include "terminal/dialog_colors.h"
#include "terminal/graphics_terminal.h"
#include "terminal/terminal.h"

namespace {

// Lays out and paints popup menus and the menu bar in pixels, and maps pointer positions back to
// popup rows. A popup's texts are cut into three parts first, then its size and position are
// worked out, and only then can it be drawn or hit-tested, as the later steps read what the
// earlier ones stored in the popup state. Drawing also writes state: it records the rectangle of
// the selected entry and moves the window's anchor, the point at which a menu above it opens.
// Entry texts pass through the translation helper, which turns null into an empty text.
const char *shown(const char *text, terminal *term) {
    const char *t = text ? translate_text(text, term) : "";
    return t ? t : "";
}

// Empty and reversed rectangles are dropped here, so callers may compute a gap that turns out to
// be zero or negative without testing it first.
void fill(drawing_surface *s, int x1, int y1, int x2, int y2, long color) {
    if (x1 < x2 && y1 < y2) current_display_driver->fill_rect(s, x1, y1, x2, y2, color);
}

// Popups and bar entries are measured in this one style whatever is selected, so moving the
// selection does not change the layout.
int width_of(const char *text) { return styled_text_width(bfu_style_inverse, text); }

// Paints one row between the vertical frame lines, from x + 4 to x + w - 4. The entry must be in
// the visible range and its text already split.
void draw_entry(terminal *t, popup_menu_state *m, int i) {
    drawing_surface *s = t->drawing_surface;
    display_driver *d = current_display_driver;
    const int G = menu_font_size, x = m->x, w = m->width;
    // With m->y 100, rows of 20 pixels and first_visible 3, entry 5 starts at 100 + 16 + 2 * 20 =
    // 156.
    const int y0 = m->y + 16 + (i - m->first_visible) * G;
    const menu_entry *e = &m->entries[i];
    if (e->hotkey == menu_separator && !*shown(e->text, t)) {
        // The line sits in the middle of the row: at G = 20 it is 9 pixels down, with 9 rows of
        // background above it and 10 below.
        int line = y0 + (G - 1) / 2;
        fill(s, x + 4, y0, x + w - 4, line, bfu_bg_color);
        d->hline(s, x + 4, line, x + w - 4, bfu_fg_color);
        fill(s, x + 4, line + 1, x + w - 4, y0 + G, bfu_bg_color);
        return;
    }
    const bool selected = i == m->selected;
    const long row_color = selected ? bfu_fg_color : bfu_bg_color;
    if (selected) {
        // The recorded rectangle spans the full popup width, margins included;
        // gfx_popup_selected_row_holds tests against it later.
        m->selected_x1 = x;
        m->selected_y1 = y0;
        m->selected_x2 = x + w;
        m->selected_y2 = y0 + G;
        // A submenu opens from this anchor, so it appears at the popup's right edge, level with
        // the selected row.
        set_window_anchor(m->win, x + w, y0);
        // The selection bar stops four pixels short of the frame line on both sides; these two
        // strips keep the background colour.
        fill(s, x + 4, y0, x + 8, y0 + G, bfu_bg_color);
        fill(s, x + w - 8, y0, x + w - 4, y0 + G, bfu_bg_color);
        fill(s, x + 8, y0, x + 16, y0 + G, bfu_fg_color);
    } else {
        fill(s, x + 4, y0, x + 16, y0 + G, bfu_bg_color);
    }
    text_style *plain = selected ? bfu_style_inverse : bfu_style_normal;
    text_style *key = selected ? bfu_style_inverse : bfu_style_underlined;
    gfx_rect saved;
    int end = x + 16;
    // The clip keeps long texts out of the margins. If nothing of the area is left to draw, end
    // stays at the left margin and the fill at the bottom covers the row.
    if (narrow_clip_area(s, &saved, x + 16, y0, x + w - 16, y0 + G)) {
        int at = x + 16;
        draw_styled_text(d, s, at, y0, plain, m->before[i], &at);
        draw_styled_text(d, s, at, y0, key, m->hotkey[i], &at);
        draw_styled_text(d, s, at, y0, plain, m->after[i], &at);
        const char *right = shown(e->right_text, t);
        if (*right) {
            int rx = x + w - 16 - styled_text_width(plain, right);
            // When both texts do not fit, the right text follows directly after the left one
            // instead of overlapping it, and the clip cuts what is too long.
            if (rx < at) rx = at;
            fill(s, at, y0, rx, y0 + G, row_color);
            draw_styled_text(d, s, rx, y0, plain, right, &rx);
            at = rx;
        }
        end = at;
    }
    // The former clip must be back before the right margin is filled, because that margin lies
    // outside the narrowed area.
    d->clip_to(s, &saved);
    int from = end > x + w - 16 ? end : x + w - 16;
    fill(s, from, y0, selected ? x + w - 8 : x + w - 4, y0 + G, row_color);
    // The row between the text and the right margin when the text is short.
    if (end < x + w - 16) fill(s, end, y0, x + w - 16, y0 + G, row_color);
}

} // namespace

// The first character of the text that occurs among the hotkey letters wins, whatever the order of
// the letters: "Save" with the letters "VS" splits into "", "S" and "ave". The copies belong to
// the popup until gfx_popup_free_split.
void gfx_popup_split_entries(popup_menu_state *m, terminal *t) {
    int n = m->entry_count;
    m->before = mem_calloc_array(char *, n > 0 ? n : 1);
    m->hotkey = mem_calloc_array(char *, n > 0 ? n : 1);
    m->after = mem_calloc_array(char *, n > 0 ? n : 1);
    for (int i = 0; i < n; i++) {
        const menu_entry *e = &m->entries[i];
        const char *text = shown(e->text, t);
        // The separator is recognised by its address, not its content. A heading therefore gets no
        // hotkey and its whole text lands in before.
        const char *keys = e->hotkey == menu_separator ? nullptr : shown(e->hotkey, t);
        const char *p = text, *found = nullptr, *found_end = nullptr;
        while (keys && *p) {
            const char *start = p;
            uint32_t c = utf8_decode_next(&p);
            // A byte on which the decoder does not advance is stepped over, or the loop would
            // never end.
            if (p == start) p++;
            if (c && hotkey_matches(keys, c)) {
                found = start;
                found_end = p;
                break;
            }
        }
        if (!found) {
            // The unused parts become empty texts rather than null, so draw_entry can draw the
            // three in a row without tests.
            m->before[i] = copy_text(text);
            m->hotkey[i] = copy_text("");
            m->after[i] = copy_text("");
        } else {
            m->before[i] = copy_bytes(text, static_cast<size_t>(found - text));
            m->hotkey[i] = copy_bytes(found, static_cast<size_t>(found_end - found));
            m->after[i] = copy_text(found_end);
        }
    }
}

// The entry count must still be the one used for splitting. Clearing the pointers makes a second
// call return at once.
void gfx_popup_free_split(popup_menu_state *m) {
    if (!m->before) return;
    for (int i = 0; i < m->entry_count; i++) {
        if (m->before[i]) mem_free(m->before[i]);
        if (m->hotkey[i]) mem_free(m->hotkey[i]);
        if (m->after[i]) mem_free(m->after[i]);
    }
    mem_free(m->before);
    mem_free(m->hotkey);
    mem_free(m->after);
    m->before = m->hotkey = m->after = nullptr;
}

// Sizes the popup to its widest entry, limits it to the terminal and then shifts it until it fits.
void gfx_popup_layout(popup_menu_state *m) {
    terminal *t = m->win->term;
    const int G = menu_font_size;
    int width = 32;
    for (int i = 0; i < m->entry_count; i++) {
        const menu_entry *e = &m->entries[i];
        int right = width_of(shown(e->right_text, t));
        // A text of 100 pixels with a right text of 40 needs 100 + 40 + 16 for the gap + 32 for
        // the margins = 188.
        int w = width_of(shown(e->text, t)) + right + (right ? 16 : 0) + 32;
        if (w > width) width = w;
    }
    if (width > t->width) width = t->width;
    int height = m->entry_count * G + 32;
    if (height > t->height) height = t->height;
    // The height is cut to whole rows: 20 entries of 20 pixels want 432, a terminal 300 high
    // allows 300, and 32 + 268 / 20 * 20 gives 292, which is 13 rows.
    if (G > 0 && height > 32) height = 32 + (height - 32) / G * G;
    m->width = width;
    m->height = height;
    m->visible_rows = G > 0 ? (height - 32) / G : 0;
    if (m->visible_rows < 0) m->visible_rows = 0;
    int x = m->wanted_x < 0 ? 0 : m->wanted_x;
    int y = m->wanted_y < 0 ? 0 : m->wanted_y;
    // The popup moves left rather than shrinking: 188 wide and wanted at 700 on a terminal 800
    // wide, it starts at 612.
    if (x + width > t->width) x = t->width - width;
    if (y + height > t->height) y = t->height - height;
    m->x = x < 0 ? 0 : x;
    m->y = y < 0 ? 0 : y;
    set_window_area(m->win, m->x, m->y, m->x + m->width, m->y + m->height);
}

// The 16-pixel margin at top and bottom is 7 pixels outside, the frame line and 8 inside. At the
// sides the line is 3 pixels in, and draw_entry paints what lies between the lines.
void gfx_draw_popup(terminal *t, popup_menu_state *m) {
    drawing_surface *s = t->drawing_surface;
    display_driver *d = current_display_driver;
    const int x = m->x, y = m->y, w = m->width, h = m->height, G = menu_font_size;
    fill(s, x, y, x + w, y + 7, bfu_bg_color);
    fill(s, x, y + h - 7, x + w, y + h, bfu_bg_color);
    fill(s, x, y + 7, x + 3, y + h - 7, bfu_bg_color);
    fill(s, x + w - 3, y + 7, x + w, y + h - 7, bfu_bg_color);
    d->hline(s, x + 3, y + 7, x + w - 3, bfu_fg_color);
    d->hline(s, x + 3, y + h - 8, x + w - 3, bfu_fg_color);
    d->vline(s, x + 3, y + 8, y + h - 8, bfu_fg_color);
    d->vline(s, x + w - 4, y + 8, y + h - 8, bfu_fg_color);
    fill(s, x + 4, y + 8, x + w - 4, y + 16, bfu_bg_color);
    fill(s, x + 4, y + h - 16, x + w - 4, y + h - 8, bfu_bg_color);
    bool drew_selected = false;
    int i = m->first_visible;
    for (; i < m->entry_count && i < m->first_visible + m->visible_rows; i++) {
        draw_entry(t, m, i);
        drew_selected |= i == m->selected;
    }
    // Rows the entries leave free (a short list on a tall popup).
    fill(s, x + 4, y + 16 + (i - m->first_visible) * G, x + w - 4, y + h - 16, bfu_bg_color);
    // With no selected row on view, the anchor returns to the popup's own corner instead of
    // staying at a row drawn earlier.
    if (!drew_selected) set_window_anchor(m->win, x, y);
}

// The result counts from the first visible row, so a caller adds first_visible to get the entry.
// With m->y 100 and rows of 20 pixels, y = 156 gives 2.
int gfx_popup_row_at(popup_menu_state *m, int y) {
    if (y < m->y + 16 || y >= m->y + m->height - 16 || menu_font_size <= 0) return -1;
    return (y - (m->y + 16)) / menu_font_size;
}

// The blank strip between frame and rows counts as inside, although gfx_popup_row_at gives -1
// there.
int gfx_popup_interior_holds(popup_menu_state *m, int x, int y) {
    return x > m->x + 3 && x < m->x + m->width - 4 && y > m->y + 7 && y < m->y + m->height - 8;
}

// The rectangle dates from the last drawing; the test of selected keeps it from being used once
// the selection is gone.
int gfx_popup_selected_row_holds(popup_menu_state *m, int x, int y) {
    return m->selected >= 0 && x >= m->selected_x1 && x < m->selected_x2 && y >= m->selected_y1 && y < m->selected_y2;
}

// The 32 pixels are the two 16-pixel pads that gfx_draw_bar puts round the text; the two must
// change together.
int gfx_bar_entry_width(const menu_entry *e, terminal *t) { return width_of(shown(e->text, t)) + 32; }

// Entries follow each other without gaps after a 16-pixel lead: texts 40 and 60 wide occupy 16 to
// 88 and 88 to 180.
void gfx_draw_bar(terminal *t, menu_bar_state *bar) {
    drawing_surface *s = t->drawing_surface;
    display_driver *d = current_display_driver;
    const int G = menu_font_size;
    fill(s, 0, 0, 16, G, bfu_bg_color);
    int x = 16;
    for (int i = 0; i < bar->entry_count; i++) {
        const bool selected = i == bar->selected;
        const char *text = shown(bar->entries[i].text, t);
        long pad = selected ? bfu_fg_color : bfu_bg_color;
        int x1 = x;
        fill(s, x, 0, x + 16, G, pad);
        x += 16;
        draw_styled_text(d, s, x, 0, selected ? bfu_style_inverse : bfu_style_normal, text, &x);
        fill(s, x, 0, x + 16, G, pad);
        x += 16;
        if (selected) {
            bar->selected_x1 = x1;
            bar->selected_y1 = 0;
            bar->selected_x2 = x;
            bar->selected_y2 = G;
            // The anchor is the entry's lower left corner, so its menu drops down right below the
            // bar.
            set_window_anchor(bar->win, x1, G);
        }
    }
    fill(s, x, 0, t->width, G, bfu_bg_color);
}
