// Text-mode tables: the scanner's grid, width hints, and whole tables laid
// out through the parser into cells and frame characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/search_index.h"
#include "format/table_model.h"
#include "html/element_stack.h"
#include "net/document_cache.h"
#include "tests/format/format_fixture.h"

namespace {

class Tables : public SourceFormatTest {
  protected:
    Tables() : SourceFormatTest("tables", "http://host/t.html") {}
    void SetUp() override {
        SourceFormatTest::SetUp();
        options.width = 40;
        options.tables = 1;
        options.text_color = 0xBFBFBF;
    }
    // Frame cells as their code-page-437 codes, text as itself.
    std::vector<std::vector<int>> cells() {
        std::vector<std::vector<int>> out;
        for (int y = 0; y < doc->height; y++) {
            std::vector<int> l;
            for (int x = 0; x < doc->lines[y].length; x++) l.push_back(line_cell(doc->lines[y], x));
            out.push_back(l);
        }
        return out;
    }
    std::string text(int y) { return y < doc->height ? line_text(y) : ""; }
    // The conversion tables a UTF-8 terminal needs are built by the test and
    // freed at its end, so it starts without the ones earlier tests left.
    void use_utf8_terminal() {
        free_xlat_tables();
        live_blocks = dbg_live_blocks();
        options.terminal_code_page = find_codepage("utf-8");
    }
    // The frame codes of a line, in order, skipping text and runs.
    std::vector<int> frame_codes(int y) {
        std::vector<int> out;
        for (int x = 0; x < doc->lines[y].length; x++) {
            text_cell c = line_cell(doc->lines[y], x);
            if (!(c & cell_frame_bit)) continue;
            int code = c & 0xFF;
            if (!out.empty() && out.back() == code && (code == 0xC4 || code == 0xCD || code == 0x20)) continue;
            out.push_back(code);
        }
        return out;
    }
};

using codes = std::vector<int>;

TEST_F(Tables, BorderedGridDrawsSingleLines) {
    format("<table border=1><tr><td>a<td>b<tr><td>c<td>d</table>");
    ASSERT_GE(doc->height, 5);
    EXPECT_EQ(frame_codes(0), (codes{0xDA, 0xC4, 0xC2, 0xC4, 0xBF}));
    EXPECT_EQ(frame_codes(2), (codes{0xC3, 0xC4, 0xC5, 0xC4, 0xB4}));
    EXPECT_EQ(frame_codes(4), (codes{0xC0, 0xC4, 0xC1, 0xC4, 0xD9}));
    EXPECT_NE(text(1).find('a'), std::string::npos);
    EXPECT_NE(text(3).find('d'), std::string::npos);
}

TEST_F(Tables, DoubleBorderWithSingleInnerLines) {
    format("<table border=2><tr><td>a<td>b<tr><td>c<td>d</table>");
    ASSERT_GE(doc->height, 5);
    EXPECT_EQ(frame_codes(0), (codes{0xC9, 0xCD, 0xD1, 0xCD, 0xBB}));
    EXPECT_EQ(frame_codes(4), (codes{0xC8, 0xCD, 0xCF, 0xCD, 0xBC}));
}

TEST_F(Tables, SpanningCellHasNoInnerLine) {
    format("<table border=1><tr><td colspan=2>wide cell<tr><td>a<td>b</table>");
    EXPECT_EQ(frame_codes(0), (codes{0xDA, 0xC4, 0xBF})) << "the inner junction is a plain line";
    EXPECT_EQ(frame_codes(1).size(), 2u) << "only the outer frame beside the spanning cell";
    EXPECT_EQ(frame_codes(2), (codes{0xC3, 0xC4, 0xC2, 0xC4, 0xB4}));
}

TEST_F(Tables, HeaderCellsAreBoldAndCentred) {
    format("<table><tr><th>H</th><td>a long cell text</td></tr><tr><td>xxxxxxxx</td><td>b</td></tr></table>");
    std::string first = text(0);
    size_t h = first.find('H');
    ASSERT_NE(h, std::string::npos);
    EXPECT_GT(h, 0u) << "centred in its column";
    EXPECT_TRUE(line_cell(doc->lines[0], h) & (8 << 8 << 3)) << "bright: bold";
}

TEST_F(Tables, BottomAlignedCellStartsLower) {
    options.width = 30;
    format("<table><tr><td valign=bottom>x</td><td>a b c d e f g h i j</td></tr></table>");
    int tall = 0;
    for (int y = 0; y < doc->height; y++)
        if (text(y).find('a') != std::string::npos || text(y).find('j') != std::string::npos) tall = y;
    int x_line = -1;
    for (int y = 0; y < doc->height; y++)
        if (!text(y).empty() && text(y)[0] == 'x') x_line = y;
    EXPECT_EQ(x_line, tall) << "bottom-aligned text sits on the row's last line";
}

TEST_F(Tables, EmptyBorderedTableTakesItsFrameLines) {
    format("<p>a</p><table border=1></table><p>b</p>");
    for (int y = 0; y < doc->height; y++)
        for (int x = 0; x < doc->lines[y].length; x++) EXPECT_FALSE(line_cell(doc->lines[y], x) & cell_frame_bit);
}

TEST_F(Tables, CentredAndOverwideTablesArePlaced) {
    options.width = 80;
    options.margin = 2;
    // Widths are pixels: (N + 3) / 7 columns.
    format("<table align=center width=210 border=1><tr><td>x</td></tr></table>");
    ASSERT_GE(doc->height, 1);
    EXPECT_EQ(line_cell(doc->lines[0], 25) & 0xFF, 0xDA) << text(0);
    options.margin = 0;
    format("<table width=700><tr><td>" + std::string(100, 'w') + "</td></tr></table>");
    EXPECT_EQ(text(0).find('w'), 0u) << "moved left to column 0";
    EXPECT_EQ(text(0).find(std::string(100, 'w')), 0u) << "and running past the right edge";
}

// A cell of CJK text can be as narrow as one wide character, so a table
// beside it fits the page instead of running past its edge.
TEST_F(Tables, ACellOfCJKTextWrapsToFitThePage) {
    use_utf8_terminal();
    std::string cjk;
    for (int i = 0; i < 30; i++) cjk += "\xE4\xB8\xAD";
    format("<table border=1><tr><td>" + cjk + "<td>some words in the second cell</table>");
    int wide = 0;
    for (int y = 0; y < doc->height; y++) {
        EXPECT_LE(doc->lines[y].length, 40) << y;
        for (int x = 0; x < doc->lines[y].length; x++) wide += cell_char(line_cell(doc->lines[y], x)) == 0x4E2Du;
    }
    EXPECT_EQ(wide, 30) << "every character is shown";
    EXPECT_GE(doc->height, 5) << "on several lines";
    free_formatted_document(doc);
    doc = nullptr;
    free_xlat_tables();
}

TEST_F(Tables, NestedTablesAndStrayText) {
    format("<table border=1><caption>Cap</caption><tr><td>out<td><table border=1><tr><td>in</table></table>");
    EXPECT_NE(text(0).find("Cap"), std::string::npos) << "stray text comes before the table";
    bool inner = false;
    for (int y = 0; y < doc->height; y++) inner |= text(y).find("in") != std::string::npos;
    EXPECT_TRUE(inner);
}

// Every pass over an outer table meets the tables inside it again, and a
// table read in one pass must not stand for another that starts at the same
// place: the inner table takes the outer cell's background only where the
// cell is placed, and a percentage width only within a known width.
TEST_F(Tables, NestedTablesLaidOutLikeTheSameTablesAlone) {
    struct {
        const char *nested, *alone, *text;
    } cases[] = {
        {"<table><tr><td bgcolor=\"#800000\"><table><tr><td>inner</table></table>",
         "<table><tr><td bgcolor=\"#800000\">inner</table>", "inner"},
        {"<table border=1><tr><td>a<td><table border=1 width=\"50%\"><tr><td>x<td>y</table><tr><td colspan=2 "
         "bgcolor=\"#000080\"><table><tr><td rowspan=2>tall<td>r1<tr><td>r2</table></table>",
         "<table><tr><td bgcolor=\"#000080\">tall</table>", "tall"},
    };
    options.color_mode = 2;  // document colours
    // The cells of the first place the word is shown, attributes and all.
    auto cells_of = [&](const char *html, const char *word) {
        format(html);
        std::vector<int> out;
        for (int y = 0; y < doc->height && out.empty(); y++) {
            size_t at = text(y).find(word);
            if (at == std::string::npos) continue;
            for (size_t i = 0; i < std::strlen(word); i++) out.push_back(line_cell(doc->lines[y], at + i));
        }
        return out;
    };
    for (const auto &c : cases) {
        std::vector<int> alone = cells_of(c.alone, c.text);
        std::vector<int> nested = cells_of(c.nested, c.text);
        ASSERT_FALSE(alone.empty()) << c.alone;
        EXPECT_EQ(nested, alone) << c.nested;
    }
}

// A table inside a cell ends at its own closing tag: text after it stays in
// the cell below it, and the next cell of the outer table stands beside it,
// however deep the tables go; one left open runs to the end of the outer.
TEST_F(Tables, InnerTablesEndAtTheirOwnClose) {
    auto where = [&](const char *word) {
        for (int y = 0; y < doc->height; y++) {
            size_t at = text(y).find(word);
            if (at != std::string::npos) return std::make_pair(y, static_cast<int>(at));
        }
        return std::make_pair(-1, -1);
    };
    format("<table><tr><td><table border=1><tr><td>inone</table>after<td valign=top>right</table>");
    EXPECT_EQ(where("right").first, where("inone").first - 1) << "beside the inner table's top frame";
    EXPECT_GT(where("right").second, where("inone").second);
    EXPECT_GT(where("after").first, where("inone").first + 1) << "below the inner table's bottom frame";
    EXPECT_LT(where("after").second, where("right").second);

    // Three deep, with a closing tag in a comment that is no end.
    format("<table><tr><td><table><tr><td><table border=1><tr><td>deep</table>mid<!-- </table> --></table>"
           "outer<td valign=top>R</table>");
    EXPECT_GT(where("mid").first, where("deep").first + 1);
    EXPECT_GT(where("outer").first, where("mid").first);
    EXPECT_EQ(where("R").first, where("deep").first - 1);
    EXPECT_GT(where("R").second, where("deep").second);

    format("<table><tr><td><table border=1><tr><td>open<td>cell</table>");
    ASSERT_GE(where("cell").first, 0);
    EXPECT_EQ(where("cell").first, where("open").first) << "the inner table takes the outer's rest";
    bool frame = false;
    const text_line &l = doc->lines[where("open").first];
    for (int x = where("open").second; x < where("cell").second; x++) frame |= (line_cell(l, x) & cell_frame_bit) != 0;
    EXPECT_TRUE(frame) << "a frame stands between the inner table's cells";
}

// On a page too narrow for a table its columns shrink to the widest piece
// that no break divides: a word, a word with a double blank after it, each
// CJK character, a word joined by hyphens and a comma.
TEST_F(Tables, ColumnsShrinkToTheirWidestUnbreakablePiece) {
    use_utf8_terminal();
    options.width = 20;
    format("<meta charset=utf-8><table border=1><tr><td>aaa bbbbb c<td>dd  eeee<td>\xe6\x97\xa5\xe6\x9c\xac"
           "\xe8\xaa\x9e<td>x-y-z,w</table>");
    ASSERT_GE(doc->height, 4);
    EXPECT_EQ(doc->lines[0].length, 1 + 5 + 1 + 4 + 1 + 2 + 1 + 7 + 1);
    bool whole = false;
    for (int y = 0; y < doc->height; y++)
        whole |= text(y).find("bbbbb") != std::string::npos && text(y).find("x-y-z,w") != std::string::npos;
    EXPECT_TRUE(whole);
}

TEST_F(Tables, SearchReadsEachCellAsABlock) {
    options.width = 14;
    format("<p>top</p><table><tr><td>aaaa bbbb<td>cccc dddd</table><p>end</p>");
    ensure_search_index(doc);
    std::string s;
    for (int i = 0; i < doc->search_count; i++) s += static_cast<char>(search_entry_character(doc->search_entries[i]));
    EXPECT_EQ(s, "TOP AAAA BBBB CCCC DDDD END");
}

// CJK text wraps without blanks; the search reads its lines as one text, so
// a word that a break divides is still found.
TEST_F(Tables, SearchReadsWrappedCJKTextWithoutGaps) {
    use_utf8_terminal();
    options.width = 10;
    // Eight wide characters on lines of five; "ab" and the next paragraph
    // keep their gaps.
    format("<p>\xE4\xB8\x80\xE4\xB8\x81\xE4\xB8\x82\xE4\xB8\x83\xE4\xB8\x84"
           "\xE4\xB8\x85\xE4\xB8\x86\xE4\xB8\x87 ab</p><p>\xE4\xB8\x88</p>");
    ASSERT_GE(doc->height, 2);
    ensure_search_index(doc);
    std::vector<int> s;
    for (int i = 0; i < doc->search_count; i++) s.push_back(search_entry_character(doc->search_entries[i]));
    EXPECT_EQ(s, (std::vector<int>{0x4E00, 0x4E01, 0x4E02, 0x4E03, 0x4E04, 0x4E05, 0x4E06, 0x4E07, ' ', 'A', 'B',
                                   ' ', 0x4E08}));
    free_formatted_document(doc);
    doc = nullptr;
    free_xlat_tables();
}

TEST(TableScanner, GridSpansAndHints) {
    long live = dbg_live_blocks();
    const unsigned char white[3] = {255, 255, 255};
    struct {
        const char *html;
        int columns, rows;
    } cases[] = {
        {"<td>only</td></table>", 1, 1},
        {"<tr><td>a<td colspan=0>b<td>dropped</table>", 2, 1},
        {"<tr><td>a<td>b<tr><td rowspan=3>c</table>", 2, 4},
        {"<tr><td colspan=2000 rowspan=60>x<td>y</table>", 1, 1},
        {"<colgroup span=3><col></colgroup><tr><td>a</table>", 1, 1},
    };
    for (auto &c : cases) {
        const char *end = c.html + std::strlen(c.html);
        const char *at;
        stray_html_range *strays;
        int stray_count;
        table_layout *t = scan_table(c.html, end, &at, white, 0, &strays, &stray_count);
        EXPECT_EQ(t->columns, c.columns) << c.html;
        EXPECT_EQ(t->rows, c.rows) << c.html;
        EXPECT_EQ(std::string(at, 8), "</table>") << c.html;
        if (std::strstr(c.html, "dropped")) {
            bool stray = false;
            for (int i = 0; i < stray_count; i++)
                stray |= std::string(strays[i].start, strays[i].end).find("dropped") != std::string::npos;
            EXPECT_TRUE(stray) << "a cell after a span to the end becomes stray HTML";
        }
        if (std::strstr(c.html, "col>")) {
            EXPECT_EQ(t->column_record_count, 1);
            EXPECT_EQ(t->column_records[0].group_start, 1);
        }
        mem_free(strays);
        free_table_layout(t);
    }
    table_layout *t = new_table_layout();
    struct {
        int old, add, want;
    } merges[] = {{40, 60, 50}, {-5, 60, -5}, {60, -3, -3}, {-3, -5, -4}};
    for (auto m : merges) {
        merge_column_width(t, 0, m.old, 1);
        merge_column_width(t, 0, m.add, 0);
        EXPECT_EQ(t->width_hints[0], m.want) << m.old << " + " << m.add;
    }
    struct {
        const char *attributes;
        int want;
    } widths[] = {{"width=\"*\"", -2}, {"width=\"3*\"", -5}, {"width=\"10000*\"", 7}, {"width=\"x*\"", 7}};
    for (auto w : widths) {
        int out = 7;
        read_cell_width_attribute(w.attributes, &out, 0);
        EXPECT_EQ(out, w.want) << w.attributes;
    }
    free_table_layout(t);
    EXPECT_EQ(dbg_live_blocks(), live);
}

} // namespace

// Links and anchors in wrapped, centred paragraphs and in table cells (one
// spanning rows beside centred neighbours) end where their text ends up:
// every link cell holds the link's text and every anchor sits at or above
// the word that follows it, however often the lines were cut, moved and shifted.
class LinePositions : public Tables {
  protected:
    std::string cell_text(int x, int y) {
        if (y < 0 || y >= doc->height) return "";
        if (x < 0) x = 0;  // an anchor met before a line starts
        std::string s;
        for (int i = x; i < doc->lines[y].length; i++) s += static_cast<char>(line_cell(doc->lines[y], i) & 0xFF);
        return s;
    }
    void expect_in_place(int links, int anchors) {
        int links_seen = 0;
        for (int i = 0; i < doc->link_count; i++) {
            document_link &l = doc->links[i];
            if (!l.url) continue;
            std::string want = std::string(std::strrchr(l.url, '/') + 1), got;
            for (int j = 0; j < l.position_count; j++) {
                char c = cell_text(link_position_at(&l, j).x, link_position_at(&l, j).y)[0];
                if (c != ' ') got += c;
            }
            EXPECT_EQ(got, want) << "link " << l.url;
            links_seen++;
        }
        EXPECT_EQ(links_seen, links);
        int anchors_seen = 0;
        named_anchor *a;
        foreach (named_anchor, a, doc->anchors) {
            // An anchor met before its line or cell starts sits a cell to the
            // left, and one that opens a paragraph or a cell may stay on a
            // line above the word: look down its column to the first text.
            int x = a->x < 0 ? 0 : a->x, y = a->y;
            if (y < doc->height && x < doc->lines[y].length && (line_cell(doc->lines[y], x) & cell_frame_bit)) x++;
            std::string at;
            for (; y < doc->height; y++) {
                at = cell_text(x, y);
                for (int i = x; i < doc->lines[y].length; i++)
                    if (line_cell(doc->lines[y], i) & cell_frame_bit) {
                        at.resize(static_cast<size_t>(i - x));
                        break;
                    }
                if (at.find_first_not_of(' ') != std::string::npos) break;
            }
            size_t word = at.find_first_not_of(' ');
            std::string want = std::string("w") + (a->name + 1);
            EXPECT_EQ(word == std::string::npos ? at : at.substr(word, want.size()), want) << "anchor " << a->name;
            anchors_seen++;
        }
        EXPECT_EQ(anchors_seen, anchors);
    }
};

TEST_F(LinePositions, LinksAndAnchorsFollowTheirTextThroughWrappingAndAlignment) {
    struct {
        const char *name;
        int width;
        bool table;
    } cases[] = {{"paragraphs", 40, false}, {"narrow paragraphs", 17, false}, {"table cells", 60, true},
                 {"narrow table cells", 30, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        options.width = c.width;
        std::string html;
        int n = 0;
        auto words = [&](int count) {
            std::string s;
            for (int k = 0; k < count; k++, n++) {
                std::string id = std::to_string(n);
                s += "<a name=a" + id + ">w" + id + "</a> filler <a href=\"/l" + id + "x" + id + "\">l" + id +
                     "x" + id + "</a> ";
            }
            return s;
        };
        if (!c.table) {
            for (int i = 0; i < 30; i++) html += std::string(i % 2 ? "<p align=center>" : "<p align=right>") + words(5);
        } else {
            html += "<table border=1>";
            for (int r = 0; r < 6; r++) {
                html += "<tr><td align=center>" + words(3) + "<td align=right>" + words(2);
                if (r % 3 == 0) html += "<td rowspan=3>" + words(4);
            }
            html += "</table>";
        }
        format(html);
        expect_in_place(n, n);
    }
}
