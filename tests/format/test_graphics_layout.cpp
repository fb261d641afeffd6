// Pages laid out in graphics mode: lines of text runs and other placed
// objects, wrapping, alignment, links, rules, controls and the root area.
// Expected sizes are measured with the same text styles the layout uses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/console.h"
#include "core/coroutine.h"
#include "core/event_loop.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/graphics_table.h"
#include "display/dither.h"
#include "display/font_cache.h"
#include "graphics/image_object.h"
#include "display/memory_driver.h"
#include "session/frames.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/view_state.h"
#include "session/status_line.h"
#include "terminal/dialog_colors.h"
#include "terminal/graphics_terminal.h"
#include "display/text_styles.h"
#include "core/options.h"
#include "terminal/event.h"
#include "terminal/terminal.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "net/document_cache.h"

namespace {

struct run_view {
    std::string text;
    int x, y, width, height, link, ordinal;
};

class GraphicsLayout : public testing::Test {
  protected:
    long live_blocks = 0;
    format_options options{};
    formatted_document *doc = nullptr;
    cached_document source{};
    char url[32] = "http://host/dir/page.html";
    text_style *plain = nullptr;

    // Letters are measured with the built-in fonts, which need a driver.
    static void start_fonts() {
        reset_display_driver_for_tests();
        reset_dither_for_tests();
        ASSERT_EQ(memory_driver.start(nullptr, nullptr), nullptr);
        current_display_driver = &memory_driver;
        init_dither(memory_driver.pixel_format);
        font_cache_init();
        graphics_mode = 1;
    }
    static void stop_fonts() {
        font_cache_shutdown();
        reset_display_driver_for_tests();
        reset_dither_for_tests();
    }

    void SetUp() override {
        options.width = 412;
        options.height = 300;
        options.margin = 0;
        options.font_size = 16;
        options.text_color = 0x000000;
        options.background_color = 0xC0C0C0;
        options.link_color = 0x0000FF;
        options.visited_color = 0x000080;
        options.image_scale = 100;
        options.tables = 1;
        options.terminal_code_page = 34;
        source.url = url;
        // Conversions build shared charset tables on first use; each test
        // starts without them and frees what it built.
        free_xlat_tables();
        live_blocks = dbg_live_blocks();
        start_fonts();
        plain = text_style_create(0, 0xC0C0C0, 16, "century-medium-roman-serif-vari", 0);
    }
    void TearDown() override {
        if (doc) free_formatted_document(doc);
        text_style_release(plain);
        stop_fonts();
        graphics_mode = 0;
        free_xlat_tables();
        EXPECT_EQ(dbg_live_blocks(), live_blocks) << "layout leaked";
    }
    void format(const std::string &html) {
        if (doc) free_formatted_document(doc);
        doc = new_formatted_document(&options);
        format_document_source(&source, html.data(), html.data() + html.size(), doc, 0);
        ASSERT_NE(doc->root, nullptr);
    }
    area_object *root() { return reinterpret_cast<area_object *>(doc->root); }
    int width_of(const char *text) { return styled_text_width(plain, text); }
    // Layout width of the body: the window less the vertical scroll bar.
    int body_width() { return options.width - 12; }

    // The text runs of each line that holds any object.
    std::vector<std::vector<run_view>> runs() {
        std::vector<std::vector<run_view>> out;
        area_object *a = root();
        for (int i = 0; i < a->count; i++) {
            line_object *l = a->lines[i];
            if (!l->count) continue;
            std::vector<run_view> line;
            for (int j = 0; j < l->count; j++) {
                placed_object *o = l->objects[j];
                if (!is_text_run(o)) continue;
                text_run *r = reinterpret_cast<text_run *>(o);
                line.push_back({r->text, o->x, o->y, o->width, o->height, r->link_index, r->ordinal});
            }
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> line_texts() {
        std::vector<std::string> out;
        for (auto &line : runs()) {
            std::string s;
            for (auto &r : line) s += r.text;
            out.push_back(s);
        }
        return out;
    }
};

TEST(GraphicsStyles, PixelSizesOfHtmlSizes) {
    format_options o{};
    format_options *saved = parse_options;
    parse_options = &o;
    struct {
        int base;
        int expected[9];  // sizes 0..8: outside 1..7 clamps
    } cases[] = {{16, {14, 14, 15, 16, 19, 22, 25, 28, 28}}, {13, {11, 11, 12, 13, 15, 17, 20, 22, 22}}};
    for (auto &c : cases) {
        o.font_size = c.base;
        for (int n = 0; n <= 8; n++) EXPECT_EQ(html_size_to_pixels(n), c.expected[n]) << c.base << " size " << n;
    }
    parse_options = saved;
}

TEST(GraphicsStyles, FontNamesAndContrast) {
    struct {
        int flags;
        const char *name;
    } names[] = {{0, "century-medium-roman-serif-vari"},
                 {text_bold | text_italic, "century-bold-italic-serif-vari"},
                 {text_fixed, "century-medium-roman-serif-mono"}};
    for (auto &n : names) {
        char *s = font_family_name(n.flags);
        EXPECT_STREQ(s, n.name);
        mem_free(s);
    }
    struct {
        int text, background, expected;
    } contrast[] = {
        {0x000000, 0xC0C0C0, 0x000000},  // far enough apart: kept
        {0xFFFFFF, 0xFFFFFF, 0x000000},  // inverse of white
        {0x808080, 0x787878, 0xFFFFFF},  // inverse 0x878787 still too close, dark background
        {0x101010, 0x000000, 0xFFFFFF},  // inverse of black
    };
    for (auto &c : contrast) {
        int t = c.text;
        fix_text_contrast(&t, c.background);
        EXPECT_EQ(t, c.expected) << std::hex << c.text << " on " << c.background;
    }
}

TEST(GraphicsStyles, PowersOfTwo) {
    int in[] = {-5, 0, 1, 2, 3, 4, 5, 1000, 0x40000000};
    int out[] = {1, 1, 1, 2, 4, 4, 8, 1024, 0x40000000};
    for (size_t i = 0; i < sizeof in / sizeof in[0]; i++) EXPECT_EQ(round_up_to_power_of_two(in[i]), out[i]);
}

TEST_F(GraphicsLayout, OneLineOfText) {
    format("Hello world");
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 1u);
    EXPECT_EQ(r[0][0].text, "Hello world");
    EXPECT_EQ(r[0][0].x, 0);
    EXPECT_EQ(r[0][0].y, 0);
    EXPECT_EQ(r[0][0].width, width_of("Hello world"));
    EXPECT_EQ(r[0][0].height, 16);
    EXPECT_EQ(r[0][0].link, -1);
    EXPECT_EQ(doc->width, width_of("Hello world"));
    EXPECT_EQ(doc->height, 16);
    // The root fills the window so that the background covers it.
    EXPECT_EQ(doc->root->width, options.width);
    EXPECT_EQ(doc->root->height, 16);  // the filler line does not count
    EXPECT_EQ(doc->hscrollbar + doc->vscrollbar, 0);
}

TEST_F(GraphicsLayout, WrapsAtBlanksAndKeepsLongWordsWhole) {
    options.width = 12 + width_of("aaa bbb") + 1;
    struct {
        const char *html;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc", {"aaa bbb", "ccc"}},
        {"aaa bbb ccc ddd eee fff", {"aaa bbb", "ccc ddd", "eee fff"}},
        {"aaa <b>bbb</b> ccc", {"aaa bbb", "ccc"}},
        {"x averyveryverylongword y", {"x", "averyveryverylongword", "y"}},
    };
    for (auto &c : cases) {
        format(c.html);
        EXPECT_EQ(line_texts(), c.lines) << c.html;
        for (auto &line : runs())
            for (auto &r : line) EXPECT_EQ(r.width, width_of(r.text.c_str())) << c.html << ": " << r.text;
    }
}

TEST_F(GraphicsLayout, AlignmentIgnoresTrailingBlanks) {
    int w = body_width(), hi = width_of("Hi");
    struct {
        const char *html;
        int x;
    } cases[] = {
        {"<p align=right>Hi </p>", w - hi},
        {"<p align=center>Hi </p>", (w - hi) / 2},
        {"<p>Hi </p>", 0},
    };
    for (auto &c : cases) {
        format(c.html);
        auto r = runs();
        ASSERT_EQ(r.size(), 1u) << c.html;
        EXPECT_EQ(r[0][0].text, "Hi") << c.html;
        EXPECT_EQ(r[0][0].x, c.x) << c.html;
    }
}

TEST_F(GraphicsLayout, LineHeightsAndEmptyLines) {
    format("<br>one<br><br>two<br><br><br>");
    area_object *a = root();
    // No empty line at the top; the empty line between is a text line tall;
    // the trailing breaks do not count in the height.
    ASSERT_GE(a->count, 3);
    EXPECT_EQ(a->lines[0]->count, 1);
    EXPECT_EQ(a->lines[0]->head.y, 0);
    EXPECT_EQ(a->lines[1]->count, 0);
    EXPECT_EQ(a->lines[1]->head.height, 16);
    EXPECT_EQ(a->lines[2]->head.y, 32);
    EXPECT_EQ(doc->height, 48);
}

TEST_F(GraphicsLayout, SuperscriptAndSubscriptOffsets) {
    format("a<sup>b</sup>c<sub>d</sub>");
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 4u);
    auto bottom = [](const run_view &v) { return v.y + v.height; };
    const run_view &sup = r[0][1], &sub = r[0][3];
    EXPECT_EQ(bottom(r[0][0]) - bottom(sup), 14 - sup.height / 2);
    EXPECT_EQ(bottom(sub) - bottom(r[0][0]), sub.height / 3);
    // The line grows below so that the lowered run fits.
    EXPECT_EQ(root()->lines[0]->head.height, bottom(sub));
}

TEST_F(GraphicsLayout, LinksGetEntriesAndOrdinals) {
    format("<a href=\"x.html\">one</a> two <a href=\"y.html\">th<b>ree</b></a>");
    ASSERT_EQ(doc->link_count, 2);
    EXPECT_STREQ(doc->links[0].url, "http://host/dir/x.html");
    EXPECT_STREQ(doc->links[1].url, "http://host/dir/y.html");
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    std::vector<std::pair<int, int>> links;
    for (auto &v : r[0]) links.push_back({v.link, v.ordinal});
    std::vector<std::pair<int, int>> expected = {{0, 0}, {-1, 0}, {1, 0}, {1, 1}};
    EXPECT_EQ(links, expected);
    // Link boxes cover their runs.
    EXPECT_EQ(doc->links[0].left, 0);
    EXPECT_EQ(doc->links[0].right, width_of("one"));
    EXPECT_EQ(doc->links[1].right, r[0][3].x + r[0][3].width);
}

TEST_F(GraphicsLayout, RulesAnchorsAndControls) {
    format("<a name=\"top\">text</a><hr size=5>more <input type=text name=q value=\"abc\">");
    area_object *a = root();
    int rule_line = -1;
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < a->lines[i]->count; j++)
            if (is_rule_object(a->lines[i]->objects[j])) rule_line = i;
    ASSERT_GE(rule_line, 1);
    line_object *l = a->lines[rule_line];
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(l->head.height, 5);
    EXPECT_EQ(l->objects[0]->width, body_width() - 48);
    EXPECT_EQ(l->objects[0]->x, 24);  // centred
    EXPECT_EQ(reinterpret_cast<line_object *>(l->objects[0])->bg->color, 0x000000);

    ASSERT_FALSE(list_empty(doc->anchors));
    named_anchor *anchor = static_cast<named_anchor *>(doc->anchors.next);
    EXPECT_STREQ(anchor->name, "top");
    EXPECT_EQ(anchor->x, 0);
    EXPECT_EQ(anchor->y, 0);  // the top of its line

    ASSERT_FALSE(list_empty(doc->form_fields));
    form_field *f = static_cast<form_field *>(doc->form_fields.next);
    EXPECT_EQ(f->type, field_text);
    int field_link = -1;
    for (int i = 0; i < doc->link_count; i++)
        if (doc->links[i].form_field == f) field_link = i;
    ASSERT_GE(field_link, 0);
    EXPECT_EQ(doc->links[field_link].kind, link_field);
    bool run_in_field = false;
    for (auto &line : runs())
        for (auto &v : line) run_in_field |= v.link == field_link;
    EXPECT_TRUE(run_in_field);
}

TEST_F(GraphicsLayout, ScrollBarsFollowTheContentSize) {
    std::string tall;
    for (int i = 0; i < 30; i++) tall += "line<br>";
    std::string wide(60, 'w');
    struct {
        std::string html;
        int width, height, hbar, vbar;
    } cases[] = {
        {"short", 412, 300, 0, 0},
        {tall, 412, 300, 0, 1},
        {wide, 100, 300, 1, 0},
        {wide + "<br>" + tall, 100, 300, 1, 1},
    };
    for (auto &c : cases) {
        options.width = c.width;
        options.height = c.height;
        format(c.html);
        EXPECT_EQ(doc->hscrollbar, c.hbar) << c.html.substr(0, 20);
        EXPECT_EQ(doc->vscrollbar, c.vbar) << c.html.substr(0, 20);
        EXPECT_EQ(doc->hscrollbar_length, c.hbar ? c.width - 12 * c.vbar : 0);
        EXPECT_EQ(doc->vscrollbar_length, c.vbar ? c.height - 12 * c.hbar : 0);
        // The filler line gives the background the whole window.
        area_object *a = root();
        line_object *last = a->lines[a->count - 1];
        EXPECT_GE(doc->root->width, c.width);
        EXPECT_GE(last->head.y + last->head.height, c.height);
    }
}

TEST_F(GraphicsLayout, BodyBackgroundColour) {
    format("<body bgcolor=\"#102030\">text</body>");
    EXPECT_EQ(root()->bg->color, 0x102030);
    // Dark background: the default black text is turned light.
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    text_run *run = reinterpret_cast<text_run *>(root()->lines[0]->objects[0]);
    EXPECT_GT(run->style->foreground[0], 0x80);
}

TEST_F(GraphicsLayout, ImagesArePlacedWithTheirLinks) {
    options.images = 1;
    options.display_images = 1;
    format("<a href=\"x.html\"><img src=\"i.png\" width=20 height=10 alt=\"pic\"></a> after "
           "<img src=\"j.png\" width=30 height=40 align=top>");
    area_object *a = root();
    std::vector<image_object *> images;
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < a->lines[i]->count; j++)
            if (a->lines[i]->objects[j]->ops.draw == image_object_draw)
                images.push_back(reinterpret_cast<image_object *>(a->lines[i]->objects[j]));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->head.width, 20);
    EXPECT_EQ(images[0]->head.height, 10);
    ASSERT_GE(images[0]->link_number, 0);
    EXPECT_STREQ(doc->links[images[0]->link_number].url, "http://host/dir/x.html");
    EXPECT_STREQ(doc->links[images[0]->link_number].image_alt, "pic");
    // An image outside any link still gets an entry of its own for its
    // picture's URL (the link menu offers it).
    ASSERT_GE(images[1]->link_number, 0);
    EXPECT_NE(images[1]->link_number, images[0]->link_number);
    EXPECT_EQ(doc->links[images[1]->link_number].url, nullptr);
    EXPECT_STREQ(doc->links[images[1]->link_number].image_url, "http://host/dir/j.png");
    // Both on one line 40 tall: the first sits on the bottom, the second at the top.
    EXPECT_EQ(a->lines[0]->head.height, 40);
    EXPECT_EQ(images[0]->head.y, 30);
    EXPECT_EQ(images[1]->head.y, 0);
}

// A blank between two pictures, or after one, stays on the line; none is
// made where the page has none.
TEST_F(GraphicsLayout, BlanksBetweenImagesAreKept) {
    options.images = 1;
    options.display_images = 1;
    format("<img src=\"a.png\" width=20 height=10> <img src=\"b.png\" width=30 height=10>"
           "<img src=\"c.png\" width=5 height=10>after");
    std::vector<placed_object *> objects;
    area_object *a = root();
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < a->lines[i]->count; j++) objects.push_back(a->lines[i]->objects[j]);
    std::vector<int> image_x;
    for (placed_object *o : objects)
        if (o->ops.draw == image_object_draw) image_x.push_back(o->x);
    ASSERT_EQ(image_x.size(), 3u);
    const int blank = width_of(" ");
    EXPECT_EQ(image_x[1], image_x[0] + 20 + blank) << "the blank between the first two";
    EXPECT_EQ(image_x[2], image_x[1] + 30) << "no blank where the page has none";
    EXPECT_EQ(line_texts(), std::vector<std::string>{" after"});
    EXPECT_EQ(objects.back()->x, image_x[2] + 5);
}

// A notch of the window's wheel moves three lines of the page's text.
TEST_F(GraphicsLayout, AWheelNotchMovesThreeTextLines) {
    const struct {
        int font_size, step;
    } cases[] = {{12, 36}, {16, 48}, {24, 72}, {40, 120}};
    for (const auto &c : cases) {
        options.font_size = c.font_size;
        std::string page;
        for (int i = 0; i < 80; i++) page += "line<br>";
        format(page);
        frame_data frame{};
        view_state vs{};
        vs.cursor_link = -1;
        frame.vs = &vs;
        frame.document = doc;
        frame.width = options.width;
        frame.height = options.height;
        event down{EV_MOUSE, 10, 10, 11};
        EXPECT_EQ(graphics_frame_event(nullptr, &frame, &down), 3);
        EXPECT_EQ(vs.scroll_y, c.step) << c.font_size;
        event up{EV_MOUSE, 10, 10, 10};
        graphics_frame_event(nullptr, &frame, &up);
        EXPECT_EQ(vs.scroll_y, 0) << c.font_size;
    }
}

// Preformatted text starts at the body's margin, and every line of a list
// item starts under its text: the marker hangs to the left of it.
TEST_F(GraphicsLayout, PreformattedTextAndWrappedListItemsLineUpWithTheirText) {
    options.margin = 3;
    std::string words;
    for (int i = 0; i < 30; i++) words += "word ";
    // A named list puts its (empty) place on the line before the marker.
    for (const char *open : {"ul", "ol", "ol id=named"}) {
        SCOPED_TRACE(open);
        std::string list(open, 2);
        format(std::string("<p>body</p><pre>pre</pre><") + open + "><li>" + words + "</" + list + ">");
        std::vector<std::vector<run_view>> r = runs();
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r[0][0].x, 24);
        EXPECT_EQ(r[1][0].x, 24) << "pre";
        std::string marker = r[2][0].text.substr(0, r[2][0].text.find("word"));
        EXPECT_NE(marker.find(list == "ul" ? "*" : "1."), std::string::npos) << marker;
        EXPECT_EQ(r[3][0].x, r[2][0].x + width_of(marker.c_str())) << "the second line under the text";
        EXPECT_GT(r[2][0].x, 24);
    }
}

// A header cell's text is bold, so it is wider than the same text in a
// data cell.
TEST_F(GraphicsLayout, HeaderCellsAreBold) {
    format("<table><tr><th>Heading</th><td>Heading</td></tr></table>");
    std::vector<int> widths;
    std::function<void(placed_object *)> walk = [&](placed_object *o) {
        if (is_text_run(o) && std::string(reinterpret_cast<text_run *>(o)->text) == "Heading") widths.push_back(o->width);
        if (o->ops.children) {
            static std::function<void(placed_object *)> *current;
            current = &walk;
            o->ops.children(o, [](placed_object *, placed_object *c) { (*current)(c); });
        }
    };
    walk(doc->root);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_EQ(widths[1], width_of("Heading"));
}

TEST(GraphicsView, ScrollBarThumbs) {
    struct {
        int length, total, visible, position, start, end;
    } cases[] = {
        {100, 0, 50, 0, 0, 0},      // nothing to show
        {100, 50, 50, 0, 0, 100},   // all visible: the whole track
        {100, 1000, 100, 0, 0, 20}, // never shorter than 20
        {100, 1000, 100, 900, 80, 100},
        {100, 200, 100, 50, 25, 75},
        {10, 1000, 10, 990, 0, 10}, // a short track clamps the thumb
    };
    for (auto &c : cases) {
        int start, end;
        scrollbar_thumb(c.length, c.total, c.visible, c.position, &start, &end);
        EXPECT_EQ(start, c.start) << c.total << " " << c.position;
        EXPECT_EQ(end, c.end) << c.total << " " << c.position;
    }
}

TEST_F(GraphicsLayout, KeysAndWheelMoveTheViewAndTheFocus) {
    std::string page;
    for (int i = 0; i < 60; i++) page += i % 20 == 0 ? "<a href=\"l" + std::to_string(i) + "\">link</a><br>" : "line<br>";
    format(page);
    ASSERT_EQ(doc->link_count, 3);
    frame_data frame{};
    view_state vs{};
    vs.cursor_link = -1;
    frame.vs = &vs;
    frame.document = doc;
    frame.width = options.width;
    frame.height = options.height;
    int limit = doc->height - options.height;
    auto key = [&](int k, int flags = 0) {
        event ev{EV_KBD, k, flags, 0};
        return graphics_frame_event(nullptr, &frame, &ev);
    };
    auto mouse = [&](int x, int y, int b) {
        event ev{EV_MOUSE, x, y, b};
        return graphics_frame_event(nullptr, &frame, &ev);
    };
    // Down focuses the first link in view; again, the next one is off the
    // page, so the view pages down to it.
    EXPECT_EQ(key(KBD_DOWN), 2);
    EXPECT_EQ(vs.cursor_link, 0);
    EXPECT_EQ(vs.keyboard_highlight, 1);
    EXPECT_EQ(key(KBD_DOWN), 1);
    EXPECT_EQ(vs.cursor_link, 1);
    EXPECT_EQ(vs.scroll_y, options.height);
    EXPECT_EQ(key(KBD_HOME), 3);
    EXPECT_EQ(vs.scroll_y, 0);
    EXPECT_EQ(vs.cursor_link, -1);
    EXPECT_EQ(key(KBD_PAGE_UP), 0) << "already at the top";
    EXPECT_EQ(key(KBD_PAGE_DOWN), 3);
    EXPECT_EQ(vs.scroll_y, options.height);
    EXPECT_EQ(key(KBD_DEL), 3);
    EXPECT_EQ(vs.scroll_y, options.height + 32);
    EXPECT_EQ(key('N', KBD_CTRL), 3);
    EXPECT_EQ(vs.requested_scroll_y, options.height + 64);
    EXPECT_EQ(key(KBD_END), 3);
    EXPECT_EQ(vs.scroll_y, doc->height) << "drawing clamps it";
    vs.scroll_y = limit;
    EXPECT_EQ(key(KBD_PAGE_DOWN), 0) << "at the limit";
    EXPECT_EQ(mouse(10, 10, 8), 3) << "wheel up";
    EXPECT_EQ(vs.scroll_y, limit - 64);
    vs.scroll_y = 0;
    // A press on the first link's text makes it current.
    EXPECT_EQ(mouse(2, 2, B_LEFT | B_DOWN), 1);
    EXPECT_EQ(vs.cursor_link, 0);
    // A press in the vertical bar below the thumb pages down; the bar
    // draws the frame itself.
    EXPECT_EQ(mouse(options.width - 5, options.height - 5, B_LEFT | B_DOWN), 0);
    EXPECT_EQ(vs.scroll_y, options.height);
    EXPECT_EQ(key('x'), 0) << "not a view key";
    frame.document = nullptr;
}

TEST(GraphicsImageMaps, CoordinatesAndHitTests) {
    struct {
        const char *text;
        int width, height, scale;
        std::vector<int> values;
    } coords[] = {
        {"10,20,30.7,40.2", 100, 100, 100, {10, 20, 30, 40}},
        {"10,20,30.7,40.2", 100, 100, 200, {20, 40, 60, 80}},
        {"50%,50%,25%", 200, 100, 100, {50, 50, 25}},
        {"", 10, 10, 100, {}},
    };
    for (auto &c : coords) {
        int n = 0;
        int *v = parse_area_coordinates(c.text, c.width, c.height, c.scale, &n);
        EXPECT_EQ(std::vector<int>(v, v + n), c.values) << c.text;
        mem_free(v);
    }
    EXPECT_EQ(area_shape_of(nullptr), area_shape_rect);
    EXPECT_EQ(area_shape_of("POLYGON"), area_shape_poly);
    EXPECT_EQ(area_shape_of("star"), -1);

    int rect[] = {10, 10, 20, 20}, circle[] = {50, 50, 10}, poly3[] = {0, 0, 10}, tri[] = {0, 0, 20, 0, 0, 20};
    struct {
        image_map_area area;
        int x, y, inside;
    } hits[] = {
        {{area_shape_rect, rect, 4, -1}, 10, 10, 1},
        {{area_shape_rect, rect, 4, -1}, 20, 20, 0},
        {{area_shape_circle, circle, 3, -1}, 56, 58, 1},
        {{area_shape_circle, circle, 3, -1}, 58, 58, 0},
        {{area_shape_poly, poly3, 3, -1}, 1, 1, 0},
        {{area_shape_poly, tri, 6, -1}, 2, 2, 1},
        {{area_shape_poly, tri, 6, -1}, 15, 15, 0},
        {{area_shape_default, nullptr, 0, -1}, 999, 999, 1},
    };
    for (auto &h : hits) EXPECT_EQ(is_in_area(&h.area, h.x, h.y), h.inside) << h.area.shape << " " << h.x;

    // The box the keys focus and outline, within a 30 x 30 image.
    int edge_circle[] = {5, 5, 10}, backwards[] = {20, 20, 10, 10};
    struct {
        image_map_area area;
        bool any;
        int x1, y1, x2, y2;
    } boxes[] = {
        {{area_shape_rect, rect, 4, -1}, true, 10, 10, 20, 20},
        {{area_shape_circle, edge_circle, 3, -1}, true, 0, 0, 16, 16},
        {{area_shape_poly, tri, 6, -1}, true, 0, 0, 21, 21},
        {{area_shape_default, nullptr, 0, -1}, true, 0, 0, 30, 30},
        {{area_shape_rect, backwards, 4, -1}, false, 0, 0, 0, 0},
        {{area_shape_circle, circle, 3, -1}, false, 0, 0, 0, 0}, // wholly outside
        {{area_shape_poly, poly3, 3, -1}, false, 0, 0, 0, 0},
    };
    for (auto &b : boxes) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        EXPECT_EQ(area_bounds(&b.area, 30, 30, &x1, &y1, &x2, &y2), b.any) << b.area.shape;
        if (b.any) {
            EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({b.x1, b.y1, b.x2, b.y2})) << b.area.shape;
        }
    }
}

TEST(GraphicsTables, GapsAndRules) {
    graphics_mode = 1;
    table_layout *t = new_table_layout();
    t->columns = 2;
    t->rows = 1;
    t->border = 2;
    t->cellspacing = 2;
    t->horizontal_padding = 1;
    t->frame = 15;
    t->rules = rules_all;
    struct {
        int boundary, gap, offset, rule;
    } cases[] = {{0, 5, 0, 4}, {1, 4, 1, 2}, {2, 5, 1, 4}};
    for (auto &c : cases) {
        int off = -1, rule = -1;
        EXPECT_EQ(column_separator_width(t, c.boundary, &off, &rule), c.gap) << c.boundary;
        EXPECT_EQ(off, c.offset) << c.boundary;
        EXPECT_EQ(rule, c.rule) << c.boundary;
    }
    t->rules = rules_none;
    int off, rule;
    EXPECT_EQ(column_separator_width(t, 1, &off, &rule), 4);
    EXPECT_EQ(rule, 0);
    EXPECT_EQ(off, 2);  // no rule: the middle of the gap
    free_table_layout(t);
    graphics_mode = 0;
}

TEST(GraphicsTables, DefaultFrameColours) {
    struct {
        int background, text;
        const char *expected;
    } cases[] = {
        {0x202020, 0x000000, "#e0e0e0"},
        {0x202020, 0xFFFFFF, "#ffffff"},
        {0x202020, 0xF0FFE8, "#ffffff"},
        {0xFFFFFF, 0xFFFFFF, "#000000"},
    };
    for (auto &c : cases) {
        open_element e{};
        e.background_color[0] = static_cast<unsigned char>(c.background >> 16);
        e.background_color[1] = static_cast<unsigned char>(c.background >> 8);
        e.background_color[2] = static_cast<unsigned char>(c.background);
        e.text_color[0] = static_cast<unsigned char>(c.text >> 16);
        e.text_color[1] = static_cast<unsigned char>(c.text >> 8);
        e.text_color[2] = static_cast<unsigned char>(c.text);
        char out[8];
        default_border_color(&e, out);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(GraphicsTables, BandsOfTallRectangles) {
    long live = dbg_live_blocks();
    gfx_rect_set **bands = nullptr;
    int count = 0;
    gfx_rect tall = {0, 10, 1000, 3000}, empty = {5, 5, 0, 100};
    band_add_rect(&bands, &count, &tall);
    band_add_rect(&bands, &count, &empty);
    ASSERT_EQ(count, 3);
    for (int b = 0; b < 3; b++) {
        int n = 0;
        for (int i = 0; i < bands[b]->count; i++) n += gfx_rect_nonempty(&bands[b]->rects[i]);
        EXPECT_EQ(n, 1) << b;
    }
    for (int b = 0; b < count; b++) mem_free(bands[b]);
    mem_free(bands);
    grid_cell g{};
    grid_cell ***lists = nullptr;
    int *sizes = nullptr;
    count = 0;
    gfx_rect cell_rect = {0, 10, 1100, 1500};
    band_add_cell(&lists, &sizes, &count, &cell_rect, &g);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(sizes[0], 0);
    EXPECT_EQ(sizes[1], 1);
    for (int b = 0; b < count; b++) mem_free(lists[b]);
    mem_free(lists);
    mem_free(sizes);
    EXPECT_EQ(dbg_live_blocks(), live);
}

TEST_F(GraphicsLayout, TableCellsSitBetweenTheirGaps) {
    format("before<table border=1 cellspacing=2 cellpadding=1><tr><td>a</td><td>bb</td></tr>"
           "<tr><td colspan=2>wide cell</td></tr></table>after");
    auto texts = line_texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "before");
    EXPECT_EQ(texts.back(), "after");
    table_object *table = nullptr;
    area_object *a = root();
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < a->lines[i]->count; j++)
            if (is_table_object(a->lines[i]->objects[j])) {
                table = reinterpret_cast<table_object *>(a->lines[i]->objects[j]);
                EXPECT_EQ(a->lines[i]->count, 1) << "a table has its own line";
            }
    ASSERT_NE(table, nullptr);
    table_layout *t = table->table;
    ASSERT_EQ(t->columns, 2);
    ASSERT_EQ(t->rows, 2);
    // Outer gap: spacing 2 + border 1 + padding 1; inner gap: 2 + 2 x 1.
    grid_cell &first = t->cells[0], &second = t->cells[1], &wide = t->cells[t->grid_columns];
    ASSERT_NE(first.cell_object, nullptr);
    ASSERT_NE(second.cell_object, nullptr);
    ASSERT_NE(wide.cell_object, nullptr);
    EXPECT_EQ(first.cell_object->x, 4);
    EXPECT_EQ(first.cell_object->y, 4);
    EXPECT_EQ(second.cell_object->x, 4 + t->column_width[0] + 4);
    EXPECT_EQ(wide.cell_object->y, 4 + t->row_heights[0] + 4);
    EXPECT_EQ(wide.cell_object->width, t->column_width[0] + 4 + t->column_width[1]);
    EXPECT_EQ(table->head.width, 4 + t->column_width[0] + 4 + t->column_width[1] + 4);
    EXPECT_EQ(table->head.height, 4 + t->row_heights[0] + 4 + t->row_heights[1] + 4);
    EXPECT_GE(t->column_width[1], width_of("bb"));
    EXPECT_EQ(t->row_heights[0], 16);
    // The frame colour of a light page is black; gaps are banded.
    EXPECT_EQ(t->frame_color->color, 0x000000);
    EXPECT_EQ(t->frame_band_count, 1);
    EXPECT_EQ(t->cell_band_count, 1);
    EXPECT_EQ(t->cell_band_sizes[0], 3);
    // Cells are children: their parents are set after formatting.
    EXPECT_EQ(first.cell_object->parent, &table->head);
}

TEST_F(GraphicsLayout, NestedTablesMeasureAndBuild) {
    format("<table><tr><td><table><tr><td>inner text</td></tr></table></td><td>x</td></tr></table>");
    bool found_inner = false;
    for (auto &line : line_texts()) found_inner |= line == "inner text";
    EXPECT_FALSE(found_inner) << "cell text lives inside the table objects, not the root lines";
    area_object *a = root();
    ASSERT_GE(a->count, 1);
    ASSERT_TRUE(is_table_object(a->lines[0]->objects[0]));
    table_layout *outer = reinterpret_cast<table_object *>(a->lines[0]->objects[0])->table;
    area_object *cell = reinterpret_cast<area_object *>(outer->cells[0].cell_object);
    ASSERT_NE(cell, nullptr);
    ASSERT_GE(cell->count, 1);
    ASSERT_TRUE(is_table_object(cell->lines[0]->objects[0]));
    table_layout *inner = reinterpret_cast<table_object *>(cell->lines[0]->objects[0])->table;
    area_object *inner_cell = reinterpret_cast<area_object *>(inner->cells[0].cell_object);
    ASSERT_NE(inner_cell, nullptr);
    text_run *r = reinterpret_cast<text_run *>(inner_cell->lines[0]->objects[0]);
    EXPECT_STREQ(r->text, "inner text");
    EXPECT_EQ(r->head.width, width_of("inner text"));
}

// Drawing through the in-memory driver: the page background, a rule and a
// table's frame land where the layout put them.
TEST_F(GraphicsLayout, DrawsBackgroundRulesAndFrames) {
    memory_driver_set_surface_size(options.width, options.height);
    drawing_surface *s = memory_driver.open_surface();
    ASSERT_NE(s, nullptr);
    terminal term{};
    term.drawing_surface = s;
    session ses{};
    ses.term = &term;
    frame_data frame{};
    frame.session = &ses;
    frame.width = options.width;
    frame.height = options.height;
    format("<body bgcolor=\"#ffffff\">top<hr size=4><table border=1><tr><td>cell</td></tr></table></body>");
    frame.document = doc;
    draw_graphics_frame(&term, &frame, 1);
    area_object *a = root();
    placed_object *rule = nullptr, *table = nullptr;
    int rule_y = 0, table_y = 0;
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < a->lines[i]->count; j++) {
            placed_object *o = a->lines[i]->objects[j];
            if (is_rule_object(o)) rule = o, rule_y = a->lines[i]->head.y;
            if (is_table_object(o)) table = o, table_y = a->lines[i]->head.y;
        }
    ASSERT_NE(rule, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(memory_surface_pixel(s, options.width - 1, options.height - 1), 0xFFFFFF) << "background fills";
    EXPECT_EQ(memory_surface_pixel(s, rule->x + 1, rule_y + rule->y + 1), 0x000000) << "rule";
    EXPECT_EQ(memory_surface_pixel(s, rule->x + 1, rule_y + rule->y + rule->height), 0xFFFFFF) << "below rule";
    // The outer frame: cellspacing 2 + border 1 at the table's left edge.
    EXPECT_EQ(memory_surface_pixel(s, table->x + 1, table_y + table->y + 5), 0x000000) << "frame";
    EXPECT_EQ(memory_surface_pixel(s, table->x + 4, table_y + table->y + 5), 0xFFFFFF) << "padding";
    // A tall page gets a vertical bar at the right edge; scrolling moves
    // the page under the frame.
    std::string tall = "<body bgcolor=\"#ffffff\"><hr size=4>";
    for (int i = 0; i < 40; i++) tall += "line<br>";
    format(tall + "</body>");
    ASSERT_EQ(doc->vscrollbar, 1);
    frame.document = doc;
    frame.drawn_scroll_y = -1;
    draw_graphics_frame(&term, &frame, 1);
    EXPECT_EQ(memory_surface_pixel(s, options.width - 12, 5), scroll_bar_frame_color) << "bar's left edge";
    EXPECT_EQ(memory_surface_pixel(s, options.width - 11, 5), scroll_bar_area_color) << "bar's area";
    EXPECT_EQ(memory_surface_pixel(s, options.width - 6, 3), scroll_bar_bar_color) << "thumb at the top";
    placed_object *top_rule = reinterpret_cast<area_object *>(doc->root)->lines[0]->objects[0];
    ASSERT_TRUE(is_rule_object(top_rule));
    EXPECT_EQ(memory_surface_pixel(s, top_rule->x + 2, top_rule->y + 1), 0x000000);
    view_state vs{};
    vs.scroll_y = 100000;  // clamped to the end of the page
    frame.vs = &vs;
    draw_graphics_frame(&term, &frame, 1);
    EXPECT_EQ(vs.scroll_y, doc->height - options.height);
    EXPECT_EQ(frame.drawn_scroll_y, vs.scroll_y);
    EXPECT_EQ(memory_surface_pixel(s, top_rule->x + 2, top_rule->y + 1), 0xFFFFFF) << "rule scrolled away";
    frame.vs = nullptr;
    frame.document = nullptr;
    memory_driver.close_surface(s);
}

// A page shown in a session window on the in-memory driver, for what the
// view does with keys, the pointer and the clipboard.
class GraphicsViewSession : public GraphicsLayout {
  protected:
    drawing_surface *surface = nullptr;
    terminal term{};
    window win{};
    session ses{};
    frame_data frame{};
    view_state vs{};

    void SetUp() override {
        GraphicsLayout::SetUp();
        memory_driver_set_surface_size(options.width, options.height);
        surface = memory_driver.open_surface();
        ASSERT_NE(surface, nullptr);
        term.drawing_surface = surface;
        init_list(term.windows);
        win.term = &term;
        win.area = surface->size;
        add_to_list(term.windows, &win);
        ses.term = &term;
        ses.win = &win;
        ses.top_frame = &frame;
        init_list(frame.subframes);
        frame.session = &ses;
        frame.vs = &vs;
        frame.width = options.width;
        frame.height = options.height;
        frame.active = 1;
        frame.drawn_scroll_x = frame.drawn_scroll_y = -1;
        vs.cursor_link = vs.requested_link = -1;
        vs.active_subframe = -1;
        vs.field_states = static_cast<form_field_state *>(empty_block_marker);
    }
    void TearDown() override {
        for (int i = 0; i < vs.field_state_count; i++)
            if (vs.field_states[i].value) mem_free(vs.field_states[i].value);
        mem_free(vs.field_states);
        frame.document = nullptr;
        if (ses.status_text) mem_free(ses.status_text);
        if (ses.last_drawn_status) mem_free(ses.last_drawn_status);
        if (term.title) mem_free(term.title);
        free_clipboard();
        memory_driver.close_surface(surface);
        GraphicsLayout::TearDown();
    }
    void show(const std::string &html) {
        format(html);
        frame.document = doc;
    }
    int key(int k, int flags = 0) {
        event ev{EV_KBD, k, flags, 0};
        return graphics_frame_event(&ses, &frame, &ev);
    }
    int mouse(int x, int y, int b) {
        event ev{EV_MOUSE, x, y, b};
        return graphics_frame_event(&ses, &frame, &ev);
    }
    std::string clipboard() {
        char *t = clipboard_read_text();
        std::string out = t ? t : "";
        if (t) mem_free(t);
        return out;
    }
    // Pixels of the colour inside a rectangle of the surface.
    int count_colour(drawing_surface *s, int x1, int y1, int x2, int y2, long colour) {
        int n = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) n += memory_surface_pixel(s, x, y) == colour;
        return n;
    }
};

TEST_F(GraphicsViewSession, KeysOfImagesFramesAndDownloads) {
    show("text");
    int saved_anonymous = anonymous;
    anonymous = 1;
    struct {
        int key, flags, result;
        const char *what;
    } cases[] = {
        {'f', 0, 2, "the top frame stays where it is"},
        {'f', KBD_ALT, 0, "not with Alt"},
        {'I', 0, 2, "no image download in anonymous mode"},
        {'d', 0, 2, "no link download in anonymous mode"},
        {'D', KBD_ALT, 0, "not with Alt"},
        {'n', KBD_ALT, 0, "not with Alt"},
        {'N', KBD_ALT, 0, "not with Alt"},
        {'i', KBD_ALT, 0, "not with Alt"},
    };
    for (auto &c : cases) EXPECT_EQ(key(c.key, c.flags), c.result) << c.what;
    anonymous = saved_anonymous;
    ses.html.display_images = 0;
    EXPECT_EQ(key('*'), 1);
    EXPECT_EQ(ses.html.display_images, 1) << "* flips showing images";
    ses.html.images = 1;
    EXPECT_EQ(key('#'), 1);
    EXPECT_EQ(ses.html.images, 1) << "# formats once and puts the option back";
    doc->options.kind = format_kind_image;
    EXPECT_EQ(key('i'), 2) << "an image shown alone has no image to view";
}

TEST_F(GraphicsViewSession, SelectingTextCopiesItAndShowsItSwapped) {
    show("hello world<br>second line");
    std::vector<run_view> first = runs()[0];
    int right = first.back().x + first.back().width;
    // Less than 8 pixels is a click, not a selection.
    EXPECT_EQ(mouse(2, 2, B_LEFT | B_DOWN), 1);
    mouse(6, 6, B_LEFT | B_DRAG);
    mouse(6, 6, B_LEFT | B_UP);
    EXPECT_EQ(doc->selection_length, 0);
    EXPECT_EQ(clipboard(), "");
    // Forwards over the whole first line, then backwards over it: the same
    // bytes.  Where the separator byte 1 lies in the text, a space goes out.
    mouse(0, 2, B_LEFT | B_DOWN);
    mouse(right + 40, 4, B_LEFT | B_DRAG);
    EXPECT_EQ(mouse(right + 40, 4, B_LEFT | B_UP), 1);
    EXPECT_EQ(clipboard(), "hello world");
    mouse(right + 40, 4, B_LEFT | B_DOWN);
    mouse(0, 2, B_LEFT | B_DRAG);
    mouse(0, 2, B_LEFT | B_UP);
    EXPECT_EQ(clipboard(), "hello world");
    EXPECT_LT(doc->selection_length, 0);
    // A selection down into the second line keeps the line break.
    mouse(0, 2, B_LEFT | B_DOWN);
    int second_y = runs()[1][0].y + root()->lines[1]->head.y + 2;
    mouse(width_of("second") + 1, second_y, B_LEFT | B_UP);
    EXPECT_EQ(clipboard(), "hello world\nsecond");
    doc->search_text[5] = 1;
    mouse(0, 2, B_LEFT | B_DOWN);
    mouse(right + 40, 4, B_LEFT | B_UP);
    EXPECT_EQ(clipboard(), "hello world");
    // Drawn, the selected line shows in swapped colours (dark background).
    draw_graphics_frame(&term, &frame, 1);
    int h = first[0].height;
    int dark = count_colour(surface, 0, 0, right, h, 0x000000);
    EXPECT_GT(dark, right * h / 2) << "selection swapped";
    int second_dark = count_colour(surface, 0, h + 2, right, 2 * h, 0x000000);
    EXPECT_LT(second_dark, right * h / 2) << "the second line is not selected";
}

TEST_F(GraphicsViewSession, SearchMatchesShowUnlessSelected) {
    show("one word two word");
    char word[] = "WORD";
    ses.highlighted_search_word = word;
    draw_graphics_frame(&term, &frame, 1);
    ASSERT_NE(doc->search_text, nullptr);
    EXPECT_STREQ(doc->search_text, "one word two word");
    ASSERT_EQ(doc->match_count, 2);
    EXPECT_EQ(doc->match_positions[0], 4);
    EXPECT_EQ(doc->match_positions[1], 13);
    int h = runs()[0][0].height;
    int x1 = width_of("one "), x2 = width_of("one word");
    EXPECT_GT(count_colour(surface, x1, 0, x2, h, 0x000000), (x2 - x1) * h / 2) << "match swapped";
    EXPECT_LT(count_colour(surface, 0, 0, x1 - 1, h, 0x000000), (x1 - 1) * h / 2) << "plain text before it";
    // Selected, the first match shows in the run's own colours.
    doc->selection_start = 0;
    doc->selection_length = 8;
    draw_graphics_frame(&term, &frame, 1);
    EXPECT_LT(count_colour(surface, x1, 0, x2, h, 0x000000), (x2 - x1) * h / 2) << "selected match unmarked";
    EXPECT_GT(count_colour(surface, 0, 0, x1 - 2, h, 0x000000), (x1 - 2) * h / 2) << "selection swapped";
    ses.highlighted_search_word = nullptr;
}

TEST_F(GraphicsViewSession, PanningAndDraggingTheThumb) {
    std::string tall;
    for (int i = 0; i < 80; i++) tall += "line<br>";
    show(tall);
    ASSERT_EQ(doc->vscrollbar, 1);
    // The middle button pans: the page follows the pointer.
    EXPECT_EQ(mouse(100, 200, B_MIDDLE | B_DOWN), 0);
    EXPECT_EQ(ses.scroll_drag_state, 2);
    mouse(100, 50, B_MIDDLE | B_DRAG);
    EXPECT_EQ(vs.scroll_y, 150);
    EXPECT_EQ(vs.requested_scroll_y, 150);
    mouse(100, 50, B_MIDDLE | B_UP);
    EXPECT_EQ(ses.scroll_drag_state, 0);
    // A right press where there is no link pans too; a plain move ends it.
    mouse(100, 100, B_RIGHT | B_DOWN);
    EXPECT_EQ(ses.scroll_drag_state, 2);
    mouse(100, 100, B_MOVE);
    EXPECT_EQ(ses.scroll_drag_state, 0);
    // The thumb, grabbed and moved down the bar by 50 pixels.
    vs.scroll_y = 0;
    int L = doc->vscrollbar_length, start, end;
    scrollbar_thumb(L - 4, doc->height, L, 0, &start, &end);
    EXPECT_EQ(mouse(options.width - 6, start + 4, B_LEFT | B_DOWN), 0);
    EXPECT_EQ(ses.scroll_drag_state, 1);
    mouse(options.width - 6, start + 54, B_LEFT | B_DRAG);
    int thumb = end - start;
    // The grab keeps one pixel of slack: the thumb's new start is 51.
    EXPECT_EQ(vs.scroll_y, (doc->height - L) * 51 / ((L - 4) - thumb));
    EXPECT_EQ(frame.drawn_scroll_y, vs.scroll_y) << "drawn while dragging";
    mouse(options.width - 6, start + 54, B_LEFT | B_UP);
    EXPECT_EQ(ses.scroll_drag_state, 0);
}

// A view that moved is scrolled on the surface: the result is the same as
// drawing the page whole at the new position.
TEST_F(GraphicsViewSession, ScrollingMovesThePixels) {
    std::string tall = "<body bgcolor=\"#ffffff\">";
    for (int i = 0; i < 60; i++) tall += "line " + std::to_string(i) + "<hr size=" + std::to_string(1 + i % 5) + ">";
    show(tall + "</body>");
    draw_graphics_frame(&term, &frame, 1);
    drawing_surface *fresh = memory_driver.open_surface();
    ASSERT_NE(fresh, nullptr);
    terminal other{};
    other.drawing_surface = fresh;
    for (int step : {37, 100, -20, options.height + 50}) {
        vs.scroll_y += step;
        draw_graphics_frame(&term, &frame, 1);
        term.drawing_surface = fresh;
        frame.drawn_scroll_x = frame.drawn_scroll_y = -1;
        draw_graphics_frame(&other, &frame, 1);
        term.drawing_surface = surface;
        int differ = 0;
        for (int y = 0; y < options.height; y++)
            for (int x = 0; x < options.width; x++)
                differ += memory_surface_pixel(surface, x, y) != memory_surface_pixel(fresh, x, y);
        EXPECT_EQ(differ, 0) << "after moving by " << step;
    }
    memory_driver.close_surface(fresh);
}

TEST_F(GraphicsViewSession, StatusAndTitleLines) {
    bfu_init_fonts();
    ses.status_text = copy_text("Loading");
    draw_title_and_status(&term, &ses);
    int y = options.height - menu_font_size;
    int text_width = styled_text_width(bfu_style_normal, "Loading");
    EXPECT_GT(count_colour(surface, 0, y, text_width, options.height, 0x000000), 0) << "letters";
    EXPECT_EQ(count_colour(surface, text_width, y, options.width, options.height, background_color),
              (options.width - text_width) * menu_font_size)
        << "the rest of the line filled";
    // Drawn whole, the text is remembered so that the same text is not
    // drawn again; a clipped drawing is not remembered.
    redraw_title_and_status(&ses);
    EXPECT_STREQ(ses.last_drawn_status, "Loading");
    gfx_rect part = {0, 10, 0, 10}, saved;
    narrow_clip_area(surface, &saved, part.x1, part.y1, part.x2, part.y2);
    mem_free(ses.status_text);
    ses.status_text = copy_text("Done");
    redraw_title_and_status(&ses);
    EXPECT_EQ(ses.last_drawn_status, nullptr);
    surface->driver->clip_to(surface, &saved);
    // The title line: the back arrow at the left, in the inverted style.
    show("<title>T</title>page");
    draw_title_line(&frame);
    EXPECT_GT(ses.back_arrow_width, 0);
    EXPECT_EQ(styled_text_width(bfu_style_inverse, " <- "), ses.back_arrow_width);
    EXPECT_EQ(memory_surface_pixel(surface, options.width - 1, 0), foreground_color) << "the line's background";
    bfu_free_fonts();
}

// The address in the title line names the host the page came from: a user
// name that looks like a host is left out, and a host too long for the
// line keeps its end.
TEST_F(GraphicsViewSession, TheTitleLineAddressNamesTheRealHost) {
    bfu_init_fonts();
    text_style *style = bfu_style_inverse;
    const std::string evil = "evil.example";
    const std::string long_host = "www.bank.example." + std::string(200, 'a') + "." + evil;
    const int narrow = styled_text_width(style, ("http://..." + evil).c_str()), wide = 4000;
    const struct {
        std::string url;
        int room;
        std::string shown;
    } cases[] = {
        {"http://www.bank.example@127.0.0.1:8080/p", wide, "http://127.0.0.1:8080/p"},
        {"http://www.bank.example:secret@127.0.0.1/", wide, "http://127.0.0.1/"},
        {"ftp://user@h/pub/", wide, "ftp://h/pub/"},
        {"http://h/a@b", wide, "http://h/a@b"},
        {"mailto:x@h?body=http://a@b", wide, "mailto:x@h?body=http://a@b"},
        {std::string("http://h/post\x01") + "a=1", wide, "http://h/post"},
        {"http://" + long_host + "/login", narrow, "http://..." + evil},
        {"http://www.bank.example." + std::string(200, 'x') + "@" + evil + "/login", narrow,
         "http://" + evil + "/login"},
    };
    for (const auto &c : cases) {
        char *shown = title_line_address(c.url.c_str(), style, c.room);
        EXPECT_EQ(shown, c.shown) << c.url;
        mem_free(shown);
    }
    bfu_free_fonts();
}

// A click into a text field puts the caret under the pointer; the keys
// then edit the field at that place.
TEST_F(GraphicsViewSession, ClickPlacesTheCaretAndKeysEditThere) {
    show("<form><input name=a value=\"abcdef\" size=10></form>");
    ASSERT_EQ(doc->link_count, 1);
    document_link &l = doc->links[0];
    ASSERT_EQ(l.kind, link_field);
    text_run *run = nullptr;
    for (int i = 0; i < root()->count && !run; i++)
        for (int j = 0; j < root()->lines[i]->count; j++)
            if (is_text_run(root()->lines[i]->objects[j]) &&
                reinterpret_cast<text_run *>(root()->lines[i]->objects[j])->link_index == 0)
                run = reinterpret_cast<text_run *>(root()->lines[i]->objects[j]);
    ASSERT_NE(run, nullptr);
    int ox, oy;
    object_position(&run->head, &ox, &oy);
    int space = styled_char_width(run->style, ' ');
    ASSERT_GT(space, 0);
    int x = ox + space * 7 / 2, y = oy + 2;
    mouse(x, y, B_LEFT | B_DOWN);
    mouse(x, y, B_LEFT | B_UP);
    form_field_state *fs = lookup_field_state(&frame, l.form_field);
    EXPECT_EQ(vs.cursor_link, 0);
    EXPECT_EQ(fs->state, 3) << "after the third character";
    ASSERT_EQ(ses.field_editing, 1);
    EXPECT_EQ(doc->edited_object, &run->head);
    EXPECT_EQ(key('x'), 2) << "taken by the field and redrawn in place";
    EXPECT_STREQ(fs->value, "abcxdef");
    EXPECT_EQ(fs->state, 4);
}

} // namespace

namespace {

// The placed objects of a layout, one line each: kind, place, size and text.
void describe(placed_object *o, int depth, std::string *out) {
    const char *kind = is_text_run(o) ? "run" : is_line_object(o) ? "line" : is_area_object(o) ? "area"
                       : is_rule_object(o) ? "rule" : is_anchor_object(o) ? "anchor" : "object";
    *out += std::string(static_cast<size_t>(depth), ' ') + kind + " " + std::to_string(o->x) + "," +
            std::to_string(o->y) + " " + std::to_string(o->width) + "x" + std::to_string(o->height);
    if (is_text_run(o)) *out += " " + std::string(reinterpret_cast<text_run *>(o)->text);
    *out += "\n";
    if (!o->ops.children) return;
    static std::vector<std::pair<int, std::string *>> stack;
    stack.push_back({depth + 1, out});
    o->ops.children(o, [](placed_object *, placed_object *c) { describe(c, stack.back().first, stack.back().second); });
    stack.pop_back();
}

struct sliced_layout {
    cached_document *source;
    const std::string *html;
    formatted_document *document;
};

void lay_out(void *data) {
    sliced_layout *l = static_cast<sliced_layout *>(data);
    format_document_source(l->source, l->html->data(), l->html->data() + l->html->size(), l->document, 0);
}

void give_way(void) { coroutine_yield(); }

} // namespace

// A long page laid out in slices, with its first screen drawn between
// them as the view does, ends as the same layout as in one go: tables,
// lists, preformatted text, fields and missing pictures included.
TEST_F(GraphicsViewSession, ALayoutInSlicesEndsAsTheLayoutInOneGo) {
    options.margin = 3;
    std::string page = "<title>Long</title><h1>First words</h1>";
    for (int i = 0; page.size() < 200000; i++) {
        std::string n = std::to_string(i);
        page += "<table border=1><tr><th>Head " + n + "<td><a href=#r" + n + ">w" + n +
                "</a> words<tr><td colspan=2><tt>row " + n + "</tt></table><ul><li>An item " + n +
                " long enough to be wrapped onto a second line of the window, and more words</ul>"
                "<pre>pre " + n + "\n  indented</pre><p>Paragraph <img src=\"missing" + n + ".gif\" alt=\"Picture " +
                n + "\"> " + n;
        if (i % 50 == 0) page += " and <form><input name=f" + n + " size=8></form>";
        page += "</p>\n";
    }
    format(page);
    std::string whole;
    describe(doc->root, 0, &whole);
    formatted_document *one_go = doc;
    doc = nullptr;

    // The first screen, drawn while the rest is laid out.
    show(page.substr(0, 4096));
    formatted_document *sliced = new_formatted_document(&options);
    sliced_layout job = {&source, &page, sliced};
    coroutine *co = coroutine_create(lay_out, &job);
    ASSERT_NE(co, nullptr);
    parse_pause_hook = give_way;
    int slices = 0;
    format_options *saved_options = parse_options;
    formatted_document *saved_current = current_document;
    while (!coroutine_finished(co)) {
        coroutine_resume(co);
        slices++;
        // The view draws and measures with the formatter's state of the
        // layout left as it is.
        format_options *o = parse_options;
        formatted_document *c = current_document;
        parse_options = saved_options;
        current_document = saved_current;
        draw_graphics_frame(&term, &frame, 1);
        parse_options = o;
        current_document = c;
    }
    parse_pause_hook = nullptr;
    coroutine_free(co);
    EXPECT_GT(slices, 10);
    std::string in_slices;
    describe(sliced->root, 0, &in_slices);
    EXPECT_TRUE(in_slices == whole) << "the sliced layout differs from the one in one go";
    EXPECT_EQ(sliced->height, one_go->height);
    EXPECT_EQ(sliced->link_count, one_go->link_count);
    free_formatted_document(sliced);
    free_formatted_document(one_go);
}
