// The pmshell driver against a real X server: what it draws is read back
// from the server, and input is sent to its window as X events.
// Google Test first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/display_color.h"
#include "display/dither.h"
#include "display/font_cache.h"
#include "display/memory_driver.h"
#include "display/text_styles.h"
#include "display/pm_driver.h"
#include "platform/pm/keysym_unicode.h"
#include "terminal/event.h"
#include "tests/support/xvfb_server.h"

namespace {

// The server is started once for a test suite and shared by its tests, so whatever a test changes
// in it, such as the keyboard mapping, has to be undone. Each test opens the driver and a second
// connection, makes the driver draw or sends it X events, and serves the driver's wake-up pipe
// until the handlers have recorded what it expects.
xvfb_server server;
// Holds the outcome of the start, empty on success. SetUp checks it, so every test reports the
// reason when there is no server.
std::string server_error;

// The meaning of the numbers depends on the kind: key and flags, x, y and buttons, the corners x1,
// y1, x2, y2, or width and height. Unused ones are 0.
struct seen_event {
    char kind; // k key, m mouse, r redraw, s resize
    int a, b, c, d;
};
// The handlers are plain functions without a pointer to the test, so they record here. Tests clear
// it before an action when they want index 0 to be that action's first event.
std::vector<seen_event> seen;

void on_redraw(drawing_surface *, gfx_rect *r) { seen.push_back({'r', r->x1, r->y1, r->x2, r->y2}); }
// The size is read from the surface, so the driver must have updated it before it calls the
// handler.
void on_resize(drawing_surface *s) { seen.push_back({'s', s->size.x2, s->size.y2, 0, 0}); }
void on_key(drawing_surface *, int key, int flags) { seen.push_back({'k', key, flags, 0, 0}); }
void on_mouse(drawing_surface *, int x, int y, int b) { seen.push_back({'m', x, y, b, 0}); }

// Runs the driver on one connection and the test on another, so pixels and properties are checked
// as the server holds them and not as the driver believes them to be.
class PmDriver : public testing::Test {
  protected:
    static void SetUpTestSuite() { server_error = server.start(); }
    static void TearDownTestSuite() { server.stop(); }

    long blocks = 0;
    Display *peer = nullptr; // the test's own connection
    drawing_surface *s = nullptr;
    Window window = 0;

    void SetUp() override {
        ASSERT_EQ(server_error, "");
        // Both resets come before the block count, and TearDown repeats them before it compares,
        // so the global state of the event loop and driver does not look like a leak.
        reset_event_loop_for_tests();
        reset_display_driver_for_tests();
        blocks = dbg_live_blocks();
        char *error = open_graphics_driver("pmshell", nullptr, server.display.c_str());
        ASSERT_EQ(error, nullptr) << error;
        peer = XOpenDisplay(server.display.c_str());
        ASSERT_NE(peer, nullptr);
        seen.clear();
        s = current_display_driver->open_surface();
        ASSERT_NE(s, nullptr);
        // Handlers are called while the test serves the pipe, so those set here are in place
        // before the first paint is delivered below.
        s->redraw_handler = on_redraw;
        s->resize_handler = on_resize;
        s->key_handler = on_key;
        s->mouse_handler = on_mouse;
        window = pm_window_of(s)->client;
        // The first paint of a new window shows that it is mapped.
        ASSERT_TRUE(pump_until([] { return !seen.empty(); }));
        // Drops the events of the opening, so that each test starts with an empty record.
        seen.clear();
    }
    // Every step checks its pointer, since SetUp may have stopped halfway and a test may have
    // closed the surface itself. Surfaces go before the driver that owns their windows, and the
    // leak check comes last, when everything is released.
    void TearDown() override {
        if (s) current_display_driver->close_surface(s);
        if (peer) XCloseDisplay(peer);
        if (current_display_driver) close_graphics_driver();
        reset_display_driver_for_tests();
        reset_event_loop_for_tests();
        release_option_data();
        EXPECT_EQ(dbg_live_blocks(), blocks);
    }

    // Serves the driver's events until the condition holds; false after
    // the time (ten seconds unless given) without it.
    template <typename F> bool pump_until(F done, int ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the deadline, so one that became true in the last round
        // still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p = {pm_wakeup_read_fd(), POLLIN, 0};
            // The wait is at most 50 ms, so the condition and the deadline are looked at again
            // even when no wake-up comes. The pipe is read only when poll reports it.
            if (poll(&p, 1, 50) > 0) pm_pipe_read(nullptr);
        }
        return true;
    }
    // Serves whatever comes in a short while.
    void pump_briefly() { pump_until([] { return false; }, 300); }
    long pixel(int x, int y) {
        // Drawing and reading use different connections, which the server does not order between
        // them. The driver's requests must be finished before the test asks for the pixel.
        pm_sync();
        return x_window_pixel(peer, window, x, y);
    }
    void fill(int x1, int y1, int x2, int y2, int rgb) {
        current_display_driver->fill_rect(s, x1, y1, x2, y2, current_display_driver->map_color(rgb));
    }
    void clip(int x1, int y1, int x2, int y2) {
        // The helper takes its corners in the order fill does; the rectangle wants x1, x2, y1, y2.
        gfx_rect r = {x1, x2, y1, y2};
        current_display_driver->clip_to(s, &r);
    }
    void send(XEvent &e, long mask) {
        e.xany.window = window;
        // The server passes the event to clients that selected the mask on this window. With an
        // empty mask it goes to the client that created the window, which the close button test
        // relies on.
        XSendEvent(peer, window, False, mask, &e);
        // Xlib buffers requests, and the test may next wait on the driver's pipe without touching
        // this connection, so the event has to be pushed out now.
        XFlush(peer);
    }
    void send_key(KeySym sym, unsigned state) {
        XEvent e = {};
        e.xkey.type = KeyPress;
        e.xkey.display = peer;
        e.xkey.root = DefaultRootWindow(peer);
        e.xkey.same_screen = True;
        // The event carries a key, not a symbol, so the symbol must be on the server's keyboard.
        // The state then picks the character: XK_a with ShiftMask arrives as 'A'.
        e.xkey.keycode = XKeysymToKeycode(peer, sym);
        e.xkey.state = state;
        send(e, KeyPressMask);
    }
    void send_button(int type, unsigned button, int x, int y) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.display = peer;
        e.xbutton.root = DefaultRootWindow(peer);
        e.xbutton.same_screen = True;
        e.xbutton.button = button;
        e.xbutton.x = x;
        e.xbutton.y = y;
        // A press and a release are selected by different masks, so the mask has to follow the
        // type.
        send(e, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }
};

TEST_F(PmDriver, SurfaceMatchesTheWindow) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, window, &a));
    EXPECT_EQ(s->size.x2, a.width);
    EXPECT_EQ(s->size.y2, a.height);
    EXPECT_EQ(s->size.x1, 0);
    // A new surface starts with a clip that reaches the full width of the window.
    EXPECT_EQ(s->clip.x2, a.width);
    EXPECT_EQ(current_display_driver->pixel_format, 196);
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(peer, window, &name));
    EXPECT_STREQ(name, "Zivra");
    XFree(name);
}

TEST_F(PmDriver, RectanglesAndLinesStopShortOfTheirEnd) {
    // A black ground first, so that any pixel the later calls leave alone reads as 0.
    fill(0, 0, 100, 100, 0x000000);
    // Covers x 10 to 19 and y 10 to 14; x 20 and y 15 are the first ones outside.
    fill(10, 10, 20, 15, 0xff0000);
    EXPECT_EQ(pixel(10, 10), 0xff0000);
    EXPECT_EQ(pixel(19, 14), 0xff0000);
    EXPECT_EQ(pixel(20, 14), 0);
    EXPECT_EQ(pixel(19, 15), 0);
    // The arguments are x1, y, x2 here and x, y1, y2 for the vertical line: pixels 30 to 34 in row
    // 40, and 40 to 42 in column 50.
    current_display_driver->hline(s, 30, 40, 35, current_display_driver->map_color(0x00ff00));
    current_display_driver->vline(s, 50, 40, 43, current_display_driver->map_color(0x0000ff));
    EXPECT_EQ(pixel(30, 40), 0x00ff00);
    EXPECT_EQ(pixel(34, 40), 0x00ff00);
    EXPECT_EQ(pixel(35, 40), 0);
    EXPECT_EQ(pixel(50, 42), 0x0000ff);
    EXPECT_EQ(pixel(50, 43), 0);
    // Empty ones draw nothing.
    current_display_driver->hline(s, 60, 60, 60, current_display_driver->map_color(0xffffff));
    current_display_driver->vline(s, 61, 60, 60, current_display_driver->map_color(0xffffff));
    fill(62, 60, 62, 70, 0xffffff);
    EXPECT_EQ(pixel(60, 60), 0);
    EXPECT_EQ(pixel(61, 60), 0);
    EXPECT_EQ(pixel(62, 60), 0);
}

TEST_F(PmDriver, ClipLimitsDrawing) {
    fill(0, 0, 100, 100, 0x000000);
    // Lets through x 20 to 39 and y 20 to 29. The checks take both corners inside and the nearest
    // columns outside.
    clip(20, 20, 40, 30);
    fill(0, 0, 100, 100, 0xffffff);
    EXPECT_EQ(pixel(20, 20), 0xffffff);
    EXPECT_EQ(pixel(39, 29), 0xffffff);
    EXPECT_EQ(pixel(19, 25), 0);
    EXPECT_EQ(pixel(40, 25), 0);
    // Equal x bounds make the clip empty although its height is 10. The pixel checked afterwards
    // lay inside the former clip, so it would turn red if that were still in force.
    clip(50, 50, 50, 60);
    EXPECT_EQ(s->clip.x1 | s->clip.x2 | s->clip.y1 | s->clip.y2, 0) << "empty clips are stored as zeros";
    fill(0, 0, 100, 100, 0xff0000);
    EXPECT_EQ(pixel(30, 25), 0xffffff) << "an empty clip lets nothing through";
}

TEST_F(PmDriver, BitmapsUploadBlitAndUpdateRows) {
    fill(0, 0, 100, 100, 0x000000);
    bitmap b = {};
    b.width = 3;
    b.height = 2;
    current_display_driver->new_bitmap_buffer(&b);
    const uint32_t rows[2][3] = {{0xff0000, 0x00ff00, 0x0000ff}, {0x111111, 0x222222, 0x333333}};
    // Rows are placed by row_step and not by the width, because the buffer may pad them.
    for (int r = 0; r < 2; r++) memcpy(b.data + r * b.row_step, rows[r], sizeof rows[r]);
    current_display_driver->upload_bitmap(&b);
    EXPECT_EQ(pm_bitmap_count(), 1);
    // The right bound of 11 leaves just the first column of a bitmap drawn at x 10. The second
    // copy, at x 30, is drawn under a wide clip for comparison.
    clip(0, 0, 11, 100);
    current_display_driver->blit_bitmap(s, &b, 10, 20);
    clip(0, 0, 100, 100);
    current_display_driver->blit_bitmap(s, &b, 30, 20);
    EXPECT_EQ(pixel(10, 20), 0xff0000);
    EXPECT_EQ(pixel(11, 20), 0) << "clipped";
    EXPECT_EQ(pixel(31, 20), 0x00ff00);
    EXPECT_EQ(pixel(32, 21), 0x333333);
    // Row 1 is rewritten while row 0 is left alone. The blit that follows must show both: the old
    // red at (30, 20) and the new white at (32, 21).
    unsigned char *row = current_display_driver->begin_rows(&b, 1, 1);
    const uint32_t white[3] = {0xffffff, 0xffffff, 0xffffff};
    memcpy(row, white, sizeof white);
    current_display_driver->end_rows(&b, 1, 1);
    current_display_driver->blit_bitmap(s, &b, 30, 20);
    EXPECT_EQ(pixel(30, 20), 0xff0000);
    EXPECT_EQ(pixel(32, 21), 0xffffff);
    current_display_driver->free_bitmap(&b);
    EXPECT_EQ(pm_bitmap_count(), 0);
}

TEST_F(PmDriver, ScrollMovesTheClipAndRepaintsTheUncoveredStrip) {
    fill(0, 0, 200, 100, 0x000000);
    // Red up to x 49, blue up to 99 and black beyond, so the border shows how far a scroll moved.
    // After 10 pixels it lies at 60: x 55 has turned red, x 65 is still blue.
    fill(0, 0, 50, 100, 0xff0000);
    fill(50, 0, 100, 100, 0x0000ff);
    clip(0, 0, 100, 100);
    gfx_rect_set *left = nullptr;
    // The return value 0 and the untouched set mean that the caller has nothing to repaint. The
    // driver asks for the uncovered strip, x 0 to 10, through a redraw event instead.
    EXPECT_EQ(current_display_driver->scroll_x(s, &left, 10), 0);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(pixel(55, 5), 0xff0000);
    EXPECT_EQ(pixel(65, 5), 0x0000ff);
    EXPECT_EQ(pixel(105, 5), 0) << "nothing moves out of the clip";
    ASSERT_TRUE(pump_until([] { return !seen.empty(); }));
    ASSERT_EQ(seen[0].kind, 'r');
    EXPECT_EQ(seen[0].a, 0);
    EXPECT_EQ(seen[0].c, 10);
    // Without this, index 0 would still be the strip of the horizontal scroll.
    seen.clear();
    // The picture moves up by 20, which uncovers rows 80 to 100 at the bottom of the clip.
    EXPECT_EQ(current_display_driver->scroll_y(s, &left, -20), 0);
    EXPECT_EQ(pixel(65, 50), 0x0000ff);
    ASSERT_TRUE(pump_until([] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].b, 80);
    EXPECT_EQ(seen[0].d, 100);
}

TEST_F(PmDriver, KeysReachTheKeyHandler) {
    send_key(XK_a, 0);
    send_key(XK_Return, 0);
    send_key(XK_c, ControlMask);
    send_key(XK_F5, 0);
    send_key(XK_Left, ShiftMask);
    // All five are sent before the first is served, so their order is checked as well as their
    // translation.
    ASSERT_TRUE(pump_until([] { return seen.size() >= 5; }));
    const int want[5][2] = {{'a', 0}, {KBD_ENTER, 0}, {KBD_CTRL_C, 0}, {kbd_function_key(5), 0}, {KBD_LEFT, 1}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(seen[i].kind, 'k');
        EXPECT_EQ(seen[i].a, want[i][0]) << i;
        EXPECT_EQ(seen[i].b, want[i][1]) << i;
    }
}

// Layouts for non-Latin scripts send the old keysyms of their letters; a
// Russian key gives its letter, in upper case with Shift.
TEST_F(PmDriver, KeysOfANonLatinLayoutGiveTheirLetters) {
    int low, high, per = 0;
    XDisplayKeycodes(peer, &low, &high);
    KeySym *map = XGetKeyboardMapping(peer, static_cast<KeyCode>(low), high - low + 1, &per);
    int spare = -1;
    for (int k = high; k >= low && spare < 0; k--) {
        bool empty = true;
        // The map holds per symbols for each key, starting at the lowest keycode. With low 8 and
        // per 7, key 10 has entries 14 to 20, and it is spare when all of them are NoSymbol.
        for (int i = 0; i < per; i++) empty &= map[(k - low) * per + i] == NoSymbol;
        if (empty) spare = k;
    }
    XFree(map);
    ASSERT_GE(spare, 0);
    // The first symbol is the plain one and the second is the one with Shift.
    KeySym letters[2] = {XK_Cyrillic_zhe, XK_Cyrillic_ZHE};
    XChangeKeyboardMapping(peer, spare, 2, letters, 1);
    XSync(peer, False);
    // send_key looks the key up on this same connection, so the new mapping has to be visible here
    // before anything is sent.
    ASSERT_TRUE(pump_until([&] { return XKeysymToKeycode(peer, XK_Cyrillic_zhe) == spare; }));
    send_key(XK_Cyrillic_zhe, 0);
    send_key(XK_Cyrillic_zhe, ShiftMask);
    ASSERT_TRUE(pump_until([] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].a, 0x436);
    EXPECT_EQ(seen[1].a, 0x416);
    // The server outlives the test, so the key is made spare again for the next one.
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(peer, spare, 2, none, 1);
    XSync(peer, False);
}

// Keys read the two ways: through the input method of a UTF-8 locale, and
// one by one where no method opens (a locale the system lacks).  The
// keysyms the server's keyboard lacks are put on spare keys first.
// An input method server named in XMODIFIERS that is not running leaves
// the built-in method.
struct key_reading {
    // The name ends up in the test's name. A null modifiers value means that XMODIFIERS is removed
    // from the environment.
    const char *name, *locale, *modifiers;
    bool input_method;
};

// Runs the same tests once for each environment. Everything it changes outside the process memory
// of the driver, the variables and the spare keys, is noted on the way and undone in TearDown.
class PmDriverKeys : public PmDriver, public testing::WithParamInterface<key_reading> {
  protected:
    struct saved_variable {
        const char *name;
        std::string value;
        // Tells a variable that was unset from one that was set to nothing, as both are saved with
        // an empty value.
        bool set;
    };
    std::vector<saved_variable> saved;
    std::vector<int> spare_keys_used;

    void set_variable(const char *name, const char *value) {
        const char *old = getenv(name);
        // The value is copied at once, because the pointer from getenv need not survive the setenv
        // below.
        saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    void SetUp() override {
        // The variables must be in place before the base class opens the driver, as they decide
        // which way of reading keys it gets.
        set_variable("LC_ALL", GetParam().locale);
        set_variable("XMODIFIERS", GetParam().modifiers);
        PmDriver::SetUp();
    }
    void TearDown() override {
        KeySym none[2] = {NoSymbol, NoSymbol};
        // The keys are cleared before the base class closes the connection they are changed
        // through. Without a connection no key was ever noted, so the loop then does nothing.
        for (int k : spare_keys_used) XChangeKeyboardMapping(peer, k, 2, none, 1);
        if (peer) XSync(peer, False);
        PmDriver::TearDown();
        for (const saved_variable &v : saved)
            if (v.set)
                setenv(v.name, v.value.c_str(), 1);
            else
                unsetenv(v.name);
    }
    bool input_method_expected() const { return GetParam().input_method; }

    void ensure_keys(std::initializer_list<KeySym> syms) {
        int low, high, per = 0;
        XDisplayKeycodes(peer, &low, &high);
        KeySym *map = XGetKeyboardMapping(peer, static_cast<KeyCode>(low), high - low + 1, &per);
        // The search runs down from the highest key and carries on from there for the next symbol;
        // it does not start again.
        int k = high;
        for (KeySym sym : syms) {
            // Symbols already on the keyboard stay where they are and use up no spare key.
            if (XKeysymToKeycode(peer, sym)) continue;
            for (; k >= low; k--) {
                bool empty = true;
                for (int i = 0; i < per; i++) empty &= map[(k - low) * per + i] == NoSymbol;
                if (empty) break;
            }
            ASSERT_GE(k, low);
            // The same symbol with and without Shift, so the modifier does not change what the key
            // gives.
            KeySym both[2] = {sym, sym};
            XChangeKeyboardMapping(peer, k, 2, both, 1);
            // Stepping past the key is needed because the map was fetched before the change and
            // would still show it as empty.
            spare_keys_used.push_back(k--);
        }
        XFree(map);
        XSync(peer, False);
        // Each symbol must be found on this connection, as send_key gets its keycode from there.
        for (KeySym sym : syms) ASSERT_TRUE(pump_until([&] { return XKeysymToKeycode(peer, sym) != 0; }));
        // The driver's connection hears of the new keys before any key
        // sent after this round trip.
        pump_briefly();
    }
};

// Ctrl with a letter gives the capital and a flag, as 'V' with KBD_CTRL, while Alt keeps the small
// letter. Ctrl-C stands apart as a key without flags.
TEST_P(PmDriverKeys, PlainFunctionAndModifiedKeysAreTheSameEitherWay) {
    ensure_keys({XK_Cyrillic_zhe});
    const struct {
        KeySym sym;
        unsigned state;
        int key, flags;
    } cases[] = {
        {XK_a, 0, 'a', 0},
        {XK_a, ShiftMask, 'A', 1},
        {XK_Return, 0, KBD_ENTER, 0},
        {XK_Tab, 0, KBD_TAB, 0},
        {XK_c, ControlMask, KBD_CTRL_C, 0},
        {XK_v, ControlMask, 'V', KBD_CTRL},
        {XK_f, Mod1Mask, 'f', KBD_ALT},
        {XK_F5, 0, kbd_function_key(5), 0},
        {XK_Left, ShiftMask, KBD_LEFT, 1},
        {XK_KP_5, Mod2Mask, '5', 0},
        {XK_Cyrillic_zhe, 0, 0x436, 0},
        {XK_Escape, 0, KBD_ESC, 0},
    };
    for (const auto &c : cases) send_key(c.sym, c.state);
    constexpr size_t n = sizeof cases / sizeof cases[0];
    ASSERT_TRUE(pump_until([] { return seen.size() >= n; })) << seen.size();
    // Waiting on after the last expected key catches surplus ones, such as a key that was
    // delivered both by the input method and directly.
    pump_briefly();
    ASSERT_EQ(seen.size(), n);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(seen[i].kind, 'k');
        EXPECT_EQ(seen[i].a, cases[i].key) << i;
        EXPECT_EQ(seen[i].b, cases[i].flags) << i;
    }
}

// A German or French keyboard's dead accent and the Compose key: with an
// input method the accent and the letter are one character, and a
// composition that gives two code points gives two keys; without one the
// accent is no key and the letter comes alone, as before.
TEST_P(PmDriverKeys, DeadKeysAndComposeCombineThroughTheInputMethod) {
    ensure_keys({XK_dead_acute, XK_dead_diaeresis, XK_Multi_key});
    // Eight presses give five keys either way. The acute and e join to 0xe9, the diaeresis and U
    // to 0xdc, and Compose, apostrophe, j to j followed by the combining accent 0x301. The final x
    // shows that no composition is left open.
    send_key(XK_dead_acute, 0);
    send_key(XK_e, 0);
    send_key(XK_dead_diaeresis, 0);
    send_key(XK_U, ShiftMask);
    send_key(XK_Multi_key, 0);
    send_key(XK_apostrophe, 0);
    send_key(XK_j, 0);
    send_key(XK_x, 0);
    std::vector<int> want = {0xe9, 0xdc, 'j', 0x301, 'x'};
    // The accents and Compose vanish here, but the apostrophe is an ordinary key and comes
    // through.
    if (!input_method_expected()) want = {'e', 'U', '\'', 'j', 'x'};
    ASSERT_TRUE(pump_until([&] { return seen.size() >= want.size(); })) << seen.size();
    pump_briefly();
    // Comparing whole lists makes a failure print both sequences, which shows at once where they
    // part.
    std::vector<int> got;
    for (const seen_event &e : seen) got.push_back(e.a);
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Locales, PmDriverKeys,
                         testing::Values(key_reading{"InputMethod", "C.UTF-8", nullptr, true},
                                         key_reading{"MissingServer", "C.UTF-8", "@im=nosuchserver", true},
                                         key_reading{"NoInputMethod", "xx_XX.UTF-8", nullptr, false}),
                         [](const testing::TestParamInfo<key_reading> &i) { return std::string(i.param.name); });

// A pure table lookup, so no server is used. Unicode keysyms are the code point plus 0x1000000,
// hence 0x1000416 gives 0x416. Keys without a character of their own, like Shift or a dead accent,
// give 0.
TEST(KeysymText, LegacyAndUnicodeKeysymsGiveTheirCharacters) {
    const struct {
        unsigned long keysym;
        uint32_t character;
    } cases[] = {
        {XK_a, 'a'},           {XK_eacute, 0xe9},          {XK_Greek_omega, 0x3c9}, {XK_hebrew_aleph, 0x5d0},
        {XK_Thai_kokai, 0xe01}, {XK_EuroSign, 0x20ac},      {XK_kana_A, 0x30a2},     {0x1000416, 0x416},
        {XK_KP_5, '5'},        {XK_dead_acute, 0},          {XK_Shift_L, 0},         {XK_BackSpace, 0},
        {0x0100, 0},           {XK_Cyrillic_ZHE, 0x416},
    };
    for (const auto &c : cases) EXPECT_EQ(keysym_to_unicode(c.keysym), c.character) << std::hex << c.keysym;
}

TEST_F(PmDriver, ButtonsAndWheelReachTheMouseHandler) {
    send_button(ButtonPress, 1, 30, 40);
    send_button(ButtonRelease, 1, 31, 41);
    send_button(ButtonRelease, 3, 31, 41); // never pressed: no event
    // Sent at (5, 5), yet expected at x 31, where the releases before it took place.
    send_button(ButtonPress, 4, 5, 5);
    ASSERT_TRUE(pump_until([] { return seen.size() >= 3; }));
    pump_briefly(); // nothing more should come
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].c, B_LEFT | B_DOWN);
    EXPECT_EQ(seen[0].a, 30);
    EXPECT_EQ(seen[0].b, 40);
    EXPECT_EQ(seen[1].c, B_LEFT | B_UP);
    EXPECT_EQ(seen[2].c, 0x3a);
    EXPECT_EQ(seen[2].a, 31) << "the wheel reports the last pointer position";
}

// Notches of the wheel that come faster than the program takes them each
// scroll, while pointer moves in between still collapse into one.
TEST_F(PmDriver, EveryNotchOfTheWheelCounts) {
    // Served only after all input is queued, these three must stay three. The moves become one,
    // and with the last notch and the key that makes six events.
    for (int i = 0; i < 3; i++) send_button(ButtonPress, 5, 10, 10);
    XEvent move = {};
    move.xmotion.type = MotionNotify;
    for (int x : {20, 21, 22}) {
        move.xmotion.x = x;
        move.xmotion.y = 30;
        send(move, PointerMotionMask);
    }
    send_button(ButtonPress, 4, 10, 10);
    // The key is the end mark: it is sent last, so once it is queued all the others are too.
    send_key(XK_a, 0);
    // Everything is queued before the first event is taken.
    pm_client_window *w = pm_window_of(s);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool queued = false; !queued && std::chrono::steady_clock::now() < deadline;) {
        // The window thread adds to this list, so it is read under the driver's lock. The newest
        // event is at the head, which is why looking at one node is enough.
        pm_lock();
        queued = !list_empty(w->events) && static_cast<pm_queued_event *>(w->events.next)->type == PM_EVENT_KEY;
        pm_unlock();
        // The sleep is outside the lock, so that the window thread can go on queueing.
        if (!queued) usleep(10000);
    }
    ASSERT_TRUE(pump_until([] { return seen.size() >= 6; }));
    pump_briefly();
    ASSERT_EQ(seen.size(), 6u);
    const int want[5] = {0x3b, 0x3b, 0x3b, B_MOVE, 0x3a};
    for (int i = 0; i < 5; i++) EXPECT_EQ(seen[i].c, want[i]) << i;
    EXPECT_EQ(seen[3].a, 22) << "the last position of the moves";
    EXPECT_EQ(seen[5].kind, 'k');
}

TEST_F(PmDriver, CloseButtonIsAnInterruptKey) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // The window manager protocol puts the requested action in the first long of a 32-bit client
    // message.
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    send(e, NoEventMask);
    ASSERT_TRUE(pump_until([] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].kind, 'k');
    EXPECT_EQ(seen[0].a, KBD_CTRL_C);
}

TEST_F(PmDriver, ResizeReportsTheLastSize) {
    // The two sizes may arrive merged or one by one, so the wait looks for the last one anywhere
    // in the record and does not count events.
    XResizeWindow(peer, window, 300, 200);
    XResizeWindow(peer, window, 320, 210);
    XFlush(peer);
    ASSERT_TRUE(pump_until([] {
        for (auto &e : seen)
            if (e.kind == 's' && e.a == 320) return true;
        return false;
    }));
    EXPECT_EQ(s->size.x2, 320);
    EXPECT_EQ(s->size.y2, 210);
}

TEST_F(PmDriver, CaptionIsOneLineOfText) {
    // Tab, newline and escape each turn into one space, which makes the two spaces before the
    // bracket. The rest of the escape sequence stays as harmless text.
    current_display_driver->set_caption(s, "Page\ttitle\n\x1b[2J");
    pm_sync();
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(peer, window, &name));
    EXPECT_STREQ(name, "Page title  [2J");
    XFree(name);
    // Text beyond Latin-1 reaches WM_NAME as compound text that decodes to
    // the same letters, and Latin-1 text as plain STRING.
    for (const char *title : {"Кириллица Ελληνικά 漢字", "café"}) {
        current_display_driver->set_caption(s, title);
        pm_sync();
        XTextProperty p;
        ASSERT_TRUE(XGetWMName(peer, window, &p));
        EXPECT_EQ(p.encoding, strcmp(title, "café") ? XInternAtom(peer, "COMPOUND_TEXT", False) : XA_STRING);
        char **list = nullptr;
        int count = 0;
        // The call returns the number of characters it could not convert when it is positive, so
        // Success also means that none was lost.
        ASSERT_EQ(Xutf8TextPropertyToTextList(peer, &p, &list, &count), Success);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(list[0], title);
        XFreeStringList(list);
        XFree(p.value);
    }
}

TEST_F(PmDriver, ClosingASurfaceWithQueuedEventsCallsNoHandler) {
    send_key(XK_a, 0);
    send_key(XK_b, 0);
    // The server has taken both keys when this returns; the driver's thread may still be about to
    // read them.
    XSync(peer, False);
    // Once the window thread has queued them (its wake-up is readable),
    // close before serving any.
    pollfd p = {pm_wakeup_read_fd(), POLLIN, 0};
    // Poll only looks at the pipe. Nothing is read from it, so the events are still queued when
    // the surface is closed.
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the window thread queued nothing";
    current_display_driver->close_surface(s);
    // TearDown would otherwise close the same surface again.
    s = nullptr;
    pump_briefly();
    EXPECT_TRUE(seen.empty());
}

// Text drawn through the font cache reaches the window exactly as the
// in-memory driver draws it.
TEST_F(PmDriver, StyledTextReachesTheWindow) {
    init_dither(current_display_driver->pixel_format);
    font_cache_init();
    const char *text = "Hi, g\xc3\xa9!";
    // Both drivers go through the same calls, so a difference can come only from how they put the
    // result on their surface. The white ground gives every compared pixel a known colour.
    auto draw = [&](display_driver *d, drawing_surface *on) {
        d->fill_rect(on, 0, 0, 120, 40, d->map_color(0xFFFFFF));
        text_style *t = text_style_create(0x000000, 0xFFFFFF, 20, "century-medium-roman-serif-vari", 1);
        int width = 0;
        draw_styled_text(d, on, 4, 6, t, text, &width);
        text_style_release(t);
        font_cache_flush();
        return width;
    };
    int width = draw(current_display_driver, s);
    // The window is read row by row, so the pixel at x, y has index y * 120 + x.
    std::vector<long> seen_pixels;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++) seen_pixels.push_back(pixel(x, y));

    // The global driver is switched as well as the argument. It must be switched back before
    // TearDown, which closes the surface and the driver through it; the checks in between do not
    // end the test early.
    display_driver *pm = current_display_driver;
    current_display_driver = &memory_driver;
    memory_driver_set_surface_size(120, 40);
    drawing_surface *m = memory_driver.open_surface();
    last_display_rgb = -2;
    EXPECT_EQ(draw(&memory_driver, m), width);
    int differing = 0, ink = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++) {
            long want = memory_surface_pixel(m, x, y);
            differing += seen_pixels[static_cast<size_t>(y * 120 + x)] != want;
            // Counts the pixels that are not white. Two blank pictures would also agree, so the
            // test asks for more than 100 of them.
            ink += want != 0xFFFFFF;
        }
    memory_driver.close_surface(m);
    current_display_driver = pm;
    last_display_rgb = -2;
    font_cache_shutdown();
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 100);
    // Row 24 is 18 rows below the top of the text. Column 5 is just inside the line, which starts
    // at 4, and column 4 + width is the first one past it.
    EXPECT_EQ(seen_pixels[static_cast<size_t>((6 + 18) * 120 + 5)], 0x000000) << "the underline";
    EXPECT_EQ(seen_pixels[static_cast<size_t>((6 + 18) * 120 + 4 + width)], 0xFFFFFF);
}

} // namespace
