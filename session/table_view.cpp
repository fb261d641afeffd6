// Drawing a laid-out table and passing the mouse to its cells: only the
// cells and gaps in the bands the clip touches are visited.
#include "session/table_view.h"

#include "display/display_driver.h"
#include "format/graphics_table.h"
#include "session/frames.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "terminal/terminal.h"

int table_draw_serial;

namespace {

// Cells are stored row by row with a stride of grid_columns, not columns: with a stride of 5,
// column 2 of row 3 is cell 17.
grid_cell &cell(table_layout *t, int c, int r) { return t->cells[r * t->grid_columns + c]; }

table_layout *table_of(placed_object *o) { return reinterpret_cast<table_object *>(o)->table; }

// Offers the event to the cells row by row and stops at the first that reports a hit. Covered and
// unused grid places are passed over.
void table_mouse_visit(table_layout *t, frame_data *f, int x, int y, int buttons, int *hit) {
    for (int r = 0; r < t->rows && !*hit; r++)
        for (int c = 0; c < t->columns && !*hit; c++) {
            grid_cell &g = cell(t, c, r);
            if (g.used && !g.covered && g.cell_object) *hit = child_mouse_event(f, g.cell_object, x, y, buttons);
        }
}

} // namespace

void paint_rect_set(drawing_surface *s, const background *bg, const gfx_rect_set *set, int x, int y) {
    if (!set) return;
    for (int i = 0; i < set->count; i++) {
        const gfx_rect &r = set->rects[i];
        // x2 and y2 are exclusive, so equal edges mean an empty rectangle with nothing to paint.
        if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
        draw_background(s, bg, r.x1 + x, r.y1 + y, r.x2 - r.x1, r.y2 - r.y1);
    }
}

void paint_banded_rects(drawing_surface *s, const background *bg, gfx_rect_set **bands, int count, int x, int y) {
    // The clip is moved into the table's coordinates and shifted down to band numbers. Its y2 is
    // exclusive, hence the - 1. If the shift were 6, a clip from 100 to 228 with y at 36 would
    // give bands 64 >> 6 = 1 to 191 >> 6 = 2. Numbers outside the array are skipped in the loop,
    // as the clip can reach beyond the table.
    int first = (s->clip.y1 - y) >> table_band_shift, last = (s->clip.y2 - y - 1) >> table_band_shift;
    for (int b = first; b <= last; b++) {
        if (b < 0 || b >= count) continue;
        paint_rect_set(s, bg, bands[b], x, y);
    }
}

int table_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    int hit = 0;
    table_mouse_visit(table_of(o), f, x, y, buttons, &hit);
    return hit;
}

void table_object_draw(frame_data *f, placed_object *o, int x, int y) {
    table_layout *t = table_of(o);
    drawing_surface *s = f->session->term->drawing_surface;
    table_draw_serial++;
    int first = (s->clip.y1 - y) >> table_band_shift, last = (s->clip.y2 - y - 1) >> table_band_shift;
    for (int b = first; b <= last; b++) {
        if (b < 0 || b >= t->cell_band_count) continue;
        for (int i = 0; i < t->cell_band_sizes[b]; i++) {
            grid_cell *g = t->cell_bands[b][i];
            // A cell can be listed in several bands; a draw_serial equal to the counter shows that
            // it was painted already.
            if (!g->cell_object || g->draw_serial == table_draw_serial) continue;
            gfx_rect R = {g->area.x1 + x, g->area.x2 + x, g->area.y1 + y, g->area.y2 + y};
            if (!gfx_rects_overlap(&R, &s->clip)) continue;
            placed_object *c = g->cell_object;
            // The background goes first, under the cell's content, and before the clip is narrowed
            // to the content's box.
            paint_rect_set(s, reinterpret_cast<area_object *>(c)->bg, g->background_region, x, y);
            gfx_rect saved;
            if (narrow_clip_area(s, &saved, x + c->x, y + c->y, x + c->x + c->width, y + c->y + c->height))
                c->ops.draw(f, c, x + c->x, y + c->y);
            // The old clip is put back on both paths, so saved must be filled even when
            // narrow_clip_area returns zero.
            s->driver->clip_to(s, &saved);
            g->draw_serial = table_draw_serial;
        }
    }
    // These come after the cells, and the frame last, so the frame wins wherever they overlap.
    paint_banded_rects(s, t->under_table, t->background_bands, t->background_band_count, x, y);
    paint_banded_rects(s, t->frame_color, t->frame_bands, t->frame_band_count, x, y);
}
