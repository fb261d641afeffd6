// Column widths, the distribution of a table's width and the row heights:
// character columns in text mode, pixels in graphics mode.
#include <climits>

#include "core/event_loop.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/part_format.h"
#include "format/table_model.h"
#include "html/element_stack.h"
#include "html/neighbours.h"

namespace {

// Rows are stored one after another at the allocated width grid_columns, not at columns: with
// grid_columns 8, column 3 of row 2 is element 19.
grid_cell &cell(table_layout *t, int c, int r) { return t->cells[r * t->grid_columns + c]; }

bool starts_cell(const grid_cell &g) { return g.used && !g.covered; }

void text_only() {
    if (graphics_mode) internal_error("call to text-only function");
}

void graphics_only() {
    if (!graphics_mode) internal_error("call to graphics-only function");
}

// Boundary i lies before column i, so a cell of span 3 at column 2 crosses boundaries 3 and 4, and
// a span of 1 crosses none. Text mode counts one character column per separator, whatever its
// kind; graphics mode adds up pixels.
int inner_column_separators(table_layout *t, int column, int span) {
    int n = 0;
    for (int k = 1; k < span; k++)
        if (graphics_mode)
            n += column_separator_width(t, column + k, nullptr, nullptr);
        else if (text_column_separator(t, column + k) >= 0)
            n++;
    return n;
}

int inner_row_separators(table_layout *t, int row, int span) {
    int n = 0;
    for (int k = 1; k < span; k++)
        if (graphics_mode)
            n += row_separator_height(t, row + k, nullptr, nullptr);
        else if (text_row_separator(t, row + k) >= 0)
            n++;
    return n;
}

// The gap before boundary i of n: edges with the frame's rule, inner
// boundaries with the rules' one.
int graphics_gap(table_layout *t, int i, int n, int first_bit, int last_bit, bool inner_rule, int *offset,
                 int *rule_width) {
    int B = t->border, S = t->cellspacing, P = t->horizontal_padding;
    int gap, off, width;
    if (i == 0 || i == n) {
        int bit = i == 0 ? first_bit : last_bit;
        bool drawn = B && (t->frame & bit);
        // The rule at an edge covers cellspacing and border together, with the padding on its
        // inner side. With S 2, B 1 and P 1 the gap is 4 and the rule 3 wide, at offset 0 on the
        // first edge and offset 1 on the last.
        gap = S + (drawn ? B : 0) + P;
        width = drawn ? S + B : 0;
        off = i == 0 ? 0 : drawn ? P : gap;
    } else {
        // An inner gap holds the padding of both neighbours. With S 2 and P 1 it is 4, the rule 2
        // wide at offset 1; without a rule the width is 0 and the offset is the middle, 2.
        gap = S + 2 * P;
        width = inner_rule ? S : 0;
        off = inner_rule ? P : gap / 2;
    }
    if (offset) *offset = off;
    if (rule_width) *rule_width = width;
    return gap;
}

// The next span above `previous` that any starting cell has, or 0.
int next_span(table_layout *t, int previous, bool rows) {
    // Spans of 1, 2 and 5 give 2 after 1, 5 after 2 and then 0, which ends the callers' loops.
    int best = 0;
    for (int r = 0; r < t->rows; r++)
        for (int c = 0; c < t->columns; c++) {
            grid_cell &g = cell(t, c, r);
            if (!starts_cell(g)) continue;
            int s = rows ? g.rowspan : g.colspan;
            if (s > previous && (!best || s < best)) best = s;
        }
    return best;
}

// Spreads the given per-cell widths over the columns, spans in increasing order.
void spread_over_columns(table_layout *t, int *minimum, int *maximum, bool use_actual) {
    // Narrow spans go first so that a wide cell adds just what its columns still lack. The loop
    // starts at 1 even if no cell has that span; next_span then finds the spans that occur.
    for (int s = 1; s; s = next_span(t, s, false)) {
        for (int c = 0; c < t->columns; c++)
            for (int r = 0; r < t->rows; r++) {
                grid_cell &g = cell(t, c, r);
                if (!starts_cell(g) || g.colspan != s || c + g.colspan > t->columns) continue;
                // Separators inside the span already give the cell room. A minimum of 10 over two
                // columns with one separator asks them for 9; if they stand at 3 and 4, they
                // become 4 and 5, their maxima permitting.
                int inner = inner_column_separators(t, c, s);
                // The refit caller passes no maximum array, so this branch must leave before it is
                // touched. An actual width of -1, from a failed measurement, asks for nothing.
                if (use_actual) {
                    distribute_surplus(minimum + c, s, g.actual_width - inner, t->column_maximum + c);
                    continue;
                }
                distribute_surplus(minimum + c, s, g.minimum_width - inner, maximum + c);
                distribute_surplus(maximum + c, s, g.maximum_width - inner, nullptr);
                // Keeps every column's maximum at or above its minimum, which later spans and the
                // width distribution build on.
                for (int k = 0; k < s; k++)
                    if (maximum[c + k] < minimum[c + k]) maximum[c + k] = minimum[c + k];
            }
    }
}

// Columns beyond the right edge add no width to a cell whose span reaches past it.
int cell_width(table_layout *t, int c, const grid_cell &g) {
    int w = 0;
    for (int k = 0; k < g.colspan && c + k < t->columns; k++) w += t->column_width[c + k];
    return w + inner_column_separators(t, c, g.colspan);
}

// A header cell's text is bold: in graphics mode that changes its size, so
// it is measured and laid out under an element that says so.
struct header_cell_element {
    bool pushed;
    explicit header_cell_element(const grid_cell &g) : pushed(graphics_mode && g.header) {
        if (!pushed) return;
        push_open_element();
        open_element *e = top_element();
        e->stop_mark = stop_here;
        e->text_flags |= text_bold;
    }
    // Takes off whatever element is on top, so the formatting done during this object's life has
    // to leave the stack as it found it.
    ~header_cell_element() {
        if (pushed) remove_open_element(top_element());
    }
};

} // namespace

// Returns -1 when the boundary takes no room; 0 or more takes one character column.
int text_column_separator(table_layout *t, int i) {
    text_only();
    if (i == 0) return -1;
    int kind;
    if (t->rules == rules_cols || t->rules == rules_all) kind = t->cellspacing;
    else if (t->rules == rules_groups)
        kind = i < t->column_record_count && t->column_records[i].group_start ? 1 : 0;
    else kind = 0;
    // Padding already keeps unruled cells apart, so no column is spent. With no padding, kind 0
    // still takes one, or the texts of neighbours would touch.
    if (kind == 0 && t->horizontal_padding) return -1;
    return kind;
}

int text_row_separator(table_layout *t, int r) {
    text_only();
    if (r == 0) return -1;
    // Cellspacing 0 with vertical padding 1 gives 0, a separator row; with both zero the result is
    // -1 and the rows follow directly on each other.
    auto rows_kind = [t]() { return t->cellspacing || t->vertical_padding ? t->cellspacing : -1; };
    if (t->rules == rules_rows || t->rules == rules_all) return rows_kind();
    if (t->rules == rules_groups) {
        for (int c = 0; c < t->columns; c++)
            if (r < t->rows && cell(t, c, r).group_start) return rows_kind();
    }
    // The opposite of the column case: here padding is what creates the separator row, while
    // horizontal padding removes an unruled separator column.
    return t->vertical_padding ? 0 : -1;
}

// Boundaries run from 0 to columns inclusive. The two outer ones take their rule from the frame,
// so the inner flag has no effect there.
int column_separator_width(table_layout *t, int i, int *offset, int *rule_width) {
    graphics_only();
    bool inner = t->rules == rules_cols || t->rules == rules_all ||
                 (t->rules == rules_groups && i < t->column_record_count && t->column_records[i].group_start);
    return graphics_gap(t, i, t->columns, frame_left, frame_right, inner, offset, rule_width);
}

int row_separator_height(table_layout *t, int r, int *offset, int *rule_height) {
    graphics_only();
    bool inner = t->rules == rules_rows || t->rules == rules_all;
    // The test against rows matters for the lower edge, where r equals rows and there is no grid
    // row to read.
    if (!inner && t->rules == rules_groups && r < t->rows)
        for (int c = 0; c < t->columns; c++) inner |= cell(t, c, r).group_start != 0;
    return graphics_gap(t, r, t->rows, frame_above, frame_below, inner, offset, rule_height);
}

void measure_cell(const char *start, const char *end, int margin, int width, int fit, int *minimum, int *maximum,
                  int link_counter, int *link_counter_out) {
    // Set before measuring, so that a failed text measurement leaves -1 sizes and an unchanged
    // link counter rather than undefined values.
    if (minimum) *minimum = -1;
    if (maximum) *maximum = -1;
    if (link_counter_out) *link_counter_out = link_counter;
    if (graphics_mode) {
        // Graphics mode has no separate measuring routine here: the cell is formatted in full, its
        // sizes are read and the part is thrown away. The margin and fit arguments play no role in
        // this branch.
        graphics_part *g = format_graphics_part(start, end, 0, 0, width, nullptr, link_counter, measured_background,
                                                nullptr);
        if (minimum) *minimum = g->x;
        if (maximum) *maximum = g->xmax;
        if (link_counter_out) *link_counter_out = g->link_counter;
        release_graphics_part(g);
        mem_free(g);
        return;
    }
    part_sizes p;
    if (!measure_html_part(start, end, 0, margin, width, fit, fit, link_counter, &p)) return;
    if (minimum) *minimum = p.widest;
    if (maximum) *maximum = p.natural_width;
    if (link_counter_out) *link_counter_out = p.link_counter;
}

// Carries the background into measure_cell, which has no parameter for it. It points into the grid
// cell itself, so measure_all_cells clears it after the last cell.
const char *measured_background;

void measure_all_cells(table_layout *t) {
    int counter = graphics_mode ? t->graphics->link_counter : t->part->link_counter;
    auto visit = [&](int c, int r) {
        grid_cell &g = cell(t, c, r);
        if (!g.html_start) return;
        // Remembers the counter as it stood before this cell. The refit and height passes start
        // from it again, so they can handle cells in their own order without disturbing the link
        // numbers.
        g.link_number = counter;
        measured_background = g.background_text[0] ? g.background_text : nullptr;
        header_cell_element header(g);
        measure_cell(g.html_start, g.html_end, t->horizontal_padding, 0, 0, &g.minimum_width, &g.maximum_width,
                     counter, &counter);
    };
    // The visiting order decides the link numbers, because the counter runs from one cell into the
    // next: down the columns here, along the rows otherwise.
    if (parse_options->table_order) {
        for (int c = 0; c < t->columns; c++)
            for (int r = 0; r < t->rows; r++) visit(c, r);
    } else {
        for (int r = 0; r < t->rows; r++)
            for (int c = 0; c < t->columns; c++) visit(c, r);
    }
    measured_background = nullptr;
    t->link_counter = counter;
}

// Raises the widths until they add up to target; a sum already there is left alone. The surplus is
// shared evenly, the first entries taking the remainder: 3 and 4 with target 12 become 6 and 6.
void distribute_surplus(int *w, int n, int target, const int *limits) {
    if (n <= 0) return;
    long long sum = 0;
    for (int i = 0; i < n; i++) sum += w[i];
    if (sum >= target) return;
    long long d = target - sum;
    for (int i = 0; i < n; i++) w[i] += static_cast<int>(d / n + (i < d % n ? 1 : 0));
    if (!limits) return;
    // The target outranks the limits: what they cut off is shared over all entries again,
    // unchecked. From 0 and 0 with target 10 and limits 2 and 20, the even 5 and 5 become 2 and 5,
    // and the 3 cut off make them 4 and 6.
    long long cut = 0;
    for (int i = 0; i < n; i++)
        if (w[i] > limits[i]) {
            cut += w[i] - limits[i];
            w[i] = limits[i];
        }
    if (cut)
        for (int i = 0; i < n; i++) w[i] += static_cast<int>(cut / n + (i < cut % n ? 1 : 0));
}

int compute_column_widths(table_layout *t) {
    if (t->columns > 0x1FFFFFFF) block_too_large(__FILE__, __LINE__);
    if (!t->column_minimum) {
        t->column_minimum = mem_calloc_array(int, t->columns);
        t->column_maximum = mem_calloc_array(int, t->columns);
        t->column_width = mem_calloc_array(int, t->columns);
    }
    // The spreading never lowers a sum, so results of an earlier call would act as a floor if they
    // were not cleared. The cells must have been measured by now.
    for (int i = 0; i < t->columns; i++) t->column_minimum[i] = t->column_maximum[i] = 0;
    spread_over_columns(t, t->column_minimum, t->column_maximum, false);
    return 0;
}

void compute_table_widths(table_layout *t) {
    int minimum = 0, maximum = 0;
    for (int i = 0; i < t->columns; i++) {
        // Boundary 0 counts nothing here; the outer edges are added once, after the loop.
        int separator = graphics_mode ? (i ? column_separator_width(t, i, nullptr, nullptr) : 0)
                                      : text_column_separator(t, i) >= 0 ? 1 : 0;
        int hint = i < t->width_hint_count ? t->width_hints[i] : -1;
        minimum += separator + t->column_minimum[i];
        // An absolute hint can raise the table's maximum but not its minimum. A column maximum of
        // 12 becomes 20 under a hint of 20 and stays 12 under -4, as relative hints are negative.
        maximum += separator + (t->column_maximum[i] > hint ? t->column_maximum[i] : hint);
    }
    if (graphics_mode) {
        int edges = column_separator_width(t, 0, nullptr, nullptr) + column_separator_width(t, t->columns, nullptr, nullptr);
        minimum += edges;
        maximum += edges;
    } else if (t->border) {
        // In text mode a frame side takes one character column, whatever the border's thickness.
        int edges = (t->frame & frame_left ? 1 : 0) + (t->frame & frame_right ? 1 : 0);
        minimum += edges;
        maximum += edges;
    }
    t->table_minimum = minimum;
    t->table_maximum = maximum;
}

void distribute_table_width(table_layout *t, int target) {
    // A table_width of 0 tells the caller that the target lies below the minimum; column_width is
    // then left as it was.
    t->table_width = 0;
    if (!t->columns || target < t->table_minimum) return;
    int widest_max = 0;
    for (int i = 0; i < t->columns; i++) widest_max = t->column_maximum[i] > widest_max ? t->column_maximum[i] : widest_max;
    for (int i = 0; i < t->columns; i++) t->column_width[i] = t->column_minimum[i];
    t->table_width = target;
    long long surplus = static_cast<long long>(target) - t->table_minimum;
    int n = t->columns;
    unsigned char *taken = mem_alloc_array(unsigned char, n);
    int *weight = mem_alloc_array(int, n);
    int *limit = mem_alloc_array(int, n);
    // Columns start at their minimum and the surplus goes out in passes of falling priority. A
    // pass repeats while columns can still take something, then yields to the next; the last one
    // accepts every column without a practical limit, so the surplus runs out.
    for (int pass = 0; surplus > 0 && pass <= 6;) {
        long long weights = 0;
        for (int i = 0; i < n; i++) {
            int w = t->column_width[i], mx = t->column_maximum[i];
            int h = i < t->width_hint_count ? t->width_hints[i] : -1;
            int wt = 0, lim = 0;
            switch (pass) {
            case 0:
                // Absolute hints come first, though not beyond the column's maximum: at width 4,
                // maximum 10 and hint 15 the limit is 6. Pass 4 grants the rest of the hint.
                if (h >= 0 && h > w) wt = 1, lim = (mx < h ? mx : h) - w;
                break;
            case 1:
                // Relative hints share by their number, up to the maximum: -5 stands for "3*" and
                // weighs 3.
                if (h < -2) wt = -2 - h, lim = mx - w;
                break;
            case 2:
            case 3:
                // Pass 2 serves columns without a hint, pass 3 whichever are still below their
                // maximum. The constant keeps narrow columns from starving: in text mode with a
                // widest maximum of 40, a column of 20 weighs 10 and the widest 15.
                if ((pass == 3 || h == -1) && w < mx)
                    wt = widest_max ? mx * 10 / widest_max + (graphics_mode ? 35 : 5) : 1, lim = mx - w;
                break;
            case 4:
                if (h >= 0) wt = 1, lim = h - w;
                break;
            case 5:
                if (h == -1) wt = 1, lim = 0x7FFFFFFF;
                else if (h < -1) wt = -2 - h, lim = 0x7FFFFFFF;
                break;
            default:
                wt = 1, lim = 0x7FFFFFFF;
            }
            // A column at its limit drops out of the round; when none is left, the weights add up
            // to 0 and the pass ends.
            if (lim < 1) wt = 0;
            weight[i] = wt;
            limit[i] = lim;
            weights += wt;
        }
        if (!weights) {
            pass++;
            continue;
        }
        std::memset(taken, 0, static_cast<size_t>(n));
        long long start = surplus;
        bool added = false;
        // Shares are reckoned from the surplus at the start of the round, largest first: 10 over
        // weights 10 and 15 gives 6, then 4. What limits or rounding leave over goes into another
        // round.
        for (;;) {
            int pick = -1;
            long long best = 0;
            for (int i = 0; i < n; i++) {
                if (taken[i] || !weight[i]) continue;
                long long share = start * weight[i] / weights;
                // Rounding down could give everyone 0. With at least 1, a surplus of 2 over three
                // equal columns goes to the first two.
                if (share < 1) share = 1;
                if (share > limit[i]) share = limit[i];
                if (pick < 0 || share > best) pick = i, best = share;
            }
            if (pick < 0) break;
            t->column_width[pick] += static_cast<int>(best);
            taken[pick] = 1;
            surplus -= best;
            if (best > 0) added = true;
            // Should a share exceed what is left, the excess comes back off the same column, so
            // the table keeps to its target.
            if (surplus < 0) {
                t->column_width[pick] += static_cast<int>(surplus);
                surplus = 0;
            }
            if (surplus == 0) break;
        }
        if (surplus == 0) break;
        if (!added) pass++;
    }
    mem_free(taken);
    mem_free(weight);
    mem_free(limit);
}

void refit_text_columns(table_layout *t) {
    text_only();
    int *fresh = mem_calloc_array(int, t->columns);
    bool keep = false;
    for (int r = 0; r < t->rows; r++)
        for (int c = 0; c < t->columns; c++) {
            grid_cell &g = cell(t, c, r);
            if (!starts_cell(g)) continue;
            // spread_over_columns skips a cell that reaches past the right edge, so the new widths
            // would not allow for it; the old ones are kept.
            if (c + g.colspan > t->columns) keep = true;
            int cw = cell_width(t, c, g);
            part_sizes p;
            int measured = measure_html_part(g.html_start, g.html_end, 0, t->horizontal_padding, cw, 1, 1,
                                             g.link_number, &p);
            // Needs the widths from distribute_table_width, since the cell is measured at the
            // width it was given.
            g.actual_width = measured ? p.widest : -1;
            g.fitted = measured && !p.met_table;
            g.fitted_width = cw;
            g.fitted_lines = measured ? p.lines_used : 0;
            // Content wider than its cell may not claim more than it was given.
            if (g.actual_width > cw) g.actual_width = cw;
        }
    spread_over_columns(t, fresh, nullptr, true);
    long long final_sum = 0, fresh_sum = 0;
    for (int i = 0; i < t->columns; i++) final_sum += t->column_width[i], fresh_sum += fresh[i];
    // The table's total width is preserved: what the columns do not use goes to the one with the
    // largest maximum, the leftmost on a tie. Widths 30 and 30 with 12 and 20 used and maxima 12
    // and 60 become 12 and 48.
    if (!keep && final_sum >= fresh_sum && t->columns > 0) {
        int widest = 0;
        for (int i = 1; i < t->columns; i++)
            if (t->column_maximum[i] > t->column_maximum[widest]) widest = i;
        fresh[widest] += static_cast<int>(final_sum - fresh_sum);
        // If the spare width would push that column past its maximum, the whole refit is dropped.
        if (fresh[widest] <= t->column_maximum[widest])
            for (int i = 0; i < t->columns; i++) t->column_width[i] = fresh[i];
    }
    mem_free(fresh);
}

void compute_row_heights(table_layout *t) {
    for (int r = 0; r < t->rows; r++)
        for (int c = 0; c < t->columns; c++) {
            grid_cell &g = cell(t, c, r);
            if (!starts_cell(g)) continue;
            int cw = cell_width(t, c, g);
            if (graphics_mode) {
                header_cell_element header(g);
                graphics_part *gp = format_graphics_part(g.html_start, g.html_end, g.align, 0, cw, nullptr,
                                                         g.link_number, g.background_text[0] ? g.background_text : nullptr,
                                                         t->graphics->document);
                // The cell takes over the root object. The part's pointer is cleared before the
                // release, so the part no longer refers to what the cell now owns.
                g.cell_object = gp->root ? &gp->root->head : nullptr;
                gp->root = nullptr;
                g.height = gp->y;
                g.actual_width = cw;
                release_graphics_part(gp);
                mem_free(gp);
                continue;
            }
            // Without a table in it, a cell's lines at a width do not depend
            // on how it is aligned: the refit pass counted them already.
            if (g.fitted && g.fitted_width == cw) {
                g.height = g.fitted_lines;
                continue;
            }
            // Also reached when the refit changed the columns after measuring, as the stored count
            // holds just for the width it was taken at.
            part_sizes p;
            if (!measure_html_part(g.html_start, g.html_end, g.align, t->horizontal_padding, cw, 2, 2, g.link_number,
                                   &p))
                return;
            g.height = p.lines_used;
        }
    // As with columns, short spans settle first and taller cells add what is missing. Rows of 3
    // and 1 under a cell 7 high with one separator need 6 together and become 4 and 2.
    for (int s = 1; s; s = next_span(t, s, true))
        for (int r = 0; r < t->rows; r++)
            for (int c = 0; c < t->columns; c++) {
                grid_cell &g = cell(t, c, r);
                if (!starts_cell(g) || g.rowspan != s) continue;
                int n = s;
                // A span reaching below the table is shared among the rows that exist, which keeps
                // the writes inside row_heights.
                if (r + n > t->rows) n = t->rows - r;
                distribute_surplus(t->row_heights + r, n, g.height - inner_row_separators(t, r, s), nullptr);
            }
    int h = 0;
    if (graphics_mode) {
        // One boundary more than there are rows, since graphics gaps include the upper and lower
        // edge. Text mode adds its frame lines separately and counts separators from row 1 on.
        for (int r = 0; r <= t->rows; r++) h += row_separator_height(t, r, nullptr, nullptr);
        for (int r = 0; r < t->rows; r++) h += t->row_heights[r];
        t->table_height = h;
        return;
    }
    if (t->border) h += (t->frame & frame_above ? 1 : 0) + (t->frame & frame_below ? 1 : 0);
    for (int r = 0; r < t->rows; r++) h += t->row_heights[r] + (r >= 1 && text_row_separator(t, r) >= 0 ? 1 : 0);
    t->table_height = h;
}
