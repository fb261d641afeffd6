// No display driver is built yet, so no driver has settings of its own to
// hand back: the records keep what the configuration gave them.
#include "graphics/driver_options.h"

void save_graphics_driver_options(void) {}
