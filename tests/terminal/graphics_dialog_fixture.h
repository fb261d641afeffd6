// Dialogs in a graphics window on the in-memory driver: a terminal whose
// root window paints a desk colour, the dialog fonts loaded, and helpers
// that read pixels back and press the pointer.
#ifndef ZIVRA_TESTS_TERMINAL_GRAPHICS_DIALOG_FIXTURE_H
#define ZIVRA_TESTS_TERMINAL_GRAPHICS_DIALOG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/dither.h"
#include "display/font_cache.h"
#include "display/memory_driver.h"
#include "display/text_styles.h"
#include "terminal/dialog.h"
#include "terminal/dialog_colors.h"
#include "terminal/graphics_terminal.h"
#include "terminal/terminal.h"

namespace graphics_dialog_fixture {

constexpr int desk = 0x3366AA; // what the root window paints
// An inline variable, so the source files that include this header share one list. SetUp empties
// it, or a test would see entries left by the one before.
inline std::vector<std::string> calls;

inline void paint_root(terminal *t, void *) {
    drawing_surface *s = t->drawing_surface;
    s->driver->fill_rect(s, 0, 0, t->width, t->height, s->driver->map_color(desk));
}

// Paints on the three events that call for it and ignores the rest. It goes through
// draw_window_clipped rather than calling paint_root directly, so windows above the root are not
// painted over.
inline void root(window *w, event *ev, int) {
    if (ev->kind == EV_INIT || ev->kind == EV_REDRAW || ev->kind == EV_RESIZE) draw_window_clipped(w, paint_root, nullptr);
}

// Builds a whole graphics terminal for each test and takes it down again. A test acts through
// click or a dialog call, lets settle run the deferred work, then reads pixels with px and count.
class GraphicsDialogs : public testing::Test {
  protected:
    // SetUp reads these, so a derived fixture that wants another size must change them earlier,
    // for example in its constructor.
    int surface_width = 480, surface_height = 320;
    long blocks = 0;
    terminal *t = nullptr;
    drawing_surface *s = nullptr;
    void SetUp() override {
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
        reset_dither_for_tests();
        // Taken after the resets and before anything is opened, so the comparison at the end of
        // TearDown covers what the test allocated.
        blocks = dbg_live_blocks();
        calls.clear();
        memory_driver_set_surface_size(surface_width, surface_height);
        ASSERT_EQ(memory_driver.start(nullptr, nullptr), nullptr);
        current_display_driver = &memory_driver;
        graphics_mode = 1;
        menu_font_size = 16;
        init_dither(memory_driver.pixel_format);
        font_cache_init();
        bfu_default_colors();
        bfu_init_fonts();
        t = open_graphics_terminal(root, nullptr, 0);
        ASSERT_NE(t, nullptr);
        s = t->drawing_surface;
        settle();
    }
    void TearDown() override {
        // Closing may queue deferred calls, so they run next, while the fonts and the driver they
        // might use still exist.
        close_all_terminals();
        run_deferred_calls();
        bfu_free_fonts();
        font_cache_shutdown();
        memory_driver.stop();
        reset_display_driver_for_tests();
        reset_dither_for_tests();
        reset_event_loop_for_tests();
        loop_stop_requested = 0;
        // List texts build the character-set tables on first use.
        free_xlat_tables();
        EXPECT_EQ(dbg_live_blocks(), blocks) << "blocks leaked";
    }
    void settle() { run_deferred_calls(); }
    dialog_window *dialog() { return static_cast<dialog_window *>(top_window(t)->data); }
    long px(int x, int y) { return memory_surface_pixel(s, x, y); }
    // Counts over a half-open box: count(0, 0, 2, 2, c) looks at four pixels.
    int count(int x1, int y1, int x2, int y2, long c) {
        int n = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) n += px(x, y) == c;
        return n;
    }
    void click(int x, int y) {
        gfx_terminal_mouse(s, x, y, B_LEFT | B_DOWN);
        gfx_terminal_mouse(s, x, y, B_LEFT | B_UP);
        settle();
    }
};

} // namespace graphics_dialog_fixture

#endif
