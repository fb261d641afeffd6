// Blocked-image patterns: the matcher, the scheduler refusing matching URLs
// before any byte goes to the server, and the link's "Block image" box in a
// real session; also the content-type question that an association brings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/charsets.h"
#include "core/translations.h"
#include "format/formatted_document.h"
#include "menus/association_managers.h"
#include "menus/image_blocking.h"
#include "net/connection_state.h"
#include "session/key_dispatch.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/net/session_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Tests image blocking from the bare matcher up to the user's box, and then the question asked for
// a type that has a program. The matcher runs on a table of its own; the fetches and the box both
// work through the global image_block_list, so their fixtures release it with image_blocks_free. A
// pattern enters through image_block_add or through the box, and its effect is read back as a
// fetch state, a count of server connections or the answer of is_url_blocked.
TEST(WildcardMatch, PatternsCoverTheWholeUrl) {
    // Pattern and text must be used up together. On "xa" the pattern *a*a fails because its two
    // letters need two different characters, while *ab matches "abab" only when the star takes in
    // the first "ab" as well.
    const struct {
        const char *pattern, *text;
        int match;
    } cases[] = {
        {"*.gif", "http://x/a.gif", 1},
        {"*.gif", "http://x/a.GIF", 0},
        {"*.gif", "http://x/a.gif?x", 0},
        {"http://x/a?c", "http://x/abc", 1},
        {"http://x/a?c", "http://x/ac", 0},
        {"http://x/a?c", "http://x/abcd", 0},
        {"http://x/a?", "http://x/a", 0},
        {"*", "", 1},
        {"*", "anything at all", 1},
        {"*ads*", "http://ads.example/", 1},
        {"*ads*", "http://x/uploads/p.png", 1},
        {"*ads*", "http://x/ad/s", 0},
        {"*a*a", "xa", 0},
        {"*a*a", "xaya", 1},
        {"", "", 1},
        {"", "x", 0},
        {"a*", "b", 0},
        {"a**b", "ab", 1},
        {"*ab", "abab", 1},
        {"a*b*c", "abcbc", 1},
        {"a*b*c", "acb", 0},
        {"?*?", "x", 0},
        {"?*?", "xy", 1},
    };
    // wildcard_match takes the text before the pattern, the reverse of the table's columns.
    for (auto &c : cases) EXPECT_EQ(wildcard_match(c.text, c.pattern), c.match) << c.pattern << " / " << c.text;
}

class BlockedLoads : public HttpTest {
  protected:
    void TearDown() override {
        // The patterns are global: one left over would refuse matching URLs in later tests too.
        image_blocks_free();
        HttpTest::TearDown();
    }
};

TEST_F(BlockedLoads, TheSchedulerRefusesMatchingUrlsWithoutAskingTheServer) {
    // The answers are used in order. The first fetch is refused without a connection, so "ok" is
    // still waiting for /page and the redirect for /moved.
    peers::scripted_server server({{{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                                   {{"HTTP/1.0 302 Moved\r\nLocation: /ads/banner.gif\r\nContent-Length: 0\r\n\r\n"}}});
    image_block_add(nullptr, "*/ads/*");
    fetch_result f = fetch(server.url("/ads/banner.gif"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_url_blocked);
    EXPECT_EQ(server.connections(), 0) << "nothing reached the server";

    f = fetch(server.url("/page"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "ok");

    f = fetch(server.url("/moved"));
    EXPECT_EQ(f.state, objreq_failed) << "a redirect into the blocklist is refused too";
    EXPECT_EQ(f.listener_state, state_url_blocked);
    // Two requests, for /page and /moved: the target of the redirect was not asked for.
    ASSERT_EQ(server.requests().size(), 2u);
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(server.requests()[1].rfind("GET /moved ", 0), 0u) << server.requests()[1];
}

// A session on a piped terminal showing file URLs.
class SessionLists : public SessionTest {
  protected:
    SessionLists() : SessionTest("lists") {}
    void free_suite_records() override { image_blocks_free(); }
    int windows() { return list_size(pt.t->windows); }
    // The index of the first link whose URL ends with the text.
    int link_to(const char *end) {
        formatted_document *d = ses()->top_frame->document;
        for (int i = 0; i < d->link_count; i++) {
            const char *u = d->links[i].url;
            // The length is compared first, since a URL shorter than the text would make the
            // comparison start before the string.
            if (u && std::strlen(u) >= std::strlen(end) && !std::strcmp(u + std::strlen(u) - std::strlen(end), end))
                return i;
        }
        return -1;
    }
};

TEST_F(SessionLists, BlockImageOffersTheImageOfTheCurrentLinkAndAddsThePattern) {
    write("page.html", "<p><a href=\"plain.html\">plain</a> <a href=\"pic.html\"><img src=\"pic.gif\" alt=\"pic\"></a>");
    open_url(url("page.html"));
    settle();
    ASSERT_TRUE(ses() && ses()->top_frame->document);
    frame_data *f = ses()->top_frame;
    int plain = link_to("plain.html"), pic = link_to("pic.html");
    ASSERT_GE(plain, 0);
    ASSERT_GE(pic, 0);

    int before = windows();
    // With -1 there is no current link; the second call has one, but that link holds no image.
    f->vs->cursor_link = -1;
    image_block_dialog(pt.t, nullptr, ses());
    f->vs->cursor_link = plain;
    image_block_dialog(pt.t, nullptr, ses());
    EXPECT_EQ(windows(), before) << "no box without a link, nor for a link without an image";

    f->vs->cursor_link = pic;
    image_block_dialog(pt.t, nullptr, ses());
    ASSERT_EQ(windows(), before + 1);
    std::string s = screen();
    EXPECT_NE(s.find("Block image"), std::string::npos) << s;
    EXPECT_NE(s.find("Add Image URL to block"), std::string::npos) << s;
    // Enter accepts the box as it opened, so the stored pattern is the image's full URL without
    // wildcards.
    key(KBD_ENTER);
    EXPECT_EQ(windows(), before);
    // The cast below needs a real first record; in an empty list the next pointer leads back to
    // the head.
    ASSERT_FALSE(list_empty(image_block_list));
    EXPECT_EQ(std::string(reinterpret_cast<image_block_pattern *>(image_block_list.next)->pattern), url("pic.gif"));
    EXPECT_EQ(is_url_blocked(url("pic.gif").c_str()), 1);
    EXPECT_EQ(is_url_blocked(url("page.html").c_str()), 0);
}

TEST_F(SessionLists, AnAssociatedTextTypeIsAskedAboutInsteadOfShown) {
    write("notes.zed", "zed text\n");
    write("other.zod", "zod text\n");
    // Both extensions get a text type, but the association below names only text/x-zed, so having
    // a program is what sets the two files apart.
    const char *const pairs[][2] = {{"zed", "text/x-zed"}, {"zod", "text/x-zod"}};
    for (auto &pair : pairs) {
        extension_entry e{};
        e.extensions = const_cast<char *>(pair[0]);
        e.content_type = const_cast<char *>(pair[1]);
        extension_add(&e);
    }
    association a{};
    a.label = const_cast<char *>("Zed viewer");
    a.content_types = const_cast<char *>("text/x-zed");
    a.program = const_cast<char *>("true %");
    a.run_on_terminal = a.run_in_xwindow = a.block_terminal = a.ask = 1;
    a.system_id = this_system_id;
    association_add(&a);

    open_url(url("other.zod"));
    settle();
    ASSERT_TRUE(ses());
    EXPECT_FALSE(ses()->query_request) << "a text type without a program is shown";
    EXPECT_NE(screen().find("zod text"), std::string::npos) << screen();

    navigate_to(ses(), url("notes.zed").c_str());
    settle();
    // The question holds the page back: the request is pending and the file's text is not on the
    // screen.
    EXPECT_TRUE(ses()->query_request) << "the associated type waits for the user's answer";
    EXPECT_EQ(screen().find("zed text"), std::string::npos) << screen();
}

} // namespace
