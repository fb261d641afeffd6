// Working pixels to device pixels in the driver's pixel format.
#ifndef ZIVRA_GRAPHICS_DITHER_H
#define ZIVRA_GRAPHICS_DITHER_H

#include <cstdint>

struct bitmap;

// Converts bitmap->height rows of bitmap->width working pixels into
// bitmap->data, advancing by row_step.
extern void (*round_rows)(const uint16_t *rows, bitmap *b);
void dither_to_bitmap(const uint16_t *rows, bitmap *b);
// The error row (3 x width signed 32-bit values) belongs to the caller.
int32_t *dither_start(const uint16_t *rows, bitmap *b);
void dither_continue(const uint16_t *rows, bitmap *b, int32_t *error_row);
void srgb_to_display16(uint16_t *red, uint16_t *green, uint16_t *blue, int rgb);

#endif
