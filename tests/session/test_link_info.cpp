// What the view says about the page and its links: the page position, the
// status-line and information-box descriptions of links and form controls,
// the information boxes, the link menu's entries and the command lines of
// new windows.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "core/console.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "net/connection_state.h"
#include "net/document_cache.h"
#include "net/scheduler.h"
#include "session/cmdline_codec.h"
#include "session/link_info.h"
#include "session/key_dispatch.h"
#include "session/link_menu.h"
#include "session/state_text.h"
#include "session/status_line.h"
#include "terminal/dialog.h"
#include "terminal/menu.h"
#include "text_view_fixture.h"

namespace {

class LinkInfo : public TextView {
  protected:
    void TearDown() override {
        while (!list_empty(ses.history)) free_location(reinterpret_cast<location *>(ses.history.next));
        if (ses.download_url) mem_free(ses.download_url);
        anonymous = 0;
        free_translation_cache();
        TextView::TearDown();
    }
    std::string text(char *s) {
        std::string r = s ? s : "(none)";
        if (s) mem_free(s);
        return r;
    }
    std::string status_of(int link) {
        vs()->cursor_link = link;
        return text(link_status_text(frame, pt.t));
    }
    std::string info_of(int link) {
        vs()->cursor_link = link;
        return text(link_info_text(frame, pt.t));
    }
    // The text of the message box on top.
    std::string box_text() {
        window *w = top_window(pt.t);
        if (!w || w->handler != dialog_event) return "(no box)";
        dialog_window *d = static_cast<dialog_window *>(w->data);
        std::string s = translate_text(d->spec->title, pt.t);
        s += ": ";
        for (const char *const *p = static_cast<const char *const *>(d->spec->user_data); p && *p; p++)
            s += translate_text(*p, pt.t);
        return s;
    }
    void close_top() { close_window(top_window(pt.t)); }
    // The entries of the popup menu on top, "text>right" when a right text is shown.
    std::vector<std::string> menu_texts() {
        std::vector<std::string> r;
        window *w = top_window(pt.t);
        if (!w || w->handler != popup_menu_event) return r;
        popup_menu_state *m = static_cast<popup_menu_state *>(w->data);
        for (menu_entry *e = m->entries; e->text; e++) {
            std::string s = translate_text(e->text, pt.t);
            if (e->right_text && *e->right_text) s += std::string("|") + e->right_text;
            r.push_back(s);
        }
        return r;
    }
    location *visit(const char *u) {
        location *l = push_new_location(&ses);
        l->url = copy_text(u);
        return l;
    }
};

std::string pre_lines(int n) {
    std::string s = "<pre>";
    for (int i = 0; i < n; i++) s += "line " + std::to_string(i) + "\n";
    return s + "</pre>";
}

TEST_F(LinkInfo, PagePositionFollowsTheScrollAndCutsTheTitle) {
    frame->height = 20;
    options.height = 20;
    show("<title>Doc</title>" + pre_lines(100));
    ASSERT_GE(doc()->height, 100);
    int lines = doc()->height;
    struct {
        int scroll_y;
        std::string expected;
    } cases[] = {{0, "(p1 of "}, {10, "(p2 of "}, {lines - 20, "(p"}};
    std::string pages = std::to_string((lines + 19) / 20);
    for (auto &c : cases) {
        vs()->scroll_y = c.scroll_y;
        std::string expected = "Doc " + c.expected + (c.scroll_y == lines - 20 ? pages + " of " : "") + pages + ")";
        EXPECT_EQ(text(page_position_text(frame, 80)), expected) << c.scroll_y;
    }
    // A page that fits shows its title alone.
    show("<title>Doc</title>" + pre_lines(5));
    EXPECT_EQ(text(page_position_text(frame, 80)), "Doc");
    // A long title is cut so that title and position fit in width - 1.
    show("<title>" + std::string(120, 'T') + "</title>" + pre_lines(100));
    vs()->scroll_y = 0;
    std::string s = text(page_position_text(frame, 80));
    EXPECT_EQ(s.size(), 79u) << s;
    EXPECT_EQ(s.substr(s.size() - 6), " of " + pages + ")");
}

TEST_F(LinkInfo, LinksAndControlsDescribeThemselves) {
    show("<a href=\"http://host/a\">a</a> <a href=\"http://host/p\"><img src=\"pic.png\"></a>"
         "<form action=\"http://host/find\"><input name=q> <input type=checkbox name=c value=v></form>"
         "<form action=\"http://host/s\" method=post><input name=t><input type=submit><input type=reset>"
         "<input type=password name=pw></form>");
    struct {
        std::string status;
    } expected[] = {
        {"http://host/a"},
        {"http://host/p"},
        {"Text field, name q, hit ENTER to submit to http://host/find"},
        {"Checkbox, name c, value v"},
        {"Text field, name t"},
        {"Post form to http://host/s"},
        {"Reset form"},
        {"Password field, name pw"},
    };
    ASSERT_EQ(doc()->link_count, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(status_of(i), expected[i].status) << i;
    // The information box adds the image of a link, its text converted.
    EXPECT_EQ(info_of(1), "http://host/p\nImage: src='http://host/pic.png'");
    EXPECT_EQ(info_of(3), "Checkbox, name c, value v");
    // No current link, no description; nor in a frameset.
    EXPECT_EQ(status_of(-1), "(none)");
    EXPECT_EQ(status_of(8), "(none)");
    // The session's copy command takes the same text.
    vs()->cursor_link = 0;
    EXPECT_EQ(text(current_link_title(&ses)), "http://host/a");
}

TEST_F(LinkInfo, TheStatusLineShowsNoPasswordOfALink) {
    show("<a href=\"http://bob:hunter2@host/a\">a</a><form action=\"ftp://bob:hunter2@host/s\" method=post>"
         "<input type=submit></form><form action=\"http://bob:hunter2@host/f\"><input name=q></form>");
    EXPECT_EQ(status_of(0), "http://bob@host/a");
    EXPECT_EQ(status_of(1), "Post form to ftp://bob@host/s");
    EXPECT_EQ(status_of(2), "Text field, name q, hit ENTER to submit to http://bob@host/f");
    // Nor do the information box and the box of a failed load.
    EXPECT_EQ(info_of(0), "http://bob@host/a");
    EXPECT_EQ(info_of(1), "Post form to ftp://bob@host/s");
    visit("http://bob:hunter2@host/page.html");
    vs()->cursor_link = 0;
    show_document_info(&ses);
    std::string s = box_text();
    EXPECT_NE(s.find("URL: http://bob@host/page.html\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Link: http://bob@host/a"), std::string::npos) << s;
    EXPECT_EQ(s.find("hunter2"), std::string::npos) << s;
    close_top();
    cached_document *e = nullptr;
    if (!find_cached_document("http://bob:hunter2@host/page.html", &e)) drop_cached_document(e);
    connection_listener failed{};
    failed.state = state_host_not_found;
    show_load_error(&ses, &failed, "http://bob:hunter2@host/gone\001post data");
    EXPECT_EQ(box_text(), "Error: Error loading http://bob@host/gone:\n\n" + std::string(state_text_for_code(pt.t, state_host_not_found)));
    close_top();
}

TEST_F(LinkInfo, TheInformationBoxesShowTheDocumentAndItsHeader) {
    show("<title>T</title><a href=\"http://host/a\">a</a>");
    show_document_info(&ses);
    EXPECT_EQ(box_text(), "Info: You are nowhere!");
    close_top();
    show_header_info(&ses);
    EXPECT_EQ(box_text(), "Header info: You are nowhere!");
    close_top();

    const char *u = "http://host/info.html";
    visit(u);
    cached_document *e = nullptr;
    get_or_create_cached_document(u, &e);
    e->header = copy_text("HTTP/1.1 200 OK\r\nServer: test\r\nContent-Type: text/html\r\nDate: today\r\n"
                          "Last-Modified: yesterday\r\n\r\n\r\n");
    e->length = 1234;
    e->last_modified = copy_text("last week");
    show_header_info(&ses);
    EXPECT_EQ(box_text(), "Header info: HTTP/1.1 200 OK\nServer: test\nContent-Type: text/html\nDate: today\n"
                          "Last-Modified: yesterday");
    close_top();
    vs()->cursor_link = 0;
    show_document_info(&ses);
    std::string s = box_text();
    for (const char *part : {"Info: URL: http://host/info.html\nSize: 1234 (incomplete)\nCodepage: ", "\nContent-Type: text/html",
                             "\nServer: test\nDate: today\nLast modified: yesterday", "\n\nLink: http://host/a"})
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    EXPECT_EQ(s.find("last week"), std::string::npos) << s;
    close_top();
    // A reply without Last-Modified shows none, whatever time the cache
    // keeps for asking again.
    mem_free(e->header);
    e->header = copy_text("HTTP/1.1 200 OK\r\nDate: today\r\n\r\n\r\n");
    show_document_info(&ses);
    s = box_text();
    EXPECT_EQ(s.find("Last modified"), std::string::npos) << s;
    close_top();
    drop_cached_document(e);
}

TEST_F(LinkInfo, TheLinkMenuOffersWhatTheCurrentLinkAllows) {
    show("<a href=\"http://host/a\">a</a> <a href=\"http://host/p\"><img src=\"pic.png\"></a>"
         "<form action=\"http://host/s\" method=post><input name=t><input type=submit></form>");
    struct {
        int link;
        int environment;
        int anonymous;
        std::vector<std::string> entries;
    } cases[] = {
        {0, 0, 0, {"Follow link", "Download link|d"}},
        {0, ENV_XWIN, 0, {"Follow link", "Open in new window", "Download link|d"}},
        {0, ENV_XWIN | ENV_SCREEN, 0, {"Follow link", "Open in new window|>", "Download link|d"}},
        {1, 0, 0, {"Follow link", "Download link|d", "View image|i", "Download image|I", "Block image"}},
        {1, ENV_XWIN, 1, {"Follow link", "View image|i"}},
        {2, ENV_XWIN, 0, {"Submit form", "Reset form"}},
        {3, ENV_XWIN, 0, {"Submit form", "Submit form and download|d"}},
        {-1, 0, 0, {"No link selected"}},
    };
    for (auto &c : cases) {
        vs()->cursor_link = c.link;
        pt.t->environment = c.environment;
        anonymous = c.anonymous;
        link_menu(pt.t, nullptr, &ses);
        EXPECT_EQ(menu_texts(), c.entries) << "link " << c.link << " environment " << c.environment;
        close_top();
    }
}

TEST_F(LinkInfo, ARightClickOnALinkOpensTheLinkMenuAndFileCommandsWork) {
    show("<title>Saved</title><p>some formatted words</p><a href=\"http://host/a\">a link</a>");
    pt.t->environment = 0;
    link_position at = link_position_at(&doc()->links[0], 0);
    for (int action : {B_DOWN, B_UP}) {
        event ev = {EV_MOUSE, frame->x + at.x, frame->y + at.y, B_RIGHT | action};
        session_key_dispatch(&ses, &ev);
    }
    EXPECT_EQ(menu_texts(), (std::vector<std::string>{"Follow link", "Download link|d"}));
    close_top();

    // The formatted text goes to a file.
    std::string name = "/tmp/zivra-formatted-" + std::to_string(getpid());
    write_formatted_file(&ses, name.c_str());
    FILE *f = fopen(name.c_str(), "r");
    ASSERT_TRUE(f);
    char buffer[4096] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    unlink(name.c_str());
    EXPECT_NE(std::string(buffer, n).find("some formatted words"), std::string::npos) << buffer;

    // The current URL goes to the clipboard without its POST part.
    visit("http://host/form\x01" "application/x-www-form-urlencoded\n6162");
    copy_current_url(pt.t, nullptr, &ses);
    char *clip = clipboard_read_text();
    EXPECT_STREQ(clip, "http://host/form");
    if (clip) mem_free(clip);
    free_clipboard();
}

std::vector<std::string> opened;
void note_opened(terminal *, const char *program, const char *arguments) {
    opened.push_back(std::string(program ? program : "(self)") + " " + arguments);
}

TEST_F(LinkInfo, NewWindowsGetTheLinkEncodedAndTheTargetMadeSafe) {
    show("<a href=\"http://host/a b?x=1\">a</a>");
    vs()->cursor_link = 0;
    opened.clear();
    open_link_new_window(pt.t, note_opened, &ses);
    ses.pending_target = copy_text("main");
    open_link_new_window_target(pt.t, note_opened, &ses);
    mem_free(ses.pending_target);
    ses.pending_target = copy_text("a;b c");
    open_link_new_window_target(pt.t, note_opened, &ses);
    mem_free(ses.pending_target);
    ses.pending_target = nullptr;
    ses.id = 7;
    new_window_same_session(pt.t, note_opened, &ses);
    std::string url = "http+3A+2F+2Fhost+2Fa+20b+3Fx=1";
    std::string self = program_path ? program_path : "(self)";
    std::vector<std::string> expected = {self + " " + url, self + " -target main " + url,
                                         self + " -target a_b_c " + url, self + " -base-session 7"};
    EXPECT_EQ(opened, expected);
    EXPECT_STREQ(ses.download_url, "-base-session 7");
}

TEST(CommandLineCodec, EncodingKeepsOnlyShellSafeBytesAndDecodesBack) {
    struct {
        const char *text, *encoded;
    } cases[] = {{"abc-1.2_x=y@z,", "abc-1.2_x=y@z,"},
                 {"a b", "a+20b"},
                 {"1+1", "1+2B1"},
                 {"'$(rm)'`\"\n", "+27+24+28rm+29+27+60+22+0A"},
                 {"\xE9", "+E9"}};
    for (auto &c : cases) {
        char *e = encode_cmdline_arg(c.text);
        EXPECT_STREQ(e, c.encoded);
        char *d = decode_cmdline_arg(e);
        EXPECT_STREQ(d, c.text);
        mem_free(e);
        mem_free(d);
    }
}

}  // namespace
