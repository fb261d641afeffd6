// Channel tables, the two converters in every pixel format, and colours.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_helpers.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/dither.h"
#include "display/memory_driver.h"

namespace {

class Dither : public testing::Test {
  protected:
    long blocks = 0;
    void SetUp() override {
        blocks = dbg_live_blocks();
        // With every gamma at 1 a 16-bit light value maps in proportion to a level, so the
        // expected numbers can be worked out by hand.
        display_red_gamma = display_green_gamma = display_blue_gamma = 1.0;
        user_gamma = 1.0;
        reset_dither_for_tests();
    }
    void TearDown() override {
        display_red_gamma = display_green_gamma = display_blue_gamma = 2.2;
        user_gamma = 1.0;
        reset_dither_for_tests();
        reset_display_driver_for_tests();
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }
    // Converts rows of working pixels into a packed buffer of the depth.
    std::vector<int> convert(const std::vector<uint16_t> &px, int width, int rows, bool dither,
                             std::vector<int32_t> *error_row = nullptr) {
        // Room for four bytes a pixel, the largest size used, plus a margin. Just width * rows *
        // bytes of it are returned.
        std::vector<unsigned char> out(static_cast<size_t>(width) * rows * 4 + 16, 0xEE);
        bitmap b = {};
        b.width = width;
        b.height = rows;
        b.row_step = width * bytes;
        b.data = out.data();
        if (dither) {
            // The error row holds three values a pixel, red, green and blue, and belongs to the
            // caller, who may copy it before freeing it.
            int32_t *e = dither_start(px.data(), &b);
            if (error_row) error_row->assign(e, e + 3 * width);
            mem_free(e);
        } else {
            round_rows(px.data(), &b);
        }
        return std::vector<int>(out.begin(), out.begin() + static_cast<long>(width) * rows * bytes);
    }
    // Bytes per pixel of the current depth. A test must set it along with init_dither and before
    // convert, which derives the row step from it.
    int bytes = 0;
};

TEST_F(Dither, FullRedAndFullBlueLandInEachLayout) {
    struct {
        int depth;
        std::vector<int> red, blue;
    } cases[] = {
        {33, {0x08}, {0x01}},
        {65, {0xE0}, {0x03}},
        {122, {0x00, 0x7C}, {0x1F, 0x00}},
        {130, {0x00, 0xF8}, {0x1F, 0x00}},
        {386, {0xF8, 0x00}, {0x00, 0x1F}},
        {195, {0, 0, 0xFF}, {0xFF, 0, 0}},
        {451, {0xFF, 0, 0}, {0, 0, 0xFF}},
        {196, {0, 0, 0xFF, 0}, {0xFF, 0, 0, 0}},
        {452, {0, 0, 0, 0xFF}, {0, 0xFF, 0, 0}},
        {708, {0, 0xFF, 0, 0}, {0, 0, 0, 0xFF}},
    };
    for (auto &c : cases) {
        init_dither(c.depth);
        // The low three bits of a depth number are its bytes per pixel: 386 is 384 + 2, so two.
        bytes = c.depth & 7;
        std::vector<int> want = c.red;
        want.insert(want.end(), c.blue.begin(), c.blue.end());
        // One full red and one full blue pixel. Both are shown exactly and leave no error to pass
        // on, so rounding and dithering must give the same bytes.
        std::vector<uint16_t> px = {65535, 0, 0, 0, 0, 65535};
        EXPECT_EQ(convert(px, 2, 1, false), want) << "round, depth " << c.depth;
        EXPECT_EQ(convert(px, 2, 1, true), want) << "dither, depth " << c.depth;
    }
}

TEST_F(Dither, ChannelTableFoldsGammaAndLevels) {
    init_dither(130);
    // An entry packs two things: the pixel bits in the upper 16 bits and, in the lower 16, the
    // light that this level really shows. The dithering error is the difference between the wanted
    // and the shown light.
    EXPECT_EQ(red_channel_table[65535], (31u << 11) << 16 | 65535);
    EXPECT_EQ(red_channel_table[0], 0u);
    EXPECT_EQ(green_channel_table[65535] >> 16, 63u << 5);
    // Half light rounds up to level 16 of 31, which shows 16/31 of full light.
    EXPECT_EQ(red_channel_table[32768], (16u << 11) << 16 | 33825u);
    EXPECT_EQ(red_channel_table[32769], red_channel_table[32768]) << "equal levels share the entry";
    display_red_gamma = 2.2;
    init_dither(196);
    EXPECT_EQ(red_channel_table[0] >> 16, 0u);
    EXPECT_EQ(red_channel_table[65535] >> 16, 255u);
    // 14386 / 65535 is about 0.2195; raised to 1 / 2.2 it gives 0.502, and 0.502 * 255 is 128.
    EXPECT_EQ(red_channel_table[14386] >> 16, 128u) << "linear 0.22 is sRGB-like mid grey on a 2.2 display";
    init_dither(386);
    EXPECT_EQ(red_channel_table[65535] >> 16, 0x00F8u) << "bytes exchanged";
}

TEST_F(Dither, ErrorGoesRightAndDownwards) {
    init_dither(33);
    bytes = 1;
    // One column: the whole error goes to the pixel below.
    std::vector<uint16_t> column = {20000, 0, 0, 20000, 0, 0, 20000, 0, 0, 20000, 0, 0};
    // Red has one bit here, worth 8. 20000 is below half and gives 0; the next pixel reaches
    // 40000, gives 8 and leaves -25535; the third, at -5535, and the fourth, at 14465, give 0.
    EXPECT_EQ(convert(column, 1, 4, true), (std::vector<int>{0, 8, 0, 0}));
    EXPECT_EQ(convert(column, 1, 4, false), (std::vector<int>{0, 0, 0, 0}));
    // Two columns use only the first- and last-pixel rules.
    std::vector<uint16_t> two = {20000, 0, 0, 20000, 0, 0, 20000, 0, 0, 20000, 0, 0};
    std::vector<int32_t> err;
    EXPECT_EQ(convert(std::vector<uint16_t>(two.begin(), two.begin() + 6), 2, 1, true, &err),
              (std::vector<int>{0, 0}));
    // The first pixel's error of 20000 has sixteenths of 1250: 7 go right, 5 down and 1
    // down-right. The second pixel thus holds 28750, with sixteenths of 1797, and sends 3
    // down-left and 5 down. Index 3 is the red of the second pixel.
    EXPECT_EQ(err[0], 6250 + 5391);
    EXPECT_EQ(err[3], 1250 + 5 * 1797);
    // In the second row the first pixel reaches 31641, just under half, and stays dark. Its share
    // to the right lifts the second to about 44000, which lights it.
    EXPECT_EQ(convert(two, 2, 2, true), (std::vector<int>{0, 0, 0, 8}));
    // A flat half-light field comes out about half lit.
    std::vector<uint16_t> field(3 * 64 * 64, 0);
    // Only red is set, in every third value. Half of the 4096 pixels is 2048, and the tolerance
    // allows for what is lost at the edges.
    for (size_t i = 0; i < field.size(); i += 3) field[i] = 32768;
    int lit = 0;
    for (int v : convert(field, 64, 64, true)) lit += v == 8;
    EXPECT_NEAR(lit, 2048, 64);
}

TEST_F(Dither, ContinuedRowsMatchOneRun) {
    init_dither(65);
    bytes = 1;
    std::vector<uint16_t> px(3 * 5 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint16_t>(i * 997 % 65536);
    std::vector<int> whole = convert(px, 5, 4, true);
    std::vector<unsigned char> out(20);
    // The first two of four rows, five one-byte pixels each. The second half then starts 10 bytes
    // into the output and 30 values into the input, and takes over the same error row, without
    // which its first row would differ from the single run.
    bitmap b = {5, 2, 5, out.data(), nullptr, 0};
    int32_t *e = dither_start(px.data(), &b);
    b.data = out.data() + 10;
    dither_continue(px.data() + 30, &b, e);
    mem_free(e);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), whole);
}

TEST_F(Dither, UnsupportedDepthsAreInternalErrors) {
    // The pattern between the two messages matches any lines, since other output may stand between
    // them.
    EXPECT_DEATH(init_dither(100), "init_dither: unsupported depth 100\n(.|\n)*unsupported pixel memory organisation");
    EXPECT_DEATH(get_color_fn(100), "Unsupported depth in get_color_fn");
}

TEST_F(Dither, ColourFunctionsPackEachDepth) {
    struct {
        int depth;
        long value;
    } cases[] = {
        {33, 8 + 2 * 2 + 0},
        {65, 7 * 32 + 4 * 4 + 1},
        {122, 31 << 10 | 16 << 5 | 8},
        {130, 31 << 11 | 32 << 5 | 8},
        {386, ((31 << 11 | 32 << 5 | 8) >> 8 | ((31 << 11 | 32 << 5 | 8) & 0xff) << 8) << 16},
        {195, 0xFF8040},
        {196, 0xFF8040},
        {451, 0x4080FF},
        {452, 0xFF804000},
        {708, 0x4080FF00},
    };
    // The bytes FF, 80 and 40 are rounded to the levels of each format. For depth 130, 128 * 63 /
    // 255 is 31.6 and gives 32, and 64 * 31 / 255 is 7.8 and gives 8.
    for (auto &c : cases) EXPECT_EQ(get_color_fn(c.depth)(0xFF8040), c.value) << c.depth;
}

int map_calls;
// Returns the colour unchanged, so the test sees both the value passed on and how often the driver
// was asked.
device_color counting_map(int rgb) {
    map_calls++;
    return rgb;
}

TEST_F(Dither, ColoursSurviveTheGammaRoundTripAndAreRemembered) {
    display_red_gamma = display_green_gamma = display_blue_gamma = 2.2;
    current_display_driver = &memory_driver;
    memory_driver.pixel_format = 196;
    init_dither(196);
    // Every byte but 1 (too dark for 16 bits of linear light) comes back.
    for (int v = 2; v < 256; v++) ASSERT_EQ(rgb_to_display_color(v << 16 | v << 8 | v), v << 16 | v << 8 | v);
    EXPECT_EQ(rgb_to_display_color(0x010203), 0x000203);
    auto saved = memory_driver.map_color;
    memory_driver.map_color = counting_map;
    map_calls = 0;
    // A value that no colour has, so the first request cannot match a remembered one and must
    // reach the driver. The second is answered from memory, hence one call.
    last_display_rgb = -2;
    EXPECT_EQ(display_color(0x123456), 0x123456);
    EXPECT_EQ(display_color(0x123456), 0x123456);
    EXPECT_EQ(map_calls, 1);
    // The driver is a global object, so its own function has to be put back for the tests that
    // follow.
    memory_driver.map_color = saved;
    uint16_t r, g, b;
    srgb_to_display16(&r, &g, &b, 0xFF0080);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(g, 0);
    EXPECT_NEAR(b, 14386, 300);
}

} // namespace
