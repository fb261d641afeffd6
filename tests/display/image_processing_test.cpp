// Gamma, the 48-bit working format, scaling and the LCD reduction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/options.h"
#include "core/zivra.h"
#include "display/image_processing.h"

namespace {

// Checks the conversion of image rows to 48-bit colour, the scaling of whole images and the
// reduction of three sub-pixels to one pixel, each against values worked out by hand or by a
// second route. Sources are handed over as heap blocks that the scalers free themselves, while
// results come back in new blocks that the test must free. The fixture compares the number of live
// blocks before and after each test, so a block kept or lost on either side shows up. It also
// resets display_optimize, which selects the LCD path, and sets user_gamma to 1.
class ImageProcessing : public testing::Test {
  protected:
    long blocks = 0;
    void SetUp() override {
        blocks = dbg_live_blocks();
        display_optimize = 0;
        user_gamma = 1.0;
    }
    void TearDown() override {
        display_optimize = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }
};

// The scalers free the source they are given, so each call needs a fresh mem_alloc block. A
// vector's own storage could not be handed over.
template <typename T> T *heap_copy(const std::vector<T> &v) {
    T *p = static_cast<T *>(mem_alloc(static_cast<long>(v.size() * sizeof(T))));
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
}

// One line of grey samples through both scalers' passes.
std::vector<int> scale_line(std::vector<unsigned char> in, int m, bool across) {
    int n = static_cast<int>(in.size());
    unsigned char *out = nullptr;
    if (across)
        resample_gray8(heap_copy(in), n, 1, &out, m, 1);
    else
        resample_gray8(heap_copy(in), 1, n, &out, 1, m);
    std::vector<int> r(out, out + m);
    mem_free(out);
    return r;
}

TEST_F(ImageProcessing, OnePassShrinksByBoxesAndEnlargesLinearly) {
    // Shrinking averages the covered samples and rounds halves up: 0 and 255 give 127.5, so 128.
    // From three samples to two, each output covers one and a half inputs, so the first is (0 + 30
    // / 2) / 1.5 = 10. Enlarging puts the first and last samples at the ends and interpolates
    // between them, so three to five moves in steps of half a sample.
    struct {
        std::vector<unsigned char> in;
        int m;
        std::vector<int> out;
    } cases[] = {
        {{10, 20, 30}, 1, {20}},
        {{0, 255}, 1, {128}},
        {{0, 90, 180, 255}, 2, {45, 218}},
        {{0, 30, 60}, 2, {10, 50}}, // exact overlaps: 2/3 and 1/3 weights
        {{0, 3}, 4, {0, 1, 2, 3}},
        {{0, 100, 200}, 5, {0, 50, 100, 150, 200}},
        {{77}, 3, {77, 77, 77}},
        {{5, 6, 7}, 3, {5, 6, 7}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(scale_line(c.in, c.m, true), c.out) << "across, to " << c.m;
        EXPECT_EQ(scale_line(c.in, c.m, false), c.out) << "down, to " << c.m;
    }
}

TEST_F(ImageProcessing, ColourShrinkAndEnlargeKeepSixteenBitValues) {
    uint16_t *out = nullptr;
    resample_rgb48(heap_copy<uint16_t>({0, 0, 0, 65535, 65535, 65535}), 2, 1, &out, 1, 1);
    EXPECT_EQ(out[0], 32768);
    EXPECT_EQ(out[2], 32768);
    mem_free(out);
    // Going from two pixels to four puts the new ones a third of the way apart, so red runs 0,
    // 100, 200, 300. Green has its own range, which would show a mix-up of channels.
    resample_rgb48(heap_copy<uint16_t>({0, 10, 20, 300, 40, 20}), 2, 1, &out, 4, 1);
    std::vector<int> red, green;
    for (int i = 0; i < 4; i++) red.push_back(out[3 * i]), green.push_back(out[3 * i + 1]);
    EXPECT_EQ(red, (std::vector<int>{0, 100, 200, 300}));
    EXPECT_EQ(green, (std::vector<int>{10, 20, 30, 40}));
    mem_free(out);
    // A 2 x 2 block to 1 x 1 averages over both passes.
    resample_rgb48(heap_copy<uint16_t>({100, 0, 0, 200, 0, 0, 300, 0, 0, 400, 0, 0}), 2, 2, &out, 1, 1);
    // One pass makes the pairs 150 and 350 or 200 and 300, and the other brings either to 250.
    EXPECT_EQ(out[0], 250);
    mem_free(out);
}

TEST_F(ImageProcessing, AnEmptySourceGivesBlackOfTheWantedSize) {
    uint16_t *out = nullptr;
    // A source with no width still has to give a full output block, here 3 * 2 pixels of three
    // samples, all 0. The grey case below passes a real block with height 0, which must be freed
    // all the same.
    resample_rgb48(nullptr, 0, 5, &out, 3, 2);
    for (int i = 0; i < 18; i++) EXPECT_EQ(out[i], 0);
    mem_free(out);
    unsigned char *g = nullptr;
    resample_gray8(heap_copy<unsigned char>({9, 9}), 2, 0, &g, 2, 2);
    EXPECT_EQ(g[3], 0);
    mem_free(g);
}

TEST_F(ImageProcessing, LcdPathOnlyWhenThreeSubPixelsPerPixelAreThere) {
    display_optimize = 1;
    // 300 columns: three grey sub-pixels per output pixel, the middle one lit.
    std::vector<uint16_t> v(300 * 3, 0);
    // Columns 1, 4, 7 and so on are lit, so any three neighbouring columns hold exactly one lit
    // one and average 30000 / 3 = 10000.
    for (int x = 1; x < 300; x += 3) v[3 * x] = v[3 * x + 1] = v[3 * x + 2] = 30000;
    uint16_t *out = nullptr;
    resample_rgb48(heap_copy(v), 300, 1, &out, 100, 1);
    // Pixel 5: R from sub-pixels 14,15,16; G from 15,16,17; B from 16,17,18.
    EXPECT_EQ(out[15], 10000);
    EXPECT_EQ(out[16], 10000);
    EXPECT_EQ(out[17], 10000);
    mem_free(out);
    // 299 columns are shrunk by the box filter instead: the lit sub-pixel
    // and its neighbours blur to about a third everywhere.
    v.resize(299 * 3);
    resample_rgb48(heap_copy(v), 299, 1, &out, 100, 1);
    // Each output pixel now covers 2.99 columns, so the average is only near 10000. All three
    // channels use the same weights, which is why red and green agree exactly.
    EXPECT_NEAR(out[15], 10000, 200);
    EXPECT_EQ(out[15], out[16]) << "no sub-pixel split";
    mem_free(out);
}

// A picture whose lower rows have not come yet is one colour there: the
// scaler computes only the rows the others reach, and gives what scaling
// the whole picture gives, bit for bit.
TEST_F(ImageProcessing, RowsOfOneColourBelowScaleAsTheWholePicture) {
    // The sizes mix shrinking, enlarging and unchanged sides, and a source of a single row. Where
    // lcd is not 0 the source has at least three columns per output pixel, as with 40 to 7, so the
    // LCD reduction applies.
    struct {
        int ix, iy, ox, oy, lcd;
    } sizes[] = {
        {40, 30, 7, 5, 0},   {40, 30, 7, 5, 1},  {13, 9, 29, 31, 0}, {9, 40, 3, 100, 1},
        {50, 7, 11, 7, 0},   {6, 1, 2, 9, 0},    {31, 64, 31, 17, 0}, {300, 200, 41, 23, 2},
    };
    const uint16_t colour[3] = {1000, 40000, 65535};
    for (const auto &z : sizes)
        for (int filled : {0, 1, z.iy / 3, z.iy - 1}) {
            SCOPED_TRACE(testing::Message() << z.ix << "x" << z.iy << " to " << z.ox << "x" << z.oy << ", lcd "
                                            << z.lcd << ", " << filled << " rows");
            display_optimize = z.lcd;
            std::vector<uint16_t> whole(static_cast<size_t>(z.ix) * z.iy * 3);
            for (size_t i = 0; i < whole.size(); i++) {
                size_t pixel = i / 3;
                // Rows above the filled count get a repeatable spread of values, and the rest get
                // the plain colour, so the whole picture is the same image that the short form
                // describes.
                whole[i] = pixel / z.ix < static_cast<size_t>(filled) ? static_cast<uint16_t>(i * 7919 % 65536)
                                                                       : colour[i % 3];
            }
            uint16_t *expected = nullptr, *got = nullptr;
            resample_rgb48(heap_copy(whole), z.ix, z.iy, &expected, z.ox, z.oy);
            std::vector<uint16_t> top(whole.begin(), whole.begin() + static_cast<long>(z.ix) * filled * 3);
            // The three extra samples keep the block from having size 0 when no row is filled. The
            // copy below is skipped in that case, as an empty vector may have a null data pointer.
            uint16_t *given = static_cast<uint16_t *>(mem_alloc(static_cast<long>(top.size() + 3) * 2));
            if (!top.empty()) std::memcpy(given, top.data(), top.size() * 2);
            resample_rgb48_filled(given, z.ix, z.iy, filled, colour, &got, z.ox, z.oy);
            EXPECT_EQ(std::vector<uint16_t>(got, got + z.ox * z.oy * 3),
                      std::vector<uint16_t>(expected, expected + z.ox * z.oy * 3));
            mem_free(expected);
            mem_free(got);
        }
}

TEST_F(ImageProcessing, DecimateThreeEdgesAndOrder) {
    // One pixel of three sub-pixels, channel values chosen per position.
    std::vector<uint16_t> one = {300, 30, 3000, 600, 60, 6000, 900, 90, 9000};
    for (int mode : {1, 2}) {
        display_optimize = mode;
        uint16_t *b = heap_copy(one);
        decimate_3(&b, 1, 1);
        if (mode == 1) {
            // The outermost sub-pixel has no neighbour on its outer side and counts twice instead:
            // red is (2 * 300 + 600) / 3 = 400 and blue (6000 + 2 * 9000) / 3 = 8000.
            EXPECT_EQ(b[0], (2 * 300 + 600) / 3);
            EXPECT_EQ(b[1], (30 + 60 + 90) / 3);
            EXPECT_EQ(b[2], (6000 + 2 * 9000) / 3);
        } else {
            // In mode 2 the order is reversed, so blue comes from the left edge, 4000, and red
            // from the right, (600 + 2 * 900) / 3 = 800.
            EXPECT_EQ(b[2], (2 * 3000 + 6000) / 3);
            EXPECT_EQ(b[0], (600 + 2 * 900) / 3);
        }
        mem_free(b);
    }
    display_optimize = 1;
    // Two rows of two pixels: interior neighbours reach across pixels.
    std::vector<uint16_t> v(2 * 6 * 3);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint16_t>(i * 10);
    uint16_t *b = heap_copy(v);
    decimate_3(&b, 2, 2);
    // Row 1, pixel 1: R = sub-pixels 2, 3, 4 of row 1 (red at indices 18 + 3k).
    EXPECT_EQ(b[9], (v[18 + 6] + v[18 + 9] + v[18 + 12]) / 3);
    mem_free(b);
    // The call runs in a child process, so the stop does not end the test program.
    EXPECT_DEATH(decimate_3(&b, 0, 1), "zero width or height in decimate_3");
}

TEST_F(ImageProcessing, GammaRoundsHalfUpAndKeepsTheEnds) {
    for (float g : {0.1f, 0.45455f, 1.0f, 2.2f}) {
        // 0 and full scale stay fixed under any positive exponent. Black and white therefore never
        // drift, whichever gamma is set.
        EXPECT_EQ(gamma_16_to_8(65535, g), 255);
        EXPECT_EQ(gamma_16_to_8(0, g), 0);
        EXPECT_EQ(gamma_8_to_16(255, g), 65535);
    }
    // 8-bit values widen by 257, so 128 becomes 32896. Going back, 32768 / 257 is 127.502, which
    // rounds up to 128.
    EXPECT_EQ(gamma_8_to_16(128, 1.0f), 32896);
    EXPECT_EQ(gamma_16_to_16(32768, 1.0f), 32768);
    EXPECT_EQ(gamma_16_to_8(32768, 1.0f), 128);
}

TEST_F(ImageProcessing, RowConvertersMixAlphaOverTheBackground) {
    uint16_t out[6];
    unsigned char px[8] = {0, 0, 0, 128, 255, 255, 255, 255};
    rgba8_to_48_exact(out, px, 2, 2.2f, 2.2f, 2.2f, 65535, 65535, 65535);
    // Black at alpha 128 over white leaves 127/255 of the background, 127 * 257 = 32639. The gamma
    // of 2.2 does not alter it, since black stays 0.
    EXPECT_EQ(out[0], 32639);
    EXPECT_EQ(out[3], 65535);
    // The first argument is the bytes per pixel of the form with alpha, 4 for 8-bit samples and 8
    // for 16-bit ones. The same table also serves the matching form without alpha.
    uint16_t *table = gamma_table_block(4, 1.0f, 1.0f, 1.0f);
    rgba8_to_48_table(out, px, 2, table, 65535, 65535, 65535);
    EXPECT_EQ(out[1], 32639);
    rgb8_to_48_table(out, px + 4, 1, table);
    EXPECT_EQ(out[2], 65535);
    mem_free(table);
    // 16-bit alpha 0x8000 is mixed in both forms.
    uint16_t px16_words[4] = {65535, 65535, 65535, 0x8000};
    unsigned char px16[9];
    memcpy(px16 + 1, px16_words, 8); // decoder rows need not be aligned
    rgba16_to_48_exact(out, px16 + 1, 1, 1.0f, 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(out[0], (65535ull * 0x8000 + 32767) / 65535);
    table = gamma_table_block(8, 1.0f, 1.0f, 1.0f);
    rgba16_to_48_table(out + 3, px16 + 1, 1, table, 0, 0, 0);
    EXPECT_EQ(out[3], out[0]);
    rgb16_to_48_table(out, px16 + 1, 1, table);
    EXPECT_EQ(out[0], 65535);
    mem_free(table);
    // An sRGB image's mid grey gets about a fifth of full light.
    unsigned char grey[3] = {128, 128, 128};
    rgb8_to_48_exact(out, grey, 1, 1 / 0.45455f, 1 / 0.45455f, 1 / 0.45455f);
    EXPECT_NEAR(out[0], 14386, 2);
    unsigned char mask[3] = {0, 255, 51};
    uint16_t mixed[9];
    mix_mask_rgb48(mixed, mask, 3, 100, 200, 300, 355, 455, 555);
    EXPECT_EQ(mixed[0], 100);
    EXPECT_EQ(mixed[5], 555);
    // 51 is a fifth of 255, so the result lies a fifth of the way from 100 to 355: 38632 / 255
    // gives 151. The 127 added before the division rounds to the nearest value.
    EXPECT_EQ(mixed[6], (355 * 51 + 100 * 204 + 127) / 255);
}

TEST_F(ImageProcessing, OversizedBlocksStopTheProgram) {
    // 0x10000 * 0x10000 is 2 to the power 32, which would wrap to 0 in 32 bits and pass for a tiny
    // block. The check has to end the program with code 4 instead of returning such a size.
    EXPECT_EXIT(checked_block_size(0x10000, 0x10000, 6), testing::ExitedWithCode(4), "too large block");
    EXPECT_EQ(checked_block_size(100, 100, 6), 60000);
}

} // namespace
