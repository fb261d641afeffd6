// The program never leaves the user stuck on a real terminal: Ctrl-Z hands
// the terminal back to the shell and fg brings the program back, a signal
// that ends it restores the screen first, Ctrl-C and Ctrl-\ ask before
// quitting, a window larger than any screen and a paste without its end
// mark are survived.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "terminal/key_decoder.h"
#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

struct Tmux : zivra_tmux {
    Tmux() : zivra_tmux("signals") {
        write("page.html", "<title>Signals</title><p>words on the page</p>");
        // The field is the page's first link: typed text goes into it.
        write("form.html", "<title>Signals</title><form><input name=a size=20></form><p>words on the page</p>");
    }
    // "alternate-screen mouse" as tmux sees the pane: "1 1" while the
    // program draws, "0 0" with the shell's screen.
    std::string modes() const {
        std::string m = run_command(tmux() + " display -p -t main '#{alternate_on} #{mouse_any_flag}'");
        return m.substr(0, m.find('\n'));
    }
    bool modes_are(const std::string &want) {
        for (int i = 0; i < 200; i++) {
            if (modes() == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The shell's text before the program starts, and its tty settings.
    void remember_shell(std::string *s) {
        type_line("stty -a > before; echo OLD-$((1+1))-TEXT");
        ASSERT_TRUE(shows("OLD-2-TEXT", s)) << *s;
    }
    // The program in the foreground, its process id in the file "pid".
    void start_page(std::string *s, const std::string &tail = "; echo rc=$?", const std::string &page = "page.html") {
        type_line("sh -c 'echo $$ > pid; exec env TERM=xterm \"$0\" \"$1\"' " + shell_word(zivra_binary()) + " " +
                  shell_word("file://" + dir + "/" + page) + " 2>err" + tail);
        ASSERT_TRUE(shows("words on the page", s)) << *s;
        ASSERT_TRUE(modes_are("1 1")) << modes();
    }
    pid_t pid() const { return static_cast<pid_t>(std::atoi(read_whole_file(dir + "/pid").c_str())); }
    // The tty is the shell's again, down to every setting.
    void expect_shell_tty(std::string *s) {
        type_line("stty -a > after; echo NEW-$((2+2))-TEXT");
        ASSERT_TRUE(shows("NEW-4-TEXT", s)) << *s;
        std::string before = read_whole_file(dir + "/before"), after = read_whole_file(dir + "/after");
        ASSERT_FALSE(before.empty());
        auto settings = [](const std::string &t) { return t.substr(t.find('\n')); };
        EXPECT_EQ(settings(after), settings(before));
    }
};

TEST(ConsoleSignalsInTmux, CtrlZGivesTheShellItsTerminalAndFgBringsTheProgramBack) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.remember_shell(&s));
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s, ""));
    tm.keys("C-z");
    ASSERT_TRUE(tm.shows("Stopped", &s)) << s;
    EXPECT_TRUE(tm.modes_are("0 0")) << "normal screen, no mouse reports while stopped: " << tm.modes();
    EXPECT_TRUE(has(s, "OLD-2-TEXT")) << "the shell's screen is back:\n" << s;
    // Cooked, echoing, with the shell's line editing: as before the start.
    ASSERT_NO_FATAL_FAILURE(tm.expect_shell_tty(&s));

    tm.type_line("fg; echo rc=$?");
    ASSERT_TRUE(tm.shows("words on the page", &s)) << "the page is drawn again:\n" << s;
    EXPECT_TRUE(tm.modes_are("1 1")) << tm.modes();
    // A key is read at once, without Enter: raw mode is back.
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s));
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";

    // Stopped from outside, where it cannot restore anything, it still
    // comes back whole when it goes on.
    tm.type_line("printf '\\033[H\\033[2J'");
    ASSERT_TRUE(tm.lacks("rc=0", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s, ""));
    kill(tm.pid(), SIGSTOP);
    ASSERT_TRUE(tm.shows("Stopped", &s)) << s;
    // The shell may leave the tty raw: a line feed ends the command line.
    tm.text("stty sane; fg; echo rc=$?");
    tm.keys("C-j");
    ASSERT_TRUE(tm.shows("words on the page", &s)) << s;
    EXPECT_TRUE(tm.modes_are("1 1")) << tm.modes();
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
}

// SIGTERM and SIGHUP end the program the normal way: the screen, the mouse
// and the tty settings are the shell's again and nothing leaks.
class EndingSignalInTmux : public testing::TestWithParam<int> {};

TEST_P(EndingSignalInTmux, RestoresTheScreenAndTheTty) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.remember_shell(&s));
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s));
    ASSERT_EQ(kill(tm.pid(), GetParam()), 0);
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&s));
    EXPECT_TRUE(tm.modes_are("0 0")) << tm.modes();
    EXPECT_TRUE(has(s, "OLD-2-TEXT")) << s;
    EXPECT_EQ(tm.err(), "");
    ASSERT_NO_FATAL_FAILURE(tm.expect_shell_tty(&s));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalInTmux, testing::Values(SIGTERM, SIGHUP));

// Ctrl-C and Ctrl-\ are the quit key: they ask, so a slip loses no typed
// text; a second one answers yes.
TEST(ConsoleSignalsInTmux, CtrlCAndCtrlBackslashAskBeforeQuitting) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s, "; echo rc=$?", "form.html"));
    tm.text("typed words");
    ASSERT_TRUE(tm.shows("typed words", &s)) << s;
    for (const char *key : {"C-c", "C-\\\\"}) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, key));
        tm.keys("Escape");
        ASSERT_TRUE(tm.lacks("Do you really", &s)) << s;
        EXPECT_TRUE(has(s, "typed words")) << s;
        EXPECT_FALSE(has_status_line(s, "rc")) << s;
    }
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, "C-c"));
    tm.keys("C-c");
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

// A window wider than any screen the program keeps: it draws in the part
// that fits and goes on.
TEST(ConsoleSignalsInTmux, AResizePastTheLimitIsSurvived) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s));
    // The title stands at the right end of the top line: where the program
    // thinks the screen ends.
    auto title_ends_at = [](int from, int to) {
        return [=](const std::string &x) {
            std::string top = x.substr(0, x.find('\n'));
            int end = static_cast<int>(top.size());
            return top.size() >= 7 && top.compare(top.size() - 7, 7, "Signals") == 0 && end >= from && end <= to;
        };
    };
    tm.resize(9000, 30);
    ASSERT_TRUE(tm.wait_for(title_ends_at(8000, 8192), &s)) << "drawn in the part that fits:\n" << s.substr(0, 200);
    tm.resize(80, 24);
    ASSERT_TRUE(tm.wait_for(title_ends_at(70, 80), &s)) << s;
    tm.keys("g");
    ASSERT_TRUE(tm.shows("Go to URL", &s)) << "keys still reach the program:\n" << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Go to URL") && has(x, "words on the page"); }, &s))
        << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

// A paste whose end mark never comes swallows no key for good: once the
// paste has been quiet a while, Escape opens the menu bar again.
TEST(ConsoleSignalsInTmux, APasteWithoutItsEndMarkEnds) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.start_page(&s, "; echo rc=$?", "form.html"));
    tm.keys("-H 1b 5b 32 30 30 7e 61 62 63"); // ESC [ 2 0 0 ~ abc
    ASSERT_TRUE(tm.shows("abc___", &s)) << "the paste goes into the field:\n" << s;
    // Longer than a paste may stay quiet: no assertion on time, only the
    // order of what the program reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(paste_idle_ms + 500));
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows("File    View", &s)) << "keys are keys again:\n" << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("File    View", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, "C-c"));
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

} // namespace
