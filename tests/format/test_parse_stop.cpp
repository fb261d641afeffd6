// A layout stopped part-way (its page left while it was still laid out):
// from wherever it stops, in a table cell, a measuring pass, a form or a
// preformatted block, it ends as if the text ended there, with the element
// stack empty and nothing leaked.  Pauses alone change nothing.
#include <gtest/gtest.h>

#include <string>

#include "html/html_parser.h"
#include "tests/format/format_fixture.h"

namespace {

class ParseStop : public SourceFormatTest {
  protected:
    ParseStop() : SourceFormatTest("a stopped layout", "http://host/page.html") {}
    void SetUp() override {
        SourceFormatTest::SetUp();
        options.width = 60;
        options.margin = 1;
        options.tables = 1;
        options.text_color = 0xBFBFBF;
    }
    void TearDown() override {
        parse_pause_hook = nullptr;
        parse_stop = 0;
        SourceFormatTest::TearDown();
    }
    static inline int pauses, stop_at;
    static void count_pause() {
        if (++pauses == stop_at) parse_stop = 1;
    }
    // The document's lines, as text.
    std::string text() {
        std::string s;
        for (int y = 0; y < doc->height; y++) s += line_text(y) + "\n";
        return s;
    }
};

std::string mixed_page() {
    std::string page = "<title>Mixed</title>";
    for (int i = 0; i < 40; i++) {
        std::string n = std::to_string(i);
        page += "<table border=1 cellpadding=1><tr><td>outer " + n +
                "<table border=1><tr><td><a href=x" + n + ">in</a><td rowspan=2>nested " + n +
                "<tr><td><select name=s><option>one<option>two</select></table><td><ul><li>item " + n +
                "<li><a name=a" + n + ">named</a></ul></table><form><input name=f" + n +
                "><textarea name=t>text " + n + "</textarea></form><pre>pre " + n + "\n  line\tx</pre><p>para " + n +
                " &amp; more</p>\n";
    }
    return page;
}

TEST_F(ParseStop, PausesAloneLeaveTheLayoutAsItIs) {
    std::string page = mixed_page();
    format(page);
    std::string whole = text();
    int links = doc->link_count;
    pauses = 0;
    stop_at = -1;
    parse_pause_hook = count_pause;
    format(page);
    EXPECT_GT(pauses, 10) << "the parse gives way often on a page this long";
    EXPECT_EQ(text(), whole);
    EXPECT_EQ(doc->link_count, links);
}

TEST_F(ParseStop, StoppedAnywhereTheLayoutEndsCleanly) {
    std::string page = mixed_page();
    parse_pause_hook = count_pause;
    pauses = 0;
    stop_at = -1;
    format(page);
    int total = pauses;
    int whole_height = doc->height;
    for (int at = 1; at <= total; at += at < 40 ? 1 : 7) {
        SCOPED_TRACE("stopped at pause " + std::to_string(at));
        pauses = 0;
        stop_at = at;
        parse_stop = 0;
        format(page);
        EXPECT_LE(doc->height, whole_height);
        for (int i = 0; i < doc->link_count; i++)
            for (int k = 0; k < doc->links[i].position_count; k++)
                ASSERT_LT(link_position_at(&doc->links[i], k).y, doc->height);
    }
    parse_stop = 0;
}

}  // namespace
