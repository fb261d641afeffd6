// Whole documents through the parser and the text formatter: HTML in, lines
// of cells, links, form controls, anchors and the search index out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/part_format.h"
#include "format/search_index.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/neighbours.h"
#include "net/document_cache.h"
#include "tests/format/format_fixture.h"

namespace {

using lines_t = std::vector<std::string>;

// Sends HTML through the parser and formatter and checks the finished document: its lines, links,
// controls, anchors, code page and search index. A test sets options, calls format, which drops
// the previous document and makes a new one at the same fixed URL, and then reads doc. Long pages
// check that work and memory blocks stay in proportion to the input. Tests that call the parser's
// functions directly also have to put its shared state back.
class FormatDocument : public SourceFormatTest {
  protected:
    FormatDocument() : SourceFormatTest("formatting", "http://host/dir/page.html") {}
    void SetUp() override {
        SourceFormatTest::SetUp();
        // The expected lines and counts below are worked out for 30 columns, so changing this
        // changes nearly all of them.
        options.width = 30;
        options.margin = 0;
        options.text_color = 0xBFBFBF;
        options.link_color = 0xFFFFFF;
        options.visited_color = 0x00FFFF;
    }
    lines_t lines() {
        lines_t out;
        for (int y = 0; y < doc->height; y++) out.push_back(line_text(y));
        return out;
    }
    // Reads the characters under the link's positions in their order. Cells on several lines
    // follow each other with nothing between them.
    std::string link_cells(int i) {
        std::string s;
        document_link &l = doc->links[i];
        for (int j = 0; j < l.position_count; j++)
            s += static_cast<char>(line_cell(doc->lines[link_position_at(&l, j).y], link_position_at(&l, j).x) & 0xFF);
        return s;
    }
};

TEST_F(FormatDocument, LaysOutTextAsLines) {
    // With 30 columns, "one two three four five six" has 27 and the next word would make 33, so it
    // wraps. A margin of 2 counts on both sides and leaves 26, one too few for "six". Four centred
    // letters get (30 - 4) / 2 = 13 blanks, at the right 26. Some wanted strings are split after
    // \x01 because a following a or b would be read as part of the hex number.
    struct {
        const char *what;
        int margin;
        const char *html;
        lines_t want;
    } cases[] = {
        {"wrapping", 0, "<p>one two three four five six seven eight</p>", {"one two three four five six", "seven eight"}},
        {"margins", 2, "<p>one two three four five six</p>", {"  one two three four five", "  six"}},
        {"centred", 0, "<center>abcd</center>", {"             abcd"}},
        {"right", 0, "<p align=right>abcd</p>", {"                          abcd"}},
        {"paragraphs", 0, "<p>a</p><p>b</p>", {"a", "", "b"}},
        {"entities", 0, "x &amp; y &lt;z&gt; &bogus;", {"x & y <z> &bogus;"}},
        {"preformatted", 0, "<pre>  a  b\n c</pre>", {"  a  b", " c"}},
        // Preformatted text gives up the page's margin but keeps the
        // indentation of the list, quote or definition it stands in; in a
        // list item it starts where the item's text does.
        {"pre gives up the margin", 3, "<p>t</p><pre>p</pre>", {"   t", "", " p"}},
        {"pre in a list item", 3, "<ul><li>item<pre>code\n  two</pre></ul>", {"     *\x01item", "", "       code", "         two"}},
        {"pre in a nested item", 0, "<ul><li>a<ul><li>b<pre>c</pre></ul></ul>",
         {"  *\x01" "a", "       *\x01" "b", "", "         c"}},
        // Cells have no raised or struck text: the marks tell what it means.
        {"marks", 0, "x<sup>2</sup> H<sub>2</sub>O <q>a <q>b</q></q>", {"x^2 H[2]O \"a 'b'\""}},
        {"struck", 0, "<s>old</s> <strike>x</strike>", {"[S:old:S] [S:x:S]"}},
        {"a mark closed by its block", 0, "<p>H<sub>2<p>O", {"H[2]", "", "O"}},
        {"pre in a quote", 3, "<blockquote><pre>q</pre></blockquote>", {"   q"}},
        {"pre in a definition", 0, "<dl><dd><pre>d</pre></dl>", {"        d"}},
        {"trailing empty lines go", 0, "<p>text</p><br><br><br>", {"text"}},
        {"nothing at all", 0, "<br><br>", {}},
    };
    for (auto &c : cases) {
        options.margin = c.margin;
        format(c.html);
        EXPECT_EQ(lines(), c.want) << c.what;
        // The document's width is that of its longest line with the indentation, not the 30
        // columns offered, and 0 for a page without lines.
        int widest = 0;
        for (auto &l : c.want) widest = std::max(widest, static_cast<int>(l.size()));
        EXPECT_EQ(doc->width, widest) << c.what;
    }
}

TEST_F(FormatDocument, FramesOfAFramesetKeepAtMostOneColumnOfMargin) {
    struct {
        int margin, want;
    } cases[] = {{3, 1}, {0, 0}};
    for (auto c : cases) {
        options.margin = c.margin;
        // The last argument is 1 for a document in a frame. A margin of 3 is then cut to 1, while
        // 0 stays 0 and is not raised.
        init_element_stack_from_options(url, &options, 1);
        EXPECT_EQ(bottom_element()->para.left_margin, c.want);
        EXPECT_EQ(bottom_element()->para.right_margin, c.want);
        // The test opened this element itself without a document, so it must take it off again, or
        // it would stay on the stack for the next case and count as a leak.
        remove_open_element(bottom_element());
    }
}

TEST_F(FormatDocument, PlainTextIsPreformattedWithEntitiesKept) {
    options.kind = format_kind_plain_text;
    // Set to show that it has no effect: the two blanks before a are the source's own, and c
    // starts at column 0.
    options.margin = 3;
    format("  a &amp; b\nc");
    EXPECT_EQ(lines(), (lines_t{"  a &amp; b", "c"}));
}

TEST_F(FormatDocument, TitleIsConvertedEvenInPlainText) {
    format("<html><head><title>A &amp; B</title></head><body>x</body></html>");
    EXPECT_STREQ(doc->title, "A & B");
    // The option stays set for the next format call. Plain text keeps entities in its body, but a
    // title still has its tags read and its entities converted.
    options.kind = format_kind_plain_text;
    format("<title>C &amp; D</title>");
    EXPECT_STREQ(doc->title, "C & D");
}

TEST_F(FormatDocument, LinksAreNumberedAndOwnTheirCells) {
    options.numbered_links = 1;
    format("see <a href=\"a.html\">first</a> and <a href=\"/b\" target=\"t\">second link</a>");
    // The numbers in brackets take room: the first line has 26 columns, and " link" would make 31.
    // They are not part of the links' cells, as the checks below show.
    EXPECT_EQ(lines(), (lines_t{"see [1]first and [2]second", "link"}));
    ASSERT_EQ(doc->link_count, 2);
    EXPECT_STREQ(doc->links[0].url, "http://host/dir/a.html");
    EXPECT_EQ(doc->links[0].number, 1);
    EXPECT_EQ(link_cells(0), "first");
    EXPECT_STREQ(doc->links[1].url, "http://host/b");
    EXPECT_STREQ(doc->links[1].target, "t");
    EXPECT_EQ(link_cells(1), "secondlink") << "cells follow the wrap, the blank at the break goes";
    ASSERT_NE(doc->line_first_link, nullptr);
    ASSERT_EQ(doc->height, 2);
    EXPECT_EQ(doc->line_first_link[1], &doc->links[1]);
}

TEST_F(FormatDocument, FormControlsBecomeLinksOfTheirKind) {
    format("<form action=\"/s\"><input name=q value=\"x\"><input type=checkbox name=c value=v>"
           "<select name=s><option>one<option>two</select><textarea name=t>a\r\nb</textarea>"
           "<input type=submit value=Go></form>");
    // Indexed by the kind of link, so each kind that occurs must be below 6.
    int kinds[6] = {};
    for (int i = 0; i < doc->link_count; i++) {
        ASSERT_NE(doc->links[i].form_field, nullptr);
        kinds[doc->links[i].kind]++;
        EXPECT_EQ(doc->links[i].url, nullptr);
    }
    EXPECT_EQ(kinds[link_field], 1);
    EXPECT_EQ(kinds[link_checkbox], 1);
    EXPECT_EQ(kinds[link_select], 1);
    EXPECT_EQ(kinds[link_area], 1);
    EXPECT_EQ(kinds[link_button], 1);
    int fields = 0;
    form_field *f;
    foreach (form_field, f, doc->form_fields) {
        fields++;
        if (f->type == field_textarea) {
            // The source has a carriage return and a line feed; the stored value keeps only the
            // line feed.
            EXPECT_STREQ(f->default_value, "a\nb");
        }
    }
    EXPECT_EQ(fields, 5);
}

// One link over tens of thousands of lines: every line break moves the
// link's last run only, and a walk of its positions searches for none of
// them, so the work counts grow with the lines, not with their square.
TEST_F(FormatDocument, ALinkOverManyLinesIsLaidOutAndWalkedOnceOverItsLines) {
    std::string html = "<a href=/long>";
    const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
    // Words of different lengths make the lines break at changing places. They average 6.2
    // characters with their blank, about 744000 in all, so 30 columns need well over 20000 lines.
    for (int i = 0; i < 120000; i++) html += words[i % 5];
    html += "</a>";
    // The counters run on through the whole program, so the work of this page is the difference
    // from here.
    link_run_work before = link_run_work_done;
    format(html);
    long long visited = link_run_work_done.runs_visited - before.runs_visited;
    ASSERT_EQ(doc->link_count, 1);
    const document_link *l = &doc->links[0];
    ASSERT_GT(doc->height, 20000);
    EXPECT_EQ(l->run_count, doc->height) << "one run per line";
    // Allows a few visited runs for each line. Going through all runs at each break would take
    // hundreds of millions.
    EXPECT_LT(visited, 8LL * doc->height);
    long long searches = link_run_work_done.searches;
    int line = 0, column = 0;
    for (int i = 0; i < l->position_count; i++, column++) {
        link_position p = link_position_at(l, i);
        // On a new line the expected column starts at 0 again, so the check below finds a gap
        // within a line as well as a wrong start.
        if (p.y != line) line = p.y, column = 0;
        ASSERT_EQ(p.x, column) << i;
    }
    EXPECT_EQ(line, doc->height - 1);
    // One search may be needed to find the start; after that each position has to follow from the
    // one before.
    EXPECT_LE(link_run_work_done.searches - searches, 1);
    int top, bottom;
    link_line_span(l, &top, &bottom);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, doc->height - 1);
}

TEST_F(FormatDocument, HundredThousandInputsGiveAControlAndACellRunEach) {
    std::string html = "<form action=/s>";
    for (int i = 0; i < 100000; i++) html += "<input name=q size=8>";
    html += "</form>";
    format(html);
    int fields = 0;
    form_field *f;
    foreach (form_field, f, doc->form_fields) {
        fields++;
        ASSERT_STREQ(field_action(f), "http://host/s");
    }
    EXPECT_EQ(fields, 100000);
    ASSERT_EQ(doc->link_count, 100000);
    // Three fields and two blanks take 3 * 9 + 2 = 29 columns. 100000 is 3 * 33333 + 1, so one
    // field is left for a last line: 33334 lines.
    EXPECT_EQ(doc->height, 100000 / 3 + 1) << "three fields of nine cells and their blanks fit in 30 columns";
    EXPECT_EQ(line_text(0), "_________ _________ _________");
    EXPECT_EQ(line_text(doc->height - 1), "_________");
    EXPECT_EQ(link_position_at(&doc->links[99999], 0).y, doc->height - 1);
}

// The controls of a document and their texts lie in a few blocks of its
// own, freed with it (the fixture checks that nothing stays); controls in a
// table's measuring passes are not kept there, and the table's controls
// still are.
TEST_F(FormatDocument, ControlsLieInAFewBlocksOfTheirDocument) {
    // Taken before the format call, when there is no document yet, so the difference below is all
    // that the new document holds.
    long before = dbg_live_blocks();
    std::string html = "<form action=/s>";
    for (int i = 0; i < 10000; i++) html += "<input name=q" + std::to_string(i) + " value=\"v " + std::to_string(i) + "\">";
    html += "<table><tr><td><input name=cell value=c><select name=s><option>a<option selected>b</select></table></form>";
    format(html);
    int fields = 0, stored = 0;
    form_field *f;
    foreach (form_field, f, doc->form_fields) {
        fields++;
        stored += (f->flags & field_in_store) != 0;
    }
    // The 10000 numbered inputs plus the input and the select in the table. A control kept from a
    // measuring pass would make the number larger.
    EXPECT_EQ(fields, 10002);
    EXPECT_EQ(stored, fields);
    ASSERT_NE(doc->field_store, nullptr);
    // Neither a control nor its one-line link is a block of its own.
    EXPECT_LT(dbg_live_blocks() - before, 200);
    // New controls go to the front of the list, so next is the last control of the page, the
    // select, and prev is the first, q0.
    form_field *select = static_cast<form_field *>(doc->form_fields.next);
    ASSERT_EQ(select->type, field_select);
    EXPECT_STREQ(select->default_value, "b");
    EXPECT_STREQ(select->extra->option_labels[1], "b");
    form_field *last = static_cast<form_field *>(doc->form_fields.prev);
    EXPECT_STREQ(last->name, "q0");
    EXPECT_STREQ(last->default_value, "v 0");
}

TEST_F(FormatDocument, AnchorsLandWhereTheirTextStarts) {
    format("<p>first</p><a name=\"here\"></a><p>second</p>");
    ASSERT_FALSE(list_empty(doc->anchors));
    named_anchor *a = static_cast<named_anchor *>(doc->anchors.next);
    EXPECT_STREQ(a->name, "here");
    // The lines are "first", an empty one and "second". The anchor stands between the paragraphs
    // but must not stay on the empty line.
    EXPECT_EQ(a->y, 2);
    EXPECT_EQ(lines()[static_cast<size_t>(a->y)], "second");
}

TEST_F(FormatDocument, CharsetFromTheHeaderWinsOverMeta) {
    char header[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=iso-8859-2\r\n";
    format("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">x", header);
    EXPECT_EQ(doc->code_page, find_codepage("iso-8859-2"));
    EXPECT_EQ(doc->code_page_status, 0);
    // A charset name that is not known counts as none, so the meta tag decides here although the
    // header comes first.
    char unknown[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=x-nothing\r\n";
    format("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">x", unknown);
    EXPECT_EQ(doc->code_page, find_codepage("koi8-r"));
    options.assumed_code_page = find_codepage("iso-8859-5");
    format("x");
    EXPECT_EQ(doc->code_page, options.assumed_code_page);
    // Status 1 tells that the code page was assumed; it was 0 when the header named it.
    EXPECT_EQ(doc->code_page_status, 1);
}

// A page that names no charset is read as UTF-8 when its bytes are valid
// UTF-8 beyond ASCII, else in the assumed code page.
TEST_F(FormatDocument, UndeclaredUtf8IsReadAsUtf8) {
    int latin1 = find_codepage("iso-8859-1");
    // One stray byte makes the whole text invalid as UTF-8, and plain ASCII gives no sign of it,
    // so both take the assumed page. With hard_assume the bytes are not consulted, and a charset
    // in the header comes before them.
    struct {
        const char *source;
        int hard_assume;
        const char *header;
        int code_page;
    } cases[] = {
        {"caf\xC3\xA9 \xD0\x9F", 0, nullptr, codepage_utf8},
        {"caf\xE9", 0, nullptr, latin1},
        {"plain ASCII", 0, nullptr, latin1},
        {"caf\xC3\xA9 but \xE9 too", 0, nullptr, latin1},
        {"caf\xC3\xA9", 1, nullptr, latin1},
        {"caf\xC3\xA9", 0, "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=koi8-r\r\n", find_codepage("koi8-r")},
    };
    options.assumed_code_page = latin1;
    options.terminal_code_page = codepage_utf8;
    for (auto &c : cases) {
        options.hard_assume = c.hard_assume;
        std::string header = c.header ? c.header : "";
        // A page without a header gets a null pointer, not an empty string.
        format(c.source, c.header ? header.data() : nullptr);
        EXPECT_EQ(doc->code_page, c.code_page) << c.source;
    }
    options.hard_assume = 0;
    free_formatted_document(doc);
    // Cleared so that the tear-down does not free the document a second time.
    doc = nullptr;
    // These tables do not go with the document, so they have to be freed before the tear-down
    // counts the blocks.
    free_xlat_tables();
}

TEST_F(FormatDocument, RefreshAndScripts) {
    options.scripts = 0;
    format("<meta http-equiv=refresh content=\"5; url=next.html\"><script src=s.js></script>x");
    EXPECT_EQ(doc->has_scripts, 0);
    // The address in the refresh must not become the base for links; that stays the page's own
    // URL.
    EXPECT_STREQ(doc->base_url, "http://host/dir/page.html");
}

TEST_F(FormatDocument, SearchIndexFollowsTheText) {
    format("<p>Hello   world</p><p>again</p>");
    ensure_search_index(doc);
    std::string s;
    for (int i = 0; i < doc->search_count; i++) s += static_cast<char>(search_entry_character(doc->search_entries[i]));
    // The blanks within the paragraph and the empty line between the two each come out as a single
    // blank.
    EXPECT_EQ(s, "HELLO WORLD AGAIN");
}

TEST_F(FormatDocument, MeasuringNestedCellsIsCached) {
    const std::string cell = "some cell text that wraps around";
    // Formatted only to get a document whose options can be used below.
    format("x");
    parse_options = &doc->options;
    init_element_stack_from_options(url, &doc->options, 0);
    // Stands for a cell of a table within a table, the case in which measured results are kept.
    table_nesting_level = 2;
    // No document is passed, so the text is measured but not written. The second call has the same
    // arguments and must give the same sizes; the third differs only in its width of 20.
    text_part *a = format_html_part(cell.data(), cell.data() + cell.size(), 0, 0, 10, nullptr, 3, 0, nullptr, 1);
    text_part *b = format_html_part(cell.data(), cell.data() + cell.size(), 0, 0, 10, nullptr, 3, 0, nullptr, 1);
    text_part *c = format_html_part(cell.data(), cell.data() + cell.size(), 0, 0, 20, nullptr, 3, 0, nullptr, 1);
    EXPECT_EQ(a->lines_used, b->lines_used);
    EXPECT_EQ(a->natural_width, b->natural_width);
    EXPECT_EQ(a->widest, b->widest);
    EXPECT_LT(c->lines_used, a->lines_used) << "a wider cell is measured anew";
    // Each returned part belongs to the caller, also when its numbers were already known.
    free_text_part(a);
    free_text_part(b);
    free_text_part(c);
    // The kept results outlive the parts, so they must go before the tear-down counts the blocks.
    clear_table_part_cache();
    table_nesting_level = 0;
    remove_open_element(bottom_element());
    // It points into the document, which the tear-down frees, so it has to be set back before the
    // next test parses something.
    parse_options = &default_format_options;
}

} // namespace
