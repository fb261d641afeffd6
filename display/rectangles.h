// Rectangles in pixels and sets of them: the regions drivers scroll and
// clip to, and that terminals keep of what of a window is visible.
#ifndef ZIVRA_DISPLAY_RECTANGLES_H
#define ZIVRA_DISPLAY_RECTANGLES_H

#include <cstdint>

struct drawing_surface;

// A rectangle in pixels; x2 and y2 are exclusive.  Four zeros is empty and
// marks a free slot of a set.
struct gfx_rect {
    int32_t x1, x2, y1, y2;
};

// The region covered by a number of rectangles.  `count` is one past the
// highest slot ever used; free slots below it are all zero.
struct gfx_rect_set {
    int capacity;
    int count;
    gfx_rect rects[];
};

int gfx_rect_nonempty(const gfx_rect *r);
int gfx_rects_overlap(const gfx_rect *a, const gfx_rect *b);
// out may be a or b.
void gfx_rect_intersect(gfx_rect *out, const gfx_rect *a, const gfx_rect *b);
// Bounding box; an empty side gives the other one.
void gfx_rect_union(gfx_rect *out, const gfx_rect *a, const gfx_rect *b);

gfx_rect_set *gfx_rect_set_new(void);
// The set may move as it grows.
void gfx_rect_set_add(gfx_rect_set **set, const gfx_rect *r);
void gfx_rect_set_exclude(gfx_rect_set **set, const gfx_rect *r);

// Narrows the surface's clip to the rectangle, saving the old one first when
// asked.  1 when anything is left to draw into.
int narrow_clip_area(drawing_surface *s, gfx_rect *saved, int x1, int y1, int x2, int y2);

#endif
