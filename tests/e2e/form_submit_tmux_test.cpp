// A form on a real terminal: typing into a field and pressing Enter on a
// submit button loads the action with the form's query, or posts the
// body to an HTTP server.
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
#include <string>
#include <thread>

#include "../net/http_peers.h"

namespace {

struct View : zivra_tmux {
    View() : zivra_tmux("form") {}
};

TEST(FormInTmux, TypedFieldsAndTheChosenButtonTravelInTheQuery) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    View v;
    v.write("form.html",
            "<title>Form</title><form action=result.html><input name=q size=10>"
            "<input type=checkbox name=c value=yes checked><input type=hidden name=h value=\"a&b\">"
            "<input type=submit name=go value=Send><input type=submit name=no value=Other></form>");
    // Local files keep the query in the file name ('%' sequences decoded),
    // so only the exact query finds the page.
    v.write("result.html?q=x+y~&c=yes&h=a&b&go=Send", "<p>The form arrived</p>");
    std::string s;
    v.start_on("form.html");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Send") && has(x, "Other"); }, &s)) << s;
    v.text("x y~");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "x y~______"); }, &s)) << s;
    v.keys("Down");
    v.keys("Down");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "The form arrived"); }, &s))
        << "the submit button loads the query:\n" << s;

    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

std::string html_reply(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(FormInTmux, PostSendsTheUrlEncodedBody) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    peers::scripted_server server({
        {{html_reply("<title>Post</title><form method=post action=/post><input name=q size=10>"
                     "<input type=submit name=go value=Send></form>")}},
        {{html_reply("<p>Posted fine</p>")}},
    });
    View v;
    std::string s;
    v.start(server.url("/form"));
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Send"); }, &s)) << s;
    v.text("a b");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "a b_______"); }, &s)) << s;
    v.keys("Down");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Posted fine"); }, &s)) << s;
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string &post = requests[1];
    EXPECT_EQ(post.substr(0, 21), "POST /post HTTP/1.1\r\n") << post;
    EXPECT_TRUE(has(post, "\r\nContent-Type: application/x-www-form-urlencoded\r\n")) << post;
    EXPECT_TRUE(has(post, "\r\nContent-Length: 13\r\n")) << post;
    EXPECT_EQ(post.substr(post.size() - 17), "\r\n\r\nq=a+b&go=Send") << post;

    v.quit(&s);
}

// The page's own values travel in its charset (UTF-8 here, from the HTTP
// header) or in the FORM's accept-charset, each character as itself or,
// where that charset lacks it, as "&#N;".
TEST(FormInTmux, PageValuesTravelInTheFormsCharset) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    auto utf8_reply = [](const std::string &page) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
               std::to_string(page.size()) + "\r\n\r\n" + page;
    };
    peers::scripted_server server({
        {{utf8_reply("<form action=/r><input type=hidden name=h value=\"caf\xC3\xA9 "
                     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"><input type=submit name=go value=One>"
                     "</form>")}},
        {{utf8_reply("<p>First arrived</p><form action=/r accept-charset=\"iso-8859-1\"><input type=hidden "
                     "name=h value=\"caf\xC3\xA9 \xD0\x9F\"><input type=submit name=go value=Two></form>")}},
        {{html_reply("<p>Second arrived</p>")}},
    });
    View v;
    std::string s;
    v.start(server.url("/form"));
    ASSERT_TRUE(v.shows("One", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "First arrived") && has(x, "Two"); }, &s))
        << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("Second arrived", &s)) << s;
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
              "GET /r?h=caf%C3%A9+%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&go=One HTTP/1.1");
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "GET /r?h=caf%E9+%26%231055%3B&go=Two HTTP/1.1");

    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// Where the terminal hands Shift-Insert and Shift-Delete on (tmux, the Linux
// console) they paste and cut in a field, as Ctrl-V and Ctrl-X do.
TEST(FormInTmux, ShiftInsertPastesAndShiftDeleteCutsInAField) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    View v;
    v.write("form.html", "<form><input name=a value=\"copied text\" size=20><br><input name=b size=20></form>");
    std::string s;
    v.start_on("form.html");
    ASSERT_TRUE(v.shows("copied text_", &s)) << s;
    v.keys("C-IC");
    v.keys("Down");
    v.keys("S-IC");
    // How many fields show the text.
    auto shown = [](const std::string &x) {
        int n = 0;
        for (size_t at = x.find("copied text_"); at != std::string::npos; at = x.find("copied text_", at + 1)) n++;
        return n;
    };
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return shown(x) == 2; }, &s)) << s;
    v.keys("Up");
    v.keys("S-DC");
    ASSERT_TRUE(v.wait_for([&](const std::string &x) { return shown(x) == 1; }, &s)) << s;
    // In a field q is a letter: Ctrl-C asks.
    ASSERT_NO_FATAL_FAILURE(v.ask_exit(&s, "C-c"));
    ASSERT_NO_FATAL_FAILURE(v.confirm_exit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

}  // namespace
