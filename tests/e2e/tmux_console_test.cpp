// The program on a real terminal: tmux runs it, types at it, resizes its
// pane and reads the screen back.
#include <gtest/gtest.h>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/zivra.h"
#include "session/exit_request.h"
#include "session/session_info.h"
#include "tests/support/console_child.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"

namespace {

// ---------------------------------------------------------------------------
// A child mode of this test program: the terminal stack with a root window
// that frames the whole screen and writes its size inside, so that tmux can
// show what was drawn.  Started by the tests below through the environment.

void frame_window(window *win, event *ev, int) {
    terminal *t = win->term;
    if (ev->kind == EV_INIT || ev->kind == EV_REDRAW || ev->kind == EV_RESIZE) {
        screen_draw_frame(t, 0, 0, t->width, t->height, 0x0700, 1);
        char size[32];
        snprintf(size, sizeof size, "size %dx%d", t->width, t->height);
        screen_put_text(t, 2, 1, -1, size, 0x0700);
        screen_put_text(t, 2, 2, -1, "caf\xE9", 0x0700);
        screen_set_cursor(t, 1, 1, 1, 1);
    } else if (ev->kind == EV_KBD && ev->x == 'q') {
        request_exit(t, 0, nullptr);
    } else if (ev->kind == EV_KBD && ev->x > 0 && ev->x < 256) {
        char typed[16];
        snprintf(typed, sizeof typed, "typed %c", static_cast<char>(ev->x));
        screen_put_text(t, 2, 3, -1, typed, 0x0700);
    }
}

struct frame_child {
    frame_child() {
        if (!getenv("ZIVRA_FRAME_CHILD")) return;
        find_or_add_terminal_profile("vt100")->frame_mode = frame_mode_vt100;
        find_or_add_terminal_profile("linux")->frame_mode = frame_mode_linux;
        find_or_add_terminal_profile("ansi-latin1")->charset = find_codepage("ISO-8859-1");
        int length;
        char *info = make_session_info(0, "", nullptr, &length);
        run_text_console(frame_window, info, length);
        report_leaked_blocks();
        _exit(exit_value);
    }
} run_frame_child_when_asked;

// ---------------------------------------------------------------------------
// tmux

struct Tmux : zivra_tmux {
    Tmux() : zivra_tmux("tmux") {}
};

std::string read_link() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class ConsoleInTmux : public testing::TestWithParam<const char *> {};

TEST_P(ConsoleInTmux, TakesTheScreenFollowsAResizeAndLeavesTheTtyAsItWas) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string screen;
    const std::string term = GetParam();
    // The text the shell prints differs from the command line, whenever the
    // shell's prompt comes.
    tm.type_line("stty -a > before; echo OLD-$((1+1))-TEXT");
    ASSERT_TRUE(tm.wait_for([](const std::string &s) { return has(s, "OLD-2-TEXT"); }, &screen)) << screen;
    tm.type_line("TERM=" + term + " " + shell_word(zivra_binary()) + " 2>err; echo rc=$?; stty -a > after");
    ASSERT_TRUE(tm.wait_for(blank, &screen)) << "the screen was not taken:\n" << screen;
    EXPECT_EQ(tm.cursor(), "0,0\n");

    tm.resize(100, 30);
    ASSERT_TRUE(tm.wait_for(blank, &screen)) << screen;
    tm.type_line("typed"); // keys reach the program, not the shell
    tm.resize(60, 15);
    ASSERT_TRUE(tm.wait_for(blank, &screen)) << screen;

    tm.keys(term == "vt100" ? "C-c" : "q");
    tm.keys("Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&screen));
    EXPECT_FALSE(has(screen, "typed")) << screen;
    // xterm has an alternate screen to draw in: the shell's text is back.
    EXPECT_EQ(has(screen, "OLD-2-TEXT"), term == "xterm") << screen;
    ASSERT_TRUE(tm.wait_for([&](const std::string &) { return !read_whole_file(tm.dir + "/after").empty(); }));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
    // The shell's own tty settings are back, down to the size that changed.
    std::string before = read_whole_file(tm.dir + "/before"), after = read_whole_file(tm.dir + "/after");
    auto settings = [](const std::string &s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(settings(after), settings(before));
    tm.type_line("echo still-echoing");
    EXPECT_TRUE(tm.wait_for([](const std::string &s) { return has(s, "echo still-echoing\nstill-echoing"); }, &screen))
        << "the shell's line editing works again:\n"
        << screen;
}

INSTANTIATE_TEST_SUITE_P(Terms, ConsoleInTmux, testing::Values("vt100", "xterm", "linux"));

// Frames drawn through each profile's frame mode, and a resize that the
// windows follow.
class FramesInTmux : public testing::TestWithParam<const char *> {};

TEST_P(FramesInTmux, EachFrameModeDrawsLinesAndFollowsTheResize) {
    Tmux tm;
    std::string screen;
    const std::string term = GetParam();
    tm.type_line("TERM=" + term + " LANG=C.UTF-8 ZIVRA_FRAME_CHILD=1 " + shell_word(read_link()) + " 2>err; echo rc=$?");
    // VT 100: the DEC line-drawing letters between SO and SI.  Linux, and
    // xterm on a UTF-8 console: the CP 437 box codes as box-drawing
    // characters.
    std::string left, line, right;
    if (term == "vt100") {
        tm.escapes = true;
        left = "\016l", line = "q", right = "k";
    } else {
        left = "\u250c", line = "\u2500", right = "\u2510";
    }
    auto framed = [&](int w, int h) {
        return [=](const std::string &s) {
            std::string top = left;
            for (int i = 0; i < w - 2; i++) top += line;
            top += right;
            return s.rfind(top, 0) == 0 && has(s, "size " + std::to_string(w) + "x" + std::to_string(h));
        };
    };
    EXPECT_TRUE(tm.wait_for(framed(80, 24), &screen)) << screen;
    tm.resize(50, 12);
    EXPECT_TRUE(tm.wait_for(framed(50, 12), &screen)) << screen;
    tm.keys("q");
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&screen));
    EXPECT_EQ(tm.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Terms, FramesInTmux, testing::Values("vt100", "xterm", "linux"));

TEST(Utf8ConsoleInTmux, AProfileInIso8859ShowsAndTakesAccentedLetters) {
    Tmux tm;
    std::string screen;
    tm.type_line("TERM=ansi-latin1 LANG=C.UTF-8 ZIVRA_FRAME_CHILD=1 " + shell_word(read_link()) + " 2>err; echo rc=$?");
    EXPECT_TRUE(tm.wait_for([](const std::string &s) { return has(s, "| caf\u00e9 "); }, &screen)) << screen;
    run_command(tm.tmux() + " send-keys -t main -l \u00e8");
    EXPECT_TRUE(tm.wait_for([](const std::string &s) { return has(s, "| typed \u00e8 "); }, &screen)) << screen;
    tm.keys("q");
    ASSERT_TRUE(tm.wait_for([](const std::string &s) { return has(s, "rc=0"); }, &screen)) << screen;
    EXPECT_EQ(tm.err(), "");
}

} // namespace
