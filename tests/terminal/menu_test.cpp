// Popup menus and the menu bar: drawing, moving, hotkeys, cascades and the
// mouse.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "terminal/menu.h"

namespace {

// Opens popup menus and the menu bar on a test terminal, sends them keys and mouse events, and
// checks the drawn cells, the selection and the actions run. Each menu is a window on a stack
// above the root, so the window count tells how deep a cascade is: 1 for the root alone, 2 with
// the bar, 3 with a popup, 4 with a submenu. Entries that end a choice call record(), which logs
// their name and the window count at that moment; the others call an opener that puts the next
// popup on top. The log is global, so the fixture clears it before each test.
std::vector<std::string> actions;
// Counted inside the action, because a count taken after the key could not tell whether the menus
// closed before or after the action ran.
int windows_at_action;

// A plus sign is added when the menu's data pointer is not null, so a test can see whether the
// pointer given to the first menu reached the final action.
void record(terminal *t, void *data, void *menu_data) {
    actions.push_back(std::string(static_cast<const char *>(data)) + (menu_data ? "+" : ""));
    windows_at_action = list_size(t->windows);
}

// The empty entry ends the array, as no length is passed. A separator is marked by menu_separator
// in the hotkey field and has no action.
menu_entry file_entries[] = {
    {"Open", "F3", "O", record, const_cast<char *>("open"), 0, 0},
    {"", "", menu_separator, nullptr, nullptr, 0, 0},
    {"Exit", "", "X", record, const_cast<char *>("exit"), 0, 0},
    {},
};

class Menus : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        actions.clear();
        windows_at_action = -1;
    }
    // Null unless the topmost window is a popup, so a bar or the root on top is never read as
    // popup state.
    popup_menu_state *popup() {
        window *w = top();
        return w && w->handler == popup_menu_event ? static_cast<popup_menu_state *>(w->data) : nullptr;
    }
};

TEST_F(Menus, APopupOpensAtTheAnchorBelowWithFrameSeparatorAndHotkeys) {
    start(40, 10);
    set_window_anchor(root_window(term()), 5, 2);
    popup_menu_open_first(term(), file_entries, nullptr);
    // The width is 12: "Open  F3" takes 8 columns, with a blank and a frame column on each side.
    // The frame covers columns 5 to 16.
    EXPECT_EQ(row(2).substr(5, 12), "+----------+");
    EXPECT_EQ(row(3).substr(5, 12), "| Open  F3 |");
    EXPECT_EQ(row(4).substr(5, 12), ">----------<");
    EXPECT_EQ(row(5).substr(5, 12), "| Exit     |");
    EXPECT_EQ(row(6).substr(5, 12), "+----------+");
    EXPECT_EQ(attr(6, 3), dialog_attr_field) << "the selected row";
    EXPECT_EQ(attr(15, 3), dialog_attr_field);
    EXPECT_EQ(attr(7, 5), dialog_attr_normal);
    EXPECT_EQ(attr(8, 5), dialog_attr_field) << "the hotkey letter of an unselected entry";
    EXPECT_EQ(term()->cursor_x, 6);
    EXPECT_EQ(term()->cursor_y, 3);
    // 5 + 12 = 17, the first column past the frame.
    EXPECT_EQ(top()->anchor_x, 17) << "a submenu opens to the right of the selected row";
    EXPECT_EQ(top()->anchor_y, 3);

    key(KBD_DOWN);
    EXPECT_EQ(popup()->selected, 2) << "the separator is skipped";
    key(KBD_DOWN);
    EXPECT_EQ(popup()->selected, 2) << "no wrap-around at the end";
    key(KBD_UP);
    key(KBD_UP);
    EXPECT_EQ(popup()->selected, 0) << "nor at the start";
    key('x');
    EXPECT_EQ(actions, (std::vector<std::string>{"exit"}));
    EXPECT_EQ(windows_at_action, 1) << "the popup closed before the action ran";
}

TEST_F(Menus, APopupNearTheEdgesMovesInsideTheScreen) {
    start(40, 10);
    set_window_anchor(root_window(term()), 35, 8);
    popup_menu_open_first(term(), file_entries, nullptr);
    // The popup is 12 by 5, so it is pushed back to 40 - 12 = 28 and 10 - 5 = 5.
    EXPECT_EQ(popup()->x, 28);
    EXPECT_EQ(popup()->y, 5);
    EXPECT_EQ(row(9).substr(28, 12), "+----------+");
}

TEST_F(Menus, ALongMenuScrollsWithAMarginOfTwo) {
    start(40, 8); // six visible rows
    static char names[20][4];
    menu_entry entries[21] = {};
    for (int i = 0; i < 20; i++) {
        snprintf(names[i], sizeof names[i], "e%d", i);
        entries[i] = {names[i], "", "", record, names[i], 0, 0};
    }
    popup_menu_open_first(term(), entries, nullptr);
    popup_menu_state *m = popup();
    ASSERT_EQ(m->visible_rows, 6);
    // The list scrolls to keep two entries visible beyond the selection. With rows 0 to 5 shown, 3
    // still has 4 and 5 below it, but 4 needs entry 6 and moves the first row to 1. At the ends
    // the margin gives way: End shows 14 to 19 with 19 selected. Page Down moves the selection by
    // the six visible rows.
    const struct {
        int key;
        int selected, first;
    } steps[] = {
        {KBD_DOWN, 1, 0}, {KBD_DOWN, 2, 0}, {KBD_DOWN, 3, 0}, {KBD_DOWN, 4, 1}, {KBD_DOWN, 5, 2},
        {KBD_END, 19, 14}, {KBD_UP, 18, 14}, {KBD_UP, 17, 14}, {KBD_UP, 16, 14}, {KBD_UP, 15, 13},
        {KBD_HOME, 0, 0}, {KBD_PAGE_DOWN, 6, 4},
    };
    for (const auto &s : steps) {
        key(s.key);
        EXPECT_EQ(m->selected, s.selected) << "after key " << s.key;
        EXPECT_EQ(m->first_visible, s.first) << "after key " << s.key;
    }
    EXPECT_EQ(row(1).substr(2, 2), "e4") << "the first visible entry";
    // The popup uses the entries array on this test's stack, so it has to be closed before the
    // test returns.
    close_window(top());
}

// A wheel notch moves the selection one entry, as Up and Down do, with the
// pointer over the menu or beside it; the menu stays open and chooses
// nothing.
TEST_F(Menus, TheWheelMovesTheSelection) {
    start(40, 8); // six visible rows
    static char names[20][4];
    menu_entry entries[21] = {};
    for (int i = 0; i < 20; i++) {
        snprintf(names[i], sizeof names[i], "e%d", i);
        entries[i] = {names[i], "", "", record, names[i], 0, 0};
    }
    entries[3] = {"", "", menu_separator, nullptr, nullptr, 0, 0};
    popup_menu_open_first(term(), entries, nullptr);
    popup_menu_state *m = popup();
    // Each step starts from the state the one before left. Entry 3 is the separator, so a notch
    // down from 2 lands on 4 and a notch up from 4 lands on 2, where the margin brings the first
    // row back to 0.
    const struct {
        int x, b;
        int selected, first;
    } steps[] = {
        {2, B_WHEEL_UP, 0, 0},    // already at the top
        {2, B_WHEEL_DOWN, 1, 0},  // over the menu
        {30, B_WHEEL_DOWN, 2, 0}, // beside it
        {2, B_WHEEL_DOWN, 4, 1},  // over the separator
        {2, B_WHEEL_DOWN | B_UP, 4, 1}, // a release is no notch
        {2, B_WHEEL_RIGHT, 4, 1},  // tilting does nothing
        {2, B_WHEEL_UP, 2, 0},
    };
    for (const auto &s : steps) {
        pt.send_mouse(s.x, 3, s.b);
        ASSERT_EQ(popup(), m) << "button " << s.b;
        EXPECT_EQ(m->selected, s.selected) << "button " << s.b;
        EXPECT_EQ(m->first_visible, s.first) << "button " << s.b;
    }
    // More notches than there are entries, so wrapping round would show.
    for (int i = 0; i < 30; i++) pt.send_mouse(2, 3, B_WHEEL_DOWN);
    EXPECT_EQ(m->selected, 19) << "the end holds";
    EXPECT_EQ(row(6).substr(2, 3), "e19");
    EXPECT_TRUE(actions.empty());
    close_window(top());
}

TEST_F(Menus, TheLaterOfTwoEntriesSharingAHotkeyWins) {
    start();
    menu_entry entries[] = {
        {"Alpha", "", "A", record, const_cast<char *>("first"), 0, 0},
        {"Another", "", "A", record, const_cast<char *>("second"), 0, 0},
        {},
    };
    popup_menu_open_first(term(), entries, nullptr);
    key('a');
    EXPECT_EQ(actions, (std::vector<std::string>{"second"}));
}

TEST_F(Menus, OnABrailleTerminalAPopupCoversTheScreen) {
    find_or_add_terminal_profile("brl")->braille = 1;
    start(40, 10, "brl");
    popup_menu_open_first(term(), file_entries, nullptr);
    popup_menu_state *m = popup();
    // The frame lies just outside the screen: 40 + 2 columns and 10 + 2 rows starting at -1 leave
    // the whole screen to the entries.
    EXPECT_EQ(m->x, -1);
    EXPECT_EQ(m->y, -1);
    EXPECT_EQ(m->width, 42);
    EXPECT_EQ(m->height, 12);
    EXPECT_EQ(row(0).substr(0, 7), " O Open");
    EXPECT_EQ(attr(1, 0), dialog_attr_bold) << "the hotkey letter stands before the text";
    close_window(top());
}

// The bar: File and Edit open popups; File's "More" opens a submenu.
void open_file(terminal *t, void *, void *);
// The openers and the entry tables refer to each other, so the functions are declared before the
// tables.
void open_edit(terminal *t, void *, void *);
void open_more(terminal *t, void *, void *);

menu_entry more_entries[] = {
    {"Deep", "", "D", record, const_cast<char *>("deep"), 0, 0},
    {},
};
// The 1 marks an entry that opens a submenu: its menu stays open below the new one, while an entry
// with 0 closes the whole cascade before its action runs.
menu_entry file_menu[] = {
    {"New", "", "N", record, const_cast<char *>("new"), 0, 0},
    {"More", ">", "M", open_more, nullptr, 1, 0},
    {},
};
menu_entry edit_menu[] = {
    {"Copy", "", "C", record, const_cast<char *>("copy"), 0, 0},
    {},
};
menu_entry bar_entries[] = {
    {"File", "", "F", open_file, nullptr, 1, 0},
    {"Edit", "", "E", open_edit, nullptr, 1, 0},
    {},
};
// The openers pass the data pointer on to the popup they open, which is how it gets from the bar
// to an action two menus further down.
void open_file(terminal *t, void *, void *data) { popup_menu_open_first(t, file_menu, data); }
void open_edit(terminal *t, void *, void *data) { popup_menu_open_first(t, edit_menu, data); }
void open_more(terminal *t, void *, void *data) { popup_menu_open_first(t, more_entries, data); }

TEST_F(Menus, TheBarOpensItsMenusAndLeftAndRightGoToTheNeighbours) {
    start(40, 10);
    char session[] = "s";
    menu_bar_open(term(), session, bar_entries, 0);
    EXPECT_EQ(row(0).substr(0, 18), "    File    Edit  ");
    // An entry's area includes two blanks on each side: File covers columns 2 to 9 and Edit 10 to
    // 17. The popups open at those first columns.
    EXPECT_EQ(attr(2, 0), dialog_attr_field) << "the selected entry with its blanks";
    EXPECT_EQ(attr(10, 0), dialog_attr_normal);
    ASSERT_EQ(windows(), 3) << "the index opened File's menu";
    EXPECT_EQ(popup()->entries, file_menu);
    EXPECT_EQ(popup()->x, 2) << "below the bar entry";
    EXPECT_EQ(popup()->y, 1);

    // The count stays at 3 because the old popup closes before the bar opens its neighbour's.
    key(KBD_RIGHT);
    ASSERT_EQ(windows(), 3);
    EXPECT_EQ(popup()->entries, edit_menu);
    EXPECT_EQ(popup()->x, 10);
    key(KBD_RIGHT); // wraps to File
    EXPECT_EQ(popup()->entries, file_menu);
    key(KBD_LEFT);
    EXPECT_EQ(popup()->entries, edit_menu);

    key(KBD_ESC);
    EXPECT_EQ(windows(), 1) << "Escape closes the popup and the bar";
    EXPECT_TRUE(root_seen.empty()) << "and goes no further";
}

TEST_F(Menus, AFinalEntryInASubmenuClosesTheWholeCascadeFirst) {
    start(40, 10);
    char session[] = "s";
    menu_bar_open(term(), session, bar_entries, -1);
    EXPECT_EQ(windows(), 2) << "index -1 only shows the bar";
    key(KBD_ENTER);
    key(KBD_DOWN);
    key(KBD_ENTER); // More
    ASSERT_EQ(windows(), 4);
    EXPECT_EQ(popup()->entries, more_entries);
    // The File popup starts at column 2 and is 11 wide, "More  >" with blanks and frame, and 2 +
    // 11 = 13. More is its second entry, on screen row 3.
    EXPECT_EQ(popup()->x, 13) << "to the right of the row that opened it";
    EXPECT_EQ(popup()->y, 3);
    key(KBD_LEFT);
    EXPECT_EQ(windows(), 3) << "Left in a submenu closes only the submenu";
    EXPECT_EQ(popup()->entries, file_menu);
    key(KBD_RIGHT); // above the bar, Right goes to the next bar menu
    EXPECT_EQ(popup()->entries, edit_menu);
    key(KBD_LEFT);
    key(KBD_DOWN);
    key(KBD_ENTER);
    ASSERT_EQ(windows(), 4);
    key('d');
    // The plus shows that the session pointer came through the bar, the File menu and the submenu.
    EXPECT_EQ(actions, (std::vector<std::string>{"deep+"}));
    EXPECT_EQ(windows_at_action, 1);
}

TEST_F(Menus, OtherKeysLeaveTheBarForTheWindowBelow) {
    start(40, 10);
    menu_bar_open(term(), nullptr, bar_entries, -1);
    key('e');
    EXPECT_EQ(popup()->entries, edit_menu) << "a hotkey selects and opens";
    key(KBD_F1);
    EXPECT_EQ(windows(), 1) << "a function key closes the popup and then the bar";
    EXPECT_EQ(root_seen, (std::vector<std::string>{"key:" + std::to_string(KBD_F1) + ",0+"}));
}

TEST_F(Menus, TheMouseChoosesEntriesAndAPressOutsideClosesEverything) {
    start(40, 10);
    menu_bar_open(term(), nullptr, bar_entries, -1);
    press(12, 0);
    EXPECT_EQ(popup()->entries, edit_menu) << "a press on an entry with a submenu opens it at once";
    // Column 3 belongs to File, so a motion taken for a press would have switched menus.
    pt.send_mouse(3, 0, B_LEFT | B_MOVE);
    EXPECT_EQ(popup()->entries, edit_menu) << "motion is ignored";
    press(3, 0);
    EXPECT_EQ(popup()->entries, file_menu) << "the bar line below the popup takes the press";
    press(4, 2);
    EXPECT_EQ(popup()->selected, 0);
    EXPECT_TRUE(actions.empty()) << "a press selects";
    release(4, 2);
    EXPECT_EQ(actions, (std::vector<std::string>{"new"})) << "the release activates";
    EXPECT_EQ(windows(), 1);

    menu_bar_open(term(), nullptr, bar_entries, 0);
    // Neither the popup nor the bar covers this cell; both close and the press still reaches the
    // root window.
    press(30, 8);
    EXPECT_EQ(windows(), 1);
    EXPECT_EQ(root_seen, (std::vector<std::string>{"mouse:30,8,0+"}));
}

// On a terminal too narrow for the usual blank pairs the bar closes up so
// that every entry stays whole; the popups and the mouse follow the
// columns drawn.
TEST_F(Menus, ABarTooWideForTheTerminalClosesUpAndStaysWhole) {
    start(15, 10);
    menu_bar_open(term(), nullptr, bar_entries, 1);
    // The usual form needs 18 columns. With one blank on each side an entry takes 6, so File
    // covers 0 to 5 and Edit 6 to 11, and both blanks of an entry still count as part of it for
    // the mouse.
    EXPECT_EQ(row(0), " File  Edit    ");
    EXPECT_EQ(attr(6, 0), dialog_attr_field) << "Edit with its blanks";
    EXPECT_EQ(attr(11, 0), dialog_attr_field);
    EXPECT_EQ(attr(5, 0), dialog_attr_normal);
    ASSERT_EQ(windows(), 3);
    EXPECT_EQ(popup()->x, 6) << "the popup opens below the entry drawn";
    press(1, 0);
    EXPECT_EQ(popup()->entries, file_menu);
    press(11, 0);
    EXPECT_EQ(popup()->entries, edit_menu);
    key(KBD_ESC);

    const struct {
        int width;
        const char *bar;
    } widths[] = {
        {18, "    File    Edit  "}, // just fits in the usual form
        {14, " File  Edit   "},
        {10, "File Edit "}, // one blank after each entry
        {8, "File Edi"},    // cut only when even that does not fit
    };
    for (const auto &w : widths) {
        // The size changes while no bar is open, so each bar is laid out afresh for its width;
        // Escape closes it before the next round.
        pt.send_event(EV_RESIZE, w.width, 10);
        menu_bar_open(term(), nullptr, bar_entries, -1);
        EXPECT_EQ(row(0), w.bar) << w.width << " columns";
        key(KBD_ESC);
    }
}

// A wheel notch on the bar is no press: it steps between the entries,
// over the bar or below it, and opens, chooses and closes nothing.  Above
// an open popup the popup takes it.
TEST_F(Menus, TheWheelStepsAlongTheBarAndOpensNothing) {
    start(40, 10);
    menu_bar_open(term(), nullptr, bar_entries, -1);
    // With index -1 no popup covers the bar, so the top window is the bar itself. The pointer
    // holds as long as the bar stays open, which the window count in the loop checks.
    menu_bar_state *bar = static_cast<menu_bar_state *>(top()->data);
    const struct {
        int x, y, b;
        int selected;
    } steps[] = {
        {3, 0, B_WHEEL_DOWN, 1},         // over File
        {12, 0, B_WHEEL_DOWN, 0},        // over Edit, wrapping as Right does
        {12, 0, B_WHEEL_UP, 1},
        {20, 6, B_WHEEL_UP, 0},          // below the bar
        {3, 0, B_WHEEL_DOWN | B_UP, 0},  // a release is no notch
        {3, 0, B_WHEEL_RIGHT, 0},        // tilting does nothing
        {3, 0, (B_WHEEL_UP + 3) | B_MOVE, 1},  // a fine step of the X window
    };
    for (const auto &s : steps) {
        pt.send_mouse(s.x, s.y, s.b);
        ASSERT_EQ(windows(), 2) << "button " << s.b << ": no menu opened, the bar stays";
        EXPECT_EQ(bar->selected, s.selected) << "button " << s.b;
    }
    EXPECT_EQ(attr(10, 0), dialog_attr_field) << "Edit is drawn selected";
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(root_seen.empty()) << "nothing went to the window below";

    key(KBD_ENTER);
    ASSERT_EQ(windows(), 3);
    EXPECT_EQ(popup()->entries, edit_menu);
    // The pointer is over File on the bar, yet the bar must not step while a popup is open.
    pt.send_mouse(3, 0, B_WHEEL_DOWN);
    ASSERT_EQ(windows(), 3);
    EXPECT_EQ(popup()->entries, edit_menu) << "the popup on top takes the notch";
    key(KBD_ESC);
}

TEST_F(Menus, RunTimeMenusFreeWhatTheyAreToldTo) {
    start();
    // The flags given here are handed on to each inserted entry and to the end mark, as the checks
    // below show.
    menu_entry *m = menu_new(MENU_FREE_TEXT | 1);
    // Only the text is a heap copy; the other strings are literals and must not be flagged for
    // freeing. The array is passed by address so that the call can replace it, and position -1
    // appends.
    menu_insert(&m, copy_text("one"), "", "O", record, const_cast<char *>("one"), 0, -1);
    menu_insert(&m, copy_text("two"), "", "T", record, const_cast<char *>("two"), 0, 1);
    EXPECT_EQ(m[1].free_flags, MENU_FREE_TEXT | 1);
    EXPECT_EQ(m[2].text, nullptr);
    EXPECT_EQ(m[2].free_flags, MENU_FREE_TEXT | 1);
    popup_menu_open(term(), m, nullptr, 1);
    EXPECT_EQ(popup()->selected, 1);
    key(KBD_ENTER); // the texts and the array are freed; the fixture finds no leak
    EXPECT_EQ(actions, (std::vector<std::string>{"two"}));
}

TEST(HotkeyMatches, LettersInEitherCaseAndUtf8) {
    EXPECT_EQ(hotkey_matches("AB", 'b'), 1);
    EXPECT_EQ(hotkey_matches("ab", 'B'), 1);
    EXPECT_EQ(hotkey_matches("AB", 'c'), 0);
    // The bytes c3 a9 decode to U+00E9, so the comparison is between characters and not bytes.
    EXPECT_EQ(hotkey_matches("\xc3\xa9", 0xe9), 1);
    EXPECT_EQ(hotkey_matches("\xc3\xa9", 0xc9), 0) << "only ASCII letters ignore case";
    EXPECT_EQ(hotkey_matches("", 'a'), 0);
    // A script letter in both cases before the Latin key: all three match.
    const char *file = "\xd0\xa4\xd1\x84" "F"; // Ф ф F
    // The string is a set of letters and a match with one is enough: d0 a4 is U+0424, d1 84 is
    // U+0444, and F also takes f.
    for (uint32_t c : {0x424u, 0x444u, static_cast<uint32_t>('f'), static_cast<uint32_t>('F')})
        EXPECT_EQ(hotkey_matches(file, c), 1) << c;
    EXPECT_EQ(hotkey_matches(file, 0x445), 0);
}

} // namespace
