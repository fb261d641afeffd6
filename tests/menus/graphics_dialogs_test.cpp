// The Setup dialogs and the list managers in a graphics window on the
// in-memory driver: every item inside the frame, below the title and clear
// of the other items, check boxes showing their state, and the list rows,
// tree marks and scroll bar where the pointer expects them.
#include <gtest/gtest.h>

#include <string>

#include "menus/image_blocking.h"
#include "menus/setup_dialogs.h"
#include "terminal/dialog_graphics.h"
#include "tests/terminal/graphics_dialog_fixture.h"

namespace {

using namespace graphics_dialog_fixture;

constexpr long ink = 0x000000;

class GraphicsSetupDialogs : public GraphicsDialogs {
  protected:
    GraphicsSetupDialogs() {
        surface_width = 800;
        surface_height = 600;
    }
};

TEST_F(GraphicsSetupDialogs, ItemsStandInsideTheFrameBelowTheTitleAndApart) {
    const struct {
        const char *name;
        void (*open)(terminal *, void *, void *);
    } dialogs[] = {
        {"network", network_options_dialog},
        {"cache", cache_options_dialog},
        {"video", video_options_dialog},
        {"misc", misc_options_dialog},
    };
    const int G = menu_font_size;
    for (const auto &c : dialogs) {
        SCOPED_TRACE(c.name);
        c.open(t, nullptr, nullptr);
        settle();
        ASSERT_NE(top_window(t), root_window(t));
        dialog_window *d = dialog();
        EXPECT_EQ(count(d->x, d->y, d->x + d->width, d->y + d->height, desk), 0) << "the whole box is painted";
        // Nothing is drawn between the inner frame line and the content's
        // left edge: no text starts left of it.
        EXPECT_EQ(count(d->x + 30, d->y + 30, d->x + 45, d->y + d->height - 30, ink), 0);
        for (int i = 0; i < d->item_count; i++) {
            dialog_item_state *a = &d->items[i];
            SCOPED_TRACE(i);
            EXPECT_GE(a->x, d->x + 45);
            EXPECT_LE(a->x + a->width, d->x + d->width - 45);
            EXPECT_GE(a->y, d->y + 28 + G) << "below the title and the blank line under it";
            EXPECT_LE(a->y + G, d->y + d->height - 20 - 8) << "clear of the bottom frame lines";
            for (int j = 0; j < i; j++) {
                dialog_item_state *b = &d->items[j];
                bool apart = a->x >= b->x + b->width || b->x >= a->x + a->width || a->y >= b->y + G || b->y >= a->y + G;
                EXPECT_TRUE(apart) << "item " << i << " overlaps item " << j;
            }
        }
        gfx_terminal_key(s, KBD_ESC, 0);
        settle();
        EXPECT_EQ(top_window(t), root_window(t));
    }
}

TEST_F(GraphicsSetupDialogs, CheckBoxesAndRadioButtonsShowTheirState) {
    video_options_dialog(t, nullptr, nullptr);
    settle();
    dialog_window *d = dialog();
    const int G = menu_font_size, mark = gfx_checkbox_width();
    int on = -1, off = -1;
    for (int i = 0; i < d->item_count; i++) {
        dialog_item_state *item = &d->items[i];
        if (item->spec->kind != DIALOG_CHECKBOX) continue;
        int dark = count(item->x, item->y, item->x + mark, item->y + G, ink);
        if (item->checked) on = on < 0 || dark < on ? dark : on;
        else off = off < 0 || dark > off ? dark : off;
    }
    ASSERT_GE(on, 0) << "the video options have a checked item";
    ASSERT_GE(off, 0) << "and an unchecked one";
    EXPECT_GT(on, off + 10) << "the X is drawn only in checked marks";
    gfx_terminal_key(s, KBD_ESC, 0);
    settle();
}

TEST_F(GraphicsSetupDialogs, ListManagerDrawsRowsMarksAndScrollBarAndFollowsTheCursor) {
    image_block_add(nullptr, "*.gif");
    image_block_add(nullptr, "*ads*");
    image_block_manager_open(t, nullptr, nullptr);
    settle();
    ASSERT_NE(top_window(t), root_window(t));
    dialog_window *d = dialog();
    const int G = menu_font_size, left = d->x + 45, top = d->y + 28, right = d->x + d->width - 69;
    EXPECT_EQ(count(d->x, d->y, d->x + d->width, d->y + d->height, desk), 0) << "the whole box is painted";
    auto row_is_current = [&](int row) { return px(right - 2, top + row * G + 1) == ink; };
    EXPECT_TRUE(row_is_current(0)) << "the head row is highlighted";
    EXPECT_FALSE(row_is_current(1));
    // The branch in front of an item: a vertical line in its second
    // half-cell and a horizontal one at mid-height.
    const int h = G / 2;
    EXPECT_EQ(px(left + h + h / 2, top + G + 2), ink);
    EXPECT_EQ(px(left + 3 * h, top + G + G / 2 - 1), ink);
    EXPECT_GT(count(left + 5 * h, top + G, left + 5 * h + 60, top + 2 * G, ink), 20) << "the pattern's text";
    EXPECT_EQ(count(left, top + 3 * G, right, top + 4 * G, ink), 0) << "rows below the last item are blank";
    // The scroll bar's frame right of the rows.
    const int bar = right + 12;
    EXPECT_EQ(px(bar, top + 5), ink);
    EXPECT_EQ(px(bar + 11, top + 5), ink);

    gfx_terminal_key(s, KBD_DOWN, 0);
    settle();
    EXPECT_FALSE(row_is_current(0));
    EXPECT_TRUE(row_is_current(1));
    // A click on the last row moves the cursor there.
    click(left + 80, top + 2 * G + 4);
    EXPECT_TRUE(row_is_current(2));
    EXPECT_FALSE(row_is_current(1));
    EXPECT_EQ(image_block_manager.current_row, 2);

    gfx_terminal_key(s, KBD_ESC, 0);
    settle();
    EXPECT_EQ(top_window(t), root_window(t)) << "Close takes Escape";
    EXPECT_EQ(image_block_manager.is_open, 0);
    image_blocks_free();
}

} // namespace
