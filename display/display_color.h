// Colour conversion for the display driver.
#ifndef ZIVRA_DISPLAY_DISPLAY_COLOR_H
#define ZIVRA_DISPLAY_DISPLAY_COLOR_H

// The last 0xRRGGBB colour converted (-2 before any) and its device colour.
extern int last_display_rgb;
extern long last_display_color;

// Converts 0xRRGGBB through the display gamma into the current driver's
// device colour and remembers both in the globals above.
long rgb_to_display_color(int rgb);

#endif
