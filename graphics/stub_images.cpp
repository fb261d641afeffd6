// Stand-ins for image processing and dithering until their own units land:
// plain rounding with no error diffusion, nearest-sample scaling, and the
// display aspect fixed at 1.  Enough for pictures to reach the screen.
#include <cmath>
#include <cstring>

#include "core/memory_release.h"
#include "core/options.h"
#include "core/zivra.h"
#include "graphics/cached_image.h"
#include "graphics/dither.h"
#include "graphics/image_processing.h"

// Turns decoded samples into 48-bit working pixels, scales them and writes them to device bitmaps.
// Samples pass through a gamma table or through direct powers, with alpha mixed over a background
// colour; resample_rgb48 changes the size, and the dither functions store the rows through the
// round_rows pointer. The display gammas and the user gamma are globals read at each conversion,
// so a table built earlier does not follow a later change. The aspect is a fixed-point number in
// which 65536 stands for 1.
unsigned display_aspect = 65536;
lru_cache font_cache;

// Scales v to the range 0 to 1, raises it to g and rounds by adding 0.5. With g = 1, 128 becomes
// 32896, and 255 gives 65535 for any g.
uint16_t gamma_8_to_16(unsigned v, float g) {
    return static_cast<uint16_t>(65535.0 * std::pow(v / 255.0, static_cast<double>(g)) + 0.5);
}
unsigned char gamma_16_to_8(unsigned v, float g) {
    return static_cast<unsigned char>(255.0 * std::pow(v / 65535.0, static_cast<double>(g)) + 0.5);
}
uint16_t gamma_16_to_16(unsigned v, float g) {
    return static_cast<uint16_t>(65535.0 * std::pow(v / 65535.0, static_cast<double>(g)) + 0.5);
}

// Makes one table for three channels, laid end to end: red at 0, green at entries, blue at 2 *
// entries. The table readers rely on this order and on the entry count.
void build_image_gamma_table(cached_image *image) {
    // Six or eight bytes per pixel mean 16-bit samples, which need 65536 entries a channel;
    // smaller pixels need 256.
    int entries = image->bytes_per_pixel >= 6 ? 65536 : 256;
    double max = entries - 1;
    uint16_t *t = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(3) * entries * sizeof(uint16_t)));
    float g[3] = {image->red_gamma, image->green_gamma, image->blue_gamma};
    for (int c = 0; c < 3; c++) {
        // Dividing by the image's gamma undoes it: a user gamma of 1 and an image gamma of 0.45455
        // give an exponent of about 2.2.
        double e = user_gamma / g[c];
        for (int i = 0; i < entries; i++) t[c * entries + i] = static_cast<uint16_t>(65535.0 * std::pow(i / max, e) + 0.5);
    }
    image->gamma_table = t;
}

namespace {

// Lays c over b with opacity a out of max, rounding to nearest. With c = 65535, b = 0, a = 128 and
// max = 255 the result is 32896. The two early returns give the same values as the formula without
// the division.
uint16_t mix(unsigned c, unsigned a, unsigned b, unsigned max) {
    if (a == max) return static_cast<uint16_t>(c);
    if (a == 0) return static_cast<uint16_t>(b);
    return static_cast<uint16_t>((static_cast<uint64_t>(c) * a + static_cast<uint64_t>(b) * (max - a) + max / 2) / max);
}

// Reads a sample in the machine's byte order. The copy avoids a cast to uint16_t, which would need
// an aligned address.
unsigned sample16(const unsigned char *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

} // namespace

void rgb8_to_48_table(uint16_t *d, const unsigned char *s, int n, const uint16_t *t) {
    for (int i = 0; i < n; i++, s += 3, d += 3)
        for (int c = 0; c < 3; c++) d[c] = t[c * 256 + s[c]];
}
void rgb8_to_48_exact(uint16_t *d, const unsigned char *s, int n, float r, float g, float b) {
    float e[3] = {r, g, b};
    for (int i = 0; i < n; i++, s += 3, d += 3)
        for (int c = 0; c < 3; c++) d[c] = gamma_8_to_16(s[c], e[c]);
}
// Alpha is used as it stands, without gamma, and the mixing happens after the table lookup, so the
// background must already be in the 48-bit working format.
void rgba8_to_48_table(uint16_t *d, const unsigned char *s, int n, const uint16_t *t, uint16_t br, uint16_t bg,
                       uint16_t bb) {
    uint16_t back[3] = {br, bg, bb};
    for (int i = 0; i < n; i++, s += 4, d += 3)
        for (int c = 0; c < 3; c++) d[c] = mix(t[c * 256 + s[c]], s[3], back[c], 255);
}
void rgba8_to_48_exact(uint16_t *d, const unsigned char *s, int n, float r, float g, float b, uint16_t br,
                       uint16_t bg, uint16_t bb) {
    float e[3] = {r, g, b};
    uint16_t back[3] = {br, bg, bb};
    for (int i = 0; i < n; i++, s += 4, d += 3)
        for (int c = 0; c < 3; c++) d[c] = mix(gamma_8_to_16(s[c], e[c]), s[3], back[c], 255);
}
// The table must have 65536 entries a channel; a table built for 8-bit pixels would be read past
// its end.
void rgb16_to_48_table(uint16_t *d, const unsigned char *s, int n, const uint16_t *t) {
    for (int i = 0; i < n; i++, s += 6, d += 3)
        for (int c = 0; c < 3; c++) d[c] = t[c * 65536 + sample16(s + 2 * c)];
}
void rgb16_to_48_exact(uint16_t *d, const unsigned char *s, int n, float r, float g, float b) {
    float e[3] = {r, g, b};
    for (int i = 0; i < n; i++, s += 6, d += 3)
        for (int c = 0; c < 3; c++) d[c] = gamma_16_to_16(sample16(s + 2 * c), e[c]);
}
// The fourth sample, at byte 6, is the alpha, here out of 65535.
void rgba16_to_48_table(uint16_t *d, const unsigned char *s, int n, const uint16_t *t, uint16_t br, uint16_t bg,
                        uint16_t bb) {
    uint16_t back[3] = {br, bg, bb};
    for (int i = 0; i < n; i++, s += 8, d += 3)
        for (int c = 0; c < 3; c++) d[c] = mix(t[c * 65536 + sample16(s + 2 * c)], sample16(s + 6), back[c], 65535);
}
void rgba16_to_48_exact(uint16_t *d, const unsigned char *s, int n, float r, float g, float b, uint16_t br,
                        uint16_t bg, uint16_t bb) {
    float e[3] = {r, g, b};
    uint16_t back[3] = {br, bg, bb};
    for (int i = 0; i < n; i++, s += 8, d += 3)
        for (int c = 0; c < 3; c++)
            d[c] = mix(gamma_16_to_16(sample16(s + 2 * c), e[c]), sample16(s + 6), back[c], 65535);
}

void fill_rgb24(unsigned char *row, int n, unsigned char r, unsigned char g, unsigned char b) {
    for (int i = 0; i < n; i++, row += 3) row[0] = r, row[1] = g, row[2] = b;
}
void fill_rgb48(uint16_t *row, int n, uint16_t r, uint16_t g, uint16_t b) {
    for (int i = 0; i < n; i++, row += 3) row[0] = r, row[1] = g, row[2] = b;
}

// Takes over the input and frees it, so the caller must not use it afterwards; the new block
// belongs to the caller. A missing or empty input gives a zeroed, black block.
void resample_rgb48(uint16_t *in, int ix, int iy, uint16_t **out, int ox, int oy) {
    // At 6 bytes a pixel, the limit keeps the block's size within a 32-bit int.
    if (ox <= 0 || oy <= 0 || static_cast<int64_t>(ox) * oy > 0x7fffffff / 6) too_large_block(__FILE__, __LINE__);
    uint16_t *o = static_cast<uint16_t *>(mem_calloc(static_cast<size_t>(ox) * oy * 6));
    if (in && ix > 0 && iy > 0)
        for (int y = 0; y < oy; y++)
            for (int x = 0; x < ox; x++) {
                // Row and column are scaled apart, rounding down. The row division comes before
                // the product with ix so that the offset lands on the start of a row. Going from 2
                // columns to 4 picks 0, 0, 1, 1; from 4 to 2 picks 0 and 2.
                const uint16_t *s = in + 3 * (static_cast<int64_t>(y) * iy / oy * ix + static_cast<int64_t>(x) * ix / ox);
                memcpy(o + 3 * (static_cast<int64_t>(y) * ox + x), s, 6);
            }
    if (in) mem_free(in);
    *out = o;
}

namespace {

// The inverse power of the one in srgb_to_display16, so a colour converted there comes back to its
// byte value, apart from rounding.
unsigned char device_level(unsigned v, double display_gamma) {
    return static_cast<unsigned char>(255.0 * std::pow(v / 65535.0, 1.0 / display_gamma) + 0.5);
}

// Source rows follow each other without gaps, while bitmap rows are row_step bytes apart, so the
// two pointers advance separately.
void stub_round_rows(const uint16_t *rows, bitmap *b) {
    int bytes = pixel_format_bytes(current_display_driver ? current_display_driver->pixel_format : 196);
    unsigned char *line = b->data;
    for (int y = 0; y < b->height; y++, line += b->row_step) {
        unsigned char *p = line;
        for (int x = 0; x < b->width; x++, rows += 3, p += bytes) {
            unsigned char r = device_level(rows[0], display_red_gamma);
            unsigned char g = device_level(rows[1], display_green_gamma);
            unsigned char bl = device_level(rows[2], display_blue_gamma);
            // Clears the whole pixel first, so that a fourth byte is zero and not left over; the
            // colours then go in as blue, green, red.
            memset(p, 0, static_cast<size_t>(bytes));
            if (bytes >= 3) p[0] = bl, p[1] = g, p[2] = r;
        }
    }
}

} // namespace

// The dither functions go through this pointer, so setting it replaces the rounding for all of
// them.
void (*round_rows)(const uint16_t *rows, bitmap *b) = stub_round_rows;

void dither_to_bitmap(const uint16_t *rows, bitmap *b) { round_rows(rows, b); }
// Returns a zeroed buffer of three 32-bit values per column, which the caller owns and passes to
// dither_continue for later rows. Nothing here reads or writes it.
int32_t *dither_start(const uint16_t *rows, bitmap *b) {
    round_rows(rows, b);
    return static_cast<int32_t *>(mem_calloc(static_cast<size_t>(b->width) * 12));
}
void dither_continue(const uint16_t *rows, bitmap *b, int32_t *) { round_rows(rows, b); }

// Splits a 0xRRGGBB colour and brings each channel to 16 bits with the display's gamma, the form
// that the mixing functions take as a background.
void srgb_to_display16(uint16_t *red, uint16_t *green, uint16_t *blue, int rgb) {
    *red = gamma_8_to_16((rgb >> 16) & 0xff, static_cast<float>(display_red_gamma));
    *green = gamma_8_to_16((rgb >> 8) & 0xff, static_cast<float>(display_green_gamma));
    *blue = gamma_8_to_16(rgb & 0xff, static_cast<float>(display_blue_gamma));
}
