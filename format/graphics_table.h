// The placed object of a table in graphics mode.
#ifndef ZIVRA_FORMAT_GRAPHICS_TABLE_H
#define ZIVRA_FORMAT_GRAPHICS_TABLE_H

#include "format/graphics_part.h"
#include "format/table_model.h"

struct table_object {
    placed_object head;
    table_layout *table;  // owned
};

// Raised at the start of every draw of any table.
extern int table_draw_serial;
extern const placed_object_ops table_object_ops;

// Places the table as an object on a line of its own and takes it over.
void build_table_object(graphics_part *part, table_layout *table);
int table_object_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void table_object_draw(frame_data *frame, placed_object *object, int x, int y);
void table_object_destroy(placed_object *object);
void table_object_children(placed_object *object, placed_object_visit_fn visit);
bool is_table_object(const placed_object *o);

// A colour text of 7 characters and the NUL.
void default_border_color(const open_element *element, char out[8]);
void band_add_rect(gfx_rect_set ***bands, int *count, const gfx_rect *rect);
void band_add_cell(grid_cell ****lists, int **sizes, int *count, const gfx_rect *rect, grid_cell *cell);
void paint_rect_set(drawing_surface *surface, const background *bg, const gfx_rect_set *set, int x, int y);
void paint_banded_rects(drawing_surface *surface, const background *bg, gfx_rect_set **bands, int count, int x,
                        int y);

#endif
