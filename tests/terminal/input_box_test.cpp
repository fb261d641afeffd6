// Input boxes, and the ready-made layouts on narrow and Braille terminals.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "terminal/dialog_layout.h"
#include "terminal/input_box.h"
#include "terminal/message_box.h"

namespace {

std::vector<std::string> calls;
// The callbacks log the data pointer's string, the kind of button and the text, so "U" and "x"
// give "U:ok:x". The text is copied, so the log does not depend on the dialog's buffer.
void on_ok(void *data, char *text) { calls.push_back(std::string(static_cast<const char *>(data)) + ":ok:" + text); }
void on_other(void *data, char *text) {
    calls.push_back(std::string(static_cast<const char *>(data)) + ":other:" + text);
}
void on_cancel(void *data) { calls.push_back(std::string(static_cast<const char *>(data)) + ":cancel"); }

history_list box_history = HISTORY_LIST_INIT(box_history);
char user[] = "U";

// Runs input boxes on the terminal of DialogTest: a test starts a screen size, opens a box, sends
// keys, then compares the log in calls and the window count. The history is at file scope and
// would carry entries into the next test, so TearDown empties it.
class InputBoxes : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        calls.clear();
    }
    void TearDown() override {
        history_free(&box_history);
        DialogTest::TearDown();
    }
    dialog_item_state *field() { return &top_dialog()->items[0]; }
};

TEST_F(InputBoxes, OkValidatesAddsToTheHistoryAndCallsWithTheText) {
    start(50, 12);
    input_field_dialog(term(), nullptr, "Go", "Address", user, &box_history, 20, "abc", 0, 0, validate_nonempty, "OK",
                       on_ok, "Cancel", on_cancel, nullptr);
    EXPECT_TRUE(shows(" Go "));
    EXPECT_TRUE(shows("Address"));
    int x, y;
    find("abc", &x, &y);
    EXPECT_EQ(attr(x, y), dialog_attr_field);
    EXPECT_TRUE(shows("[ OK ]  [ Cancel ]"));

    // Ctrl-U empties the field, whose default was abc. The two blanks typed next are rejected by
    // validate_nonempty, so blanks alone count as empty.
    key('u', KBD_CTRL);
    type("  ");
    key(KBD_ENTER);
    EXPECT_EQ(windows(), 3) << "rejected: a message box";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(box_history.count, 0) << "a rejected text is not remembered";
    // This Enter dismisses the message box. The input box beneath still holds its two blanks,
    // which is why the accepted text is two blanks and an x, stored untrimmed.
    key(KBD_ENTER);
    type("x");
    key(KBD_ENTER);
    EXPECT_EQ(calls, (std::vector<std::string>{"U:ok:  x"}));
    EXPECT_EQ(windows(), 1);
    ASSERT_EQ(box_history.count, 1);
    EXPECT_STREQ(static_cast<history_entry *>(box_history.entries.next)->text, "  x");
}

TEST_F(InputBoxes, EscapeRunsTheLastButtonWithoutValidating) {
    start(50, 12);
    // Buttons come as pairs of label and callback, ended by a null. With more than one button the
    // last callback takes no text, while the others receive it.
    input_field_dialog(term(), nullptr, "Go", "Address", user, &box_history, 20, "", 0, 0, validate_nonempty, "OK",
                       on_ok, "More", on_other, "Cancel", on_cancel, nullptr);
    key(KBD_ESC);
    EXPECT_EQ(calls, (std::vector<std::string>{"U:cancel"}));
    EXPECT_EQ(windows(), 1);
    EXPECT_EQ(box_history.count, 0);

    input_field_dialog(term(), nullptr, "Go", "Address", user, &box_history, 20, "t", 0, 0, nullptr, "OK", on_ok,
                       "More", on_other, "Cancel", on_cancel, nullptr);
    // Alt with the label's first letter presses that button.
    key('m', KBD_ALT);
    EXPECT_EQ(calls.back(), "U:other:t") << "a middle button is an OK button too";
}

TEST_F(InputBoxes, ASingleButtonTakesEnterOnly) {
    start(50, 12);
    input_field_dialog(term(), nullptr, "Go", "Address", user, nullptr, 20, "q", 0, 0, nullptr, "OK", on_ok, nullptr);
    // The only button is an OK button, so there is no cancel button for Escape to press.
    key(KBD_ESC);
    EXPECT_EQ(windows(), 2) << "Escape does nothing";
    key(KBD_ENTER);
    EXPECT_EQ(calls, (std::vector<std::string>{"U:ok:q"}));
}

TEST_F(InputBoxes, ADefaultTextLongerThanTheBufferIsCut) {
    start(50, 12);
    input_field_dialog(term(), nullptr, "Go", "Name", user, nullptr, 5, "abcdefgh", 0, 0, nullptr, "OK", on_ok,
                       "Cancel", on_cancel, nullptr);
    // A buffer of 5 bytes holds four characters and the terminating zero.
    EXPECT_STREQ(field()->edit_buffer, "abcd");
    EXPECT_TRUE(shows("abcd "));
    EXPECT_FALSE(shows("abcde"));
    key(KBD_ENTER);
    EXPECT_EQ(calls, (std::vector<std::string>{"U:ok:abcd"}));
}

TEST_F(InputBoxes, TheBoxGeometry) {
    start(40, 12);
    input_field_dialog(term(), nullptr, "T", "Label", user, nullptr, 10, "", 0, 0, nullptr, "OK", on_ok, nullptr);
    dialog_window *dlg = top_dialog();
    // Content: the label, the field, a blank line, the button row and its
    // blank line; ten cells wide for the buffer.
    EXPECT_EQ(dlg->width, 10 + 12);
    // Five content rows, plus 4, less 1, make 8. The box of 22 by 8 is centred on 40 by 12: (40 -
    // 22) / 2 = 9 and (12 - 8) / 2 = 2.
    EXPECT_EQ(dlg->height, 5 + 4 - 1);
    EXPECT_EQ(dlg->x, 9);
    EXPECT_EQ(dlg->y, 2);
    // Content begins six columns in, half of the 12 added to the width: 9 + 6 = 15.
    EXPECT_EQ(row(dlg->y + 2).substr(15, 5), "Label");
    EXPECT_EQ(field()->x, 15);
    EXPECT_EQ(field()->y, dlg->y + 3);
    EXPECT_EQ(field()->width, 10);
    EXPECT_EQ(dlg->items[1].y, dlg->y + 5);
}

// A label or message of any size (a page's prompt or alert) leaves the
// box within the screen with its field and buttons in view: a word wider
// than the screen is cut into rows, and rows past the screen are dropped.
TEST_F(InputBoxes, TextsOfAnySizeLeaveTheFieldAndButtonsInView) {
    std::string words;
    for (int i = 0; i < 2000; i++) words += "word ";
    const struct {
        const char *what;
        std::string text;
        // The start of the text, which must stay readable even when the rest is dropped.
        const char *first;
    } cases[] = {
        {"a word of 3,000 bytes", std::string(3000, 'w'), "wwwwwwwwww"},
        {"2,000 words", words, "word word"},
        {"200 lines", [] {
             std::string s;
             for (int i = 0; i < 200; i++) s += "line\n";
             return s;
         }(), "line"},
    };
    start(60, 16);
    for (const auto &c : cases)
        for (int kind = 0; kind < 2; kind++) {
            SCOPED_TRACE(std::string(c.what) + (kind ? ", message box" : ", input box"));
            if (kind)
                message_box(term(), nullptr, "Alert", ALIGN_CENTER, c.text.c_str(), nullptr, 1, "OK", nullptr,
                            BUTTON_ENTER | BUTTON_ESCAPE);
            else
                input_field_dialog(term(), nullptr, "Prompt", c.text.c_str(), user, nullptr, 20, "answer", 0, 0,
                                   nullptr, "OK", on_ok, "Cancel", on_cancel, nullptr);
            dialog_window *dlg = top_dialog();
            ASSERT_NE(dlg, nullptr);
            EXPECT_GE(dlg->x, 0);
            // The frame's top line is drawn at y + 1, so y itself may be -1 and the frame is still
            // visible.
            EXPECT_GE(dlg->y + 1, 0) << "the frame's top row is on the screen";
            EXPECT_LE(dlg->x + dlg->width, 60);
            EXPECT_LE(dlg->y + dlg->height - 1, 16) << "and its bottom row";
            EXPECT_TRUE(shows(c.first));
            EXPECT_TRUE(shows("[ OK ]"));
            if (!kind) {
                EXPECT_TRUE(shows("answer"));
            }
            // Escape closes both kinds: the message box's button carries BUTTON_ESCAPE and the
            // input box has Cancel. The next case then starts with the root window alone.
            key(KBD_ESC);
            EXPECT_EQ(windows(), 1);
        }
}

// Checkbox dialogs and Braille terminals.

class Layouts : public DialogTest {
  protected:
    int values[3] = {0, 1, 0};
    const char *labels[4] = {"Alpha", "Beta", "Gamma", nullptr};
    // The entries hold addresses of values, and spec points at items and labels, so all of them
    // live as long as the fixture. The empty entry ends the list.
    dialog_item_spec items[6] = {
        {DIALOG_CHECKBOX, 0, 0, nullptr, nullptr, sizeof(int), &values[0], nullptr, nullptr},
        {DIALOG_CHECKBOX, 0, 0, nullptr, nullptr, sizeof(int), &values[1], nullptr, nullptr},
        {DIALOG_CHECKBOX, 0, 0, nullptr, nullptr, sizeof(int), &values[2], nullptr, nullptr},
        {DIALOG_BUTTON, BUTTON_ENTER, 0, dialog_ok, nullptr, 0, nullptr, nullptr, "OK"},
        {DIALOG_BUTTON, BUTTON_ESCAPE, 0, dialog_cancel, nullptr, 0, nullptr, nullptr, "Cancel"},
        {},
    };
    dialog_spec spec = {"Boxes", checkbox_dialog_layout, nullptr, nullptr, labels, nullptr, 0, nullptr, nullptr, items};
};

TEST_F(Layouts, CheckboxesStandInAColumnWithTheirLabels) {
    start(40, 14);
    open_dialog(term(), &spec, nullptr);
    dialog_window *dlg = top_dialog();
    int x = dlg->x + 6;
    EXPECT_EQ(row(dlg->y + 3).substr(static_cast<size_t>(x), 9), "[ ] Alpha");
    EXPECT_EQ(row(dlg->y + 4).substr(static_cast<size_t>(x), 8), "[X] Beta");
    EXPECT_EQ(row(dlg->y + 5).substr(static_cast<size_t>(x), 9), "[ ] Gamma");
    // The checkboxes fill rows 3 to 5, row 6 stays blank, and the buttons take row 7.
    EXPECT_EQ(dlg->items[3].y, dlg->y + 7);
    // Space flips the checkbox that has the focus, the first one, and Enter presses OK. Beta is
    // not touched and keeps its 1.
    key(' ');
    key(KBD_ENTER);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 1);
}

TEST_F(Layouts, ACheckboxDialogOnATinyTerminalStillGetsFiveCells) {
    start(14, 14);
    open_dialog(term(), &spec, nullptr);
    // The 14 columns less 12 for the sides leave 2, but the content keeps a minimum of 5, so the
    // box is 17 wide, 3 columns more than the screen.
    EXPECT_EQ(top_dialog()->width, 5 + 12);
    close_window(top());
}

// A box is at least as wide as its title, within the screen; where even
// the screen is too narrow the title is cut and the frame stays whole.
class Titles : public Layouts {
  protected:
    enum kind { message, input, checkboxes };
    // The bodies are tiny, a single letter for two of the kinds, so that a long title decides the
    // width.
    void open(kind k, const char *title) {
        if (k == message) message_box(term(), nullptr, title, ALIGN_CENTER, "x", nullptr, 1, "OK", nullptr, BUTTON_ENTER);
        if (k == input)
            input_field_dialog(term(), nullptr, title, "L", user, nullptr, 4, "", 0, 0, nullptr, "OK", on_ok, nullptr);
        if (k == checkboxes) {
            spec.title = title;
            open_dialog(term(), &spec, nullptr);
        }
    }
    // The box's top frame line as text, frame cells as in row().
    std::string top_line(dialog_window *dlg) {
        std::string framed = row(dlg->y + 1);
        char *s = new_growing_string();
        int n = 0;
        // Three columns at each end lie outside the frame, so the loop starts and ends on its
        // corners.
        for (int x = dlg->x + 3; x < dlg->x + dlg->width - 3; x++) {
            screen_cell c = screen_get_cell(term(), x, dlg->y + 1);
            if (c & cell_frame)
                append_char(&s, &n, framed[static_cast<size_t>(x)]);
            else if (cell_char(c) != cell_wide_tail)
                append_cell_utf8(&s, &n, cell_char(c));
        }
        std::string line(s, static_cast<size_t>(n));
        mem_free(s);
        return line;
    }
    struct row_case {
        int screen;
        kind k;
        const char *title, *shown;
        int width;
    };
    void check(const std::vector<row_case> &rows) {
        for (const row_case &r : rows) {
            // The screen is resized while no box is open, so each box is laid out for the size in
            // its row.
            pt.send_event(EV_RESIZE, r.screen, 12);
            open(r.k, r.title);
            dialog_window *dlg = top_dialog();
            ASSERT_NE(dlg, nullptr);
            std::string where = std::string(r.title) + " on " + std::to_string(r.screen) + " columns, kind " +
                                std::to_string(r.k);
            EXPECT_EQ(dlg->width, r.width) << where;
            std::string line = top_line(dlg);
            EXPECT_EQ(line.substr(0, 2), "#=") << line << " " << where;
            EXPECT_EQ(line.substr(line.size() - 2), "=#") << line << " " << where;
            // Matching the space and = on both sides makes this exact: a title cut one cell too
            // short or too long fails.
            EXPECT_NE(line.find(std::string("= ") + r.shown + " ="), std::string::npos) << line << " " << where;
            close_window(top());
        }
    }
};

TEST_F(Titles, BoxesHoldTheirTitle) {
    start(50, 12);
    const char *proxy = "Proxy authorization required"; // 28 cells
    // The sides add 12 to the content. Title T is narrower than [ OK ], so that button's 6 cells
    // decide. On 24 columns 24 - 12 = 12 cells remain, and "Proxy author" is 12 long.
    check({
        {50, message, proxy, proxy, 28 + 12},
        {50, input, proxy, proxy, 28 + 12},
        {50, checkboxes, proxy, proxy, 28 + 12},
        {50, message, "T", "T", 6 + 12},
        {24, message, proxy, "Proxy author", 24},
        {24, input, proxy, "Proxy author", 24},
        {24, checkboxes, proxy, "Proxy author", 24},
    });
}

TEST_F(Titles, Utf8TitlesAreMeasuredInColumns) {
    find_or_add_terminal_profile("utf8-term")->charset = find_codepage("utf-8");
    start(50, 12, "utf8-term");
    // The literal is split because a hex escape takes in all hex digits that follow it, and the f
    // of fung would be read as one.
    const char *accented = "Pr\xC3\xBC" "fung erforderlich";      // 20 columns, 21 bytes
    const char *wide = "\xE4\xBB\xA3\xE7\x90\x86\xE9\x9C\x80\xE8\xA6\x81\xE7\x99\xBB\xE5\xBD\x95"; // 6 wide: 12 columns
    // On 25 columns 13 are left for the title: the first word takes 7, the space 1 and "erfor" 5.
    // Counting bytes instead would cut it one letter short.
    check({
        {50, message, accented, accented, 20 + 12},
        {50, input, wide, wide, 12 + 12},
        {25, message, accented, "Pr\xC3\xBC" "fung erfor", 25},
        // 11 columns of room: the sixth wide character would stand half
        // outside, so it is left out.
        {23, checkboxes, wide, "\xE4\xBB\xA3\xE7\x90\x86\xE9\x9C\x80\xE8\xA6\x81\xE7\x99\xBB", 23},
    });
}

TEST_F(Layouts, OnABrailleTerminalDialogsCoverTheScreen) {
    find_or_add_terminal_profile("brl")->braille = 1;
    start(40, 12, "brl");
    open_dialog(term(), &spec, nullptr);
    dialog_window *dlg = top_dialog();
    // The box is larger than the screen so that its six side columns fall off each edge: -6 + 6 =
    // 0 is the first content column, and 52 - 12 = 40 columns remain for content.
    EXPECT_EQ(dlg->x, -6);
    EXPECT_EQ(dlg->y, -1);
    EXPECT_EQ(dlg->width, 40 + 12);
    EXPECT_EQ(dlg->height, 12 + 3);
    EXPECT_EQ(attr(0, 0), dialog_attr_field) << "texts are white on black there";
    EXPECT_EQ(attr(dlg->items[0].x, dlg->items[0].y), dialog_attr_bold) << "and every control bold";
    key(KBD_ESC);

    // Group items stand one to a line.
    char a[4] = "", b[4] = "";
    const char *group_labels[] = {"A", "B", nullptr};
    dialog_item_spec group[] = {
        {DIALOG_FIELD, 0, 0, nullptr, nullptr, sizeof a, a, nullptr, nullptr},
        {DIALOG_FIELD, 0, 0, nullptr, nullptr, sizeof b, b, nullptr, nullptr},
        {DIALOG_BUTTON, BUTTON_ENTER, 0, dialog_ok, nullptr, 0, nullptr, nullptr, "OK"},
        {DIALOG_BUTTON, BUTTON_ESCAPE, 0, dialog_cancel, nullptr, 0, nullptr, nullptr, "Cancel"},
        {},
    };
    // The spec, items, labels and buffers are locals, so the box is closed at the end, before the
    // test returns and they go away.
    dialog_spec group_spec = {"G", group_dialog_layout, nullptr, nullptr, group_labels, nullptr, 0, nullptr, nullptr,
                              group};
    open_dialog(term(), &group_spec, nullptr);
    dlg = top_dialog();
    EXPECT_EQ(dlg->items[1].y, dlg->items[0].y + 1);
    EXPECT_EQ(dlg->items[0].x, dlg->items[1].x);
    close_window(top());
}

TEST_F(Layouts, ABrailleReaderWalksTheMessageRows) {
    find_or_add_terminal_profile("brl")->braille = 1;
    start(40, 12, "brl");
    message_box(term(), nullptr, "T", 0, "one\ntwo\nthree", nullptr, 1, "OK", nullptr, BUTTON_ENTER);
    // The text rows are 2, 3 and 4; the button stands on row 6.
    dialog_window *dlg = top_dialog();
    ASSERT_EQ(dlg->items[0].y, 6);
    EXPECT_EQ(term()->cursor_y, 2);
    EXPECT_EQ(term()->cursor_x, 0);
    key(KBD_DOWN);
    EXPECT_EQ(term()->cursor_y, 3);
    // The text ends on row 4, so End puts the cursor on the row just below it.
    key(KBD_END);
    EXPECT_EQ(term()->cursor_y, 5) << "the end of the text";
    key(KBD_PAGE_DOWN);
    EXPECT_EQ(term()->cursor_y, 6) << "past the text: the cursor is on the button";
    // Two columns in, past the bracket and the space of [ OK ].
    EXPECT_EQ(term()->cursor_x, dlg->items[0].x + 2);
    key(KBD_HOME);
    EXPECT_EQ(term()->cursor_y, 2);
    key(KBD_TAB);
    EXPECT_EQ(term()->cursor_y, 6) << "on a Braille terminal Tab moves on even with one item, past the text";
    // Tab left the cursor on the button, and Enter presses it, which leaves the root window alone.
    key(KBD_ENTER);
    EXPECT_EQ(windows(), 1);
}

} // namespace
