// Dialogs driven through the event stream: editing, focus, buttons,
// validation, storing, history and completion.
#include <gtest/gtest.h>

#include "core/charsets.h"

#include <cstring>

#include "dialog_fixture.h"
#include "terminal/dialog_layout.h"
#include "terminal/menu.h"

namespace {

// Opens dialogs on a piped terminal, sends them keys and mouse events, and compares the item
// states, the drawn screen and the caller's variables with what is expected. A form holds both the
// variables and the description that points at them; open_dialog builds the item states from it,
// and the variables change when OK accepts the values. The window count shows the stage: 1 is the
// root alone, 2 adds the dialog, and 3 adds a message box or a menu over it. Descriptions and
// their data must outlive the windows opened from them.
int refreshes;
// The description carries the address of the counter, so the check proves that the refresh
// function gets the data pointer it was registered with.
void count_refresh(void *data) {
    refreshes++;
    EXPECT_EQ(data, &refreshes);
}

// A dialog with two fields, a checkbox and two radio buttons, then OK and
// Cancel, laid out as a group.
struct form {
    // The size handed to the field includes the terminator, so these 8 bytes hold at most 7 bytes
    // of text.
    char name[8] = "ab";
    char number[6] = "7";
    int check = 0;
    // Both radio items point at this one int. It holds the value of the chosen item, 1 or 2, not a
    // flag.
    int radio = 1;
    // The labels stand in the order of the items. The buttons have no label here because they
    // carry their own text.
    const char *labels[6] = {"Name", "Num", "Chk", "R1", "R2", nullptr};
    // The two numbers after the kind depend on it. For the number field they are the bounds 1 and
    // 100 that its validator checks; for a radio button they are the group and the value it
    // stores; for a button the first is the key flag. The empty entry ends the list. Tests refer
    // to items by index: 0 and 1 are the fields, 2 the checkbox, 3 and 4 the radio buttons, 5 OK
    // and 6 Cancel.
    dialog_item_spec items[8] = {
        {DIALOG_FIELD, 0, 0, nullptr, nullptr, sizeof name, name, nullptr, nullptr},
        {DIALOG_FIELD, 1, 100, check_decimal_range, nullptr, sizeof number, number, nullptr, nullptr},
        {DIALOG_CHECKBOX, 0, 0, nullptr, nullptr, sizeof check, &check, nullptr, nullptr},
        {DIALOG_CHECKBOX, 1, 1, nullptr, nullptr, sizeof radio, &radio, nullptr, nullptr},
        {DIALOG_CHECKBOX, 1, 2, nullptr, nullptr, sizeof radio, &radio, nullptr, nullptr},
        {DIALOG_BUTTON, BUTTON_ENTER, 0, dialog_ok, nullptr, 0, nullptr, nullptr, text_ref(T_OK)},
        {DIALOG_BUTTON, BUTTON_ESCAPE, 0, dialog_cancel, nullptr, 0, nullptr, nullptr, text_ref(T_CANCEL)},
        {},
    };
    // The description points into this same object, so a copied form would still refer to the
    // variables and items of the one it was copied from.
    dialog_spec spec = {"Form", group_dialog_layout, nullptr, nullptr, labels, nullptr, 0, count_refresh, &refreshes,
                        items};
};

// The form is a member, so it is still alive when the base TearDown closes the terminals and with
// them any dialog a test left open.
class Dialogs : public DialogTest {
  protected:
    form f;
    void SetUp() override {
        DialogTest::SetUp();
        // The counter is global and would otherwise carry over from the test before.
        refreshes = 0;
    }
    // Opening is kept out of SetUp so that a test can first change the form, for example to add a
    // hook. The terminal has to start before a dialog can be opened on it.
    void open_form(int width = 70) {
        start(width, 16);
        open_dialog(term(), &f.spec, nullptr);
    }
    // A dialog must be the top window, since top_dialog gives a null pointer for a window with
    // another handler, such as a popup menu.
    dialog_item_state *item(int i) { return &top_dialog()->items[i]; }
    std::string edit(int i) { return item(i)->edit_buffer; }
    // Reads the text from the screen instead of the edit buffer, so a missing redraw is noticed.
    // Trailing blanks are cut; for an all-blank field the search gives npos, and npos + 1 is 0,
    // which erases the whole string.
    std::string shown_field(int i) {
        dialog_item_state *it = item(i);
        std::string r = row(it->y).substr(static_cast<size_t>(it->x), static_cast<size_t>(it->width));
        r.erase(r.find_last_not_of(' ') + 1);
        return r;
    }
    // The marker "(none)" keeps a clipboard without text apart from an empty one. The text read
    // belongs to the caller and is freed here.
    std::string clipboard() {
        char *t = clipboard_read_text();
        std::string s = t ? t : "(none)";
        if (t) mem_free(t);
        return s;
    }
};

TEST_F(Dialogs, FieldEditingKeys) {
    open_form();
    ASSERT_EQ(item(0)->cursor, 2) << "the cursor starts behind the text";
    const struct {
        const char *what;
        std::vector<std::pair<int, int>> keys; // code, flags
        const char *text;
        int cursor;
        const char *clip; // nullptr: not checked
    } steps[] = {
        {"typing inserts at the cursor", {{'c', 0}, {'d', 0}}, "abcd", 4, nullptr},
        {"Home, then a letter", {{KBD_HOME, 0}, {'X', 0}}, "Xabcd", 1, nullptr},
        {"End and Backspace", {{KBD_END, 0}, {KBD_BS, 0}}, "Xabc", 4, nullptr},
        {"Left twice and Delete", {{KBD_LEFT, 0}, {KBD_LEFT, 0}, {KBD_DEL, 0}}, "Xac", 2, nullptr},
        {"Right at the end is used up", {{KBD_END, 0}, {KBD_RIGHT, 0}}, "Xac", 3, nullptr},
        {"Ctrl-A, Left at 0 is used up", {{'a', KBD_CTRL}, {KBD_LEFT, 0}}, "Xac", 0, nullptr},
        {"Ctrl-E, Left, Ctrl-K cuts to the end", {{'E', KBD_CTRL}, {KBD_LEFT, 0}, {'K', KBD_CTRL}}, "Xa", 2, "c"},
        {"Ctrl-U cuts before the cursor", {{KBD_LEFT, 0}, {'u', KBD_CTRL}}, "a", 0, "X"},
        {"Ctrl-V pastes at the cursor", {{'v', KBD_CTRL}}, "Xa", 1, "X"},
        {"Ctrl-D deletes at the cursor", {{'d', KBD_CTRL}}, "X", 1, nullptr},
        {"Ctrl-Z copies the whole text", {{'z', KBD_CTRL}}, "X", 1, "X"},
        {"Ctrl-X cuts the whole text", {{'x', KBD_CTRL}}, "", 0, "X"},
        {"the field holds 7 bytes and ignores more",
         {{'1', 0}, {'2', 0}, {'3', 0}, {'4', 0}, {'5', 0}, {'6', 0}, {'7', 0}, {'8', 0}},
         "1234567",
         7,
         nullptr},
        {"a paste that does not fit inserts nothing", {{KBD_HOME, 0}, {'v', KBD_CTRL}}, "1234567", 0, "X"},
        {"Ctrl-Insert copies too", {{KBD_INS, KBD_CTRL}}, "1234567", 0, "1234567"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        for (auto [code, flags] : s.keys) key(code, flags);
        EXPECT_EQ(edit(0), s.text);
        EXPECT_EQ(item(0)->cursor, s.cursor);
        EXPECT_EQ(shown_field(0), s.text) << "what the field shows";
        if (s.clip) {
            EXPECT_EQ(clipboard(), s.clip);
        }
    }
    EXPECT_STREQ(f.name, "ab") << "the caller's buffer changes only on OK";
    free_clipboard();
    // Removing one character first leaves a free byte, so the paste has room and its lack of
    // effect comes from the empty clipboard alone.
    key(KBD_END);
    key(KBD_BS);
    key('v', KBD_CTRL);
    EXPECT_EQ(edit(0), "123456") << "without clipboard text a paste does nothing";
    key(KBD_BS);
    key(KBD_BS);
    key(KBD_BS);
    key(KBD_BS);
    // Four backspaces left "12". The pasted text shrinks to the three bytes "a b", which makes
    // five and fits.
    clipboard_write_text(0, "a\nb\x1b");
    key('v', KBD_CTRL);
    EXPECT_EQ(edit(0), "12a b") << "a pasted line break is a blank, a control character is dropped";
    free_clipboard();
}

// On a UTF-8 terminal a field holds UTF-8 text: the cursor moves by
// characters, Backspace and Delete take whole characters, a character that
// does not fit the buffer is not typed in part, and the cursor stands at
// the column of the character (a wide one takes two).
TEST_F(Dialogs, Utf8FieldEditsWholeCharacters) {
    // start passes this name as the terminal type, which ties the terminal to the UTF-8 profile.
    find_or_add_terminal_profile("utf8-term")->charset = find_codepage("utf-8");
    start(70, 16, "utf8-term");
    open_dialog(term(), &f.spec, nullptr);
    // Collects the field's cells as UTF-8. The fixture's row keeps one byte for each cell and
    // could not show these characters. The second cell of a wide character adds nothing to the
    // text.
    auto shown = [&] {
        dialog_item_state *it = item(0);
        char *s = new_growing_string();
        int n = 0;
        for (int x = it->x; x < it->x + it->width; x++) append_cell_utf8(&s, &n, cell_char(screen_get_cell(term(), x, it->y)));
        std::string r(s, static_cast<size_t>(n));
        mem_free(s);
        r.erase(r.find_last_not_of(' ') + 1);
        return r;
    };
    // The cursor counts bytes, the column counts screen cells. After the first step the text has 2
    // + 2 + 3 = 7 bytes, all the buffer can hold, but 2 + 1 + 2 = 5 columns. Left then goes back
    // three bytes to 4 and two columns to 3.
    const struct {
        const char *what;
        std::vector<int> keys;
        const char *text;
        int cursor;
        int column; // of the cursor, from the field's start
    } steps[] = {
        {"typed characters go in as UTF-8", {0x416, 0x4E2D}, "ab\xD0\x96\xE4\xB8\xAD", 7, 5},
        {"a character that does not fit is left out", {0x416}, "ab\xD0\x96\xE4\xB8\xAD", 7, 5},
        {"Left steps over a whole character", {KBD_LEFT}, "ab\xD0\x96\xE4\xB8\xAD", 4, 3},
        {"Backspace removes one character", {KBD_BS}, "ab\xE4\xB8\xAD", 2, 2},
        {"Right and Left", {KBD_RIGHT, KBD_LEFT, KBD_LEFT}, "ab\xE4\xB8\xAD", 1, 1},
        {"Delete removes one character", {KBD_RIGHT, KBD_DEL}, "ab", 2, 2},
        {"a Latin-1 letter is a character too", {0xE9, KBD_LEFT}, "ab\xC3\xA9", 2, 2},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.what);
        for (int k : st.keys) key(k);
        EXPECT_EQ(edit(0), st.text);
        EXPECT_EQ(item(0)->cursor, st.cursor);
        EXPECT_EQ(shown(), st.text);
        EXPECT_EQ(term()->cursor_x, item(0)->x + st.column);
    }
}

TEST_F(Dialogs, ALongTextScrollsInANarrowField) {
    f.items[0].data_length = 8;
    f.labels[0] = "";
    start(40, 16);
    open_dialog(term(), &f.spec, nullptr);
    dialog_item_state *it = item(0);
    // The width is changed after opening because the layout sets it while the dialog opens.
    it->width = 4; // a field narrower than its text, as a layout may give it
    type("cdef");
    EXPECT_EQ(edit(0), "abcdef");
    // The cursor stands behind six characters. With four columns the view starts at 3, so "def"
    // fills three of them and the cursor takes the last, 6 - 3 = 3.
    EXPECT_EQ(it->view_offset, 3) << "the cursor stays inside the field";
    EXPECT_EQ(shown_field(0), "def");
    EXPECT_EQ(term()->cursor_x, it->x + 3);
}

TEST_F(Dialogs, OkStoresEveryValueAndRefreshesCancelStoresNothing) {
    open_form();
    type("c");
    key(KBD_TAB);
    key(KBD_TAB); // the checkbox
    key(' ');
    key(KBD_TAB);
    key(KBD_TAB); // R2
    key(' ');
    // Checking a radio button changes the item states at once, while the form's int still holds 1
    // until OK stores the new choice.
    EXPECT_EQ(item(3)->checked, 0) << "the other radio button of the group was cleared";
    EXPECT_EQ(item(4)->checked, 1);
    key(' ');
    EXPECT_EQ(item(4)->checked, 1) << "Space on a checked radio button keeps it checked";
    EXPECT_EQ(f.radio, 1);
    key(KBD_ENTER); // from a checkbox Enter goes to the default button
    EXPECT_EQ(windows(), 1);
    EXPECT_STREQ(f.name, "abc");
    EXPECT_EQ(f.check, 1);
    EXPECT_EQ(f.radio, 2);
    EXPECT_EQ(refreshes, 1);

    // The same description is opened again, so the items must now start from the values that OK
    // stored.
    open_dialog(term(), &f.spec, nullptr);
    EXPECT_EQ(item(2)->checked, 1) << "a checkbox starts from its int";
    EXPECT_EQ(item(4)->checked, 1) << "a radio button is checked when the int holds its value";
    // Esc must throw away the edit: the name stays as it was and the refresh count does not rise.
    type("zz");
    key(KBD_ESC);
    EXPECT_EQ(windows(), 1);
    EXPECT_STREQ(f.name, "abc");
    EXPECT_EQ(refreshes, 1);
}

TEST_F(Dialogs, ARejectedValueKeepsTheDialogOpenWithTheFocusOnIt) {
    open_form();
    key(KBD_TAB);
    key(KBD_BS);
    type("x1");
    key(KBD_TAB); // away from the field, so that the rejection has to move the focus back
    key(KBD_ENTER);
    ASSERT_EQ(windows(), 3) << "a message box opened on top";
    EXPECT_TRUE(shows(" Bad number "));
    EXPECT_TRUE(shows("Number expected in field"));
    key(KBD_ENTER); // its Cancel takes Enter
    ASSERT_EQ(windows(), 2);
    // With the message closed, the form is the top dialog again. Focus was on the checkbox when
    // Enter was pressed, so index 1 shows that the rejection moved it.
    EXPECT_EQ(top_dialog()->selected, 1);
    EXPECT_STREQ(f.number, "7") << "nothing was stored";
    EXPECT_EQ(refreshes, 0);

    // Ctrl-U cuts what stands before the cursor, which is still behind "x1", so the field is
    // empty. Otherwise the leftover letter would bring the other message again. 500 is a valid
    // number but above the upper bound of 100.
    key('u', KBD_CTRL);
    type("500");
    key(KBD_ENTER); // in a field Enter goes to the default button too
    EXPECT_TRUE(shows("Number out of range"));
    // Esc closes the message box alone. The following keys go to the number field, which has the
    // focus again.
    key(KBD_ESC);
    key('u', KBD_CTRL);
    type("42");
    key(KBD_ENTER);
    EXPECT_EQ(windows(), 1);
    EXPECT_STREQ(f.number, "42");
}

TEST_F(Dialogs, ButtonHotkeysNeedAltOrCtrlInAField) {
    open_form();
    key('o');
    EXPECT_EQ(edit(0), "abo") << "in a field a letter is typed";
    key('o', KBD_ALT);
    EXPECT_EQ(windows(), 1) << "with Alt it is the hotkey of OK";
    EXPECT_STREQ(f.name, "abo");

    // The form is opened anew from its stored name, so "abo" at the end shows that Cancel left it
    // alone.
    open_dialog(term(), &f.spec, nullptr);
    key(KBD_TAB);
    key(KBD_TAB); // the checkbox
    key('c');
    EXPECT_EQ(windows(), 1) << "on a checkbox a plain letter is a hotkey: Cancel";
    EXPECT_STREQ(f.name, "abo");
}

TEST_F(Dialogs, FocusMovesAndWraps) {
    // Seven items, 0 to 6, take the focus. Going back from 0 leads to 6, and going forward from 6
    // leads to 0.
    open_form();
    key(KBD_UP); // no history: the dialog keys move the focus back, wrapping
    EXPECT_EQ(top_dialog()->selected, 6);
    key(KBD_TAB);
    EXPECT_EQ(top_dialog()->selected, 0);
    key(KBD_TAB, KBD_CTRL); // Tab with a modifier goes back
    EXPECT_EQ(top_dialog()->selected, 6);
    // Left moves the focus here because a button has it; in a field the same key moves the cursor.
    key(KBD_LEFT);
    EXPECT_EQ(top_dialog()->selected, 5);
    dialog_item_state *ok = item(5);
    EXPECT_EQ(attr(ok->x, ok->y), dialog_attr_bold);
    EXPECT_EQ(attr(item(6)->x, item(6)->y), dialog_attr_normal) << "the old one was redrawn unselected";
}

TEST_F(Dialogs, MouseOnFieldsAndButtons) {
    open_form();
    dialog_item_state *name = item(0);
    click(name->x + 1, name->y);
    EXPECT_EQ(name->cursor, 1);
    // The click falls beyond the two letters of "ab", so the cursor stops at 2.
    click(name->x + 6, name->y);
    EXPECT_EQ(name->cursor, 2) << "at most the text's length";
    dialog_item_state *number = item(1);
    clipboard_write_text(0, "3");
    // The press lands on the first column and puts the cursor at 0, in front of the "7". The
    // pasted "3" therefore gives "37", not "73".
    press(number->x, number->y, B_MIDDLE);
    EXPECT_EQ(top_dialog()->selected, 1);
    EXPECT_EQ(edit(1), "37") << "a middle press pastes where it put the cursor";
    pt.send_mouse(item(6)->x, item(6)->y, B_LEFT | B_MOVE);
    EXPECT_EQ(top_dialog()->selected, 1) << "motion is ignored";
    dialog_item_state *cancel = item(6);
    // Pressing a button moves the focus to it and leaves the dialog open. The release is what
    // activates it, so the window count drops after that.
    press(cancel->x, cancel->y);
    EXPECT_EQ(top_dialog()->selected, 6);
    EXPECT_EQ(windows(), 2);
    release(cancel->x, cancel->y);
    EXPECT_EQ(windows(), 1);
}

TEST_F(Dialogs, ASingleItemIgnoresTabAndEnterWithoutADefaultButtonDoesNothing) {
    char text[10] = "";
    dialog_item_spec items[] = {{DIALOG_FIELD, 0, 0, nullptr, nullptr, sizeof text, text, nullptr, nullptr}, {}};
    const char *labels[] = {"Only", nullptr};
    dialog_spec spec = {"One", group_dialog_layout, nullptr, nullptr, labels, nullptr, 0, nullptr, nullptr, items};
    start();
    // There is no button to take Enter or Esc and no second item for Tab, so the focus and the
    // window count must stay as they are.
    open_dialog(term(), &spec, nullptr);
    key(KBD_TAB);
    key(KBD_ENTER);
    key(KBD_ESC);
    EXPECT_EQ(top_dialog()->selected, 0);
    EXPECT_EQ(windows(), 2);
    // The text, items and description are locals of this test, but the fixture closes its
    // terminals after they are gone. The window has to be closed here while they still exist.
    close_window(top()); // before its spec goes
}

int hook_calls;
// A return of 0 marks the event as taken and keeps it from the dialog. Keys are held back this
// way, while the other events, among them those for drawing and closing, pass through.
int hook_takes_keys(dialog_window *, event *ev) {
    hook_calls++;
    return ev->kind != EV_KBD;
}
int aborts;
void count_abort(dialog_window *) { aborts++; }

TEST_F(Dialogs, APreHookTakesEventsButTheDialogStillFreesItselfOnClose) {
    // Both hooks are put into the description before the dialog is opened from it.
    f.spec.event_hook = hook_takes_keys;
    f.spec.abort_hook = count_abort;
    hook_calls = aborts = 0;
    open_form();
    key('z');
    EXPECT_EQ(edit(0), "ab") << "the hook took the key";
    // One key was sent, so a count above 1 shows that the hook is asked about other events too.
    EXPECT_GT(hook_calls, 1);
    // Closes the window directly, without OK or Cancel. The abort hook must still run, and exactly
    // once.
    close_window(top());
    EXPECT_EQ(aborts, 1); // and the fixture finds no leak
}

// The field's history, newest first: three, two, one.
history_list test_history = HISTORY_LIST_INIT(test_history);

class DialogHistory : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        // Entries are added oldest first, since each new one goes in front. The list is attached
        // to the name field before any dialog is opened from the form.
        for (const char *t : {"one", "two", "three"}) history_add(&test_history, t);
        f.items[0].history = &test_history;
    }
    void TearDown() override {
        // The list is global, so entries left in it would turn up in the next test.
        history_free(&test_history);
        Dialogs::TearDown();
    }
};

TEST_F(DialogHistory, UpAndDownBrowseTheHistory) {
    open_form();
    // Up walks from the newest entry to the oldest and Down walks back. One Down past "three"
    // empties the field, and it takes another to move the focus to item 1.
    const struct {
        int key;
        const char *text;
        int selected;
    } steps[] = {
        {KBD_UP, "three", 0}, {KBD_UP, "two", 0},   {KBD_UP, "one", 0},   {KBD_DOWN, "two", 0},
        {KBD_DOWN, "three", 0}, {KBD_DOWN, "", 0}, {KBD_DOWN, "", 1}, // past the newest: empty, then the focus moves
    };
    for (const auto &s : steps) {
        key(s.key);
        EXPECT_EQ(item(0)->edit_buffer, std::string(s.text));
        EXPECT_EQ(top_dialog()->selected, s.selected);
    }
    key(KBD_UP);
    EXPECT_EQ(top_dialog()->selected, 0) << "the number field has no history: Up moves the focus";
    // The field is empty again after the earlier browsing, so three presses pass "three" and "two"
    // and end at "one".
    for (int i = 0; i < 3; i++) key(KBD_UP);
    EXPECT_EQ(edit(0), "one");
    key(KBD_UP);
    EXPECT_EQ(top_dialog()->selected, 6) << "Up at the oldest entry moves the focus back";
    EXPECT_EQ(test_history.count, 3) << "browsing never changes the caller's list";
}

TEST_F(DialogHistory, CtrlWCompletesFromTheHistory) {
    history_add(&test_history, "apple");
    history_add(&test_history, "apricot");
    history_add(&test_history, "banana");
    open_form();
    key('u', KBD_CTRL);
    // Of all the entries, "banana" alone starts with these letters, so no menu is needed.
    type("ban");
    key('w', KBD_CTRL);
    EXPECT_EQ(edit(0), "banana") << "one match is applied at once";
    EXPECT_EQ(item(0)->cursor, 6);

    key('u', KBD_CTRL);
    type("zz");
    key('w', KBD_CTRL);
    EXPECT_EQ(edit(0), "zz") << "no match does nothing";
    EXPECT_EQ(windows(), 2);

    key('u', KBD_CTRL);
    type("ap");
    key('w', KBD_CTRL);
    ASSERT_EQ(windows(), 3) << "several matches open a menu";
    ASSERT_EQ(top()->handler, popup_menu_event);
    popup_menu_state *menu = static_cast<popup_menu_state *>(top()->data);
    EXPECT_EQ(menu->entry_count, 2);
    // The menu lists the two matches oldest first: "apple" at 0 and "apricot" at 1. That is why a
    // single Up reaches "apple" before Enter picks it.
    EXPECT_EQ(menu->selected, 1) << "the newest match";
    EXPECT_TRUE(shows("apple"));
    key(KBD_UP);
    key(KBD_ENTER);
    EXPECT_EQ(windows(), 2);
    EXPECT_EQ(edit(0), "apple");
    EXPECT_TRUE(shows("apple"));
}

// One row of the validator table. The bounds go into the description as they are, in the unit the
// validator uses, and the expected message is looked for on the screen.
struct validator_case {
    const char *what;
    dialog_item_function validator;
    int min, max;
    const char *text;
    const char *message; // nullptr: accepted
};

class Validators : public DialogTest, public testing::WithParamInterface<validator_case> {};

TEST_P(Validators, AcceptOrSayWhy) {
    const validator_case &c = GetParam();
    // Starts empty so that a rejected value can be seen not to have been stored. Its 16 bytes hold
    // 15 characters, so the overflowing number is checked as fifteen nines, still far above the
    // bound.
    char text[16] = "";
    dialog_item_spec items[] = {
        {DIALOG_FIELD, c.min, c.max, c.validator, nullptr, sizeof text, text, nullptr, nullptr},
        {DIALOG_BUTTON, BUTTON_ENTER, 0, dialog_ok, nullptr, 0, nullptr, nullptr, "OK"},
        {},
    };
    const char *labels[] = {"Value", nullptr};
    dialog_spec spec = {"V", group_dialog_layout, nullptr, nullptr, labels, nullptr, 0, nullptr, nullptr, items};
    start(60, 14);
    open_dialog(term(), &spec, nullptr);
    type(c.text);
    key(KBD_ENTER);
    if (!c.message) {
        EXPECT_EQ(windows(), 1);
        EXPECT_STREQ(text, c.text);
    } else {
        // The root, the dialog and the message box are open: a rejection must not close the
        // dialog.
        EXPECT_EQ(windows(), 3);
        EXPECT_TRUE(shows(c.message));
        EXPECT_STREQ(text, "");
    }
    close_all_terminals(); // before the dialog description goes
}

// Float bounds are in hundredths: "0.25" is 25 and just allowed, "0.24" is 24 and too small. The
// upper hex bound is 255, so "ff" passes and "100", which is 256, does not. "nan" is read as a
// number but lies in no range, hence its message differs from that for "x".
INSTANTIATE_TEST_SUITE_P(
    Fields, Validators,
    testing::Values(validator_case{"decimal", check_decimal_range, 1, 100, "42", nullptr},
                    validator_case{"decimal with blanks and a sign", check_decimal_range, -5, 5, "  -5", nullptr},
                    validator_case{"decimal bounds are inclusive", check_decimal_range, 1, 100, "100", nullptr},
                    validator_case{"decimal too large", check_decimal_range, 1, 100, "101", "Number out of range"},
                    validator_case{"decimal overflowing", check_decimal_range, 1, 100, "99999999999999999999",
                                   "Number out of range"},
                    validator_case{"empty", check_decimal_range, 1, 100, "", "Number expected in field"},
                    validator_case{"trailing text", check_decimal_range, 1, 100, "4x", "Number expected in field"},
                    validator_case{"trailing blank", check_decimal_range, 1, 100, "4 ", "Number expected in field"},
                    validator_case{"hex", check_hex_range, 0, 255, "ff", nullptr},
                    validator_case{"hex too large", check_hex_range, 0, 255, "100", "Number out of range"},
                    validator_case{"float in hundredths", check_float_range, 25, 400, "0.25", nullptr},
                    validator_case{"float too small", check_float_range, 25, 400, "0.24", "Number out of range"},
                    validator_case{"float not a number", check_float_range, 25, 400, "nan", "Number out of range"},
                    validator_case{"float text", check_float_range, 25, 400, "x", "Number expected in field"},
                    validator_case{"nonempty", validate_nonempty, 0, 0, " a", nullptr},
                    validator_case{"only blanks", validate_nonempty, 0, 0, "   ", "Empty string not allowed"},
                    validator_case{"a byte above 127 counts", validate_nonempty, 0, 0, "\xe9", nullptr}),
    [](const testing::TestParamInfo<validator_case> &info) {
        // GoogleTest allows letters, digits and underscores in a test name, so other characters
        // become "_": "decimal too large" turns into "decimal_too_large". Two rows must not end up
        // with the same name after this. The cast keeps isalnum within its valid range for bytes
        // above 127.
        std::string n;
        for (const char *p = info.param.what; *p; p++) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

} // namespace
