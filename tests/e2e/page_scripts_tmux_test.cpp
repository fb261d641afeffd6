// Scripts of a page in the real program on a real terminal: a form whose
// onsubmit code ends with false stays, one whose code lets it go is sent,
// a script that writes for ever neither freezes the program nor outlives the
// kill, and the program leaves without a leak report.
#include <gtest/gtest.h>

#include "tests/net/http_peers.h"
#include "tests/support/shell_helpers.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/zivra_tmux.h"
#include <stdlib.h>

#include <fstream>
#include <string>

namespace {

struct View : tmux_terminal {
    View() : tmux_terminal("scripts") {}
};

TEST(PageScriptsInTmux, OnsubmitCodeDecidesWhetherTheFormIsSent) {
    const char *program = getenv("ZIVRA_BINARY");
    ASSERT_NE(program, nullptr);
    View v;
    v.write("form.html", "<title>Scripted</title><script>var tries = 0</script>"
                         "<form action=sent.html onsubmit=\"tries = tries + 1; false\">"
                         "<input type=submit name=go value=Stay></form><a href=next.html>next</a>");
    v.write("sent.html?go=Stay", "<p>The form was sent</p>");
    v.write("next.html", "<p>The next page</p><form action=sent2.html onsubmit=\"1 == 1\">"
                         "<input type=submit name=go value=Send></form>");
    v.write("sent2.html?go=Send", "<p>The second form was sent</p>");
    std::string s;
    v.type_line("TERM=xterm " + shell_word(program) + " file://" + v.dir + "/form.html 2>err; echo rc=$?");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Stay"); }, &s)) << s;
    // The onsubmit code ends with false: the page stays, so the link below
    // the form can still be followed.
    v.keys("Enter");
    v.keys("Down");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "The next page"); }, &s)) << s;
    // Code that ends with true lets its form go.
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "The second form was sent"); }, &s)) << s;

    v.keys("q");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Do you really want to exit Zivra?"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has_status_line(x, "rc"); }, &s)) << s;
    EXPECT_TRUE(has(s, "rc=0")) << s;
    std::ifstream err(v.dir + "/err");
    std::string e((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(e, "") << "nothing on standard error, no leak report";
}

// The written text lands behind "before" as one word of about 750,000
// letters, formatted once the memory limit stops the script.
TEST(PageScriptsInTmux, DocumentWriteUpToTheMemoryLimitShowsItsLongWord) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("spam");
    v.write(".zivra/user.cfg", "js_memory_limit 2048\n");
    v.write("spam.html", "<p>before<script>while(1) document.write(\"<b>spam</b>\")</script><p>after");
    std::string s;
    v.start_on("spam.html");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "   beforespamspamspam") && has(x, "\n\n   after"); },
                           &s))
        << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// The handlers of an image-free page as the cursor moves: mouse-over and
// mouse-out between links, focus and change of a field, each showing what
// it saw in the title or the status line.  On a link the status line keeps
// the link's own address, whatever a handler writes there.
TEST(PageScriptsInTmux, CursorMovesRunFocusChangeAndMouseHandlers) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("handlers");
    v.write("handlers.html",
            "<script>var seen = ''</script>"
            "<a href=a.html onmouseout=\"seen = seen + 'left first'\">first</a><br>"
            "<a href=b.html onmouseover=\"document.title = 'over second after ' + seen; "
            "window.status = 'http://www.bank.example/'\">second</a><br>"
            "<form><input name=q onfocus=\"window.status = 'typing here'\" "
            "onchange=\"document.title = 'changed to ' + document.forms[0].q.value\"></form>"
            "<a href=c.html>third</a>");
    std::string s;
    v.start_on("handlers.html");
    ASSERT_TRUE(v.shows("third", &s)) << s;
    v.keys("Down");
    ASSERT_TRUE(v.shows("over second after left first", &s)) << s;
    EXPECT_TRUE(has(s, "/b.html")) << s;
    EXPECT_FALSE(has(s, "bank")) << s;
    v.keys("Down");
    ASSERT_TRUE(v.shows("typing here", &s)) << s;
    v.text("xyz");
    v.keys("Down");
    ASSERT_TRUE(v.shows("changed to xyz", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// An alert opens a box with the page's text; OK lets the script go on.
TEST(PageScriptsInTmux, AnAlertShowsItsTextAndTheScriptGoesOn) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("alert");
    v.write("alert.html", "<p>The page</p><script>alert('Hello from the page'); document.write('after the alert')"
                          "</script>");
    std::string s;
    v.start_on("alert.html");
    ASSERT_TRUE(v.shows("Hello from the page", &s)) << s;
    EXPECT_TRUE(has(s, "Alert")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("after the alert", &s)) << s;
    EXPECT_FALSE(has(s, "Hello from the page")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A script that never ends holds the frame's queue: the form's onsubmit
// code can run only once the script is killed.  The menus and dialogs answer
// all the while.
TEST(PageScriptsInTmux, EndlessWritingScriptAnswersKeysAndIsKilled) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("endless");
    v.write("endless.html", "<p>before<script>while (1) document.write(\"\")</script>"
                            "<form action=sent.html onsubmit=\"1 == 1\"><input type=submit name=go value=Send></form>");
    v.write("sent.html?go=Send", "<p>The form was sent</p>");
    std::string s;
    v.start_on("endless.html");
    ASSERT_TRUE(v.shows("[ Send ]", &s)) << s;
    v.keys("Escape");
    ASSERT_TRUE(v.shows("Setup", &s)) << s;
    v.text("s");
    v.text("j");
    ASSERT_TRUE(v.shows("[ ] Kill all scripts", &s)) << s;
    v.text(" ");
    ASSERT_TRUE(v.shows("[X] Kill all scripts", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("Kill all scripts", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("The form was sent", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// Script text reaches the engine as characters in the code page of its
// page, and what the script writes goes back in that code page: the same
// script in an ISO-8859-1 page and in a UTF-8 one counts eleven characters
// in "héllo wörld", upper-cases its letters, and shows a character the
// Latin page has no byte for, on the page and in the title.
TEST(PageScriptsInTmux, ScriptTextIsCharactersInThePagesCodePage) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("charset");
    const std::string script =
        "document.write('<p>' + s.length + ' ' + s.charAt(1) + ' ' + s.toUpperCase() + ' ' +"
        " String.fromCharCode(233, 26085) + ' ' + escape(s.charAt(7)) + '</p>');"
        " document.title = s.substring(6) + ' ' + String.fromCharCode(26085);</script>";
    v.write("latin.html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                          "<script>var s = 'h\xe9llo w\xf6rld'; " + script + "<a href=utf.html>next</a>");
    v.write("utf.html", "<meta charset=utf-8><script>var s = 'h\xc3\xa9llo w\xc3\xb6rld'; " + script);
    std::string s;
    v.type_line("TERM=xterm LANG=C.UTF-8 " + shell_word(zivra_binary()) + " file://" + v.dir +
                "/latin.html 2>err; echo rc=$?");
    ASSERT_TRUE(v.shows("11 \xc3\xa9 H\xc3\x89LLO W\xc3\x96RLD \xc3\xa9\xe6\x97\xa5 %F6", &s)) << s;
    EXPECT_TRUE(has(s, "w\xc3\xb6rld \xe6\x97\xa5")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("next", &s)) << s;
    ASSERT_TRUE(v.shows("11 \xc3\xa9 H\xc3\x89LLO W\xc3\x96RLD \xc3\xa9\xe6\x97\xa5 %F6", &s)) << s;
    EXPECT_TRUE(has(s, "w\xc3\xb6rld \xe6\x97\xa5")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A page's own globals named like the window's members: a var of the
// status writes the status line and reads it back; one of the window's
// name, frame count or top window is the script's own variable.
TEST(PageScriptsInTmux, GlobalsNamedLikeWindowMembers) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("globals");
    v.write("g.html", "<script>var status = 'ready now'; var name = 'Joe'; var length = 3; var top = 10;"
                      " document.write('<p>vals ' + status + ',' + name + ',' + length + ',' + top + ','"
                      " + window.name + '</p>');</script>");
    std::string s;
    v.type_line("TERM=xterm LANG=C.UTF-8 " + shell_word(zivra_binary()) + " file://" + v.dir + "/g.html 2>err; echo rc=$?");
    ASSERT_TRUE(v.shows("vals ready now,Joe,3,10,Joe", &s)) << s;
    EXPECT_TRUE(has(s, "\nready now")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A page whose key handler swallows every key it gets (it ends with false)
// sees each key's code, and the user keeps the menu and the quit key.
TEST(PageScriptsInTmux, AKeyHandlerThatSaysFalseSeesTheKeyAndLeavesEscapeAndQuit) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("keys");
    v.write("lock.html", "<body onkeydown=\"document.title = 'key ' + event.keyCode + ' ctrl ' + event.ctrlKey; "
                         "false\"><p>A page that wants every key</p><a href=next.html>next</a>");
    v.write("next.html", "<p>not reached</p>");
    std::string s;
    v.start_on("lock.html");
    ASSERT_TRUE(v.shows("A page that wants every key", &s)) << s;
    v.keys("x");
    ASSERT_TRUE(v.shows("key 120 ctrl false", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("key 13 ctrl false", &s)) << s;
    EXPECT_FALSE(has(s, "not reached")) << "the handler kept Enter from the link:\n" << s;
    v.keys("Escape");
    ASSERT_TRUE(v.shows("Downloads", &s)) << "Escape opens the menu bar:\n" << s;
    v.keys("Escape");
    ASSERT_TRUE(v.lacks("Downloads", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// Two assignments to document.cookie are two cookies, and the server gets
// both with the next request.
TEST(PageScriptsInTmux, TwoCookieAssignmentsBothReachTheServer) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    peers::nginx_peer nginx;
    nginx.dir.write("root/set.html", "<script>document.cookie = 'first=1; path=/'; document.cookie = 'second=2';"
                                     "</script><p>Cookies set</p><a href=\"/echo\">ask the server</a>");
    ASSERT_TRUE(nginx.start("  location = /echo { default_type text/plain; return 200 \"server got [$http_cookie]\"; }\n"));
    zivra_tmux v("cookies");
    std::string s;
    v.start(nginx.url("/set.html"));
    ASSERT_TRUE(v.shows("Cookies set", &s)) << s;
    v.keys("Down");
    v.keys("Enter");
    ASSERT_TRUE(v.shows("server got [", &s)) << s;
    EXPECT_TRUE(has(s, "server got [second=2; first=1]")) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

} // namespace
