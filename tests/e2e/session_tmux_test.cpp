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
    // A text file must not be parsed as HTML, so it carries tags: they have to appear literally on
    // the screen, which the check for <b>not bold</b> relies on.
    tm.write("second.txt", "plain second page\n<b>not bold</b>\n");
    std::string s;
    tm.start_on("page.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Hello from the first page"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Some words to read.")) << s;
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome to zivra!"); }, &s))
        << "the first start greets the user:\n" << s;
    // The greeting box has to be gone before the next keys are sent, because the "g" below is
    // meant for the page and not for the box.
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Welcome to zivra!"); }, &s)) << s;
    EXPECT_TRUE(has(s, "First Page")) << "the title line names the page:\n" << s;
    std::string title;
    // The terminal's title is read separately from the screen text, so it is polled here: up to
    // 100 reads with 50 ms between them, about five seconds in all, ending early once the page's
    // title turns up.
    for (int i = 0; i < 100 && !has(title, "Zivra - First Page"); i++) {
        title = tm.title();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(has(title, "Zivra - First Page")) << title;
    EXPECT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "OK"); }, &s)) << "status line:\n" << s;

    tm.keys("g");
    // Both texts are awaited before typing. Characters sent before the input box is open would
    // reach the page as single key commands.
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
    // No file of this name was written, so the load must fail.
    tm.type_line("file://" + tm.dir + "/missing.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Error loading"); }, &s)) << s;
    EXPECT_TRUE(has(s, "missing.html")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Error loading"); }, &s)) << s;
    // The wait above left in s a screen without the error box, so this looks at the page itself.
    EXPECT_TRUE(has(s, "Hello from the first page")) << "a failed load keeps the page:\n" << s;

    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s));
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Do you really"); }, &s)) << s;
    // The shell prints rc= with the exit status after the program ends, as in the command lines of
    // the tests below. Its absence shows that the program is still running.
    EXPECT_FALSE(has(s, "rc=")) << "No keeps the program running:\n" << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
}

TEST(SessionInTmux, WwwHomeIsTheStartPageWithoutAUrl) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    tm.write("home.html", "<title>Home</title><p>Welcome home text</p>");
    std::string s;
    // The command is typed by hand because no address may stand on it. The assignment in front
    // sets WWW_HOME for this one run, 2>err collects standard error and the echo reports the exit
    // status.
    tm.type_line("WWW_HOME=file://" + tm.dir + "/home.html " + shell_word(zivra_binary()) + " 2>err; echo rc=$?");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome home text"); }, &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, "C-c"));
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

// Without a URL nothing is loaded, so nothing else would draw the
// greeting again after the session's first screen.
TEST(SessionInTmux, TheGreetingShowsWithoutAUrl) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    Tmux tm;
    std::string s;
    // Removing the directory first makes this a first start whatever the home directory held
    // before, so the greeting is due.
    tm.type_line("rm -rf .zivra; " + shell_word(zivra_binary()) + " 2>err; echo rc=$?");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Welcome to zivra!"); }, &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Welcome to zivra!"); }, &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, "C-c"));
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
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
    // One short line fits in its frame, while the right frame gets over 60 lines and needs several
    // pages. The position "(p1 of" can therefore tell which of the two is active.
    tm.write("a.html", "<p>left page");
    std::string right = "<title>Right Frame</title><pre>right page\n";
    for (int i = 0; i < 60; i++) right += "line\n";
    tm.write("b.html", right + "</pre>");
    std::string s;
    tm.start_on("fs.html");
    ASSERT_TRUE(tm.shows("right page", &s)) << s;
    // Cuts out the topmost screen row. Without a newline, find gives npos and the whole text is
    // returned.
    auto title_line = [](const std::string &x) { return x.substr(0, x.find('\n')); };
    ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(title_line(x), "The Frameset"); }, &s)) << s;
    EXPECT_FALSE(has(title_line(s), "(p1 of")) << "the short left frame is active:\n" << s;
    tm.keys("Tab");
    // The pattern wants the position directly behind the frameset's title, so a title taken from
    // the right frame would not match.
    ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(title_line(x), "The Frameset (p1 of"); }, &s))
        << "the long right frame is active:\n" << s;
    EXPECT_FALSE(has(s, "Right Frame")) << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

}  // namespace

namespace {

// Following a link to an anchor of the same page and going back returns to
// where the reader was, by Left, by z and by File > Go back, also out of a
// frame; each step back is one jump.
TEST(SessionInTmux, BackFromAnAnchorOfTheSamePageReturnsToTheEarlierPlace) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("anchors");
    std::string page = "<title>Anchors</title><pre>\n";
    // Rows 5, 15, 25 and so on up to 115 carry a link to the far anchor, so any ten consecutive
    // rows hold one for Enter to follow after a Page Down.
    for (int i = 0; i < 120; i++) {
        std::string n = std::to_string(i);
        page += "row " + n + (i % 10 == 5 ? " <a href=#far>to far from " + n + "</a>" : "") + "\n";
    }
    page += "</pre><h2 id=far>The far section</h2><p><a href=#back>to back</a><pre>\n";
    // The filler below each heading leaves enough text for the heading to scroll up to the top
    // row. With too little, the end of the page would stop it lower and the first_row checks would
    // fail.
    for (int i = 0; i < 60; i++) page += "after " + std::to_string(i) + "\n";
    page += "</pre><h2><a name=back>The back section</a></h2><pre>\n";
    for (int i = 0; i < 60; i++) page += "end " + std::to_string(i) + "\n";
    tm.write("page.html", page + "</pre>");
    tm.write("fs.html", "<frameset cols=\"30%,70%\"><frame src=side.html><frame src=page.html></frameset>");
    tm.write("side.html", "<p>side frame");
    std::string s;
    // Returns the second screen row, the one under the title line. In the frameset that row spans
    // both frames, so headings are looked for with has and not compared whole.
    auto first_row = [](const std::string &x) {
        size_t a = x.find('\n') + 1;
        return x.substr(a, x.find('\n', a) - a);
    };
    for (std::string start : {"page.html", "fs.html"}) {
        SCOPED_TRACE(start);
        tm.start_on(start);
        ASSERT_TRUE(tm.shows("row 0", &s)) << s;
        // The left frame is active at first; Tab moves to the right one, which holds the long
        // page.
        if (start == "fs.html") tm.keys("Tab");
        tm.keys("NPage");
        ASSERT_TRUE(tm.lacks("row 0 ", &s)) << s;
        // This row is the reference for all the returns below.
        std::string place = first_row(s);
        const char *back_keys[] = {"Left", "z", "menu"};
        for (const char *back : back_keys) {
            SCOPED_TRACE(back);
            // Page Down, and each way back, leave a link of the screen current.
            tm.keys("Enter");
            ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(first_row(x), "The far section"); }, &s))
                << s;
            if (std::string(back) == "menu") {
                // Escape opens the bar and Enter its first menu, File. One Down from the first
                // entry reaches "Go back", so this path depends on the order of the entries.
                tm.keys("Escape");
                ASSERT_TRUE(tm.shows("Downloads", &s)) << s;
                tm.keys("Enter");
                ASSERT_TRUE(tm.shows("Go back", &s)) << s;
                tm.keys("Down");
                tm.keys("Enter");
            } else {
                tm.keys(back);
            }
            // The whole row is compared, since a substring test would confuse rows: "row 2" is
            // also found in "row 25".
            ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return first_row(x) == place; }, &s))
                << "back at " << place << ":\n" << s;
        }
        // Two jumps, two steps back.
        tm.keys("Enter");
        ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(first_row(x), "The far section"); }, &s)) << s;
        // After the first jump the link "to back" under the far heading is current, so a second
        // Enter goes on to the next anchor.
        tm.keys("Enter");
        ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(first_row(x), "The back section"); }, &s))
            << s;
        // The first Left must stop at the far section; landing at the starting place would mean
        // that two jumps were undone as one.
        tm.keys("Left");
        ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return has(first_row(x), "The far section"); }, &s)) << s;
        tm.keys("Left");
        ASSERT_TRUE(tm.wait_for([&](const std::string &x) { return first_row(x) == place; }, &s)) << s;
        // Quitting gives the terminal back to the shell, which the next turn of the loop needs to
        // start the program again.
        ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
        EXPECT_EQ(tm.err(), "");
    }
}

}  // namespace
