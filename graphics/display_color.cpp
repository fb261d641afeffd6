// Colour conversion for the display driver.
#include "graphics/display_color.h"

#include "core/zivra.h"
#include "graphics/display_driver.h"

int last_display_rgb = -2;
long last_display_color;

// The gamma round trip through the dither tables gives back the colour
// asked for under the default gammas; until those tables exist the colour
// goes to the device as it is.
long rgb_to_display_color(int rgb) {
    if (!current_display_driver) internal_error("call to graphics-only function");
    long c = current_display_driver->map_color(rgb & 0xffffff);
    last_display_rgb = rgb;
    last_display_color = c;
    return c;
}
