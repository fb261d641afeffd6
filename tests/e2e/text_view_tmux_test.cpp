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
#include <sstream>
#include <string>
#include <utility>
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

// The wheel scrolls the page three lines a step, in the old reports and in
// SGR ones (which also reach columns beyond 223); it follows no link.
TEST(TextViewInTmux, TheMouseWheelScrolls) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("wheel");
    std::string page = "<a href=other.html>a link</a><pre>\n";
    for (int i = 1; i <= 60; i++) page += "row" + std::to_string(i) + "\n";
    v.write("page.html", page + "</pre>");
    v.write("other.html", "<p>followed the link</p>");
    std::string s;
    v.resize(300, 24);
    v.start_on("page.html");
    ASSERT_TRUE(v.shows("a link", &s)) << s;
    auto first_row = [](const std::string &x) {
        size_t a = x.find('\n') + 1;
        return x.substr(a, x.find('\n', a) - a);
    };
    struct {
        const char *bytes, *row;
    } steps[] = {
        {"\033[<65;10;5M", " row2"},     // SGR wheel down
        {"\033[M\x61\x2a\x25", " row5"}, // X10 wheel down
        {"\033[<65;260;5M", " row8"},    // a column beyond 223
        {"\033[<64;10;5M", " row5"},     // SGR wheel up
        {"\033[M\x60\x2a\x25", " row2"}, // X10 wheel up
    };
    for (auto &step : steps) {
        v.text(step.bytes);
        ASSERT_TRUE(v.wait_for([&](const std::string &x) { return first_row(x) == step.row; }, &s))
            << "after " << step.row + 1 << ":\n" << s;
    }
    v.text("\033[<64;10;5M");
    v.text("\033[<64;10;5M");
    ASSERT_TRUE(v.shows("a link", &s)) << s;
    EXPECT_FALSE(has(s, "followed the link")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "");
}

// Pasted text goes into the field under the cursor as text: its "q" asks
// nothing and its line break sends nothing.  A copy from the field reaches
// the terminal's clipboard (here tmux's paste buffers).
TEST(TextViewInTmux, PastedTextFillsTheFieldAndCopiesReachTheTerminal) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("paste");
    run_command(v.tmux() + " set -g set-clipboard on");
    v.write("form.html", "<form action=sent.html><input name=q size=20><textarea name=t rows=3 cols=12></textarea>"
                         "</form>");
    v.write("sent.html?q=", "<p>the form was sent</p>");
    std::string s;
    v.start_on("form.html");
    ASSERT_TRUE(v.shows("____________", &s)) << s;
    run_command(v.tmux() + " set-buffer " + shell_word("one q\ntwo"));
    run_command(v.tmux() + " paste-buffer -p -t main");
    ASSERT_TRUE(v.shows("one qtwo____", &s)) << "the line break is left out of a text field:\n" << s;
    EXPECT_FALSE(has(s, "Do you really")) << s;
    v.keys("Down");
    run_command(v.tmux() + " paste-buffer -p -t main");
    ASSERT_TRUE(v.shows("one q________\n   two__________", &s)) << "a text area keeps it:\n" << s;
    EXPECT_FALSE(has(s, "the form was sent")) << s;
    v.keys("C-IC");
    std::string buffers;
    ASSERT_TRUE(v.wait_for([&](const std::string &) {
        buffers = run_command(v.tmux() + " list-buffers -F '#{buffer_sample}'");
        return has(buffers, "one q\\ntwo\n") && buffers != "one q\\ntwo\n";
    })) << buffers;
    // Every letter is text in the field: Ctrl-C asks, a second one ends
    // the program.
    ASSERT_NO_FATAL_FAILURE(v.ask_exit(&s, "C-c"));
    v.keys("C-c");
    ASSERT_NO_FATAL_FAILURE(v.wait_exit(&s));
    EXPECT_EQ(v.err(), "");
}

}  // namespace

namespace {

// The first row under the title line that holds text; its words as tokens.
std::string first_text_row(const std::string &screen) {
    std::istringstream in(screen);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row))
        if (row.find_first_not_of(' ') != std::string::npos) return " " + row + " ";
    return "";
}

// Drawn for the width: the title line ends a column before the edge.
bool drawn_for(const std::string &screen, int width) {
    return static_cast<int>(screen.find('\n')) == width - 1;
}

// A new size lays the page out again: the view shows the text that was at
// its top (not the same line number, which now holds other text), and a
// current link that was on the screen stays current and in sight.
TEST(TextViewInTmux, AResizeKeepsTheTextAtTheTopAndTheCurrentLink) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("reflow");
    std::string page = "<title>Reflow</title>";
    for (int n = 0; n < 60; n++) {
        std::string p = std::to_string(n);
        page += "<p>";
        for (int k = 0; k < 24; k++) page += "p" + p + "w" + std::to_string(k) + " ";
        if (n < 10 && n % 5 == 2) page += "<a href=target" + p + ".html>link" + p + "</a>";
        page += "</p>";
    }
    v.write("page.html", page);
    std::string s;
    v.resize(120, 30);
    v.start_on("page.html");
    ASSERT_TRUE(v.shows("p0w0", &s)) << s;
    for (int i = 0; i < 3; i++) v.keys("NPage");
    ASSERT_TRUE(v.shows("Reflow (p4 of", &s)) << s;
    std::string word;
    std::istringstream(first_text_row(s)) >> word;
    ASSERT_EQ(word[0], 'p') << s;
    word += " ";
    for (std::pair<int, int> size : {std::pair{60, 20}, std::pair{150, 40}, std::pair{45, 24}}) {
        int width = size.first;
        SCOPED_TRACE(width);
        v.resize(width, size.second);
        ASSERT_TRUE(v.wait_for([&](const std::string &x) { return drawn_for(x, width); }, &s)) << s;
        EXPECT_TRUE(has(first_text_row(s), " " + word))
            << word << "at the top:\n" << s;
    }

    v.resize(120, 30);
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return drawn_for(x, 120); }, &s)) << s;
    v.keys("Home");
    ASSERT_TRUE(v.shows("target2.html", &s)) << "the first link is current:\n" << s;
    v.keys("Down");
    ASSERT_TRUE(v.shows("target7.html", &s)) << s;
    ASSERT_TRUE(has(s, "p0w0")) << s;
    v.resize(60, 20);
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return drawn_for(x, 60); }, &s)) << s;
    EXPECT_TRUE(has(s, "target7.html")) << "the link stays current:\n" << s;
    EXPECT_TRUE(has(s, "link7")) << "and on the screen:\n" << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// '*' lays the page out again with its images' labels (and without them
// again): the paragraph at the top stays there, although the labels before
// it change where its text lies.
TEST(TextViewInTmux, ShowingImagesKeepsTheTextAtTheTop) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("images");
    std::string page = "<title>Pictures</title>";
    for (int n = 0; n < 80; n++)
        page += "<p><img src=i" + std::to_string(n) + ".png> para" + std::to_string(n) +
                " and enough words to take most of one line of the page</p>";
    v.write("page.html", page);
    std::string s;
    v.start_on("page.html");
    ASSERT_TRUE(v.shows("para0 ", &s)) << s;
    for (int i = 0; i < 3; i++) v.keys("NPage");
    ASSERT_TRUE(v.shows("Pictures (p4 of", &s)) << s;
    std::string word;
    std::istringstream(first_text_row(s)) >> word;
    ASSERT_EQ(word.rfind("para", 0), 0u) << s;
    for (bool labels : {true, false}) {
        v.keys("'*'");
        ASSERT_TRUE(v.wait_for([&](const std::string &x) { return has(first_text_row(x), "[IMG]") == labels; }, &s))
            << s;
        EXPECT_TRUE(has(first_text_row(s), " " + word + " ")) << word << " at the top:\n" << s;
    }
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

}  // namespace

namespace {

// The status line names the host a link goes to: a user name that looks
// like a host is left out, and a host longer than the line keeps its end.
TEST(TextViewInTmux, TheStatusLineNamesTheHostALinkGoesTo) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("status-host");
    const std::string long_host = "www.bank.example." + std::string(150, 'a') + ".evil.example";
    v.write("links.html", "<a href=\"http://www.bank.example@127.0.0.1:8080/login\">first</a><br>"
                          "<a href=\"http://" + long_host + "/login\">second</a><br>"
                          "<a href=\"http://bob:secret@h.example/x\">third</a>");
    std::string s;
    v.start_on("links.html");
    ASSERT_TRUE(v.shows("\nhttp://127.0.0.1:8080/login", &s)) << s;
    EXPECT_FALSE(has(s, "bank")) << s;
    v.keys("Down");
    ASSERT_TRUE(v.shows("aaaa.evil.example\n", &s)) << s;
    EXPECT_TRUE(has(s, "\nhttp://...aaaa")) << s;
    v.keys("Down");
    ASSERT_TRUE(v.shows("\nhttp://h.example/x", &s)) << s;
    EXPECT_FALSE(has(s, "secret")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "");
}

}  // namespace
