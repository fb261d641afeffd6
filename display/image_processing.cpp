// Pixel arithmetic for images and letters.  Scaling is integer box
// filtering (shrinking) and linear interpolation (enlarging), done as two
// separable passes in the order that keeps the intermediate image small.
#include "display/image_processing.h"

#include <cmath>
#include <cstring>

#include "core/options.h"
#include "core/zivra.h"

// The 0.5 rounds to nearest, as in the two functions below: 51 with exponent 2 is 0.04 of full
// scale, 2621.4, and gives 2621.
uint16_t gamma_8_to_16(unsigned v, float g) {
    return static_cast<uint16_t>(65535.0 * std::pow(v / 255.0, static_cast<double>(g)) + 0.5);
}

unsigned char gamma_16_to_8(unsigned v, float g) {
    return static_cast<unsigned char>(255.0 * std::pow(v / 65535.0, static_cast<double>(g)) + 0.5);
}

uint16_t gamma_16_to_16(unsigned v, float g) {
    return static_cast<uint16_t>(65535.0 * std::pow(v / 65535.0, static_cast<double>(g)) + 0.5);
}

// The size in bytes of a * b items, or an error for a negative factor or a total of 2^31 or more:
// 65536 * 8192 * 4 is just refused. The product is formed in 128 bits so that it is not cut to a
// small number before the test.
long checked_block_size(long a, long b, long item) {
    if (a < 0 || b < 0 || item < 0) too_large_block(__FILE__, __LINE__);
    __int128 p = static_cast<__int128>(a) * b * item;
    if (p >= (static_cast<__int128>(1) << 31)) too_large_block(__FILE__, __LINE__);
    return static_cast<long>(p);
}

namespace {

// The exact converters round the power to single precision first.
inline uint16_t exact(uint32_t v, float inv_max, float e) {
    float p = std::pow(static_cast<float>(v) * inv_max, e);
    return static_cast<uint16_t>(65535.0f * p + 0.5f);
}

// Blends colour c over b with 8-bit coverage a. The ends return their colour exactly; in between,
// 127 rounds the division by 255. White over black at 128 gives 32896. The largest sum is about
// 65535 * 255, well within 32 bits.
inline uint16_t mix8(uint32_t c, uint32_t a, uint32_t b) {
    if (a == 255) return static_cast<uint16_t>(c);
    if (a == 0) return static_cast<uint16_t>(b);
    return static_cast<uint16_t>((c * a + b * (255 - a) + 127) / 255);
}

// A 16-bit sample of a decoder row, which need not be aligned.
inline uint32_t sample16(const unsigned char *p, int i) {
    uint16_t v;
    memcpy(&v, p + 2 * i, 2);
    return v;
}

// The same blend as mix8 with 16-bit coverage; 32767 is half the divisor, for rounding.
inline uint16_t mix16(uint64_t c, uint64_t a, uint64_t b) {
    if (a == 65535) return static_cast<uint16_t>(c);
    if (a == 0) return static_cast<uint16_t>(b);
    return static_cast<uint16_t>((c * a + b * (65535 - a) + 32767) / 65535);
}

} // namespace

// Builds three tables, red, green and blue, one after the other in a single block that the caller
// frees. Pixels of 6 bytes or more have 16-bit samples and need 65536 entries per channel, others
// 256; the converters below depend on this layout.
uint16_t *gamma_table_block(int bytes_per_pixel, float red_gamma, float green_gamma, float blue_gamma) {
    long entries = bytes_per_pixel >= 6 ? 65536 : 256;
    double max = entries - 1;
    uint16_t *t = static_cast<uint16_t *>(mem_alloc(checked_block_size(entries, 3, 2)));
    const float gammas[3] = {red_gamma, green_gamma, blue_gamma};
    for (int c = 0; c < 3; c++) {
        // Undoes the source's gamma and applies the user's in one power.
        double e = user_gamma / gammas[c];
        for (long i = 0; i < entries; i++)
            t[c * entries + i] = static_cast<uint16_t>(65535.0 * std::pow(i * (1.0 / max), e) + 0.5);
    }
    return t;
}

// Needs a block made for 8-bit samples: green starts at entry 256 and blue at 512.
void rgb8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table) {
    for (int i = 0; i < n; i++, src += 3, dst += 3) {
        dst[0] = table[src[0]];
        dst[1] = table[256 + src[1]];
        dst[2] = table[512 + src[2]];
    }
}

// Does without a table by computing each power. The arguments er, eg and eb are the finished
// exponents, not gammas as in gamma_table_block.
void rgb8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb) {
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < n; i++, src += 3, dst += 3) {
        dst[0] = exact(src[0], k, er);
        dst[1] = exact(src[1], k, eg);
        dst[2] = exact(src[2], k, eb);
    }
}

// Only the colour goes through the table; alpha is used as it stands. The blend is made after the
// gamma step, so br, bg and bb must be 16-bit values in the output's gamma.
void rgba8_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t br,
                       uint16_t bg, uint16_t bb) {
    for (int i = 0; i < n; i++, src += 4, dst += 3) {
        dst[0] = mix8(table[src[0]], src[3], br);
        dst[1] = mix8(table[256 + src[1]], src[3], bg);
        dst[2] = mix8(table[512 + src[2]], src[3], bb);
    }
}

void rgba8_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb, uint16_t br,
                       uint16_t bg, uint16_t bb) {
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < n; i++, src += 4, dst += 3) {
        dst[0] = mix8(exact(src[0], k, er), src[3], br);
        dst[1] = mix8(exact(src[1], k, eg), src[3], bg);
        dst[2] = mix8(exact(src[2], k, eb), src[3], bb);
    }
}

// Needs the large block, with green at entry 65536 and blue at 131072; a block made for 8-bit
// samples would be read past its end.
void rgb16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table) {
    for (int i = 0; i < n; i++, src += 6, dst += 3) {
        dst[0] = table[sample16(src, 0)];
        dst[1] = table[65536 + sample16(src, 1)];
        dst[2] = table[131072 + sample16(src, 2)];
    }
}

void rgb16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb) {
    const float k = 1.0f / 65535.0f;
    for (int i = 0; i < n; i++, src += 6, dst += 3) {
        dst[0] = exact(sample16(src, 0), k, er);
        dst[1] = exact(sample16(src, 1), k, eg);
        dst[2] = exact(sample16(src, 2), k, eb);
    }
}

// Alpha is the fourth 16-bit sample of each 8-byte pixel and selects the blend of mix16.
void rgba16_to_48_table(uint16_t *dst, const unsigned char *src, int n, const uint16_t *table, uint16_t br,
                        uint16_t bg, uint16_t bb) {
    for (int i = 0; i < n; i++, src += 8, dst += 3) {
        uint32_t a = sample16(src, 3);
        dst[0] = mix16(table[sample16(src, 0)], a, br);
        dst[1] = mix16(table[65536 + sample16(src, 1)], a, bg);
        dst[2] = mix16(table[131072 + sample16(src, 2)], a, bb);
    }
}

void rgba16_to_48_exact(uint16_t *dst, const unsigned char *src, int n, float er, float eg, float eb, uint16_t br,
                        uint16_t bg, uint16_t bb) {
    const float k = 1.0f / 65535.0f;
    for (int i = 0; i < n; i++, src += 8, dst += 3) {
        uint32_t a = sample16(src, 3);
        dst[0] = mix16(exact(sample16(src, 0), k, er), a, br);
        dst[1] = mix16(exact(sample16(src, 1), k, eg), a, bg);
        dst[2] = mix16(exact(sample16(src, 2), k, eb), a, bb);
    }
}

void fill_rgb24(unsigned char *row, int n, unsigned char r, unsigned char g, unsigned char b) {
    for (int i = 0; i < n; i++, row += 3) {
        row[0] = r;
        row[1] = g;
        row[2] = b;
    }
}

void fill_rgb48(uint16_t *row, int n, uint16_t r, uint16_t g, uint16_t b) {
    for (int i = 0; i < n; i++, row += 3) {
        row[0] = r;
        row[1] = g;
        row[2] = b;
    }
}

// Each mask byte is the foreground's share for one pixel: 255 gives fr, fg, fb and 0 gives br, bg,
// bb.
void mix_mask_rgb48(uint16_t *row, const unsigned char *mask, int n, uint16_t br, uint16_t bg, uint16_t bb,
                    uint16_t fr, uint16_t fg, uint16_t fb) {
    for (int i = 0; i < n; i++, row += 3) {
        uint32_t a = mask[i];
        row[0] = mix8(fr, a, br);
        row[1] = mix8(fg, a, bg);
        row[2] = mix8(fb, a, bb);
    }
}

namespace {

// One line of n samples (stride apart, channels interleaved) to m samples.
// Wider arithmetic than the 32 bits the sums need keeps huge sizes exact.
// Only the first `stop` outputs are made (all of them by default): they
// read no input past the last one they cover.
template <typename T>
void shrink_line(const T *in, long in_stride, long n, T *out, long out_stride, long m, int channels, long stop = -1) {
    if (stop < 0) stop = m;
    for (int c = 0; c < channels; c++) {
        // Starting at half the divisor rounds each output to nearest.
        uint64_t acc = static_cast<uint64_t>(n) / 2;
        // Each input is worth m units and each output needs n, so both sides total n * m and no
        // fractions arise. From 3 samples 10, 20, 30 to 2, the outputs are (2*10 + 20) / 3 = 13
        // and (20 + 2*30) / 3 = 27.
        long i = 0, j = 0, in_left = m, out_left = n;
        while (j < stop) {
            long ov = in_left < out_left ? in_left : out_left;
            acc += static_cast<uint64_t>(ov) * in[i * in_stride + c];
            in_left -= ov;
            out_left -= ov;
            if (!out_left) {
                out[j * out_stride + c] = static_cast<T>(acc / static_cast<uint64_t>(n));
                j++;
                acc = static_cast<uint64_t>(n) / 2;
                out_left = n;
            }
            // The input is used up. One that straddles two outputs stays current, with in_left
            // holding the part that the next output still gets.
            if (!in_left) {
                i++;
                in_left = m;
            }
        }
    }
}

// Linear interpolation that puts the first and last outputs exactly on the first and last inputs.
// Needs m of at least 2 when n is above 1, because positions are measured in steps of 1 / (m - 1).
template <typename T>
void enlarge_line(const T *in, long in_stride, long n, T *out, long out_stride, long m, int channels, long stop = -1) {
    if (stop < 0) stop = m;
    for (int c = 0; c < channels; c++) {
        // A single sample has no neighbour to mix with and is repeated.
        if (n == 1) {
            for (long j = 0; j < stop; j++) out[j * out_stride + c] = in[c];
            continue;
        }
        // Output j lies at s / b inputs, with s growing by n - 1 each time. From 2 samples 0, 100
        // to 3, b is 2 and the middle output has s = 1, giving (1 + 100) / 2 = 50.
        uint64_t b = static_cast<uint64_t>(m - 1), s = 0, k = 0;
        for (long j = 0; j < stop; j++, s += static_cast<uint64_t>(n - 1)) {
            while (s > (k + 1) * b) k++;
            uint64_t acc = b / 2;
            acc += ((k + 1) * b - s) * in[k * in_stride + c];
            // Skipped when the position falls exactly on input k. As k only advances once s is
            // past the next input, k + 1 stays within the line even for the last output.
            if ((s - k * b) != 0) acc += (s - k * b) * in[(k + 1) * in_stride + c];
            out[j * out_stride + c] = static_cast<T>(acc / b);
        }
    }
}

// A pass across the width: every row of ix pixels becomes ox pixels.
template <typename T> T *column_pass(T *in, int ix, int iy, int ox, int channels, bool enlarge) {
    // Hands back the same buffer when nothing changes; otherwise the input is freed. Either way
    // callers must go on with the returned pointer alone.
    if (ix == ox) return in;
    T *out = static_cast<T *>(mem_alloc(checked_block_size(ox, iy, channels * static_cast<long>(sizeof(T)))));
    for (long y = 0; y < iy; y++) {
        const T *src = in + y * ix * channels;
        T *dst = out + y * ox * channels;
        if (enlarge)
            enlarge_line(src, channels, ix, dst, channels, ox, channels);
        else
            shrink_line(src, channels, ix, dst, channels, ox, channels);
    }
    mem_free(in);
    return out;
}

// A pass down the height: every column of iy pixels becomes oy pixels.
template <typename T> T *row_pass(T *in, int ix, int iy, int oy, int channels, bool enlarge) {
    // The same ownership rule as in column_pass.
    if (iy == oy) return in;
    T *out = static_cast<T *>(mem_alloc(checked_block_size(ix, oy, channels * static_cast<long>(sizeof(T)))));
    // The distance in samples from one pixel to the one below it, so the line functions can walk
    // down a column.
    long stride = static_cast<long>(ix) * channels;
    for (long x = 0; x < ix; x++) {
        if (enlarge)
            enlarge_line(in + x * channels, stride, iy, out + x * channels, stride, oy, channels);
        else
            shrink_line(in + x * channels, stride, iy, out + x * channels, stride, oy, channels);
    }
    mem_free(in);
    return out;
}

template <typename T> T *columns(T *in, int ix, int iy, int ox, int channels) {
    return column_pass(in, ix, iy, ox, channels, ix < ox);
}

template <typename T> T *rows(T *in, int ix, int iy, int oy, int channels) {
    return row_pass(in, ix, iy, oy, channels, iy < oy);
}

// Takes ownership of input. The pass width w differs from ox when the caller will run decimate_3
// afterwards and wants three samples per pixel.
template <typename T> void resample(T *input, int ix, int iy, T **output, int ox, int w, int oy, int channels) {
    if (ix <= 0 || iy <= 0) {
        // An empty source gives a zeroed picture at the final width ox; resample_rgb48 does not
        // decimate in that case.
        if (input) mem_free(input);
        *output = static_cast<T *>(mem_calloc(checked_block_size(ox, oy, channels * static_cast<long>(sizeof(T)))));
        return;
    }
    // Compares the sizes of the two possible intermediate images. From 100 by 100 to 50 by 200,
    // rows first would hold 20000 pixels and columns first 5000, so the columns go first.
    if (static_cast<long>(ix) * oy < static_cast<long>(iy) * w) {
        input = rows(input, ix, iy, oy, channels);
        input = columns(input, ix, oy, w, channels);
    } else {
        input = columns(input, ix, iy, w, channels);
        input = rows(input, w, iy, oy, channels);
    }
    *output = input;
}

// The outputs of a pass from n to m samples before the first that reads
// only inputs from `filled` on, and how many inputs those outputs read.
void plain_outputs_from(long n, long m, long filled, long *first_plain, long *inputs_read) {
    // Shrinking 10 rows to 4 with 5 filled gives j = 2, since output 2 starts at input 5.
    // Enlarging 4 to 7 with 2 filled gives j = 5: output 4 sits on input 2 but is reached from
    // inputs 1 and 2, while output 5, at 2.5, mixes 2 and 3.
    long j;
    if (filled >= n)
        j = m;
    else if (n == m)
        j = filled;
    else if (n > m)
        j = (filled * m + n - 1) / n; // output j starts at input j * n / m
    else
        j = n == 1 ? 0 : filled * (m - 1) / (n - 1) + 1; // output j mixes inputs k and k + 1, k = j(n-1)/(m-1) rounded up less one
    // The enlarging formula can go past the last output.
    if (j > m) j = m;
    long read = n == m ? j : n > m ? (j * n + m - 1) / m + 1 : filled + 1;
    // Keeps at least one row beyond the filled ones, where the source has one.
    if (read < filled + 1) read = filled + 1;
    *first_plain = j;
    *inputs_read = read > n ? n : read;
}

// The first `stop` of oy rows made from iy rows, every column at once.
uint16_t *partial_row_pass(const uint16_t *in, int ix, int iy, int oy, long stop) {
    // Room for one row even when none is made, so the result is a real block. Unlike row_pass,
    // this function leaves the input for its caller to free and always returns a new buffer.
    uint16_t *out = static_cast<uint16_t *>(mem_alloc(checked_block_size(ix, stop > 0 ? stop : 1, 6)));
    long stride = static_cast<long>(ix) * 3;
    if (iy == oy) {
        std::memcpy(out, in, static_cast<size_t>(stride * stop) * sizeof(uint16_t));
        return out;
    }
    // The full oy sets the scale and stop only ends the work early, so the rows match those of a
    // complete pass.
    for (long x = 0; x < ix; x++) {
        if (iy < oy)
            enlarge_line(in + x * 3, stride, iy, out + x * 3, stride, oy, 3, stop);
        else
            shrink_line(in + x * 3, stride, iy, out + x * 3, stride, oy, 3, stop);
    }
    return out;
}

} // namespace

// Scales a picture of which only the first filled rows exist, the rest being one colour. Only
// outputs that touch given rows are computed; both filters and decimate_3 leave a flat colour
// unchanged, so the others can be filled directly. Takes ownership of input; the caller gets
// *output.
void resample_rgb48_filled(uint16_t *input, int ix, int iy, int filled, const uint16_t colour[3], uint16_t **output,
                           int ox, int oy) {
    bool lcd = display_optimize && ix > 0 && iy > 0 && ox > 0 && oy > 0 && static_cast<long>(ix) >= 3L * ox;
    int w = lcd ? 3 * ox : ox;
    long rows_made, rows_read;
    plain_outputs_from(iy, oy, filled, &rows_made, &rows_read);
    // The rows the made ones read: those given, then the colour.
    input = static_cast<uint16_t *>(mem_realloc(input, checked_block_size(ix, rows_read, 6)));
    for (long y = filled; y < rows_read; y++) fill_rgb48(input + y * ix * 3L, ix, colour[0], colour[1], colour[2]);
    // Each pass rounds its results, so the order is chosen from the full heights, not the rows
    // actually read, to agree with resample_rgb48.
    uint16_t *made;
    // The passes in the order the whole picture takes them.
    if (static_cast<long>(ix) * oy < static_cast<long>(iy) * w) {
        made = partial_row_pass(input, ix, iy, oy, rows_made);
        mem_free(input);
        // With no rows made the buffer is only a placeholder; it is resized and filled below.
        if (rows_made) made = columns(made, ix, static_cast<int>(rows_made), w, 3);
    } else {
        // May return input itself when the width already fits, and frees it otherwise, so only
        // narrow is freed afterwards.
        uint16_t *narrow = columns(input, ix, static_cast<int>(rows_read), w, 3);
        made = partial_row_pass(narrow, w, iy, oy, rows_made);
        mem_free(narrow);
    }
    if (lcd && rows_made) decimate_3(&made, ox, static_cast<int>(rows_made));
    // Grows the block to the whole picture; the rows already made stay at its start.
    made = static_cast<uint16_t *>(mem_realloc(made, checked_block_size(ox, oy, 6)));
    for (long y = rows_made; y < oy; y++) fill_rgb48(made + y * ox * 3L, ox, colour[0], colour[1], colour[2]);
    *output = made;
}

// These wrappers fix the direction instead of deriving it from the sizes, and take over their
// input as column_pass and row_pass do.
uint16_t *resample_rgb48_columns(uint16_t *in, int ix, int iy, int ox) {
    return column_pass(in, ix, iy, ox, 3, false);
}
uint16_t *resample_rgb48_rows(uint16_t *in, int ix, int iy, int oy) { return row_pass(in, ix, iy, oy, 3, false); }
// The target must be larger than the source, as enlarge_line divides by the target size less one.
uint16_t *enlarge_rgb48_columns(uint16_t *in, int ix, int iy, int ox) { return column_pass(in, ix, iy, ox, 3, true); }
uint16_t *enlarge_rgb48_rows(uint16_t *in, int ix, int iy, int oy) { return row_pass(in, ix, iy, oy, 3, true); }
unsigned char *resample_gray8_columns(unsigned char *in, int ix, int iy, int ox) {
    return column_pass(in, ix, iy, ox, 1, false);
}
unsigned char *resample_gray8_rows(unsigned char *in, int ix, int iy, int oy) {
    return row_pass(in, ix, iy, oy, 1, false);
}
unsigned char *enlarge_gray8_columns(unsigned char *in, int ix, int iy, int ox) {
    return column_pass(in, ix, iy, ox, 1, true);
}
unsigned char *enlarge_gray8_rows(unsigned char *in, int ix, int iy, int oy) {
    return row_pass(in, ix, iy, oy, 1, true);
}

// Sub-pixel output is used only when the source has at least three columns per output pixel: 300
// columns to 100 are decimated directly, 299 are scaled the plain way. Takes ownership of input.
void resample_rgb48(uint16_t *input, int ix, int iy, uint16_t **output, int ox, int oy) {
    bool lcd = display_optimize && ix > 0 && iy > 0 && ox > 0 && oy > 0 && static_cast<long>(ix) >= 3L * ox;
    int w = lcd ? 3 * ox : ox;
    resample(input, ix, iy, output, ox, w, oy, 3);
    if (lcd) decimate_3(output, ox, oy);
}

// Does no sub-pixel step of its own; load_letter_image asks for a tripled width instead.
void resample_gray8(unsigned char *input, int ix, int iy, unsigned char **output, int ox, int oy) {
    resample(input, ix, iy, output, ox, ox, oy, 1);
}

// Turns each three sub-pixels into one pixel, taking each colour from the part of the pixel where
// the display shows it. Works in place, then shrinks the block, so *buffer may change.
void decimate_3(uint16_t **buffer, int w, int h) {
    if (w <= 0 || h <= 0) internal_error("zero width or height in decimate_3");
    // Channel 0 is red; the side whose colour sits at the left of each
    // pixel takes its neighbour from the left.
    int left = display_optimize == 1 ? 0 : 2, right = 2 - left;
    uint16_t *p = *buffer;
    // Output rows are a third as long as input rows, so writing never overtakes the samples still
    // to be read.
    for (long y = 0; y < h; y++) {
        const uint16_t *in = p + y * 9L * w;
        uint16_t *out = p + y * 3L * w;
        for (long x = 0; x < w; x++) {
            const uint16_t *s = in + 9 * x; // sub-pixels 3x, 3x+1, 3x+2
            // Averages three sub-pixels centred on the first, reaching into the pixel before. At
            // the row's start the first counts twice: 90 and 30 give (180 + 30) / 3 = 70, and a
            // flat row keeps its value.
            uint32_t l = x == 0 ? (2u * s[left] + s[3 + left]) / 3 : (uint32_t(s[left - 3]) + s[left] + s[3 + left]) / 3;
            uint32_t g = (uint32_t(s[1]) + s[4] + s[7]) / 3;
            // The mirror case, centred on the third sub-pixel; the last pixel has no right
            // neighbour and counts its own third twice.
            uint32_t r = x == w - 1 ? (uint32_t(s[3 + right]) + 2u * s[6 + right]) / 3
                                    : (uint32_t(s[3 + right]) + s[6 + right] + s[9 + right]) / 3;
            // Stored only after all three sums are done, because at the start of the first row
            // these places overlap the samples just read.
            out[3 * x + left] = static_cast<uint16_t>(l);
            out[3 * x + 1] = static_cast<uint16_t>(g);
            out[3 * x + right] = static_cast<uint16_t>(r);
        }
    }
    *buffer = static_cast<uint16_t *>(mem_realloc(p, checked_block_size(w, h, 6)));
}
