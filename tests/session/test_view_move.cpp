// Movement of a text frame's view and current link, link selection and the
// view check, search, and the key tables.
#include <cstring>

#include "core/charsets.h"
#include "core/console.h"
#include "html/forms.h"
#include "session/key_dispatch.h"
#include "session/view_edit.h"
#include "session/view_links.h"
#include "session/view_move.h"
#include "session/view_search.h"
#include "terminal/event.h"
#include "text_view_fixture.h"

namespace {

// Line i holds "line i" with a link on every line listed.
std::string lines_with_links(int count, std::initializer_list<int> linked) {
    std::string html = "<pre>";
    // Inside pre each turn of the loop makes one line of the document, so a number in the list is
    // also the line its link stands on.
    for (int i = 0; i < count; i++) {
        bool link = false;
        for (int l : linked) link |= l == i;
        html += link ? "<a href=x" + std::to_string(i) + ">link " + std::to_string(i) + "</a>\n"
                     : "line " + std::to_string(i) + "\n";
    }
    return html + "</pre>";
}

constexpr int mod_ctrl_flag = 2;

// key goes through session_key_dispatch and calls no action itself, so a test also covers who
// takes the key first: the current field, the view or the session's table. link_line gives a line
// of the document, not a row of the screen, and -1 with no current link.
class Movement : public TextView {
  protected:
    int link_line() { return vs()->cursor_link < 0 ? -1 : link_position_at(&doc()->links[vs()->cursor_link], 0).y; }
    void key(int code, int mods = 0) {
        event ev = {EV_KBD, code, mods, 0};
        session_key_dispatch(&ses, &ev);
    }
    void keys(const char *text) {
        for (const char *p = text; *p; p++) key(*p);
    }
};

TEST_F(Movement, PagesAndLinksTable) {
    // 35 lines, links on lines 2, 5, 12, 14, 33; the frame is 10 lines high.
    show(lines_with_links(35, {2, 5, 12, 14, 33}));
    ASSERT_EQ(doc()->link_count, 5);
    struct step {
        view_action_fn action;
        int value;
        int scroll_y, line;  // line of the current link, -1 none
    } steps[] = {
        {next_link_or_line, 0, 0, 5},
        {next_link_or_line, 0, 10, 12},   // no further link on the screen: page down
        {next_link_or_line, 0, 10, 14},
        {next_link_or_line, 0, 20, -1},   // a page without links
        {next_link_or_line, 0, 30, 33},   // no current link: page down selects the next page's first
        {page_down, 0, 30, 33},           // last page: the last link of the screen, no scroll
        {previous_link_or_line, 0, 20, -1},
        {page_up, 0, 10, 14},
        {go_to_top, 0, 0, 2},
        {go_to_bottom, 0, 25, 33},
        {scroll_lines, 2, 25, 33},        // already on the last page
        {scroll_lines, -2, 23, -1},       // the link scrolled away and the screen has none
        {scroll_lines, -20, 3, 12},       // the last link of the new screen
        {page_up, 0, 0, 2},               // from 3: only lines 0-2 count
    };
    vs()->cursor_link = vs()->requested_link = 0;
    int i = 0;
    for (auto &s : steps) {
        s.action(&ses, frame, s.value);
        EXPECT_EQ(vs()->scroll_y, s.scroll_y) << "step " << i;
        EXPECT_EQ(link_line(), s.line) << "step " << i;
        EXPECT_EQ(vs()->requested_scroll_y, vs()->scroll_y) << "step " << i;
        EXPECT_EQ(vs()->requested_link, vs()->cursor_link) << "step " << i;
        i++;
    }
}

TEST_F(Movement, ShortDocumentsAndColumns) {
    show("<pre>a <a href=x>ab</a>\nlong long line\n\n</pre>");
    go_to_bottom(&ses, frame, 0);
    EXPECT_EQ(vs()->scroll_y, 0);
    EXPECT_EQ(vs()->cursor_link, 0);
    // At the far right one column of the longest line stays in view. The link, in columns 2 and 3,
    // is then off the screen, and a link that cannot be seen does not stay current.
    scroll_columns(&ses, frame, 100);
    EXPECT_EQ(vs()->scroll_x, doc()->width - 1) << "stops at width - 1";
    EXPECT_EQ(vs()->cursor_link, -1) << "the link left the visible columns";
    scroll_columns(&ses, frame, -100);
    EXPECT_EQ(vs()->scroll_x, 0);
}

TEST_F(Movement, CheckViewClampsAndCentres) {
    show(lines_with_links(100, {3, 60, 61, 62, 63, 64, 65, 66, 67, 99}));
    ASSERT_EQ(doc()->link_count, 10);
    // Link 12 of ten is past the end and becomes the last one, 9. Centring its line gives (99 +
    // 100) / 2 - 5 = 94, and the last full page starts at 100 - 10 = 90.
    vs()->cursor_link = 12;
    check_view(frame);
    EXPECT_EQ(vs()->cursor_link, 9);
    EXPECT_EQ(vs()->scroll_y, 90) << "centred on line 99, held at the last page";
    center_on_link_rows(frame, &doc()->links[0]);
    EXPECT_EQ(vs()->scroll_y, 0) << "(3 + 4) / 2 - 5 is below 0";
    vs()->scroll_y = 55;
    vs()->cursor_link = -1;
    check_view(frame);
    EXPECT_EQ(vs()->cursor_link, 1) << "the first link on the screen";
    EXPECT_EQ(vs()->requested_scroll_y, 0) << "the requested values are put back";
}

TEST_F(Movement, LinkUnderTheMouseAndItsOffset) {
    show("<p>aa <a href=x>first</a> <a href=y>second</a></p>");
    event ev = {EV_MOUSE, 5, 0, 0};
    document_link *l = link_at_cell(frame, &ev);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l - doc()->links, 0);
    // The start values differ from the expected ones, so the offsets must really be written.
    // "first" begins in column 3, and the mouse in column 5 is 5 - 3 = 2 cells into it.
    int dx = -1, dy = -1;
    EXPECT_EQ(link_click_offset(frame, l, &ev, &dx, &dy), 0);
    EXPECT_EQ(dx, 2);
    EXPECT_EQ(dy, 0);
    ev.x = 1;
    EXPECT_EQ(link_at_cell(frame, &ev), nullptr);
    EXPECT_EQ(link_click_offset(frame, l, &ev, &dx, &dy), 1);
    ev.x = 40;
    EXPECT_EQ(link_at_cell(frame, &ev), nullptr) << "outside the frame";
}

TEST_F(Movement, BrailleCursorWalksWordsAndLinks) {
    use_braille();
    show("<pre>one two\n  three <a href=x>four</a></pre>");
    vs()->braille_x = 1;
    braille_next_word(&ses, frame, 0);
    EXPECT_EQ(vs()->braille_x, 4);
    braille_next_word(&ses, frame, 0);
    EXPECT_EQ(vs()->braille_x, 2);
    EXPECT_EQ(vs()->braille_y, 1);
    braille_previous_word(&ses, frame, 0);
    EXPECT_EQ(vs()->braille_x, 4) << "from the start of a word to the previous word";
    EXPECT_EQ(vs()->braille_y, 0);
    vs()->braille_x = 6;
    braille_previous_word(&ses, frame, 0);
    EXPECT_EQ(vs()->braille_x, 4) << "from inside a word to its start";
    braille_next_link(&ses, frame, 0);
    EXPECT_EQ(vs()->cursor_link, 0) << "the link is the one under the braille cursor";
    EXPECT_EQ(vs()->braille_y, 1);
    EXPECT_EQ(vs()->braille_x, 8);
    braille_left(&ses, frame, 0);
    EXPECT_EQ(vs()->cursor_link, -1);
}

TEST_F(Movement, SearchWrapsAndStepsThroughMatchingLinks) {
    std::string html = "<pre>";
    for (int i = 0; i < 30; i++)
        html += i == 1 ? "<a href=a>needle a</a> <a href=b>other</a> <a href=c>needle c</a>\n" : "hay\n";
    show(html + "</pre>");
    // The view starts below the line that holds the matches, so a forward search has to pass the
    // end of the document to reach them.
    vs()->scroll_y = vs()->requested_scroll_y = 20;
    search_forward_ok(&ses, "NeEdLe");
    ASSERT_NE(ses.highlighted_search_word, nullptr);
    EXPECT_STREQ(ses.highlighted_search_word, "NEEDLE");
    EXPECT_EQ(vs()->scroll_y, 0) << "wrapped to the top";
    EXPECT_EQ(vs()->cursor_link, 0);
    find_next(&ses, frame, 0);
    EXPECT_EQ(vs()->cursor_link, 2) << "the next link on the screen that holds a match; 'other' is skipped";
    // find_previous searches against the stored direction for this one call; search_direction has
    // to be 1 again afterwards, or the next find_next would go backwards.
    find_previous(&ses, frame, 0);
    EXPECT_EQ(vs()->cursor_link, 0);
    EXPECT_EQ(ses.search_direction, 1) << "the direction is restored";
}

TEST_F(Movement, CellsIntersect) {
    // The arrays hold x, y pairs, and the counts are counts of pairs. (5, 3) is in both lists. For
    // (0, 1) and (64, 0) a common slot is not enough: the coordinates themselves must be compared.
    int cells[] = {1, 1, 64, 0, 5, 3};
    int hit[] = {9, 9, 5, 3}, alias[] = {0, 1};  // (0,1) shares a table slot with (64,0)
    EXPECT_EQ(cells_intersect(cells, 3, hit, 2), 1);
    EXPECT_EQ(cells_intersect(cells, 3, alias, 1), 0);
    EXPECT_EQ(cells_intersect(cells, 0, hit, 2), 0);
}

TEST_F(Movement, RepeatPrefixAndScrollKeys) {
    std::vector<int> linked;
    for (int i = 0; i < 20; i++) linked.push_back(i);
    std::string html = "<pre>";
    for (int i = 0; i < 40; i++) html += i < 20 ? "<a href=x" + std::to_string(i) + ">l</a>\n" : "t\n";
    // The layout's height and the frame's height are changed together, before show. All twenty
    // links then lie on one screen, and Down can go from link 0 to link 12 without scrolling.
    options.height = 30;
    frame->height = 30;
    show(html + "</pre>");
    draw();
    ASSERT_EQ(vs()->cursor_link, 0);
    keys("12");
    key(KBD_DOWN);
    EXPECT_EQ(vs()->cursor_link, 12) << "1, 2 and Down move twelve links";
    EXPECT_EQ(ses.repeat_count_flag, 0);
    key(KBD_DEL);
    EXPECT_EQ(vs()->scroll_y, 2) << "Delete scrolls two lines";
    key('3');
    key(KBD_INS);
    EXPECT_EQ(vs()->scroll_y, 0) << "3 and Insert: one line, three times, stopping at 0";
    // The count is held at 65536 although the digits ask for more. Home then uses it up, so the 0
    // after it meets no count that it could extend.
    keys("99999");
    EXPECT_EQ(ses.repeat_count, 65536);
    key(KBD_HOME);
    keys("0");
    EXPECT_EQ(ses.repeat_count_flag, 0) << "0 alone is not a prefix";
}

TEST_F(Movement, FieldEditingTable) {
    show("<form><input name=q value=abc maxlength=5><input type=checkbox name=c><textarea cols=5 rows=3>"
         "ab\ncd</textarea></form>");
    ASSERT_EQ(doc()->link_count, 3);
    draw();
    form_field_state *s = lookup_field_state(frame, doc()->links[0].form_field);
    // Each key works on the value left by the one before, and caret is an offset into it. The
    // value is full at five characters, so w is refused with the caret unmoved. Ctrl-K drops what
    // lies behind the caret, "cd" of "xyzcd" at 3; Ctrl-U at the end of "xyz" leaves nothing.
    struct {
        int key, mods;
        const char *value;
        int caret;
    } steps[] = {
        {'d', 0, "abcd", 4},        {KBD_HOME, 0, "abcd", 0}, {KBD_DEL, 0, "bcd", 0},   {KBD_RIGHT, 0, "bcd", 1},
        {KBD_BS, 0, "cd", 0},       {'x', 0, "xcd", 1},       {'y', 0, "xycd", 2},      {'z', 0, "xyzcd", 3},
        {'w', 0, "xyzcd", 3},  // maxlength 5
        {'K', 2, "xyz", 3},         {'A', 2, "xyz", 0},       {KBD_END, 0, "xyz", 3},   {'U', 2, "", 0},
    };
    for (auto &st : steps) {
        key(st.key, st.mods);
        EXPECT_STREQ(s->value, st.value) << st.key;
        EXPECT_EQ(s->state, st.caret) << st.key;
    }
    EXPECT_EQ(s->changed, 1);
    EXPECT_EQ(row(0).substr(0, 3), "___") << "the field is redrawn at once";
    key(KBD_DOWN);
    EXPECT_EQ(vs()->cursor_link, 1) << "Down is given back and moves to the checkbox";
    form_field_state *box = lookup_field_state(frame, doc()->links[1].form_field);
    EXPECT_EQ(box->state, 0);
    key(KBD_ENTER);
    EXPECT_EQ(box->state, 1) << "Enter toggles the checkbox";
    key(KBD_DOWN);
    ASSERT_EQ(vs()->cursor_link, 2);
    form_field_state *area = lookup_field_state(frame, doc()->links[2].form_field);
    key(KBD_END);
    EXPECT_EQ(area->state, 2) << "entered from above: the cursor is on the first line";
    // In "ab\ncd" offset 2 is the end of the first line and 5 the end of the second. Enter puts in
    // a line break here, where on the checkbox it toggled.
    key(KBD_DOWN);
    EXPECT_EQ(area->state, 5);
    key(KBD_ENTER);
    EXPECT_STREQ(area->value, "ab\ncd\n");
    free_clipboard();
}

// Text pasted from elsewhere fits the field: a one-line field takes line
// breaks and tabs as blanks, a text area keeps them; control characters
// never go in.
TEST_F(Movement, PastedTextFitsTheField) {
    show("<form><input name=q><textarea name=t cols=10 rows=3></textarea></form>");
    ASSERT_EQ(doc()->link_count, 2);
    draw();
    // The \r\n becomes one blank or one line break, not two. Escape and DEL are dropped, but [31m
    // consists of ordinary characters and stays.
    clipboard_write_text(0, "one\r\ntwo\tthree\x1b[31m\x7f!");
    key('V', 2);
    EXPECT_STREQ(lookup_field_state(frame, doc()->links[0].form_field)->value, "one two three[31m!");
    key(KBD_DOWN);
    ASSERT_EQ(vs()->cursor_link, 1);
    key('V', 2);
    EXPECT_STREQ(lookup_field_state(frame, doc()->links[1].form_field)->value, "one\ntwo\tthree[31m!");
    free_clipboard();
}

// A page laid out for a UTF-8 terminal: the field's value is UTF-8, keys are
// code points, and every edit takes whole characters; maxlength counts
// characters; the field shows the value by columns and the cursor stands
// behind a wide character's two cells.
TEST_F(Movement, Utf8FieldEditingTable) {
    options.terminal_code_page = find_codepage("utf-8");
    show("<form><input name=q value=\"a\xC3\xA9\" maxlength=4 size=8></form>");
    ASSERT_EQ(doc()->link_count, 1);
    draw();
    form_field_state *s = lookup_field_state(frame, doc()->links[0].form_field);
    struct {
        int key;
        const char *value;
        int caret;
    } steps[] = {
        {0x4E2D, "a\xC3\xA9\xE4\xB8\xAD", 6}, {KBD_LEFT, "a\xC3\xA9\xE4\xB8\xAD", 3},
        {KBD_BS, "a\xE4\xB8\xAD", 1},           {0x416, "a\xD0\x96\xE4\xB8\xAD", 3},
        {KBD_DEL, "a\xD0\x96", 3},               {KBD_RIGHT, "a\xD0\x96", 3},
        {0x1F600, "a\xD0\x96\xF0\x9F\x98\x80", 7}, {'x', "a\xD0\x96\xF0\x9F\x98\x80x", 8},
        {'y', "a\xD0\x96\xF0\x9F\x98\x80x", 8}, // maxlength 4 characters
        {KBD_HOME, "a\xD0\x96\xF0\x9F\x98\x80x", 0},
    };
    // Carets are byte offsets: the wide character of three bytes moves 3 to 6, and Left goes back
    // over all three. At the y the value has eight bytes but four characters, and maxlength
    // compares the characters.
    for (auto &st : steps) {
        key(st.key);
        EXPECT_STREQ(s->value, st.value) << st.key;
        EXPECT_EQ(s->state, st.caret) << st.key;
    }
    key(KBD_END);
    draw();
    EXPECT_EQ(cell_char(cell(1, 0)), 0x416u);
    EXPECT_EQ(cell_char(cell(2, 0)), 0x1F600u);
    EXPECT_EQ(cell_char(cell(3, 0)), cell_wide_tail);
    EXPECT_EQ(cell_char(cell(4, 0)), static_cast<uint32_t>('x'));
    EXPECT_EQ(pt.t->cursor_x, frame->x + 5) << "behind a, Zhe, the two cells of the face, and x";
    free_xlat_tables(); // the table to UTF-8 that the layout built
}

TEST_F(Movement, SessionKeysFallThroughToTheTable) {
    show(lines_with_links(3, {1}));
    draw();
    // The current item is a plain link and no text field, so the / is not typed into anything. The
    // window list is a ring: with the root window alone, next and prev are the same.
    key('/');
    EXPECT_NE(pt.t->windows.next, pt.t->windows.prev) << "the search box is open above the root window";
}

TEST_F(Movement, SelectOpensItsMenuAndTakesTheChosenOption) {
    show("<form><select><option value=r>red<option selected value=b>blue</select></form>");
    draw();
    ASSERT_EQ(vs()->cursor_link, 0);
    EXPECT_EQ(current_select_index(&ses), 1);
    window *root = root_window(pt.t);
    key(KBD_ENTER);
    EXPECT_NE(pt.t->windows.next, static_cast<void *>(root)) << "the option menu is open";
    // The menu's handler is called directly, with the option's index passed as the pointer. The
    // state then holds the index, 0, and the option's value, r, while the page shows its label,
    // red.
    select_option_chosen(pt.t, reinterpret_cast<void *>(0), &ses);
    form_field_state *s = lookup_field_state(frame, doc()->links[0].form_field);
    EXPECT_EQ(s->state, 0);
    EXPECT_STREQ(s->value, "r");
    while (pt.t->windows.next != static_cast<void *>(root)) close_window(static_cast<window *>(pt.t->windows.next));
    run_deferred_calls();
    draw();
    EXPECT_NE(row(0).find("red_"), std::string::npos) << row(0);
}

TEST_F(Movement, NumberedLinksOpenGoToLink) {
    options.numbered_links = 1;
    show("<p><a href=a>a</a> <a href=b>b</a></p><form><input name=q></form>");
    draw();
    window *root = root_window(pt.t);
    key('7', mod_ctrl_flag);
    EXPECT_EQ(ses.repeat_count, 7) << "Ctrl-7 starts a repeat count";
    key(KBD_ESC);
    key('2');
    EXPECT_NE(pt.t->windows.next, static_cast<void *>(root)) << "2 opens the Go to link box";
    // Link numbers start at 1: the field is number 3 and has cursor_link 2.
    int field = doc()->link_count;  // the text field is the last link
    go_to_link_number(&ses, std::to_string(field).c_str());
    EXPECT_EQ(vs()->cursor_link, field - 1) << "a text field is selected, not activated";
    go_to_link_number(&ses, "99");
    EXPECT_EQ(vs()->cursor_link, field - 1) << "out of range: nothing happens";
}

TEST_F(Movement, StepFrameWalksTheFrameset) {
    options.frames = 1;
    show("<frameset cols=\"10,10,*\"><frame src=a><frame src=b><frame src=c></frameset>");
    ASSERT_NE(doc()->frameset, nullptr);
    frame_data *subs[3];
    // The subframes are built by hand and added in the order of the frameset's entries.
    // active_subframe is an index into this list, so the order of adding decides which frame is
    // which.
    for (auto &sub : subs) {
        sub = mem_calloc_record(frame_data);
        init_list(sub->subframes);
        sub->parent = frame;
        sub->session = &ses;
        sub->vs = new_view_state();
        add_to_list_end(frame->subframes, sub);
    }
    vs()->active_subframe = 0;
    EXPECT_EQ(active_frame(&ses), subs[0]);
    step_frame(&ses, 1);
    EXPECT_EQ(active_frame(&ses), subs[1]);
    step_frame(&ses, 1);
    EXPECT_EQ(active_frame(&ses), subs[2]);
    step_frame(&ses, 1);
    EXPECT_EQ(active_frame(&ses), subs[0]) << "round to the first";
    step_frame(&ses, -1);
    EXPECT_EQ(active_frame(&ses), subs[2]);
}

TEST(ViewState, FieldStatesTable) {
    long blocks = dbg_live_blocks();
    view_state *vs = new_view_state();
    EXPECT_EQ(vs->cursor_link, -1);
    EXPECT_EQ(vs->requested_link, -1);
    EXPECT_EQ(vs->active_subframe, -1);
    EXPECT_EQ(vs->display_kind, -1);
    EXPECT_EQ(vs->field_state_count, 0);
    char abc[] = "abc", none[] = "zz", red[] = "red", blue[] = "blue";
    char *values[] = {red, blue};
    form_field text{};
    text.type = field_text;
    text.document_number = 5;
    text.default_value = abc;
    form_field_state *s = lookup_field_state_in(vs, &text);
    // The table grows to reach the control's number: 5 needs the entries 0 to 5. Entries skipped
    // over have type 0 until a control uses them.
    EXPECT_EQ(vs->field_state_count, 6);
    for (int i = 2; i < 5; i++) EXPECT_EQ(vs->field_states[i].type, 0);
    EXPECT_STREQ(s->value, "abc");
    EXPECT_EQ(s->state, 3);
    form_field select{};
    select.type = field_select;
    select.document_number = 5;  // the page changed: another control at the number
    select.default_value = none;
    select.option_count = 2;
    field_extra extra{};
    extra.option_values = values;
    select.extra = &extra;
    s = lookup_field_state_in(vs, &select);
    EXPECT_EQ(s->state, 0) << "a default that is no option falls back to the first";
    EXPECT_STREQ(s->value, "red");
    select.option_count = 0;
    reset_field_state(&select, s);
    // With no options there is no first one to fall back to; the value is then an empty string,
    // not null.
    EXPECT_STREQ(s->value, "");
    // A new state has one reference, so the first destroy_vs just brings 2 back to 1 and vs may
    // still be read. The second frees it with its field states, as the block count shows.
    vs->ref_count++;
    destroy_vs(vs);
    EXPECT_EQ(vs->ref_count, 1);
    destroy_vs(vs);
    EXPECT_EQ(dbg_live_blocks(), blocks);
}

}  // namespace
