// Dialogs in a graphics window on the in-memory driver: frame, texts,
// buttons and fields are painted in the dialog fonts, and the pointer
// reaches the items where they were drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/dither.h"
#include "display/font_cache.h"
#include "display/memory_driver.h"
#include "display/text_styles.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_layout.h"
#include "terminal/graphics_terminal.h"
#include "terminal/input_box.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"
#include "tests/terminal/graphics_dialog_fixture.h"

namespace {

using namespace graphics_dialog_fixture;

void said_no(void *) { calls.push_back("no"); }
void said_yes(void *) { calls.push_back("yes"); }
void got_text(void *, char *text) { calls.push_back(std::string("text:") + text); }

TEST_F(GraphicsDialogs, MessageBoxPaintsItsWholeBoxWithFrameTextAndButtons) {
    message_box(t, nullptr, "Question", ALIGN_CENTER, "Save the file\nbefore closing?", nullptr, 2, "Yes", said_yes,
                BUTTON_ENTER, "No", said_no, BUTTON_ESCAPE);
    settle();
    dialog_window *d = dialog();
    const int x = d->x, y = d->y, w = d->width, h = d->height;
    EXPECT_EQ(x, (480 - w) / 2);
    EXPECT_EQ(y, (320 - h) / 2);
    EXPECT_EQ(h, 5 * 16 + 56) << "two text lines, a blank, a button row and its blank line";
    EXPECT_EQ(count(x, y, x + w, y + h, desk), 0) << "every pixel of the box is painted";
    EXPECT_EQ(px(x - 1, y + h / 2), desk) << "and nothing outside it";
    // Two frame lines on each side with background between them.
    const long fg = 0x000000, bg = 0xDDDDDD;
    EXPECT_EQ(px(x + 24, y + h / 2), fg);
    EXPECT_EQ(px(x + 26, y + h / 2), bg);
    EXPECT_EQ(px(x + 28, y + h / 2), fg);
    EXPECT_EQ(px(x + w - 25, y + h / 2), fg);
    EXPECT_EQ(px(x + w - 29, y + h / 2), fg);
    EXPECT_EQ(px(x + 40, y + h - 17), fg);
    EXPECT_EQ(px(x + 40, y + 16), fg);
    EXPECT_EQ(px(x + 10, y + 10), bg);
    // The title box is the foreground colour with the title in the background's.
    EXPECT_GT(count(x + w / 2 - 20, y + 10, x + w / 2 + 20, y + 26, bg), 10);
    EXPECT_GT(count(x + w / 2 - 20, y + 10, x + w / 2 + 20, y + 26, fg), 300);
    // The two text lines are centred, one line apart, from the first line.
    int first = y + 28 + 16;
    EXPECT_GT(count(x + 45, first, x + w - 45, first + 16, fg), 20);
    EXPECT_GT(count(x + 45, first + 16, x + w - 45, first + 32, fg), 20);
    // The buttons: the selected one inverted, both on one row three lines down.
    dialog_item_state *yes = &d->items[0], *no = &d->items[1];
    EXPECT_EQ(yes->y, first + 3 * 16);
    EXPECT_EQ(no->y, yes->y);
    EXPECT_EQ(no->x, yes->x + yes->width + 16);
    EXPECT_EQ(yes->width, styled_text_width(bfu_style_normal, "[ Yes ]"));
    EXPECT_GT(count(yes->x, yes->y, yes->x + yes->width, yes->y + 16, fg), yes->width * 8) << "selected";
    EXPECT_LT(count(no->x, no->y, no->x + no->width, no->y + 16, fg), no->width * 8);

    click(no->x + no->width / 2, no->y + 8);
    EXPECT_EQ(calls, std::vector<std::string>{"no"});
    EXPECT_EQ(top_window(t), root_window(t)) << "the box closed";
    EXPECT_EQ(count(x, y, x + w, y + h, desk), w * h) << "and the desk shows again";
}

TEST_F(GraphicsDialogs, ALongTitleIsCutAtTheTitleBox) {
    message_box(t, nullptr, "A very long title that is far wider than the little text below it", ALIGN_CENTER, "Hi",
                nullptr, 1, "OK", nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
    settle();
    dialog_window *d = dialog();
    EXPECT_EQ(count(d->x, d->y, d->x + d->width, d->y + d->height, desk), 0);
    EXPECT_EQ(px(d->x + 27, d->y + 18), 0xDDDDDD) << "left of the title box";
    EXPECT_EQ(px(d->x + 28 + 1, d->y + 18 + 8), 0xDDDDDD) << "the inner area below it";
}

TEST_F(GraphicsDialogs, InputBoxFieldShowsTypedTextAndTakesClicks) {
    input_field_dialog(t, nullptr, "Find", "Search for:", nullptr, nullptr, 32, "abc", 0, 0, nullptr, "OK",
                       reinterpret_cast<void (*)(void)>(got_text), "Cancel", nullptr, nullptr);
    settle();
    dialog_window *d = dialog();
    dialog_item_state *field = &d->items[0];
    EXPECT_EQ(count(d->x, d->y, d->x + d->width, d->y + d->height, desk), 0);
    EXPECT_GT(field->width, 0);
    // A field is light text on the foreground colour, filled to its end.
    EXPECT_EQ(px(field->x + field->width - 1, field->y + 8), 0x000000);
    EXPECT_GT(count(field->x, field->y, field->x + field->width, field->y + 16, 0xDDDDDD), 10) << "the letters";
    gfx_terminal_key(s, 'x', 0);
    settle();
    EXPECT_STREQ(field->edit_buffer, "abcx");
    // A click between "a" and "b" puts the cursor there.
    int a = styled_char_width(bfu_style_field, 'a');
    click(field->x + a + 1, field->y + 4);
    EXPECT_EQ(field->cursor, 1);
    gfx_terminal_key(s, '-', 0);
    gfx_terminal_key(s, KBD_ENTER, 0);
    settle();
    EXPECT_EQ(calls, std::vector<std::string>{"text:a-bcx"});
}

// A page's long word or long text keeps the box in the window: the word
// is cut into rows inside the frame, rows past the window are dropped, and
// the buttons stay in view.
TEST_F(GraphicsDialogs, TextsOfAnySizeStayInsideTheFrameAndTheWindow) {
    std::string lines;
    for (int i = 0; i < 200; i++) lines += "line\n";
    for (const std::string &text : {std::string(3000, 'W'), lines}) {
        message_box(t, nullptr, "Alert", ALIGN_CENTER, text.c_str(), nullptr, 1, "OK", nullptr,
                    BUTTON_ENTER | BUTTON_ESCAPE);
        settle();
        dialog_window *d = dialog();
        EXPECT_GE(d->x, 0);
        EXPECT_GE(d->y, 0);
        EXPECT_LE(d->x + d->width, surface_width);
        EXPECT_LE(d->y + d->height, surface_height);
        EXPECT_EQ(count(0, 0, d->x, surface_height, desk), d->x * surface_height) << "nothing left of the box";
        EXPECT_EQ(count(d->x + d->width, 0, surface_width, surface_height, desk),
                  (surface_width - d->x - d->width) * surface_height)
            << "nor right of it";
        // Between the text's right margin and the frame, only the background.
        EXPECT_EQ(count(d->x + d->width - 44, d->y + 30, d->x + d->width - 30, d->y + d->height - 30, 0xDDDDDD),
                  14 * (d->height - 60));
        dialog_item_state *ok = &d->items[0];
        EXPECT_GE(ok->y, d->y);
        EXPECT_LE(ok->y + 16, d->y + d->height);
        gfx_terminal_key(s, KBD_ESC, 0);
        settle();
        EXPECT_EQ(top_window(t), root_window(t));
    }
}

void chose(terminal *, void *data, void *) { calls.push_back(static_cast<const char *>(data)); }

menu_entry file_menu[] = {
    {"Open", "Ctrl-O", "O", chose, const_cast<char *>("open"), 0, 0},
    {"", "", menu_separator, nullptr, nullptr, 0, 0},
    {"Save as", "", "A", chose, const_cast<char *>("save"), 0, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
};

void open_file_menu(terminal *term, void *, void *) { popup_menu_open_first(term, file_menu, nullptr); }

menu_entry bar_entries[] = {
    {"File", "", "F", open_file_menu, nullptr, 1, 0},
    {"Help", "", "H", chose, const_cast<char *>("help"), 0, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
};

TEST_F(GraphicsDialogs, MenuBarAndPopupDrawInPixelsAndTakeThePointer) {
    menu_bar_open(t, nullptr, bar_entries, -1);
    settle();
    const long fg = 0x000000, bg = 0xDDDDDD;
    EXPECT_EQ(count(0, 0, 480, 16, desk), 0) << "the bar is the top line";
    EXPECT_EQ(px(10, 20), desk);
    int file_w = styled_text_width(bfu_style_inverse, "File") + 32;
    EXPECT_EQ(px(17, 8), fg) << "the selected entry's pad";
    EXPECT_EQ(px(16 + file_w + 2, 1), bg);

    gfx_terminal_key(s, KBD_ENTER, 0);
    settle();
    window *w = top_window(t);
    ASSERT_EQ(w->handler, popup_menu_event);
    popup_menu_state *m = static_cast<popup_menu_state *>(w->data);
    EXPECT_EQ(m->x, 16) << "opens at the bar entry";
    EXPECT_EQ(m->y, 16);
    EXPECT_EQ(m->height, 3 * 16 + 32);
    EXPECT_EQ(m->visible_rows, 3);
    EXPECT_EQ(count(m->x, m->y, m->x + m->width, m->y + m->height, desk), 0);
    EXPECT_EQ(px(m->x + 3, m->y + 30), fg) << "the frame";
    EXPECT_EQ(px(m->x + 1, m->y + 30), bg);
    EXPECT_EQ(px(m->x + 10, m->y + 16 + 4), fg) << "the selected row";
    EXPECT_EQ(px(m->x + 10, m->y + 16 + 32 + 4), bg) << "an unselected row";
    EXPECT_EQ(px(m->x + 20, m->y + 16 + 16 + 7), fg) << "the separator line";
    EXPECT_STREQ(m->before[2], "S") << "the first character the hotkey holds";
    EXPECT_STREQ(m->hotkey[2], "a");
    EXPECT_STREQ(m->after[2], "ve as");

    click(m->x + 30, m->y + 16 + 16 + 4);
    EXPECT_TRUE(calls.empty()) << "a separator does nothing";
    click(m->x + 30, m->y + 16 + 32 + 4);
    EXPECT_EQ(calls, std::vector<std::string>{"save"});
    EXPECT_EQ(top_window(t), root_window(t)) << "the popup and the bar closed";
    EXPECT_EQ(count(0, 0, 480, 320, desk), 480 * 320);
}

// The X window reports a wheel notch as motion with a wheel button (0x3a
// up, 0x3b down, 0x3e and 0x3f tilted): it moves a long menu's selection
// and scrolls it, where the pointer stands and with no button held.
TEST_F(GraphicsDialogs, TheWheelMovesAPopupsSelection) {
    static char names[100][8];
    static menu_entry entries[101];
    for (int i = 0; i < 100; i++) {
        snprintf(names[i], sizeof names[i], "e%d", i);
        entries[i] = {names[i], "", "", chose, names[i], 0, 0};
    }
    entries[100] = {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    popup_menu_open_first(t, entries, nullptr);
    settle();
    window *w = top_window(t);
    ASSERT_EQ(w->handler, popup_menu_event);
    popup_menu_state *m = static_cast<popup_menu_state *>(w->data);
    ASSERT_LT(m->visible_rows, 100);
    int rows = m->visible_rows;
    for (int i = 0; i < rows + 5; i++) gfx_terminal_mouse(s, m->x + 20, m->y + 40, 0x3b);
    gfx_terminal_mouse(s, m->x + m->width + 30, m->y + 40, 0x3b); // beside the menu
    settle();
    EXPECT_EQ(m->selected, rows + 6);
    EXPECT_GT(m->first_visible, 0) << "the menu scrolled with it";
    const long fg = 0x000000;
    int selected_row = m->y + 16 + (m->selected - m->first_visible) * 16;
    EXPECT_EQ(px(m->x + 10, selected_row + 4), fg) << "the selected row is drawn as such";
    gfx_terminal_mouse(s, m->x + 20, m->y + 40, 0x3a);
    gfx_terminal_mouse(s, m->x + 20, m->y + 40, B_MOVE | 10); // a fine step up
    gfx_terminal_mouse(s, m->x + 20, m->y + 40, 0x3e);
    gfx_terminal_mouse(s, m->x + 20, m->y + 40, B_MOVE); // plain motion
    settle();
    EXPECT_EQ(m->selected, rows + 4);
    EXPECT_EQ(top_window(t), w) << "the menu is still open";
    EXPECT_TRUE(calls.empty()) << "and chose nothing";
    close_window(w);
    settle();
}

} // namespace
