// A laid-out table in graphics mode: one placed object that positions the
// cell objects, paints the gaps between them in the table's background or
// the frame colour, and indexes cells and gaps by bands of 1024 pixels so
// that drawing a little of a long table touches little of it.
#include "format/graphics_table.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "html/element_stack.h"
#include "html/tag_scanner.h"
#include "terminal/terminal.h"

namespace {

constexpr long band_limit = 0x1FFFFFFE;

// Rows lie grid_columns apart, which need not equal columns, so cells must be indexed with this
// stride.
grid_cell &cell(table_layout *t, int c, int r) { return t->cells[r * t->grid_columns + c]; }

// The cast relies on head being the first member of table_object.
table_layout *table_of(placed_object *o) { return reinterpret_cast<table_object *>(o)->table; }

// y2 is exclusive, hence the - 1: a rectangle from 1000 to 1024 touches band 0 alone, one to 1025
// touches bands 0 and 1.
void bands_touched(const gfx_rect &r, int *first, int *last) {
    *first = r.y1 >> table_band_shift;
    *last = (r.y2 - 1) >> table_band_shift;
}

void grow_check(long n) {
    if (n > band_limit) block_too_large(__FILE__, __LINE__);
}

} // namespace

// Chooses as place_rule does, but as text, since make_background takes one: on a dark background,
// text of 240, 230, 250 gives "#fafafa".
void default_border_color(const open_element *e, char out[8]) {
    const unsigned char *G = e->background_color, *T = e->text_color;
    if (G[0] + 3 * G[1] + 5 * G[2] > 1152) {
        std::snprintf(out, 8, "#000000");
        return;
    }
    int level = 224;
    if (T[0] > 224 && T[1] > 224 && T[2] > 224) {
        level = T[0];
        if (T[1] > level) level = T[1];
        if (T[2] > level) level = T[2];
    }
    std::snprintf(out, 8, "#%02x%02x%02x", level, level, level);
}

// The rectangle goes whole, not cut, into each band it touches: 1000 to 3000 is added to bands 0,
// 1 and 2. Empty rectangles are dropped.
void band_add_rect(gfx_rect_set ***bands, int *count, const gfx_rect *r) {
    if (r->x1 >= r->x2 || r->y1 >= r->y2) return;
    int first, last;
    bands_touched(*r, &first, &last);
    if (first < 0) first = 0;
    for (int b = first; b <= last; b++) {
        if (b >= *count) {
            grow_check(b + 1L);
            *bands = static_cast<gfx_rect_set **>(
                mem_realloc(*bands ? *bands : empty_block_marker, (b + 1L) * static_cast<long>(sizeof(gfx_rect_set *))));
            // Bands skipped on the way get empty sets, so every index below the count is valid.
            for (int k = *count; k <= b; k++) (*bands)[k] = gfx_rect_set_new();
            *count = b + 1;
        }
        gfx_rect_set_add(&(*bands)[b], r);
    }
}

// Stores pointers into the table's cell array, which must therefore not move afterwards. A tall
// cell is listed once in each band it touches.
void band_add_cell(grid_cell ****lists, int **sizes, int *count, const gfx_rect *r, grid_cell *g) {
    int first, last;
    bands_touched(*r, &first, &last);
    if (first < 0) first = 0;
    for (int b = first; b <= last; b++) {
        if (b >= *count) {
            grow_check(b + 1L);
            *lists = static_cast<grid_cell ***>(
                mem_realloc(*lists ? *lists : empty_block_marker, (b + 1L) * static_cast<long>(sizeof(grid_cell **))));
            *sizes = static_cast<int *>(
                mem_realloc(*sizes ? *sizes : empty_block_marker, (b + 1L) * static_cast<long>(sizeof(int))));
            // The lists and their sizes share one count, so both arrays grow together.
            for (int k = *count; k <= b; k++) {
                (*lists)[k] = static_cast<grid_cell **>(empty_block_marker);
                (*sizes)[k] = 0;
            }
            *count = b + 1;
        }
        grow_check((*sizes)[b] + 1L);
        (*lists)[b] = static_cast<grid_cell **>(
            mem_realloc((*lists)[b], ((*sizes)[b] + 1L) * static_cast<long>(sizeof(grid_cell *))));
        (*lists)[b][(*sizes)[b]++] = g;
    }
}

void table_object_destroy(placed_object *o) {
    // The layout is reached through the object, so it has to go first.
    free_table_layout(table_of(o));
    mem_free(o);
}

void table_object_children(placed_object *o, placed_object_visit_fn visit) {
    table_layout *t = table_of(o);
    for (int r = 0; r < t->rows; r++)
        for (int c = 0; c < t->columns; c++) {
            grid_cell &g = cell(t, c, r);
            // Covered places are passed over, so a spanning cell is visited once, at its top left
            // place.
            if (g.used && !g.covered && g.cell_object) visit(o, g.cell_object);
        }
}

// build_table_object copies these methods into each object, so the null entries have to be filled
// in before the first table is built.
placed_object_ops table_object_ops = {nullptr, nullptr, table_object_destroy, table_object_children};

// Compares a method because objects hold a copy of the methods, not a pointer to table_object_ops.
bool is_table_object(const placed_object *o) { return o->ops.destroy == table_object_destroy; }

// Expects column widths, row heights and cell objects to be final. The order of the steps matters:
// step 4 sets the cell areas that step 5 joins and puts into bands.
void build_table_object(graphics_part *p, table_layout *t) {
    int C = t->columns, R = t->rows;
    // 1. The cell objects at their places.
    int y = 0;
    for (int r = 0; r < R; r++) {
        y += row_separator_height(t, r, nullptr, nullptr);
        int x = 0;
        for (int c = 0; c < C; c++) {
            x += column_separator_width(t, c, nullptr, nullptr);
            grid_cell &g = cell(t, c, r);
            if (g.used && !g.covered && g.cell_object) {
                int ch = 0;
                // Height of all rows spanned, with the separators between them: rows of 20 and 30
                // with a separator of 4 give 54. An object 14 high then moves down 20 when centred
                // and 40 at the bottom.
                for (int k = 0; k < g.rowspan && r + k < R; k++) {
                    ch += t->row_heights[r + k];
                    if (k) ch += row_separator_height(t, r + k, nullptr, nullptr);
                }
                placed_object *o = g.cell_object;
                o->x = x;
                o->y = y;
                if (g.valign == 1) o->y += (ch - o->height) / 2;
                else if (g.valign == 2) o->y += ch - o->height;
            }
            x += t->column_width[c];
        }
        y += t->row_heights[r];
    }

    // 2. The frame colour.
    open_element *e = top_element();
    // Takes the element beneath the top one for the default colour, unless the top one is the last
    // in the list, where next leads back to html_stack.
    if (e->next != reinterpret_cast<open_element *>(&html_stack)) e = e->next;
    unsigned char rgb[3];
    char text[8];
    if (t->bordercolor && parse_color(t->bordercolor, rgb) == 0)
        t->frame_color = make_background(t->bordercolor);
    else {
        default_border_color(e, text);
        t->frame_color = make_background(text);
    }

    // 3. The frame grid.
    if (C < 0 || R < 0 || static_cast<long long>(C + 2) * (R + 2) > INT_MAX) block_too_large(__FILE__, __LINE__);
    // There is one more line than columns, and each line has a spare entry at both ends, so row r
    // is found at r + 1. The horizontal lines are laid out likewise.
    signed char *vertical = static_cast<signed char *>(mem_alloc(static_cast<long>(C + 1) * (R + 2)));
    signed char *horizontal = static_cast<signed char *>(mem_alloc(static_cast<long>(R + 1) * (C + 2)));
    build_frame_grid(t, vertical, horizontal);
    // Inside a spanning cell there is no rule at all.
    for (int r = 0; r < R; r++)
        for (int c = 0; c < C; c++) {
            grid_cell &g = cell(t, c, r);
            if (!g.used || g.covered) continue;
            for (int k = 1; k < g.rowspan && r + k < R; k++)
                for (int j = 0; j < g.colspan && c + j < C; j++) horizontal[(r + k) * (C + 2) + c + j + 1] = -2;
            for (int j = 1; j < g.colspan && c + j < C; j++)
                for (int k = 0; k < g.rowspan && r + k < R; k++) vertical[(c + j) * (R + 2) + r + k + 1] = -2;
        }
    // Gives -2 inside a spanning cell, -1 beyond the table's sides, and a positive value where the
    // frame is drawn. V does the same for vertical lines.
    auto H = [&](int r, int c) -> int {
        if (c < 0 || c >= C) return -1;
        signed char v = horizontal[r * (C + 2) + c + 1];
        return v == -2 ? -2 : static_cast<signed char>(v & 0xFF);
    };
    auto V = [&](int c, int r) -> int {
        if (r < 0 || r >= R) return -1;
        signed char v = vertical[c * (R + 2) + r + 1];
        return v == -2 ? -2 : static_cast<signed char>(v & 0xFF);
    };
    auto add = [&](bool frame, gfx_rect rect) {
        if (frame) band_add_rect(&t->frame_bands, &t->frame_band_count, &rect);
        else band_add_rect(&t->background_bands, &t->background_band_count, &rect);
    };

    // 4. The gaps.
    y = 0;
    // Runs through R and C themselves, because the closing lines at the bottom and right are
    // handled here too.
    for (int r = 0; r <= R; r++) {
        int offr, rh;
        int gap_r = row_separator_height(t, r, &offr, &rh);
        int x = 0;
        for (int c = 0; c <= C; c++) {
            int off, rw;
            int gap_c = column_separator_width(t, c, &off, &rw);
            if (c < C && r < R) {
                grid_cell &g = cell(t, c, r);
                g.area.x1 = x + off + rw;
                g.area.y1 = y + offr + rh;
            }
            // Each crossing is the top left corner of one cell's area and the bottom right corner
            // of the cell diagonally before it, so an area is complete one row and column later.
            if (c > 0 && r > 0) {
                grid_cell &g = cell(t, c - 1, r - 1);
                g.area.x2 = x + off;
                g.area.y2 = y + offr;
                if (!g.used && !g.covered) add(false, g.area);
            }
            gfx_rect J = {x + off, x + off + rw, y + offr, y + offr + rh};
            int left = H(r, c - 1), right = H(r, c), up = V(c, r - 1), down = V(c, r);
            // A crossing takes the frame colour if any of the four lines meeting there is drawn.
            // With all four at -2 it lies inside a spanning cell, which paints that spot itself.
            if (left > 0 || right > 0 || up > 0 || down > 0) add(true, J);
            else if (!(left == -2 && right == -2 && up == -2 && down == -2)) add(false, J);
            if (c < C) {
                int next_off;
                column_separator_width(t, c + 1, &next_off, nullptr);
                // Reaches to where the next vertical line starts: with off 2, rw 1, a gap of 5, a
                // column of 50 and next_off 2, it runs from x + 3 to x + 57.
                gfx_rect rule = {x + off + rw, x + gap_c + t->column_width[c] + next_off, y + offr, y + offr + rh};
                int k = H(r, c);
                if (k != -2) add(k > 0, rule);
            }
            if (r < R) {
                int next_offr;
                row_separator_height(t, r + 1, &next_offr, nullptr);
                gfx_rect rule = {x + off, x + off + rw, y + offr + rh, y + gap_r + t->row_heights[r] + next_offr};
                int k = V(c, r);
                if (k != -2) add(k > 0, rule);
            }
            if (c < C) x += t->column_width[c] + gap_c;
        }
        if (r < R) y += t->row_heights[r] + gap_r;
    }

    // 5. The cells in their bands, with the background around each object.
    for (int r = 0; r < R; r++)
        for (int c = 0; c < C; c++) {
            grid_cell &g = cell(t, c, r);
            if (!g.used || g.covered || !g.cell_object) continue;
            // A span may reach past the table, so it is cut to the last column and row. The area
            // then ends where that last place's area ends.
            int lc = c + g.colspan - 1, lr = r + g.rowspan - 1;
            if (lc >= C) lc = C - 1;
            if (lr >= R) lr = R - 1;
            grid_cell &L = cell(t, lc, lr);
            g.area.x2 = L.area.x2;
            g.area.y2 = L.area.y2;
            band_add_cell(&t->cell_bands, &t->cell_band_sizes, &t->cell_band_count, &g.area, &g);
            g.background_region = gfx_rect_set_new();
            gfx_rect_set_add(&g.background_region, &g.area);
            placed_object *o = g.cell_object;
            // What remains of the area after taking out the object's rectangle is the background
            // to paint around it.
            gfx_rect covered = {o->x, o->x + o->width, o->y, o->y + o->height};
            gfx_rect_set_exclude(&g.background_region, &covered);
        }
    mem_free(vertical);
    mem_free(horizontal);

    // 6. The object.
    table_object *obj = mem_calloc_record(table_object);
    obj->head.ops = table_object_ops;
    obj->head.width = t->table_width;
    obj->head.height = t->table_height;
    obj->table = t;
    t->under_table = p->root->bg;

    // 7. On a line of its own, aligned as the table asks.
    flush_text_run(p);
    flush_line(p, 0);
    p->cx = -1;
    add_to_line(p, &p->line, &obj->head);
    flush_text_run(p);
    // Set only after the earlier text's line is flushed, so this alignment applies to the table's
    // line and not to the one before.
    top_element()->para.align = t->align;
    flush_line(p, 0);
    p->cx = -1;
}
