// Formatted documents: option comparison, links, anchors, framesets, the
// cell lines, colours and the search index, on documents built by hand.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "format/formatted_document.h"
#include "format/search_index.h"
#include "format/text_lines.h"
#include "tests/format/format_fixture.h"

namespace {

class DocumentRecords : public FormatTest {
  protected:
    text_part part{};
    DocumentRecords() : FormatTest("document records") {}
    void SetUp() override {
        FormatTest::SetUp();
        options.width = 80;
        doc = new_formatted_document(&options);
        part.document = doc;
        init_list(part.measured_fields);
        first_link_to_check = 0;
    }
    void TearDown() override {
        if (part.spaces) mem_free(part.spaces);
        FormatTest::TearDown();
    }
    void put_line(int y, const char *text, int attribute = 7) {
        set_text_cells(&part, 0, y, static_cast<int>(std::strlen(text)),
                       reinterpret_cast<const unsigned char *>(text), attribute, 0);
    }
    document_link *link_with_cells(int y, int from, int to) {
        document_link *l = new_document_link(doc);
        for (int x = from; x <= to; x++) append_link_position(l, x, y);
        return l;
    }
    void add_region(int x, int y, int width, int height) {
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
    b.aspect = 1.0001;
    EXPECT_EQ(compare_format_options(&a, &b), 0);
    b.aspect = 1.00011;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
    b.aspect = 0.0 / 0.0;
    EXPECT_EQ(compare_format_options(&a, &b), 1) << "NaN differs";
    b.aspect = 1.0;
    char upper[] = "MAIN", lower[] = "main";
    a.frame_name = upper;
    b.frame_name = lower;
    EXPECT_EQ(compare_format_options(&a, &b), 0);
    b.frame_name = nullptr;
    EXPECT_EQ(compare_format_options(&a, &b), 1);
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
        EXPECT_EQ(l->left, INT_MAX);
        EXPECT_EQ(l->top, INT_MAX);
        l->number = i + 1;
        l->url = copy_text(std::to_string(i).c_str());
    }
    EXPECT_EQ(doc->link_count, 65);
    for (int i = 0; i < 65; i++) EXPECT_STREQ(doc->links[i].url, std::to_string(i).c_str());
    EXPECT_EQ(new_document_link(nullptr), nullptr);
}

TEST_F(DocumentRecords, FramesetsKeepTheFirstTopLevelAndDropExtraFrames) {
    int widths[2] = {10, 20}, heights[2] = {5, 6};
    frameset_params spec{nullptr, 2, 2, widths, heights};
    frameset_layout *f = create_frameset_description(doc, &spec);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(doc->frameset, f);
    EXPECT_EQ(f->entries[3].width, 20);
    EXPECT_EQ(f->entries[3].height, 6);
    EXPECT_EQ(create_frameset_description(doc, &spec), nullptr) << "only the first top-level frameset counts";
    char name[] = "f", url[] = "http://x/";
    for (int i = 0; i < 5; i++) {
        frame_params frame{f, name, url, -1, -1};
        add_frame_entry(&frame);
    }
    EXPECT_EQ(f->fill_row, 2);
    frameset_layout *copy = clone_frameset_description(f);
    EXPECT_STREQ(copy->entries[3].url, "http://x/");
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
    a = &doc->links[0];
    EXPECT_EQ(link_position_at(a, 0).x, 7);
    EXPECT_EQ(link_position_at(&doc->links[1], 0).x, 0) << "other lines stay";
    truncate_line(&part, 9, 0);
    EXPECT_EQ(line_text(0), "     abcd");
    EXPECT_EQ(doc->links[0].position_count, 2) << "cells at column 9 and beyond go";
    EXPECT_EQ(doc->link_count, 2) << "the link itself stays";
}

TEST_F(DocumentRecords, MovingATailMovesLinksAndAnchors) {
    put_line(0, "one two");
    link_with_cells(0, 4, 6);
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

TEST(TerminalColors, NearestAndClashes) {
    EXPECT_EQ(nearest_terminal_color(0x000000, 16), 0);
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 16), 15);
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 8), 7);
    EXPECT_EQ(nearest_terminal_color(0xC0C0C0, 16), 7);
    EXPECT_EQ(nearest_terminal_color(0xFFFFFF, 16), 15) << "cached answer";
    EXPECT_EQ(color_distance(0x010203, 0x000000), 3 + 16 + 18);
    struct {
        int fg, bg, want;
    } cases[] = {{4, 0, 6}, {2, 2, 0}, {7, 7, 0}, {3, 5, 7}, {7, 0, 7}, {12, 0, 6}, {12, 8, 12}, {1, 6, 1}};
    for (auto c : cases) EXPECT_EQ(fix_color_clash(c.fg, c.bg), c.want) << c.fg << " on " << c.bg;
    // Grey text on black, bold: bright white on black.
    EXPECT_EQ(text_attribute(0xBFBFBF, 0, 1, 0, 0, 0), 7 | 64);
    EXPECT_EQ(text_attribute(0xBFBFBF, 0, 0, 0, 0, 1), 7 | 128) << "frame characters set bit 15";
    // A selected link: the page background on the link colour.
    EXPECT_EQ(link_selected_color(link_hyperlink, 0xFFFFFF, 0xBFBFBF, 0), 0 | 7 * 8);
    EXPECT_EQ(link_selected_color(link_field, 0xFFFFFF, 0xBFBFBF, 0), 7);
}

TEST_F(DocumentRecords, SearchIndexCollapsesBlanksAndUpcases) {
    put_line(0, "  hello   world  ");
    add_region(0, 0, INT_MAX, 1);
    ensure_search_index(doc);
    EXPECT_EQ(index_text(), "HELLO WORLD");
    ASSERT_NE(doc->search_line_first[0], nullptr);
    EXPECT_EQ(doc->search_line_first[0]->x, 2);
    search_entry *first = doc->search_entries;
    ensure_search_index(doc);
    EXPECT_EQ(doc->search_entries, first) << "a second search does not rebuild";
}

TEST_F(DocumentRecords, SearchIndexReadsRegionsOldestFirstAndFramesAsBlanks) {
    put_line(0, "ab");
    put_line(1, "cd");
    set_text_cells(&part, 0, 2, 5, reinterpret_cast<const unsigned char *>("x\xb3yz\xb3"), 7, 0);
    open_line_cells(doc, 2)[1] |= cell_frame_bit;
    open_line_cells(doc, 2)[4] |= cell_frame_bit;
    put_line(3, "after");
    add_region(0, 0, INT_MAX, 2);
    add_region(2, 2, 3, 1);  // a cell: "yz" and its border
    add_region(0, 2, 2, 1);  // the cell to its left: "x" and a border
    add_region(0, 3, INT_MAX, 1);
    ensure_search_index(doc);
    EXPECT_EQ(index_text(), "AB CD YZ X AFTER");
}

TEST_F(DocumentRecords, EmptyPageHasAnEmptyIndex) {
    ensure_search_index(doc);
    EXPECT_EQ(doc->search_count, 0);
    EXPECT_NE(doc->search_entries, nullptr);
}

} // namespace
