// The placed object of a table in graphics mode.
#ifndef ZIVRA_FORMAT_GRAPHICS_TABLE_H
#define ZIVRA_FORMAT_GRAPHICS_TABLE_H

#include "format/graphics_part.h"
#include "format/table_model.h"

struct table_object {
    placed_object head;
    table_layout *table;  // owned
};

// Cells and gaps are indexed by bands of 1 << table_band_shift pixels.
constexpr int table_band_shift = 10;

// The graphics view (session/table_view.h) fills in the mouse and draw
// methods at start-up.
extern placed_object_ops table_object_ops;

// Places the table as an object on a line of its own and takes it over.
void build_table_object(graphics_part *part, table_layout *table);
void table_object_destroy(placed_object *object);
void table_object_children(placed_object *object, placed_object_visit_fn visit);
bool is_table_object(const placed_object *o);

// A colour text of 7 characters and the NUL.
void default_border_color(const open_element *element, char out[8]);
void band_add_rect(gfx_rect_set ***bands, int *count, const gfx_rect *rect);
void band_add_cell(grid_cell ****lists, int **sizes, int *count, const gfx_rect *rect, grid_cell *cell);

#endif
