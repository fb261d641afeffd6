// A UTF-8 terminal as a Linux user has it (LANG=C.UTF-8): the text of a
// UTF-8 page shows as itself, wide characters and all; text typed into a
// field reaches the server as UTF-8; Russian menus come in Cyrillic and
// their hotkeys still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../net/http_peers.h"
#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

// Checks UTF-8 in both directions through a real terminal: a scripted server sends pages and
// records the requests, tmux shows the screen, and the second test reads Russian menus over a
// local file. Both tests start the program through the shell so that its language and terminal
// type can be set for that run. The Content-Length made here counts bytes, not characters: an
// accented letter of two bytes adds 2.
std::string utf8_page(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void start_utf8(zivra_tmux &tm, const std::string &arguments) {
    // The variables stand before the command, so they hold for this run alone. Standard error goes
    // to a file to keep it off the screen, and the exit status is printed once the program ends.
    tm.type_line("TERM=xterm-256color LANG=C.UTF-8 " + shell_word(zivra_binary()) + " " + arguments +
                 " 2>err; echo rc=$?");
}

TEST(Utf8Tmux, PageTextAndTypedTextTravelAsThemselves) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    peers::scripted_server server({
        {{utf8_page("<title>\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82</title>"
                    "<p>caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81t\xC3\xA9</p>"
                    "<form action=/result><input name=q size=12><input type=submit value=Send></form>")}},
        {{utf8_page("<p>Arrived</p>")}},
    });
    zivra_tmux tm{"utf8"};
    std::string s;
    start_utf8(tm, server.url("/form"));
    // The first accent of the last word is a separate combining mark after a plain e, the second a
    // composed letter. Both must come back with the bytes the page had.
    ASSERT_TRUE(tm.shows("caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81t\xC3\xA9",
                         &s))
        << s;
    EXPECT_TRUE(has(s, "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82")) << "the title: " << s;
    // Two wide characters take four columns: the cursor lands behind them.
    tm.text("Zo\xC3\xAB \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xE4\xB8\xAD");
    ASSERT_TRUE(tm.shows("Zo\xC3\xAB \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xE4\xB8\xAD_", &s)) << s;
    // The first word and its blank take 4 columns, the six Cyrillic letters 6 and the wide
    // character 2. That makes 12, so column 15 means a field that begins at column 3.
    EXPECT_EQ(tm.cursor().substr(0, 3), "15,") << tm.cursor();
    tm.keys("BSpace");
    ASSERT_TRUE(tm.lacks("\xE4\xB8\xAD_", &s)) << "Backspace takes the whole character: " << s;
    tm.keys("Down");
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Arrived", &s)) << s;
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The character taken by Backspace is absent, the blank is sent as + and each other non-ASCII
    // letter as its two UTF-8 bytes.
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
              "GET /result?q=Zo%C3%AB+%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82 HTTP/1.1")
        << requests[1];
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
}

TEST(Utf8Tmux, RussianMenusInCyrillicWithWorkingHotkeys) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm{"utf8ru"};
    tm.write("page.html", "<p>A page</p>");
    std::string s;
    start_utf8(tm, "-language Russian file://" + tm.dir + "/page.html");
    ASSERT_TRUE(tm.shows("A page", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows("\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB    \xD0\x92\xD0\xB8\xD0\xB4    "
                         "\xD0\xA1\xD1\x81\xD1\x8B\xD0\xBB\xD0\xBA\xD0\xB0",
                         &s))
        << "File, View, Link: " << s;
    // Russian keeps the English hotkeys: v opens View.
    tm.keys("v");
    ASSERT_TRUE(tm.shows("\xD0\x9F\xD0\xBE\xD0\xB8\xD1\x81\xD0\xBA", &s)) << "Search, in View: " << s;
    // The menus have to be closed before q, or the key would go to them and not to the page.
    tm.keys("Escape");
    tm.keys("Escape");
    tm.keys("q");
    ASSERT_TRUE(tm.shows("\xD0\x94\xD0\xB5\xD0\xB9\xD1\x81\xD1\x82\xD0\xB2\xD0\xB8\xD1\x82\xD0\xB5"
                         "\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xBE \xD0\xB2\xD1\x8B\xD0\xB9\xD1\x82\xD0\xB8 "
                         "\xD0\xB8\xD0\xB7 Zivra?",
                         &s))
        << s;
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

} // namespace
