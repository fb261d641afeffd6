// Small helpers shared by every unit that works on another layer's records:
// the HTML options copied into formatting options, the display colour with
// its one-entry memo, and cutting a rectangle out of a clip region.
#ifndef ZIVRA_CORE_OPTION_HELPERS_H
#define ZIVRA_CORE_OPTION_HELPERS_H

#include "core/format_options.h"
#include "core/options.h"
#include "graphics/display_color.h"
#include "terminal/graphics_terminal.h"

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

// Every HTML option but "target in new window" goes into the formatting
// options of a document.
inline void copy_html_options(const struct html_options *from, format_options *to) {
    to->assumed_code_page = from->assume_codepage;
    to->hard_assume = from->hard_assume;
    to->tables = from->tables;
    to->frames = from->frames;
    to->images = from->images;
    to->image_names = from->image_names;
    to->margin = from->margin;
    to->numbered_links = from->numbered_links;
    to->table_order = from->table_order;
    to->auto_refresh = from->auto_refresh;
    to->font_size = from->font_size;
    to->display_images = from->display_images;
    to->image_scale = from->image_scale;
}

#endif
