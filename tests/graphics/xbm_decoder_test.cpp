// The XBM decoder: C text in any slices, bits in the page's colours.
#include "tests/graphics/image_fixture.h"

namespace {

constexpr uint32_t white = 0xffffff, black = 0, navy = 0x000080;

// The array text goes in as it stands, so a test can pass numbers in any notation, too few of
// them, or odd spacing.
std::string xbm(int w, int h, const std::string &array) {
    return "#define x_width " + std::to_string(w) + "\n#define x_height " + std::to_string(h) +
           "\nstatic char x_bits[] = {" + array + "};\n";
}

class XbmTest : public ImageTest {
  protected:
    // The row as '#' for the one colour and '.' for the zero colour.
    std::string row(cached_image *image, int y) {
        std::string s;
        for (int x = 0; x < image->bmp.width; x++) {
            long p = pixel(image, x, y);
            // Black is the contrast to white, so these strings make sense for pictures made on a
            // white background; any other colour shows as '?'.
            s += p == black ? '#' : p == white ? '.' : '?';
        }
        return s;
    }
};

TEST_F(XbmTest, BitsBecomeTheContrastColourOverTheBackground) {
    cached_image *image = make_image(white);
    // Two numbers make a row of 16, lowest bit leftmost: 0x01 sets pixel 0 and 0x80 in the second
    // number sets pixel 15.
    decode(image, "image/x-xbitmap", text_bytes(xbm(16, 2, "0x01, 0x80, 0xff, 0x00")));
    ASSERT_EQ(image->state, 13);
    EXPECT_EQ(row(image, 0), "#..............#");
    EXPECT_EQ(row(image, 1), "########........");
}

TEST_F(XbmTest, EachChannelOfTheBitsContrastsWithTheBackground) {
    cached_image *image = make_image(black);
    decode(image, "image/x-xbitmap", text_bytes(xbm(2, 1, "0x01")));
    EXPECT_EQ(pixel(image, 0, 0), white);
    EXPECT_EQ(pixel(image, 1, 0), black);
    cached_image *on_navy = make_image(navy, -1, -1, "navy");
    decode(on_navy, "image/x-xbitmap", text_bytes(xbm(2, 1, "0x01")));
    // Navy's zero red and green turn to 0xff, and its blue of 0x80 turns to 0.
    EXPECT_EQ(pixel(on_navy, 0, 0), 0xffff00);
}

TEST_F(XbmTest, AnySlicingGivesTheSamePicture) {
    // The width in the C comment must not be taken for the real one. Ten pixels need two numbers a
    // row, of which the second gives just its two lowest bits.
    std::string text = "/* width 99 */" + xbm(10, 2, "0xFF,0x03, 0x0f , 0x00");
    for (size_t slice : {1, 2, 3, 5, 7, 64}) {
        cached_image *image = make_image(white, -1, -1, ("s" + std::to_string(slice)).c_str());
        decode(image, "image/x-xbitmap", text_bytes(text), slice);
        ASSERT_EQ(image->state, 13) << slice;
        EXPECT_EQ(row(image, 0), "##########") << slice;
        EXPECT_EQ(row(image, 1), "####......") << slice;
    }
}

TEST_F(XbmTest, NumberWidths) {
    // The low byte comes first: 0x0102 sets bits 1 and 8, and 300, which is 0x012c, sets bits 2,
    // 3, 5 and 8.
    struct {
        const char *array;
        const char *first_row;
    } cases[] = {
        {"0x0102", ".#......#......."}, // four hex digits give 16 bits
        {"300", "..##.#..#......."},   // decimal above 255 gives 16
        {"255, 1", "#########......."}, // 255 gives 8
        {"0xff,0xFF", "################"},
    };
    for (const auto &c : cases) {
        cached_image *image = make_image(white, -1, -1, c.array);
        decode(image, "image/x-xbitmap", text_bytes(xbm(16, 1, c.array)));
        ASSERT_EQ(image->state, 13) << c.array;
        EXPECT_EQ(row(image, 0), c.first_row) << c.array;
    }
}

TEST_F(XbmTest, AHexNumberCutAfterItsZero) {
    cached_image *image = make_image(white);
    std::string text = xbm(8, 1, "0x1f");
    // The cut falls between the 0 and the x. A decoder that took the 0 for a finished number would
    // lose the 0x1f, whose five low bits are expected below.
    size_t cut = text.find("0x") + 1;
    type(image, copy_text("image/x-xbitmap"));
    bytes all = text_bytes(text);
    feed_xbm(image, all.data(), static_cast<int>(cut));
    feed_xbm(image, all.data() + cut, static_cast<int>(all.size() - cut));
    ASSERT_EQ(image->state, 13);
    EXPECT_EQ(row(image, 0), "#####...");
}

TEST_F(XbmTest, MalformedTexts) {
    // Texts without a usable size or array end in 9. A short array is no error: one number for two
    // rows still gives a picture. The huge sizes multiply to 4 * 10^18, far past 32 bits, and the
    // 5000 digits run across many 100-byte slices.
    struct {
        const char *what;
        std::string text;
        int state;
    } cases[] = {
        {"no array", "#define a_width 4\n#define a_height 4\n", 9},
        {"zero width", xbm(0, 4, "1"), 9},
        {"no sizes", "static char x[] = {1, 2, 3};", 9},
        {"too large", xbm(2000000000, 2000000000, "1"), 9},
        {"endless digits", "#define w_width " + std::string(5000, '9') + "\n#define w_height 1\n{1}", 9},
        {"short array", xbm(8, 2, "0xff"), 13},
        {"blanks after the word", "#define x_width" + std::string(3000, ' ') + "4\n", 9},
        {"binary noise", std::string("\x01\xff{}width{height", 16), 9},
    };
    for (const auto &c : cases) {
        cached_image *image = make_image(white, -1, -1, c.what);
        decode(image, "image/x-xbitmap", text_bytes(c.text), 100);
        EXPECT_EQ(image->state, c.state) << c.what;
    }
}

} // namespace
