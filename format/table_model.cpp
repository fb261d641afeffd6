/*
 * Turns the HTML source of a table into a grid of cells with their spans resolved, plus column
 * records, width hints and the stretches of HTML lying outside cells. scan_table is the way in:
 * during table layout it keeps the first scan and hands out copies, otherwise it scans directly.
 * Cells hold pointers into the source rather than text, so the source has to outlive the layout.
 * Nested tables are stepped over as a whole and their ends remembered. Both memories belong to one
 * source buffer and are dropped together.
 */
#include "format/table_model.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "format/formatted_document.h"
#include "format/placed_object.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"

namespace {

// The scan meets every tag of a table, so the names it looks for carry their
// length.
template <size_t N> bool name_is(const char *name, int length, const char (&want)[N]) {
    // N counts the closing zero, so "TD" has N = 3 and matches only names of length 2. Testing the
    // length first avoids most text comparisons.
    return length == static_cast<int>(N - 1) && !compare_bytes_nocase(name, want, N - 1);
}

// What one scan carries from tag to tag. An open cell and an open stray range exclude each other:
// open_stray does nothing inside a cell, and a new cell first closes the range.
struct scan_state {
    table_layout *t;
    const char *position;
    // Points into the grid, which moves when it grows, so it must be looked up again after a
    // table_cell_at call that may enlarge it.
    grid_cell *open_cell = nullptr;
    stray_html_range **strays;
    int *stray_count;
    bool stray_open = false;
    // A column group read but not yet settled. A count of 0 means no group is waiting, and -1
    // means the attribute was not given.
    int group_count = 0, group_width = -1, group_align = -1, group_valign = -1;

    void close_cell(const char *at) {
        if (open_cell) open_cell->html_end = at;
        open_cell = nullptr;
    }
    void close_stray(const char *at) {
        if (stray_open) (*strays)[*stray_count - 1].end = at;
        stray_open = false;
    }
    void open_stray(const char *at) {
        if (!strays || open_cell || stray_open) return;
        // Room is added 64 ranges at a time, just when the count reaches 0, 64, 128 and so on; no
        // separate capacity is needed.
        if (*stray_count % 64 == 0) {
            if (*stray_count > 0xFFFFFBF) block_too_large(__FILE__, __LINE__);
            *strays = static_cast<stray_html_range *>(
                mem_realloc(*strays, static_cast<long>(sizeof(stray_html_range)) * (*stray_count + 64)));
        }
        (*strays)[(*stray_count)++] = {at, at};
        stray_open = true;
    }
    void flush_group() {
        if (group_count) add_table_columns(t, group_count, group_width, group_align, group_valign, 1);
    }
};

int span_attribute(const char *attributes, const char *name) {
    int n = number_attribute(attributes, name);
    // A negative answer counts as 1. Zero passes through, and add_table_columns then adds nothing.
    return n < 0 ? 1 : n;
}

} // namespace

table_layout *new_table_layout(void) {
    table_layout *t = mem_calloc_record(table_layout);
    // Most tables are small, and every pass over a table scans it afresh:
    // start with a small grid (it doubles as needed).
    t->grid_columns = t->grid_rows = 4;
    t->cells = mem_calloc_array(grid_cell, 16);
    t->column_record_capacity = 8;
    t->column_records = mem_calloc_array(table_column, 8);
    // The marker stands for a block of size zero, so these pointers are not null and can go to
    // mem_realloc and mem_free like ordinary blocks.
    t->width_hints = static_cast<int *>(empty_block_marker);
    t->row_heights = static_cast<int *>(empty_block_marker);
    return t;
}

void free_table_layout(table_layout *t) {
    if (t->cells)
        for (long i = 0; i < static_cast<long>(t->grid_columns) * t->grid_rows; i++) {
            grid_cell &g = t->cells[i];
            if (g.cell_object) g.cell_object->ops.destroy(g.cell_object);
            if (g.background_region) mem_free(g.background_region);
        }
    for (int b = 0; b < t->background_band_count; b++) mem_free(t->background_bands[b]);
    if (t->background_bands) mem_free(t->background_bands);
    for (int b = 0; b < t->frame_band_count; b++) mem_free(t->frame_bands[b]);
    if (t->frame_bands) mem_free(t->frame_bands);
    for (int b = 0; b < t->cell_band_count; b++) mem_free(t->cell_bands[b]);
    if (t->cell_bands) mem_free(t->cell_bands);
    if (t->cell_band_sizes) mem_free(t->cell_band_sizes);
    if (t->frame_color) mem_free(t->frame_color);
    if (t->bordercolor) mem_free(t->bordercolor);
    if (t->column_minimum) mem_free(t->column_minimum);
    if (t->column_maximum) mem_free(t->column_maximum);
    if (t->column_width) mem_free(t->column_width);
    // These blocks need no null test: they hold either a real block or the empty marker from the
    // start.
    mem_free(t->row_heights);
    mem_free(t->column_records);
    mem_free(t->width_hints);
    mem_free(t->cells);
    mem_free(t);
}

// Raises the table's size in use; the caller has already made the grid large enough. A span of -1
// is open-ended and grows along: if such a cell fills a row of 3 columns and column 4 is asked
// for, it also takes columns 3 and 4.
void extend_table_grid(table_layout *t, int column, int row) {
    auto at = [t](int c, int r) -> grid_cell & { return t->cells[r * t->grid_columns + c]; };
    if (column >= t->columns) {
        if (t->columns > 0) {
            for (int r = 0; r < t->rows; r++) {
                grid_cell last = at(t->columns - 1, r);
                if (last.colspan != -1) continue;
                for (int c = t->columns; c <= column; c++) {
                    grid_cell &g = at(c, r);
                    g.used = 1;
                    g.covered = 1;
                    g.rowspan = last.rowspan;
                    g.colspan = -1;
                    g.origin_column = last.origin_column;
                    g.origin_row = last.origin_row;
                }
            }
        }
        t->columns = column + 1;
    }
    // Columns are extended first, so this loop also carries down cells that have just been filled
    // on the right.
    if (row >= t->rows) {
        if (t->rows > 0) {
            for (int c = 0; c < t->columns; c++) {
                grid_cell last = at(c, t->rows - 1);
                if (last.rowspan != -1) continue;
                for (int r = t->rows; r <= row; r++) {
                    grid_cell &g = at(c, r);
                    g.used = 1;
                    g.covered = 1;
                    g.rowspan = -1;
                    g.colspan = last.colspan;
                    g.origin_column = last.origin_column;
                    g.origin_row = last.origin_row;
                }
            }
        }
        t->rows = row + 1;
    }
}

// Returns the cell, enlarging the table if the position lies outside it. The pointer holds only
// until a later call enlarges the grid. Sizes double until they fit: for column 9, 4 columns
// become 8 and then 16.
grid_cell *table_cell_at(table_layout *t, int column, int row) {
    if (column < t->columns && row < t->rows) return &t->cells[row * t->grid_columns + column];
    if (column >= t->grid_columns || row >= t->grid_rows) {
        long long gc = t->grid_columns, gr = t->grid_rows;
        while (gc <= column) {
            if (gc > 0x3FFFFFFF) block_too_large(__FILE__, __LINE__);
            gc *= 2;
        }
        while (gr <= row) {
            if (gr > 0x3FFFFFFF) block_too_large(__FILE__, __LINE__);
            gr *= 2;
        }
        if (gc * gr > 0xFFFFFF) block_too_large(__FILE__, __LINE__);
        grid_cell *cells = mem_calloc_array(grid_cell, gc * gr);
        // The row length changes, so cells are moved one by one: column 1 of row 2 goes from index
        // 2 * 4 + 1 = 9 to 2 * 8 + 1 = 17. Cells beyond them stay zero, which means unused.
        for (int r = 0; r < t->rows; r++)
            for (int c = 0; c < t->columns; c++) cells[r * gc + c] = t->cells[r * t->grid_columns + c];
        mem_free(t->cells);
        t->cells = cells;
        t->grid_columns = static_cast<int>(gc);
        t->grid_rows = static_cast<int>(gr);
    }
    extend_table_grid(t, column, row);
    return &t->cells[row * t->grid_columns + column];
}

void add_table_columns(table_layout *t, int count, int width, int align, int valign, int group) {
    long long need = static_cast<long long>(t->column_record_count) + count;
    if (need < 0) block_too_large(__FILE__, __LINE__);
    if (need > t->column_record_capacity) {
        long long cap = t->column_record_capacity;
        while (cap < need) {
            if (cap > 0x3FFFFFFF) block_too_large(__FILE__, __LINE__);
            cap *= 2;
        }
        if (cap > 0x7FFFFFF) block_too_large(__FILE__, __LINE__);
        t->column_records = static_cast<table_column *>(
            mem_realloc(t->column_records, static_cast<long>(cap * static_cast<long long>(sizeof(table_column)))));
        t->column_record_capacity = static_cast<int>(cap);
    }
    // Only the first record of a run gets the group mark: a marked run of three stores 1, 0, 0.
    // Width and alignment go to each of them.
    for (int i = 0; i < count; i++)
        t->column_records[t->column_record_count++] = {i == 0 ? group : 0, align, valign, width};
}

void merge_column_width(table_layout *t, int column, int width, int force) {
    // The array of hints doubles until it includes the column, and new slots start at -1, meaning
    // no hint.
    if (column >= t->width_hint_count) {
        long long cap = t->width_hint_count ? t->width_hint_count : 1;
        while (cap <= column) {
            if (cap > 0x3FFFFFFF) block_too_large(__FILE__, __LINE__);
            cap *= 2;
        }
        if (cap > 0x1FFFFFFF) block_too_large(__FILE__, __LINE__);
        t->width_hints = static_cast<int *>(
            mem_realloc(t->width_hints, static_cast<long>(cap * static_cast<long long>(sizeof(int)))));
        for (long long i = t->width_hint_count; i < cap; i++) t->width_hints[i] = -1;
        t->width_hint_count = static_cast<int>(cap);
    }
    // A hint of 0 or more is a width, and one below -1 is a share written with a star. A share
    // replaces a width but not the reverse; two of a kind are averaged, so 100 and 200 give 150,
    // and -4 and -6 give -5. With force the new value simply wins.
    int &old = t->width_hints[column];
    if (old == -1 || force) old = width;
    else if (width == -1) return;
    else if (width < -1 && old >= 0) old = width;
    else if (width >= 0 && old < -1) return;
    else old = (old + width) / 2;
}

// Codes are 0 left, 1 centre, 2 right and 3 justify, with "char" treated as right. A missing or
// unknown value leaves *out alone, so callers put their default there first.
void read_align_attribute(const char *attributes, int *out) {
    char *v = attribute_value(attributes, "align");
    if (!v) return;
    if (!strcasecmp(v, "left")) *out = 0;
    else if (!strcasecmp(v, "center")) *out = 1;
    else if (!strcasecmp(v, "right")) *out = 2;
    else if (!strcasecmp(v, "justify")) *out = 3;
    else if (!strcasecmp(v, "char")) *out = 2;
    mem_free(v);
}

// Codes are 0 top, 1 middle and 2 bottom, with baseline treated as top. As above, the caller's
// default survives a missing or unknown value.
void read_valign_attribute(const char *attributes, int *out) {
    char *v = attribute_value(attributes, "valign");
    if (!v) return;
    if (!strcasecmp(v, "top")) *out = 0;
    else if (!strcasecmp(v, "middle")) *out = 1;
    else if (!strcasecmp(v, "bottom")) *out = 2;
    else if (!strcasecmp(v, "baseline")) *out = 0;
    mem_free(v);
}

void read_cell_width_attribute(const char *attributes, int *out, int kind) {
    char *v = attribute_value(attributes, "width");
    if (!v) return;
    size_t n = std::strlen(v);
    // A star value n is stored as -2 - n, so "3*" becomes -5 and "0*" becomes -2, clear of the -1
    // for no hint. A lone star also reads as 0. Values above 9999 or with other characters are
    // ignored.
    if (n && v[n - 1] == '*') {
        v[n - 1] = 0;
        char *stop;
        unsigned long number = std::strtoul(v, &stop, 10);
        if (!*stop && number <= 9999) *out = -2 - static_cast<int>(number);
        mem_free(v);
        return;
    }
    mem_free(v);
    int w = width_attribute(attributes, "width", kind);
    if (w >= 0) *out = w;
}

namespace {

const char *next_tag_start(const char *p, const char *end) {
    if (p >= end) return end;
    const void *found = std::memchr(p, '<', static_cast<size_t>(end - p));
    // Returning end when no '<' is left lets callers make one test for both cases.
    return found ? static_cast<const char *>(found) : end;
}

// The end of each nested table found while the outermost table is laid out:
// its passes scan the same text again and again.  Only valid for one source
// buffer, so it is dropped with the part cache.
struct table_end {
    const char *limit, *after;
    bool closed;  // after is the end of a closing tag found before limit
};
// The key is the place just after a table's opening tag, which is what skip_nested_table is given.
std::unordered_map<const char *, table_end> table_ends;

} // namespace


namespace {

// Steps over the tags from p on, comments and declarations passed over and a
// '<' that opens no tag taken as text, until `stop` (given the tag's name,
// its length and the place after it) says so: the place after that tag, or
// NULL when the end comes first.
template <typename F> const char *walk_tags(const char *p, const char *end, F stop) {
    for (;;) {
        p = next_tag_start(p, end);
        if (end - p >= 2 && (p[1] == '!' || p[1] == '?')) {
            p = skip_html_comment(p, end);
            continue;
        }
        if (p >= end) return nullptr;
        const char *tag, *after;
        int length;
        if (parse_tag(p, end, &tag, &length, nullptr, &after)) {
            p++;
            continue;
        }
        if (stop(tag, length, after)) return after;
        p = after;
    }
}

} // namespace

// Expects p just after an opening table tag. Returns the place after the matching closing tag, or
// end when there is none.
const char *skip_nested_table(const char *p, const char *end) {
    auto found = table_ends.find(p);
    if (found != table_ends.end()) {
        const table_end &e = found->second;
        // A table closed before the end asked for ends there whatever lies
        // beyond; one left open runs to any end short of the one it ran to.
        if (e.closed && e.after <= end) return e.after;
        if (!e.closed && end <= e.limit) return end;
    }
    // The tables inside are walked over here too: their ends are kept on
    // the way, so that their own scans later need not walk them again.
    std::vector<const char *> open_tables;
    const char *start = p;
    // For "a<table>b</table>c</table>" the inner table is pushed, the first closing tag pops it
    // and records its end, and the second finds the stack empty and stops the walk. Inner tables
    // still open when the text ends get no entry.
    const char *after = walk_tags(p, end, [&](const char *tag, int length, const char *next) {
        if (length == 5 && !compare_bytes_nocase(tag, "TABLE", 5)) {
            open_tables.push_back(next);
        } else if (length == 6 && !compare_bytes_nocase(tag, "/TABLE", 6)) {
            if (open_tables.empty()) return true;
            table_ends[open_tables.back()] = {end, next, true};
            open_tables.pop_back();
        }
        return false;
    });
    table_ends[start] = {end, after ? after : end, after != nullptr};
    return after ? after : end;
}

const char *skip_to_closing_tag(const char *p, const char *end, const char *name, int count_nested) {
    int depth = 1;
    int length = static_cast<int>(std::strlen(name));
    const char *after = walk_tags(p, end, [&](const char *tag, int tag_length, const char *) {
        if (count_nested && tag_length == length && !compare_bytes_nocase(tag, name, static_cast<size_t>(length))) depth++;
        // The decrement stands last, so it runs only for a matching closing tag. Without
        // count_nested the depth stays at 1 and the first such tag ends the walk; with it, each
        // further opening tag needs its own closing tag.
        return tag_length == length + 1 && tag[0] == '/' &&
               !compare_bytes_nocase(tag + 1, name, static_cast<size_t>(length)) && --depth == 0;
    });
    return after ? after : end;
}

namespace {

// Does one full scan. It stops at the table's own closing tag and reports where that tag begins,
// not the place after it; without a closing tag it reports the end.
table_layout *scan_table_once(const char *start, const char *end, const char **out_position,
                              const unsigned char background[3], int width_kind, stray_html_range **strays,
                              int *stray_count) {
    table_layout *t = new_table_layout();
    scan_state s;
    s.t = t;
    s.strays = strays;
    s.stray_count = stray_count;
    if (strays) {
        *strays = static_cast<stray_html_range *>(empty_block_marker);
        *stray_count = 0;
    }
    std::memcpy(t->background, background, 3);
    *out_position = start;
    int column = 0, row = -1;
    int row_align = 0, row_valign = 1;
    unsigned char row_color[3];
    std::memcpy(row_color, background, 3);
    // Marks the first row of a THEAD, TBODY or TFOOT. The section tag sets 2, the next TR lowers
    // it to 1 and its cells get group_start, and the TR after that lowers it to 0.
    int group_countdown = 0;
    const char *p = start;
    for (;;) {
        s.open_stray(p);
        p = next_tag_start(p, end);
        if (p >= end) {
            s.close_cell(end);
            s.close_stray(end);
            break;
        }
        if (end - p >= 2 && (p[1] == '!' || p[1] == '?')) {
            p = skip_html_comment(p, end);
            continue;
        }
        const char *name, *attributes, *after;
        int length;
        if (parse_tag(p, end, &name, &length, &attributes, &after)) {
            p++;
            continue;
        }
        const char *tag = p;
        p = after;
        if (name_is(name, length, "TABLE")) {
            // Only the position moves, so a nested table's source remains part of whatever cell or
            // stray range is open.
            p = skip_nested_table(p, end);
        } else if (name_is(name, length, "SCRIPT")) {
            // Script text may contain strings that look like table tags, so it is skipped up to
            // its closing tag.
            p = skip_to_closing_tag(p, end, "SCRIPT", 0);
        } else if (name_is(name, length, "/TABLE")) {
            s.flush_group();
            s.close_cell(tag);
            s.close_stray(tag);
            p = tag;
            break;
        } else if (name_is(name, length, "COLGROUP")) {
            s.flush_group();
            s.close_stray(tag);
            s.group_width = s.group_align = s.group_valign = -1;
            read_align_attribute(attributes, &s.group_align);
            read_valign_attribute(attributes, &s.group_valign);
            read_cell_width_attribute(attributes, &s.group_width, width_kind);
            // The group is only noted for now. COL tags that follow take its width and alignment
            // as their defaults.
            s.group_count = span_attribute(attributes, "span");
        } else if (name_is(name, length, "/COLGROUP")) {
            s.flush_group();
            s.close_stray(tag);
            s.group_count = 0;
            s.group_width = s.group_align = s.group_valign = -1;
        } else if (name_is(name, length, "COL")) {
            s.close_stray(tag);
            int count = span_attribute(attributes, "span");
            int width = s.group_width, align = s.group_align, valign = s.group_valign;
            read_align_attribute(attributes, &align);
            read_valign_attribute(attributes, &valign);
            read_cell_width_attribute(attributes, &width, width_kind);
            // The count is still non-zero for the first COL after a COLGROUP, so that column gets
            // the group mark. Clearing it afterwards leaves later COLs unmarked and stops
            // flush_group from adding the group's own span.
            add_table_columns(t, count, width, align, valign, s.group_count != 0);
            s.group_count = 0;
        } else if (name_is(name, length, "/TR") || name_is(name, length, "/TD") || name_is(name, length, "/TH")) {
            s.flush_group();
            s.close_cell(tag);
            s.close_stray(tag);
        } else if (name_is(name, length, "TR")) {
            s.flush_group();
            s.close_cell(tag);
            s.close_stray(tag);
            if (group_countdown > 0) group_countdown--;
            row_align = 0;
            row_valign = 1;
            std::memcpy(row_color, t->background, 3);
            read_align_attribute(attributes, &row_align);
            read_valign_attribute(attributes, &row_valign);
            read_bgcolor_attribute(attributes, row_color);
            row++;
            column = 0;
        } else if (name_is(name, length, "THEAD") || name_is(name, length, "TBODY") ||
                   name_is(name, length, "TFOOT")) {
            s.flush_group();
            s.close_stray(tag);
            group_countdown = 2;
        } else if (name_is(name, length, "TD") || name_is(name, length, "TH")) {
            s.flush_group();
            s.close_stray(tag);
            s.close_cell(tag);
            // A cell that comes before any TR starts row 0 by itself.
            if (row == -1) {
                row = 0;
                column = 0;
            }
            grid_cell *cell;
            bool dropped = false;
            // Finds the first free column, stepping over places taken by spans from rows above:
            // under a cell with rowspan 2 in column 0, the next row's first cell lands in column
            // 1. An open-ended column span owns the rest of the row, so the new cell is dropped.
            for (;;) {
                cell = table_cell_at(t, column, row);
                if (!cell->used) break;
                if (cell->colspan == -1) {
                    dropped = true;
                    break;
                }
                column++;
            }
            // No cell is open now, so the next round starts a stray range, and the dropped cell's
            // content is kept there if the caller collects strays.
            if (dropped) continue;
            cell->origin_column = column;
            cell->origin_row = row;
            cell->used = 1;
            cell->html_start = p;
            s.open_cell = cell;
            // Alignment is settled from the general to the particular, each source overriding the
            // one before: the row, centring for a header cell, the column record, and last the
            // cell's own attribute.
            cell->align = row_align;
            cell->valign = row_valign;
            cell->header = ascii_upcase(static_cast<unsigned char>(name[1])) == 'H';
            if (cell->header) cell->align = 1;
            cell->group_start = group_countdown == 1;
            if (column < t->column_record_count) {
                const table_column &rec = t->column_records[column];
                if (rec.align != -1) cell->align = rec.align;
                if (rec.valign != -1) cell->valign = rec.valign;
            }
            std::memcpy(cell->background, row_color, 3);
            read_align_attribute(attributes, &cell->align);
            read_valign_attribute(attributes, &cell->valign);
            read_bgcolor_attribute(attributes, cell->background);
            static const char hex[] = "0123456789abcdef";
            cell->background_text[0] = '#';
            // Writes each byte as two digits, high half first: 255, 128, 0 gives "#ff8000".
            for (int k = 0; k < 3; k++) {
                cell->background_text[1 + 2 * k] = hex[cell->background[k] >> 4];
                cell->background_text[2 + 2 * k] = hex[cell->background[k] & 15];
            }
            cell->background_text[7] = 0;
            int colspan = number_attribute(attributes, "colspan");
            int rowspan = number_attribute(attributes, "rowspan");
            // No usable attribute means a span of 1, and an explicit 0 becomes -1, the open-ended
            // span.
            colspan = colspan < 0 ? 1 : colspan == 0 ? -1 : colspan;
            rowspan = rowspan < 0 ? 1 : rowspan == 0 ? -1 : rowspan;
            // Keeps one cell from blowing up the grid. A span of 1000 by 200 is too large and both
            // become open-ended; with 5 by 30000 only the row span does.
            if (colspan >= 0 && rowspan >= 0 && static_cast<long long>(colspan) * rowspan > 100000) {
                if (colspan > 10) colspan = -1;
                if (rowspan > 10) rowspan = -1;
            }
            cell->colspan = colspan;
            cell->rowspan = rowspan;
            // Only a cell of one column says anything about the width of a single column.
            if (colspan == 1) {
                int w = -1;
                read_cell_width_attribute(attributes, &w, width_kind);
                if (w != -1) merge_column_width(t, column, w, 0);
            }
            // Spread along the row.
            int used_columns = t->columns;
            int k = 1;
            for (; colspan == -1 ? column + k < used_columns : k < colspan; k++) {
                grid_cell *g = table_cell_at(t, column + k, row);
                if (g->used) {
                    // Another cell is in the way, so the span is cut to the k columns gained. With
                    // colspan 4 at column 0 and column 2 taken, columns 0 and 1 both get colspan
                    // 2.
                    for (int i = 0; i < k; i++) table_cell_at(t, column + i, row)->colspan = k;
                    break;
                }
                // Getting g may have moved the grid, so the origin is looked up again. It already
                // exists, so this second lookup moves nothing and g stays valid.
                cell = table_cell_at(t, column, row);
                g->used = g->covered = 1;
                g->rowspan = cell->rowspan;
                g->colspan = cell->colspan;
                g->origin_column = column;
                g->origin_row = row;
            }
            // The columns really covered, which may be fewer than asked for; the spread downwards
            // has to use this width.
            int spread = k;
            cell = table_cell_at(t, column, row);
            s.open_cell = cell;
            // Spread down.
            int used_rows = t->rows;
            for (int j = 1; rowspan == -1 ? row + j < used_rows : j < rowspan; j++) {
                bool collided = false;
                for (int c = column; c < column + spread; c++) {
                    grid_cell *g = table_cell_at(t, c, row + j);
                    if (!g->used) {
                        cell = table_cell_at(t, column, row);
                        g->used = g->covered = 1;
                        g->rowspan = cell->rowspan;
                        g->colspan = cell->colspan;
                        g->origin_column = column;
                        g->origin_row = row;
                    } else if (g->origin_column == column && g->origin_row == row) {
                        continue;
                    } else {
                        // A taken place ends the span, since a cell must stay a full rectangle.
                        // The part of this row already claimed is emptied again, and the rows
                        // above get the shortened span: rowspan 3 blocked two rows down becomes 2.
                        for (int b = column; b < c; b++) *table_cell_at(t, b, row + j) = grid_cell{};
                        for (int r = row; r < row + j; r++)
                            for (int b = column; b < column + spread; b++) table_cell_at(t, b, r)->rowspan = j;
                        collided = true;
                        break;
                    }
                }
                if (collided) break;
            }
            s.open_cell = table_cell_at(t, column, row);
        }
    }
    *out_position = p;
    for (int r = 0; r < t->rows; r++)
        for (int c = 0; c < t->columns; c++) {
            grid_cell &g = t->cells[r * t->grid_columns + c];
            // Open-ended spans are turned into real numbers now that the table's size is known: at
            // column 2 of 5 the span becomes 3. Only origin cells are settled; covered ones keep
            // -1.
            if (!g.used || g.covered) continue;
            if (g.colspan == -1) g.colspan = t->columns - c;
            if (g.rowspan == -1) g.rowspan = t->rows - r;
        }
    if (t->rows > 0x1FFFFFFF) block_too_large(__FILE__, __LINE__);
    mem_free(t->row_heights);
    t->row_heights = mem_calloc_array(int, t->rows);
    // Forced, so a width from a column tag overrides what the cells suggested.
    for (int i = 0; i < t->column_record_count; i++)
        if (t->column_records[i].width != -1) merge_column_width(t, i, t->column_records[i].width, 1);
    // A width of -1 changes no hint here; the call only makes the array reach one slot past the
    // last column.
    merge_column_width(t, t->columns, -1, 0);
    return t;
}

// Gives the empty marker instead of null for nothing to copy, so the result can be freed without a
// test.
void *copy_block(const void *from, long long bytes) {
    if (bytes <= 0) return empty_block_marker;
    void *to = mem_alloc(static_cast<long>(bytes));
    std::memcpy(to, from, static_cast<size_t>(bytes));
    return to;
}

// A fresh layout as the scan left it, for a pass to fill in.
table_layout *copy_scanned_layout(const table_layout *from) {
    // The struct copy is followed by duplicates of the four blocks a scan fills, so both layouts
    // can be freed independently. The other pointers are still null in a layout that has not been
    // laid out.
    table_layout *t = mem_calloc_record(table_layout);
    *t = *from;
    // Copies the whole capacity, because cell positions depend on grid_columns rather than on the
    // columns in use.
    t->cells = static_cast<grid_cell *>(
        copy_block(from->cells, static_cast<long long>(sizeof(grid_cell)) * from->grid_columns * from->grid_rows));
    t->column_records = static_cast<table_column *>(
        copy_block(from->column_records, static_cast<long long>(sizeof(table_column)) * from->column_record_capacity));
    t->width_hints = static_cast<int *>(copy_block(from->width_hints, static_cast<long long>(sizeof(int)) * from->width_hint_count));
    t->row_heights = static_cast<int *>(copy_block(from->row_heights, static_cast<long long>(sizeof(int)) * from->rows));
    return t;
}

// Every pass over the outermost table (measuring, fitting, placing) and over
// each table inside it scans the same text again: the first scan is kept,
// keyed by where the table starts, and later ones copy it.  Dropped with the
// table ends, as it points into the same source.
struct scanned_table {
    const char *end, *after;
    unsigned char background[3];
    int width_kind;
    table_layout *layout;  // owned, never laid out
    stray_html_range *strays;
    int stray_count;
};
std::unordered_map<const char *, scanned_table> scanned_tables;

void forget_scanned_tables() {
    for (auto &entry : scanned_tables) {
        free_table_layout(entry.second.layout);
        mem_free(entry.second.strays);
    }
    scanned_tables.clear();
}

} // namespace

table_layout *scan_table(const char *start, const char *end, const char **out_position,
                         const unsigned char background[3], int width_kind, stray_html_range **strays,
                         int *stray_count) {
    // Outside a table's layout nothing would drop what is kept.
    if (table_nesting_level <= 0) return scan_table_once(start, end, out_position, background, width_kind, strays, stray_count);
    auto found = scanned_tables.find(start);
    // The start alone is not enough for a match: another end changes what is scanned, the
    // background is inherited by cells, and the width kind affects the hints. An entry that
    // differs is scanned afresh and replaced.
    if (found == scanned_tables.end() || found->second.end != end || found->second.width_kind != width_kind ||
        std::memcmp(found->second.background, background, 3)) {
        scanned_table entry{};
        entry.end = end;
        std::memcpy(entry.background, background, 3);
        entry.width_kind = width_kind;
        // Strays are collected even if this caller does not want them, since a later one may. The
        // scan leaves scanned_tables untouched, so found still holds afterwards.
        entry.layout = scan_table_once(start, end, &entry.after, background, width_kind, &entry.strays,
                                       &entry.stray_count);
        if (found != scanned_tables.end()) {
            free_table_layout(found->second.layout);
            mem_free(found->second.strays);
            found->second = entry;
        } else {
            found = scanned_tables.emplace(start, entry).first;
        }
    }
    const scanned_table &e = found->second;
    *out_position = e.after;
    if (strays) {
        *strays = static_cast<stray_html_range *>(
            copy_block(e.strays, static_cast<long long>(sizeof(stray_html_range)) * e.stray_count));
        *stray_count = e.stray_count;
    }
    // The layout and any strays handed out are copies owned by the caller; the kept scan stays
    // unchanged for the next pass.
    return copy_scanned_layout(e.layout);
}

// Has to run before the source buffer is released or reused, because new text at the same address
// would otherwise match old entries.
void forget_table_ends(void) {
    table_ends.clear();
    forget_scanned_tables();
}
