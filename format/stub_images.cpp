// No graphics formatter builds image maps for image objects yet, so there
// is never an area list to free.
#include "format/graphics_layout.h"

void free_image_map_areas(image_map_area *) {}
