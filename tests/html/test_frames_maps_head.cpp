/*
 * Checks the parser's handling of framesets, images and refreshes, together with two scanners that
 * run apart from it: scan_image_map, which turns a map into a menu, and scan_html_head, which
 * collects title, body attributes and extra header lines. The frame and image tests parse a
 * snippet and compare the fixture's recorded specials, text and links. The map and head fixtures
 * keep the results of their last scan as members, free them before the next one and again before
 * the base TearDown counts blocks. The refresh test joins the two sides by giving the scanned
 * header to parse().
 */
#include <gtest/gtest.h>

#include <string>

#include "html/head_scan.h"
#include "html/image_maps.h"
#include "net/http_response.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"
#include "tests/html/html_fixture.h"

namespace {

class FrameTest : public HtmlTest {};

// Joins the computed sizes with commas. parse_frame_sizes allocates the array and leaves it to the
// caller to free.
std::string sizes(const char *list, int total, int unit) {
    int *a, n;
    parse_frame_sizes(list, total, unit, &a, &n);
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(a[i]);
    mem_free(a);
    return s;
}

// In text mode one cell goes to the border between neighbours, so the sizes add up to the total
// less one per border. For 30%,*,* in 80: 30% is 24, and 80 - 24 - 2 = 54 leaves 27 for each star.
// Without a star the sizes are scaled to fill the space, as 200,300 becomes 32 + 47 = 79. An empty
// list gives one size with the whole total.
TEST_F(FrameTest, FrameSizes) {
    EXPECT_EQ(sizes("30%,*,*", 80, 10), "24,27,27");
    EXPECT_EQ(sizes("1*, 3*", 81, 10), "21,59");
    EXPECT_EQ(sizes("200,300", 80, 10), "32,47");
    EXPECT_EQ(sizes("100%,100%", 20, 16), "10,9");
    EXPECT_EQ(sizes("1,2", 50, 10), "25,24");
    EXPECT_EQ(sizes("", 80, 10), "80");
    EXPECT_EQ(sizes("x,*", 80, 10), "1,78");
    // In graphics mode no border is taken off: 100 + 300 is the full 400.
    graphics_mode = 1;
    EXPECT_EQ(sizes("*,*", 100, 1), "50,50");
    EXPECT_EQ(sizes("100,2*", 400, 1), "100,300");
}

TEST_F(FrameTest, FramesetsAndFrames) {
    parse("<frameset cols=30%,*,* onload=go()><frame src=a.html name=left marginwidth=3><frame src=b.html>"
          "<frameset rows=*,*><frame src=c></frameset></frameset>");
    // The nested frameset takes the third cell, 27 wide and 25 high; one row goes to the border
    // and the other 24 split into 12 and 12. A frame without a name goes by its URL.
    EXPECT_EQ(all_specials(), "4:24,27,27/25 5:left=http://host/dir/a.html "
                              "5:http://host/dir/b.html=http://host/dir/b.html 4:27/12,12 nested "
                              "5:http://host/dir/c=http://host/dir/c");
    ASSERT_EQ(framesets.size(), 2u);
    EXPECT_STREQ(framesets[0]->onload, "go()");
    EXPECT_EQ(out, "");
}

TEST_F(FrameTest, FramesAsLinkLines) {
    // A frame becomes a link line when frames are off or when it stands outside a frameset, and
    // noframes content is shown only with frames off. An iframe needs a src. Of the link tags, a
    // stylesheet shows up only when it has a title.
    const struct {
        int frames;
        const char *html;
        const char *out;
        const char *link;
    } cases[] = {
        {0, "<frameset><frame src=a.html name=n></frameset>", "Frame: n\n", "http://host/dir/a.html"},
        {1, "x<frame src=a.html>", "x\nFrame: http://host/dir/a.html\n", "http://host/dir/a.html"},
        {1, "<noframes>hidden</noframes>shown", "shown\n", ""},
        {0, "<noframes>shown</noframes>", "shown\n", ""},
        {1, "<iframe name=''>x", "x\n", ""},
        {1, "<iframe src=i.html>", "IFrame\n", "http://host/dir/i.html"},
        {1, "<iframe src=i.html name=ad>", "IFrame: ad\n", "http://host/dir/i.html"},
        {1, "<link rel=stylesheet href=s.css><link rel=made href=m><link type=text/css rel=x href=c.css>", "", ""},
        {1, "<link rel=alternate title=Print href=p.html>", "Link: alternate: Print\n", "http://host/dir/p.html"},
        {1, "<link rel=StyleSheet title=Big href=b.css>", "Link: StyleSheet: Big\n", "http://host/dir/b.css"},
        {1, "<link href=plain.html>", "Link: plain.html\n", "http://host/dir/plain.html"},
    };
    for (const auto &c : cases) {
        out.clear();
        pieces.clear();
        options.frames = c.frames;
        // A new stack keeps elements left open by one row from affecting the next.
        make_stack("http://host/dir/page.html");
        parse(c.html);
        EXPECT_EQ(out, c.out) << c.html;
        std::string link;
        // Keeps the last link that is not empty, and an empty string when no piece has one.
        for (const recorded_piece &p : pieces)
            if (!p.link.empty()) link = p.link;
        EXPECT_EQ(link, c.link) << c.html;
    }
}

TEST_F(FrameTest, MeasuringPassSendsNoFrames) {
    // The frames option is still on, yet in a measuring pass the frames come out as link lines and
    // no layout is requested.
    real_document = 0;
    parse("<frameset cols=*,*><frame src=a></frameset>");
    EXPECT_TRUE(framesets.empty());
    EXPECT_EQ(out, "Frame: http://host/dir/a\n");
}

class ImageTest : public HtmlTest {};

TEST_F(ImageTest, TextModeLabels) {
    // With images off, a picture that has neither link nor alt text leaves nothing, while inside a
    // link it leaves a mark to select. An empty alt yields to the title. With names on, the label
    // is the last part of the path without the query. A map link is marked with the MAP@ prefix,
    // and ismap adds ?0,0 to the enclosing link.
    const struct {
        int images, names;
        const char *html;
        const char *label;
        const char *link;
        int flags;
    } cases[] = {
        {0, 0, "<img src=a.gif>", "(none)", "", 0},
        {0, 0, "<a href=x><img src=a.gif></a>", "[IMG]", "http://host/dir/x", 0},
        {0, 0, "<img src=a.gif alt=Logo>", "Logo", "", 0},
        {1, 0, "<img src=a.gif alt=''>", "[IMG]", "", 0},
        {1, 0, "<img src=a.gif alt='' title=T>", "T", "", 0},
        {1, 1, "<img src='pics/photo.jpg?size=2&x=1'>", "[photo.jpg]", "", 0},
        {0, 0, "<img usemap=#m src=a.gif>", "[USEMAP]", "MAP@http://host/dir/page.html#m", text_bold},
        {0, 0, "<a href=/cgi/map><img ismap src=a.gif></a>", "[ISMAP]", "http://host/cgi/map?0,0", 0},
    };
    for (const auto &c : cases) {
        pieces.clear();
        options.images = c.images;
        options.image_names = c.names;
        make_stack("http://host/dir/page.html");
        parse(c.html);
        const recorded_piece *p = piece(c.label);
        // This label is also the text of the empty record that piece() returns for a miss, so here
        // the list itself is checked. In other rows a miss fails on the link and on flags of -1.
        if (!std::strcmp(c.label, "(none)")) {
            EXPECT_TRUE(pieces.empty()) << c.html;
            continue;
        }
        EXPECT_EQ(p->link, c.link) << c.html;
        EXPECT_EQ(p->flags, c.flags) << c.html;
    }
}

TEST_F(ImageTest, GraphicsModeSendsImageSpecs) {
    graphics_mode = 1;
    options.display_images = 1;
    // The stack was built in SetUp with a width of 80, so the top element needs the new width as
    // well. The second image's 50% is then 320.
    options.width = top_element()->para.width = 640;
    parse("<img src=a.gif align=left>x<img src=b.gif align=middle width=50% usemap=#m>y<img alt=none>");
    // A missing width is reported as -1. The image without a src sends no special, and its alt
    // text is not shown either.
    EXPECT_EQ(all_specials(), "7:http://host/dir/a.gif w-1 a0 7:http://host/dir/b.gif w320 a6 map "
                              "http://host/dir/page.html#m");
    EXPECT_EQ(out, "\nxy\n");
    EXPECT_EQ(piece("x")->align, align_left);
}

TEST_F(ImageTest, EmbeddedObjects) {
    parse("<object data=x.swf>fallback</object><embed src=x.mid>"
          "<object codebase=http://cdn/x/ data=y.swf></object><embed src=z.mid>");
    // An object's mark does not replace its content, so the fallback text follows it. The second
    // object's data is resolved against its codebase, and the embed after it uses the document's
    // base again.
    EXPECT_EQ(out, "[OBJ]\nfallback\n[EMBED]\n[OBJ]\n[EMBED]\n");
    std::string links;
    for (const recorded_piece &p : pieces)
        if (!p.link.empty()) links += p.link + " ";
    EXPECT_EQ(links, "http://host/dir/x.swf http://host/dir/x.mid http://cdn/x/y.swf http://host/dir/z.mid ");
}

class MapTest : public HtmlTest {
  protected:
    menu_entry *menu = nullptr;
    owned_blocks *blocks = nullptr;
    // Frees the previous result first, so a menu from an earlier scan must not be read afterwards.
    // menu is not freed by itself; its memory goes with blocks.
    int scan(const char *html, const char *name, int graphics) {
        if (blocks) owned_blocks_free(blocks);
        blocks = nullptr;
        menu = nullptr;
        return scan_image_map(nullptr, html, html + std::strlen(html), name, &menu, &blocks, "http://host/d/",
                              nullptr, 0, 0, 0, graphics);
    }
    std::string entries() const {
        std::string s;
        for (const menu_entry *m = menu; m && m->text; m++) {
            const map_link *l = static_cast<const map_link *>(m->action_data);
            s += std::string(s.empty() ? "" : "|") + m->text + "=" + (l->url ? l->url : "-");
        }
        return s;
    }
    // The blocks have to go before the base TearDown, whose last step would report them as leaked.
    void TearDown() override {
        if (blocks) owned_blocks_free(blocks);
        HtmlTest::TearDown();
    }
};

TEST_F(MapTest, AreasBecomeMenuEntries) {
    const char *html = "<map name=nav><area href=a.html alt=A target=t shape=rect coords='1,2,3,4'>"
                       "<area href=a.html alt='A again' target=t><area onclick=f() alt=Click><area onclick=g()>"
                       "<area onmouseover=h()><!-- <area href=no> --><a href=x.html>one <b>two</b> &amp;</a>"
                       "</map><map name=Nav><area href=b.html></map>";
    // Names match in either case. In text mode an area with the same link as an earlier one is
    // dropped, as is one that has just a mouse-over handler. A click handler without an alt text
    // serves as its own label.
    ASSERT_EQ(scan(html, "NAV", 0), 0);
    EXPECT_EQ(entries(), "A=http://host/d/a.html|Click=-|g()=-|one two &amp;=http://host/d/x.html");
    const map_link *first = static_cast<const map_link *>(menu[0].action_data);
    EXPECT_STREQ(first->target, "t");
    EXPECT_STREQ(first->shape, "rect");
    EXPECT_STREQ(first->coords, "1,2,3,4");
    EXPECT_EQ(menu[0].action, follow_map_area_hook);
    // In graphics mode the areas are told apart by place, so the repeated link and the mouse-over
    // area are kept.
    ASSERT_EQ(scan(html, "nav", 1), 0);
    EXPECT_EQ(entries(), "A=http://host/d/a.html|A again=http://host/d/a.html|Click=-|g()=-|h()=-|"
                         "one two &amp;=http://host/d/x.html");
    // An empty name takes the first map in the document.
    ASSERT_EQ(scan(html, "", 0), 0);
    EXPECT_EQ(menu[0].text, std::string("A"));
    // The first map that matches wins, even though the second one is spelled exactly like this.
    ASSERT_EQ(scan(html, "Nav", 0), 0);
    EXPECT_EQ(entries(), "A=http://host/d/a.html|Click=-|g()=-|one two &amp;=http://host/d/x.html");
}

// A hostile map of 10^5 areas, every second one a copy of the one before:
// the copies are dropped and the order kept, without comparing every area
// with every other.
TEST_F(MapTest, AMapOfVeryManyAreas) {
    std::string html = "<map name=m>";
    for (int i = 0; i < 100000; i++) {
        // Dividing by 2 gives areas 2k and 2k + 1 the same URL. The first of each pair stays, so
        // entry 1 is x2 and 50000 are left. The third coordinate is one more than a 32-bit int
        // holds and must not make the scan fail.
        std::string url = "a" + std::to_string(i / 2) + ".html";
        html += "<area coords='0,0,2147483648,99999999999' href=" + url + " alt=x" + std::to_string(i) + ">";
    }
    html += "</map>";
    ASSERT_EQ(scan(html.c_str(), "m", 0), 0);
    int n = 0;
    while (menu[n].text) n++;
    ASSERT_EQ(n, 50000);
    EXPECT_STREQ(menu[1].text, "x2");
    EXPECT_STREQ(static_cast<const map_link *>(menu[49999].action_data)->url, "http://host/d/a49999.html");
}

TEST_F(MapTest, MissingOrUnterminatedMaps) {
    EXPECT_EQ(scan("<map name=a><area href=x alt=x></map>", "b", 0), -1);
    EXPECT_EQ(scan("<map name=a><area href=x alt=x>", "a", 0), -1);
    EXPECT_EQ(scan("<map name=a><a href=x>label", "a", 0), -1);
    // A failed scan leaves nothing to free, even when it had already read an area before the end
    // of the text.
    EXPECT_EQ(blocks, nullptr);
}

class HeadTest : public HtmlTest {
  protected:
    char *header = nullptr;
    int header_length = 0;
    char *title = nullptr;
    char *background = nullptr;
    char *bgcolor = nullptr;
    event_handlers *events = nullptr;
    // The header starts with the given HTTP text, and the scanner appends its lines behind it, so
    // header and header_length have to be passed together.
    void scan(const char *html, const char *http = "") {
        release();
        header = new_growing_string();
        header_length = 0;
        append_text(&header, &header_length, http);
        scan_html_head(html, html + std::strlen(html), &header, &header_length, &title, &background, &bgcolor,
                       &events);
    }
    void release() {
        // Goes over the addresses of the members so that each one can be set to NULL, which lets
        // scan and TearDown both call this without freeing twice.
        for (char **t : {&header, &title, &background, &bgcolor})
            if (*t) mem_free(*t), *t = nullptr;
        free_event_handlers(events);
        events = nullptr;
    }
    void TearDown() override {
        release();
        HtmlTest::TearDown();
    }
};

TEST_F(HeadTest, MetaLinesJoinTheHeader) {
    scan("<meta charset=utf-8><meta http-equiv=X-Test content=' y '><meta http-equiv=Bare><meta name=x>",
         "HTTP/1.0 200 OK");
    // A line feed separates the given header from the added lines, each of which ends in CR LF.
    // Content is trimmed, an http-equiv without content gives a bare name, and a meta tag with
    // just a name adds nothing.
    EXPECT_STREQ(header, "HTTP/1.0 200 OK\nCharset: utf-8\r\nX-Test: y\r\nBare\r\n");
    char *v = find_header_field(header, "X-Test", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "y");
    mem_free(v);
    // Field names are found whatever their case. The value is a copy that the caller frees.
    v = find_header_field(header, "charset", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "utf-8");
    mem_free(v);
}

TEST_F(HeadTest, Titles) {
    // White space is folded and trimmed, and a tag ends the title while a comment inside it is
    // skipped. Titles in a script or after the body tag do not count. An empty title lets a later
    // one take its place, but one holding a single space does not. The result is an empty string,
    // not NULL, when nothing is found.
    const struct {
        const char *html;
        const char *title;
    } cases[] = {
        {"<title>  two \n\twords </title>", "two words"},
        {"<title>word <b>x</b></title>", "word"},
        {"<title>a < b</title>", "a < b"},
        {"<title>a<!-- c -->b</title>", "ab"},
        {"<script><title>no</title></script><title>yes</title>", "yes"},
        {"<body><title>no</title>", ""},
        {"<title>cut  short", "cut short"},
        {"<title></title><title>second</title>", "second"},
        {"<title> </title><title>second</title>", ""},
        {"no title", ""},
    };
    for (const auto &c : cases) {
        scan(c.html);
        EXPECT_STREQ(title, c.title) << c.html;
    }
}

TEST_F(HeadTest, BodyAttributes) {
    scan("<meta charset=a><body background=bg.gif bgcolor=red onclick=y()><meta charset=b>");
    EXPECT_STREQ(background, "bg.gif");
    EXPECT_STREQ(bgcolor, "red");
    ASSERT_NE(events, nullptr);
    EXPECT_STREQ(events->onclick, "y()");
    // The scan stops at the body tag, so the second charset is not added. The separating line feed
    // appears even when the given header is empty.
    EXPECT_STREQ(header, "\nCharset: a\r\n");
}

TEST_F(HeadTest, Refresh) {
    scan("<meta http-equiv=Refresh content='9; URL=meta.html'>", "HTTP/1.0 200 OK\r\nRefresh: 0; URL=next.html");
    parse("x", header);
    // The server's own line stands before the meta line and is the one used. Its delay of 0 is
    // raised to 1.
    EXPECT_EQ(all_specials(), "9:next.html|1");
    specials.clear();
    scan("<meta http-equiv=refresh content='5'>");
    parse("x", header);
    // Without a URL the delay still goes through, with NULL for the address.
    EXPECT_EQ(all_specials(), "9:(null)|5");
    specials.clear();
    // With automatic refresh off, a refresh that names no URL leaves no trace; one that does
    // becomes a link line before the text.
    options.auto_refresh = 0;
    out.clear();
    parse("x", header);
    EXPECT_EQ(all_specials(), "");
    EXPECT_EQ(out, "x\n");
    out.clear();
    scan("<meta http-equiv=refresh content='5;url=later.html'>");
    parse("x", header);
    EXPECT_EQ(out, "Refresh: later.html\nx\n");
    EXPECT_EQ(piece("later.html")->link, "http://host/dir/later.html");
}

TEST(HeadHelpers, Whitespace) {
    // Arrays instead of literals, because both functions write in place. Each control character
    // becomes one space, so CR LF gives two and the length stays the same; the returned pointer is
    // the end of the text.
    char a[] = "a\tb\r\nc\001d";
    EXPECT_EQ(whitespace_to_spaces(a), a + std::strlen(a));
    EXPECT_STREQ(a, "a b  c d");
    char b[] = "  x \t y  ";
    collapse_whitespace(b);
    EXPECT_STREQ(b, "x y");
    // Nothing but white space collapses to an empty string.
    char c[] = " ";
    collapse_whitespace(c);
    EXPECT_STREQ(c, "");
}

} // namespace
