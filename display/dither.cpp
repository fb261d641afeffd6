// Device pixels from linear light.  The display gamma and the device's
// quantisation are folded into one 65536-entry table per channel, so the
// converters do nothing per pixel but look-ups, additions and shifts.
#include "display/dither.h"

#include <cmath>
#include <cstdio>

#include "core/options.h"
#include "core/zivra.h"
#include "display/display_color.h"
#include "display/image_processing.h"

uint32_t red_channel_table[65536];
uint32_t green_channel_table[65536];
uint32_t blue_channel_table[65536];
// Both pointers are null until init_dither installs the pair that matches the pixel format.
dither_rows_fn dither_rows;
round_rows_fn round_rows;

int last_display_rgb = -2;
long last_display_color;

namespace {

// For each 8-bit sRGB level, the 16-bit linear value the device really shows for it, filled by
// build_srgb_tables.
uint16_t srgb_red[256], srgb_green[256], srgb_blue[256];
bool tables_built;

// The letters give the order of the bytes in memory, lowest address first; 0 and Z stand for a
// byte written as zero.
enum layout { ONE_BYTE, TWO_BYTES, BGR, RGB, BGR0, ZBGR, ZRGB };

// Takes whole table entries and uses only their high halves. In the one- and two-byte formats each
// channel's bits already sit in their own place, so OR joins them: at depth 130 white is 0xF800 |
// 0x07E0 | 0x001F = 0xFFFF. Two-byte pixels are written low byte first whatever the host's byte
// order; formats that need the other order have it swapped in the tables.
template <layout L> inline void store(unsigned char *p, uint32_t r, uint32_t g, uint32_t b) {
    if constexpr (L == ONE_BYTE) {
        p[0] = static_cast<unsigned char>((r | g | b) >> 16);
    } else if constexpr (L == TWO_BYTES) {
        uint32_t v = (r | g | b) >> 16;
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    } else {
        unsigned char R = static_cast<unsigned char>(r >> 16), G = static_cast<unsigned char>(g >> 16),
                      B = static_cast<unsigned char>(b >> 16);
        if constexpr (L == BGR) {
            p[0] = B, p[1] = G, p[2] = R;
        } else if constexpr (L == RGB) {
            p[0] = R, p[1] = G, p[2] = B;
        } else if constexpr (L == BGR0) {
            p[0] = B, p[1] = G, p[2] = R, p[3] = 0;
        } else if constexpr (L == ZBGR) {
            p[0] = 0, p[1] = B, p[2] = G, p[3] = R;
        } else {
            p[0] = 0, p[1] = R, p[2] = G, p[3] = B;
        }
    }
}

template <layout L> constexpr int bytes_of() {
    return L == ONE_BYTE ? 1 : L == TWO_BYTES ? 2 : (L == BGR || L == RGB) ? 3 : 4;
}

// The input is packed, three values per pixel with no gap between rows, so in simply runs on while
// the output moves by row_step, which may be negative.
template <layout L> void round_rows_of(const uint16_t *in, bitmap *b) {
    unsigned char *row = b->data;
    for (int y = 0; y < b->height; y++, row += b->row_step) {
        unsigned char *p = row;
        for (int x = 0; x < b->width; x++, in += 3, p += bytes_of<L>())
            store<L>(p, red_channel_table[in[0]], green_channel_table[in[1]], blue_channel_table[in[2]]);
    }
}

// Carried error can push a value below 0 or above 65535, so it is clamped before it indexes the
// table.
inline uint32_t look_up(const uint32_t *table, int32_t value) {
    return table[value < 0 ? 0 : value > 65535 ? 65535 : value];
}

// Floyd-Steinberg, each channel on its own: 7/16 of the error to the right,
// 3/16, 5/16 and 1/16 to the row below.  error_row[3x + c] holds what the
// row above left for pixel x; it is overwritten with this row's shares as
// soon as the pixel that reads it is done.
template <layout L> void dither_rows_of(const uint16_t *in, bitmap *b, int32_t *err) {
    const uint32_t *tables[3] = {red_channel_table, green_channel_table, blue_channel_table};
    unsigned char *row = b->data;
    const int w = b->width;
    for (int y = 0; y < b->height; y++, row += b->row_step) {
        int32_t carry[3] = {0, 0, 0}, below[3] = {0, 0, 0}, below_right[3] = {0, 0, 0};
        unsigned char *p = row;
        for (int x = 0; x < w; x++, in += 3, p += bytes_of<L>()) {
            uint32_t entry[3];
            for (int c = 0; c < 3; c++) {
                int32_t value = static_cast<int32_t>(in[c]) + err[3 * x + c] + carry[c];
                entry[c] = look_up(tables[c], value);
                // The error is taken from the unclamped value, against the linear value the device
                // shows for the chosen level.
                int32_t e = value - static_cast<int32_t>(entry[c] & 0xffff);
                // A one-pixel row has no neighbours to the side, so its whole error goes to the
                // row below.
                if (w == 1) {
                    err[c] = e;
                    continue;
                }
                // q is a sixteenth of the error, rounded. The right-hand share is what remains
                // after 3q, 5q and q, so rounding loses nothing: e = 1605 gives q = 100, shares of
                // 300, 500 and 100 below, and 705 to the right.
                int32_t q = (e + 8) >> 4;
                // The cell for pixel x - 1 is complete only now, when its right-hand neighbour
                // adds 3q. At x = 0 there is no such cell and that share is dropped.
                if (x > 0) err[3 * (x - 1) + c] = below[c] + 3 * q;
                below[c] = below_right[c] + 5 * q;
                below_right[c] = q;
                carry[c] = e - 9 * q;
            }
            store<L>(p, entry[0], entry[1], entry[2]);
        }
        // No later pixel completes the last cell, so it is stored here. The shares that would fall
        // beyond the right edge are dropped.
        if (w > 1)
            for (int c = 0; c < 3; c++) err[3 * (w - 1) + c] = below[c];
    }
}

template <layout L> void install() {
    dither_rows = dither_rows_of<L>;
    round_rows = round_rows_of<L>;
}

int32_t *new_error_row(int width) {
    // An error row takes 12 bytes per pixel, three channels of int32_t. The largest width allowed,
    // 178956970, needs 2147483640 bytes, which still fits a signed 32-bit size.
    if (width < 0 || width > 0xaaaaaaa) too_large_block(__FILE__, __LINE__);
    return static_cast<int32_t *>(mem_calloc(12L * width));
}

} // namespace

// Each linear value i is rounded to the nearest device level in gamma-encoded space, then that
// level is turned back into linear light for the low half. With 5 bits and shift 11, i = 65535
// gives level 31, bits 0xF800 and the entry 0xF800FFFF; with swap it is 0x00F8FFFF.
void build_channel_table(uint32_t *table, int bits, int shift, double gamma, int swap) {
    const double m = (1 << bits) - 1;
    long previous = -1;
    for (long i = 0; i < 65536; i++) {
        long level = static_cast<long>(m * std::pow(i / 65535.0, 1.0 / gamma) + 0.5);
        // Levels never fall as i grows, so equal ones form runs and pow for the low half runs once
        // per level. Starting previous at -1 forces entry 0 to be computed, so table[i - 1] is not
        // read before the table.
        if (level == previous) {
            table[i] = table[i - 1];
            continue;
        }
        previous = level;
        double s = std::pow(level / m, gamma) * 65535.0 + 0.5;
        uint32_t shown = s < 0 ? 0 : s > 65535 ? 65535 : static_cast<uint32_t>(s);
        uint32_t bits_in_place = static_cast<uint32_t>(level) << shift;
        if (swap) bits_in_place = ((bits_in_place & 0xff) << 8) | ((bits_in_place >> 8) & 0xff);
        table[i] = shown | (bits_in_place & 0xffff) << 16;
    }
}

// Reads the channel tables, so they must be built first. The casts to uint16_t drop the device
// bits and keep the linear value shown.
void build_srgb_tables(void) {
    float e = static_cast<float>(user_gamma / srgb_gamma);
    for (int v = 0; v < 256; v++) {
        uint16_t x = gamma_8_to_16(static_cast<unsigned char>(v), e);
        srgb_red[v] = static_cast<uint16_t>(red_channel_table[x]);
        srgb_green[v] = static_cast<uint16_t>(green_channel_table[x]);
        srgb_blue[v] = static_cast<uint16_t>(blue_channel_table[x]);
    }
}

// Can be called again to rebuild everything; the tables keep the gamma settings as they were at
// the last call. The low three bits of a depth are its bytes per pixel, as in pixel_format_bytes:
// 130 & 7 = 2, 196 & 7 = 4. Shifts are 0 in the 8-bit rows because store places those channels by
// byte.
void init_dither(int depth) {
    struct row {
        int depth, rb, rs, gb, gs, bb, bs, swap;
        void (*install)();
    };
    static const row rows[] = {
        {33, 1, 3, 2, 1, 1, 0, 0, install<ONE_BYTE>},  {65, 3, 5, 3, 2, 2, 0, 0, install<ONE_BYTE>},
        {122, 5, 10, 5, 5, 5, 0, 0, install<TWO_BYTES>}, {130, 5, 11, 6, 5, 5, 0, 0, install<TWO_BYTES>},
        {386, 5, 11, 6, 5, 5, 0, 1, install<TWO_BYTES>}, {195, 8, 0, 8, 0, 8, 0, 0, install<BGR>},
        {451, 8, 0, 8, 0, 8, 0, 0, install<RGB>},       {196, 8, 0, 8, 0, 8, 0, 0, install<BGR0>},
        {452, 8, 0, 8, 0, 8, 0, 0, install<ZBGR>},      {708, 8, 0, 8, 0, 8, 0, 0, install<ZRGB>},
    };
    const row *r = nullptr;
    for (const row &c : rows)
        if (c.depth == depth) r = &c;
    if (!r) {
        fprintf(stderr, "init_dither: unsupported depth %d\n", depth);
        internal_error("Graphics driver returned unsupported pixel memory organisation");
    }
    build_channel_table(red_channel_table, r->rb, r->rs, display_red_gamma, r->swap);
    build_channel_table(green_channel_table, r->gb, r->gs, display_green_gamma, r->swap);
    build_channel_table(blue_channel_table, r->bb, r->bs, display_blue_gamma, r->swap);
    r->install();
    build_srgb_tables();
    tables_built = true;
}

// Strips must come from top to bottom and keep the width given to dither_start, since error_row
// carries the error from the last row of one strip into the first row of the next.
void dither_continue(const uint16_t *rows, bitmap *b, int32_t *error_row) { dither_rows(rows, b, error_row); }

int32_t *dither_start(const uint16_t *rows, bitmap *b) {
    int32_t *err = new_error_row(b->width);
    dither_rows(rows, b, err);
    return err;
}

void dither_to_bitmap(const uint16_t *rows, bitmap *b) { mem_free(dither_start(rows, b)); }

// Builds the tables on first use, from the current driver's pixel format. Bits of rgb above the
// low 24 are ignored.
void srgb_to_display16(uint16_t *red, uint16_t *green, uint16_t *blue, int rgb) {
    if (!tables_built) {
        if (!current_display_driver) internal_error("call to graphics-only function");
        init_dither(current_display_driver->pixel_format);
    }
    *red = srgb_red[(rgb >> 16) & 0xff];
    *green = srgb_green[(rgb >> 8) & 0xff];
    *blue = srgb_blue[rgb & 0xff];
}

// The colour is first rounded to what the device can show, as image pixels are, then encoded with
// the inverse display gammas into the 0xRRGGBB that map_color takes.
long rgb_to_display_color(int rgb) {
    if (!current_display_driver) internal_error("call to graphics-only function");
    uint16_t r, g, b;
    srgb_to_display16(&r, &g, &b, rgb);
    int packed = gamma_16_to_8(r, static_cast<float>(1.0 / display_red_gamma)) << 16 |
                 gamma_16_to_8(g, static_cast<float>(1.0 / display_green_gamma)) << 8 |
                 gamma_16_to_8(b, static_cast<float>(1.0 / display_blue_gamma));
    last_display_rgb = rgb;
    last_display_color = current_display_driver->map_color(packed);
    return last_display_color;
}

namespace {

// Scales each channel straight to its level count, without gamma; adding half the divisor rounds
// to nearest. For two bits the divisor is 255 / 3 = 85, so 127 gives 1 and 128 gives 2. At depth
// 130, 0xFF8000 becomes 31 << 11 | 32 << 5 = 0xFC00.
template <int D> long color_of(int rgb) {
    long r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    if constexpr (D == 33) return ((r + 127) / 255) * 8 + ((g + 42) / 85) * 2 + (b + 127) / 255;
    if constexpr (D == 65) return ((7 * r + 127) / 255) * 32 + ((7 * g + 127) / 255) * 4 + (b + 42) / 85;
    if constexpr (D == 122) return ((31 * r + 127) / 255) << 10 | ((31 * g + 127) / 255) << 5 | (31 * b + 127) / 255;
    long v130 = ((31 * r + 127) / 255) << 11 | ((63 * g + 127) / 255) << 5 | (31 * b + 127) / 255;
    if constexpr (D == 130) return v130;
    // The two bytes of the 16-bit pixel are exchanged and put in bits 16 to 31: 0xFC00 becomes
    // 0x00FC0000.
    if constexpr (D == 386) return (((v130 & 0xff) << 8) | (v130 >> 8)) << 16;
    if constexpr (D == 195) return r << 16 | g << 8 | b;
    if constexpr (D == 451) return b << 16 | g << 8 | r;
    if constexpr (D == 452) return (r << 16 | g << 8 | b) << 8;
    if constexpr (D == 708) return (b << 16 | g << 8 | r) << 8;
    return 0;
}

} // namespace

color_fn get_color_fn(int depth) {
    switch (depth) {
    case 33: return color_of<33>;
    case 65: return color_of<65>;
    case 122: return color_of<122>;
    case 130: return color_of<130>;
    case 386: return color_of<386>;
    // These two differ only in bytes per pixel, so the packed colour value is the same.
    case 195:
    case 196: return color_of<195>;
    case 451: return color_of<451>;
    case 452: return color_of<452>;
    case 708: return color_of<708>;
    }
    printf("depth=%d\n", depth);
    internal_error("Unsupported depth in get_color_fn.");
}

// Clearing tables_built makes the next srgb_to_display16 run init_dither, and -2 matches no
// 0xRRGGBB colour, so the memo misses. The channel tables and installed converters stay until
// then.
void reset_dither_for_tests(void) {
    tables_built = false;
    last_display_rgb = -2;
}
