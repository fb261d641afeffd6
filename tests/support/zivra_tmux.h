// The program under test on a real terminal: started from the tmux shell
// with its standard error kept in "err" and its exit status echoed after
// it, and the exit question that ends most sessions.
#ifndef ZIVRA_TESTS_SUPPORT_ZIVRA_TMUX_H
#define ZIVRA_TESTS_SUPPORT_ZIVRA_TMUX_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/tmux_terminal.h"

// The binary the build made; empty when the test runs outside CTest.
inline std::string zivra_binary() {
    const char *b = getenv("ZIVRA_BINARY");
    return b ? b : "";
}

class zivra_tmux : public tmux_terminal {
  public:
    using tmux_terminal::tmux_terminal;

    // Runs the program on the arguments (URLs, options) with TERM=xterm.
    void start(const std::string &arguments) {
        type_line("TERM=xterm " + shell_word(zivra_binary()) + " " + arguments + " 2>err; echo rc=$?");
    }
    // Runs the program on a page of the terminal's folder.
    void start_on(const std::string &page) { start("file://" + dir + "/" + page); }

    // Waits for a text; the screen at the end goes to *s.
    bool shows(const std::string &text, std::string *s) {
        return wait_for([&](const std::string &x) { return has(x, text); }, s);
    }
    bool lacks(const std::string &text, std::string *s) {
        return wait_for([&](const std::string &x) { return !has(x, text); }, s);
    }

    // The keys bring up the exit question.
    void ask_exit(std::string *s, const std::string &with = "q") {
        keys(with);
        ASSERT_TRUE(shows("Do you really want to exit Zivra?", s)) << *s;
    }
    // The program ends with status 0.  The status stands at the start of a
    // line; the command that echoes it may be on the screen again.
    void wait_exit(std::string *s) {
        ASSERT_TRUE(wait_for([](const std::string &x) { return has_status_line(x, "rc"); }, s)) << *s;
        EXPECT_TRUE(has(*s, "rc=0")) << *s;
    }
    // Yes to the exit question.
    void confirm_exit(std::string *s) {
        keys("Enter");
        wait_exit(s);
    }
    void quit(std::string *s) {
        ask_exit(s);
        if (!::testing::Test::HasFatalFailure()) confirm_exit(s);
    }
    // What the program wrote to standard error.
    std::string err() const { return read_whole_file(dir + "/err"); }
};

#endif
