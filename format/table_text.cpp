// Text-mode tables: cells formatted at their places, frames drawn around and
// between them; and the parser's entry for a whole TABLE in both modes.
#include <climits>
#include <vector>

#include "core/event_loop.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/graphics_table.h"
#include "format/part_format.h"
#include "format/table_model.h"
#include "format/text_layout.h"
#include "format/text_lines.h"
#include "html/element_stack.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"

namespace {

// The grid is stored row by row, so column 2 of row 1 in a five-column grid is entry 7. There is
// no range check: callers keep c below columns and r below rows.
grid_cell &cell(table_layout *t, int c, int r) { return t->cells[r * t->grid_columns + c]; }

// Indexed by kind_index. Kind 0 is a blank, so a line of that kind still overwrites its cells with
// a space, whereas a grid value of -1 leaves them untouched.
constexpr unsigned char frame_hline_chars[3] = {0x20, 0xC4, 0xCD};
constexpr unsigned char frame_vline_chars[3] = {0x20, 0xB3, 0xBA};
// Indexed by up + 3 * right + 9 * left + 27 * down.
constexpr unsigned char frame_junction_chars[81] = {
    0x00, 0xB3, 0xBA, 0xC4, 0xC0, 0xD3, 0xCD, 0xD4, 0xC8, 0xC4, 0xD9, 0xBD, 0xC4, 0xC1, 0xD0, 0xCD, 0xD4,
    0xC8, 0xCD, 0xBE, 0xBC, 0xCD, 0xBE, 0xBC, 0xCD, 0xCF, 0xCA, 0xB3, 0xB3, 0xBA, 0xDA, 0xC3, 0xD3, 0xD5,
    0xC6, 0xC8, 0xBF, 0xB4, 0xBD, 0xC2, 0xC5, 0xD0, 0xD5, 0xC6, 0xC8, 0xB8, 0xB5, 0xBC, 0xB8, 0xB5, 0xBC,
    0xD1, 0xD8, 0xCA, 0xBA, 0xBA, 0xBA, 0xD6, 0xD6, 0xC7, 0xC9, 0xC9, 0xCC, 0xB7, 0xB7, 0xB6, 0xD2, 0xD2,
    0xD7, 0xC9, 0xC9, 0xCC, 0xBB, 0xBB, 0xB9, 0xBB, 0xBB, 0xB9, 0xCB, 0xCB, 0xCE};

text_cell frame_cell(unsigned char c) { return static_cast<text_cell>(cell_frame_bit | c); }

// Clamping to 0..2 keeps every lookup inside the frame tables. The largest junction index is 2 + 6
// + 18 + 54 = 80, the last entry.
int kind_index(int k) { return k < 0 ? 0 : k > 2 ? 2 : k; }

int read_attribute_number(const char *attributes, const char *name) { return number_attribute(attributes, name); }

// Looks an attribute's value up in a word list, ignoring case, and returns the number at the same
// position in values. A missing attribute or an unlisted word yields fallback. Both arrays must
// hold at least count entries.
int keyword(const char *attributes, const char *name, const char *const *words, const int *values, int count,
            int fallback) {
    char *v = attribute_value(attributes, name);
    if (!v) return fallback;
    int result = fallback;
    for (int i = 0; i < count; i++)
        if (!compare_texts_nocase(v, words[i])) result = values[i];
    // The value belongs to the caller of attribute_value, so it is released here once the
    // comparisons are done.
    mem_free(v);
    return result;
}

// The TABLE tag's attributes.
void read_table_attributes(table_layout *t, const char *a, int width_kind, unsigned char background[3]) {
    // Starts from the background of the enclosing paragraph, so a table without a colour of its
    // own keeps the surrounding one.
    open_element *top = top_element();
    std::memcpy(background, top->para.background, 3);
    read_bgcolor_attribute(a, background);
    int border = read_attribute_number(a, "border");
    // Without a usable number, the mere presence of border, rules or frame turns the border on
    // with width 1; otherwise it becomes 0.
    if (border < 0) border = has_attribute(a, "border") || has_attribute(a, "rules") || has_attribute(a, "frame");
    int spacing = read_attribute_number(a, "cellspacing");
    if (spacing < 0) spacing = graphics_mode ? 2 : 1;
    int padding = read_attribute_number(a, "cellpadding");
    int hpad, vpad;
    if (graphics_mode) {
        hpad = vpad = padding < 0 ? 1 : padding;
        if (!spacing && border) spacing = 1;
    } else {
        // Text mode reduces padding to at most one character each way. A cellpadding of 4 gives
        // one column of side padding and no blank line, while 7 gives both. Without the attribute,
        // only a bordered table gets side padding.
        if (padding < 0) hpad = border ? 1 : 0, vpad = 0;
        else hpad = padding > 3, vpad = padding > 6;
        // Spacing doubles as the line kind in text mode, where build_frame_grid stores it. A
        // bordered table therefore needs at least 1, or its inner lines would come out blank.
        if (!border) spacing = 0;
        else if (!spacing) spacing = 1;
        // Text mode has only single and double lines, so larger widths are cut to 2. This also
        // keeps both values small enough for the signed char frame grids.
        if (border > 2) border = 2;
        if (spacing > 2) spacing = 2;
    }
    int align = top->para.align;
    // Justified and preformatted alignment have no meaning for the position of a whole table, so
    // they fall back to left before the align attribute is considered.
    if (align == align_justify || align == align_preformatted) align = 0;
    static const char *const align_words[] = {"left", "center", "right"};
    static const int align_values[] = {0, 1, 2};
    align = keyword(a, "align", align_words, align_values, 3, align);
    static const char *const frame_words[] = {"void", "above", "below", "hsides", "vsides", "lhs", "rhs", "box", "border"};
    // These are bit sets: above is 1, below 2, left 4 and right 8, so hsides is 1 + 2 = 3 and box
    // is 15.
    static const int frame_values[] = {0, 1, 2, 3, 12, 4, 8, 15, 15};
    int frame = keyword(a, "frame", frame_words, frame_values, 9, 15);
    static const char *const rules_words[] = {"none", "groups", "rows", "cols", "all"};
    static const int rules_values[] = {0, 4, 1, 2, 3};
    // With no rules attribute, a bordered table gets lines between all cells and an unbordered one
    // gets none.
    int rules = keyword(a, "rules", rules_words, rules_values, 5, border ? 3 : 0);
    if (!border) frame = 0;
    int width = width_attribute(a, "width", width_kind);
    t->width_not_given = 0;
    // No width was given, so the table may use the paragraph's width less its margins, which count
    // 8 units each in graphics mode. The flag later lets the layout shrink the table to its
    // natural maximum, which an explicit width forbids.
    if (width == -1) {
        int unit = graphics_mode ? 8 : 1;
        width = top->para.width - (top->para.left_margin + top->para.right_margin) * unit;
        if (width < 0) width = 0;
        t->width_not_given = 1;
    }
    t->border = border;
    t->cellspacing = spacing;
    t->horizontal_padding = hpad;
    t->vertical_padding = vpad;
    t->align = align;
    t->frame = frame;
    t->rules = rules;
    t->width = width;
}

// The order matters: column widths are derived from the measured cells, and table widths from the
// columns. It runs again whenever the padding changes.
void measure_table(table_layout *t) {
    measure_all_cells(t);
    compute_column_widths(t);
    compute_table_widths(t);
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

} // namespace

// Formats each cell into the document at its final place, going down one column at a time. Needs
// final column widths and row heights. Sets bottom to the first line below the table, relative to
// the part, frame included.
void place_text_cells(table_layout *t, int left, int top, int *bottom) {
    text_part *p = t->part;
    int x = left + (t->border && (t->frame & frame_left) ? 1 : 0);
    for (int c = 0; c < t->columns; c++) {
        int y = top + (t->border && (t->frame & frame_above) ? 1 : 0);
        for (int r = 0; r < t->rows; r++) {
            grid_cell &g = cell(t, c, r);
            int ch = 0;
            if (g.html_start) {
                int cw = 0;
                // A spanning cell also gains the separators it covers. Widths 5 and 7 with a
                // separator between them give 13. The separator before the first column lies
                // outside the cell, hence the test on k, and spans running past the grid are cut
                // off.
                for (int k = 0; k < g.colspan && c + k < t->columns; k++) {
                    cw += t->column_width[c + k];
                    if (k && text_column_separator(t, c + k) >= 0) cw++;
                }
                for (int k = 0; k < g.rowspan && r + k < t->rows; k++) {
                    ch += t->row_heights[r + k];
                    if (k && text_row_separator(t, r + k) >= 0) ch++;
                }
                // Each cell gets its own element, so bold and background colours set here end with
                // the cell. It is removed again once the cell is formatted.
                push_open_element();
                open_element *e = top_element();
                e->stop_mark = stop_here;
                if (g.header) e->text_flags |= text_bold;
                std::memcpy(e->background_color, g.background, 3);
                std::memcpy(e->para.background, g.background, 3);
                int ty = p->y_offset + y;
                // Vertical alignment moves the text down by the spare height. A cell of height 2
                // in a space of 5 moves by 1 when centred and by 3 when set at the bottom.
                if (g.valign == 1) ty += (ch - g.height) / 2;
                else if (g.valign == 2) ty += ch - g.height;
                text_part *cp = format_html_part(g.html_start, g.html_end, g.align, t->horizontal_padding, cw,
                                                 p->document, p->x_offset + x, ty, nullptr, g.link_number);
                // The cell was formatted through a part of its own, so the enclosing part must be
                // made to have these lines too, at least as long as the cell's first column
                // reaches.
                for (int i = 0; i < cp->lines_used; i++) {
                    ensure_line(p, y + i);
                    ensure_line_length(p, x + t->column_width[c], y + i);
                }
                remove_open_element(top_element());
                free_text_part(cp);
            }
            // These positions are relative to the part; the part's own offsets are added only when
            // the cell is formatted.
            g.area_x = x;
            g.area_y = y;
            g.area_width = t->column_width[c];
            if (g.html_start) g.area_height = ch;
            y += t->row_heights[r] + (r < t->rows - 1 && text_row_separator(t, r + 1) >= 0 ? 1 : 0);
        }
        if (c < t->columns - 1) x += t->column_width[c] + (text_column_separator(t, c + 1) >= 0 ? 1 : 0);
    }
    // The bottom is summed from the rows rather than taken from the last cell. Two rows of height
    // 1 with a separator and both outer lines end 5 lines below top. draw_text_frames must advance
    // by the same amounts.
    int b = top;
    for (int r = 0; r < t->rows; r++) b += t->row_heights[r] + (r >= 1 && text_row_separator(t, r) >= 0 ? 1 : 0);
    if (t->border) b += (t->frame & frame_above ? 1 : 0) + (t->frame & frame_below ? 1 : 0);
    *bottom = b;
}

// H(r, c) at horizontal[r * (columns + 2) + c + 1]; V(c, r) at vertical[c * (rows + 2) + r + 1].
void build_frame_grid(table_layout *t, signed char *vertical, signed char *horizontal) {
    // In both grids -1 means no line, 0 a blank one, and 1 or 2 a visible one. The spare entry at
    // each end stays -1, so a junction on the edge can read its outer neighbour without leaving
    // the array.
    int C = t->columns, R = t->rows;
    std::memset(horizontal, -1, static_cast<size_t>((R + 1) * (C + 2)));
    std::memset(vertical, -1, static_cast<size_t>((C + 1) * (R + 2)));
    auto H = [&](int r, int c) -> signed char & { return horizontal[r * (C + 2) + c + 1]; };
    auto V = [&](int c, int r) -> signed char & { return vertical[c * (R + 2) + r + 1]; };
    for (int r = 0; r < R; r++)
        for (int c = 0; c < C; c++) {
            grid_cell &g = cell(t, c, r);
            // Only the cell that owns a span draws lines, and only around its outside. A cell
            // spanning columns 0 and 1 thus leaves the vertical position between them at -1, and
            // its text is not cut.
            if (!g.used || g.covered) continue;
            int cs = g.colspan, rs = g.rowspan;
            if (t->rules == rules_rows || t->rules == rules_all || t->rules == rules_groups)
                for (int k = 0; k < cs && c + k < C; k++) {
                    H(r, c + k) = static_cast<signed char>(t->cellspacing);
                    // A rowspan may reach past the last row, in which case there is no bottom line
                    // to set. A sum equal to R is valid, since there is one more horizontal
                    // boundary than there are rows.
                    if (r + rs <= R) H(r + rs, c + k) = static_cast<signed char>(t->cellspacing);
                }
            if (t->rules == rules_cols || t->rules == rules_all || t->rules == rules_groups)
                for (int k = 0; k < rs && r + k < R; k++) {
                    V(c, r + k) = static_cast<signed char>(t->cellspacing);
                    if (c + cs <= C) V(c + cs, r + k) = static_cast<signed char>(t->cellspacing);
                }
        }
    // Group rules begin with lines around every cell, and then each inner boundary that starts no
    // group is blanked. A column without a record counts as starting no group; a row starts one if
    // any of its cells says so.
    if (t->rules == rules_groups) {
        for (int c = 1; c < C; c++)
            if (!(c < t->column_record_count && t->column_records[c].group_start))
                for (int r = 0; r < R; r++) V(c, r) = 0;
        for (int r = 1; r < R; r++) {
            bool group = false;
            for (int c = 0; c < C; c++) group |= cell(t, c, r).group_start != 0;
            if (!group)
                for (int c = 0; c < C; c++) H(r, c) = 0;
        }
    }
    // The outer edges come last because the cell loop has already written the inner kind there. A
    // side missing from the frame becomes 0, a blank, so junctions on it show no line in that
    // direction.
    signed char b = static_cast<signed char>(t->border);
    for (int c = 0; c < C; c++) {
        H(0, c) = t->frame & frame_above ? b : 0;
        H(R, c) = t->frame & frame_below ? b : 0;
    }
    for (int r = 0; r < R; r++) {
        V(0, r) = t->frame & frame_left ? b : 0;
        V(C, r) = t->frame & frame_right ? b : 0;
    }
}

// Draws the lines from top to bottom, using the same separators and row heights as
// place_text_cells so that they fall into the gaps left there.
void draw_text_frames(table_layout *t, int left, int top) {
    int C = t->columns, R = t->rows;
    // The product is an upper bound for both grid sizes, computed in a wider type, so the int
    // multiplications in the allocations below cannot overflow.
    if (C < 0 || R < 0 || static_cast<long long>(C + 2) * (R + 2) > INT_MAX) block_too_large(__FILE__, __LINE__);
    signed char *horizontal = mem_alloc_array(signed char, (R + 1) * (C + 2));
    signed char *vertical = mem_alloc_array(signed char, (C + 1) * (R + 2));
    build_frame_grid(t, vertical, horizontal);
    auto H = [&](int r, int c) { return static_cast<int>(horizontal[r * (C + 2) + c + 1]); };
    auto V = [&](int c, int r) { return static_cast<int>(vertical[c * (R + 2) + r + 1]); };
    text_part *p = t->part;
    // A horizontal line goes into its line at once, as one change of it.
    std::vector<run_edit> rule;
    // Picks the character where lines meet from the four neighbouring segments. Single lines going
    // up, right and down give index 1 + 3 + 27 = 31. If none of the four is present, nothing is
    // drawn and the cell's text remains.
    auto junction = [&](int x, int r, int c) {
        int l = H(r, c - 1), rt = c < C ? H(r, c) : -1, up = r > 0 ? V(c, r - 1) : -1, down = r < R ? V(c, r) : -1;
        if (l >= 0 || rt >= 0 || up >= 0 || down >= 0) {
            int index = (up >= 0 ? kind_index(up) : 0) + 3 * (rt >= 0 ? kind_index(rt) : 0) +
                        9 * (l >= 0 ? kind_index(l) : 0) + 27 * (down >= 0 ? kind_index(down) : 0);
            rule.push_back({x, 1, frame_cell(frame_junction_chars[index])});
        }
    };
    // The vertical lines of a row, drawn a line at a time: the rows of a
    // long table may be more lines than are kept open, and each line is
    // then changed once for all its lines rather than once for each.
    std::vector<int> xs;
    // xs and cells run in parallel: entry i of one is the position of the character at entry i of
    // the other.
    std::vector<text_cell> cells;
    int y = top;
    // Runs once more than there are rows, because the last pass handles the bottom boundary, which
    // has no row under it.
    for (int r = 0; r <= R; r++) {
        int x = left;
        bool line = (r > 0 && r < R && text_row_separator(t, r) >= 0) ||
                    (r == 0 && t->border && (t->frame & frame_above)) ||
                    (r == R && t->border && (t->frame & frame_below));
        xs.clear();
        cells.clear();
        if (r < R)
            for (int c = 0, at = left; c <= C; c++) {
                bool column = (c > 0 && c < C && text_column_separator(t, c) >= 0) ||
                              (c == 0 && t->border && (t->frame & frame_left)) ||
                              (c == C && t->border && (t->frame & frame_right));
                // A separator takes up a column even where a spanning cell hides its line, so the
                // position advances whether or not a character is recorded.
                if (column) {
                    if (V(c, r) >= 0) {
                        xs.push_back(at);
                        cells.push_back(frame_cell(frame_vline_chars[kind_index(V(c, r))]));
                    }
                    at++;
                }
                if (c < C) at += t->column_width[c];
            }
        if (line) {
            rule.clear();
            for (int c = 0; c < C; c++) {
                // The left edge depends on the frame rather than on a column separator. The
                // position moves only where a separator occupies a column; otherwise every later
                // line would shift away from its cells.
                int kind = c == 0 ? (t->border && (t->frame & frame_left) ? t->border : -1) : text_column_separator(t, c);
                if (kind >= 0) {
                    junction(x, r, c);
                    x++;
                }
                // A segment is left out where a cell spans across this boundary, and where a
                // column is empty and would give a run of no length.
                if (H(r, c) >= 0 && t->column_width[c] > 0)
                    rule.push_back({x, t->column_width[c], frame_cell(frame_hline_chars[kind_index(H(r, c))])});
                x += t->column_width[c];
            }
            if (t->border && (t->frame & frame_right)) junction(x, r, C);
            set_cell_runs_on_line(p, y, rule.data(), static_cast<int>(rule.size()));
            y++;
        }
        if (r < R) {
            if (!xs.empty())
                for (int i = 0; i < t->row_heights[r]; i++)
                    set_cells_on_line(p, y + i, xs.data(), cells.data(), static_cast<int>(xs.size()));
            y += t->row_heights[r];
        }
    }
    mem_free(horizontal);
    mem_free(vertical);
}

namespace {

// Both kinds of part read a table the same way: its attributes, its cells, the
// text that stands outside any cell (laid out into the part before the table),
// and the table's own element, which stops aligned text from leaking in.
table_layout *open_html_table(const char *attributes, const char *html, const char *end, const char **position,
                              int width_kind, void *state, table_layout *probe, open_element **own) {
    // The attributes are read into the probe because the table itself exists only after
    // scan_table, which already needs the background. They are copied over afterwards.
    unsigned char background[3];
    read_table_attributes(probe, attributes, width_kind, background);
    stray_html_range *strays = nullptr;
    int stray_count = 0;
    table_layout *t = scan_table(html, end, position, background, width_kind, &strays, &stray_count);
    // This must come before the table's own element is pushed, so that the stray text still has
    // the alignment of its surroundings. Ranges with nothing but blanks are dropped.
    for (int i = 0; i < stray_count; i++) {
        const char *s = strays[i].start, *e = strays[i].end;
        while (s < e && is_blank_byte(*s)) s++;
        while (e > s && is_blank_byte(e[-1])) e--;
        if (s < e)
            parse_html_range(s, e, html_text_callback, html_line_break_callback, html_special_callback, state, nullptr);
    }
    mem_free(strays);
    push_open_element();
    *own = top_element();
    (*own)->stop_mark = stop_here;
    (*own)->para.align = align_left;
    t->bordercolor = attribute_value(attributes, "bordercolor");
    t->align = probe->align;
    t->border = probe->border;
    t->horizontal_padding = probe->horizontal_padding;
    t->vertical_padding = probe->vertical_padding;
    t->cellspacing = probe->cellspacing;
    t->frame = probe->frame;
    t->rules = probe->rules;
    t->width = probe->width;
    t->width_not_given = probe->width_not_given;
    return t;
}

// The same steps over a graphics part: measure, or build the table object.
void layout_graphics_table(const char *attributes, const char *html, const char *end, const char **position,
                           graphics_part *p) {
    // Counts tables within tables. The shared caches are released only when the outermost table is
    // finished, since an inner one ends while the outer is still being laid out.
    table_nesting_level++;
    table_layout probe{};
    open_element *own = nullptr;
    table_layout *t = open_html_table(attributes, html, end, position, p->document ? 1 : 0, p, &probe, &own);
    t->graphics = p;
    measure_table(t);
    int margins = (own->para.left_margin + own->para.right_margin) * 8;
    // Without a document the part is only being measured: its maximum and minimum widths grow to
    // fit the table plus margins, and nothing is built. A given width lowers the maximum, but
    // never below the table's minimum.
    if (!p->document) {
        if (!t->width_not_given && t->width < t->table_maximum) t->table_maximum = t->width;
        if (t->table_minimum > t->table_maximum) t->table_maximum = t->table_minimum;
        if (p->xmax < t->table_maximum + margins) p->xmax = t->table_maximum + margins;
        if (p->x < t->table_minimum + margins) p->x = t->table_minimum + margins;
        p->link_counter = t->link_counter;
        free_table_layout(t);
    } else {
        // For a minimum of 100 and a maximum of 300, a width of 50 becomes 100. A width of 400
        // stays if it was given, and becomes 300 if it was only the space available.
        int target = t->width;
        if (target <= t->table_minimum) target = t->table_minimum;
        else if (target > t->table_maximum && t->width_not_given) target = t->table_maximum;
        distribute_table_width(t, target);
        compute_row_heights(t);
        // Copied before the table is handed to build_table_object, as this function does not touch
        // it afterwards.
        p->link_counter = t->link_counter;
        build_table_object(p, t);
    }
    remove_open_element(own);
    if (--table_nesting_level == 0) {
        free_graphics_part_cache();
        forget_table_ends();
    }
}

} // namespace

// In text mode one entry serves four passes. Without a document, an x_offset of 0 measures minimum
// and maximum widths, 1 finds the width used, and other values find the height. With a document,
// the cells and frames are really placed. All of them scan the table and advance position.
void layout_html_table(const char *attributes, const char *html, const char *end, const char **position,
                       void *state) {
    if (graphics_mode) {
        layout_graphics_table(attributes, html, end, position, static_cast<graphics_part *>(state));
        return;
    }
    text_part *p = static_cast<text_part *>(state);
    p->met_table = 1;
    table_nesting_level++;
    table_layout probe{};
    open_element *own = nullptr;
    table_layout *t =
        open_html_table(attributes, html, end, position, p->document || p->x_offset != 0 ? 1 : 0, p, &probe, &own);
    t->part = p;
    measure_table(t);
    open_element *top = own;
    int margins = top->para.left_margin + top->para.right_margin;
    if (!p->document && p->x_offset == 0) {
        if (!t->width_not_given && t->width < t->table_maximum) t->table_maximum = t->width;
        if (t->table_minimum > t->table_maximum) t->table_maximum = t->table_minimum;
        if (p->natural_width < t->table_maximum + margins) p->natural_width = t->table_maximum + margins;
        if (p->widest < t->table_minimum + margins) p->widest = t->table_minimum + margins;
    } else {
        // When the table cannot fit, side padding is given up and everything measured again. If
        // that made the minimum larger instead, the original padding, still held by the probe, is
        // restored and measured once more.
        if (t->width < t->table_minimum && t->horizontal_padding) {
            int old_minimum = t->table_minimum;
            t->horizontal_padding = 0;
            measure_table(t);
            if (t->table_minimum > old_minimum) {
                t->horizontal_padding = probe.horizontal_padding;
                measure_table(t);
            }
        }
        int target = t->width;
        if (target <= t->table_minimum) target = t->table_minimum;
        else if (target > t->table_maximum && t->width_not_given) target = t->table_maximum;
        distribute_table_width(t, target);
        if (!p->document && p->x_offset == 1) {
            // The width includes the margins as long as the paragraph has room, but is never less
            // than the table. With a paragraph of 75 and margins of 10, a table of 70 reports 75
            // and one of 78 reports 78.
            int w = t->table_width + margins;
            if (w > top->para.width) w = top->para.width;
            if (w < t->table_width) w = t->table_width;
            if (p->widest < w) p->widest = w;
        } else {
            // Row heights depend on how text wraps, so they are computed only after the columns
            // have their final widths.
            refit_text_columns(t);
            compute_row_heights(t);
            int x = top->para.left_margin;
            // Centring takes place between the margins. A table of 40 in a paragraph of 80 with
            // margins of 5 on each side starts at 20.
            if (t->align == 1) x = (top->para.width + top->para.left_margin - top->para.right_margin - t->table_width) / 2;
            else if (t->align == 2) x = top->para.width - top->para.right_margin - t->table_width;
            // A table that would pass the right edge is moved left. The test for zero comes
            // second, so one wider than the paragraph starts at column 0.
            if (x + t->table_width > top->para.width) x = top->para.width - t->table_width;
            if (x < 0) x = 0;
            if (!p->document) {
                // The height pass only advances by the table's height, which must match what
                // placing the cells and frames would use.
                if (p->widest < t->table_width + margins) p->widest = t->table_width + margins;
                p->cursor_y += t->table_height;
            } else {
                formatted_document *d = p->document;
                // The text region in progress is closed at the table's top, and a new one with the
                // same x and width opens beneath it, so the table's lines belong to neither.
                text_region *closed = static_cast<text_region *>(d->regions.next);
                closed->height = p->cursor_y + p->y_offset - closed->y;
                int below;
                place_text_cells(t, x, p->cursor_y, &below);
                draw_text_frames(t, x, p->cursor_y);
                text_region *r = mem_calloc_record(text_region);
                r->x = closed->x;
                r->width = closed->width;
                r->y = p->y_offset + below;
                add_to_list(d->regions, r);
                p->cursor_y = below;
            }
        }
    }
    // Read before the table is freed, so that links after the table continue its numbering.
    p->link_counter = t->link_counter;
    // Ensures the part counts the table's full height, even in passes that wrote no lines.
    if (p->lines_used < p->cursor_y) p->lines_used = p->cursor_y;
    free_table_layout(t);
    remove_open_element(own);
    if (--table_nesting_level == 0) clear_table_part_cache();
}
