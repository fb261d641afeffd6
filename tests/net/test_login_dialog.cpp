// The login dialog against a scripted server that answers 401 or 407: what
// it shows, what OK sends and remembers, what Cancel leaves as the result.
#include <gtest/gtest.h>

#include "core/charsets.h"
#include "core/console.h"
#include "core/translations.h"
#include "net/basic_auth.h"
#include "net/login_dialog.h"
#include "terminal/dialog.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// The terminal's own window does nothing with the events it gets, so a reaction that a test sees
// does not come from it.
void ignore_events(window *, event *, int) {}

// Content-Length 6 counts "locked", the body that must be left as the document after Cancel. The
// realm is the text the tests look for on the screen.
const char challenge[] = "HTTP/1.1 401 Login\r\nWWW-Authenticate: Basic realm=\"Zivra tests\"\r\n"
                         "Content-Length: 6\r\n\r\nlocked";
const char page[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nopen";

// A test calls load(), which returns with the dialog open or the request ended, answers with keys,
// then calls finish() to let the request run to its end. The request and the dialog live on a
// piped terminal, so screen() and dialog() show what a user would have in front of them.
class LoginDialog : public HttpTest {
  protected:
    piped_terminal pt;
    // The fixture holds this request. A test that loads twice drops the first one itself, since
    // load() puts the new request into the same pointer.
    objreq *r = nullptr;
    void SetUp() override {
        HttpTest::SetUp();
        reset_terminals_for_tests();
        pt.open(ignore_events);
        pt.send_init(70, 16);
    }
    void TearDown() override {
        // Work put off while the request is dropped and the terminals close is run before the
        // credentials and tables are freed, so it still finds them in place.
        drop_objreq(&r);
        close_all_terminals();
        run_deferred_calls();
        free_all_credentials();
        free_clipboard();
        free_terminal_profiles();
        free_translation_cache();
        free_xlat_tables();
        HttpTest::TearDown();
    }
    dialog_window *dialog() { return pt.top_dialog(); }
    // The request calls this with the fixture as self. A negative state is taken as the end of the
    // request. The callback stays with the request after load() returns, so it also stops the loop
    // that finish() runs.
    static void stop_when_asked(objreq *req, void *self) {
        if (req->state < 0 || static_cast<LoginDialog *>(self)->dialog()) loop_stop_requested = 1;
    }
    // Starts the request and runs until the dialog opens or the request ends.
    void load(const std::string &url) {
        run_loop([&] { start_objreq(pt.t, url.c_str(), nullptr, 0, 3, stop_when_asked, this, &r); });
    }
    void finish() {
        // The loop gets no work of its own and relies on stop_when_asked to end it. Answer the
        // dialog first: while one is open, the next call of the callback stops the loop before the
        // request is done.
        if (r && r->state >= 0) run_loop([] {});
    }
    void key(int code) { pt.send_event(EV_KBD, code, 0); }
    void type(const char *text) {
        // The cast keeps bytes above 127 from turning into negative key codes where char is
        // signed.
        for (const char *p = text; *p; p++) key(static_cast<unsigned char>(*p));
    }
    std::string screen() { return pt.screen_text(true); }
    // A request without a document gives an empty string, so a comparison fails with a message
    // instead of following a null pointer.
    std::string document() { return r && r->document ? document_bytes(r->document) : ""; }
};

TEST_F(LoginDialog, OkSendsAndRemembersTheCredential) {
    peers::scripted_server server({{{challenge}}, {{page}}});
    load(server.url("/private/x.html"));
    ASSERT_NE(dialog(), nullptr);
    // The request is held in the waiting state for as long as the dialog is unanswered.
    EXPECT_EQ(r->state, objreq_waiting);
    std::string s = screen();
    EXPECT_NE(s.find("Authorization required"), std::string::npos) << s;
    EXPECT_NE(s.find("Enter username for Zivra tests"), std::string::npos) << s;
    EXPECT_NE(s.find("at 127.0.0.1:" + std::to_string(server.port())), std::string::npos) << s;
    EXPECT_NE(s.find("User ID"), std::string::npos);
    EXPECT_NE(s.find("Password"), std::string::npos);

    // Nothing is clicked first: the user field has the focus when the dialog opens, and Tab moves
    // on to the password.
    type("alice");
    key(KBD_TAB);
    type("open sesame");
    s = screen();
    EXPECT_NE(s.find("alice"), std::string::npos);
    EXPECT_EQ(s.find("open sesame"), std::string::npos) << "the password is never shown";
    key(KBD_ENTER);
    EXPECT_EQ(dialog(), nullptr);
    finish();

    EXPECT_EQ(r->state, objreq_finished);
    EXPECT_EQ(r->document->http_code, 200);
    EXPECT_EQ(document(), "open");
    std::vector<std::string> asked = server.requests();
    // This must be an ASSERT, because asked[1], the repeated request, is read below.
    ASSERT_EQ(asked.size(), 2u);
    // The user and password are joined by a colon before encoding. The line breaks on both sides
    // of the searched text make it match a whole header line, not the start of a longer value. The
    // encoded string belongs to the caller and is freed below.
    char *expected = to_base64("alice:open sesame");
    EXPECT_NE(asked[1].find(std::string("\r\nAuthorization: Basic ") + expected + "\r\n"), std::string::npos)
        << asked[1];
    mem_free(expected);
    // The cast on the next line holds only if the list has an entry; in an empty list, next would
    // lead back to the head.
    ASSERT_EQ(list_size(credential_list), 1);
    credential *c = static_cast<credential *>(credential_list.next);
    EXPECT_STREQ(c->realm, "Zivra tests");
    EXPECT_STREQ(c->host, "127.0.0.1");
    EXPECT_EQ(c->port, server.port());
    EXPECT_EQ(c->proxy, 0);
}

TEST_F(LoginDialog, CancelLeavesTheReplyPageAsTheResult) {
    peers::scripted_server server({{{challenge}}});
    load(server.url("/"));
    ASSERT_NE(dialog(), nullptr);
    key(KBD_ESC);
    EXPECT_EQ(dialog(), nullptr);
    finish();
    // Cancel is no failure here: the body that came with the 401 is already there and becomes the
    // result, without a second request.
    EXPECT_EQ(r->state, objreq_finished);
    EXPECT_EQ(r->document->http_code, 401);
    EXPECT_EQ(document(), "locked");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(list_empty(credential_list));
}

TEST_F(LoginDialog, AProxyAsksWithItsOwnTitle) {
    // The 407 comes straight from the server the URL names, so the status alone decides the title.
    peers::scripted_server server({{{"HTTP/1.1 407 Login\r\nProxy-Authenticate: Basic realm=\"gate\"\r\n"
                                     "Content-Length: 2\r\n\r\nno"}}});
    load(server.url("/"));
    ASSERT_NE(dialog(), nullptr);
    std::string s = screen();
    EXPECT_NE(s.find("Proxy authorization required"), std::string::npos) << s;
    EXPECT_NE(s.find("Enter username for gate"), std::string::npos) << s;
    // The title stands within the frame: the box is wider than it.
    dialog_window *dlg = dialog();
    int title = static_cast<int>(std::strlen("Proxy authorization required"));
    EXPECT_GE(dlg->width, title + 12);
    // The title is 28 characters long. In a box 40 wide it starts at column 6 and ends at 33;
    // columns 5 and 34 stay blank and the frame goes on at 4 and 35, the two cells checked below.
    int at = (dlg->width - title) / 2;
    EXPECT_EQ(screen_get_cell(pt.t, dlg->x + dlg->width - 4, dlg->y + 1) & cell_frame, cell_frame);
    EXPECT_EQ(screen_get_cell(pt.t, dlg->x + at - 2, dlg->y + 1) & cell_frame, cell_frame);
    EXPECT_EQ(screen_get_cell(pt.t, dlg->x + at + title + 1, dlg->y + 1) & cell_frame, cell_frame);
    key(KBD_ESC);
    finish();
    EXPECT_EQ(r->document->http_code, 407);
}

// Keys still on their way when the dialog opens were meant for what was on
// the screen before (a greeting box's Enter): they do not answer the dialog.
TEST_F(LoginDialog, KeysTypedBeforeItOpenedAreNotItsOwn) {
    peers::scripted_server server({{{"HTTP/1.1 407 Login\r\nProxy-Authenticate: Basic realm=\"gate\"\r\n"
                                     "Content-Length: 2\r\n\r\nno"}}});
    load(server.url("/"));
    // Kept so that the two dialogs can be told apart by address.
    dialog_window *first = dialog();
    ASSERT_NE(first, nullptr);
    // Typed, not yet read, when a second dialog opens over the first.
    stream_event early[] = {{EV_KBD, 'x', 0, 0}, {EV_KBD, KBD_ENTER, 0, 0}, {EV_MOUSE, 1, 1, B_LEFT | B_DOWN}};
    // The events go straight into the pipe and stay unread there until pt.pump(), after the second
    // dialog has opened.
    ASSERT_EQ(write(pt.events_w, early, sizeof early), static_cast<ssize_t>(sizeof early));
    ASSERT_EQ(open_login_dialog(r, "gate"), 0);
    pt.pump();
    dialog_window *second = dialog();
    ASSERT_NE(second, nullptr);
    // Had the x been taken, it would stand in the user field; had Enter been taken, the second
    // dialog would be closed and the first on top again.
    EXPECT_NE(second, first) << "Enter did not answer it";
    EXPECT_STREQ(second->items[0].edit_buffer, "");
    type("y");
    EXPECT_STREQ(second->items[0].edit_buffer, "y") << "what is typed at it is its own";
    key(KBD_ESC);
    EXPECT_EQ(dialog(), first);
    EXPECT_STREQ(first->items[0].edit_buffer, "") << "nor did the early keys reach the one below";
    key(KBD_ESC);
    finish();
    EXPECT_TRUE(list_empty(credential_list));
}

// A proxy that asks for its login before it opens an https tunnel: the
// dialog asks; cancelled, the https URL has no page (the proxy's is not
// the site's); answered, the tunnel opens to the site.
TEST_F(LoginDialog, ATunnelsProxyAsksAndCancelLeavesNoPage) {
    peers::tls_material tls;
    ASSERT_TRUE(tls.ok);
    // OpenSSL takes its default CA file from this variable, so it has to be set before the first
    // load for the localhost certificate to be checked against the test's own CA.
    setenv("SSL_CERT_FILE", tls.ca().c_str(), 1);
    peers::scripted_server origin({{{page}}}, false, tls.cert("localhost"), tls.key("localhost"));
    char *credential = to_base64("pu:pw");
    peers::connect_proxy proxy(std::string("Basic ") + credential);
    mem_free(credential);
    std::string option = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
    bounded_copy(http_proxy, option.c_str(), sizeof http_proxy);
    std::string url = origin.https_url("/");
    load(url);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_NE(screen().find("Proxy authorization required"), std::string::npos);
    key(KBD_ESC);
    finish();
    // Unlike a 407 for a plain http page, the refusal of a tunnel ends as a failure with no
    // document.
    EXPECT_EQ(r->state, objreq_failed);
    EXPECT_EQ(r->listener.state, proxy_refused_state(407));
    EXPECT_EQ(r->document, nullptr);
    drop_objreq(&r);

    // Cancel remembered nothing, so the same URL makes the proxy ask again.
    load(url);
    ASSERT_NE(dialog(), nullptr);
    type("pu");
    key(KBD_TAB);
    type("pw");
    key(KBD_ENTER);
    finish();
    EXPECT_EQ(r->state, objreq_finished);
    EXPECT_EQ(document(), "open");
    // One refused request from the cancelled load, one refused from the second load, and one
    // repeated with the credential.
    EXPECT_EQ(proxy.requests().size(), 3u);
    unsetenv("SSL_CERT_FILE");
}

TEST_F(LoginDialog, NoDialogForAUrlWithAUserOrARequestWithoutTerminal) {
    // One challenge for each of the two loads.
    peers::scripted_server server({{{challenge}}, {{challenge}}});
    load("http://bob:pw@127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(dialog(), nullptr);
    finish();
    EXPECT_EQ(r->state, objreq_finished);
    EXPECT_EQ(r->document->http_code, 401);
    drop_objreq(&r);

    fetch_result f = fetch(server.url("/"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.code, 401);
}

TEST_F(LoginDialog, ARequestReleasedMeanwhileIsNotFoundByTheButtons) {
    // The second reply is scripted but must stay unused: the count at the end is still 1.
    peers::scripted_server server({{{challenge}}, {{page}}});
    load(server.url("/"));
    ASSERT_NE(dialog(), nullptr);
    drop_objreq(&r);
    // What the release put off is done before any key is sent, so Enter meets a dialog whose
    // request is gone. It still has to close the dialog.
    run_deferred_calls();
    type("alice");
    key(KBD_ENTER);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(list_empty(credential_list)) << "nothing is remembered for a request that is gone";
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace

// Whatever realm a server names, the dialog stays within the screen with
// the host that asks and both fields in view: a realm cannot pass for
// another host's, nor hide the fields.
TEST_F(LoginDialog, AnyRealmLeavesTheHostAndTheFieldsInView) {
    // A header's value ends at its first control byte.
    const std::string escapes = "C0\x1b[2J\x1b]0;title\x07";
    const struct {
        const char *what;
        // Only the start of the realm's text is compared. The long word is cut to 117 bytes and
        // three dots, 120 in all, and the 3000 blanks shrink to one, which leaves the x right
        // behind the name.
        std::string realm, shown;
    } cases[] = {
        {"controls", escapes, "C0"},
        {"a word of 10,000 bytes", std::string(10000, 'R'), std::string(117, 'R') + "..."},
        {"a fake host line pushed down by blanks",
         "Online banking at www.bank.example" + std::string(3000, ' ') + "x",
         "Online banking at www.bank.example x"},
        {"many words", [] {
             std::string s;
             for (int i = 0; i < 2000; i++) s += "word ";
             return s;
         }(), "word word word"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        peers::scripted_server server(
            {{{"HTTP/1.1 401 Login\r\nWWW-Authenticate: Basic realm=\"" + c.realm + "\"\r\nContent-Length: 0\r\n\r\n"}}});
        load(server.url("/"));
        ASSERT_NE(dialog(), nullptr);
        dialog_window *dlg = dialog();
        // The frame within the screen; the blank margin around it may be cut.
        EXPECT_GE(dlg->x, 0);
        // One row of margin may be lost at the top and one at the bottom. On 16 rows, a box with y
        // = -1 and height 18 just passes: -1 + 1 is 0 and -1 + 18 - 1 is 16.
        EXPECT_GE(dlg->y + 1, 0);
        EXPECT_LE(dlg->x + dlg->width, pt.t->width);
        EXPECT_LE(dlg->y + dlg->height - 1, pt.t->height);
        std::string s = screen();
        // A long realm is wrapped over several rows, so blanks and line breaks are taken out of
        // both the screen and the expected text before they are compared.
        std::string unframed;
        for (char ch : s)
            if (ch != ' ' && ch != '\n') unframed += ch;
        std::string shown;
        for (char ch : c.shown)
            if (ch != ' ') shown += ch;
        EXPECT_NE(unframed.find("Enterusernamefor" + shown), std::string::npos) << s;
        EXPECT_NE(s.find("at 127.0.0.1:" + std::to_string(server.port())), std::string::npos) << s;
        EXPECT_NE(s.find("User ID"), std::string::npos) << s;
        EXPECT_NE(s.find("Password"), std::string::npos) << s;
        EXPECT_NE(s.find("[ OK ]"), std::string::npos) << s;
        for (int y = 0; y < pt.t->height; y++)
            for (int x = 0; x < pt.t->width; x++) {
                // No control byte may reach a cell. The mask leaves the character alone, without
                // its attributes.
                ASSERT_GE(screen_get_cell(pt.t, x, y) & cell_char_mask, 32u) << x << "," << y;
            }
        // The fields are where the keys go.
        type("u");
        EXPECT_EQ(std::string(dlg->items[0].edit_buffer), "u");
        key(KBD_ESC);
        finish();
        // The next case starts with a new server and needs r free for its own request.
        drop_objreq(&r);
    }
}
