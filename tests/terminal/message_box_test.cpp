// Message boxes and owned blocks: what the box shows and what its buttons
// call.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "terminal/message_box.h"

namespace {

// Both button functions append here, so the order of entries is the order of calls. The vector
// outlives a test, which is why the fixture's SetUp empties it.
std::vector<std::string> calls;
// The user data is read as a C string, so a box that can reach this function must be given a
// terminated string, not null.
void yes_function(void *data) { calls.push_back(std::string("yes:") + static_cast<const char *>(data)); }
void no_function(void *data) { calls.push_back(std::string("no:") + static_cast<const char *>(data)); }

class MessageBoxes : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        calls.clear();
    }
};

TEST_F(MessageBoxes, ABoxIsCentredWithItsFrameTitleTextAndButton) {
    start(40, 12);
    // Three arguments describe one button: label, function, key flags. Their number, here 1,
    // stands before them, and the null before that is the user data. This button has no function,
    // so activating it does nothing but close the box.
    message_box(term(), nullptr, "Note", ALIGN_CENTER, "Hello world", nullptr, 1, text_ref(T_OK), nullptr,
                BUTTON_ENTER | BUTTON_ESCAPE);
    // The box is 23 cells wide: 11 for the text plus 6 on either side, three outside the frame,
    // the frame itself and two blanks inside. Centred in 40 columns it starts at (40 - 23) / 2 =
    // 8, which puts the frame at column 11 and the text at 14. The height of 8 in 12 rows gives
    // row 2 in the same way.
    const char *expected[] = {
        "                                        ", //
        "                                        ", //
        "                                        ", // the box's top edge
        "           #==== Note =====#            ", //
        "           H               H            ", //
        "           H  Hello world  H            ", //
        "           H               H            ", //
        "           H    [ OK ]     H            ", //
        "           #===============#            ", //
        "                                        ", // the bottom edge
        "                                        ", //
        "                                        ", //
    };
    for (int y = 0; y < 12; y++) EXPECT_EQ(row(y), expected[y]) << "row " << y;
    // Edges are probed from both sides: the corner cell must have the dialog's attribute and its
    // outer neighbour must still be 0. The picture above cannot show this, because the margin
    // consists of blanks too.
    EXPECT_EQ(attr(8, 2), dialog_attr_normal) << "the box starts at column 8, row 2";
    EXPECT_EQ(attr(7, 2), 0u);
    EXPECT_EQ(attr(30, 9), dialog_attr_normal) << "and ends at column 30, row 9";
    EXPECT_EQ(attr(31, 9), 0u);
    EXPECT_EQ(attr(16, 3), dialog_attr_field) << "the title and its blanks";
    EXPECT_EQ(attr(21, 3), dialog_attr_field);
    // The button is 6 cells wide in 11 cells of content, so it starts at 14 + (11 - 6) / 2 = 16.
    // The cursor goes to the first letter of the label, past the bracket and the blank, at column
    // 18.
    EXPECT_EQ(attr(16, 7), dialog_attr_bold) << "the selected button";
    EXPECT_EQ(term()->cursor_x, 18);
    EXPECT_EQ(term()->cursor_y, 7);

    key(KBD_ESC);
    EXPECT_EQ(windows(), 1) << "Escape closed it";
    EXPECT_EQ(row(5), std::string(40, ' ')) << "and the screen was repainted without it";
}

TEST_F(MessageBoxes, ButtonsCallTheirFunctionWithTheUserDataThenClose) {
    start();
    char data[] = "D";
    message_box(term(), nullptr, "Q", ALIGN_CENTER, "Sure?", data, 2, "Yes", yes_function, BUTTON_ENTER, "No",
                no_function, BUTTON_ESCAPE);
    // The flags decide which button a key activates, not the position: Escape reaches the second
    // button here although the first one is selected.
    key(KBD_ESC);
    EXPECT_EQ(calls, (std::vector<std::string>{"no:D"}));
    EXPECT_EQ(windows(), 1);

    message_box(term(), nullptr, "Q", ALIGN_CENTER, "Sure?", data, 2, "Yes", yes_function, BUTTON_ENTER, "No",
                no_function, BUTTON_ESCAPE);
    key('y'); // the hotkey of "Yes", in either case
    EXPECT_EQ(calls, (std::vector<std::string>{"no:D", "yes:D"}));

    message_box(term(), nullptr, "Q", ALIGN_CENTER, "Sure?", data, 2, "Yes", yes_function, BUTTON_ENTER, "No",
                no_function, BUTTON_ESCAPE);
    int x, y;
    find("[ No ]", &x, &y);
    // find returns the position of the opening bracket; one cell further is still inside the
    // button. Press and release are sent separately because the test checks the state between
    // them.
    press(x + 1, y);
    EXPECT_EQ(calls.size(), 2u) << "a press only gives the focus";
    EXPECT_EQ(attr(x, y), dialog_attr_bold);
    release(x + 1, y);
    EXPECT_EQ(calls.back(), "no:D") << "the release over it activates it";
    EXPECT_EQ(windows(), 1);
}

TEST_F(MessageBoxes, PiecesAreJoinedAndNullLabelsLeaveButtonsOut) {
    start(60, 12);
    char data[] = "";
    // With ALIGN_PIECES the text is a list of strings that a null ends; the user data and the
    // button count follow that null. The count of 3 includes the buttons with null labels, and
    // those still need all three of their arguments, or the later ones would be read from the
    // wrong places.
    message_box(term(), nullptr, "T", ALIGN_CENTER | ALIGN_PIECES, "one ", text_ref(T_CANCEL), " three", nullptr,
                data, 3, nullptr, yes_function, BUTTON_ENTER, "Kept", no_function, 0, nullptr, yes_function, 0);
    EXPECT_TRUE(shows("one Cancel three"));
    EXPECT_TRUE(shows("[ Kept ]"));
    EXPECT_EQ(top_dialog()->item_count, 1);
    // The remaining button has no key flags, and the Enter flag belonged to a button that was left
    // out, so the selection alone decides here.
    key(KBD_ENTER);
    EXPECT_EQ(calls, (std::vector<std::string>{"no:"})) << "Enter activates the selected button";
}

TEST_F(MessageBoxes, ABoxWithNoButtonsClosesOnlyWithItsTerminal) {
    start();
    owned_blocks *blocks = owned_blocks_make(copy_text("kept until the box closes"), nullptr);
    // The one button has a null label and is left out together with its Enter and Escape flags, so
    // neither key has anything to activate.
    message_box(term(), blocks, "T", 0, "No way out", nullptr, 1, nullptr, yes_function, BUTTON_ENTER | BUTTON_ESCAPE);
    // The casts give all elements of the braced list the same type, which a range-based loop over
    // such a list requires.
    for (int k : {static_cast<int>(KBD_ENTER), static_cast<int>(KBD_ESC), static_cast<int>(KBD_TAB), int('x'), int(' ')}) key(k);
    click(20, 6);
    EXPECT_EQ(windows(), 2);
    EXPECT_TRUE(calls.empty());
    close_terminal(term()); // frees the dialog description, the pieces and the caller's block
    EXPECT_FALSE(pt.alive());
}

TEST_F(MessageBoxes, TextLayout) {
    const struct {
        const char *what;
        int width;
        int alignment;
        const char *text;
        std::vector<std::string> rows; // the content rows, trailing blanks cut
    } cases[] = {
        {"a word longer than the widest content is broken inside it and takes the full width", 30, 0,
         "abcdefghijklmnopqrstuvwxyz",
         {"abcdefghijklmnopqr", "stuvwxyz", "", "      [ OK ]"}},
        {"newlines are kept and each line is centred by itself", 40, ALIGN_CENTER, "a\nlonger line\nbb",
         {"     a", "longer line", "    bb", "", "  [ OK ]"}},
        {"words wrap at blanks; the blank at the break is dropped", 30, 0, "aaaa bbbb cccc dddd eeee",
         {"aaaa bbbb cccc", "dddd eeee", "", "    [ OK ]"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.width, 12);
        message_box(term(), nullptr, "T", c.alignment, c.text, nullptr, 1, text_ref(T_OK), nullptr, BUTTON_ENTER);
        dialog_window *dlg = top_dialog();
        std::vector<std::string> rows;
        // The content begins 3 rows below the box's top and 6 columns from its left side. The last
        // row read is the button's, hence the inclusive bound.
        for (int y = dlg->y + 3; y <= dlg->y + dlg->height - 3; y++) {
            std::string r = row(y).substr(static_cast<size_t>(dlg->x + 6), static_cast<size_t>(dlg->width - 12));
            // For a row of blanks the search returns npos, and adding 1 wraps that to 0, so the
            // whole string is erased and the row compares as empty.
            r.erase(r.find_last_not_of(' ') + 1);
            rows.push_back(r);
        }
        EXPECT_EQ(rows, c.rows);
        key(KBD_ENTER);
    }
}

TEST_F(MessageBoxes, ThreeButtonsThatDoNotFitGoToTwoRowsEachCentred) {
    start(40, 14);
    message_box(term(), nullptr, "T", ALIGN_CENTER, "x", nullptr, 3, "First", nullptr, 0, "Second", nullptr, 0,
                "Third", nullptr, 0);
    dialog_window *dlg = top_dialog();
    // At most 24 cells of content: "[ First ]  [ Second ]" is 21, the
    // third button does not fit behind it.  The box takes the 21.
    ASSERT_EQ(dlg->width, 21 + 12);
    dialog_item_state *b = dlg->items;
    int left = dlg->x + 6;
    EXPECT_EQ(b[0].y, b[1].y);
    EXPECT_EQ(b[0].x, left);
    // "[ First ]" takes 9 cells and the gap 2, which makes 11. The third button, 9 cells wide, is
    // centred by itself in the 21: (21 - 9) / 2 = 6. A blank row separates the two rows of
    // buttons.
    EXPECT_EQ(b[1].x, left + 11);
    EXPECT_EQ(b[2].y, b[0].y + 2);
    EXPECT_EQ(b[2].x, left + 6);
    EXPECT_EQ(row(b[2].y).substr(static_cast<size_t>(b[2].x), 9), "[ Third ]");
}

TEST(OwnedBlocks, AddCreatesTheListAndFreeTakesEverything) {
    long before = dbg_live_blocks();
    owned_blocks *blocks = nullptr;
    // A null ends the arguments. The first call finds a null list and creates one, so the address
    // of the pointer is passed; the second adds to the same list, giving 2 + 1 = 3 blocks.
    owned_blocks_add(&blocks, mem_alloc(3), mem_alloc(4), nullptr);
    owned_blocks_add(&blocks, mem_alloc(5), nullptr);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->count, 3);
    owned_blocks_free(blocks);
    owned_blocks_free(nullptr);
    // A list made from no blocks is still an allocated object with count 0 and has to be freed, or
    // the final count of live blocks would differ.
    owned_blocks *empty = owned_blocks_make(nullptr);
    EXPECT_EQ(empty->count, 0);
    owned_blocks_free(empty);
    EXPECT_EQ(dbg_live_blocks(), before);
}

} // namespace
