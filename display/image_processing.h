// Pixel arithmetic on the way from decoded images and letters to device
// bitmaps: the 48-bit linear working format, gamma, scaling and the LCD
// sub-pixel reduction.
#ifndef ZIVRA_DISPLAY_IMAGE_PROCESSING_H
#define ZIVRA_DISPLAY_IMAGE_PROCESSING_H

#include <cstdint>

// The gamma that images get when they declare none.
constexpr float srgb_gamma = 0.45455f;

uint16_t gamma_8_to_16(unsigned v, float g);
unsigned char gamma_16_to_8(unsigned v, float g);
uint16_t gamma_16_to_16(unsigned v, float g);

// The three per-channel tables (red, green, blue, each 256 entries for 1 to
// 4 bytes per pixel and 65536 for 6 or 8) of exponents user_gamma / channel
// gamma, as one heap block the caller owns.
uint16_t *gamma_table_block(int bytes_per_pixel, float red_gamma, float green_gamma, float blue_gamma);

// Decoder rows into working RGB.  The table forms take a block from
// build_image_gamma_table, the exact forms the three exponents; the alpha
// forms mix over the background's 16-bit channels.  16-bit samples are in
// native byte order and need no alignment.
void rgb8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table);
void rgb8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb);
void rgba8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t br,
                       uint16_t bg, uint16_t bb);
void rgba8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb, uint16_t br,
                       uint16_t bg, uint16_t bb);
void rgb16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table);
void rgb16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb);
void rgba16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t br,
                        uint16_t bg, uint16_t bb);
void rgba16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb, uint16_t br,
                        uint16_t bg, uint16_t bb);

void fill_rgb24(unsigned char *row, int n, unsigned char r, unsigned char g, unsigned char b);
void fill_rgb48(uint16_t *row, int n, uint16_t r, uint16_t g, uint16_t b);
// Coverage bytes (0 background, 255 foreground) into working pixels.
void mix_mask_rgb48(uint16_t *row, const unsigned char *mask, int n, uint16_t br, uint16_t bg, uint16_t bb,
                    uint16_t fr, uint16_t fg, uint16_t fb);

// The scalers consume their input block (freeing it, or handing it on when
// nothing changes) and store a block the caller owns in *output.
void resample_rgb48(uint16_t *input, int ix, int iy, uint16_t **output, int ox, int oy);
void resample_gray8(unsigned char *input, int ix, int iy, unsigned char **output, int ox, int oy);
// As resample_rgb48 for a picture of iy rows whose rows from `filled` on
// are all of one colour (the background of rows that have not come yet):
// input holds the first `filled` rows, and only the output rows that the
// given ones reach are computed, the rest being that colour, as the whole
// computation gives them.
void resample_rgb48_filled(uint16_t *input, int ix, int iy, int filled, const uint16_t colour[3], uint16_t **output,
                           int ox, int oy);

// One-dimensional passes: columns change the width (all rows at once), rows
// the height (all columns at once).  Each frees its input unless n equals m.
uint16_t *resample_rgb48_columns(uint16_t *in, int ix, int iy, int ox);
uint16_t *resample_rgb48_rows(uint16_t *in, int ix, int iy, int oy);
uint16_t *enlarge_rgb48_columns(uint16_t *in, int ix, int iy, int ox);
uint16_t *enlarge_rgb48_rows(uint16_t *in, int ix, int iy, int oy);
unsigned char *resample_gray8_columns(unsigned char *in, int ix, int iy, int ox);
unsigned char *resample_gray8_rows(unsigned char *in, int ix, int iy, int oy);
unsigned char *enlarge_gray8_columns(unsigned char *in, int ix, int iy, int ox);
unsigned char *enlarge_gray8_rows(unsigned char *in, int ix, int iy, int oy);

// h rows of 3*w sub-pixels to h rows of w pixels, in place; the block
// shrinks to 6*w*h bytes.
void decimate_3(uint16_t **buffer, int w, int h);

// Bytes of a count of items of a size; stops the program like the allocator
// does when the product overflows or reaches 2^31.
long checked_block_size(long a, long b, long item);

#endif
