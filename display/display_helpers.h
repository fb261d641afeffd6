// Small helpers for every unit that draws: the display colour with its
// one-entry memo, and cutting a rectangle out of a clip region.
#ifndef ZIVRA_DISPLAY_DISPLAY_HELPERS_H
#define ZIVRA_DISPLAY_DISPLAY_HELPERS_H

#include "display/display_color.h"
#include "display/rectangles.h"

// The device colour of 0xRRGGBB; the last colour converted is answered from
// the memo.
inline long display_color(int rgb) {
    if (rgb == last_display_rgb) return last_display_color;
    return rgb_to_display_color(rgb);
}

// Takes the rectangle out of the region in the slot (the set may move).
inline void region_subtract_coords(gfx_rect_set **slot, int x1, int y1, int x2, int y2) {
    gfx_rect r = {x1, x2, y1, y2};
    gfx_rect_set_exclude(slot, &r);
}

#endif
