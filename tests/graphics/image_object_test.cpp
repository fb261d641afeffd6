// Image objects: their frame marks, the picture in its box, and the type
// and colour helpers.
#include "display/dither.h"
#include "display/font_cache.h"
#include "display/text_styles.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/subresources.h"
#include "terminal/terminal.h"
#include "tests/graphics/image_fixture.h"

namespace {

// Three distinct colours let row tell the frame, the filled box and the untouched surface apart.
// The last is also what the base fixture's pixel and bitmap_pixels fill the surface with.
constexpr long line = 0x000000, fill = 0xc0c0c0, mark = 0x123456;

// The cases sit on both sides of the middle, 0x7f and 0x80, and 0x0000c0 shows that each channel
// is judged by itself: dark red and green turn full, bright blue turns zero.
TEST(ImageHelpers, ContrastColour) {
    struct {
        uint32_t in, out;
    } cases[] = {{0xffffff, 0}, {0x808080, 0}, {0x7f7f7f, 0xffffff}, {0x0000c0, 0xffff00}, {0, 0xffffff}};
    for (const auto &c : cases) EXPECT_EQ(contrast_color(c.in), c.out) << std::hex << c.in;
}

// Case does not matter, but the whole name must match: a bare "image/" and a known type with a
// letter added are both refused.
TEST(ImageHelpers, SupportedTypes) {
    for (const char *t : {"image/png", "IMAGE/GIF", "image/x-xbitmap", "image/pjpeg", "image/tif", "image/x-png"})
        EXPECT_EQ(image_type_supported(t), 1) << t;
    for (const char *t : {"text/html", "image/bmp", "image/", "", "image/gifx"}) EXPECT_EQ(image_type_supported(t), 0) << t;
}

// Adds just enough of a terminal, session and frame for img_draw_image to reach the in-memory
// surface. Tests draw there and compare rows of pixels as strings.
class ImageObjectTest : public ImageTest {
  protected:
    terminal term{};
    session ses{};
    frame_data frame{};
    subresource af{};

    void SetUp() override {
        // Opens the surface that the lines below use, so it has to run first.
        ImageTest::SetUp();
        term.drawing_surface = surface;
        ses.term = &term;
        frame.session = &ses;
        memory_driver.fill_rect(surface, 0, 0, 400, 400, mark);
    }
    // '#' line colour, '.' fill colour, ' ' untouched.
    std::string row(int y, int x, int w) {
        std::string s;
        for (int i = 0; i < w; i++) {
            long p = memory_surface_pixel(surface, x + i, y);
            s += p == line ? '#' : p == fill ? '.' : p == mark ? ' ' : '?';
        }
        return s;
    }
    // Unlike make_image, this does not enter the object in holders: the test itself must call
    // destroy_image_object, or the block count in TearDown will not match.
    image_object *object(int w, int h) {
        image_object *o = mem_calloc_record(image_object);
        o->head.width = w;
        o->head.height = h;
        o->bg_color = static_cast<uint32_t>(fill);
        o->af = &af;
        find_or_make_cached_image(o, "http://h/o", 100);
        return o;
    }
};

// In a box of 8 the arms of each corner are 2 pixels long, so the middle rows have no line at all,
// and the whole box is filled.
TEST_F(ImageObjectTest, CornersOnlyMarkOfAnImageWithoutPicture) {
    draw_frame_mark(&memory_driver, surface, 10, 10, 8, 8, fill, line, frame_mark_no_picture);
    EXPECT_EQ(row(10, 10, 8), "##....##");
    EXPECT_EQ(row(11, 10, 8), "#......#");
    EXPECT_EQ(row(13, 10, 8), "........");
    EXPECT_EQ(row(16, 10, 8), "#......#");
    EXPECT_EQ(row(17, 10, 8), "##....##");
}

TEST_F(ImageObjectTest, FullFramesOfLoadingAndLinkedImages) {
    draw_frame_mark(&memory_driver, surface, 0, 0, 5, 4, fill, line, frame_mark_loading);
    EXPECT_EQ(row(0, 0, 6), "##### ");
    EXPECT_EQ(row(1, 0, 6), "#...# ");
    EXPECT_EQ(row(3, 0, 6), "##### ");
    // Row 1 is solid because the inner frame's top edge meets the outer sides. In row 2 only the
    // centre pixel stays free, and it keeps the surface's old colour.
    draw_frame_mark(&memory_driver, surface, 20, 0, 5, 5, fill, line, frame_mark_link);
    EXPECT_EQ(row(1, 20, 5), "#####");
    EXPECT_EQ(row(2, 20, 5), "## ##") << "a second frame inside, nothing filled";
}

TEST_F(ImageObjectTest, ALoadingImageShowsItsBoxAndThenItsPicture) {
    image_object *o = object(6, 3);
    img_draw_image(&frame, o, 0, 0);
    EXPECT_EQ(row(0, 0, 7), "###### ");
    EXPECT_EQ(row(1, 0, 7), "#....# ");

    gif_builder g;
    // The picture's black equals the line colour, so its pixels read as '#'.
    g.screen({0x000000, 0xffffff, 0, 0});
    g.descriptor(2, 2);
    g.pixels({0, 0, 0, 0});
    o->cimg->wanted_width = o->cimg->wanted_height = -1; // the box is larger than the picture
    decode(o->cimg, "image/gif", g.out);
    // Accepts both 13 and 15, which differ only in the bit with value 2.
    ASSERT_EQ(o->cimg->state | 2, 15);
    // Wipes the loading frame, so that what is read next comes from the second drawing alone.
    memory_driver.fill_rect(surface, 0, 0, 400, 400, mark);
    img_draw_image(&frame, o, 0, 0);
    // The 2 by 2 picture sits in the top left corner, and the fill colour covers the rest of the 6
    // by 3 box.
    EXPECT_EQ(row(0, 0, 7), "##.... ");
    EXPECT_EQ(row(1, 0, 7), "##.... ");
    EXPECT_EQ(row(2, 0, 7), "...... ");
    EXPECT_EQ(row(3, 0, 7), "       ") << "nothing outside the box";
    destroy_image_object(o);
}

TEST_F(ImageObjectTest, ABrokenImageShowsTheCornerMark) {
    image_object *o = object(8, 8);
    decode(o->cimg, "image/gif", text_bytes("not a gif at all"));
    img_draw_image(&frame, o, 0, 0);
    EXPECT_EQ(row(0, 0, 8), "##....##");
    destroy_image_object(o);
}

// A picture that cannot be shown keeps its corner marks and shows its alt
// text inside the box, in the style it was given, cut at the box's edge.
TEST_F(ImageObjectTest, ABrokenImageShowsItsAltText) {
    // Drawing the alt text needs dithering and fonts, which the other tests here do without. Both
    // are shut down at the end of the test, before TearDown counts the blocks.
    init_dither(memory_driver.pixel_format);
    font_cache_init();
    image_object *o = object(60, 22);
    o->alt = copy_text("Lost picture of the harbour");
    o->alt_style = text_style_create(0x0000ff, static_cast<int>(fill), 16, "century-medium-roman-serif-vari", 0);
    decode(o->cimg, "image/gif", text_bytes("not a gif at all"));
    img_draw_image(&frame, o, 0, 0);
    // 15 is a quarter of the width of 60, as the arms of 2 are of a box of 8.
    EXPECT_EQ(row(0, 0, 60).substr(0, 15), "###############") << "the corner mark";
    int ink = 0;
    // Leaves out the outermost pixels, where the corner marks run, and counts only pixels of the
    // exact text colour, so blended edges of letters do not add to it.
    for (int y = 1; y < 21; y++)
        for (int x = 1; x < 59; x++) ink += memory_surface_pixel(surface, x, y) == 0x0000ff;
    EXPECT_GT(ink, 40) << "letters of the alt text";
    // The box covers columns 0 to 59, so text running past its edge would cross column 61.
    for (int y = 0; y < 30; y++) EXPECT_EQ(memory_surface_pixel(surface, 61, y), mark) << "cut at the box, row " << y;
    destroy_image_object(o);
    font_cache_shutdown();
    reset_dither_for_tests();
}

TEST_F(ImageObjectTest, AnEmptyBoxDrawsNothing) {
    // A zeroed object has no size and no cached image; both drawing and destroying must cope with
    // that.
    image_object *o = mem_calloc_record(image_object);
    img_draw_image(&frame, o, 0, 0);
    EXPECT_EQ(row(0, 0, 3), "   ");
    destroy_image_object(o);
}

} // namespace
