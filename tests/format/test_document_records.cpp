// Formatted documents: option comparison, links, anchors, framesets, the
// cell lines, colours and the search index, on documents built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "format/formatted_document.h"
#include "format/search_index.h"
#include "format/text_lines.h"
#include "tests/format/format_fixture.h"

namespace {

// Builds formatted documents by hand, without the parser, and checks the records they are made of.
// The fixture gives each test a new document 80 columns wide and a part that writes into it; the
// helpers add cells, links and regions. The tests then shift, cut or move cells and compare lines,
// links, anchors and the search index with the expected result. The base fixture counts memory
// blocks around all this, so a record that the document fails to free also fails the test.
class DocumentRecords : public FormatTest {
  protected:
    // Starts as all zeros, and the tests use the same coordinates for the part and for the
    // document's lines.
    text_part part{};
    DocumentRecords() : FormatTest("document records") {}
    void SetUp() override {
        // Has to come first: it takes the block count that the tear-down compares with, before the
        // document is allocated.
        FormatTest::SetUp();
        options.width = 80;
        doc = new_formatted_document(&options);
        part.document = doc;
        init_list(part.measured_fields);
        // Not a member of the fixture, so without this a value left by an earlier test would carry
        // over to the new document.
        first_link_to_check = 0;
    }
    void TearDown() override {
        // The part is not the document's, so its spaces are freed here, before the base class
        // compares the block counts.
        if (part.spaces) mem_free(part.spaces);
        FormatTest::TearDown();
    }
    void put_line(int y, const char *text, int attribute = 7) {
        set_text_cells(&part, 0, y, static_cast<int>(std::strlen(text)),
                       reinterpret_cast<const unsigned char *>(text), attribute, 0);
    }
    // Both ends are included: 2 to 5 gives four cells. The result points into doc->links, which
    // can move when another link is added, so take the address again after that.
    document_link *link_with_cells(int y, int from, int to) {
        document_link *l = new_document_link(doc);
        for (int x = from; x <= to; x++) append_link_position(l, x, y);
        return l;
    }
    void add_region(int x, int y, int width, int height) {
        // Allocated on the heap because the document takes the region over and frees it with
        // itself.
        text_region *r = mem_calloc_record(text_region);
        *r = text_region{nullptr, nullptr, x, y, width, height};
        add_to_list(doc->regions, r);
    }
    std::string index_text() {
        std::string s;
        for (int i = 0; i < doc->search_count; i++) s += static_cast<char>(search_entry_character(doc->search_entries[i]));
        return s;
    }
};

TEST_F(DocumentRecords, OptionsComparisonDecidesReuse) {
    format_options a{}, b{};
    a.aspect = 1.0;
    b.aspect = 1.0;
    b.used_code_page = 5;
    EXPECT_EQ(compare_format_options(&a, &b), 0) << "used_code_page is not compared";
    // The limit lies between the two differences tried: about 0.0001 still counts as equal,
    // 0.00011 does not.
    b.aspect = 1.0001;
    EXPECT_EQ(compare_format_options(&a, &b), 0);
    b.aspect = 1.00011;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
    // Comparisons with NaN are false, so a plain "difference greater than the limit" would call
    // this pair equal and reuse a document wrongly.
    b.aspect = 0.0 / 0.0;
    EXPECT_EQ(compare_format_options(&a, &b), 1) << "NaN differs";
    b.aspect = 1.0;
    char upper[] = "MAIN", lower[] = "main";
    a.frame_name = upper;
    b.frame_name = lower;
    EXPECT_EQ(compare_format_options(&a, &b), 0);
    // A name against no name is a difference, and the null must not be read as a string.
    b.frame_name = nullptr;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
    // Both names are null from here, which is equal again, so each check below depends on the one
    // field it changes.
    a.frame_name = nullptr;
    b.auto_refresh = 1;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
    b.auto_refresh = 0;
    b.link_color = 1;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
}

TEST_F(DocumentRecords, LinksGrowInStepsAndKeepTheirContents) {
    for (int i = 0; i < 65; i++) {
        document_link *l = new_document_link(doc);
        // INT_MAX and not 0, since 0 would be a real column or line and the new link has no cells
        // yet.
        EXPECT_EQ(l->left, INT_MAX);
        EXPECT_EQ(l->top, INT_MAX);
        l->number = i + 1;
        // The copy belongs to the document from here; the test frees none of them.
        l->url = copy_text(std::to_string(i).c_str());
    }
    EXPECT_EQ(doc->link_count, 65);
    // Goes through doc->links again instead of keeping the pointers from the first loop, since the
    // array may have moved as it grew.
    for (int i = 0; i < 65; i++) EXPECT_STREQ(doc->links[i].url, std::to_string(i).c_str());
    EXPECT_EQ(new_document_link(nullptr), nullptr);
}

TEST_F(DocumentRecords, FramesetsKeepTheFirstTopLevelAndDropExtraFrames) {
    int widths[2] = {10, 20}, heights[2] = {5, 6};
    // The null first member makes this a top-level frameset. Two columns and two rows give four
    // entries, stored row by row: entry 3 is row 1, column 1, so it has width 20 and height 6.
    frameset_params spec{nullptr, 2, 2, widths, heights};
    frameset_layout *f = create_frameset_description(doc, &spec);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(doc->frameset, f);
    EXPECT_EQ(f->entries[3].width, 20);
    EXPECT_EQ(f->entries[3].height, 6);
    EXPECT_EQ(create_frameset_description(doc, &spec), nullptr) << "only the first top-level frameset counts";
    char name[] = "f", url[] = "http://x/";
    // Five frames for four places: two fill row 0, two fill row 1, and fill_row then stands at 2,
    // past the last row. The fifth has nowhere to go and must not be written behind the entries.
    for (int i = 0; i < 5; i++) {
        frame_params frame{f, name, url, -1, -1};
        add_frame_entry(&frame);
    }
    EXPECT_EQ(f->fill_row, 2);
    frameset_layout *copy = clone_frameset_description(f);
    EXPECT_STREQ(copy->entries[3].url, "http://x/");
    // Compares addresses, not texts: the copy needs its own strings, because it is freed on its
    // own while f is freed with the document.
    EXPECT_NE(copy->entries[3].url, f->entries[3].url);
    free_frameset_description(copy);
}

TEST_F(DocumentRecords, CellsPadWithTheLineBackground) {
    part.background = 4;
    ensure_line(&part, 0);
    put_line(0, "");
    set_cell(&part, 10, 0, 'x' | 7 << 8);
    ASSERT_EQ(doc->lines[0].length, 11);
    for (int i = 0; i < 10; i++) EXPECT_EQ(line_cell(doc->lines[0], i), ' ' | 4 << 11);
    // Long lines grow past one step of cells.
    set_cell(&part, 300, 2, 'y');
    EXPECT_EQ(doc->height, 3);
    EXPECT_EQ(doc->lines[2].length, 301);
}

TEST_F(DocumentRecords, LinkCellsFollowShiftsAndCuts) {
    put_line(0, "abcdefgh");
    put_line(1, "ijkl");
    document_link *a = link_with_cells(0, 2, 5);
    link_with_cells(1, 0, 1);
    shift_line_right(&part, 0, 5);
    EXPECT_EQ(line_text(0), "     abcdefgh");
    // Taken again because adding the second link may have moved the array. The link began at
    // column 2, so after the shift by 5 its first cell is at 7.
    a = &doc->links[0];
    EXPECT_EQ(link_position_at(a, 0).x, 7);
    EXPECT_EQ(link_position_at(&doc->links[1], 0).x, 0) << "other lines stay";
    // The link now covers columns 7 to 10, so the cut at 9 leaves it 7 and 8.
    truncate_line(&part, 9, 0);
    EXPECT_EQ(line_text(0), "     abcd");
    EXPECT_EQ(doc->links[0].position_count, 2) << "cells at column 9 and beyond go";
    EXPECT_EQ(doc->link_count, 2) << "the link itself stays";
}

TEST_F(DocumentRecords, MovingATailMovesLinksAndAnchors) {
    put_line(0, "one two");
    link_with_cells(0, 4, 6);
    // Lives outside the document, so it could still point to an anchor of an earlier test's
    // document.
    anchor_marker = nullptr;
    add_named_anchor(doc, "there", 4, 0);
    move_line_tail(&part, 4, 0, 0, 1);
    EXPECT_EQ(line_text(0), "one ");
    EXPECT_EQ(line_text(1), "two");
    EXPECT_EQ(link_position_at(&doc->links[0], 0).x, 0);
    EXPECT_EQ(link_position_at(&doc->links[0], 0).y, 1);
    named_anchor *n = static_cast<named_anchor *>(doc->anchors.next);
    EXPECT_STREQ(n->name, "there");
    EXPECT_EQ(n->x, 0);
    EXPECT_EQ(n->y, 1);
}

// A link's cells as runs: (x, y, count) in order.
struct run3 {
    int x, y, count;
    bool operator==(const run3 &o) const { return x == o.x && y == o.y && count == o.count; }
};
// Lets the test library print the runs in a failed comparison as numbers and not as raw bytes.
std::ostream &operator<<(std::ostream &out, const run3 &r) {
    return out << "(" << r.x << "," << r.y << "," << r.count << ")";
}
std::vector<run3> runs_of(const document_link *l) {
    std::vector<run3> out;
    for (link_run r : link_runs(l)) out.push_back({r.x, r.y, r.count});
    return out;
}
// Appends cell by cell, so that joining neighbours into runs is the work of the code under test
// and not of the test.
void give_runs(document_link *l, const std::vector<run3> &runs) {
    for (const run3 &r : runs)
        for (int i = 0; i < r.count; i++) append_link_position(l, r.x + i, r.y);
}

TEST_F(DocumentRecords, LinkCellsStayMergedRunsThroughAppendsAndMoves) {
    struct move {
        int line, column, target, dx;
    };
    struct test_case {
        const char *what;
        std::vector<run3> given;
        std::vector<move> moves;
        std::vector<run3> runs;
        const char *flags;  // of the last move: t touches, s stays, g goes
    };
    const test_case cases[] = {
        {"cells side by side are one run", {{5, 0, 5}}, {}, {{5, 0, 5}}, ""},
        {"a run per line", {{5, 0, 5}, {0, 1, 3}}, {}, {{5, 0, 5}, {0, 1, 3}}, ""},
        {"a gap starts a run", {{5, 0, 5}, {11, 0, 1}}, {}, {{5, 0, 5}, {11, 0, 1}}, ""},
        {"a cell on the same line after others is one run with them", {{0, 0, 2}, {2, 0, 3}}, {}, {{0, 0, 5}}, ""},
        {"a wrapped tail goes to the next line", {{0, 0, 10}}, {{0, 6, 1, -6}}, {{0, 0, 6}, {0, 1, 4}}, "tsg"},
        {"a whole run wraps", {{3, 0, 4}}, {{0, 0, 1, -3}}, {{0, 1, 4}}, "tg"},
        {"a shift right", {{2, 0, 4}}, {{0, 0, 0, 5}}, {{7, 0, 4}}, "tsg"},
        {"a shift of the middle line of three", {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}}, {{1, 0, 1, 3}},
         {{0, 0, 4}, {3, 1, 4}, {0, 2, 4}}, "tsg"},
        {"a cut", {{2, 0, 4}, {0, 1, 3}}, {{0, 4, -1, 0}}, {{2, 0, 2}, {0, 1, 3}}, "ts"},
        {"a cut of a whole line joins the runs around it", {{0, 0, 3}, {0, 1, 2}, {3, 0, 2}}, {{1, 0, -1, 0}},
         {{0, 0, 5}}, "t"},
        {"a cut of everything", {{2, 0, 4}}, {{0, 0, -1, 0}}, {}, "t"},
        {"a cut right of every cell changes nothing", {{2, 0, 4}, {0, 1, 3}}, {{0, 9, -1, 0}},
         {{2, 0, 4}, {0, 1, 3}}, "ts"},
        {"another line is left alone", {{2, 0, 4}, {0, 1, 3}}, {{5, 0, 6, 1}}, {{2, 0, 4}, {0, 1, 3}}, ""},
        {"a moved tail joins the run it lands after", {{0, 1, 3}, {5, 0, 3}}, {{0, 5, 1, -2}}, {{0, 1, 6}}, "tg"},
        {"a tail split from the middle of a link keeps its place", {{0, 0, 4}, {0, 1, 8}, {0, 2, 4}},
         {{1, 5, 2, -5}}, {{0, 0, 4}, {0, 1, 5}, {0, 2, 3}, {0, 2, 4}}, "tsg"},
        {"a line broken twice", {{0, 0, 12}}, {{0, 8, 1, -8}, {0, 4, 1, -4}}, {{0, 0, 4}, {0, 1, 4}, {0, 1, 4}},
         "tsg"},
        {"a tail moved to a line above", {{0, 3, 6}}, {{3, 2, 1, 0}}, {{0, 3, 2}, {2, 1, 4}}, "tsg"},
        {"runs that go back up are found on their lines",
         {{0, 0, 3}, {0, 1, 3}, {10, 0, 3}, {10, 1, 3}},
         {{0, 10, 2, -10}}, {{0, 0, 3}, {0, 1, 3}, {0, 2, 3}, {10, 1, 3}}, "tsg"},
    };
    for (const test_case &c : cases) {
        SCOPED_TRACE(c.what);
        document_link *l = new_document_link(doc);
        give_runs(l, c.given);
        link_cells_moved m{false, false, false};
        // Each move overwrites the flags, so those compared below belong to the last one.
        for (const move &mv : c.moves) m = move_link_cells(l, mv.line, mv.column, mv.target, mv.dx);
        EXPECT_EQ(runs_of(l), c.runs);
        int cells = 0;
        for (const run3 &r : c.runs) cells += r.count;
        // The count is kept beside the runs, so a move or cut that changes the runs must change it
        // too.
        EXPECT_EQ(l->position_count, cells);
        if (!c.moves.empty()) {
            std::string flags = std::string(m.touches ? "t" : "") + (m.stays ? "s" : "") + (m.goes ? "g" : "");
            EXPECT_EQ(flags, c.flags);
        }
    }
}

TEST_F(DocumentRecords, ALinkOfOneLineNeedsNoBlockOfItsOwn) {
    long blocks = dbg_live_blocks();
    document_link *l = new_document_link(doc);
    // Counted after the link is made, because making it may allocate the array of links.
    blocks = dbg_live_blocks();
    give_runs(l, {{4, 7, 21}});
    EXPECT_EQ(dbg_live_blocks(), blocks);
    give_runs(l, {{0, 8, 3}});
    EXPECT_EQ(dbg_live_blocks(), blocks + 1) << "two lines take a block of runs";
    move_link_cells(l, 8, 0, -1, 0);
    EXPECT_EQ(dbg_live_blocks(), blocks) << "back to one run: the block goes";
    EXPECT_EQ(runs_of(l), (std::vector<run3>{{4, 7, 21}}));
    // The last of the 21 cells: 4 + 20 = 24.
    link_position p = link_position_at(l, 20);
    EXPECT_EQ(p.x, 24);
    EXPECT_EQ(p.y, 7);
}

// Random appends and moves against a plain list of cells: the runs, every
// position, the flags and the lines of the link must agree with it.
TEST_F(DocumentRecords, LinkRunsAgreeWithAListOfCells) {
    // A fixed seed, so a failing round fails in the same way on the next run.
    unsigned seed = 12345;
    auto next = [&](int n) {
        // Unsigned arithmetic wraps without harm. The result is taken from the upper bits, since
        // the low bits of such a generator repeat quickly; it lies between 0 and n - 1, and n must
        // not be 0.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        document_link *l = new_document_link(doc);
        std::vector<link_position> model;
        int x = 0, y = next(3);
        for (int step = 0; step < 60; step++) {
            int what = next(10);
            // Six steps in ten append cells and the others move or remove some, so links grow long
            // enough to be broken many times.
            if (what < 6) {
                int kind = next(8);
                // For the other kinds x and y stay where the last append ended, so the new cells
                // usually extend its run. Going back up needs y above 0, as there is no line to go
                // to otherwise.
                if (kind == 0) x += 1 + next(3);                   // a gap
                else if (kind == 1) x = next(5), y++;               // the next line
                else if (kind == 2 && y > 0) x = next(20), y -= 1 + next(y);  // back up
                int n = 1 + next(6);
                for (int i = 0; i < n; i++, x++) {
                    append_link_position(l, x, y);
                    model.push_back({x, y});
                }
            } else {
                int line = model.empty() ? 0 : model[static_cast<size_t>(next(static_cast<int>(model.size())))].y;
                int column = next(12);
                int kind = next(4);
                // The four kinds are removal, a shift within the line, a wrap to the next line,
                // and some line from 0 to y + 1.
                int target = kind == 0 ? -1 : kind == 1 ? line : kind == 2 ? line + 1 : next(y + 2);
                int dx = target < 0 ? 0 : next(9) - 4;
                // Within one line the cells only move right; to the left they could land on cells
                // that stay.
                if (target == line && dx < 0) dx = -dx;
                link_cells_moved want{false, false, false};
                std::vector<link_position> moved;
                for (link_position p : model) {
                    if (p.y == line) {
                        want.touches = true;
                        if (p.x >= column) {
                            if (target < 0) continue;
                            p = {p.x + dx, target};
                            want.goes = true;
                        }
                        // Tested after the move, so a cell shifted within its own line counts as
                        // going and as staying.
                        if (p.y == line) want.stays = true;
                    }
                    moved.push_back(p);
                }
                model = moved;
                link_cells_moved got = move_link_cells(l, line, column, target, dx);
                ASSERT_EQ(got.touches, want.touches);
                ASSERT_EQ(got.stays, want.stays);
                ASSERT_EQ(got.goes, want.goes);
            }
            // The runs the list makes, merged as the writers must keep them.
            std::vector<run3> runs;
            // Rebuilds the runs from nothing after each step, so a join missed or made wrongly by
            // the last change shows at once.
            for (link_position p : model) {
                if (!runs.empty() && runs.back().y == p.y && runs.back().x + runs.back().count == p.x) runs.back().count++;
                else runs.push_back({p.x, p.y, 1});
            }
            ASSERT_EQ(runs_of(l), runs) << "step " << step;
            ASSERT_EQ(l->position_count, static_cast<int>(model.size()));
            for (size_t i = 0; i < model.size(); i++) {
                link_position p = link_position_at(l, static_cast<int>(i));
                ASSERT_EQ(p.x, model[i].x) << i;
                ASSERT_EQ(p.y, model[i].y) << i;
            }
            // The loop above asks in order, which a remembered place can answer. A jump to some
            // other index checks that such a place is not trusted wrongly.
            if (!model.empty()) {
                size_t i = static_cast<size_t>(next(static_cast<int>(model.size())));
                ASSERT_EQ(link_position_at(l, static_cast<int>(i)).x, model[i].x) << "out of turn";
            }
            // With no cells the span must come back as INT_MAX and INT_MIN, the same start values
            // as here, so its top is then greater than its bottom.
            int top, bottom, want_top = INT_MAX, want_bottom = INT_MIN;
            for (link_position p : model) want_top = std::min(want_top, p.y), want_bottom = std::max(want_bottom, p.y);
            link_line_span(l, &top, &bottom);
            ASSERT_EQ(top, want_top);
            ASSERT_EQ(bottom, want_bottom);
        }
    }
}

TEST(TerminalColors, NearestAndClashes) {
    EXPECT_EQ(nearest_terminal_color(0x000000, 16), 0);
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 16), 15);
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 8), 7);
    EXPECT_EQ(nearest_terminal_color(0xC0C0C0, 16), 7);
    // Asked again after an answer for 8 colours, so a cache that ignored the number of colours
    // would give 7 here.
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 16), 15) << "cached answer";
    // The differences are 1, 2 and 3; their squares are weighted by 3, 4 and 2: 3 * 1 + 4 * 4 + 2
    // * 9 = 37.
    EXPECT_EQ(color_distance(0x010203, 0x000000), 3 + 16 + 18);
    struct {
        int fg, bg, want;
    } cases[] = {{4, 0, 6}, {2, 2, 0}, {7, 7, 0}, {3, 5, 7}, {7, 0, 7}, {12, 0, 6}, {12, 8, 12}, {1, 6, 1}};
    for (auto c : cases) EXPECT_EQ(fix_color_clash(c.fg, c.bg), c.want) << c.fg << " on " << c.bg;
    // Grey text on black, bold: bright white on black.
    EXPECT_EQ(text_attribute(0xBFBFBF, 0, 1, 0, 0, 0), 7 | 64);
    // The attribute sits above the 8 bits of the character, so its bit 7, which is 128, becomes
    // bit 15 of the cell.
    EXPECT_EQ(text_attribute(0xBFBFBF, 0, 0, 0, 0, 1), 7 | 128) << "frame characters set bit 15";
    // A selected link: the page background on the link colour.
    EXPECT_EQ(link_selected_color(link_hyperlink, 0xFFFFFF, 0xBFBFBF, 0), 0 | 7 * 8);
    EXPECT_EQ(link_selected_color(link_field, 0xFFFFFF, 0xBFBFBF, 0), 7);
}

TEST_F(DocumentRecords, SearchIndexCollapsesBlanksAndUpcases) {
    put_line(0, "  hello   world  ");
    // A width of INT_MAX takes in the whole line however long it is; code that adds it to x has to
    // mind the overflow.
    add_region(0, 0, INT_MAX, 1);
    ensure_search_index(doc);
    EXPECT_EQ(index_text(), "HELLO WORLD");
    ASSERT_NE(doc->search_line_first[0], nullptr);
    // The two leading blanks have no entries, so the first entry of the line is the H at column 2.
    EXPECT_EQ(doc->search_line_first[0]->x, 2);
    search_entry *first = doc->search_entries;
    ensure_search_index(doc);
    EXPECT_EQ(doc->search_entries, first) << "a second search does not rebuild";
}

TEST_F(DocumentRecords, SearchIndexReadsRegionsOldestFirstAndFramesAsBlanks) {
    put_line(0, "ab");
    put_line(1, "cd");
    set_text_cells(&part, 0, 2, 5, reinterpret_cast<const unsigned char *>("x\xb3yz\xb3"), 7, 0);
    // The cells were written with a plain attribute; this bit marks them as frame, and the index
    // then reads them as blanks.
    open_line_cells(doc, 2)[1] |= cell_frame_bit;
    open_line_cells(doc, 2)[4] |= cell_frame_bit;
    put_line(3, "after");
    add_region(0, 0, INT_MAX, 2);
    // Added before the region to its left, so YZ comes before X in the index: the order of adding
    // decides, not the column. The border in column 4 gives the blank between them.
    add_region(2, 2, 3, 1);  // a cell: "yz" and its border
    add_region(0, 2, 2, 1);  // the cell to its left: "x" and a border
    add_region(0, 3, INT_MAX, 1);
    ensure_search_index(doc);
    EXPECT_EQ(index_text(), "AB CD YZ X AFTER");
}

TEST_F(DocumentRecords, EmptyPageHasAnEmptyIndex) {
    ensure_search_index(doc);
    EXPECT_EQ(doc->search_count, 0);
    // An index without entries is still an allocated array, so a count of 0 goes with a pointer
    // that is not null.
    EXPECT_NE(doc->search_entries, nullptr);
}

} // namespace
