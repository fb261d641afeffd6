// Least forms of the graphics services the Video options call: no driver
// can start yet, so there are no letters to scale or flush and no images.
#include "graphics/display_driver.h"

void compute_display_aspect(void) {}
void font_cache_flush(void) {}
unsigned image_gamma_stamp;
