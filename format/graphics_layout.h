// What the graphics formatter hands to the objects it places.
#ifndef ZIVRA_FORMAT_GRAPHICS_LAYOUT_H
#define ZIVRA_FORMAT_GRAPHICS_LAYOUT_H

#include <cstdint>

struct formatted_document;
struct image_map_area;

// Until the line layout places an object, its y holds one of these.
constexpr int layout_align_middle_marker = 0x7ffffffd;
constexpr int layout_align_top_marker = 0x7ffffffe;

struct graphics_format_state {
    formatted_document *document; // the document being built
    uint32_t background_color;    // 0xRRGGBB at the current place
};

void free_image_map_areas(image_map_area *areas);

#endif
