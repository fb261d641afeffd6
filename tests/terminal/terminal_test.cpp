// Terminals: the event stream, window stacks and their dispatch rules.
#include <gtest/gtest.h>

#include "core/charsets.h"
#include "core/os_layer.h"

#include <cerrno>
#include <string>
#include <vector>

#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal_fixture.h"

namespace {

// What each window saw, as "name:kind,x,y,forward".
std::vector<std::string> seen;
// Filled by root_handler from the session info of the last EV_INIT it got. Like seen, it outlives
// a test, so SetUp clears both.
std::string last_session_info;

std::string describe(const char *name, event *ev, int forward) {
    return std::string(name) + ":" + std::to_string(ev->kind) + "," + std::to_string(ev->x) + "," +
           std::to_string(ev->y) + "," + std::to_string(forward);
}

// Besides recording the event, this unpacks the session info. In an EV_INIT for the root window, b
// holds the address of a block that starts with a four-byte length, followed by that many bytes.
// The length is copied out with memcpy, which needs no alignment, and the text is taken by length
// because it has no terminating zero. The other handlers get EV_INIT too but leave b alone.
void root_handler(window *, event *ev, int forward) {
    seen.push_back(describe("root", ev, forward));
    if (ev->kind == EV_INIT) {
        const char *info = reinterpret_cast<const char *>(ev->b);
        int32_t n;
        memcpy(&n, info, 4);
        last_session_info.assign(info + 4, static_cast<size_t>(n));
    }
}
void dialog_handler(window *, event *ev, int forward) { seen.push_back(describe("dialog", ev, forward)); }
void menu_handler(window *, event *ev, int forward) { seen.push_back(describe("menu", ev, forward)); }

// Builds the bytes that open a stream: the event at 0, the terminal name at 16, the working
// directory at 48, the flags at 304, the info length at 308 and the info itself from 312. The zero
// fill ends the short strings. The name is copied without a length check, so one of 34 bytes runs
// two bytes into the directory field; the directory must be written after it to cover them. That
// leaves a name field of 32 bytes with no zero in it.
std::string init_record(int width, int height, const std::string &info, const char *term = "xterm") {
    std::string r(312, '\0');
    stream_event ev = {EV_INIT, width, height, 0};
    memcpy(&r[0], &ev, 16);
    memcpy(&r[16], term, strlen(term));
    memcpy(&r[48], "/tmp", 4);
    int32_t flags = 5, n = static_cast<int32_t>(info.size());
    memcpy(&r[304], &flags, 4);
    memcpy(&r[308], &n, 4);
    return r + info;
}

// An event travels as the raw 16 bytes of the struct, four ints in native byte order, so tests can
// join several into one stream.
std::string event_bytes(int kind, int x, int y) {
    stream_event e = {kind, x, y, 0};
    return std::string(reinterpret_cast<const char *>(&e), 16);
}

class Terminals : public TerminalTest {
  protected:
    // As a member it outlives TearDown: the terminals are closed first, and only then does its
    // destructor close the test's ends of the pipes.
    piped_terminal pt;
    void SetUp() override {
        TerminalTest::SetUp();
        seen.clear();
        last_session_info.clear();
    }
    // Leaves a terminal whose root window has already had its EV_INIT. That event is cleared from
    // seen, so a test's expectations start with what the test itself causes.
    void open_with_init(int width = 20, int height = 5) {
        pt.open(root_handler);
        std::string r = init_record(width, height, "info");
        pt.send(r.data(), r.size());
        seen.clear();
    }
};

TEST_F(Terminals, AnInitRecordSplitOverReadsIsTakenWholeThenTheKeysBehindIt) {
    pt.open(root_handler);
    std::string stream = init_record(30, 10, "session-bytes", "0123456789012345678901234567890123") +
                         event_bytes(EV_KBD, 'a', 0) + event_bytes(EV_KBD, 'b', 0);
    // The record is 312 + 13 = 325 bytes, and 7 does not divide it. The piece ending at byte 322
    // must still cause nothing; the next one, ending at 329, completes the record and brings the
    // first 4 bytes of the 'a' key. Those must be kept until the rest of that event arrives.
    for (size_t i = 0; i < stream.size(); i += 7) {
        size_t n = std::min<size_t>(7, stream.size() - i);
        pt.send(stream.data() + i, n);
        if (i + n < 312 + 13) {
            EXPECT_TRUE(seen.empty()) << "at byte " << i + n;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"root:0,30,10,0", "root:1,97,0,0", "root:1,98,0,0"}));
    EXPECT_EQ(last_session_info, "session-bytes");
    EXPECT_STREQ(pt.t->term_type, "0123456789012345678901234567890") << "the last of 32 bytes is cut";
    EXPECT_STREQ(pt.t->cwd, "/tmp");
    EXPECT_EQ(pt.t->environment, 5);
    EXPECT_EQ(pt.t->width, 30);
    EXPECT_EQ(pt.t->height, 10);
    EXPECT_EQ(pt.screen_bytes(), "\033[2J\033[1;1H") << "the physical screen was cleared";
}

TEST_F(Terminals, InputGoesToTheTopWindowRepaintsToAllBottomFirst) {
    open_with_init();
    add_window(pt.t, dialog_handler, nullptr);
    add_window(pt.t, menu_handler, nullptr);
    // add_window sends the new window an EV_INIT with the terminal's size at once, before any
    // input is read.
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog:0,20,5,0", "menu:0,20,5,0"}));
    seen.clear();
    pt.send_event(EV_KBD, 'x', 0);
    pt.send_event(EV_MOUSE, 3, 4);
    // These two keys are the exception to the rule for input: they go to the root window even
    // though the menu is on top.
    pt.send_event(EV_KBD, KBD_CTRL_C, 0);
    pt.send_event(EV_KBD, KBD_CLOSE, 0);
    pt.send_event(EV_RESIZE, 40, 12);
    EXPECT_EQ(seen, (std::vector<std::string>{"menu:1,120,0,0", "menu:2,3,4,0", "root:1,-512,0,0", "root:1,-513,0,0",
                                              "root:4,40,12,0", "dialog:4,40,12,0", "menu:4,40,12,0"}));
}

TEST_F(Terminals, CtrlLRepaintsEveryWindowAndReachesNoHandlerAsAKey) {
    open_with_init();
    add_window(pt.t, dialog_handler, nullptr);
    seen.clear();
    pt.send_event(EV_KBD, 'L', KBD_CTRL);
    pt.send_event(EV_KBD, 'l', KBD_CTRL);
    pt.send_event(EV_KBD, 'l', 0);
    // Both letter cases with KBD_CTRL become an EV_REDRAW for root and then dialog. The last 'l'
    // has no modifier, so it arrives as an ordinary key, 108, at the top window alone.
    EXPECT_EQ(seen, (std::vector<std::string>{"root:3,20,5,0", "dialog:3,20,5,0", "root:3,20,5,0", "dialog:3,20,5,0",
                                              "dialog:1,108,0,0"}));
}

TEST_F(Terminals, ClosingAWindowAbortsItAndRepaintsTheRest) {
    open_with_init();
    add_window(pt.t, dialog_handler, mem_alloc(10)); // its data is freed with it
    seen.clear();
    close_window(top_window(pt.t));
    // The order matters: the closing window gets its EV_ABORT, with forward set to 1, while its
    // data still exists, and the windows left are redrawn afterwards.
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog:5,0,0,1", "root:3,20,5,0"}));
    seen.clear();
    add_window(pt.t, dialog_handler, nullptr);
    seen.clear();
    // The key is handed on only after the abort and the repaint, so the window that is now on top
    // gets it last. It carries forward 1, which tells a passed-on event from one read off the
    // stream.
    event key = {EV_KBD, 'k', 0, 0};
    close_window_and_forward(top_window(pt.t), &key);
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog:5,0,0,1", "root:3,20,5,0", "root:1,107,0,1"}));
}

int cleanups;
void count_cleanup(void *data) {
    cleanups++;
    EXPECT_EQ(data, &cleanups);
}

TEST_F(Terminals, ACleanupWindowRunsItsFunctionOnceAndPassesTheKeyOn) {
    open_with_init();
    set_window_anchor(root_window(pt.t), 7, 3);
    cleanups = 0;
    add_cleanup_window(pt.t, count_cleanup, &cleanups);
    EXPECT_EQ(top_window(pt.t)->anchor_x, 7) << "it takes the anchor of the window below";
    seen.clear();
    pt.send_event(EV_KBD, 'z', 0);
    EXPECT_EQ(cleanups, 1);
    // The key closes the cleanup window, root is redrawn, and then root gets the key. Here forward
    // is 0, unlike with close_window_and_forward, so root sees it as if it had come straight from
    // the stream.
    EXPECT_EQ(seen, (std::vector<std::string>{"root:3,20,5,0", "root:1,122,0,0"}));
    EXPECT_EQ(top_window(pt.t), root_window(pt.t));

    add_cleanup_window(pt.t, count_cleanup, &cleanups);
    close_window(top_window(pt.t));
    EXPECT_EQ(cleanups, 2) << "closing it runs the function too";
}

TEST_F(Terminals, DrawingAWindowRepaintsTheWindowsAboveIt) {
    open_with_init();
    add_window(pt.t, dialog_handler, nullptr);
    add_window(pt.t, menu_handler, nullptr);
    seen.clear();
    // The drawn window's own handler is not called, as the callback does its painting. The windows
    // above may have been painted over, so they are redrawn from the lower to the upper.
    draw_window_clipped(root_window(pt.t), [](terminal *t, void *) { screen_put_text(t, 0, 0, -1, "hi", 0x0700); },
                        nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog:3,20,5,0", "menu:3,20,5,0"}));
    seen.clear();
    // The window passed in marks the end of the walk and gets no redraw itself.
    repaint_windows_below(top_window(pt.t));
    EXPECT_EQ(seen, (std::vector<std::string>{"root:3,20,5,0", "dialog:3,20,5,0"}));
}

// A handler that, on its first redraw, closes the window named here.
window *close_on_redraw;
// The pointer is cleared before close_window because closing repaints the stack, which calls this
// handler again from inside itself. With the pointer still set, that inner call would close the
// same window a second time.
void closer_handler(window *, event *ev, int forward) {
    seen.push_back(describe("closer", ev, forward));
    if (ev->kind == EV_REDRAW && close_on_redraw) {
        window *w = close_on_redraw;
        close_on_redraw = nullptr;
        close_window(w);
    }
}

// Each walk over the stack must go on past a window that a handler closed
// while the walk was about to visit it.
TEST_F(Terminals, AHandlerMayCloseTheWindowAboveItDuringAnyWalk) {
    open_with_init();
    // From the bottom: root, closer, dialog, menu.
    auto build = [&]() {
        while (top_window(pt.t) != root_window(pt.t)) close_window(top_window(pt.t));
        // The dialog sits directly above the closer, so it is the very window a walk would visit
        // next when the closer's redraw closes it. Windows left from the previous case are closed
        // first. The caller stores the result in close_on_redraw only after the stack is complete,
        // so the repaints made here close nothing.
        add_window(pt.t, closer_handler, nullptr);
        add_window(pt.t, dialog_handler, mem_alloc(8));
        window *dialog = top_window(pt.t);
        add_window(pt.t, menu_handler, nullptr);
        seen.clear();
        return dialog;
    };
    // The closed dialog's own abort comes first, then its close repaints
    // the whole stack; the outer walk then goes on with the menu.
    const std::vector<std::string> after_close = {"dialog:5,0,0,1", "root:3,20,5,0", "closer:3,20,5,0",
                                                  "menu:3,20,5,0"};

    close_on_redraw = build();
    pt.send_event(EV_KBD, 'L', KBD_CTRL); // every window, bottom first
    // The outer walk reaches root and the closer, the nested close adds its four events, and the
    // outer walk resumes at the menu. The menu is therefore listed twice, once for each walk.
    std::vector<std::string> expected = {"root:3,20,5,0", "closer:3,20,5,0"};
    expected.insert(expected.end(), after_close.begin(), after_close.end());
    expected.push_back("menu:3,20,5,0");
    EXPECT_EQ(seen, expected) << "a redraw from the stream";

    close_on_redraw = build();
    draw_window_clipped(root_window(pt.t), [](terminal *, void *) {}, nullptr); // the windows above
    // Root is missing at the front because the outer walk starts above the drawn window. It
    // appears only in the nested repaint.
    expected = {"closer:3,20,5,0"};
    expected.insert(expected.end(), after_close.begin(), after_close.end());
    expected.push_back("menu:3,20,5,0");
    EXPECT_EQ(seen, expected) << "the windows above a drawn one";

    close_on_redraw = build();
    window *menu = top_window(pt.t);
    repaint_windows_below(menu);
    // The outer walk stops before the menu, so the menu's single redraw comes from the nested
    // repaint.
    expected = {"root:3,20,5,0", "closer:3,20,5,0"};
    expected.insert(expected.end(), after_close.begin(), after_close.end());
    EXPECT_EQ(seen, expected) << "the windows below one";

    // The window that ends the walk is closed itself: the walk ends where
    // it stood, and the menu above it is not reached.
    close_on_redraw = build();
    // The argument is read before the walk starts, so the call still gets the dialog although the
    // handler clears the variable on the way.
    repaint_windows_below(close_on_redraw);
    expected = {"root:3,20,5,0", "closer:3,20,5,0"};
    expected.insert(expected.end(), after_close.begin(), after_close.end());
    EXPECT_EQ(seen, expected) << "the window that ends the walk";
}

TEST_F(Terminals, TheLastTerminalToCloseEndsTheLoop) {
    open_with_init();
    piped_terminal second;
    second.open(root_handler);
    // The abort closes the first terminal, but the second is still open, so the loop must not be
    // asked to stop yet.
    pt.send_event(EV_ABORT, 0, 0);
    EXPECT_FALSE(pt.alive());
    EXPECT_EQ(seen.back(), "root:5,0,0,1");
    EXPECT_EQ(loop_stop_requested, 0);
    close(second.events_w); // the stream ends
    // Marks the end as closed, so that the destructor does not close the same descriptor number
    // again.
    second.events_w = -1;
    second.pump();
    EXPECT_FALSE(second.alive());
    EXPECT_EQ(loop_stop_requested, 1);
}

// The first two rows overwrite the info length at offset 308: four 0xff bytes read as -1, and 01
// 00 10 00 is 0x100001, or 1048577, in little-endian order. A bad length closes the terminal,
// since the end of the record cannot be found. The other two rows are whole 16-byte events, so the
// stream stays in step and the terminal stays open.
TEST_F(Terminals, BadInputClosesOnlyTheTerminalThatSentIt) {
    const struct {
        const char *what;
        std::string bytes;
        bool closes;
    } cases[] = {
        {"negative info length", init_record(20, 5, "").replace(308, 4, "\xff\xff\xff\xff", 4), true},
        {"huge info length", init_record(20, 5, "").replace(308, 4, std::string("\x01\x00\x10\x00", 4)), true},
        {"negative size", event_bytes(EV_RESIZE, -1, 5), false},
        {"unknown kind", event_bytes(9, 0, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        piped_terminal bystander, sender;
        bystander.open(root_handler);
        sender.open(root_handler);
        sender.send(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(sender.alive(), !c.closes);
        EXPECT_TRUE(bystander.alive());
        EXPECT_EQ(loop_stop_requested, 0);
        // Closing the last terminals raises the stop flag, so it is lowered again for the next
        // row's check.
        close_all_terminals();
        loop_stop_requested = 0;
    }
}

// A window dragged larger than any screen the program keeps is drawn in the
// part that fits: the size is clamped and the program goes on.
TEST_F(Terminals, ASizePastTheLimitIsClamped) {
    // Each side is limited to 8192, and the whole screen to 4194304 cells. When the area is too
    // large the width stays and the height gives way: 4096 x 2048 becomes 4096 x 1024, and 8192
    // wide leaves 512 rows. 2048 x 2048 is exactly at the limit and is kept. 0x10000 x 0x10000 is
    // 2^32 cells, which wraps to 0 in 32 bits, so a product taken before the sides are clamped
    // would seem to fit.
    const struct {
        int width, height, want_width, want_height;
    } cases[] = {
        {9000, 30, 8192, 30},
        {100, 9000, 100, 8192},
        {100000, 100000, 8192, 512},
        {0x10000, 0x10000, 8192, 512},
        {4096, 2048, 4096, 1024},
        {2048, 2048, 2048, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        piped_terminal sender;
        sender.open(root_handler);
        std::string bytes = event_bytes(EV_RESIZE, c.width, c.height);
        sender.send(bytes.data(), bytes.size());
        // This must be an ASSERT, because the lines below read through the terminal pointer.
        ASSERT_TRUE(sender.alive());
        EXPECT_EQ(sender.t->width, c.want_width);
        EXPECT_EQ(sender.t->height, c.want_height);
        close_all_terminals();
        loop_stop_requested = 0;
    }
}

TEST_F(Terminals, AReadThatWouldBlockLeavesTheTerminalOpen) {
    pt.open(root_handler);
    // Called directly, because pump() reads only when the descriptor is readable and would skip
    // this case. An empty pipe must not be taken for the end of the stream, which does close a
    // terminal.
    read_terminal_events(pt.t); // the pipe is empty and non-blocking
    EXPECT_TRUE(pt.alive());
    EXPECT_EQ(loop_stop_requested, 0);
}

TEST_F(Terminals, ProfilesFollowTheTermName) {
    terminal_profile *p = find_or_add_terminal_profile("vt100");
    p->frame_mode = frame_mode_vt100;
    pt.open(root_handler);
    std::string r = init_record(10, 3, "", "VT100");
    pt.send(r.data(), r.size());
    EXPECT_EQ(pt.t->profile, p) << "names match without regard to case";
    // Freeing the profiles ends the life of p, so the terminal has to be given a profile again
    // before its own pointer is followed.
    free_terminal_profiles();
    resolve_terminal_profiles();
    EXPECT_EQ(pt.t->profile->frame_mode, default_terminal_profile.frame_mode) << "no profile: the default one";
    EXPECT_EQ(pt.t->profile->charset, 0) << "in 7-bit ASCII for a console that is not UTF-8";
    pt.t->environment |= ENV_UTF8;
    resolve_terminal_profiles();
    EXPECT_TRUE(codepage_is_utf8(pt.t->profile->charset)) << "and in UTF-8 for one whose locale is UTF-8";
}

} // namespace
