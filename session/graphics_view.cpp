/*
 * Draws a frame's page on the drawing surface and passes mouse events down to the objects on it.
 * install_graphics_view_methods puts the functions into the objects' method tables; after that a
 * draw call on the root goes from areas to lines to text runs, adding up offsets on the way, while
 * the surface's clip area decides what is visible. draw_graphics_frame brings the scroll position
 * into range, draws the scrollbars and then either moves the pixels already there or draws the
 * page anew. The search matches travel beside these calls in the shared highlights variable, so it
 * must be set before text is drawn and put back afterwards.
 */
#include "session/graphics_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/event_loop.h"
#include "display/display_helpers.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/graphics_part.h"
#include "format/graphics_table.h"
#include "display/display_driver.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/table_view.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "core/options.h"
#include "html/forms.h"
#include "terminal/terminal.h"

namespace {

drawing_surface *surface_of(frame_data *f) { return f->session->term->drawing_surface; }

// x and y are relative to the object; the right and bottom edges lie outside it, so neighbours
// that touch never both claim a point.
bool inside(const placed_object *o, int x, int y) { return x >= 0 && y >= 0 && x < o->width && y < o->height; }

} // namespace

void init_graphics_view(void) {
    if (!graphics_mode) internal_error("call to graphics-only function");
}

// Fills a rectangle with the background's colour, or with colour 0 when bg is null. Sides over
// 4096 are halved until they fit: a width of 10000 becomes two of 5000 and then four of 2500.
// Halves that miss the clip area return at once, so a huge page costs few fills.
void draw_background(drawing_surface *s, const background *bg, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (x >= s->clip.x2 || y >= s->clip.y2 || x + width <= s->clip.x1 || y + height <= s->clip.y1) return;
    if (width > 4096) {
        draw_background(s, bg, x, y, width / 2, height);
        // The second part takes width - width / 2 so that an odd width loses no pixel.
        draw_background(s, bg, x + width / 2, y, width - width / 2, height);
        return;
    }
    if (height > 4096) {
        draw_background(s, bg, x, y, width, height / 2);
        draw_background(s, bg, x, y + height / 2, width, height - height / 2);
        return;
    }
    s->driver->fill_rect(s, x, y, x + width, y + height, display_color(bg ? bg->color : 0));
}

// Binary search, so the lines must be sorted by y and must not overlap. y is relative to the area
// that holds them; a y in a gap between lines, or beyond them, gives nullptr.
line_object *find_line_at_y(line_object **lines, int count, int y) {
    int low = 0, high = count - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        line_object *l = lines[mid];
        if (y < l->head.y)
            high = mid - 1;
        else if (y >= l->head.y + l->head.height)
            low = mid + 1;
        else
            return l;
    }
    return nullptr;
}

// Gives the thumb's start and end within a track of the given length. With length 100, total 400,
// visible 100 and position 150 the thumb is 25 long and starts at 150 * 75 / 300 = 37, so it ends
// at 62. When total is smaller than visible the thumb comes out longer than the track, and the
// clamp cuts it to fit.
void scrollbar_thumb(int length, int total, int visible, int position, int *start, int *end) {
    if (total <= 0) {
        *start = *end = 0;
        return;
    }
    long thumb = static_cast<long>(length) * visible / total;
    // A very long page would shrink the thumb to nothing. The start is scaled by length - thumb,
    // so the enlarged thumb still ends exactly at the track's end at the last position.
    if (thumb < 20) thumb = 20;
    long a, b;
    if (total == visible) {
        a = 0;
        b = length;
    } else {
        a = total - visible ? static_cast<long>(position) * (length - thumb) / (total - visible) : 0;
        b = a + thumb;
    }
    auto clamp = [length](long v) { return static_cast<int>(v < 0 ? 0 : v > length ? length : v); };
    *start = clamp(a);
    *end = clamp(b);
}

void draw_vscrollbar(drawing_surface *s, int x, int y, int h, int total, int visible, int position) {
    display_driver *d = s->driver;
    long frame = display_color(scroll_bar_frame_color), area = display_color(scroll_bar_area_color),
         bar = display_color(scroll_bar_bar_color);
    d->hline(s, x, y, x + 12, frame);
    d->vline(s, x, y, y + h, frame);
    d->vline(s, x + 11, y, y + h, frame);
    d->hline(s, x, y + h - 1, x + 12, frame);
    d->vline(s, x + 1, y + 1, y + h - 1, area);
    d->vline(s, x + 10, y + 1, y + h - 1, area);
    int start, end;
    // The track is 4 shorter than the bar: a pixel of frame and a pixel of area are left out at
    // both ends. Thumb offsets therefore count from y + 2, and the three fills meet without gap or
    // overlap.
    scrollbar_thumb(h - 4, total, visible, position, &start, &end);
    d->fill_rect(s, x + 2, y + 1, x + 10, y + 2 + start, area);
    d->fill_rect(s, x + 2, y + 2 + start, x + 10, y + 2 + end, bar);
    d->fill_rect(s, x + 2, y + 2 + end, x + 10, y + h - 1, area);
}

// The vertical bar turned on its side: 12 pixels high, with the thumb's offsets counted from x +
// 2.
void draw_hscrollbar(drawing_surface *s, int x, int y, int w, int total, int visible, int position) {
    display_driver *d = s->driver;
    long frame = display_color(scroll_bar_frame_color), area = display_color(scroll_bar_area_color),
         bar = display_color(scroll_bar_bar_color);
    d->vline(s, x, y, y + 12, frame);
    d->hline(s, x, y, x + w, frame);
    d->hline(s, x, y + 11, x + w, frame);
    d->vline(s, x + w - 1, y, y + 12, frame);
    d->hline(s, x + 1, y + 1, x + w - 1, area);
    d->hline(s, x + 1, y + 10, x + w - 1, area);
    int start, end;
    scrollbar_thumb(w - 4, total, visible, position, &start, &end);
    d->fill_rect(s, x + 1, y + 2, x + 2 + start, y + 10, area);
    d->fill_rect(s, x + 2 + start, y + 2, x + 2 + end, y + 10, bar);
    d->fill_rect(s, x + 2 + end, y + 2, x + w - 1, y + 10, area);
}

// Offers an event to one child, in the child's own coordinates. The result tells whether the point
// was inside, not what the handler returned, so a hit ends the caller's search even if the child
// did nothing with it.
int child_mouse_event(frame_data *f, placed_object *child, int x, int y, int buttons) {
    x -= child->x;
    y -= child->y;
    if (!inside(child, x, y)) return 0;
    child->ops.mouse(f, child, x, y, buttons);
    return 1;
}

// The first line containing the point gets the event. A point between lines reaches no handler but
// still counts as a hit on the area if it is inside its box.
int area_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    area_object *a = reinterpret_cast<area_object *>(o);
    for (int i = 0; i < a->count; i++)
        if (child_mouse_event(f, &a->lines[i]->head, x, y, buttons)) return 1;
    return inside(o, x, y);
}

int line_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    line_object *l = reinterpret_cast<line_object *>(o);
    for (int i = 0; i < l->count; i++)
        if (child_mouse_event(f, l->objects[i], x, y, buttons)) return 1;
    return inside(o, x, y);
}

int text_run_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    // Link handling needs a frame with a view state and a document; without them the run merely
    // reports whether it was hit.
    if (!f || !f->vs || !f->document) return inside(o, x, y);
    return link_object_mouse(f, o, x, y, buttons);
}

void area_object_draw(frame_data *f, placed_object *o, int x, int y) {
    area_object *a = reinterpret_cast<area_object *>(o);
    drawing_surface *s = surface_of(f);
    if (s->clip.x1 >= s->clip.x2 || s->clip.y1 >= s->clip.y2 || !a->count) return;
    // Clip edges are turned into the area's own coordinates. With the area at y = -300 and a clip
    // from 0 to 200, the lines at 300 and 499 are looked up; the 1 is taken off because the clip's
    // lower edge is exclusive.
    line_object *first = find_line_at_y(a->lines, a->count, s->clip.y1 - y);
    line_object *last = find_line_at_y(a->lines, a->count, s->clip.y2 - y - 1);
    // An edge that falls in a gap finds no line and leaves the range open at that end. Extra lines
    // are then drawn and clipped, which costs time but loses nothing. The early returns cover an
    // area wholly above or below the clip.
    int from = 0, to = a->count - 1;
    if (first) {
        while (a->lines[from] != first) from++;
    } else if (o->height < s->clip.y1 - y) {
        return;
    }
    if (last) {
        while (a->lines[to] != last) to--;
    } else if (y >= s->clip.y2) {
        return;
    }
    for (int i = from; i <= to; i++) {
        placed_object *l = &a->lines[i]->head;
        l->ops.draw(f, l, x + l->x, y + l->y);
    }
}

// Paints the background just where objects leave it bare: before, above, below and after them.
// Objects must paint their whole box themselves, and they have to be ordered from left to right,
// since c holds the right edge of the one before.
void line_object_draw(frame_data *f, placed_object *o, int x, int y) {
    line_object *l = reinterpret_cast<line_object *>(o);
    drawing_surface *s = surface_of(f);
    int c = 0;
    for (int i = 0; i < l->count; i++) {
        placed_object *p = l->objects[i];
        if (c < p->x) draw_background(s, l->bg, x + c, y, p->x - c, o->height);
        if (p->y > 0) draw_background(s, l->bg, x + p->x, y, p->width, p->y);
        if (p->y + p->height < o->height)
            draw_background(s, l->bg, x + p->x, y + p->y + p->height, p->width, o->height - p->y - p->height);
        p->ops.draw(f, p, x + p->x, y + p->y);
        c = p->x + p->width;
    }
    draw_background(s, l->bg, x + c, y, o->width - c, o->height);
}

// Nonzero makes draw_textarea draw all rows of the field from whichever run it is called for.
int draw_whole_field;

namespace {

// The matches to show while one frame is drawn; empty between drawings.
struct highlight_set {
    // Both arrays belong to the document and are only borrowed here, so a set must not be used
    // after the document's matches are rebuilt.
    const int *starts = nullptr;
    const int *lengths = nullptr;
    int count = 0;
};
highlight_set highlights;

void install_highlights(frame_data *f) {
    formatted_document *d = f->document;
    session *ses = f->session;
    // Cleared first, so a frame without a search word or matches does not inherit those of another
    // frame.
    highlights = highlight_set{};
    if (d && ses && ses->highlighted_search_word && d->match_count)
        highlights = highlight_set{d->match_positions, d->match_lengths, d->match_count};
}

void draw_piece(drawing_surface *s, int x, int y, text_style *style, const char *text, int length, int *width) {
    if (length <= 0) return;
    // The drawing call takes terminated text, hence the copy. It also advances *width, which is
    // why successive pieces land side by side.
    char *piece = copy_bytes(text, length);
    draw_styled_text(s->driver, s, x + *width, y, style, piece, width);
    mem_free(piece);
}

void fill_style_background(drawing_surface *s, text_style *style, int x1, int y1, int x2, int y2) {
    const unsigned char *b = style->background;
    // The three bytes are packed with the first one highest: 0x12, 0x34, 0x56 gives 0x123456.
    s->driver->fill_rect(s, x1, y1, x2, y2, display_color(b[0] << 16 | b[1] << 8 | b[2]));
}

// The text a form control shows in its run: as many cells as fill the
// run's width.  caret_from and caret_to get the byte range of the caret's
// cell in the result (both -1 when the caret is not shown in it).
char *control_text(text_run *r, const form_field *field, form_field_state *fs, int *caret_from, int *caret_to) {
    // The caller frees the returned string. For field types without a text of their own the result
    // is nullptr, and the run's text is drawn instead.
    char *out = new_growing_string();
    int length = 0;
    *caret_from = *caret_to = -1;
    // Repeats the cell while another one fits. A *caret_from of -2 means the caret is waiting for
    // a filler cell; the first one added takes it.
    auto fill = [&](const char *cell) {
        while (styled_text_width(r->style, out) + styled_text_width(r->style, cell) <= r->head.width) {
            if (*caret_from == -2) *caret_from = length, *caret_to = length + static_cast<int>(std::strlen(cell));
            append_text(&out, &length, cell);
        }
    };
    switch (field->type) {
    case field_text:
    case field_password:
    case field_file: {
        const char *value = fs->value ? fs->value : "";
        int value_length = static_cast<int>(std::strlen(value));
        // The caret and scroll offsets are byte positions in the value, which may have become
        // shorter since they were set.
        if (fs->state > value_length) fs->state = value_length;
        if (fs->state < 0) fs->state = 0;
        if (fs->scroll_column > value_length) fs->scroll_column = value_length;
        auto chars_between = [&](int a, int b) {
            int n = 0;
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
            for (int i = a; i < b && i < value_length; i++)
                if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) n++;
            return n;
        };
        // Scrolls right until the caret is among the first size characters. With size 10, scroll 0
        // and the caret at 15 in plain ASCII, it stops at 6, which puts the caret on the tenth
        // cell. The inner loop keeps the offset from stopping inside a character.
        while (fs->scroll_column < value_length && field->size > 0 &&
               chars_between(fs->scroll_column, fs->state) >= field->size) {
            fs->scroll_column++;
            while (fs->scroll_column < value_length &&
                   (static_cast<unsigned char>(value[fs->scroll_column]) & 0xC0) == 0x80)
                fs->scroll_column++;
        }
        // The opposite case: the caret has moved left of the visible part, so the view steps back
        // one whole character at a time.
        while (fs->state < fs->scroll_column) {
            fs->scroll_column--;
            while (fs->scroll_column > 0 && (static_cast<unsigned char>(value[fs->scroll_column]) & 0xC0) == 0x80)
                fs->scroll_column--;
        }
        const char *p = value + fs->scroll_column;
        for (; *p;) {
            const char *next = p + 1;
            while ((static_cast<unsigned char>(*next) & 0xC0) == 0x80) next++;
            // A password shows one asterisk per character, not per byte, so the caret still
            // advances by whole characters.
            char cell[8] = "*";
            if (field->type != field_password) {
                std::memcpy(cell, p, static_cast<size_t>(next - p));
                cell[next - p] = 0;
            }
            if (styled_text_width(r->style, out) + styled_text_width(r->style, cell) > r->head.width) break;
            // The caret is matched by its byte offset in the value but recorded as a range in the
            // output, which differs for a scrolled or hidden value.
            if (p - value == fs->state) *caret_from = length, *caret_to = length + static_cast<int>(std::strlen(cell));
            append_text(&out, &length, cell);
            p = next;
        }
        // A caret at the end of the value sits on the first filler cell.
        if (!*p && fs->state == value_length) *caret_from = -2;
        fill("_");
        // No filler cell fitted, so the caret is not shown.
        if (*caret_from == -2) *caret_from = *caret_to = -1;
        break;
    }
    case field_checkbox:
    case field_radio:
        append_text(&out, &length, fs->state ? "[X]" : "[ ]");
        break;
    case field_select:
        sync_select_state(field, fs);
        // A state outside the options, or an option without a label, leaves a field of
        // underscores.
        if (fs->state >= 0 && fs->state < field->option_count && field->extra->option_labels[fs->state])
            append_text(&out, &length, field->extra->option_labels[fs->state]);
        fill("_");
        break;
    default:
        mem_free(out);
        return nullptr;
    }
    return out;
}

} // namespace

// Tab stops are 8 columns apart: a tab at column 3 covers 5 columns, one at column 8 covers all 8.
// Other characters take one column.
int textarea_char_columns(const char *character, int column) {
    return *character == '\t' ? 8 - column % 8 : 1;
}

// Finds the character that covers a column. In "a\tb" column 5 gives the tab, because it reaches
// from 1 to 8. A column past the text gives end.
const char *textarea_char_at_column(const char *start, const char *end, int column) {
    const char *p = start;
    for (int c = 0; p < end;) {
        c += textarea_char_columns(p, c);
        if (c > column) break;
        p = skip_chars(p, 1);
    }
    return p < end ? p : end;
}

namespace {

// One row of a text area: its own run's row, or every row while the whole
// field is drawn.
void draw_textarea(frame_data *f, text_run *r, int x, int y, const form_field *field, form_field_state *fs,
                   bool current) {
    drawing_surface *s = surface_of(f);
    session *ses = f->session;
    int lh = r->style->height;
    int cols = field->cols > 0 ? field->cols : 1;
    int caret = fs->value ? textarea_caret_cell(field, fs) : 0;
    // The caret's cell number is split by the width: with 20 columns, cell 45 is row 2, column 5.
    // The row is compared with the rows on screen, not with lines of the value.
    int caret_row = caret / cols, caret_col = caret % cols;
    char empty[1] = "";
    // The lines point into the value, or into empty, so that buffer has to last as long as the
    // array. An entry with a null start ends the array.
    textarea_line *lines = split_textarea_lines(fs->value ? fs->value : empty, cols, field->wrap);
    int line_count = 0;
    while (lines[line_count].start) line_count++;
    text_style *swapped = text_style_swapped(r->style);
    for (int row = 0; row < field->rows; row++) {
        if (row != r->ordinal && !draw_whole_field) continue;
        // y is the place of this run's own row, and the others are found from it: for ordinal 2, a
        // row height of 16 and y = 100, row 0 is at 68.
        int ry = y - r->ordinal * lh + row * lh;
        gfx_rect saved;
        if (narrow_clip_area(s, &saved, x, ry, x + r->head.width, ry + lh)) {
            fill_style_background(s, r->style, x, ry, x + r->head.width, ry + lh);
            int index = fs->scroll_row + row;
            const char *start = index < line_count ? skip_chars(lines[index].start, fs->scroll_column) : "";
            const char *end = index < line_count ? lines[index].end : start;
            // A line shorter than the sideways scroll has nothing left to show; without this, end
            // would lie before start.
            if (end < start) end = start;
            bool editing = current && ses && ses->field_editing && f->active && row == caret_row;
            int width = 0;
            // Tab stops count from the line's start, also when the area
            // is scrolled to the side.
            int shown_column = 0;
            // For "ab\tc" scrolled by two characters this gives 2, so the tab that now comes first
            // is still 6 columns wide.
            if (index < line_count)
                for (const char *p = lines[index].start; p < start; p = skip_chars(p, 1))
                    shown_column += textarea_char_columns(p, shown_column);
            // The caret's row is drawn cell by cell so that one cell can have swapped colours.
            // Past the text the cells are underscores, which gives a caret at the line's end
            // something to show on.
            if (editing) {
                const char *p = start;
                for (int column = 0; width < r->head.width && column < cols + 1; column++) {
                    const char *next = p;
                    if (p < end) {
                        next = p + 1;
                        while (next < end && (static_cast<unsigned char>(*next) & 0xC0) == 0x80) next++;
                    }
                    text_style *st = column == caret_col ? swapped : r->style;
                    if (p < end && *p == '\t') {
                        int blanks = textarea_char_columns(p, shown_column);
                        draw_piece(s, x, ry, st, "        ", blanks, &width);
                        shown_column += blanks;
                    } else if (p < end) {
                        draw_piece(s, x, ry, st, p, static_cast<int>(next - p), &width);
                        shown_column++;
                    } else {
                        draw_piece(s, x, ry, st, "_", 1, &width);
                    }
                    p = next;
                }
            } else {
                // Without a caret the row is put together as one string and drawn in a single
                // call.
                char *text = new_growing_string();
                int length = 0;
                for (const char *p = start; p < end;) {
                    const char *next = skip_chars(p, 1);
                    if (next > end) next = end;
                    int columns = textarea_char_columns(p, shown_column);
                    if (*p == '\t')
                        append_bytes(&text, &length, "        ", columns);
                    else
                        append_bytes(&text, &length, p, static_cast<int>(next - p));
                    shown_column += columns;
                    p = next;
                }
                // Rounded up to whole groups of four: 10 columns add 12 underscores. They follow
                // the text, and the row's clip area cuts off the surplus.
                for (int i = 0; i < (cols + 3) / 4; i++) append_text(&text, &length, "____");
                draw_styled_text(s->driver, s, x, ry, r->style, text, nullptr);
                mem_free(text);
            }
        }
        // Runs even when the clip left nothing to draw, so narrow_clip_area must fill in saved in
        // both cases.
        s->driver->clip_to(s, &saved);
    }
    text_style_release(swapped);
    mem_free(lines);
}

// Plain text with its search matches and the selection swapped.
void draw_marked_text(frame_data *f, text_run *r, int x, int y) {
    drawing_surface *s = surface_of(f);
    formatted_document *d = f->document;
    const char *text = r->text;
    int n = static_cast<int>(std::strlen(text));
    bool selection = d->selection_start >= 0 && d->selection_length != 0;
    if ((!selection && !highlights.count) || !n) {
        draw_styled_text(s->driver, s, x, y, r->style, text, nullptr);
        return;
    }
    // One mark per byte of the text: 1 is drawn swapped, 0 normally. Positions in the page's text
    // become indexes by taking off from.
    std::vector<unsigned char> mark(static_cast<size_t>(n), 0);
    bool any = false;
    int from = r->text_offset, to = r->text_offset + n;
    if (highlights.count) {
        const int *begin = highlights.starts, *end = begin + highlights.count;
        // The matches must be sorted by start. The search finds the first one starting in this run
        // or later; the step back then picks up earlier ones that reach into it. With from = 100,
        // a match at 95 of length 8 marks the first three bytes.
        int i = static_cast<int>(std::lower_bound(begin, end, from) - begin);
        while (i > 0 && highlights.starts[i - 1] + highlights.lengths[i - 1] > from) i--;
        for (; i < highlights.count && highlights.starts[i] < to; i++) {
            int a, len;
            overlap_range(from, n, highlights.starts[i], highlights.lengths[i], &a, &len);
            for (int k = 0; k < len; k++) mark[static_cast<size_t>(a - from + k)] = 1, any = true;
        }
    }
    if (selection) {
        int a, len;
        overlap_range(from, n, d->selection_start, d->selection_length, &a, &len);
        // Exclusive or, not a plain set: a match inside the selection returns to normal colours
        // and so stays distinguishable from the selected text around it.
        for (int k = 0; k < len; k++) mark[static_cast<size_t>(a - from + k)] ^= 1, any = true;
    }
    if (!any) {
        draw_styled_text(s->driver, s, x, y, r->style, text, nullptr);
        return;
    }
    text_style *swapped = text_style_swapped(r->style);
    int width = 0;
    // Neighbouring bytes with equal marks are drawn as one piece; width carries the position from
    // piece to piece.
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && mark[static_cast<size_t>(j)] == mark[static_cast<size_t>(i)]) j++;
        draw_piece(s, x, y, mark[static_cast<size_t>(i)] ? swapped : r->style, text + i, j - i, &width);
        i = j;
    }
    text_style_release(swapped);
}

} // namespace

// Draws a run as a text area row, as a form control, as a focused link or as plain text, in that
// order of preference. The control's state is looked up for the frame's view, so without a view
// state a field appears as its plain text.
void text_run_draw(frame_data *f, placed_object *o, int x, int y) {
    text_run *r = reinterpret_cast<text_run *>(o);
    drawing_surface *s = surface_of(f);
    formatted_document *d = f->document;
    // An index outside the document's links is treated as no link, so the lookups below stay
    // within the array.
    document_link *link = d && r->link_index >= 0 && r->link_index < d->link_count ? &d->links[r->link_index] : nullptr;
    view_state *vs = f->vs;
    session *ses = f->session;
    bool current = link && vs && vs->cursor_link == r->link_index;
    bool highlighted = current && f->active && vs->keyboard_highlight;
    form_field_state *fs = link && link->form_field && vs ? lookup_field_state(f, link->form_field) : nullptr;
    if (fs && link->form_field->type == field_textarea) {
        draw_textarea(f, r, x, y, link->form_field, fs, current);
        return;
    }
    int caret_from = -1, caret_to = -1;
    char *shown = fs ? control_text(r, link->form_field, fs, &caret_from, &caret_to) : nullptr;
    int type = shown ? link->form_field->type : -1;
    bool is_field = type == field_text || type == field_password || type == field_file;
    // Fields show the focus by their caret; everything else swaps colours.
    text_style *style = highlighted && !is_field ? text_style_swapped(r->style) : text_style_hold(r->style);
    // The whole box is filled before the text, as line_object_draw leaves the space behind an
    // object unpainted.
    fill_style_background(s, style, x, y, x + o->width, y + o->height);
    // Text before the caret, the caret's cell and the rest are drawn as three pieces; those of
    // zero length are skipped.
    if (shown && is_field && current && ses && ses->field_editing && caret_from >= 0) {
        text_style *swapped = text_style_swapped(r->style);
        int width = 0;
        draw_piece(s, x, y, style, shown, caret_from, &width);
        draw_piece(s, x, y, swapped, shown + caret_from, caret_to - caret_from, &width);
        draw_piece(s, x, y, style, shown + caret_to, static_cast<int>(std::strlen(shown)) - caret_to, &width);
        text_style_release(swapped);
    } else if (shown || highlighted || !d) {
        // A focused link is one swapped piece, without marks for matches or selection.
        draw_styled_text(s->driver, s, x, y, style, shown ? shown : r->text, nullptr);
    } else {
        draw_marked_text(f, r, x, y);
    }
    if (shown) mem_free(shown);
    // Balances either the swapped style or the hold taken above, so both choices are released
    // alike.
    text_style_release(style);
}

namespace {

void draw_root_in(frame_data *f, drawing_surface *s, int x1, int y1, int x2, int y2, int sx, int sy) {
    gfx_rect saved;
    // The page's origin lies at the frame's corner less the scroll offset; the narrowed clip
    // limits the drawing to the rectangle.
    if (narrow_clip_area(s, &saved, x1, y1, x2, y2)) f->document->root->ops.draw(f, f->document->root, f->x - sx, f->y - sy);
    s->driver->clip_to(s, &saved);
}

// Takes over the set and frees it; a null set means there is nothing to draw.
void draw_uncovered(frame_data *f, drawing_surface *s, gfx_rect_set *set, int sx, int sy) {
    if (!set) return;
    for (int i = 0; i < set->count; i++) {
        const gfx_rect &r = set->rects[i];
        if (gfx_rect_nonempty(&r)) draw_root_in(f, s, r.x1, r.y1, r.x2, r.y2, sx, sy);
    }
    mem_free(set);
}

// Moves what is on the surface by the change of the view and draws only
// what the move uncovered.  The page clip is in force.
void scroll_page(frame_data *f, drawing_surface *s, int sx, int sy) {
    // Old position minus new: scrolling down from 0 to 30 gives dy = -30, and the picture moves
    // up.
    int dx = f->drawn_scroll_x - sx, dy = f->drawn_scroll_y - sy;
    gfx_rect page = s->clip;
    gfx_rect_set *set_x = nullptr, *set_y = nullptr;
    // A driver reports uncovered parts through the sets, or asks by its return value for the edge
    // strips to be drawn here.
    int redraw = 0;
    if (dx) redraw |= s->driver->scroll_x(s, &set_x, dx);
    if (dy) redraw |= s->driver->scroll_y(s, &set_y, dy);
    draw_uncovered(f, s, set_x, sx, sy);
    draw_uncovered(f, s, set_y, sx, sy);
    if (!redraw) return;
    int ady = dy < 0 ? -dy : dy;
    if (dx) {
        int adx = dx < 0 ? -dx : dx;
        // Moving right uncovers the right edge.
        int x1 = dx < 0 ? page.x2 - adx : page.x1;
        // The rows that the vertical strip below will cover are left out, so the corner is not
        // drawn twice.
        int y1 = dy < 0 ? page.y1 : page.y1 + ady, y2 = dy < 0 ? page.y2 - ady : page.y2;
        draw_root_in(f, s, x1, y1, x1 + adx, y2, sx, sy);
    }
    if (dy) {
        // For a page from 0 to 400 and dy = -30 this is the strip from 370 to 400.
        int y1 = dy < 0 ? page.y2 - ady : page.y1;
        draw_root_in(f, s, page.x1, y1, page.x2, y1 + ady, sx, sy);
    }
}

} // namespace

void draw_graphics_frame(terminal *t, frame_data *f, int update_highlights) {
    drawing_surface *s = t->drawing_surface;
    formatted_document *d = f->document;
    int X = f->x, Y = f->y, W = f->width, H = f->height;
    gfx_rect saved;
    // Without a formatted page the frame is just filled, with the document's background colour if
    // there is one.
    if (!d || !d->root) {
        int rgb = d ? d->options.background_color : graphics_mode_background_color;
        s->driver->fill_rect(s, X, Y, X + W, Y + H, display_color(rgb));
        return;
    }
    session *ses = f->session;
    // Matches are rebuilt before install_highlights, which copies the document's array pointers
    // and count.
    if (update_highlights && ses && ses->highlighted_search_word) {
        build_search_text(d);
        find_search_matches(d, ses->highlighted_search_word);
    }
    install_highlights(f);
    int hb = d->hscrollbar, vb = d->vscrollbar;
    view_state *vs = f->vs;
    int sx = vs ? vs->scroll_x : 0, sy = vs ? vs->scroll_y : 0;
    // The last position shows the page's end above the horizontal scrollbar: height 1000 in a
    // frame of 400 with that bar gives 612. The test against 0 comes second, so a page shorter
    // than the frame stays at 0.
    if (sy > d->height - H + 12 * hb) sy = d->height - H + 12 * hb;
    if (sy < 0) sy = 0;
    if (sx > d->width - W + 12 * vb) sx = d->width - W + 12 * vb;
    if (sx < 0) sx = 0;
    if (vs) vs->scroll_x = sx, vs->scroll_y = sy;
    narrow_clip_area(s, &saved, X, Y, X + W, Y + H);
    if (vb) draw_vscrollbar(s, X + W - 12, Y, H - 12 * hb, d->height, H - 12 * hb, sy);
    if (hb) draw_hscrollbar(s, X, Y + H - 12, W - 12 * vb, d->width, W - 12 * vb, sx);
    if (hb && vb) s->driver->fill_rect(s, X + W - 12, Y + H - 12, X + W, Y + H, display_color(scroll_bar_frame_color));
    // The clip is narrowed again to keep the page off the scrollbars. The outer clip is already in
    // saved, so this one is not kept.
    if (narrow_clip_area(s, nullptr, X, Y, X + W - 12 * vb, Y + H - 12 * hb)) {
        int dx = f->drawn_scroll_x - sx, dy = f->drawn_scroll_y - sy;
        window *w = ses ? ses->win : nullptr;
        bool pending = w && gfx_rect_nonempty(&w->pending_area);
        // Moving pixels requires a driver that allows it, no window area waiting to be drawn, and
        // a shift no larger than the frame. A drawn position of -1 rules it out, so setting that
        // forces a full drawing; an unchanged position also draws everything.
        bool can_scroll = !(s->driver->option_flags & 1) && f->drawn_scroll_x != -1 && f->drawn_scroll_y != -1 &&
                          !pending && (dx || dy) && (dx < 0 ? -dx : dx) <= W && (dy < 0 ? -dy : dy) <= H;
        if (can_scroll)
            scroll_page(f, s, sx, sy);
        else
            d->root->ops.draw(f, d->root, X - sx, Y - sy);
    }
    // These must match what is now on the surface, as the next call works out its shift from them.
    f->drawn_scroll_x = sx;
    f->drawn_scroll_y = sy;
    s->driver->clip_to(s, &saved);
    highlights = highlight_set{};
}

namespace {

// The window drawing callback gets no data argument, so redraw_object hands over its object and
// frame here.
placed_object *redrawn_object;
frame_data *redrawn_frame;

void draw_redrawn_object(terminal *t, void *) {
    frame_data *f = redrawn_frame;
    formatted_document *d = f->document;
    drawing_surface *s = t->drawing_surface;
    view_state *vs = f->vs;
    int sx = vs ? vs->scroll_x : 0, sy = vs ? vs->scroll_y : 0;
    gfx_rect saved;
    if (narrow_clip_area(s, &saved, f->x, f->y, f->x + f->width - 12 * d->vscrollbar,
                         f->y + f->height - 12 * d->hscrollbar)) {
        int ox, oy;
        // Gives the object's place within the page, from which the scroll offset is then taken
        // off.
        object_position(redrawn_object, &ox, &oy);
        redrawn_object->ops.draw(f, redrawn_object, f->x - sx + ox, f->y - sy + oy);
    }
    s->driver->clip_to(s, &saved);
}

} // namespace

// Redraws one object through the window's clipping, without going through the whole page. Does
// nothing when the frame has no document or window.
void redraw_object(frame_data *f, placed_object *o) {
    if (!f || !o || !f->document || !f->session || !f->session->win) return;
    // Kept and put back, so a redraw in the middle of a frame's drawing does not wipe out the
    // matches in use there.
    highlight_set before = highlights;
    install_highlights(f);
    redrawn_frame = f;
    redrawn_object = o;
    // The callback must have run by the time this returns, since the two pointers are cleared
    // right after.
    draw_window_clipped(f->session->win, draw_redrawn_object, nullptr);
    redrawn_frame = nullptr;
    redrawn_object = nullptr;
    highlights = before;
}

// Has to run before any object is drawn or receives a mouse event through these tables.
void install_graphics_view_methods(void) {
    area_object_ops.mouse = area_object_mouse;
    area_object_ops.draw = area_object_draw;
    line_object_ops.mouse = line_object_mouse;
    line_object_ops.draw = line_object_draw;
    // Rules share the line functions, which cast to line_object, so a rule must have that layout.
    rule_object_ops.mouse = line_object_mouse;
    rule_object_ops.draw = line_object_draw;
    text_run_ops.mouse = text_run_mouse;
    text_run_ops.draw = text_run_draw;
    table_object_ops.mouse = table_object_mouse;
    table_object_ops.draw = table_object_draw;
}
