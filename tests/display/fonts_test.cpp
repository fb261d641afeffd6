// The built-in fonts, the letter cache and text drawing, on the in-memory
// driver, whose surfaces can be read back pixel by pixel.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/dither.h"
#include "display/font/font_data.h"
#include "display/font_cache.h"
#include "display/memory_driver.h"
#include "display/text_styles.h"

namespace {

// Checks the font tables against the image data, the matching of font patterns to faces, and the
// measuring, drawing, caching and wrapping of text. The table and pattern tests call the lookup
// functions directly, while the drawing tests share a fixture that starts the in-memory driver,
// opens one 400 by 200 surface and watches for leaked blocks and bitmaps. A drawing test creates a
// style, draws through the driver, then compares surface pixels and the cache counters with the
// measured widths. Styles are reference counted, so each one must be released before the fixture
// compares the block count.
constexpr int white = 0xFFFFFF, black = 0, paper = 0x00FF00;

class Fonts : public testing::Test {
  protected:
    long blocks = 0;
    drawing_surface *s = nullptr;
    int saved_limit = 0;
    // The block count is taken before anything is allocated, so that the driver, the cache and the
    // surface are all covered by the comparison in TearDown. The surface size has to be set before
    // open_surface, and clear() needs the open surface.
    void SetUp() override {
        blocks = dbg_live_blocks();
        reset_display_driver_for_tests();
        reset_dither_for_tests();
        aspect_on = 1;
        bfu_aspect = 1.0;
        display_optimize = 0;
        ASSERT_EQ(memory_driver.start(nullptr, nullptr), nullptr);
        current_display_driver = &memory_driver;
        init_dither(memory_driver.pixel_format);
        font_cache_init();
        memory_driver_set_surface_size(400, 200);
        s = memory_driver.open_surface();
        clear();
    }
    // The order matters: shutting the cache down must release its device bitmaps while the driver
    // still runs, which the count of 0 confirms. The live blocks are compared last, when the
    // surface and the driver's state are gone too. display_optimize is put back because the LCD
    // test switches it on.
    void TearDown() override {
        font_cache_shutdown();
        EXPECT_EQ(memory_driver_bitmap_count(), 0);
        memory_driver.close_surface(s);
        reset_display_driver_for_tests();
        reset_dither_for_tests();
        display_optimize = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }
    // Widens the clip to the whole surface before filling, since a clip narrowed by an earlier
    // step would leave old pixels outside it.
    void clear() {
        gfx_rect all = s->size;
        memory_driver.clip_to(s, &all);
        memory_driver.fill_rect(s, 0, 0, 400, 200, paper);
    }
    long px(int x, int y) { return memory_surface_pixel(s, x, y); }
    // Pixels of a rectangle that are not the paper.
    int inked(int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) n += px(x, y) != paper;
        return n;
    }
    int count_of(int x1, int y1, int x2, int y2, long color) {
        int n = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) n += px(x, y) == color;
        return n;
    }
};

// Walks all fonts with two running totals, the letters seen and the bytes used. Each font must
// start at the letter total and each image at the byte total, so a gap or an overlap anywhere in
// the tables fails at the first record after it.
TEST(FontData, LettersAreSortedPngFilesBackToBack) {
    uint32_t offset = 0;
    int letters = 0;
    ASSERT_EQ(font_count, 9);
    EXPECT_EQ(font_table[0].letter_count, 1) << "font 0 is the blotch alone";
    for (int f = 0; f < font_count; f++) {
        ASSERT_EQ(font_table[f].first_letter, letters) << "font " << f;
        for (int i = 0; i < font_table[f].letter_count; i++) {
            const uint32_t *l = font_letter_table[letters + i];
            ASSERT_EQ(l[LETTER_OFFSET], offset);
            ASSERT_EQ(memcmp(font_blob + offset, "\x89PNG\r\n\x1a\n", 8), 0);
            // Codes must rise strictly within one font, which also rules out duplicates. The first
            // letter of a font is skipped, because the order starts afresh there and the record
            // before it belongs to another font.
            if (i) {
                ASSERT_LT(font_letter_table[letters + i - 1][LETTER_CODE], l[LETTER_CODE]);
            }
            offset += l[LETTER_LENGTH];
        }
        letters += font_table[f].letter_count;
    }
    // The totals must end exactly at the stated sizes, so no record or byte is left over after the
    // last font.
    EXPECT_EQ(letters, font_letter_count);
    EXPECT_EQ(offset, font_blob_size);
    // Every image decodes to the size its record gives.
    long blocks = dbg_live_blocks();
    for (int i = 0; i < font_letter_count; i++) {
        const uint32_t *l = font_letter_table[i];
        int w, h;
        // The decoder returns a block that the caller frees, and the block count after the loop
        // shows that it keeps nothing else allocated.
        unsigned char *g = decode_letter_png(font_blob + l[LETTER_OFFSET], l[LETTER_LENGTH], &w, &h);
        ASSERT_NE(g, nullptr) << i;
        ASSERT_EQ(w, static_cast<int>(l[LETTER_WIDTH]));
        ASSERT_EQ(h, static_cast<int>(l[LETTER_HEIGHT]));
        mem_free(g);
    }
    EXPECT_EQ(dbg_live_blocks(), blocks);
}

TEST(FontData, ABrokenPngIsReportedAndGivesNoImage) {
    // Entry 1 is the first letter of font 1, because font 0 holds a single letter. Passing half
    // its length makes the decoder run out of data in the middle of the image.
    const uint32_t *l = font_letter_table[1];
    // Starting from -1 shows that the decoder itself writes the 0 width on failure, rather than
    // leaving the variable alone.
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    unsigned char *g = decode_letter_png(font_blob + l[LETTER_OFFSET], l[LETTER_LENGTH] / 2, &w, &h);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_NE(err.find("Error when loading compiled-in font: Ran out of input data."), std::string::npos) << err;
}

// The return value says whether the pattern asks for a fixed-width face, and list[0] is the best
// match. For example, an unknown family in bold roman serif still gives font 1, the same face that
// the century bold pattern gets.
TEST(FontPatterns, PriorityListsFollowTheMismatchPasses) {
    struct {
        const char *pattern;
        int first, mono;
    } cases[] = {
        {"monospaced", 3, 1},
        {"monospace", 3, 1},
        {"century-medium-roman-serif-vari", 2, 0},
        {"century-bold-roman-serif-vari", 1, 0},
        {"century-bold", 2, 0}, // one '-': the default pattern
        {"", 2, 0},
        {"symbol-medium-roman-sans-vari", 5, 0},
        {"hebrew-medium-roman-sans-mono", 4, 1},
        {"unknown-bold-roman-serif-vari", 1, 0}, // only the family differs
        // Every weight has a slanted face of its own.
        {"century_school-medium-italic-serif-vari", 7, 0},
        {"century_school-bold-italic-serif-vari", 6, 0},
        {"courier-medium-italic-serif-mono", 8, 1},
    };
    for (auto &c : cases) {
        int list[8];
        EXPECT_EQ(build_font_priority_list(list, c.pattern), c.mono) << c.pattern;
        EXPECT_EQ(list[0], c.first) << c.pattern;
        // Eight slots that form a set of eight different numbers mean that each of the fonts 1 to
        // 8 occurs exactly once. Font 0 stays out of the list, as it serves only when every listed
        // font lacks the letter.
        std::set<int> all(list, list + 8);
        EXPECT_EQ(all, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8})) << c.pattern;
    }
    // A letter the slanted bold face lacks keeps its slant before its
    // weight, then comes upright in bold.
    int bold_italic[8];
    build_font_priority_list(bold_italic, "century_school-bold-italic-serif-vari");
    EXPECT_EQ(bold_italic[1], 7);
    EXPECT_EQ(bold_italic[2], 1);
    // A result of 0 means a match and 1 means none, as with a string comparison. A shortened name
    // such as "centur" is refused, so a field has to match a whole name.
    EXPECT_EQ(font_field_matches("century", font_table[1].family), 0);
    EXPECT_EQ(font_field_matches("centur", font_table[1].family), 1);
    EXPECT_EQ(font_field_matches("dingbats", font_table[5].family), 0);
}

// find_letter returns an index into font_letter_table, not a letter code. An 'A' must therefore
// fall in the index range of font 3, the first choice for this pattern, and a code that no font
// holds gives index 0, the blotch.
TEST(FontPatterns, LettersFallBackThroughTheListToTheBlotch) {
    int list[8];
    build_font_priority_list(list, "courier-medium-roman-serif-mono");
    int a = find_letter(list, 'A');
    EXPECT_GE(a, font_table[3].first_letter);
    EXPECT_LT(a, font_table[3].first_letter + font_table[3].letter_count);
    int alef = find_letter(list, 0x5D0);
    EXPECT_EQ(font_letter_table[alef][LETTER_CODE], 0x5D0u) << "found in a later font";
    EXPECT_EQ(find_letter(list, 0x10000), 0);
    int w, h;
    // The size comes straight from the letter's record, before any scaling, and a missing letter
    // reports the blotch's size.
    letter_size(0x10000, list, &w, &h);
    EXPECT_EQ(w, static_cast<int>(font_letter_table[0][LETTER_WIDTH]));
}

// Latin, Greek and Cyrillic letters in use today, and every letter of the
// UI texts of every language, are in the upright serif face or reached
// from any text face.
TEST(FontPatterns, TheTextFacesCoverTheLettersInUse) {
    const char *patterns[] = {"century-medium-roman-serif-vari", "century-bold-roman-serif-vari",
                              "century-medium-italic-serif-vari", "century-bold-italic-serif-vari",
                              "courier-medium-italic-serif-mono"};
    std::set<uint32_t> wanted = {0x386, 0x390, 0x3AC, 0x3B0, 0x3CE, 0x490, 0x491, 0x1CD, 0x1EA1,
                                 0x1EAB, 0x1EF9, 0x1F00, 0x1F6F, 0x1FFC, 0x4D8, 0x4E9, 0x2116};
    const char *source = getenv("ZIVRA_SOURCE_DIR");
    // This has to be an ASSERT, because building a std::string from a null pointer on the next
    // line would be undefined.
    ASSERT_NE(source, nullptr) << "CTest sets the source folder";
    std::string dir = std::string(source) + "/tools";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int files = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test that also skips the "." and ".." entries.
        if (name.rfind("ui_texts_", 0) != 0) continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        for (const char *p = all.c_str(); *p;) {
            const char *start = p;
            uint32_t c = utf8_decode_next(&p);
            // If the decoder does not move forward, one byte is stepped over by hand. Without that
            // the loop would never end on such input.
            if (p == start) p++;
            // Codes below 0x80 are left out, so the set holds only letters beyond ASCII. Being a
            // set, it looks up each letter once per pattern, however many texts use it.
            if (c >= 0x80) wanted.insert(c);
        }
        files++;
    }
    closedir(d);
    // Guards against an empty pass: if the files were moved or renamed, the loop above would find
    // nothing and the coverage check would shrink to the fixed codes.
    EXPECT_GE(files, 31) << "English and every translation";
    for (const char *pattern : patterns) {
        int list[8];
        build_font_priority_list(list, pattern);
        for (uint32_t c : wanted) {
            int l = find_letter(list, static_cast<int>(c));
            // find_letter gives a usable index even for a missing letter, so the index alone
            // proves nothing. The code stored in the record shows whether the letter itself was
            // found or the blotch took its place.
            EXPECT_EQ(font_letter_table[l][LETTER_CODE], c) << pattern << " U+" << std::hex << c;
        }
    }
}

// The width is the letter's width times the wanted height over its own height, times the aspect,
// where 65536 stands for 1.0. So 31 wide and 48 high at height 16 gives 10.33 and thus 10, and 10
// wide at height 1 of 112 would round to 0 but is kept at 1.
TEST(FontPatterns, ScaledWidthsRoundAndNeverVanish) {
    display_aspect = 65536;
    EXPECT_EQ(scaled_letter_width(10, 112, 1), 1);
    EXPECT_EQ(scaled_letter_width(30, 48, 16), 10);
    EXPECT_EQ(scaled_letter_width(31, 48, 16), 10);  // 10.33
    EXPECT_EQ(scaled_letter_width(33, 48, 16), 11);  // 11.0
    EXPECT_EQ(scaled_letter_width(300, 48, 480), 3000) << "large heights take the coarse path";
    display_aspect = 2 * 65536;
    EXPECT_EQ(scaled_letter_width(30, 48, 16), 20);
    display_aspect = 65536;
    aspect_on = 1;
    bfu_aspect = 1.5;
    compute_display_aspect();
    // 1.5 * 65536 is 98304. With aspect_on at 0 the factor is ignored and the result goes back to
    // 65536.
    EXPECT_EQ(display_aspect, 98304);
    aspect_on = 0;
    compute_display_aspect();
    EXPECT_EQ(display_aspect, 65536);
    // display_aspect is global and this test has no fixture to reset it, so the neutral value is
    // computed again for whatever runs next.
    aspect_on = 1;
    bfu_aspect = 1.0;
    compute_display_aspect();
}

TEST_F(Fonts, StylesMeasureAndShareByReference) {
    // A height of 0 is raised to 1, and a mono_width of -1 marks a proportional style.
    text_style *t = text_style_create(black, white, 0, "century-medium-roman-serif-vari", 0);
    EXPECT_EQ(t->height, 1);
    EXPECT_EQ(t->mono_width, -1);
    text_style_release(t);
    t = text_style_create(0x102030, white, 16, "century-medium-roman-serif-vari", 1);
    EXPECT_EQ(t->underline_color, 0x102030);
    // Swapping gives a separate style with its own reference count, so t stays valid and still
    // needs its own release.
    text_style *sw = text_style_swapped(t);
    EXPECT_EQ(sw->underline_color, white) << "from the new foreground";
    EXPECT_EQ(sw->foreground[0], 0xFF);
    EXPECT_EQ(sw->background[2], 0x30);
    EXPECT_EQ(text_style_hold(sw), sw);
    EXPECT_EQ(sw->refcount, 2);
    // Two releases are needed, one for the creation and one for the hold. The style must not be
    // used after the second.
    text_style_release(sw);
    text_style_release(sw);
    // Code 0 and the soft hyphen, 173, take no room, and the no-break space, 160, is as wide as a
    // blank. The UTF-8 pair c2 ad further down is that same soft hyphen, so it adds nothing to the
    // width of "Mi".
    EXPECT_EQ(styled_char_width(t, 0), 0);
    EXPECT_EQ(styled_char_width(t, 173), 0);
    EXPECT_EQ(styled_char_width(t, 160), styled_char_width(t, ' '));
    EXPECT_GT(styled_char_width(t, 'M'), styled_char_width(t, 'i'));
    EXPECT_EQ(styled_text_width(t, "Mi\xc2\xad"), styled_char_width(t, 'M') + styled_char_width(t, 'i'));
    text_style_release(t);
    text_style *m = text_style_create(black, white, 16, "monospaced", 0);
    EXPECT_GE(m->mono_width, 1);
    EXPECT_EQ(styled_text_width(m, "iiii"), styled_text_width(m, "MMMM"));
    EXPECT_EQ(styled_char_width(m, 0x5D0), styled_char_width(m, 'i')) << "every letter gets the blank's advance";
    text_style_release(m);
}

TEST_F(Fonts, LettersAreDrawnInTheStyleColoursAndCached) {
    text_style *t = text_style_create(black, white, 16, "century-medium-roman-serif-vari", 0);
    int w = letter_width(t, 'H');
    EXPECT_EQ(print_letter(&memory_driver, s, 10, 20, t, 'H'), w);
    // The letter's whole cell is painted, ink and background only in grey.
    EXPECT_EQ(inked(10, 20, 10 + w, 36), w * 16);
    EXPECT_EQ(inked(0, 0, 400, 200), w * 16) << "nothing outside the cell";
    EXPECT_GT(count_of(10, 20, 10 + w, 36, black), 8) << "the stems are solid";
    EXPECT_GT(count_of(10, 20, 10 + w, 36, white), 8);
    for (int y = 20; y < 36; y++)
        for (int x = 10; x < 10 + w; x++) {
            // Equal red, green and blue in every pixel show that the cell holds only mixes of
            // black and white, with no paper showing through and no sub-pixel tint.
            long c = px(x, y);
            ASSERT_TRUE((c >> 16) == ((c >> 8) & 0xff) && (c & 0xff) == (c >> 16)) << std::hex << c;
        }
    EXPECT_EQ(font_cache.items, 1);
    print_letter(&memory_driver, s, 40, 20, t, 'H');
    EXPECT_EQ(font_cache.items, 1) << "found again";
    text_style *red = text_style_create(0xFF0000, white, 16, "century-medium-roman-serif-vari", 0);
    print_letter(&memory_driver, s, 60, 20, red, 'H');
    EXPECT_EQ(font_cache.items, 2) << "another colour pair is another entry";
    EXPECT_GT(count_of(60, 20, 60 + w, 36, 0xFF0000), 8);
    // Each entry counts four bytes per pixel plus a fixed 84. If the H were 12 pixels wide, one
    // entry would be 12 * 16 * 4 + 84 = 852 bytes and the two together 1704.
    EXPECT_EQ(font_cache.bytes, 2 * (w * 16 * 4 + 84));
    // Over the limit the oldest entries go, with their device bitmaps.
    font_cache.byte_limit = w * 16 * 4 + 84;
    print_letter(&memory_driver, s, 80, 20, t, 'I');
    EXPECT_EQ(font_cache.items, 1);
    EXPECT_EQ(memory_driver_bitmap_count(), 1);
    font_cache.byte_limit = font_cache_limit;
    font_cache_flush();
    EXPECT_EQ(font_cache.items, 0);
    EXPECT_EQ(memory_driver_bitmap_count(), 0);
    text_style_release(t);
    text_style_release(red);
}

TEST_F(Fonts, UnknownLettersDrawTheBlotchAtTheStyleHeight) {
    text_style *t = text_style_create(black, white, 40, "century-medium-roman-serif-vari", 0);
    int w = print_letter(&memory_driver, s, 0, 0, t, 0x10000);
    // The blotch is scaled by its own record like any other letter, so its advance follows from
    // its width and height at the style's 40 pixels.
    EXPECT_EQ(w, scaled_letter_width(font_letter_table[0][LETTER_WIDTH], font_letter_table[0][LETTER_HEIGHT], 40));
    EXPECT_EQ(px(w / 2, 20), white) << "an empty box";
    EXPECT_EQ(px(w / 2, 6), black) << "its top edge";
    EXPECT_EQ(inked(0, 0, 400, 200), w * 40);
    text_style_release(t);
}

TEST_F(Fonts, SmallLettersAreSharpenedLargeOnesNot) {
    text_style *t = text_style_create(black, white, 20, "century-medium-roman-serif-vari", 0);
    int letter = find_letter(t->font_list, 'o');
    int w20, w33;
    // The height passed here sets the size of the image, not the height of the style, which lets
    // one style serve both sizes. The result holds one byte per pixel, w20 * 20 in all, and
    // belongs to the caller.
    unsigned char *g20 = load_letter_image(20, letter, t, &w20);
    unsigned char *g33 = load_letter_image(33, letter, t, &w33);
    int full20 = 0, full33 = 0;
    for (int i = 0; i < w20 * 20; i++) full20 += g20[i] == 255;
    for (int i = 0; i < w33 * 33; i++) full33 += g33[i] == 255;
    // Sharpening with gain 1.5 saturates the inside of the strokes.
    EXPECT_GT(full20 * 33 * 33, full33 * 20 * 20);
    mem_free(g20);
    mem_free(g33);
    text_style_release(t);
}

TEST_F(Fonts, TextOutsideTheClipOnlyCountsItsWidth) {
    text_style *t = text_style_create(black, white, 16, "century-medium-roman-serif-vari", 0);
    // The rectangle is given as x1, x2, y1, y2, so this clip starts at row 100. Text of height 16
    // drawn at row 84 ends at row 99, just above it.
    gfx_rect r = {0, 400, 100, 200};
    memory_driver.clip_to(s, &r);
    int width = 5;
    draw_styled_text(&memory_driver, s, 0, 84, t, "Hello", &width);
    // The width is added to what the variable already holds, here 5. The empty cache shows that
    // the letters were measured without ever being rendered.
    EXPECT_EQ(width, 5 + styled_text_width(t, "Hello"));
    EXPECT_EQ(font_cache.items, 0);
    // Without a width, drawing stops once a letter reaches the clip's edge.
    r = {0, 20, 0, 200};
    memory_driver.clip_to(s, &r);
    draw_styled_text(&memory_driver, s, 0, 0, t, "abcdefghijklmnop", nullptr);
    int stopped = font_cache.items;
    EXPECT_GE(stopped, 1);
    EXPECT_LT(stopped, 8);
    width = 0;
    draw_styled_text(&memory_driver, s, 0, 0, t, "abcdefghijklmnop", &width);
    // With a width to fill in, drawing may not stop at the clip's edge, so all 16 different
    // letters reach the cache. Those left there by the call before are reused and not counted
    // twice.
    EXPECT_EQ(font_cache.items, 16);
    EXPECT_EQ(width, styled_text_width(t, "abcdefghijklmnop"));
    EXPECT_EQ(inked(20, 0, 400, 200), 0) << "the driver clips";
    text_style_release(t);
}

// The band runs from the first row up to, but not including, the second. Height 112 gives rows 96
// to 102, seven in all, height 16 gives row 14 alone, and height 1 uses the only row there is.
TEST_F(Fonts, UnderlineBandCutsThroughTheLetters) {
    struct {
        int h, t, u;
    } bands[] = {{7, 6, 7}, {16, 14, 15}, {112, 96, 103}, {1, 0, 1}};
    for (auto &b : bands) {
        int t, u;
        underline_band(b.h, &t, &u);
        EXPECT_EQ(t, b.t) << b.h;
        EXPECT_EQ(u, b.u) << b.h;
    }
    for (int h : {16, 112}) {
        clear();
        text_style *t = text_style_create(0x0000FF, white, h, "century-medium-roman-serif-vari", 1);
        int top, end;
        underline_band(h, &top, &end);
        int width = 0;
        draw_styled_text(&memory_driver, s, 3, 2, t, "a g", &width);
        EXPECT_EQ(width, styled_text_width(t, "a g")) << "the text counts once";
        // Every pixel of the band has the plain underline colour, across the blank as well as the
        // letters. A letter pixel showing through would lower the count.
        EXPECT_EQ(count_of(3, 2 + top, 3 + width, 2 + end, 0x0000FF), width * (end - top)) << h;
        EXPECT_EQ(px(3 + width, 2 + top), paper);
        EXPECT_EQ(inked(3, 2, 3 + width, 2 + h), width * h) << "letters above and below the band";
        // The style's flag and the surface's clip must be the same after drawing as before it,
        // because the caller goes on using both.
        EXPECT_EQ(t->underline, 1);
        EXPECT_EQ(s->clip.x2, 400);
        EXPECT_EQ(s->clip.y2, 200);
        text_style_release(t);
        font_cache_flush();
    }
}

TEST_F(Fonts, WrapScanBreaksAtBlanksAndSoftHyphens) {
    text_style *t = text_style_create(black, white, 16, "century-medium-roman-serif-vari", 0);
    int four = styled_text_width(t, "abcd");
    int obj = 0;
    // The literal is split after \xad because c and d are hex digits and would otherwise be read
    // as part of the escape. The limit is one pixel less than "abcd" needs, so the scan has to
    // look for a break.
    text_wrap_state st = {t, "ab\xc2\xad" "cd", 0, four - 1, &obj, nullptr, nullptr};
    const char *text = st.text;
    // Breaking at a soft hyphen makes a hyphen visible, so "ab-" has to fit in the limit. This
    // checks that the chosen width allows it before the scan relies on it.
    ASSERT_LE(styled_text_width(t, "ab-"), four - 1);
    // The scan returns 0 when the text outgrows the limit and a break was found, and 1 when the
    // line can go on.
    EXPECT_EQ(wrap_text_scan(&st), 0);
    EXPECT_EQ(st.break_position, text + 4) << "just after the soft hyphen";
    EXPECT_EQ(st.break_object, &obj);
    // A blank is a break point; a no-break space is not.
    st = {t, "ab cd", 0, styled_text_width(t, "ab c"), &obj, nullptr, nullptr};
    text = st.text;
    EXPECT_EQ(wrap_text_scan(&st), 0);
    // At a blank the break position is the blank itself, offset 2, while after a soft hyphen it is
    // the byte that follows it.
    EXPECT_EQ(st.break_position, text + 2);
    st = {t, "ab\xc2\xa0" "cd", 0, 1, &obj, nullptr, nullptr};
    EXPECT_EQ(wrap_text_scan(&st), 1) << "no break point: the line keeps growing";
    EXPECT_EQ(st.width, styled_text_width(t, "ab cd"));
    EXPECT_EQ(st.break_position, nullptr);
    // A fitting text ends the scan with its width.
    st = {t, "abcd", 0, four, &obj, nullptr, nullptr};
    // A text exactly as wide as the limit still fits, so the limit itself is allowed.
    EXPECT_EQ(wrap_text_scan(&st), 1);
    EXPECT_EQ(st.width, four);
    text_style_release(t);
}

TEST_F(Fonts, LcdLettersAreThreeTimesFinerAcross) {
    display_optimize = 1;
    text_style *t = text_style_create(black, white, 16, "century-medium-roman-serif-vari", 0);
    int w = print_letter(&memory_driver, s, 0, 0, t, 'o');
    // The finer sampling must not change the advance, or text measured for layout would no longer
    // match what is drawn.
    EXPECT_EQ(w, letter_width(t, 'o'));
    int coloured = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < w; x++) {
            long c = px(x, y);
            // Red differing from blue means that the two were sampled at different places within
            // the pixel. In plain grey drawing of black on white they are equal, so the count
            // would stay 0.
            coloured += (c >> 16) != (c & 0xff);
        }
    EXPECT_GT(coloured, 0) << "sub-pixel edges are tinted";
    text_style_release(t);
}

} // namespace
