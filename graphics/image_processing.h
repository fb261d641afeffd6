// Pixel arithmetic between decoder rows and device bitmaps: the 48-bit
// working format (three linear 16-bit values per pixel), gamma, scaling.
#ifndef ZIVRA_GRAPHICS_IMAGE_PROCESSING_H
#define ZIVRA_GRAPHICS_IMAGE_PROCESSING_H

#include <cstdint>

struct cached_image;

// The gamma that images get when they declare none.
constexpr float srgb_gamma = 0.45455f;

uint16_t gamma_8_to_16(unsigned v, float g);
unsigned char gamma_16_to_8(unsigned v, float g);
uint16_t gamma_16_to_16(unsigned v, float g);

void build_image_gamma_table(cached_image *image);

void rgb8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table);
void rgb8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float red, float green, float blue);
void rgba8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t back_red,
                       uint16_t back_green, uint16_t back_blue);
void rgba8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float red, float green, float blue,
                       uint16_t back_red, uint16_t back_green, uint16_t back_blue);
void rgb16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table);
void rgb16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float red, float green, float blue);
void rgba16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t back_red,
                        uint16_t back_green, uint16_t back_blue);
void rgba16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float red, float green, float blue,
                        uint16_t back_red, uint16_t back_green, uint16_t back_blue);

void fill_rgb24(unsigned char *row, int n, unsigned char r, unsigned char g, unsigned char b);
void fill_rgb48(uint16_t *row, int n, uint16_t r, uint16_t g, uint16_t b);

// Consumes input (ix x iy working pixels) and stores an ox x oy block.
void resample_rgb48(uint16_t *input, int ix, int iy, uint16_t **output, int ox, int oy);

#endif
