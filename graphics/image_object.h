// Image objects: the placed object of one IMG of a graphics page.  It shows
// a frame mark while its picture loads, then the picture's bitmap.
#ifndef ZIVRA_GRAPHICS_IMAGE_OBJECT_H
#define ZIVRA_GRAPHICS_IMAGE_OBJECT_H

#include <cstddef>
#include <cstdint>

#include "core/zivra.h"
#include "display/display_driver.h"
#include "format/placed_object.h"

struct cached_image;
struct subresource;
struct frame_data;
struct formatted_document;
struct graphics_part;
struct image_spec;
struct image_map;

// Frame mark kinds.
enum {
    frame_mark_loading = 0,
    frame_mark_no_picture = 1,
    frame_mark_link = 2,
    frame_mark_link_inner = 3,
};

struct text_style;

struct image_object {
    placed_object head; // head.width and head.height are the box size
    int link_number;
    int link_position;
    struct image_map *image_map; // owned
    int ismap;
    list_head links; // in the document's image list when listed, else null
    cached_image *cimg;
    subresource *af;
    int id;
    char *name;
    char *alt;
    text_style *alt_style; // held; the alt text's look where it stood, or none
    int vspace, hspace, border;
    char *src;
    char *url;
    uint32_t bg_color;
};

image_object *create_image_object(graphics_part *part, const image_spec *spec);
void set_image_object_source(image_object *object, const char *url, const char *src, formatted_document *document);
void img_draw_image(frame_data *frame, image_object *object, int x, int y);
// The draw method of image objects; also their kind test.
void image_object_draw(frame_data *frame, placed_object *object, int x, int y);
void destroy_image_object(image_object *object);
void draw_frame_mark(display_driver *driver, drawing_surface *surface, int x, int y, int w, int h, device_color fill,
                     device_color line, int kind);
void draw_picture(frame_data *frame, image_object *object, int x, int y, device_color fill);
void update_bitmap(cached_image *image);
uint32_t contrast_color(uint32_t color);
int image_type_supported(const char *content_type);
void img_draw_background(drawing_surface *surface, void *image, int x, int y, int width, int height, int x_offset,
                         int y_offset);
void img_free_background(void *image);

// The object whose link sits in a formatted document's image list.
inline image_object *image_object_of_link(void *link) {
    return reinterpret_cast<image_object *>(static_cast<char *>(link) - offsetof(image_object, links));
}

#endif
