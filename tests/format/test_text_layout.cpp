// The text and line-break callbacks driven directly, as the parser drives
// them, on the element stack's bottom element: wrapping, alignment, margins,
// entities, links with their markers and cells, and anchors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/text_layout.h"
#include "format/text_lines.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/neighbours.h"

namespace {

// Feeds text straight to the layout calls and compares the cells, links and anchors left in a
// formatted_document with expected lines. A test sets its options, then calls start, which builds
// the document, the part and the bottom element; text, br and set_link drive the layout, and lines
// or link_cells read the result back. Much of the state is global, such as parse_options and the
// element stack, so start sets it and TearDown unwinds it before counting leaked blocks. Later
// fixtures switch to UTF-8 cells and compare two parts fed the same random text.
class TextLayout : public testing::Test {
  protected:
    long live_blocks = 0;
    format_options options{};
    formatted_document *doc = nullptr;
    text_part *part = nullptr;

    void SetUp() override {
        live_blocks = dbg_live_blocks();
        options.width = 20;
        options.text_color = 0xBFBFBF;
        options.link_color = 0xFFFFFF;
        options.terminal_code_page = 0;
    }
    // Starts a document and a part over the bottom element.
    void start(int margin = 0) {
        // The margin, like any option a test changes, has to be set before the document is made,
        // because from here on the layout reads doc->options through parse_options.
        options.margin = margin;
        doc = new_formatted_document(&options);
        parse_options = &doc->options;
        init_element_stack_from_options("http://host/page.html", &doc->options, 0);
        part = mem_calloc_record(text_part);
        part->document = doc;
        part->cursor_x = -1;
        part->link_counter = 1;
        init_list(part->measured_fields);
        // Both of these are globals that outlive a document; without the reset anchor_marker could
        // still point into the one freed by the test before.
        first_link_to_check = 0;
        anchor_marker = &doc->anchors;
        pending_line_break_absorbed = 1;
        clear_current_link_state();
    }
    // Also called by hand between the cases of a loop. It does not null part and doc, so such a
    // caller has to null them or call start again, or the automatic run would free them a second
    // time.
    void TearDown() override {
        clear_current_link_state();
        if (part) free_text_part(part);
        while (!list_empty(html_stack)) {
            top_element()->stop_mark = 0;
            remove_open_element(top_element());
        }
        // parse_options still points into doc, so it moves back to the defaults before the
        // document is freed.
        parse_options = &default_format_options;
        if (doc) free_formatted_document(doc);
        EXPECT_EQ(dbg_live_blocks(), live_blocks) << "layout leaked";
    }
    open_element *top() { return top_element(); }
    int text(const std::string &t) { return put_document_text(part, t.data(), static_cast<int>(t.size())); }
    void br() { end_text_line(part); }
    void set_link(const char *url) {
        if (top()->link) mem_free(top()->link);
        top()->link = copy_text(url);
    }
    // Keeps the low eight bits of a cell, which suits single-byte text but would mangle UTF-8
    // cells. Empty lines at the end are dropped, while empty ones between text stay.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int y = 0; y < doc->height; y++) {
            std::string s;
            for (int x = 0; x < doc->lines[y].length; x++) s += static_cast<char>(line_cell(doc->lines[y], x) & 0xFF);
            out.push_back(s);
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    // Follows the link's recorded positions, so a position left behind when a word wraps shows up
    // as a wrong character.
    std::string link_cells(int i) {
        std::string s;
        document_link &l = doc->links[i];
        for (int j = 0; j < l.position_count; j++)
            s += static_cast<char>(line_cell(doc->lines[link_position_at(&l, j).y], link_position_at(&l, j).x) & 0xFF);
        return s;
    }
};

using lines_t = std::vector<std::string>;

TEST_F(TextLayout, WrapsAtBlanksWithinTheWidth) {
    start();
    text("one two three four five six seven");
    br();
    EXPECT_EQ(lines(), (lines_t{"one two three four", "five six seven"}));
    EXPECT_EQ(part->natural_width, 33);
}

// A margin of 2 counts on both sides, so the edge lies at 18. Four words end at 17, and a fifth
// would reach 21.
TEST_F(TextLayout, MarginsIndentEveryLine) {
    start(2);
    text("aaa bbb ccc ddd eee");
    br();
    EXPECT_EQ(lines(), (lines_t{"  aaa bbb ccc ddd", "  eee"}));
}

TEST_F(TextLayout, LongWordStaysOnItsLineAndTheNextBlankBreaks) {
    start();
    text("abcdefghijklmnopqrstuvwxyz and more");
    br();
    EXPECT_EQ(lines(), (lines_t{"abcdefghijklmnopqrstuvwxyz", "and more"}));
}

// A word far wider than the line arrives in many pieces; each piece must not
// search the whole line again, and the blanks after the word must still
// break where they should.
TEST_F(TextLayout, MillionCharacterWordFormatsIntoItsOwnLine) {
    struct {
        const char *what;
        int margin, piece;
        std::string filler;
    } cases[] = {
        {"pieces of 256 after conversion", 0, 1000000, std::string(1000000, 'x')},
        {"within margins", 2, 1000000, std::string(100000, 'y')},
        {"one NUL byte at a time", 0, 1, std::string(200000, '\0')},
    };
    for (auto &c : cases) {
        start(c.margin);
        std::string pad(static_cast<size_t>(c.margin), ' ');
        text("abc ");
        for (size_t i = 0; i < c.filler.size(); i += static_cast<size_t>(c.piece))
            text(c.filler.substr(i, static_cast<size_t>(c.piece)));
        text(" de fgh ij klm nop qrs tuv");
        br();
        text("after");
        br();
        // After the long word, "de fgh ij klm nop" takes 17 cells and " qrs" would make 21. With
        // margins the edge is at 18, so "nop", which would end at 19, already moves down.
        lines_t want{pad + "abc", pad + c.filler, pad + "de fgh ij klm nop", pad + "qrs tuv", pad + "after"};
        if (c.margin) want = {pad + "abc", pad + c.filler, pad + "de fgh ij klm", pad + "nop qrs tuv", pad + "after"};
        EXPECT_EQ(lines(), want) << c.what;
        // The 30 is the text around the filler, 4 for "abc " and 26 for the tail.
        EXPECT_EQ(part->natural_width, static_cast<int>(c.filler.size()) + 2 * c.margin + 30) << c.what;
        TearDown();
        part = nullptr;
        doc = nullptr;
        live_blocks = dbg_live_blocks();
    }
}

// The blank would be the 21st cell. A break it causes must merge with the one from br, or an empty
// line would stand before "next".
TEST_F(TextLayout, TrailingBlankBeyondTheEdgeAddsNoEmptyLine) {
    start();
    text("12345678901234567890 ");
    br();
    text("next");
    br();
    EXPECT_EQ(lines(), (lines_t{"12345678901234567890", "next"}));
}

TEST_F(TextLayout, AlignmentShiftsFinishedLines) {
    struct {
        int align;
        // Five letters leave 15 free cells: centring puts 7 in front, rounding down, and right
        // alignment all 15. Justified text without a blank has nothing to stretch.
        const char *want;
    } cases[] = {{align_center, "       abcde"}, {align_right, "               abcde"}, {align_justify, "abcde"}};
    for (auto c : cases) {
        start();
        top()->para.align = c.align;
        text("abcde");
        br();
        EXPECT_EQ(lines(), (lines_t{c.want})) << c.align;
        TearDown();
        part = nullptr;
        doc = nullptr;
    }
}

TEST_F(TextLayout, EntitiesExpandUnlessPlainText) {
    start();
    // "&amp" converts even without its semicolon, while an unknown name stays as written: 10
    // characters up to it, 7 for "&bogus;" and 2 behind it give 19.
    EXPECT_EQ(text("a &amp; b &amp c &bogus; d"), 19) << "characters placed after conversion";
    br();
    EXPECT_EQ(lines(), (lines_t{"a & b & c &bogus; d"}));
    TearDown();
    options.kind = format_kind_plain_text;
    start();
    text("x &amp; y");
    br();
    EXPECT_EQ(lines(), (lines_t{"x &amp; y"})) << "plain text is preformatted and keeps entities";
}

// The two pieces with the same address join into one link. "see [1]this link or" takes 19 cells,
// so the second marker no longer fits and moves down together with its word.
TEST_F(TextLayout, NumberedLinksGetAMarkerOutsideTheLink) {
    options.numbered_links = 1;
    start();
    text("see ");
    set_link("http://host/a");
    text("this");
    text(" link");
    mem_free(top()->link);
    top()->link = nullptr;
    text(" or ");
    set_link("http://host/b");
    text("that");
    br();
    EXPECT_EQ(lines(), (lines_t{"see [1]this link or", "[2]that"}));
    ASSERT_EQ(doc->link_count, 2);
    EXPECT_EQ(doc->links[0].number, 1);
    EXPECT_STREQ(doc->links[0].url, "http://host/a");
    EXPECT_EQ(link_cells(0), "this link");
    EXPECT_EQ(link_cells(1), "that") << "cells follow the wrapped text";
    EXPECT_EQ(link_position_at(&doc->links[1], 0).y, 1);
}

// With braille set, the text before the area gains a ">" and the area gets its own line, though
// both would fit into 20 cells. The link covers the field's four cells alone.
TEST_F(TextLayout, BrailleTextAreaStartsOnANewLine) {
    options.braille = 1;
    start();
    form_field area{};
    area.type = field_textarea;
    text("before");
    top()->form_control = &area;
    text("____");
    top()->form_control = nullptr;
    br();
    EXPECT_EQ(lines(), (lines_t{"before>", "____"}));
    ASSERT_EQ(doc->link_count, 1);
    EXPECT_EQ(doc->links[0].kind, link_area);
    EXPECT_EQ(link_cells(0), "____");
}

TEST_F(TextLayout, AnchorBeforeALineBreakMovesToTheNextLine) {
    start();
    text("end of line");
    add_named_anchor(doc, "here", part->x_offset + part->cursor_x, part->cursor_y);
    br();
    text("next");
    br();
    named_anchor *a = static_cast<named_anchor *>(doc->anchors.next);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->y, 1);
}

// The second piece would end at cell 28 and is dropped whole, not cut at 20. The flag is global,
// so it is cleared again.
TEST_F(TextLayout, NoWrapDropsTextThatWouldPassTheEdge) {
    start();
    no_wrap = 1;
    text("short");
    text(" and a rather long tail");
    no_wrap = 0;
    br();
    EXPECT_EQ(lines(), (lines_t{"short"}));
}

} // namespace

// On a UTF-8 terminal text is laid out by columns: a wide character takes
// two cells and moves whole onto the next line, a combining mark joins the
// cell before it, even when it comes in a later piece of text.
class Utf8TextLayout : public TextLayout {
  protected:
    void SetUp() override {
        TextLayout::SetUp();
        options.terminal_code_page = find_codepage("utf-8");
    }
    // The tail cell of a wide character adds nothing to the string, so 20 such cells come back as
    // ten characters; cell counts therefore need their own check.
    std::vector<std::string> utf8_lines() {
        std::vector<std::string> out;
        for (int y = 0; y < doc->height; y++) {
            char *s = new_growing_string();
            int n = 0;
            for (int x = 0; x < doc->lines[y].length; x++) append_cell_utf8(&s, &n, cell_char(line_cell(doc->lines[y], x)));
            out.emplace_back(s, static_cast<size_t>(n));
            mem_free(s);
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
};

// Ten wide characters fill the 20 cells exactly, and the blank behind them is lost in the break.
// Eighteen letters and a blank leave one cell, too little for a wide character, which moves down.
// Cyrillic letters take two bytes but one cell, so 17 letters, a blank and two of them fit.
TEST_F(Utf8TextLayout, WideAndCombiningCharactersAtTheLineEnd) {
    const struct {
        std::vector<std::string> pieces;
        lines_t lines;
        int first_line_cells;
    } cases[] = {
        {{"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD"
          "\xE6\x96\x87 x"},
         {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD"
          "\xE6\x96\x87",
          "x"},
         20},
        {{"abcdefghijklmnopqr \xE4\xB8\xAD\xE6\x96\x87"}, {"abcdefghijklmnopqr", "\xE4\xB8\xAD\xE6\x96\x87"}, 18},
        {{"abcdefghijklmnopq \xD0\x96\xD0\xB6"}, {"abcdefghijklmnopq \xD0\x96\xD0\xB6"}, 20},
        {{"cafe\xCC\x81 ok"}, {"cafe\xCC\x81 ok"}, 7},
        {{"cafe", "\xCC\x81", " ok"}, {"cafe\xCC\x81 ok"}, 7},
        {{"abcdefghijklmnopqrs \xE4\xB8\xAD\xCC\x81"}, {"abcdefghijklmnopqrs", "\xE4\xB8\xAD\xCC\x81"}, 19},
        // A blank that a later piece puts a mark on is no break point.
        {{"abcdefghijklmnopq ", "\xCC\x81xyz"}, {"abcdefghijklmnopq \xCC\x81xyz"}, 21},
        {{"ab cdefghijklmnop ", "\xCC\x81xyz"}, {"ab", "cdefghijklmnop \xCC\x81xyz"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pieces[0]);
        start();
        for (const auto &p : c.pieces) text(p);
        br();
        EXPECT_EQ(utf8_lines(), c.lines);
        // Where 21 is expected, the marked blank is the only one and gives no break, so the line
        // stays too long. With an earlier blank the break falls there and leaves 2 cells.
        EXPECT_EQ(doc->lines[0].length, c.first_line_cells);
        TearDown();
        part = nullptr;
        doc = nullptr;
        SetUp();
    }
}

// CJK text has no blanks: a line breaks between any two wide characters,
// and between a wide one and a word beside it, but closing punctuation
// never starts a line and an opening bracket never ends one.
TEST_F(Utf8TextLayout, LinesBreakBetweenWideCharacters) {
    auto rep = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; i++) r += s;
        return r;
    };
    const std::string zh = "\xE4\xB8\xAD", wen = "\xE6\x96\x87", stop = "\xE3\x80\x82", open = "\xE3\x80\x8C",
                      close = "\xE3\x80\x8D", comma = "\xE3\x80\x81", ideographic_space = "\xE3\x80\x80";
    // Ten wide characters fill a line. A full stop in eleventh place cannot start the next line,
    // so the tenth character moves down with it. An opening bracket in tenth place moves down to
    // what it opens. After "ab " eight wide characters reach 19 cells, and the break falls behind
    // them, not at the earlier blank. The ideographic space is kept and behaves like closing
    // punctuation here.
    const struct {
        std::vector<std::string> pieces;
        lines_t lines;
    } cases[] = {
        {{rep(zh, 25)}, {rep(zh, 10), rep(zh, 10), rep(zh, 5)}},
        {{rep(zh, 9), rep(wen, 3)}, {rep(zh, 9) + wen, wen + wen}},
        {{rep(zh, 10) + stop + wen}, {rep(zh, 9), zh + stop + wen}},
        {{rep(zh, 10) + comma}, {rep(zh, 9), zh + comma}},
        {{rep(zh, 10) + ideographic_space + wen}, {rep(zh, 9), zh + ideographic_space + wen}},
        {{rep(zh, 9) + open + wen + close}, {rep(zh, 9), open + wen + close}},
        {{"abcdefghijklmnopqr" + zh + wen}, {"abcdefghijklmnopqr" + zh, wen}},
        {{rep(zh, 9) + "abc"}, {rep(zh, 9), "abc"}},
        {{rep(zh, 9) + "ab."}, {rep(zh, 9), "ab."}},
        {{rep(zh, 10) + "."}, {rep(zh, 9), zh + "."}},
        {{"ab " + rep(zh, 10)}, {"ab " + rep(zh, 8), zh + zh}},
        {{"(" + rep(zh, 12)}, {"(" + rep(zh, 9), zh + zh + zh}},
        {{"abcdefghijklmnop '" + zh + "'"}, {"abcdefghijklmnop", "'" + zh + "'"}},
        {{rep(zh, 9) + "\xE2\x80\x9C" + wen + "\xE2\x80\x9D"}, {rep(zh, 9), "\xE2\x80\x9C" + wen + "\xE2\x80\x9D"}},
        // A wide character with a mark still breaks before it.
        {{rep(zh, 10), "\xCC\x81", wen}, {rep(zh, 10) + "\xCC\x81", wen}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pieces[0]);
        start();
        for (const auto &p : c.pieces) text(p);
        br();
        EXPECT_EQ(utf8_lines(), c.lines);
        for (int y = 0; y < doc->height; y++) EXPECT_LE(doc->lines[y].length, 20) << y;
        TearDown();
        part = nullptr;
        doc = nullptr;
        SetUp();
    }
    // Links keep their cells through such a break.
    start();
    text(rep(zh, 9));
    set_link("http://host/x");
    text(wen + wen);
    br();
    EXPECT_EQ(utf8_lines(), (lines_t{rep(zh, 9) + wen, wen}));
    ASSERT_EQ(doc->link_count, 1);
    ASSERT_EQ(doc->links[0].position_count, 4);
    EXPECT_EQ(link_position_at(&doc->links[0], 2).y, 1);
    EXPECT_EQ(link_position_at(&doc->links[0], 2).x, 0);
    EXPECT_EQ(cell_char(line_cell(doc->lines[1], 0)), 0x6587u);
}

TEST_F(Utf8TextLayout, ALinkOwnsBothCellsOfAWideCharacter) {
    start();
    text("a ");
    set_link("http://host/x");
    text("\xE4\xB8\xAD");
    br();
    ASSERT_EQ(doc->link_count, 1);
    ASSERT_EQ(doc->links[0].position_count, 2);
    EXPECT_EQ(cell_char(line_cell(doc->lines[0], link_position_at(&doc->links[0], 0).x)), 0x4E2Du);
    EXPECT_EQ(cell_char(line_cell(doc->lines[0], link_position_at(&doc->links[0], 1).x)), cell_wide_tail);
}

// A character reference beyond 16 bits lays out as the character itself
// would: an emoji is one wide character, a lone surrogate one replacement
// character, never the reference's source or stray bytes.
TEST_F(Utf8TextLayout, ReferencesBeyondSixteenBitsAreCharacters) {
    // An emoji takes two cells, so with two letters and two blanks the line has 6; the replacement
    // character takes one, making 5. 0x110000 lies past 0x10FFFF, the last code point, so that
    // reference is not converted and its 10 characters stay as text.
    const struct {
        const char *text, *line;
        int cells;
    } cases[] = {
        {"a &#x1F600; b", "a \xF0\x9F\x98\x80 b", 6},
        {"a &#128512; b", "a \xF0\x9F\x98\x80 b", 6},
        {"&#x1F1E6;&#x1F1E7;", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xA7", 2},
        {"a &#xD800; b", "a \xEF\xBF\xBD b", 5},
        {"a &#x110000; b", "a &#x110000; b", 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        start();
        text(c.text);
        br();
        EXPECT_EQ(utf8_lines(), (lines_t{c.line}));
        EXPECT_EQ(doc->lines[0].length, c.cells);
        TearDown();
        part = nullptr;
        doc = nullptr;
        SetUp();
    }
}

// While measuring, text is placed in pieces and split at every break in one
// walk; the state it leaves must be the one the line-by-line way leaves:
// the text put on the line whole, then split while it passes the edge.
class MeasuringLayout : public Utf8TextLayout {
  protected:
    // Rounds of pieces of wide characters and brackets, and with `bytes`
    // pieces of plain ASCII too, placed both ways.
    void check(bool bytes);
    // The part laid out line by line. It is a member because a failing ASSERT leaves check at
    // once, and TearDown then still frees it.
    text_part *other = nullptr;
    void TearDown() override {
        if (other) free_text_part(other);
        other = nullptr;
        Utf8TextLayout::TearDown();
    }
    // Blanks at the start of an untouched line are skipped, and a piece of nothing else leaves the
    // part as it was. One blank is also dropped when the cursor already stands at the left margin.
    // The rest goes onto the line whole and is split afterwards.
    template <typename C> static void place_line_by_line(text_part *p, std::vector<C> c, int left, int edge) {
        size_t i = 0;
        while (p->cursor_x == -1 && i < c.size() && c[i] == ' ') i++;
        if (i == c.size()) return;
        if (p->cursor_x < left) p->cursor_x = left;
        if (c[i] == ' ' && p->cursor_x == left) i++;
        if (p->cursor_y + 1 > p->lines_used) p->lines_used = p->cursor_y + 1;
        int n = static_cast<int>(c.size() - i);
        set_text_cells(p, p->cursor_x, p->cursor_y, n, c.data() + i, 7, 1);
        p->cursor_x += n;
        pending_line_break_absorbed = 0;
        // The flag ends up telling of the last successful split alone. A 0 has to end the loop, or
        // a word without a break would keep it running for ever.
        while (p->cursor_x > edge && p->cursor_x > left) {
            int r = split_line(p);
            if (r == 0) break;
            pending_line_break_absorbed = r == 2;
        }
    }
};

TEST_F(MeasuringLayout, SplittingAtEveryBreakLeavesTheLineByLineState) { check(false); }

// Pieces of plain ASCII among them are split at their blanks without flags.
TEST_F(MeasuringLayout, SplittingBytesAtEveryBlankLeavesTheLineByLineState) { check(true); }

void MeasuringLayout::check(bool bytes) {
    // A blank, letters, wide characters (with their tails), an opening
    // bracket and a mark no line starts with.
    const uint32_t alphabet[] = {' ', 'a', 'b', 0x6F22, 0x300C, 0x3001};
    // The fixed seed repeats the same rounds on each run, so a round named in a failure can be
    // reproduced.
    unsigned seed = 12345;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int wrapped = 0;
    for (int round = 0; round < 400; round++) {
        start();
        int left = static_cast<int>(next(4));
        top()->para.left_margin = left;
        top()->para.right_margin = static_cast<int>(next(2));
        // Puts the edge between 0 and the left margin, so text placed there passes it and is split
        // wherever it can be. With a left margin of 3, a right one of 1 and a draw of 2, the width
        // is 3 and the edge 2.
        top()->para.width = top()->para.right_margin + static_cast<int>(next(static_cast<unsigned>(left) + 1));
        int edge = top()->para.width - top()->para.right_margin;
        part->document = nullptr;
        other = mem_calloc_record(text_part);
        *other = *part;
        // The plain copy shares the flag buffer and list links with part. It gets empty ones of
        // its own, or freeing both parts would free one buffer twice.
        other->spaces = nullptr;
        other->spaces_length = other->spaces_capacity = 0;
        init_list(other->measured_fields);
        int start_absorbed = static_cast<int>(next(2));
        for (int piece = 0, pieces = 1 + static_cast<int>(next(4)); piece < pieces; piece++) {
            std::vector<uint32_t> cells;
            bool ascii = bytes && next(3) != 0;
            for (int k = 0, n = static_cast<int>(next(12)); k < n; k++) {
                uint32_t c = alphabet[next(ascii ? 3 : 6)];
                cells.push_back(c);
                if (c >= 0x3000) cells.push_back(cell_wide_tail);
            }
            // Both ways use one global flag, so each starts from the same drawn value, and the
            // first result is saved before the second run.
            pending_line_break_absorbed = start_absorbed;
            if (ascii) {
                std::string text(cells.begin(), cells.end());
                place_text(part, reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
            } else {
                place_cells(part, cells.data(), static_cast<int>(cells.size()));
            }
            int absorbed = pending_line_break_absorbed;
            pending_line_break_absorbed = start_absorbed;
            // Bytes break at blanks alone, whatever stands before them.
            if (ascii)
                place_line_by_line(other, std::vector<unsigned char>(cells.begin(), cells.end()), left, edge);
            else
                place_line_by_line(other, cells, left, edge);
            SCOPED_TRACE("round " + std::to_string(round) + " piece " + std::to_string(piece));
            ASSERT_EQ(absorbed, pending_line_break_absorbed);
            ASSERT_EQ(part->cursor_x, other->cursor_x);
            ASSERT_EQ(part->cursor_y, other->cursor_y);
            ASSERT_EQ(part->lines_used, other->lines_used);
            ASSERT_EQ(part->widest, other->widest);
            ASSERT_EQ(part->last_blank, other->last_blank);
            // The two flag buffers may have grown to different lengths; a column beyond the end of
            // one counts as 0.
            int flags = std::max(part->spaces_length, other->spaces_length);
            for (int x = 0; x < flags; x++) {
                int a = x < part->spaces_length ? part->spaces[x] : 0, b = x < other->spaces_length ? other->spaces[x] : 0;
                ASSERT_EQ(a, b) << "flags of column " << x;
            }
        }
        wrapped += part->cursor_y > 1;
        free_text_part(other);
        other = nullptr;
        TearDown();
        part = nullptr;
        doc = nullptr;
        SetUp();
    }
    EXPECT_GT(wrapped, 100) << "most rounds break their text more than once";
}
