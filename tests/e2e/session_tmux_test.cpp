// A browsing session on a real terminal: the program opens a page given on
// its command line, shows its text and title, goes to another page through
// the "Go to URL" box, comes back and asks before it exits.
#include <gtest/gtest.h>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

// No configuration directory yet: the first start greets the user.
struct Tmux : zivra_tmux {
    Tmux() : zivra_tmux("session", true) {}
};

TEST(SessionInTmux, ShowsAPageWithItsTitleGoesElsewhereComesBackAndAsksBeforeExit) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    tm.write("page.html", "<html><head><title>First Page</title></head><body>"
                          "<h1>Hello from the first page</h1><p>Some words to read.</p></body></html>");
    tm.write("second.txt", "plain second page\n<b>not bold</b>\n");
    std::string s;
    tm.start_on("page.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Hello from the first page"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Some words to read.")) << s;
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome to zivra!"); }, &s))
        << "the first start greets the user:\n" << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Welcome to zivra!"); }, &s)) << s;
    EXPECT_TRUE(has(s, "First Page")) << "the title line names the page:\n" << s;
    std::string title;
    for (int i = 0; i < 100 && !has(title, "Zivra - First Page"); i++) {
        title = tm.title();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(has(title, "Zivra - First Page")) << title;
    EXPECT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "OK"); }, &s)) << "status line:\n" << s;

    tm.keys("g");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Go to URL") && has(x, "Enter URL"); }, &s))
        << s;
    tm.type_line("file://" + tm.dir + "/second.txt");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "plain second page"); }, &s)) << s;
    EXPECT_TRUE(has(s, "<b>not bold</b>")) << "a text file shows as it stands:\n" << s;
    EXPECT_FALSE(has(s, "Hello from the first page")) << s;

    tm.keys("Left");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Hello from the first page"); }, &s)) << s;

    tm.keys("g");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Go to URL"); }, &s)) << s;
    tm.type_line("file://" + tm.dir + "/missing.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Error loading"); }, &s)) << s;
    EXPECT_TRUE(has(s, "missing.html")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Error loading"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Hello from the first page")) << "a failed load keeps the page:\n" << s;

    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s));
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Do you really"); }, &s)) << s;
    EXPECT_FALSE(has(s, "rc=")) << "No keeps the program running:\n" << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
}

TEST(SessionInTmux, WwwHomeIsTheStartPageWithoutAUrl) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    tm.write("home.html", "<title>Home</title><p>Welcome home text</p>");
    std::string s;
    tm.type_line("WWW_HOME=file://" + tm.dir + "/home.html " + shell_word(zivra_binary()) + " 2>err; echo rc=$?");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome home text"); }, &s)) << s;
    tm.keys("C-c");
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

// Without a URL nothing is loaded, so nothing else would draw the
// greeting again after the session's first screen.
TEST(SessionInTmux, TheGreetingShowsWithoutAUrl) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    tm.type_line("rm -rf .zivra; " + shell_word(zivra_binary()) + " 2>err; echo rc=$?");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome to zivra!"); }, &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Welcome to zivra!"); }, &s)) << s;
    tm.keys("C-c");
    ASSERT_NO_FATAL_FAILURE(tm.wait_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

} // namespace

namespace {

// A frameset's title names the page in the title line whichever frame is
// active, beside the active frame's position; a frame's own title does not
// replace it.
TEST(SessionInTmux, AFramesetsTitleStandsInTheTitleLine) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("frameset");
    tm.write("fs.html", "<html><head><title>The Frameset</title></head>"
                        "<frameset cols=\"50%,50%\"><frame src=a.html><frame src=b.html></frameset></html>");
    tm.write("a.html", "<p>left page");
    std::string right = "<title>Right Frame</title><pre>right page\n";
    for (int i = 0; i < 60; i++) right += "line\n";
    tm.write("b.html", right + "</pre>");
    std::string s;
    tm.start_on("fs.html");
    ASSERT_TRUE(tm.shows("right page", &s)) << s;
    auto title_line = [](const std::string &x) { return x.substr(0, x.find('\n')); };
    ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(title_line(x), "The Frameset"); }, &s)) << s;
    EXPECT_FALSE(has(title_line(s), "(p1 of")) << "the short left frame is active:\n" << s;
    tm.keys("Tab");
    ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(title_line(x), "The Frameset (p1 of"); }, &s))
        << "the long right frame is active:\n" << s;
    EXPECT_FALSE(has(s, "Right Frame")) << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

}  // namespace
