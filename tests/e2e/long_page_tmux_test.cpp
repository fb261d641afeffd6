// A long page on a real terminal: its first screen shows at once and works
// while the rest of the page is laid out behind it; what needs the whole
// page gets it; leaving the page half laid out leaves nothing behind.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/net/http_peers.h"
#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

struct LongPage : zivra_tmux {
    LongPage() : zivra_tmux("longpage", true) {}
};

// About 12 MB: its whole layout takes the program a second or more, far
// longer than a key takes to be served.
std::string long_page() {
    std::string page = "<title>Long</title><h1>First words of the page</h1>\n";
    for (int i = 0; page.size() < 12000000; i++) {
        std::string n = std::to_string(i);
        page += "<table border=1><tr><td>cell " + n + "<td><a href=#r" + n + ">w" + n +
                "</a> some words of text in a cell<tr><td colspan=2>row " + n +
                " under it</table><p>A paragraph " + n + " with <b>bold</b> words and a <a href=p" + n +
                ".html>link " + n + "</a>.</p>\n";
    }
    return page + "<p>the last line of the page</p>";
}

// The title line counts the pages laid out so far: "(p1 of 12)".
int page_count(const std::string &screen) {
    std::smatch m;
    static const std::regex count("\\(p[0-9]+ of ([0-9]+)\\)");
    return std::regex_search(screen, m, count) ? std::stoi(m[1]) : -1;
}

TEST(LongPageInTmux, FirstScreenWorksWhileTheRestIsLaidOut) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    LongPage v;
    v.write("long.html", long_page());
    std::string s;
    v.start_on("long.html");
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "First words of the page") && has(x, "w0"); }, &s))
        << s;
    int first = page_count(s);
    ASSERT_GT(first, 0) << s;
    // "g" is served while the title still counts the first screen's pages:
    // the rest of the layout had not been shown yet.
    v.keys("g");
    std::string shown_first = "(p1 of " + std::to_string(first) + ")";
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return has(x, "Enter URL"); }, &s)) << s;
    EXPECT_TRUE(has(s, shown_first)) << "the key waited for the whole layout:\n" << s;
    v.keys("Escape");
    ASSERT_TRUE(v.lacks("Enter URL", &s)) << s;
    // The end of the page is the end of the whole page, laid out as a whole.
    v.keys("End");
    ASSERT_TRUE(v.shows("the last line of the page", &s)) << s;
    EXPECT_GT(page_count(s), first) << s;
    v.keys("Home");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    v.keys("/");
    ASSERT_TRUE(v.shows("Search for text", &s)) << s;
    v.type_line("row 26000 under");
    ASSERT_TRUE(v.shows("w26000", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A search typed into its dialog during the layout finds text far beyond
// the first screen; so does a resize in the middle, laid out anew.
TEST(LongPageInTmux, SearchAndResizeDuringTheLayoutSeeTheWholePage) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    LongPage v;
    v.write("long.html", long_page());
    std::string s;
    v.start_on("long.html");
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    v.resize(100, 30);
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    v.keys("/");
    ASSERT_TRUE(v.shows("Search for text", &s)) << s;
    v.type_line("paragraph 26500 with");
    ASSERT_TRUE(v.shows("link 26500", &s)) << s;
    v.keys("End");
    ASSERT_TRUE(v.shows("the last line of the page", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A search that waits for the layout does not hold the screen: a resize
// meanwhile is drawn at its size, and the match is then shown in the page
// laid out at that size (narrow enough that every line moves).
TEST(LongPageInTmux, ResizeWhileASearchWaitsForTheLayout) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    LongPage v;
    v.write("long.html", long_page());
    std::string s;
    v.start_on("long.html");
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    v.keys("/");
    ASSERT_TRUE(v.shows("Search for text", &s)) << s;
    v.type_line("paragraph 26500 with");
    ASSERT_TRUE(v.lacks("Search for text", &s)) << s;
    v.resize(40, 20);
    auto title_width = [](const std::string &x) { return x.substr(0, x.find('\n')).size(); };
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return has(x, "link 26500") && title_width(x) <= 40; }, &s))
        << s;
    // The exit question is narrower than its usual line here.
    v.keys("q");
    ASSERT_TRUE(v.shows("exit Zivra?", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.confirm_exit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// Back and quit while the layout goes on drop it with nothing leaked.
TEST(LongPageInTmux, LeavingThePageHalfLaidOutLeavesNothingBehind) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    LongPage v;
    v.write("long.html", long_page());
    v.write("start.html", "<p>The start page</p><p><a href=long.html>to the long page</a></p>");
    std::string s;
    v.start_on("start.html");
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("to the long page", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    int first = page_count(s);
    v.keys("Left");
    ASSERT_TRUE(v.shows("The start page", &s)) << s;
    // Forward again: the long page starts over, and is quit half laid out.
    v.keys("Enter");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    EXPECT_EQ(page_count(s), first) << s;
    ASSERT_NO_FATAL_FAILURE(v.ask_exit(&s));
    EXPECT_EQ(page_count(s), first) << "asked while the layout went on:\n" << s;
    ASSERT_NO_FATAL_FAILURE(v.confirm_exit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// Over the network alike, and while the page still streams in: its start
// is shown and keys are served; the whole page follows once all of it came.
TEST(LongPageInTmux, StreamedPageShowsItsStartAndThenAllOfIt) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    peers::nginx_peer nginx;
    nginx.dir.write("root/slow/long.html", long_page());
    // About two seconds on the way.
    ASSERT_TRUE(nginx.start("  location /slow/ { types { text/html html; } limit_rate 6m; }\n"));
    LongPage v;
    std::string s;
    v.start(nginx.url("/slow/long.html"));
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "First words of the page") && page_count(x) > 0; },
                           &s))
        << s;
    v.keys("g");
    ASSERT_TRUE(v.shows("Enter URL", &s)) << s;
    v.keys("Escape");
    // While it streams in, what is laid out is at most four times a first
    // screen's source, a few hundred pages; the whole page has thousands.
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return page_count(x) > 1000; }, &s)) << s;
    v.keys("End");
    ASSERT_TRUE(v.shows("the last line of the page", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

}  // namespace
