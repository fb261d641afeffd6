// Colour conversion.  No display driver exists yet, so there is no device
// colour to map to: a conversion asked for now is a caller's mistake.
#include "graphics/display_color.h"

#include "core/zivra.h"

int last_display_rgb = -2;
long last_display_color;

long rgb_to_display_color(int) { internal_error("call to graphics-only function"); }
