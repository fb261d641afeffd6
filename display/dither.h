// From 48-bit linear working pixels and sRGB colours to device pixels in
// the driver's pixel format: gamma-folded channel tables, Floyd-Steinberg
// and nearest-level converters.
#ifndef ZIVRA_DISPLAY_DITHER_H
#define ZIVRA_DISPLAY_DITHER_H

#include <cstdint>

#include "display/display_driver.h"

// Converters: `height` rows of `width` working pixels into b's rows.
typedef void (*dither_rows_fn)(const uint16_t *rows, bitmap *b, int32_t *error_row);
typedef void (*round_rows_fn)(const uint16_t *rows, bitmap *b);

extern dither_rows_fn dither_rows;
extern round_rows_fn round_rows;

// One per channel, indexed by a 16-bit linear value: the device bits in
// the high half, the linear value the device really shows in the low half.
extern uint32_t red_channel_table[65536];
extern uint32_t green_channel_table[65536];
extern uint32_t blue_channel_table[65536];

void init_dither(int depth);
void build_channel_table(uint32_t *table, int bits, int shift, double gamma, int swap);
void build_srgb_tables(void);

void dither_to_bitmap(const uint16_t *rows, bitmap *b);
// The error row (3 x width values) belongs to the caller, who frees it
// with mem_free after the last dither_continue.
int32_t *dither_start(const uint16_t *rows, bitmap *b);
void dither_continue(const uint16_t *rows, bitmap *b, int32_t *error_row);

void srgb_to_display16(uint16_t *red, uint16_t *green, uint16_t *blue, int rgb);

typedef long (*color_fn)(int rgb);
color_fn get_color_fn(int depth);

// Tests only: the tables are built again by the next init_dither.
void reset_dither_for_tests(void);

#endif
