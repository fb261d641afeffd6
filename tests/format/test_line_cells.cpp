// The two forms of a line's cells: what the readers see of a packed line is
// what was written, through writes over packed runs, cuts, growth, moves
// between lines and the packing of lines that fall out of the open ring.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/formatted_document.h"
#include "format/text_lines.h"
#include "tests/format/format_fixture.h"

namespace {

constexpr text_cell blank = ' ' | 7 << 8;

class LineCells : public FormatTest {
  protected:
    text_part part{};
    LineCells() : FormatTest("line cells") {}
    void SetUp() override {
        FormatTest::SetUp();
        options.width = 80;
        doc = new_formatted_document(&options);
        part.document = doc;
        part.background = 0;
        init_list(part.measured_fields);
        first_link_to_check = 0;
    }
    void TearDown() override {
        if (part.spaces) mem_free(part.spaces);
        FormatTest::TearDown();
    }
    void put(int x, int y, const std::vector<text_cell> &cells) {
        ensure_line(&part, y);
        copy_cells(&part, x, y, static_cast<int>(cells.size()), cells.data());
    }
    void put_text(int x, int y, const char *text, int attribute = 7) {
        ensure_line(&part, y);
        set_text_cells(&part, x, y, static_cast<int>(std::strlen(text)), reinterpret_cast<const unsigned char *>(text),
                       attribute, 0);
    }
    // The line as each reader sees it; the three must agree.
    std::vector<text_cell> cells_of(int y) {
        const text_line &l = doc->lines[y];
        std::vector<text_cell> one, block(static_cast<size_t>(l.length)), runs;
        for (int x = 0; x < l.length; x++) one.push_back(line_cell(l, x));
        read_line_cells(l, 0, l.length, block.data());
        line_run_cursor at;
        line_run r;
        int expected_x = 0;
        while (next_line_run(l, &at, &r)) {
            EXPECT_EQ(r.x, expected_x);
            EXPECT_GT(r.count, 0);
            for (int i = 0; i < r.count; i++) {
                text_cell c = r.cell;
                if (r.bytes) c = r.cell | r.bytes[i];
                else if (r.pairs) c = pair_cell(r.pairs + 2 * i);
                else if (r.cells) std::memcpy(&c, r.cells + i, sizeof c);
                runs.push_back(c);
            }
            expected_x += r.count;
        }
        EXPECT_EQ(one, block) << "line " << y;
        EXPECT_EQ(one, runs) << "line " << y;
        return one;
    }
    std::string text_of(int y) {
        std::string s;
        for (text_cell c : cells_of(y)) s += static_cast<char>(cell_char(c));
        return s;
    }
    // Packed whole: not open, all its cells in its runs.
    bool packed(int y) { return !doc->lines[y].open && doc->lines[y].packed != nullptr; }
};

std::vector<text_cell> text_cells(const char *text, int attribute = 7) {
    std::vector<text_cell> v;
    for (const char *p = text; *p; p++) v.push_back(static_cast<unsigned char>(*p) | static_cast<text_cell>(attribute << 8));
    return v;
}

std::vector<text_cell> operator+(std::vector<text_cell> a, const std::vector<text_cell> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<text_cell> repeated(text_cell c, int n) { return std::vector<text_cell>(static_cast<size_t>(n), c); }

TEST_F(LineCells, PackedLinesReadAsWritten) {
    std::vector<text_cell> mixed;
    for (int i = 0; i < 40; i++) mixed.push_back(('a' + i % 26) | static_cast<text_cell>((i % 3 + 1) << 8));
    std::vector<text_cell> wide = {cell_char_bits(0x4E2D) | 7 << 8, cell_char_bits(cell_wide_tail) | 7 << 8,
                                   cell_char_bits(0x1F600) | 2 << 8, cell_char_bits(cell_wide_tail) | 2 << 8};
    std::vector<text_cell> cyrillic;
    for (uint32_t ch = 0x430; ch < 0x450; ch++) cyrillic.push_back(cell_char_bits(ch) | 7 << 8);
    std::vector<text_cell> cases[] = {
        repeated(blank, 1),                                                  // one blank
        repeated(blank, 5000),                                               // only blanks, past the short count
        repeated(blank, 63) + repeated(blank | 4 << 11, 64),                 // two runs at the count's edge
        repeated(blank, 230) + text_cells("nostrud ipsum excepteur"),        // a blank run, then text
        text_cells("a") + repeated(blank, 5) + text_cells("b") + repeated(blank, 6) + text_cells("c"),
        text_cells("|", 0x80 | 7) + text_cells(" x ", 3) + text_cells("|", 0x80 | 7) + repeated(blank, 100),
        mixed,                                                               // attributes change every cell
        wide + text_cells("ab") + wide,                                      // characters past 256
        cyrillic + repeated(cyrillic[3], 9) + cyrillic,                      // one block of code points
        text_cells("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"),
    };
    int y = 0;
    for (auto &c : cases) put(0, y++, c);
    pack_document_lines(doc);
    y = 0;
    for (auto &c : cases) {
        EXPECT_TRUE(packed(y)) << y;
        EXPECT_EQ(cells_of(y), c) << "case " << y;
        // A slice from inside the line.
        int from = static_cast<int>(c.size()) / 3, count = static_cast<int>(c.size()) / 2;
        std::vector<text_cell> slice(static_cast<size_t>(count));
        read_line_cells(doc->lines[y], from, count, slice.data());
        EXPECT_EQ(slice, std::vector<text_cell>(c.begin() + from, c.begin() + from + count)) << "case " << y;
        y++;
    }
}

TEST_F(LineCells, WritesOverPackedRunsAndPastTheEnd) {
    put(0, 0, repeated(blank, 200) + text_cells("end"));
    pack_document_lines(doc);
    ASSERT_TRUE(packed(0));
    put_text(50, 0, "middle");
    put_text(0, 0, "start");
    set_cell(&part, 210, 0, 'z' | 7 << 8);
    EXPECT_FALSE(packed(0));
    pack_document_lines(doc);
    std::string want = "start" + std::string(45, ' ') + "middle" + std::string(144, ' ') + "end" +
                       std::string(7, ' ') + "z";
    EXPECT_EQ(text_of(0), want);
    EXPECT_EQ(doc->lines[0].length, 211);
}

TEST_F(LineCells, LinesCutWhilePackedGrowWithBlanks) {
    put(0, 0, text_cells("abcdefgh") + repeated(blank, 50) + text_cells("tail"));
    pack_document_lines(doc);
    truncate_line(&part, 4, 0);
    EXPECT_TRUE(packed(0)) << "a cut needs no unpacking";
    EXPECT_EQ(text_of(0), "abcd");
    // What the cut left behind in the packed runs never comes back.
    ensure_line_length(&part, 70, 0);
    EXPECT_EQ(text_of(0), "abcd" + std::string(67, ' '));
    truncate_line(&part, 0, 0);
    pack_document_lines(doc);
    EXPECT_EQ(doc->lines[0].length, 0);
    EXPECT_EQ(text_of(0), "");
}

// Frames and padding drawn down rows that were packed go into the runs as
// they are: the line stays packed and reads as if it had been opened.
TEST_F(LineCells, SmallChangesToPackedLinesKeepThemPacked) {
    std::vector<text_cell> wide = {cell_char_bits(0x4E2D) | 7 << 8, cell_char_bits(cell_wide_tail) | 7 << 8};
    std::vector<text_cell> mixed;
    for (int i = 0; i < 12; i++) mixed.push_back(('a' + i) | static_cast<text_cell>((i % 3 + 1) << 8));
    const text_cell frame = '|' | (0x80 | 7) << 8, line_cell_ = '-' | (0x80 | 7) << 8;
    const text_cell wide_cell = cell_char_bits(0x4E00) | 2 << 8;
    const std::vector<text_cell> lines[] = {
        repeated(blank, 300) + text_cells("words here"),
        text_cells("lorem ipsum dolor") + repeated(blank, 70) + mixed + wide + repeated(blank | 4 << 11, 90),
        mixed + wide + mixed,
    };
    struct edit {
        const char *what;
        int x, count;  // count 0: grow the line to x + 1
        text_cell cell;
    };
    const edit edits[] = {
        {"a frame at the start", 0, 1, frame},
        {"a frame inside blanks", 150, 1, frame},
        {"a frame on text", 5, 1, frame},
        {"a wide letter over an attribute change", 20, 1, wide_cell},
        {"a rule across runs", 10, 95, line_cell_},
        {"the last cell", -1, 1, frame},
        {"blanks past the end", 400, 0, 0},
    };
    for (bool cut : {false, true})
        for (const auto &base : lines)
            for (const auto &e : edits) {
                SCOPED_TRACE(std::string(e.what) + (cut ? ", line cut first" : ""));
                put(0, 0, base);
                pack_document_lines(doc);
                std::vector<text_cell> model = base;
                if (cut) {
                    truncate_line(&part, static_cast<int>(base.size()) - 7, 0);
                    model.resize(base.size() - 7);
                }
                int x = e.x < 0 ? static_cast<int>(model.size()) - 1 : e.x;
                if (e.count == 0) {
                    part.background = 2;
                    ensure_line_length(&part, x, 0);
                    part.background = 0;
                    // Padded with blanks of the line's own background (0),
                    // which then becomes the part's.
                    if (model.size() < static_cast<size_t>(x) + 1) model.resize(static_cast<size_t>(x) + 1, ' ');
                } else if (x + e.count <= static_cast<int>(model.size())) {
                    if (e.count == 1)
                        set_cell(&part, x, 0, e.cell);
                    else
                        set_cell_run(&part, x, 0, e.count, e.cell);
                    for (int i = 0; i < e.count; i++) model[static_cast<size_t>(x + i)] = e.cell;
                } else {
                    continue;
                }
                EXPECT_TRUE(packed(0));
                EXPECT_EQ(cells_of(0), model);
                EXPECT_EQ(doc->lines[0].background, e.count == 0 ? 2 : 0);
                // Opened again, the line holds the same.
                std::vector<text_cell> opened(open_line_cells(doc, 0), open_line_cells(doc, 0) + model.size());
                EXPECT_EQ(opened, model);
                truncate_line(&part, 0, 0);
                pack_document_lines(doc);
            }
    // The vertical lines of a table row go into each line at once.
    for (const auto &base : lines) {
        put(0, 0, base);
        pack_document_lines(doc);
        std::vector<text_cell> model = base;
        const int xs[] = {0, 3, 4, 150, static_cast<int>(base.size()) - 1};
        const text_cell cells[] = {frame, frame, wide_cell, frame, line_cell_};
        int n = base.size() > 150 ? 5 : 3;
        for (int i = 0; i < n; i++) model[static_cast<size_t>(xs[i])] = cells[i];
        set_cells_on_line(&part, 0, xs, cells, n);
        EXPECT_TRUE(packed(0));
        EXPECT_EQ(cells_of(0), model);
        truncate_line(&part, 0, 0);
        pack_document_lines(doc);
    }
}

TEST_F(LineCells, CellsMovedBetweenPackedLinesTakeTheirLinks) {
    put(0, 0, text_cells("lorem ") + text_cells("ipsum", 4) + repeated(blank, 20) + text_cells("dolor", 4));
    put_text(0, 1, "next");
    document_link *l = new_document_link(doc);
    for (int x : {6, 7, 8, 9, 10, 31, 32, 33, 34, 35}) append_link_position(l, x, 0);
    pack_document_lines(doc);
    move_line_tail(&part, 6, 0, 2, 1);
    EXPECT_EQ(text_of(0), "lorem ");
    EXPECT_EQ(text_of(1), "neipsum" + std::string(20, ' ') + "dolor");
    EXPECT_EQ(line_cell(doc->lines[1], 2), static_cast<text_cell>('i' | 4 << 8));
    ASSERT_EQ(l->position_count, 10);
    for (int j = 0; j < 10; j++) {
        EXPECT_EQ(link_position_at(l, j).y, 1);
        EXPECT_EQ(cell_char(line_cell(doc->lines[1], link_position_at(l, j).x)), cell_char("ipsumdolor"[j]));
    }
    pack_document_lines(doc);
    shift_line_right(&part, 1, 3);
    EXPECT_EQ(text_of(1), "   neipsum" + std::string(20, ' ') + "dolor");
    EXPECT_EQ(link_position_at(l, 0).x, 5);
    EXPECT_EQ(cell_char(line_cell(doc->lines[1], link_position_at(l, 9).x)), static_cast<uint32_t>('r'));
}

// A table writes its columns one after another into the same rows; with
// more rows than stay open, lines are packed and opened again between the
// columns.
TEST_F(LineCells, ColumnsWrittenAcrossMoreRowsThanStayOpen) {
    constexpr int rows = 3000;
    for (int column = 0; column < 3; column++)
        for (int y = 0; y < rows; y++) {
            std::string cell = "r" + std::to_string(y) + "c" + std::to_string(column);
            put_text(column * 30, y, cell.c_str(), column + 1);
        }
    pack_document_lines(doc);
    for (int y = 0; y < rows; y += 7) {
        std::string want;
        for (int column = 0; column < 3; column++) {
            std::string cell = "r" + std::to_string(y) + "c" + std::to_string(column);
            want.resize(static_cast<size_t>(column * 30), ' ');
            want += cell;
        }
        ASSERT_EQ(text_of(y), want);
        EXPECT_EQ(line_cell(doc->lines[y], 60) >> 8 & 7, 3u);
    }
}

// Every column of a long table packs each of its lines once more; the runs
// of the lines opened again must not pile up for the rest of the layout.
TEST_F(LineCells, ManyColumnsOverManyRowsKeepThePackedStoreSmall) {
    constexpr int rows = 3000, columns = 40, step = 10;
    long before = dbg_live_bytes();
    for (int column = 0; column < columns; column++)
        for (int y = 0; y < rows; y++) {
            std::string cell = "c" + std::to_string(column);
            put_text(column * step, y, cell.c_str(), column % 7 + 1);
        }
    pack_document_lines(doc);
    long unpacked = 4L * rows * columns * step;
    EXPECT_LT(dbg_live_bytes() - before, unpacked / 2);
    for (int y = 0; y < rows; y += 11) {
        std::string want;
        for (int column = 0; column < columns; column++) {
            want.resize(static_cast<size_t>(column * step), ' ');
            want += "c" + std::to_string(column);
        }
        ASSERT_EQ(text_of(y), want) << "line " << y;
        EXPECT_EQ(line_cell(doc->lines[y], (columns - 1) * step) >> 8 & 7, static_cast<unsigned>((columns - 1) % 7 + 1));
    }
}

// A line whose text stands far to the right keeps the padding before it in
// its runs while it is open; writes left of that, reads across it, cuts
// below it, packing and growing must all see the cells the primitives
// define.  Random edits of a few lines, some pushed out of the open lines
// between them, are checked against a plain model of each line.
TEST_F(LineCells, LinesWithPaddingHeldInTheirRunsReadAsAModel) {
    struct model_line {
        std::vector<text_cell> cells;
        int background = 0;
    };
    constexpr int lines = 3;
    std::vector<model_line> model(lines);
    auto pad = [&](model_line &m, int column) {
        if (static_cast<int>(m.cells.size()) > column) return;
        m.cells.resize(static_cast<size_t>(column) + 1, static_cast<text_cell>(' ' | m.background << 11));
        m.background = part.background;
    };
    std::mt19937 random(31);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Near the start of the line, or far out behind long padding.
    auto column = [&]() { return below(3) ? 1000 + below(4000) : below(300); };
    const text_cell frame = '|' | (0x80 | 7) << 8;
    for (int y = 0; y < lines; y++) ensure_line(&part, y);
    ensure_line(&part, 1100);
    for (int step = 0; step < 3000; step++) {
        int y = below(lines);
        model_line &m = model[static_cast<size_t>(y)];
        part.background = below(4);
        int x = column();
        switch (below(9)) {
        case 0:
        case 1: {
            std::string word = "w" + std::to_string(step);
            int attribute = below(7) + 1;
            put_text(x, y, word.c_str(), attribute);
            pad(m, x + static_cast<int>(word.size()) - 1);
            for (size_t i = 0; i < word.size(); i++)
                m.cells[static_cast<size_t>(x) + i] = static_cast<unsigned char>(word[i]) | static_cast<text_cell>(attribute << 8);
            break;
        }
        case 2:
            set_cell(&part, x, y, frame);
            pad(m, x);
            m.cells[static_cast<size_t>(x)] = frame;
            break;
        case 3: {
            int count = 1 + below(200);
            set_cell_run(&part, x, y, count, frame | 1 << 11);
            pad(m, x + count - 1);
            for (int i = 0; i < count; i++) m.cells[static_cast<size_t>(x + i)] = frame | 1 << 11;
            break;
        }
        case 4: {
            int xs[4], n = 0;
            for (int at = below(50); n < 4; at += 1 + below(1500)) xs[n++] = at;
            const text_cell cells[4] = {frame, frame, frame | 2 << 11, frame};
            set_cells_on_line(&part, y, xs, cells, n);
            for (int i = 0; i < n; i++) {
                pad(m, xs[i]);
                m.cells[static_cast<size_t>(xs[i])] = cells[i];
            }
            break;
        }
        case 5:
            ensure_line_length(&part, x, y);
            pad(m, x);
            break;
        case 6:
            if (below(3) == 0) {
                truncate_line(&part, x, y);
                if (static_cast<int>(m.cells.size()) > x) m.cells.resize(static_cast<size_t>(x));
            }
            break;
        case 7: {
            // Cells moved from one line to another, as a wrap moves them.
            int to = (y + 1) % lines, from_x = below(200), to_x = below(100);
            int n = static_cast<int>(m.cells.size()) - from_x;
            move_line_tail(&part, from_x, y, to_x, to);
            if (n > 0) {
                model_line &t = model[static_cast<size_t>(to)];
                std::vector<text_cell> moved(m.cells.begin() + from_x, m.cells.end());
                pad(t, to_x + n - 1);
                std::copy(moved.begin(), moved.end(), t.cells.begin() + to_x);
                m.cells.resize(static_cast<size_t>(from_x));
            }
            break;
        }
        default:
            if (below(2)) {
                pack_document_lines(doc);
            } else {
                // Other lines take the open places.
                for (int k = 0; k < 1100; k++) set_cell(&part, 0, lines + k, blank);
            }
        }
        ASSERT_EQ(doc->lines[y].length, static_cast<int>(m.cells.size())) << "step " << step;
        if (step % 10 == 0) {
            for (int k = 0; k < lines; k++)
                ASSERT_EQ(cells_of(k), model[static_cast<size_t>(k)].cells) << "step " << step << " line " << k;
        }
        ASSERT_EQ(doc->lines[y].background, m.background) << "step " << step;
    }
    pack_document_lines(doc);
    for (int k = 0; k < lines; k++) EXPECT_EQ(cells_of(k), model[static_cast<size_t>(k)].cells);
}

// The padding of a line that is written far out is not made into cells.
TEST_F(LineCells, FarTextIsWrittenWithoutItsPadding) {
    part.background = 3;
    ensure_line(&part, 0);
    put_text(4000, 0, "far");
    const text_line &l = doc->lines[0];
    ASSERT_TRUE(l.open);
    EXPECT_LT((l.length - l.start) * sizeof(text_cell), 256u) << "cells held open";
    EXPECT_EQ(text_of(0), std::string(4000, ' ') + "far");
    EXPECT_EQ(line_cell(l, 3999), static_cast<text_cell>(' ' | 3 << 11)) << "padding takes the line's background";
    // Text just left of it joins the open cells; a frame far left goes into
    // the runs; a slice reads across both.
    put_text(3990, 0, "near");
    set_cell(&part, 2, 0, '|' | (0x80 | 7) << 8);
    std::vector<text_cell> slice(18);
    read_line_cells(l, 3985, 18, slice.data());
    std::string s;
    for (text_cell c : slice) s += static_cast<char>(cell_char(c));
    EXPECT_EQ(s, "     near      far");
    EXPECT_EQ(cell_char(line_cell(l, 2)), static_cast<uint32_t>('|'));
    EXPECT_LT((l.length - l.start) * sizeof(text_cell), 512u);
}

} // namespace
