// A display driver that draws into memory.  Everything above the driver
// can be exercised with it without a window system: the pixels of its
// surfaces are plain 0xRRGGBB words that a caller can read back.
#ifndef ZIVRA_DISPLAY_MEMORY_DRIVER_H
#define ZIVRA_DISPLAY_MEMORY_DRIVER_H

#include <cstdint>

#include "display/display_driver.h"

extern display_driver memory_driver;

// The size of the surfaces that open_surface makes from now on; a size of
// 0 x 0 makes open_surface fail.
void memory_driver_set_surface_size(int width, int height);

// The pixel at x, y of a surface of this driver; -1 outside it.
long memory_surface_pixel(drawing_surface *s, int x, int y);

// Changes a surface's size, keeping what fits, and calls its resize handler.
void memory_surface_resize(drawing_surface *s, int width, int height);

int memory_driver_bitmap_count(void);
int memory_driver_surface_count(void);

#endif
