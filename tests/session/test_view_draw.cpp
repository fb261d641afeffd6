// Drawing formatted documents into a terminal's screen: text, form values,
// the current link's mark and cursor, search matches, fragments.
#include <cstring>

#include "html/forms.h"
#include "text_view_fixture.h"

namespace {

// Links are numbered in document order: 0 and 1 are the anchors, 2 the text field, 3 the password,
// 4 the checkbox and 5 the select. The tests use these numbers, and the columns of "hello one and
// two": "one" covers 6 to 8 and "two" starts at 14.
const char *form_page =
    "<p>hello <a href=a>one</a> and <a href=b>two</a></p><form><input name=q value=abc size=5>"
    "<input type=password value=secret1 size=5><input type=checkbox checked><select><option>red<option "
    "selected>blue</select></form>";

// An input of size=5 shows six cells here. The password has seven characters with its caret behind
// them, so it scrolls by 7 - 6 + 1 = 2 and shows five stars and the caret's blank cell.
TEST_F(TextView, DrawsTextFormValuesAndTheCurrentLink) {
    show(form_page);
    draw();
    EXPECT_EQ(row(0), "hello one and two");
    EXPECT_EQ(row(2), "abc___ *****_ [X] [blue]") << "values over the controls; the password scrolled to its caret";
    EXPECT_EQ(vs()->cursor_link, 0) << "the first link of the screen becomes current";
    int selected = doc()->links[0].selected_color & 0x7F;
    for (int x = 6; x < 9; x++) EXPECT_EQ(attr(x, 0), selected) << x;
    EXPECT_NE(attr(14, 0), selected) << "other links keep their colour";
    EXPECT_EQ(pt.t->cursor_x, 6);
    EXPECT_EQ(pt.t->cursor_y, frame->y);
    EXPECT_EQ(frame->link_background_count, 3);
}

TEST_F(TextView, MovingTheLinkRestoresTheOldMarkWithoutRedrawingText) {
    show(form_page);
    draw();
    int plain = attr(14, 0);
    vs()->requested_link = 1;
    // The X goes straight onto the terminal's screen and not into the document. A full drawing
    // would cover it with the h of "hello", so its survival shows which path draw took.
    screen_put_cell(pt.t, 0, frame->y, 'X');  // the fast path must not repaint the text
    draw();
    EXPECT_EQ(vs()->cursor_link, 1);
    EXPECT_EQ(attr(6, 0), plain) << "the old link's cells are put back";
    EXPECT_EQ(attr(14, 0), doc()->links[1].selected_color & 0x7F);
    EXPECT_EQ(row(0)[0], 'X') << "same scroll position: only marks and fields are drawn";
}

// A link far taller than the frame: drawing marks and keeps the cells in
// the frame only, and puts them back when the view moves on.
TEST_F(TextView, ALinkTallerThanTheFrameKeepsOnlyItsShownCells) {
    std::string html = "<p><a href=b>before</a></p><a href=x>";
    for (int i = 0; i < 3000; i++) html += "word" + std::to_string(i) + " ";
    html += "</a>";
    show(html);
    draw();
    vs()->requested_link = 1;
    draw();
    ASSERT_EQ(vs()->cursor_link, 1);
    const document_link &l = doc()->links[1];
    int selected = l.selected_color & 0x7F;
    ASSERT_GT(l.run_count, 100);
    // Counts what is really on the screen, so link_background_count is checked against the marked
    // cells themselves. The link has far more cells than the frame, and a count over the whole
    // link would not match.
    auto marked_cells = [&] {
        int n = 0;
        for (int y = 0; y < frame->height; y++)
            for (int x = 0; x < frame->width; x++)
                if (attr(x, y) == selected) n++;
        return n;
    };
    int shown = marked_cells();
    EXPECT_GT(shown, 0);
    EXPECT_EQ(frame->link_background_count, shown);
    link_position first = link_position_at(&l, 0);
    EXPECT_EQ(pt.t->cursor_x, frame->x + first.x);
    EXPECT_EQ(pt.t->cursor_y, frame->y + first.y);
    vs()->requested_scroll_y = 500;
    draw();
    EXPECT_EQ(vs()->scroll_y, 500);
    EXPECT_EQ(row(0).substr(0, 4), "word") << "the link fills the frame";
    shown = marked_cells();
    EXPECT_GT(shown, frame->width * frame->height / 2);
    EXPECT_EQ(frame->link_background_count, shown);
    vs()->requested_link = 0;
    vs()->requested_scroll_y = 0;
    draw();
    EXPECT_EQ(frame->link_background_count, 6);
    EXPECT_NE(attr(0, 2), selected) << "the marks went with the link";
}

TEST_F(TextView, FieldCaretPlacesTheCursor) {
    show(form_page);
    vs()->requested_link = vs()->cursor_link = 2;
    draw();
    EXPECT_EQ(pt.t->cursor_x, 3) << "caret after \"abc\"";
    EXPECT_EQ(pt.t->cursor_y, frame->y + 2);
}

TEST_F(TextView, PasswordFieldScrollsToItsCaret) {
    show("<form><input type=password value=abcdefg></form>");
    form_field *c = doc()->links[0].form_field;
    // The width is set by hand to five cells. With the caret at 7 the scroll is 7 - 5 + 1 = 3,
    // which leaves characters 3 to 6 as stars and the last cell for the caret.
    c->size = 5;
    form_field_state *s = lookup_field_state(frame, c);
    draw();
    EXPECT_EQ(s->scroll_column, 3);
    EXPECT_EQ(row(0).substr(0, 5), "****_");
}

TEST_F(TextView, HorizontalScrollPastShortLinesShowsTheFill) {
    show("<pre>short\nsomewhat longer line here</pre>");
    // Column 8 lies past the five letters of "short" and on the blank behind "somewhat", so the
    // second row begins with that blank. Cells beyond a line's end have to be the document's own
    // fill cell.
    vs()->requested_scroll_x = 8;
    draw();
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), " longer line here");
    EXPECT_EQ(cell(30, 0), static_cast<screen_cell>(doc()->fill_cell));
}

TEST_F(TextView, EmptyDocumentAndMissingDocumentDrawBlanks) {
    screen_put_cell(pt.t, 2, frame->y + 2, 'Z');
    draw();
    EXPECT_EQ(row(2), "") << "no document: blanks";
    show("");
    EXPECT_EQ(doc()->link_count, 0);
    draw();
    EXPECT_EQ(first_visible_link(frame), nullptr);
    EXPECT_EQ(last_visible_link(frame), nullptr);
    EXPECT_EQ(vs()->cursor_link, -1);
}

// Matches have a look of their own that the current link's mark cannot
// cancel: in colour black on yellow (on cyan where the cell lies on yellow
// already), in monochrome exchanged colours, or plain bold inside a mark
// that is itself reversed.
TEST_F(TextView, SearchMatchesStandOutEvenInsideTheCurrentLink) {
    terminal_profile profile = *pt.t->profile;
    // The terminal outlives this copy, even past a failed assertion.
    struct profile_back {
        terminal *t;
        const terminal_profile *own;
        // back is declared after profile and so destroyed before it: the terminal has its own
        // profile again while the copy still exists.
        ~profile_back() { t->profile = own; }
    } back{pt.t, pt.t->profile};
    pt.t->profile = &profile;
    for (int colour : {1, 0}) {
        profile.color = colour;
        show("<p>find the Word here and <a href=x>WORD</a> there</p>");
        if (ses.highlighted_search_word) mem_free(ses.highlighted_search_word);
        ses.highlighted_search_word = nullptr;
        // No real scroll position is -1, so draw paints the text again instead of just marks and
        // fields. This first drawing has no search word and gives the colours to compare with.
        frame->drawn_scroll_x = -1;
        draw();
        ASSERT_EQ(vs()->cursor_link, 0) << "the link is the current one";
        int plain = attr(9, 0), marked = attr(23, 0), bold = cell_bold >> 8;
        EXPECT_NE(plain, marked);
        ses.highlighted_search_word = copy_text("WORD");
        frame->drawn_scroll_x = -1;
        draw();
        // The low three bits hold the foreground and the next three the background, so 7 becomes 7
        // << 3 = 56.
        int swapped = ((plain & 7) << 3) | ((plain >> 3) & 7);
        int in_text = colour ? 3 << 3 : swapped;
        // The mark decides the case: on a background of 3 the match takes 6, or it would lie on
        // the colour already there. In monochrome a mark of 56 exchanges to 7, a value unmarked
        // text may have, and bold is what keeps the two apart.
        int in_link = colour ? (((marked >> 3) & 7) == 3 ? 6 << 3 : 3 << 3)
                             : ((marked & 7) << 3 | ((marked >> 3) & 7)) | bold;
        for (int x = 9; x < 13; x++) EXPECT_EQ(attr(x, 0), in_text) << colour << " " << x;
        for (int x = 23; x < 27; x++) {
            EXPECT_EQ(attr(x, 0), in_link) << colour << " " << x;
            EXPECT_NE(attr(x, 0), marked) << colour << " " << x;
            EXPECT_NE(attr(x, 0), plain) << colour << " " << x;
        }
        EXPECT_EQ(attr(14, 0), plain);
        EXPECT_EQ(frame->drawn_scroll_x, -1) << "a search forces the next drawing to start afresh";
    }
}

TEST_F(TextView, FragmentScrollsToItsAnchorInAnyCase) {
    std::string html;
    for (int i = 0; i < 30; i++) html += "<p>line " + std::to_string(i) + "</p>";
    html += "<a name=End>end</a>";
    show(html);
    EXPECT_GE(find_anchor_line(doc(), "end"), 50);
    frame->fragment_to_apply = copy_text("END");
    // The anchor is the document's last line, yet it comes to the top row: a fragment's scroll is
    // not held at the last page. The name moves from fragment_to_apply to fragment_applied, which
    // marks it as done.
    draw();
    EXPECT_EQ(vs()->scroll_y, find_anchor_line(doc(), "end"));
    EXPECT_EQ(row(0), "end");
    EXPECT_EQ(frame->fragment_to_apply, nullptr);
    ASSERT_NE(frame->fragment_applied, nullptr);
    EXPECT_STREQ(frame->fragment_applied, "END");
    EXPECT_EQ(find_anchor_line(doc(), "missing"), -1);
}

// Addresses carry an anchor's name with %XX escapes.
TEST_F(TextView, AnEscapedFragmentFindsItsAnchor) {
    std::string html;
    for (int i = 0; i < 30; i++) html += "<p>line " + std::to_string(i) + "</p>";
    html += "<a name=\"a b\">spaced</a><p>gap</p><p id=\"x/y\">slashed</p><p id=\"100%\">percent</p>";
    show(html);
    // Names are found as they stand too: the % of "100%" has no digits behind it and stays a plain
    // character. So does the cut escape in "a%2", which then matches no anchor.
    int spaced = find_anchor_line(doc(), "a b"), slashed = find_anchor_line(doc(), "x/y");
    int percent = find_anchor_line(doc(), "100%");
    ASSERT_GE(spaced, 50);
    ASSERT_GT(slashed, spaced);
    ASSERT_GT(percent, slashed);
    EXPECT_EQ(find_anchor_line(doc(), "a%20b"), spaced);
    EXPECT_EQ(find_anchor_line(doc(), "x%2fy"), slashed);
    EXPECT_EQ(find_anchor_line(doc(), "100%25"), percent);
    EXPECT_EQ(find_anchor_line(doc(), "a%2"), -1);
}

TEST_F(TextView, TextAreaLinesAndHardWrap) {
    struct {
        const char *text;
        int width, wrap;
        std::vector<std::string> lines;
        const char *after;
    } cases[] = {
        {"ab\ncd", 10, 0, {"ab", "cd"}, "ab\ncd"},
        {"one two three", 8, 1, {"one two", "three"}, "one two three"},
        {"abcdefghij", 4, 1, {"abcd", "efgh", "ij"}, "abcdefghij"},
        {"one two three", 8, 2, {"one two", "three"}, "one two\nthree"},
        {"", 5, 1, {""}, ""},
    };
    for (auto &c : cases) {
        // The split gets a copy because wrap 2 writes into the text: the blank after "two" becomes
        // a line break. With wrap 1 the lines are cut the same way and the text stays as it was.
        char *t = copy_text(c.text);
        textarea_line *lines = split_textarea_lines(t, c.width, c.wrap);
        std::vector<std::string> got;
        // An entry with a null start ends the list, and end points behind the last character.
        // Empty text still gives one entry, with start equal to end.
        for (int i = 0; lines[i].start; i++) got.emplace_back(lines[i].start, lines[i].end);
        EXPECT_EQ(got, c.lines) << c.text;
        EXPECT_STREQ(t, c.after) << c.text;
        mem_free(lines);
        mem_free(t);
    }
}

// In graphics mode a tab reaches to the next stop of eight columns: lines
// wrap where the columns run out, and an area scrolls to the side so that
// the caret's column shows.
TEST_F(TextView, GraphicsTextAreasCountATabToItsStop) {
    int saved = graphics_mode;
    graphics_mode = 1;
    struct {
        const char *text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"\tabcdefghij", 12, {"\tabcd", "efghij"}},
        {"ab\tcd\tef", 12, {"ab\tcd", "\tef"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
    };
    // A tab at column 0 takes eight columns, so four letters fill up the twelve. In "ab\tcd\tef"
    // the second tab would run from 10 to 16 and so moves to the next line.
    for (auto &c : cases) {
        char *t = copy_text(c.text);
        textarea_line *lines = split_textarea_lines(t, c.width, 1);
        std::vector<std::string> got;
        for (int i = 0; lines[i].start; i++) got.emplace_back(lines[i].start, lines[i].end);
        EXPECT_EQ(got, c.lines) << c.text;
        mem_free(lines);
        mem_free(t);
    }
    form_field field{};
    field.type = field_textarea;
    field.cols = 10;
    field.rows = 2;
    form_field_state state{};
    char value[] = "\t\tabc";
    state.value = value;
    state.state = 5;
    // The caret stands at column 8 + 8 + 3 = 19 of an area ten wide. Dropping one tab leaves it at
    // 11, still outside; dropping both brings it to 3. scroll_column counts the characters
    // dropped, here two.
    EXPECT_EQ(textarea_caret_cell(&field, &state), 3);
    EXPECT_EQ(state.scroll_column, 2) << "the two tabs scrolled away, abc and the caret shown";
    state.state = 0;
    EXPECT_EQ(textarea_caret_cell(&field, &state), 0);
    EXPECT_EQ(state.scroll_column, 0);
    graphics_mode = saved;
}

TEST_F(TextView, TextAreaShowsItsRows) {
    show("<form><textarea cols=6 rows=3>ab\ncdefgh</textarea></form>");
    ASSERT_EQ(doc()->link_count, 1);
    draw();
    document_link &l = doc()->links[0];
    int x = link_position_at(&l, 0).x, y = link_position_at(&l, 0).y;
    EXPECT_EQ(row(y).substr(x, 6), "ab____");
    EXPECT_EQ(row(y + 1).substr(x, 6), "cdefgh");
    EXPECT_EQ(row(y + 2).substr(x, 6), "______");
}

TEST_F(TextView, FramesetBordersJoin) {
    options.frames = 1;
    show("<frameset cols=\"10,*\" rows=\"3,*\"><frame src=a><frame src=b><frame src=c><frame src=d></frameset>");
    ASSERT_NE(doc()->frameset, nullptr);
    frameset_layout *fl = doc()->frameset;
    ASSERT_EQ(fl->columns, 2);
    ASSERT_EQ(fl->rows, 2);
    for (int i = 0; i < 4; i++) {
        fl->entries[i].width = i % 2 ? 29 : 10;
        fl->entries[i].height = i < 2 ? 3 : 6;
    }
    draw();
    // The mask keeps the frame bit and the character and drops the colour: 0xB3 is the upright
    // line, 0xC4 the level one and 0xC5 the cross.
    EXPECT_EQ(cell(10, 0) & 0x80FF, 0x80B3);
    EXPECT_EQ(cell(0, 3) & 0x80FF, 0x80C4);
    EXPECT_EQ(cell(10, 3) & 0x80FF, 0x80C5) << "the crossing";
    EXPECT_EQ(vs()->active_subframe, -1) << "no subframes yet";
}

}  // namespace
