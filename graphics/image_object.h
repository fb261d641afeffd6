// Image objects: the placed object of one IMG of a graphics page.
#ifndef ZIVRA_GRAPHICS_IMAGE_OBJECT_H
#define ZIVRA_GRAPHICS_IMAGE_OBJECT_H

struct graphics_part;
struct image_spec;
struct image_object;

image_object *create_image_object(graphics_part *part, const image_spec *spec);

#endif
