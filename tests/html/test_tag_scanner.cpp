/*
 * Checks the low-level readers beneath the parser: where a tag ends, what an attribute holds, how
 * far a comment reaches, and how colours, numbers, widths and Roman numerals are read or written.
 * Attribute texts are given from behind the tag's name, and the closing > ends a look-up. A value
 * comes back as memory the caller must free, which the value helper does for the tests. Cases that
 * depend on options, margins or the graphics mode run on the HtmlTest fixture.
 */
#include "html/tag_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/html/html_fixture.h"

namespace {

// A text and what the scanner must make of it; ok is the expected return value, 0 for a tag and -1
// for none.
struct tag_case {
    const char *html;
    int ok;
    const char *name;      // as returned, '/' included
    const char *remainder; // the text after the tag
};

TEST(TagScanner, ParseTagCases) {
    // A > inside quotes does not end a tag, so a quote that is left open swallows the rest and
    // there is no tag at all. Blank or > right after < means no tag either, and so does a control
    // byte.
    const tag_case cases[] = {
        {"<>", -1, "", ""},
        {"< p>", -1, "", ""},
        {"<", -1, "", ""},
        {"<p", -1, "", ""},
        {"<p>x", 0, "p", "x"},
        {"</B >x", 0, "/B", "x"},
        {"<a=b>x", 0, "a=b", "x"},
        {"<b<i>x", 0, "b", "<i>x"},
        {"<a title='x>y'>z", 0, "a", "z"},
        {"<a title=\"x>y\">z", 0, "a", "z"},
        {"<a title='unclosed>zz", -1, "", ""},
        {"<img alt>.", 0, "img", "."},
        {"<br/>.", 0, "br", "."},
        {"<a href = x target=_top>.", 0, "a", "."},
        {"<p\x01>", -1, "", ""},
    };
    for (const tag_case &c : cases) {
        const char *end = c.html + std::strlen(c.html);
        const char *name = nullptr, *attrs = nullptr, *after = nullptr;
        int len = -1;
        int r = parse_tag(c.html, end, &name, &len, &attrs, &after);
        EXPECT_EQ(r, c.ok) << c.html;
        if (r || !c.ok) continue;
        EXPECT_EQ(std::string(name, static_cast<size_t>(len)), c.name) << c.html;
        EXPECT_STREQ(after, c.remainder) << c.html;
    }
}

class AttributeTest : public HtmlTest {};

// Looks up one attribute, copies the value and frees the original. A missing attribute becomes the
// text (null), which keeps it apart from one that is there but empty.
std::string value(const char *attrs, const char *name, int mode = attribute_mode_normal) {
    char *v = attribute_value_in_mode(attrs, name, mode);
    if (!v) return "(null)";
    std::string s = v;
    mem_free(v);
    return s;
}

// Normal mode trims the ends, turns a tab or line feed into a blank and drops a carriage return,
// so x\r\ny gives x y; blanks inside stay as they are. URL mode drops all three characters, and
// raw mode keeps them. Names match in any case but only whole, the first of two equal names wins,
// and a < ends the search as > does.
TEST_F(AttributeTest, ValuesInTheThreeModes) {
    EXPECT_EQ(value("alt>", "alt"), "");
    EXPECT_EQ(has_attribute("alt>", "alt"), 1);
    EXPECT_EQ(has_attribute("alt>", "al"), 0);
    EXPECT_EQ(value("HREF=x>", "href"), "x");
    EXPECT_EQ(value("hrefs=x>", "href"), "(null)");
    EXPECT_EQ(value("a=1 a=2>", "a"), "1");
    EXPECT_EQ(value("v=\" a  b \">", "v"), "a  b");
    EXPECT_EQ(value("v=\" a  b \">", "v", attribute_mode_raw), " a  b ");
    EXPECT_EQ(value("v=\"x\ty\">", "v"), "x y");
    EXPECT_EQ(value("v=\"x\ty\">", "v", attribute_mode_url), "xy");
    EXPECT_EQ(value("v=\"x\r\ny\">", "v"), "x y");
    EXPECT_EQ(value("v=\"x\r\ny\">", "v", attribute_mode_url), "xy");
    EXPECT_EQ(value("v=\"x\r\ny\">", "v", attribute_mode_raw), "x\r\ny");
    EXPECT_EQ(value("v='it''s'>", "v"), "it");
    EXPECT_EQ(value("a b=c d>", "d"), "");
    EXPECT_EQ(value("x=1<y=2", "y"), "(null)");
}

TEST_F(AttributeTest, EntitiesExpandIntoTheDocumentCodePage) {
    EXPECT_EQ(value("v='a&amp;b'>", "v"), "a&b");
    // A no-break space becomes a plain space and is trimmed like one.
    EXPECT_EQ(value("v='&nbsp;x&nbsp;'>", "v"), "x");
    // Raw mode leaves blanks and line ends alone, but it still expands entities.
    EXPECT_EQ(value("v='&#65;'>", "v", attribute_mode_raw), "A");
}

TEST_F(AttributeTest, NulInsideQuotesEndsTheWholeSearch) {
    // The array goes on after the NUL, but the search for the closing quote stops there. So b is
    // not found, although its bytes are in memory.
    const char text[] = "a='x\0' b=y>";
    EXPECT_EQ(value(text, "b"), "(null)");
}

// The prefix test stands in front of look-ups of a family of names, so it
// must find every name those would find and stop where they stop.
TEST_F(AttributeTest, PrefixFindsWhatTheLookUpsFind) {
    struct {
        const char *attributes;
        int found;
    } cases[] = {
        {"href=x ONCLICK='f()'>", 1},
        {"href='on' title=\"onclick\">", 0},  // only in values
        {"href=x>onclick=y", 0},              // past the tag
        {"x=1<onclick=y", 0},
        {"a b=c onblur>", 1},                 // a name without a value
        {"o=n>", 0},
        {"a='x\0' onclick=y>", 0},             // a value left open
        {"", 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(has_attribute_prefix(c.attributes, "on"), c.found) << c.attributes;
        // Where the prefix test says no, the full look-up must find nothing as well; otherwise a
        // caller that skips the look-ups would lose a handler.
        if (!c.found) {
            EXPECT_EQ(value(c.attributes, "onclick"), "(null)") << c.attributes;
        }
    }
}

TEST_F(AttributeTest, ReplaceFromAttribute) {
    // The slot owns its string. A missing attribute leaves the old one in place, and a present one
    // puts a new string there, so the caller frees whatever the slot holds at the end.
    char *slot = copy_text("old");
    replace_from_attribute("other=1>", "name", &slot);
    EXPECT_STREQ(slot, "old");
    replace_from_attribute("name=new>", "name", &slot);
    EXPECT_STREQ(slot, "new");
    mem_free(slot);
}

TEST(TagScanner, Comments) {
    // A double hyphen ends a comment only if > follows, with blanks allowed in between. An
    // unterminated comment takes the rest of the text.
    const struct {
        const char *html;
        const char *rest;
    } cases[] = {
        {"<!-- a -- b -->.", "."},
        {"<!-- x -- >.", "."},
        {"<!DOCTYPE html>.", "."},
        {"<?xml x?>.", "."},
        {"<!-- unterminated", ""},
        {"<!---->.", "."},
    };
    for (const auto &c : cases) {
        const char *end = c.html + std::strlen(c.html);
        EXPECT_STREQ(skip_html_comment(c.html, end), c.rest) << c.html;
    }
}

TEST_F(AttributeTest, Colours) {
    const struct {
        const char *text;
        int ok;
        unsigned rgb;
    } cases[] = {
        {"Red", 0, 0xFF0000},       {"#FF0000", 0, 0xFF0000},  {"ff0000", 0, 0xFF0000},
        {"#f00", -1, 0},            {"lightgray", -1, 0},      {"LightGrey", 0, 0xD3D3D3},
        {"darkslategray", 0, 0x2F4F4F}, {"grey", -1, 0},       {"#1234567", -1, 0},
        {"#12345g", -1, 0},         {"yellowgreen", 0, 0x9ACD32},
    };
    for (const auto &c : cases) {
        // The odd starting values show that a colour that can't be read leaves the caller's bytes
        // alone.
        unsigned char rgb[3] = {1, 2, 3};
        EXPECT_EQ(parse_color(c.text, rgb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rgb[0], 1);
            continue;
        }
        EXPECT_EQ((rgb[0] << 16) | (rgb[1] << 8) | rgb[2], c.rgb) << c.text;
    }
    // The names must rise strictly in strcmp order, which also rules out the same name twice.
    for (int i = 1; i < named_color_count; i++)
        EXPECT_LT(std::strcmp(named_colors[i - 1].name, named_colors[i].name), 0) << named_colors[i].name;

    unsigned char rgb[3] = {};
    // Mode 0 ignores the page's colours, mode 1 takes those of the text, and from mode 2 on the
    // background counts too.
    options.color_mode = 0;
    EXPECT_EQ(read_color_attribute("color=red>", "color", rgb), -1);
    options.color_mode = 1;
    EXPECT_EQ(read_color_attribute("color=red>", "color", rgb), 0);
    EXPECT_EQ(read_bgcolor_attribute("bgcolor=red>", rgb), -1);
    options.color_mode = 2;
    EXPECT_EQ(read_bgcolor_attribute("bgcolor=red>", rgb), 0);
}

TEST_F(AttributeTest, NumbersAndWidths) {
    // 10000 is the largest number accepted. Anything beyond it, a sign, trailing letters or an
    // empty value gives -1, the same as a missing attribute.
    EXPECT_EQ(number_attribute("n=10000>", "n"), 10000);
    EXPECT_EQ(number_attribute("n=10001>", "n"), -1);
    EXPECT_EQ(number_attribute("n=12px>", "n"), -1);
    EXPECT_EQ(number_attribute("n=''>", "n"), -1);
    EXPECT_EQ(number_attribute("n=-1>", "n"), -1);
    EXPECT_EQ(number_attribute("m=1>", "n"), -1);

    // In text mode seven pixels make a column: 120 / 7 gives 17, and 50 gives 7. Percentages are
    // taken of the 80 columns. With 1 as the last argument the result is held at 80, and with 3 a
    // percentage is refused.
    EXPECT_EQ(parse_width("120", 2), 17);
    EXPECT_EQ(parse_width(" 50% ", 2), 40);
    EXPECT_EQ(parse_width("50%", 3), -1);
    EXPECT_EQ(parse_width("200%", 1), 80);
    EXPECT_EQ(parse_width("2000", 1), 80);
    EXPECT_EQ(parse_width("50,30", 2), 7);
    EXPECT_EQ(parse_width("%", 2), -1);
    EXPECT_EQ(parse_width("", 2), -1);
    EXPECT_EQ(parse_width("1e2", 2), -1);
    // The margins come off before the percentage is taken: 80 - 10 - 10 = 60, and half of that is
    // 30.
    top_element()->para.left_margin = 10;
    top_element()->para.right_margin = 10;
    EXPECT_EQ(parse_width("50%", 2), 30);
    graphics_mode = 1;
    EXPECT_EQ(parse_width("120", 2), 120);
    // Margins still count in columns, eight pixels each here, so the two of 10 take 160 pixels off
    // the 800 and half the rest is 320.
    options.width = top_element()->para.width = 800;
    EXPECT_EQ(parse_width("50%", 1), (800 - 160) / 2);
}

TEST(TagScanner, RomanNumerals) {
    const struct {
        int n;
        const char *text;
    } cases[] = {{1, "i"},        {4, "iv"},       {49, "il"},    {99, "ic"}, {999, "im"},
                 {1994, "mxmiv"}, {1999, "mim"},   {3999, "mmmim"}, {4000, "---"}, {0, "o"},
                 {-1, "---"},     {3888, "mmmdccclxxxviii"}};
    for (const auto &c : cases) {
        // The longest numeral is that of 3888 with 15 letters, which with its NUL just fills the
        // 16 bytes.
        char buffer[16];
        // Any smaller unit may stand before a larger one, so 49 is il, and 1994 is m, xm for 990
        // and iv. Zero has a sign of its own, and numbers below 0 or above 3999 give dashes.
        roman_numeral(buffer, c.n);
        EXPECT_STREQ(buffer, c.text) << c.n;
    }
}

} // namespace
