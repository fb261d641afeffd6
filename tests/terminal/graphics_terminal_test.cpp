// Graphics terminals on the in-memory driver: rectangle sets, clipped
// drawing of window stacks, pending repaints and the surface handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "display/display_helpers.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/memory_driver.h"
#include "terminal/graphics_terminal.h"
#include "terminal/terminal.h"

namespace {

bool same(const gfx_rect &a, const gfx_rect &b) { return a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2; }

// Slots below count can be empty, because freed ones stay in the array, so tests go through this
// list instead of indexing rects.
std::vector<gfx_rect> members(const gfx_rect_set *s) {
    std::vector<gfx_rect> out;
    for (int i = 0; i < s->count; i++)
        if (gfx_rect_nonempty(&s->rects[i])) out.push_back(s->rects[i]);
    return out;
}

// Adds up the areas member by member, so it equals the covered area only while the members do not
// overlap; shared pixels would count twice.
long covered_area(const gfx_rect_set *s) {
    long a = 0;
    for (const gfx_rect &r : members(s)) a += static_cast<long>(r.x2 - r.x1) * (r.y2 - r.y1);
    return a;
}

TEST(GfxRect, IntersectUnionOverlap) {
    // Initialisers run x1, x2, y1, y2, so b spans 5 to 20 both ways. The rectangle called empty
    // has x1 equal to x2: no width, whatever its height.
    gfx_rect a = {0, 10, 0, 10}, b = {5, 20, 5, 20}, empty = {3, 3, 0, 9}, far = {50, 60, 50, 60};
    gfx_rect r;
    gfx_rect_intersect(&r, &a, &b);
    EXPECT_TRUE(same(r, {5, 10, 5, 10}));
    gfx_rect_intersect(&r, &a, &far);
    EXPECT_FALSE(gfx_rect_nonempty(&r));
    gfx_rect_union(&r, &a, &far);
    EXPECT_TRUE(same(r, {0, 60, 0, 60}));
    // An empty operand must not stretch the union: taken as plain numbers, its 3 and 0 would pull
    // b's corner from 5, 5 to 3, 0.
    gfx_rect_union(&r, &empty, &b);
    EXPECT_TRUE(same(r, b));
    gfx_rect_union(&r, &a, &empty);
    EXPECT_TRUE(same(r, a));
    gfx_rect other_empty = {7, 1, 0, 0};
    gfx_rect_union(&r, &empty, &other_empty);
    EXPECT_TRUE(same(r, other_empty)) << "both empty gives the second";
    EXPECT_TRUE(gfx_rects_overlap(&a, &b));
    gfx_rect touching = {10, 20, 0, 10};
    EXPECT_FALSE(gfx_rects_overlap(&a, &touching)) << "x2 is exclusive";
}

class GfxRectSet : public testing::Test {
  protected:
    long blocks = 0;
    // Calls that change the set take the address of this pointer, so read it again after each one
    // instead of keeping a copy.
    gfx_rect_set *set = nullptr;
    void SetUp() override {
        blocks = dbg_live_blocks();
        set = gfx_rect_set_new();
    }
    void TearDown() override {
        mem_free(set);
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }
};

TEST_F(GfxRectSet, AddIgnoresEmptyAndGrowsBeyondEight) {
    EXPECT_EQ(set->capacity, 8);
    gfx_rect e = {5, 5, 0, 10};
    gfx_rect_set_add(&set, &e);
    EXPECT_EQ(set->count, 0);
    // Eight rectangles fill the first capacity and the ninth doubles it to 16. They start 10 apart
    // and are 5 wide, so the last, i = 8, spans 80 to 85.
    for (int i = 0; i < 9; i++) {
        gfx_rect r = {i * 10, i * 10 + 5, 0, 5};
        gfx_rect_set_add(&set, &r);
    }
    EXPECT_EQ(set->capacity, 16);
    EXPECT_EQ(set->count, 9);
    EXPECT_TRUE(same(set->rects[8], {80, 85, 0, 5}));
    // A freed slot below the count is reused first.
    set->rects[3] = gfx_rect{0, 0, 0, 0};
    gfx_rect r = {200, 210, 0, 5};
    gfx_rect_set_add(&set, &r);
    EXPECT_TRUE(same(set->rects[3], r));
    EXPECT_EQ(set->count, 9);
}

TEST_F(GfxRectSet, ExcludeCases) {
    gfx_rect m = {0, 100, 0, 100};
    gfx_rect_set_add(&set, &m);

    gfx_rect outside = {200, 300, 0, 100};
    gfx_rect_set_exclude(&set, &outside);
    ASSERT_EQ(members(set).size(), 1u);
    EXPECT_TRUE(same(members(set)[0], m));

    gfx_rect middle = {40, 60, 40, 60};
    // The hole leaves four pieces with 10,000 - 400 = 9,600 pixels in all. The right total alone
    // would not show that the pieces stay out of the hole, hence the overlap check as well.
    gfx_rect_set_exclude(&set, &middle);
    std::vector<gfx_rect> four = members(set);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(covered_area(set), 100L * 100 - 20 * 20);
    for (const gfx_rect &r : four) EXPECT_FALSE(gfx_rects_overlap(&r, &middle));

    // A rectangle over several members cuts each of them.
    gfx_rect band = {0, 100, 30, 70};
    gfx_rect_set_exclude(&set, &band);
    // Rows 30 to 70 contain the earlier hole at 40 to 60, so 4,000 of the original pixels are gone
    // altogether, not 4,400, and 6,000 remain.
    EXPECT_EQ(covered_area(set), 100L * 100 - 100 * 40);
    for (const gfx_rect &r : members(set)) EXPECT_FALSE(gfx_rects_overlap(&r, &band));

    gfx_rect all = {-10, 110, -10, 110};
    gfx_rect_set_exclude(&set, &all);
    EXPECT_TRUE(members(set).empty());
}

TEST_F(GfxRectSet, RegionSubtractCoords) {
    gfx_rect m = {0, 10, 0, 10};
    gfx_rect_set_add(&set, &m);
    // Takes x1, y1, x2, y2, unlike the order inside gfx_rect. Rows 0 to 5 go, and rows 5 to 10
    // stay.
    region_subtract_coords(&set, 0, 0, 10, 5);
    ASSERT_EQ(members(set).size(), 1u);
    EXPECT_TRUE(same(members(set)[0], {0, 10, 5, 10}));
}

// ---------------------------------------------------------------------------
// Terminals on the memory driver

struct seen_event {
    std::string who;
    int kind, x, y;
    long b;
    // The surface's clip, copied at the moment of delivery; by the time a test looks, the surface
    // may have its whole clip back.
    gfx_rect clip;
};
std::vector<seen_event> seen;
std::string init_info;
int fill_color_of_root = 0xff0000;

void record(const char *who, window *w, event *ev) {
    drawing_surface *s = w->term->drawing_surface;
    seen.push_back({who, ev->kind, ev->x, ev->y, static_cast<long>(ev->b), s->clip});
}

void fill_root(terminal *t, void *) {
    drawing_surface *s = t->drawing_surface;
    s->driver->fill_rect(s, 0, 0, t->width, t->height, s->driver->map_color(fill_color_of_root));
}

// On EV_INIT the event's b holds the address of a block: a 4-byte length, then that many bytes.
// EV_RESIZE is recorded but paints nothing, so a test that wants the new size drawn must send
// EV_REDRAW itself.
void root_handler(window *w, event *ev, int) {
    if (ev->kind == EV_INIT) {
        const char *block = reinterpret_cast<const char *>(ev->b);
        int32_t n;
        memcpy(&n, block, 4);
        init_info.assign(block + 4, static_cast<size_t>(n));
    }
    // Recorded before the branches below: drawing changes the clip while it runs, and closing the
    // terminal takes away the w->term that record reads.
    record("root", w, ev);
    if (ev->kind == EV_REDRAW) draw_window_clipped(w, fill_root, nullptr);
    if (ev->kind == EV_KBD && ev->x == KBD_CTRL_C) close_terminal(w->term);
}

// Paints nothing, so pixels under such a window keep their earlier value, and root paint that
// strays into them shows.
void top_handler(window *w, event *ev, int) { record("top", w, ev); }

// Opens one 100 by 80 terminal per test. The handlers log their events in seen; a test typically
// clears that log, acts on the surface or a window, runs the deferred calls and then asks of()
// what arrived and with which clip.
class GraphicsTerminalTest : public testing::Test {
  protected:
    long blocks = 0;
    terminal *t = nullptr;
    drawing_surface *s = nullptr;
    void SetUp() override {
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
        blocks = dbg_live_blocks();
        memory_driver_set_surface_size(100, 80);
        ASSERT_EQ(memory_driver.start(nullptr, nullptr), nullptr);
        current_display_driver = &memory_driver;
        graphics_mode = 1;
        seen.clear();
        char info[] = "session-info";
        // Opening already delivers EV_INIT, so seen is emptied before this and not after. The 12
        // counts the characters without the terminating zero.
        t = open_graphics_terminal(root_handler, info, 12);
        ASSERT_NE(t, nullptr);
        s = t->drawing_surface;
    }
    void TearDown() override {
        close_all_terminals();
        run_deferred_calls();
        EXPECT_EQ(memory_driver_surface_count(), 0);
        memory_driver.stop();
        reset_display_driver_for_tests();
        reset_event_loop_for_tests();
        loop_stop_requested = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks) << "blocks leaked";
    }
    window *add_top(int x1, int y1, int x2, int y2) {
        add_window(t, top_handler, nullptr);
        window *w = top_window(t);
        set_window_area(w, x1, y1, x2, y2);
        return w;
    }
    std::vector<seen_event> of(const std::string &who, int kind) {
        std::vector<seen_event> out;
        for (const seen_event &e : seen)
            if (e.who == who && e.kind == kind) out.push_back(e);
        return out;
    }
};

TEST_F(GraphicsTerminalTest, OpensWithTheSurfaceAndHandsTheRootItsSessionInfo) {
    EXPECT_EQ(t->width, 100);
    EXPECT_EQ(t->height, 80);
    EXPECT_EQ(t->input_fd, -1);
    EXPECT_EQ(t->master, 1);
    EXPECT_EQ(t->environment, 0x8000);
    EXPECT_EQ(s->user_data, t);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].kind, EV_INIT);
    EXPECT_EQ(seen[0].x, 100);
    EXPECT_EQ(init_info, "session-info");
    EXPECT_TRUE(same(root_window(t)->area, {0, 100, 0, 80}));
    EXPECT_EQ(t->profile->charset, find_codepage("utf-8"));
}

TEST_F(GraphicsTerminalTest, NoSurfaceEndsTheProgramWhenNoTerminalIsLeft) {
    memory_driver_set_surface_size(0, 0);
    EXPECT_EQ(open_graphics_terminal(root_handler, nullptr, 0), nullptr);
    EXPECT_EQ(loop_stop_requested, 0) << "another terminal is still open";
    close_all_terminals();
    // Closing the last terminal can itself raise this flag, as the Ctrl-C test shows, so it is
    // cleared to prove that the failed open sets it.
    loop_stop_requested = 0;
    EXPECT_EQ(open_graphics_terminal(root_handler, nullptr, 0), nullptr);
    EXPECT_EQ(loop_stop_requested, 1);
}

TEST_F(GraphicsTerminalTest, ExposedRectanglesRepaintOnceWithTheirBoundingBox) {
    seen.clear();
    // The bounding box runs in x from min(10, 30) to max(20, 40) and in y from min(10, 5) to
    // max(20, 15): 10 to 40 by 5 to 20.
    gfx_rect a = {10, 20, 10, 20}, b = {30, 40, 5, 15};
    s->redraw_handler(s, &a);
    s->redraw_handler(s, &b);
    EXPECT_TRUE(of("root", EV_REDRAW).empty()) << "the repaint is deferred";
    run_deferred_calls();
    std::vector<seen_event> r = of("root", EV_REDRAW);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(same(r[0].clip, {10, 40, 5, 20}));
    EXPECT_EQ(memory_surface_pixel(s, 35, 10), 0xff0000);
    EXPECT_EQ(memory_surface_pixel(s, 50, 50), 0) << "outside the repaint";
    EXPECT_TRUE(same(s->clip, s->size)) << "the clip is whole again afterwards";
}

TEST_F(GraphicsTerminalTest, DrawingBelowAWindowLeavesItIntact) {
    add_top(20, 20, 40, 30);
    seen.clear();
    // Handed to the handler directly, without the event loop, so the surface's whole clip applies
    // and only the window above limits the drawing.
    event ev = {EV_REDRAW, 100, 80, 0};
    root_window(t)->handler(root_window(t), &ev, 0);
    EXPECT_EQ(memory_surface_pixel(s, 0, 0), 0xff0000);
    EXPECT_EQ(memory_surface_pixel(s, 99, 79), 0xff0000);
    // The window holds x 20 to 39 and y 20 to 29. The probes are two opposite corners and the
    // pixels just beside it, so an error of one shows.
    EXPECT_EQ(memory_surface_pixel(s, 19, 25), 0xff0000);
    EXPECT_EQ(memory_surface_pixel(s, 20, 20), 0);
    EXPECT_EQ(memory_surface_pixel(s, 39, 29), 0);
    EXPECT_EQ(memory_surface_pixel(s, 40, 29), 0xff0000);
    EXPECT_TRUE(same(s->clip, s->size)) << "the caller's clip is put back";
}

void count_call(terminal *t, void *data) {
    ++*static_cast<int *>(data);
    EXPECT_FALSE(gfx_rect_nonempty(&t->drawing_surface->clip));
}

// The callback still runs once when no part is visible, so work it does besides drawing is not
// skipped.
TEST_F(GraphicsTerminalTest, AWindowCoveredEntirelyDrawsOnceWithAnEmptyClip) {
    add_top(0, 0, 100, 80);
    int calls = 0;
    draw_window_clipped(root_window(t), count_call, &calls);
    EXPECT_EQ(calls, 1);
}

TEST_F(GraphicsTerminalTest, ClosingAWindowRepaintsWhatItCovered) {
    window *w = add_top(20, 20, 40, 30);
    run_deferred_calls();
    seen.clear();
    close_window(w);
    run_deferred_calls();
    std::vector<seen_event> r = of("root", EV_REDRAW);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(same(r[0].clip, {20, 40, 20, 30}));
    EXPECT_EQ(memory_surface_pixel(s, 25, 25), 0xff0000);
}

TEST_F(GraphicsTerminalTest, MovingAWindowRepaintsBelowOnlyWhenItLeavesItsOldArea) {
    window *w = add_top(20, 20, 40, 30);
    run_deferred_calls();
    seen.clear();
    set_window_area(w, 10, 10, 50, 40); // grows over the old area
    run_deferred_calls();
    EXPECT_TRUE(of("root", EV_REDRAW).empty());
    // Now the old area, 10 to 50 by 10 to 40, is left behind and becomes the root's clip. seen was
    // not cleared after the growing move, so the single top repaint below is the count for both
    // moves.
    set_window_area(w, 60, 10, 70, 20);
    run_deferred_calls();
    std::vector<seen_event> r = of("root", EV_REDRAW);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(same(r[0].clip, {10, 50, 10, 40}));
    // The top window repaints too, with nothing pending: an empty clip.
    std::vector<seen_event> top = of("top", EV_REDRAW);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_FALSE(gfx_rect_nonempty(&top[0].clip));
}

TEST_F(GraphicsTerminalTest, AnchorChangeRepaintsTheWindowAbove) {
    add_top(20, 20, 40, 30);
    run_deferred_calls();
    seen.clear();
    set_window_anchor(root_window(t), 5, 5);
    run_deferred_calls();
    std::vector<seen_event> top = of("top", EV_REDRAW);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(same(top[0].clip, s->size));
    seen.clear();
    set_window_anchor(root_window(t), 5, 5);
    run_deferred_calls();
    EXPECT_TRUE(of("top", EV_REDRAW).empty()) << "an unchanged anchor repaints nothing";
}

TEST_F(GraphicsTerminalTest, KeysAndMouseGoWhereTheyBelong) {
    add_top(20, 20, 40, 30);
    run_deferred_calls();
    seen.clear();
    s->key_handler(s, 'l', KBD_CTRL | KBD_ALT);
    ASSERT_EQ(of("top", EV_KBD).size(), 1u) << "Ctrl-Alt-L is a key in graphics mode";
    s->key_handler(s, 'a', 0);
    // The point 7, 8 lies outside the top window's area, 20 to 40 by 20 to 30, yet that window
    // gets the event: position does not decide here.
    s->mouse_handler(s, 7, 8, B_LEFT | B_UP);
    std::vector<seen_event> m = of("top", EV_MOUSE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].x, 7);
    EXPECT_EQ(m[0].b, B_LEFT | B_UP);
    EXPECT_EQ(of("top", EV_KBD).size(), 2u);
    EXPECT_TRUE(of("root", EV_KBD).empty());

    seen.clear();
    s->key_handler(s, 'L', KBD_CTRL);
    EXPECT_TRUE(of("top", EV_KBD).empty()) << "Ctrl-L repaints";
    run_deferred_calls();
    EXPECT_EQ(of("root", EV_REDRAW).size(), 1u);
    EXPECT_EQ(of("top", EV_REDRAW).size(), 1u);

    // Closing the window reaches the root, which closes the terminal.
    s->key_handler(s, KBD_CTRL_C, 0);
    // The terminal is closed, so t and s must not be read from here on; the checks use globals
    // only.
    EXPECT_TRUE(list_empty(terminals));
    EXPECT_EQ(loop_stop_requested, 1);
}

TEST_F(GraphicsTerminalTest, ResizeReachesEveryWindowTopFirst) {
    add_top(20, 20, 40, 30);
    seen.clear();
    // A deliberately tiny clip: the last check shows that resizing widens it to the new size
    // before the handlers run.
    s->clip = gfx_rect{1, 2, 1, 2};
    memory_surface_resize(s, 120, 90);
    EXPECT_EQ(t->width, 120);
    EXPECT_EQ(t->height, 90);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].who, "top");
    EXPECT_EQ(seen[1].who, "root");
    EXPECT_EQ(seen[0].kind, EV_RESIZE);
    EXPECT_EQ(seen[0].x, 120);
    EXPECT_TRUE(same(seen[0].clip, {0, 120, 0, 90}));
}

// The root covers the grown terminal: drawn below a window that stays
// open, it reaches the new strips too.
TEST_F(GraphicsTerminalTest, AResizeUnderAWindowDrawsTheWholeNewSize) {
    add_top(20, 20, 40, 30);
    memory_surface_resize(s, 130, 95);
    EXPECT_TRUE(same(root_window(t)->area, {0, 130, 0, 95}));
    event ev = {EV_REDRAW, 130, 95, 0};
    root_window(t)->handler(root_window(t), &ev, 0);
    EXPECT_EQ(memory_surface_pixel(s, 120, 40), 0xff0000) << "the strip on the right";
    EXPECT_EQ(memory_surface_pixel(s, 50, 90), 0xff0000) << "the strip at the bottom";
    EXPECT_EQ(memory_surface_pixel(s, 25, 25), 0) << "the window above stays";
}

TEST_F(GraphicsTerminalTest, NarrowClipArea) {
    gfx_rect saved;
    s->clip = gfx_rect{10, 50, 10, 50};
    // The intersection runs in x from max(10, 40) to min(50, 90) and in y from max(10, 0) to
    // min(50, 20). The old clip goes to saved so that the caller can put it back.
    EXPECT_EQ(narrow_clip_area(s, &saved, 40, 0, 90, 20), 1);
    EXPECT_TRUE(same(s->clip, {40, 50, 10, 20}));
    EXPECT_TRUE(same(saved, {10, 50, 10, 50}));
    // The clip now ends at x 50, so nothing from 60 on is left and the result is 0. The clip is
    // overwritten even then, and with a null second argument the old one is not kept.
    EXPECT_EQ(narrow_clip_area(s, nullptr, 60, 0, 90, 20), 0);
    EXPECT_TRUE(same(s->clip, {0, 0, 0, 0})) << "an empty clip is stored as zeros";
}

} // namespace
