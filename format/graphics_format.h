// Graphics-mode special items (anchors, form controls, images, rules and
// the document-level items), client-side image map areas, and the entry
// that lays out one stretch of HTML into an area object.
#ifndef ZIVRA_FORMAT_GRAPHICS_FORMAT_H
#define ZIVRA_FORMAT_GRAPHICS_FORMAT_H

#include "format/graphics_part.h"

struct image_spec;
struct form_field;
struct horizontal_rule;
struct formatted_document;

enum { area_shape_default = 0, area_shape_rect = 1, area_shape_circle = 2, area_shape_poly = 3 };

struct image_map_area {
    int shape;
    int *coordinates;
    int coordinate_count;
    int link_index;
};

struct image_map {
    int area_count;
    image_map_area *areas;
};

void *graphics_html_special(void *part, int code, void *argument);
void graphics_form_control(graphics_part *part, form_field *control);
void place_image(graphics_part *part, image_spec *spec);
void place_rule(graphics_part *part, const horizontal_rule *rule);
int is_in_area(const image_map_area *area, int x, int y);
// The smallest box holding the area, within an image of width x height:
// false when nothing of the area lies on the image.
bool area_bounds(const image_map_area *area, int width, int height, int *x1, int *y1, int *x2, int *y2);
void free_image_map_areas(image_map *map);
// The numbers of an area's coordinate text, in pixels of an image of the
// given size; a new array (the allocator's empty marker when none).
int *parse_area_coordinates(const char *text, int image_width, int image_height, int image_scale, int *count);
// 0..3, or -1 for a shape that is skipped.
int area_shape_of(const char *text);

graphics_part *format_graphics_part(const char *start, const char *end, int align, int margin, int width,
                                    const char *header, int link_number, const char *background_color,
                                    formatted_document *document);
void parse_graphics_part(const char *start, const char *end, graphics_part *part, const char *header);
void release_graphics_part(graphics_part *part);
void free_graphics_part_cache(void);
int area_right_edge(const area_object *area);
void pad_area(area_object *area, int width, int minimum_height);
background *make_background(const char *color_text);

// The graphics steps of the format entry: the body into the document's
// root, padded to the window, and the scroll bars.
void format_graphics_root(formatted_document *document, const char *start, const char *end, const char *header,
                          const char *bgcolor);

#endif
