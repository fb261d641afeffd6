// The GIF decoder on pictures built by hand, read back from the bitmap.
#include "tests/graphics/image_fixture.h"

namespace {

constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff, black = 0;

bytes simple_gif(int w, int h, const std::vector<int> &indices, bool interlaced = false) {
    gif_builder g;
    g.screen({red, green, blue, white});
    g.descriptor(w, h, interlaced);
    g.pixels(indices);
    g.trailer();
    return g.out;
}

class GifTest : public ImageTest {};

TEST_F(GifTest, PixelsComeFromTheColourTable) {
    cached_image *image = make_image(black);
    decode(image, "image/gif", simple_gif(2, 2, {0, 1, 2, 3}));
    EXPECT_EQ(image->state, 13);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->bmp.width, 2);
    EXPECT_EQ(pixel(image, 0, 0), red);
    EXPECT_EQ(pixel(image, 1, 0), green);
    EXPECT_EQ(pixel(image, 0, 1), blue);
    EXPECT_EQ(pixel(image, 1, 1), white);
}

TEST_F(GifTest, OneByteSlicesGiveTheSamePicture) {
    cached_image *image = make_image(black);
    decode(image, "image/gif", simple_gif(3, 1, {3, 0, 2}), 1);
    EXPECT_EQ(image->state, 13);
    EXPECT_EQ(pixel(image, 0, 0), white);
    EXPECT_EQ(pixel(image, 1, 0), red);
    EXPECT_EQ(pixel(image, 2, 0), blue);
}

TEST_F(GifTest, InterlacedPassesFillInCoarselyFirst) {
    // Pass order of 16 rows: 0, 8 | 4, 12 | 2, 6, 10, 14 | odd rows.
    std::vector<int> rows = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    std::vector<int> indices;
    for (int r : rows) indices.push_back(r % 4);
    gif_builder g;
    g.screen({red, green, blue, white});
    g.descriptor(1, 16, true);
    g.pixels(indices);
    cached_image *image = make_image(black);
    type(image, copy_text("image/gif"));
    current_cached_image = image;
    // Everything up to the first two codes of pass one: header, table,
    // descriptor, code size, block size and the first data bytes.
    size_t header = 13 + 12 + 10 + 1 + 1;
    feed_image_decoder(image, g.out.data(), static_cast<int>(header + 1));
    ASSERT_EQ(image->state, 12);
    // Row 0 (colour 0) has been copied down over rows 1-7.
    for (int r = 0; r < 8; r++) EXPECT_EQ(image->buffer[3 * r], 0xff) << "row " << r;
    current_cached_image = image;
    feed_image_decoder(image, g.out.data() + header + 1, static_cast<int>(g.out.size() - header - 1));
    ASSERT_EQ(image->state, 13);
    const long expected[4] = {red, green, blue, white};
    for (int r = 0; r < 16; r++) EXPECT_EQ(pixel(image, 0, r), expected[r % 4]) << "row " << r;
}

TEST_F(GifTest, TransparentPixelsShowThePageBackground) {
    gif_builder g;
    g.screen({red, green, blue, white});
    g.transparent(1);
    g.descriptor(2, 1);
    g.pixels({0, 1});
    g.trailer();
    cached_image *image = make_image(blue);
    decode(image, "image/gif", g.out);
    EXPECT_EQ(pixel(image, 0, 0), red);
    EXPECT_EQ(pixel(image, 1, 0), blue);
}

TEST_F(GifTest, AnAnimationShowsItsFirstFrame) {
    gif_builder g;
    g.screen({red, green, blue, white});
    g.descriptor(1, 1);
    g.pixels({2});
    g.descriptor(1, 1);
    g.pixels({3});
    g.trailer();
    cached_image *image = make_image(black);
    decode(image, "image/gif", g.out);
    EXPECT_EQ(image->state, 13);
    EXPECT_EQ(pixel(image, 0, 0), blue);
}

TEST_F(GifTest, LargePicturesGoStraightIntoTheBitmap) {
    std::vector<int> indices(300 * 300, 1);
    indices[0] = 2;
    indices.back() = 3;
    cached_image *image = make_image(black);
    bytes data = simple_gif(300, 300, indices);
    type(image, copy_text("image/gif"));
    current_cached_image = image;
    feed_image_decoder(image, data.data(), 4000);
    ASSERT_EQ(image->state, 12);
    EXPECT_TRUE(image->strip_optimized);
    EXPECT_EQ(image->buffer, nullptr) << "no picture buffer on the row-by-row path";
    current_cached_image = image;
    feed_image_decoder(image, data.data() + 4000, static_cast<int>(data.size() - 4000));
    EXPECT_EQ(image->state, 13);
    EXPECT_EQ(pixel(image, 0, 0), blue);
    EXPECT_EQ(pixel(image, 150, 150), green);
    EXPECT_EQ(pixel(image, 299, 299), white);
}

TEST_F(GifTest, ASmallerPictureStaysInTheBuffer) {
    cached_image *image = make_image(black);
    bytes data = simple_gif(200, 200, std::vector<int>(200 * 200, 0));
    type(image, copy_text("image/gif"));
    current_cached_image = image;
    feed_image_decoder(image, data.data(), 100);
    ASSERT_EQ(image->state, 12);
    EXPECT_FALSE(image->strip_optimized);
    EXPECT_NE(image->buffer, nullptr);
    end(image);
}

TEST_F(GifTest, ARowBrokenOffShowsTheBackgroundBelow) {
    bytes data = simple_gif(2, 2, {0, 0, 0, 0});
    data.resize(data.size() - 4); // the last codes and the block end
    cached_image *image = make_image(white);
    decode(image, "image/gif", data);
    EXPECT_EQ(image->state, 13);
    EXPECT_EQ(pixel(image, 0, 0), red);
    EXPECT_EQ(pixel(image, 1, 1), white);
}

// A few bytes may declare a picture of thousands of rows and bring one:
// the rest shows the page background, row-by-row or interlaced, and stays
// so when the picture is drawn again from its buffer.
TEST_F(GifTest, RowsThatNeverCameShowTheBackground) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        gif_builder g;
        g.screen({red, green, blue, white});
        g.descriptor(400, 400, interlaced);
        g.pixels(std::vector<int>(400, 2)); // one row of blue
        g.trailer();
        cached_image *image = make_image(white, -1, -1, interlaced ? "http://h/b" : "http://h/a");
        decode(image, "image/gif", g.out);
        ASSERT_EQ(image->state, 13);
        EXPECT_EQ(image->strip_optimized, !interlaced);
        // Interlacing shows the first row over the seven below it.
        for (int y : {0, interlaced ? 7 : 0}) EXPECT_EQ(pixel(image, 399, y), blue) << "row " << y;
        for (int y : {8, 200, 399})
            for (int x : {0, 399}) EXPECT_EQ(pixel(image, x, y), white) << x << "," << y;
    }
}

// A picture whose data stops part way, shown at another size, is scaled
// from the rows that came over the background: bit for bit the picture
// whose other pixels are the background (a transparent colour), converted
// and scaled whole.  Row by row and interlaced (pass one's rows over the
// seven below them), the last row broken off part way; shrunk, enlarged,
// and both.  The buffer gets the background only as far as the rows came.
TEST_F(GifTest, AScaledPictureWithSomeRowsIsTheWholePictureScaled) {
    constexpr int w = 120, h = 90;
    constexpr uint32_t page = 0x3366cc;
    auto colour = [](int x, int y) { return (x * 7 + y * 3) % 3; };
    auto gif = [](bool interlaced, const std::vector<int> &indices) {
        gif_builder g;
        g.screen({red, green, blue, white});
        g.transparent(3);
        g.descriptor(w, h, interlaced);
        g.pixels(indices);
        g.trailer();
        return g.out;
    };
    struct {
        bool interlaced;
        std::vector<int> sent, shown;
        int rows_reached;
    } cases[2] = {};
    for (int i = 0; i < 30 * w + 55; i++) cases[0].sent.push_back(colour(i % w, i / w));
    cases[0].shown = cases[0].sent;
    cases[0].shown.resize(w * h, 3);
    cases[0].rows_reached = 31;
    cases[1].interlaced = true;
    cases[1].shown.assign(w * h, 3);
    for (int r = 0; r <= 40; r += 8)
        for (int x = 0; x < (r < 40 ? w : 40); x++) {
            cases[1].sent.push_back(colour(x, r));
            for (int y = r; y < (r < 40 ? r + 8 : r + 1); y++) cases[1].shown[y * w + x] = colour(x, r);
        }
    cases[1].rows_reached = 41;
    int n = 0;
    for (const auto &c : cases)
        for (auto size : {std::pair{100, 70}, {200, 150}, {60, 150}}) {
            SCOPED_TRACE(std::string(c.interlaced ? "interlaced " : "row by row ") + std::to_string(size.first) + "x" +
                         std::to_string(size.second));
            std::string url = "http://h/" + std::to_string(n++);
            cached_image *whole = make_image(page, size.first, size.second, (url + "w").c_str());
            decode(whole, "image/gif", gif(false, c.shown));
            cached_image *part = make_image(page, size.first, size.second, (url + "p").c_str());
            decode_drawing(part, "image/gif", gif(c.interlaced, c.sent), 50, true);
            ASSERT_EQ(whole->state, 15);
            ASSERT_EQ(part->state, 15);
            EXPECT_EQ(part->bmp.width, size.first);
            EXPECT_TRUE(bitmap_pixels(part) == bitmap_pixels(whole));
            EXPECT_LE(part->rows_prepared, c.rows_reached + 1) << "rows given the background";
        }
}

struct broken_gif {
    const char *what;
    bytes data;
    int state; // after the download ends
};

std::vector<broken_gif> broken_gifs() {
    std::vector<broken_gif> cases;
    {
        bytes d = simple_gif(1, 1, {0});
        memcpy(d.data(), "GIF90a", 6);
        cases.push_back({"bad signature", d, 9});
    }
    {
        gif_builder g;
        g.screen({}, false);
        g.descriptor(1, 1);
        g.pixels({0});
        cases.push_back({"no colour table", g.out, 13});
    }
    {
        gif_builder g;
        g.screen({red});
        g.descriptor(0, 5);
        cases.push_back({"zero width", g.out, 9});
    }
    {
        gif_builder g;
        g.screen({red});
        g.descriptor(1, 1);
        g.out.push_back(9);
        cases.push_back({"code size 9", g.out, 13});
    }
    {
        gif_builder g;
        g.screen({red});
        g.descriptor(1, 1);
        g.out.push_back(1);
        cases.push_back({"code size 1", g.out, 13});
    }
    {
        gif_builder g;
        g.screen({red});
        g.descriptor(65535, 65535);
        g.pixels({0});
        cases.push_back({"too large to hold", g.out, 9});
    }
    {
        gif_builder g;
        g.screen({red, green, blue, white});
        g.descriptor(4, 4);
        g.out.push_back(2);
        g.data({4, 0, 7, 6, 5}, 3); // codes beyond the table
        cases.push_back({"code overrun", g.out, 13});
    }
    {
        gif_builder g;
        g.table_bits = 1;
        g.screen({red, green});
        g.descriptor(2, 1);
        g.table_bits = 2;
        g.pixels({0, 3}); // index 3 of a two-colour table
        cases.push_back({"index outside the table", g.out, 13});
    }
    {
        gif_builder g;
        g.screen({red});
        g.descriptor(8, 8);
        g.out.push_back(2);
        std::vector<int> codes = {4};
        for (int i = 0; i < 5000; i++) codes.push_back(0); // fills the table
        g.data(codes, 12);
        cases.push_back({"full code table", g.out, 13});
    }
    cases.push_back({"empty", {}, 11});
    cases.push_back({"truncated header", bytes{'G', 'I', 'F'}, 9});
    return cases;
}

TEST_F(GifTest, BrokenFilesEndAsBrokenImages) {
    for (const broken_gif &c : broken_gifs()) {
        cached_image *image = make_image(black, -1, -1, c.what);
        decode(image, "image/gif", c.data, 7);
        EXPECT_EQ(image->state & ~2, c.state & ~2) << c.what;
        if (image->state & image_header_known) {
            EXPECT_NE(image->bmp.user_marker, nullptr) << c.what;
        }
    }
}

} // namespace
