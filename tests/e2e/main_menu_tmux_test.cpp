// The main menu on a real terminal: Escape opens the bar, the menus open in
// turn, and a few entries do their work: the Help and information boxes,
// the History menu, the Character set menu, the OS shell and Exit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

const char bar[] = "File    View    Link    Downloads    Setup    Help";

struct MenuTmux : zivra_tmux {
    MenuTmux() : zivra_tmux("menu") {}
};

TEST(MainMenuInTmux, TheBarOpensItsMenusAndTheirEntriesWork) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    MenuTmux tm;
    for (const char *name : {"one", "two", "three"})
        tm.write(std::string(name) + ".html", std::string("<title>") + name + "</title><p>page " + name +
                                                  " &copy; text</p>");
    std::string s;
    tm.start_on("one.html");
    ASSERT_TRUE(tm.shows("page one (C) text", &s)) << s;

    tm.keys("Escape");
    ASSERT_TRUE(tm.shows(bar, &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Kill background connections", &s)) << s;
    EXPECT_TRUE(has(s, "Go to URL")) << s;
    EXPECT_TRUE(has(s, "Exit")) << s;
    tm.keys("Right");
    ASSERT_TRUE(tm.shows("Search backward", &s)) << s;
    // Link: no link is selected on this page.
    tm.keys("Right");
    ASSERT_TRUE(tm.lacks("Search backward", &s)) << s;
    tm.keys("Right Down");
    ASSERT_TRUE(tm.shows("No downloads", &s)) << s;
    for (const char *first : {"Terminal options", "Keys"}) {
        tm.keys("Right");
        ASSERT_TRUE(tm.shows(first, &s)) << "Right walks the bar to the menu holding " << first << ":\n" << s;
    }
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("Setup", &s)) << "Escape closes the menu and the bar:\n" << s;

    // Help, About: a box with one OK button.
    tm.keys("Escape h a");
    ASSERT_TRUE(tm.shows("A web browser for text terminals", &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.lacks("A web browser", &s)) << s;

    // File, Bookmarks: the manager window of another part of the program.
    tm.keys("Escape f s");
    ASSERT_TRUE(tm.shows("Bookmark manager", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("Bookmark manager", &s)) << s;

    // The Resources box keeps itself up to date until it is closed.
    tm.keys("Escape f i");
    ASSERT_TRUE(tm.shows("handles", &s)) << s;
    EXPECT_TRUE(has(s, "Formatted document cache")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.lacks("handles", &s)) << s;
    tm.keys("Escape f m");
    ASSERT_TRUE(tm.shows("bytes of memory allocated", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("bytes of memory", &s)) << s;

    // History: two pages later, go back two steps at once.
    for (const char *name : {"two", "three"}) {
        tm.keys("g");
        ASSERT_TRUE(tm.shows("Enter URL", &s)) << s;
        tm.type_line("file://" + tm.dir + "/" + name + ".html");
        ASSERT_TRUE(tm.shows(std::string("page ") + name, &s)) << s;
    }
    tm.keys("Escape f h");
    ASSERT_TRUE(tm.shows("/two.html", &s)) << s;
    EXPECT_TRUE(has(s, "/one.html")) << s;
    tm.keys("Down Enter");
    ASSERT_TRUE(tm.shows("page one", &s)) << s;
    tm.keys("Escape f h");
    ASSERT_TRUE(tm.shows("No history", &s)) << "the pages between were dropped:\n" << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("No history", &s)) << s;

    // Setup, Character set: the page is shown again in the chosen set.
    tm.keys("Escape s h");
    ASSERT_TRUE(tm.shows("ISO 8859-1 (Western European)", &s)) << s;
    tm.keys("Down Enter");
    // The sign is no longer spelt out in ASCII; how tmux shows the Latin-1
    // byte depends on its own locale.
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "page one") && !has(x, "(C)"); }, &s)) << s;

    // The OS shell runs on the terminal; the page comes back after it.
    tm.keys("Escape f o");
    ASSERT_TRUE(tm.lacks("page one", &s)) << s;
    tm.type_line("echo in-shell-$((20+22))");
    ASSERT_TRUE(tm.shows("in-shell-42", &s)) << s;
    tm.type_line("exit");
    ASSERT_TRUE(tm.shows("page one", &s)) << s;

    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s, "Escape f x"));
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    // The shell took standard error with the program and prompted there.
    std::string err = tm.err();
    for (size_t at; (at = err.find("# ")) != std::string::npos || (at = err.find("$ ")) != std::string::npos;)
        err.erase(at, 2);
    EXPECT_EQ(err, "") << "nothing else on standard error, no leak report";
}

} // namespace

namespace {

// Help > User's manual opens the manual that came with the program, from the
// local disk: its keys, menus, options and files.
TEST(MainMenuInTmux, TheManualIsALocalPage) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    MenuTmux tm;
    tm.write("one.html", "<p>page one</p>");
    std::string s;
    tm.start_on("one.html");
    ASSERT_TRUE(tm.shows("page one", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows(bar, &s)) << s;
    tm.keys("h");
    ASSERT_TRUE(tm.shows("User's manual", &s)) << s;
    tm.keys("m");
    ASSERT_TRUE(tm.shows("Zivra user's manual", &s)) << s;
    EXPECT_TRUE(has(s, "The two modes")) << s;
    tm.keys("=");
    ASSERT_TRUE(tm.shows("Codepage", &s)) << s;
    EXPECT_TRUE(has(s, "URL: file:///")) << "a local copy:\n" << s;
    EXPECT_TRUE(has(s, "manual.html")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.lacks("Codepage", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

}  // namespace

namespace {

// A wheel notch on the open bar is no click: over the bar or over the page
// it steps between the bar's names and opens no menu; the page stays where
// it was; Enter then opens the menu it stepped to.
TEST(MainMenuInTmux, TheWheelStepsAlongTheBarAndOpensNoMenu) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    MenuTmux tm;
    std::string page = "<pre>";
    for (int i = 0; i < 80; i++) page += "row" + std::to_string(i) + "\n";
    tm.write("rows.html", page + "</pre>");
    std::string s;
    tm.start_on("rows.html");
    ASSERT_TRUE(tm.shows("row0", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows(bar, &s)) << s;
    tm.text("\033[<65;6;1M");   // down over File: View
    tm.text("\033[<65;20;10M"); // down over the page: Link
    tm.text("\033[<64;20;10M"); // up over the page: View
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Search backward", &s)) << s;
    EXPECT_FALSE(has(s, "Go to URL")) << "no File menu was opened:\n" << s;
    EXPECT_TRUE(has(s, "row0")) << "the page did not scroll:\n" << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("Search backward", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

}  // namespace
