// The pmshell driver's event queues and key translation, on window records
// of the test's own: no window system is needed for the merging rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/zivra.h"
#include "display/pm_driver.h"
#include "terminal/event.h"

namespace {

// The tests feed the driver's queueing calls with a bare window record, then read its list back as
// these plain copies in delivery order. A copy stays valid whatever a later call does to the list
// node it came from.
struct queued {
    int type, a, b, c, d;
};

class PmQueue : public testing::Test {
  protected:
    pm_client_window w = {};
    void SetUp() override {
        // -1 is no valid descriptor, so tests that ignore wake-ups need no pipe. The wake-up test
        // puts its own pipe in and sets -1 again before closing it.
        pm_set_wakeup_fd(-1);
        init_list(w.events);
        w.width = 100;
        w.height = 50;
    }
    void TearDown() override {
        // While pending is set, w is itself a node in the driver's list. It dies with the fixture,
        // so it must be unlinked first or that list would keep a pointer to it.
        if (w.pending) del_from_list(&w);
        while (!list_empty(w.events)) {
            pm_queued_event *e = static_cast<pm_queued_event *>(w.events.next);
            // Unlinking before the free keeps w.events.next valid for the next round.
            del_from_list(e);
            free(e);
        }
    }
    // Oldest first, as the main loop takes them.
    std::vector<queued> events() {
        std::vector<queued> out;
        pm_queued_event *e;
        // events.next is the newest entry, hence the walk backwards from the tail.
        foreachback (pm_queued_event, e, w.events) out.push_back({e->type, e->a, e->b, e->c, e->d});
        return out;
    }
};

// The first redraw goes when a resize is queued, the second resize overwrites the size in the
// first, and the last redraw adds nothing while a resize waits.
TEST_F(PmQueue, TwoResizesGiveOneWithTheLastSizeAndDropTheRedraw) {
    pm_queue_redraw(&w, 0, 0, 10, 10);
    pm_queue_resize(&w, 200, 100);
    pm_queue_resize(&w, 300, 150);
    pm_queue_redraw(&w, 5, 5, 20, 20);
    std::vector<queued> q = events();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].type, PM_EVENT_RESIZE);
    EXPECT_EQ(q[0].c, 300);
    EXPECT_EQ(q[0].d, 150);
    // The record takes the new size when the event is queued, not when it is served.
    EXPECT_EQ(w.width, 300);
    EXPECT_TRUE(w.pending);
}

// Each edge is merged by itself: x1 = min(10, 30), y1 = min(10, 5), x2 = max(20, 40), y2 = max(20,
// 15). The key between them does not stop the merge, and the result keeps the older redraw's
// place.
TEST_F(PmQueue, RedrawsMergeIntoTheirBoundingBox) {
    pm_queue_redraw(&w, 10, 10, 20, 20);
    pm_queue_event(&w, PM_EVENT_KEY, 'a', 0, 0, 0);
    pm_queue_redraw(&w, 30, 5, 40, 15);
    std::vector<queued> q = events();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].type, PM_EVENT_REDRAW);
    EXPECT_EQ(q[0].a, 10);
    EXPECT_EQ(q[0].b, 5);
    EXPECT_EQ(q[0].c, 40);
    EXPECT_EQ(q[0].d, 20);
}

TEST_F(PmQueue, DragsCollapseUntilTheButtonsChange) {
    pm_queue_mouse(&w, 1, 1, B_DRAG | B_LEFT);
    pm_queue_mouse(&w, 2, 3, B_DRAG | B_LEFT);
    pm_queue_mouse(&w, 4, 5, B_DRAG | B_LEFT);
    pm_queue_event(&w, PM_EVENT_MOUSE, 4, 5, B_RIGHT, 0);
    // This drag has the same buttons as the first ones, but it must not merge past the
    // right-button event queued between them.
    pm_queue_mouse(&w, 6, 7, B_DRAG | B_LEFT);
    std::vector<queued> q = events();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].a, 4);
    EXPECT_EQ(q[0].b, 5);
    EXPECT_EQ(q[1].c, B_RIGHT);
    EXPECT_EQ(q[2].c, B_DRAG | B_LEFT);
    EXPECT_EQ(q[2].a, 6);
}

TEST_F(PmQueue, ScrollWidensTheQueuedRedrawOnlyFromInsideTheClip) {
    // A gfx_rect lists both x bounds before the y bounds.
    gfx_rect clip = {0, 100, 0, 50};
    pm_queue_redraw(&w, 5, 0, 50, 10);
    // The right edge goes from 50 to 60, then 60 + 70 = 130 is cut to 100. Later a shift of -3
    // moves the left edge from 5 to 2.
    pm_adjust_redraw_x(&w, &clip, 10);
    EXPECT_EQ(events()[0].c, 60);
    pm_adjust_redraw_x(&w, &clip, 70);
    EXPECT_EQ(events()[0].c, 100) << "capped at the clip";
    pm_adjust_redraw_x(&w, &clip, 10);
    EXPECT_EQ(events()[0].c, 100) << "x2 on the clip's edge is left alone";
    pm_adjust_redraw_x(&w, &clip, -3);
    EXPECT_EQ(events()[0].a, 2);
    pm_adjust_redraw_y(&w, &clip, 5);
    EXPECT_EQ(events()[0].d, 15);
}

TEST_F(PmQueue, WakeUpByteOnlyWhenThePendingListFills) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pm_set_wakeup_fd(fds[1]);
    pm_client_window other = {};
    init_list(other.events);
    pm_queue_event(&w, PM_EVENT_KEY, 'a', 0, 0, 0);
    pm_queue_event(&w, PM_EVENT_KEY, 'b', 0, 0, 0);
    // Only the first event finds no window pending. The second is for a window already listed, and
    // this one joins a list that is not empty, so one byte is written in all.
    pm_queue_event(&other, PM_EVENT_KEY, 'c', 0, 0, 0);
    pm_set_wakeup_fd(-1);
    close(fds[1]);
    char buf[8];
    // With the write end closed, a missing byte gives 0 instead of blocking, and the larger buffer
    // lets surplus bytes show in the count.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 1);
    close(fds[0]);
    // This record is on the stack and is unknown to TearDown, so it is unlinked here and its
    // single event freed.
    del_from_list(&other);
    free(other.events.next);
}

struct key_case {
    unsigned flags;
    int virtual_key;
    uint32_t character;
    int key, key_flags; // key 0: no key
};

// Control codes with Ctrl turn back into letters, 1 + 64 = 'A' and 13 + 64 = 'M', while both forms
// of Ctrl-C become one key without flags. Shift is reported as flag 1.
TEST(PmKeys, Translation) {
    const key_case cases[] = {
        {KC_CHAR, 0, 'a', 'a', 0},
        {KC_CHAR | KC_SHIFT, 0, 'A', 'A', 1},
        {KC_CHAR, 0, 13, KBD_ENTER, 0},
        {KC_CHAR | KC_CTRL, 0, 13, 'M', KBD_CTRL},
        {KC_CHAR | KC_CTRL, 0, 1, 'A', KBD_CTRL},
        {KC_CHAR | KC_CTRL, 0, 3, KBD_CTRL_C, 0},
        {KC_CHAR | KC_CTRL, 0, 'c', KBD_CTRL_C, 0},
        {KC_CHAR, 0, 27, KBD_ESC, 0},
        {KC_VIRTUALKEY, VK_NEWLINE, 0, KBD_ENTER, 0},
        {KC_VIRTUALKEY | KC_SHIFT, VK_BACKTAB, 0, KBD_TAB, 1},
        {KC_VIRTUALKEY | KC_CTRL, VK_BREAK, 0, KBD_CTRL_C, 0},
        {KC_VIRTUALKEY, VK_F1 + 4, 0, kbd_function_key(5), 0},
        {KC_VIRTUALKEY | KC_ALT, VK_PAGEDOWN, 0, KBD_PAGE_DOWN, KBD_ALT},
        {KC_VIRTUALKEY, VK_CLEAR, 0, KBD_DEL, 0},
        {KC_CHAR | KC_ALT | KC_NUMPAD, 0, '5', 0, 0},
        {KC_CHAR | KC_KEYUP, 0, 'a', 0, 0},
        {KC_CHAR, 0, 0x20ac, 0x20ac, 0},
        {KC_VIRTUALKEY, 60, 0, 0, 0},
    };
    for (const key_case &c : cases) {
        pm_message m = {};
        m.kind = PM_CHAR;
        m.key_flags = c.flags;
        m.virtual_key = c.virtual_key;
        m.character = c.character;
        int key = 0, flags = 0;
        int got = pm_translate_key(&m, &key, &flags);
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " vk " << c.virtual_key << " char " << c.character);
        if (!c.key) {
            // For input that is no key only the return value counts; the outputs are not looked
            // at.
            EXPECT_EQ(got, 0);
            continue;
        }
        ASSERT_EQ(got, 1);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(flags, c.key_flags);
    }
}

// Five pixels in the first format give a step of 16, which fits 15 bytes rounded up to a multiple
// of four.
TEST(PmBitmaps, RowsArePaddedToFourBytes) {
    long blocks = dbg_live_blocks();
    // The format is global driver state, changed for each case and put back for later tests.
    int saved = pm_driver.pixel_format;
    const struct {
        int format, width, step;
    } cases[] = {{195, 1, 4}, {195, 3, 12}, {195, 5, 16}, {130, 1, 4}, {130, 3, 8}, {196, 3, 12}};
    for (auto c : cases) {
        pm_driver.pixel_format = c.format;
        bitmap b = {};
        b.width = c.width;
        b.height = 2;
        ASSERT_EQ(pm_new_bitmap_buffer(&b), 1);
        EXPECT_EQ(b.row_step, c.step) << c.format << " " << c.width;
        mem_free(b.data);
    }
    pm_driver.pixel_format = saved;
    EXPECT_EQ(dbg_live_blocks(), blocks);
}

} // namespace
