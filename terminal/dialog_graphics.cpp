// Dialogs in a graphics window.  Every line is menu_font_size pixels high;
// a full redraw keeps the part of the inner area that nothing has painted
// yet as a pending region and fills it with the background at the end, so
// no pixel is painted twice.
#include "terminal/dialog_graphics.h"

#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/text_styles.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_layout.h"
#include "terminal/terminal.h"

namespace {

// Paints dialogs in pixels: the frame with its title, wrapped texts, and the checkboxes, fields
// and buttons. A full redraw starts in gfx_dialog_draw_frame, which paints the border, narrows the
// clip to the inner area and creates the pending region. Text and item drawing then subtract their
// rectangles from that region, and gfx_finish_dialog_redraw restores the clip and fills what is
// left. Between redraws pending_region is null; an item drawn then narrows the clip for itself.
// Positions come from the layout code, while checkbox and button widths are stored as they are
// drawn, and the mouse functions at the end read them.
drawing_surface *surface_of(dialog_window *dlg) { return dlg->win->term->drawing_surface; }

// Empty or inverted rectangles are dropped here, so callers can pass computed edges unchecked,
// such as a title margin of 0 pixels.
void fill(drawing_surface *s, int x1, int y1, int x2, int y2, long color) {
    if (x1 < x2 && y1 < y2) current_display_driver->fill_rect(s, x1, y1, x2, y2, color);
}

// Outside a full redraw there is no region to subtract from, and the call does nothing.
void take_from_pending(dialog_window *dlg, int x1, int y1, int x2, int y2) {
    if (!dlg->pending_region) return;
    // gfx_rect lists both x edges before both y edges, unlike the parameters here.
    gfx_rect r = {x1, x2, y1, y2};
    gfx_rect_set_exclude(&dlg->pending_region, &r);
}

// A null text, or a translation that comes back null, becomes an empty string, so the result can
// go straight into measuring and drawing.
const char *translated(const char *text, terminal *term) {
    const char *t = text ? translate_text(text, term) : "";
    return t ? t : "";
}

text_style *measure_style(int alignment) { return alignment & ALIGN_MONOSPACED ? bfu_style_field : bfu_style_inverse; }

// Outside a full redraw an item is drawn clipped to the inner area.
struct item_clip {
    dialog_window *dlg;
    gfx_rect saved;
    bool narrowed;
    // A null pending region means that no full redraw is running and the clip has not been
    // narrowed yet. The answer is kept in a flag so that the destructor undoes exactly what was
    // done here.
    explicit item_clip(dialog_window *d) : dlg(d), saved(), narrowed(!d->pending_region) {
        const gfx_rect &a = d->inner_area;
        if (narrowed) narrow_clip_area(surface_of(d), &saved, a.x1, a.y1, a.x2, a.y2);
    }
    ~item_clip() {
        if (narrowed) current_display_driver->clip_to(surface_of(dlg), &saved);
    }
};

// A text with every character shown as '*'.
char *starred(const char *text) {
    char *out = new_growing_string();
    int l = 0;
    // One star per decoded character, not per byte: a two-byte letter gives a single '*'. The
    // caller frees the result.
    for (const char *p = text; *p;)
        if (utf8_decode_next(&p)) append_char(&out, &l, '*');
    return out;
}

} // namespace

int gfx_text_width(const char *text, int alignment) { return styled_text_width(measure_style(alignment), text); }

int gfx_checkbox_width(void) { return styled_text_width(bfu_style_inverse, "[X]"); }

void gfx_dialog_cover(dialog_window *dlg, int x1, int y1, int x2, int y2) { take_from_pending(dlg, x1, y1, x2, y2); }

int gfx_dialog_draw_text(dialog_window *dlg, text_style *style, int x, int y, const char *text) {
    // draw_styled_text adds the drawn width to the variable it is given, so starting from 0 leaves
    // the width itself.
    int w = 0;
    draw_styled_text(current_display_driver, surface_of(dlg), x, y, style, text, &w);
    take_from_pending(dlg, x, y, x + w, y + menu_font_size);
    return w;
}

// Starts a full redraw. It must be paired with gfx_finish_dialog_redraw, since it leaves the clip
// narrowed and a pending region allocated.
void gfx_dialog_draw_frame(dialog_window *dlg) {
    drawing_surface *s = surface_of(dlg);
    display_driver *d = current_display_driver;
    const int G = menu_font_size, x = dlg->x, y = dlg->y, w = dlg->width, h = dlg->height;
    set_window_area(dlg->win, x, y, x + w, y + h);

    const char *title = translated(dlg->spec->title, dlg->win->term);
    int tw = styled_text_width(bfu_style_inverse, title);
    int bw = tw + 16;
    // The title box has 8 pixels of margin on both sides but may not reach past the inner frame
    // lines, 28 pixels from either edge. With w = 400 and tw = 100, bw is 116 and the box starts
    // at x + 142.
    if (bw > w - 56) bw = w - 56;
    if (bw < 0) bw = 0;
    int bx = x + (w - bw) / 2;
    // Centres the title on the two top lines at y + 16 and y + 19. A font of 38 pixels or more
    // would start above the dialog and is held at y.
    int by = y + 18 - G / 2;
    if (by < y) by = y;
    gfx_rect saved;
    if (narrow_clip_area(s, &saved, bx, by, bx + bw, by + G)) {
        // A title that does not fit starts at the left edge of the box and is cut on the right by
        // the clip.
        if (bw < tw) {
            draw_styled_text(d, s, bx, by, bfu_style_inverse, title, nullptr);
        } else {
            int margin = (bw - tw) / 2;
            fill(s, bx, by, bx + margin, by + G, bfu_fg_color);
            draw_styled_text(d, s, bx + margin, by, bfu_style_inverse, title, nullptr);
            // The right margin runs to the box edge, so it takes the odd pixel when the spare
            // width does not halve evenly.
            fill(s, bx + margin + tw, by, bx + bw, by + G, bfu_fg_color);
        }
    }
    // Runs whether or not the box was visible, so it relies on saved being filled in either case.
    d->clip_to(s, &saved);

    // Two frame lines on every side, broken at the top by the title box.
    d->hline(s, x + 24, y + 16, bx, bfu_fg_color);
    d->hline(s, bx + bw, y + 16, x + w - 24, bfu_fg_color);
    d->hline(s, x + 28, y + 19, bx, bfu_fg_color);
    d->hline(s, bx + bw, y + 19, x + w - 28, bfu_fg_color);
    d->hline(s, x + 24, y + h - 17, x + w - 24, bfu_fg_color);
    d->hline(s, x + 28, y + h - 20, x + w - 28, bfu_fg_color);
    // The verticals start below the top lines and stop at the bottom ones, which leaves the corner
    // pixels to the horizontal lines.
    d->vline(s, x + 24, y + 17, y + h - 17, bfu_fg_color);
    d->vline(s, x + w - 25, y + 17, y + h - 17, bfu_fg_color);
    d->vline(s, x + 28, y + 20, y + h - 20, bfu_fg_color);
    d->vline(s, x + w - 29, y + 20, y + h - 20, bfu_fg_color);

    // The edge outside the outer lines.
    fill(s, x, y, bx, y + 16, bfu_bg_color);
    fill(s, bx + bw, y, x + w, y + 16, bfu_bg_color);
    // The strip above the title; empty when the title already starts at y.
    fill(s, bx, y, bx + bw, by, bfu_bg_color);
    fill(s, x, y + 16, x + 24, y + h - 16, bfu_bg_color);
    fill(s, x + w - 24, y + 16, x + w, y + h - 16, bfu_bg_color);
    fill(s, x, y + h - 16, x + w, y + h, bfu_bg_color);
    // Between the two lines.
    fill(s, x + 25, y + 17, bx, y + 19, bfu_bg_color);
    fill(s, bx + bw, y + 17, x + w - 25, y + 19, bfu_bg_color);
    fill(s, x + 25, y + 19, x + 28, y + h - 17, bfu_bg_color);
    fill(s, x + w - 28, y + 19, x + w - 25, y + h - 17, bfu_bg_color);
    fill(s, x + 28, y + h - 19, x + w - 28, y + h - 17, bfu_bg_color);

    // Starts one pixel inside the inner lines; the right and bottom edges are exclusive.
    dlg->inner_area = gfx_rect{x + 29, x + w - 29, y + 20, y + h - 20};
    // A region left by a redraw that was not finished is released before the new one is made.
    if (dlg->pending_region) mem_free(dlg->pending_region);
    dlg->pending_region = gfx_rect_set_new();
    gfx_rect_set_add(&dlg->pending_region, &dlg->inner_area);
    // The title box can reach into the inner area: with an 18 pixel font it spans y + 9 to y + 27,
    // while the inner area starts at y + 20. Without this exclusion the final background fill
    // would erase the lower part of the title.
    gfx_rect title_box = {bx, bx + bw, by, by + G};
    gfx_rect_set_exclude(&dlg->pending_region, &title_box);
    const gfx_rect &a = dlg->inner_area;
    // The previous clip is kept in the dialog, because it is restored in another function.
    narrow_clip_area(s, &dlg->saved_clip, a.x1, a.y1, a.x2, a.y2);
}

// With draw null nothing is painted, but *y and *max_width change just as in the drawing pass,
// which is how layouts measure a text.
void gfx_dialog_layout_text(dialog_window *dlg, terminal *draw, const char *text, int x, int *y, int width,
                            int *max_width, int alignment) {
    const int G = menu_font_size;
    text_style *style = alignment & ALIGN_MONOSPACED ? bfu_style_mono : bfu_style_normal;
    // The low five bits hold the alignment proper; flags such as ALIGN_MONOSPACED are tested
    // separately.
    int centre = (alignment & 0x1F) == ALIGN_CENTER;
    const char *p = text;
    // At least 1, so counting down to zero ends the loops below after that many rows.
    int rows_left = dialog_text_row_limit(dlg->win->term);
    for (;;) {
        // Each part between newlines is laid out by itself.
        const char *end = strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        char *part = copy_bytes(p, n);
        const char *q = part;
        // The body runs once even for an empty part, so a blank line in the text keeps its height.
        do {
            const char *from = q;
            text_wrap_state st = {style, q, 0, width, nullptr, nullptr, nullptr};
            char *line;
            // Either the rest of the part fits on one row, or it is cut at the break position. A
            // blank there is swallowed; at another break a hyphen is added and the next row starts
            // from the break position.
            if (wrap_text_scan(&st)) {
                line = copy_text(q);
                q = st.text;
            } else if (*st.break_position == ' ') {
                line = copy_bytes(q, static_cast<size_t>(st.break_position - q));
                q = st.break_position + 1;
            } else {
                line = copy_bytes(q, static_cast<size_t>(st.break_position - q));
                concat_text(&line, "-");
                q = st.break_position;
            }
            int lw = styled_text_width(style, line);
            // The row is rebuilt from its start, which also discards an added hyphen. With a width
            // of 100 and characters of 30 pixels, three fit (90) and the fourth opens the next
            // row.
            if (lw > width) {
                // A word wider than the box is cut into rows of the width,
                // as on a terminal, never drawn past the frame.
                const char *cut = from;
                int cut_width = 0;
                for (;;) {
                    if (!*cut) break;
                    const char *next = cut;
                    utf8_decode_next(&next);
                    char *one = copy_bytes(cut, static_cast<size_t>(next - cut));
                    int w = styled_text_width(style, one);
                    mem_free(one);
                    // The first character is taken even if it is wider than the box; otherwise the
                    // row would be empty and the loop would not advance.
                    if (cut_width + w > width && cut > from) break;
                    cut_width += w;
                    cut = next;
                }
                mem_free(line);
                line = copy_bytes(from, static_cast<size_t>(cut - from));
                q = cut;
                lw = cut_width;
            }
            if (draw) {
                int dx = centre ? (width - lw) / 2 : 0;
                // Negative only when a single character is wider than the box.
                if (dx < 0) dx = 0;
                gfx_dialog_draw_text(dlg, style, x + dx, *y, line);
            }
            if (max_width && *max_width < (lw < width ? lw : width)) *max_width = lw < width ? lw : width;
            *y += G;
            rows_left--;
            mem_free(line);
        } while (*q && rows_left);
        mem_free(part);
        if (!end || !rows_left) break;
        p = end + 1;
    }
}

// Draws the control itself; labels beside checkboxes and fields are drawn by the layout. The
// item's position must have been set by a drawing layout pass.
void gfx_display_dlg_item(dialog_window *dlg, dialog_item_state *item, int selected) {
    drawing_surface *s = surface_of(dlg);
    display_driver *d = current_display_driver;
    const int G = menu_font_size;
    item_clip clip(dlg);
    switch (item->spec->kind) {
    case DIALOG_CHECKBOX: {
        int x = item->x;
        x += gfx_dialog_draw_text(dlg, bfu_style_normal, x, item->y, "[");
        text_style *mark = selected ? bfu_style_underlined : bfu_style_normal;
        int xw = styled_text_width(mark, "X");
        if (item->checked) {
            gfx_dialog_draw_text(dlg, mark, x, item->y, "X");
        } else {
            // Blanks as wide as the "X", cut to its width.
            gfx_rect saved;
            if (narrow_clip_area(s, &saved, x, item->y, x + xw, item->y + G)) {
                int drawn = 0;
                // A blank of zero width would never fill the space, so the loop also checks for
                // that.
                int blank = styled_text_width(mark, " ");
                while (drawn < xw && blank > 0) drawn += gfx_dialog_draw_text(dlg, mark, x + drawn, item->y, " ");
            }
            d->clip_to(s, &saved);
            take_from_pending(dlg, x, item->y, x + xw, item->y + G);
        }
        x += xw;
        x += gfx_dialog_draw_text(dlg, bfu_style_normal, x, item->y, "]");
        // Stored for gfx_dialog_item_hit; it covers the brackets and mark, not the label.
        item->width = x - item->x;
        if (selected) set_window_anchor(dlg->win, item->x, item->y + G);
        break;
    }
    case DIALOG_FIELD:
    case DIALOG_PASSWORD: {
        const char *text = item->edit_buffer;
        int length = static_cast<int>(strlen(text));
        // A cursor past the end of the text is drawn at the end; item->cursor itself is not
        // changed.
        int cursor = item->cursor < length ? item->cursor : length;
        const char *after_cursor = text + cursor;
        // Stays 0 when the cursor is at the end, and a blank then stands in for the character
        // under it.
        uint32_t c = 0;
        if (cursor < length) {
            const char *q = after_cursor;
            c = utf8_decode_next(&q);
            after_cursor = q;
        }
        char *before = copy_bytes(text, static_cast<size_t>(cursor));
        char *at = c ? copy_bytes(text + cursor, static_cast<size_t>(after_cursor - (text + cursor))) : copy_text(" ");
        char *rest = copy_text(after_cursor);
        if (item->spec->kind == DIALOG_PASSWORD) {
            // Masked before measuring, so scrolling follows the stars. The blank cursor cell at
            // the end stays a blank.
            char *stars[3] = {starred(before), c ? starred(at) : copy_text(" "), starred(rest)};
            mem_free(before), mem_free(at), mem_free(rest);
            before = stars[0], at = stars[1], rest = stars[2];
        }
        int w1 = styled_text_width(bfu_style_field, before), w2 = styled_text_width(bfu_style_field, at);
        // Scrolls just far enough to show the cursor character: with w1 = 140, w2 = 10 and a width
        // of 100 the offset becomes 50. The next test comes second so that the start of that
        // character wins if it is wider than the field, and the last one stops at the start of the
        // text.
        if (item->view_offset < w1 + w2 - item->width) item->view_offset = w1 + w2 - item->width;
        if (item->view_offset > w1) item->view_offset = w1;
        if (item->view_offset < 0) item->view_offset = 0;
        gfx_rect saved;
        if (narrow_clip_area(s, &saved, item->x, item->y, item->x + item->width, item->y + G)) {
            int x = item->x - item->view_offset;
            draw_styled_text(d, s, x, item->y, bfu_style_field, before, &x);
            draw_styled_text(d, s, x, item->y, selected ? bfu_style_field_cursor : bfu_style_field, at, &x);
            draw_styled_text(d, s, x, item->y, bfu_style_field, rest, &x);
            // Paints the space behind the text; if the text reaches the right edge, the rectangle
            // is empty and dropped.
            fill(s, x, item->y, item->x + item->width, item->y + G, bfu_fg_color);
        }
        d->clip_to(s, &saved);
        // The field's texts are drawn without gfx_dialog_draw_text, so the whole field is
        // subtracted here.
        take_from_pending(dlg, item->x, item->y, item->x + item->width, item->y + G);
        mem_free(before);
        mem_free(at);
        mem_free(rest);
        if (selected) set_window_anchor(dlg->win, item->x, item->y);
        break;
    }
    case DIALOG_BUTTON: {
        text_style *style = selected ? bfu_style_button_selected : bfu_style_normal;
        char *label = copy_text("[ ");
        concat_text(&label, translated(item->spec->label, dlg->win->term));
        concat_text(&label, " ]");
        // The drawn width, brackets included, becomes the clickable width.
        item->width = gfx_dialog_draw_text(dlg, style, item->x, item->y, label);
        mem_free(label);
        if (selected) set_window_anchor(dlg->win, item->x, item->y + G);
        break;
    }
    default: internal_error("display_dlg_item: unknown item: %d", item->spec->kind);
    }
}

void gfx_finish_dialog_redraw(dialog_window *dlg) {
    drawing_surface *s = surface_of(dlg);
    current_display_driver->clip_to(s, &dlg->saved_clip);
    gfx_rect_set *r = dlg->pending_region;
    // Cleared before filling, so drawing after this point counts as outside a full redraw.
    dlg->pending_region = nullptr;
    if (!r) return;
    for (int i = 0; i < r->count; i++)
        if (gfx_rect_nonempty(&r->rects[i]))
            fill(s, r->rects[i].x1, r->rects[i].y1, r->rects[i].x2, r->rects[i].y2, bfu_bg_color);
    mem_free(r);
}

// Starts from the same scrolled position as the drawing code and adds up character widths until
// one ends past x. With the text starting at 10 and 8 pixel characters, x = 20 falls in the
// second. Left of the text gives 0, right of it the text length.
int gfx_field_position_at(dialog_item_state *item, int x) {
    const char *text = item->edit_buffer;
    int sum = item->x - item->view_offset;
    for (const char *p = text; *p;) {
        const char *start = p;
        uint32_t c = utf8_decode_next(&p);
        // Steps over a byte the decoder did not consume, so the loop ends.
        if (p == start) p++;
        // A password is measured by its stars, but the result is still a byte position in the real
        // text.
        sum += styled_char_width(bfu_style_field, item->spec->kind == DIALOG_PASSWORD ? '*' : static_cast<int>(c));
        if (sum > x) return static_cast<int>(start - text);
    }
    return static_cast<int>(strlen(text));
}

// Right and bottom edges are exclusive, so items that touch do not both match.
int gfx_dialog_item_hit(dialog_window *, dialog_item_state *item, const event *ev) {
    return ev->y >= item->y && ev->y < item->y + menu_font_size && ev->x >= item->x && ev->x < item->x + item->width;
}
