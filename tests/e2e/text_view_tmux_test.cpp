// The text view on a real terminal: a page is drawn, Page Down moves it,
// Down walks the links and fields, typing fills a field, Enter follows a
// link, Left comes back, "/" searches, q exits.
#include <gtest/gtest.h>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// No configuration directory yet: the first start greets the user.
struct View : zivra_tmux {
    View() : zivra_tmux("view", true) {}
};

TEST(TextViewInTmux, MovesFollowsLinksEditsFieldsAndSearches) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    View v;
    std::string page = "<title>Links</title><p><a href=second.html>go second</a></p>"
                       "<form><input name=q size=10></form><pre>";
    for (int i = 0; i < 60; i++) page += "row" + std::to_string(i) + "x\n";
    page += "the needle line</pre>";
    v.write("page.html", page);
    v.write("second.html", "<p>Arrived at the second page</p>");
    std::string s;
    v.start_on("page.html");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Welcome to zivra!"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "go second") && has(x, "row0x"); }, &s)) << s;

    v.keys("NPage");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "go second") && has(x, "row30x"); }, &s))
        << "Page Down:\n" << s;
    v.keys("Home");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "go second"); }, &s)) << s;

    v.keys("Down");
    v.text("xyz");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "xyz_______"); }, &s)) << "typed into the field:\n"
                                                                                          << s;
    v.keys("Up");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Arrived at the second page"); }, &s)) << s;
    v.keys("Left");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "go second"); }, &s)) << s;
    EXPECT_TRUE(has(s, "xyz_______")) << "the field keeps its text through the history:\n" << s;

    v.keys("/");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Search for text"); }, &s)) << s;
    v.type_line("NEEDLE");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "the needle line") && !has(x, "go second"); }, &s))
        << "the search pages to the match:\n" << s;

    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

}  // namespace

namespace {

// A long page shows its start at once and then is laid out whole: the end is
// reached, a search finds text far beyond the first screen's source, and the
// first screen is the whole page's.
TEST(TextViewInTmux, LongPageShowsItsStartAndThenAllOfIt) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    View v;
    std::string page = "<title>Long</title><h1>First words of the page</h1><table border=1><tr><td>cell one<td>";
    for (int i = 0; i < 2000; i++) page += "<a href=#r" + std::to_string(i) + ">w" + std::to_string(i) + "</a> ";
    page += "</table><pre>";
    for (int i = 0; i < 30000; i++) page += "row " + std::to_string(i) + "\n";
    page += "the last line of the page</pre>";
    v.write("long.html", page);
    std::string s;
    v.start_on("long.html");
    ASSERT_TRUE(v.shows("Welcome to zivra!", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "First words of the page") && has(x, "w0 w1 w2"); },
                           &s))
        << s;
    v.keys("End");
    ASSERT_TRUE(v.shows("the last line of the page", &s)) << s;
    v.keys("Home");
    ASSERT_TRUE(v.shows("First words of the page", &s)) << s;
    EXPECT_TRUE(has(s, "w0 w1 w2")) << s;
    v.keys("/");
    ASSERT_TRUE(v.shows("Search for text", &s)) << s;
    v.type_line("row 29990");
    ASSERT_TRUE(v.shows("row 29995", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

}  // namespace
