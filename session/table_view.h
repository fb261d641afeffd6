// Drawing a laid-out table of the graphics layout and passing the mouse to
// its cells: the table object's view methods.
#ifndef ZIVRA_SESSION_TABLE_VIEW_H
#define ZIVRA_SESSION_TABLE_VIEW_H

#include "format/graphics_part.h"

struct drawing_surface;
struct gfx_rect_set;

// Raised at the start of every draw of any table.
extern int table_draw_serial;

int table_object_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void table_object_draw(frame_data *frame, placed_object *object, int x, int y);
void paint_rect_set(drawing_surface *surface, const background *bg, const gfx_rect_set *set, int x, int y);
void paint_banded_rects(drawing_surface *surface, const background *bg, gfx_rect_set **bands, int count, int x,
                        int y);

#endif
