// The cookie store: parsing, the domain and path rules, replacing and
// deleting, the Cookie line, and a round trip through a scripted server.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/zivra.h"
#include "net/cookies.h"
#include "tests/net/http_fixture.h"

namespace {

class Cookies : public testing::Test {
  protected:
    long blocks_at_start = 0;
    void SetUp() override { blocks_at_start = dbg_live_blocks(); }
    void TearDown() override {
        free_cookie_store();
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
    }
    static void set(const std::string &url, const std::string &value) {
        EXPECT_EQ(store_cookie_from_header(url.c_str(), value.c_str()), 0);
    }
    // The Cookie line for the URL, without its CR LF; "" when none.
    static std::string sent(const std::string &url) {
        char *t = new_growing_string();
        int l = 0;
        append_cookie_header(&t, &l, url.c_str());
        std::string s = t;
        mem_free(t);
        if (s.empty()) return s;
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
        return s.substr(0, s.size() - 2);
    }
    static const cookie *newest() {
        return list_empty(cookie_list) ? nullptr : static_cast<const cookie *>(cookie_list.next);
    }
};

TEST_F(Cookies, NameValueAndAttributes) {
    struct row {
        const char *value, *name, *stored_value, *path;
        int secure;
    } rows[] = {
        {"a=1; path=/x", "a", "1", "/x/", 0},
        {"a=1; path=x", "a", "1", "/x/", 0},
        {"a=1; path=/x/", "a", "1", "/x/", 0},
        {"a=1; Path=", "a", "1", "/", 0},
        {"a=1", "a", "1", "/", 0},
        {"a = b c ;secure", "a ", " b c ", "/", 1},
        {"a=1; SECURE=yes", "a", "1", "/", 1},
        {"a=x=y", "a", "x=y", "/", 0},
        {"flag", "flag", nullptr, "/", 0},
        {"flag; path=/f", "flag", nullptr, "/f/", 0},
    };
    for (const row &r : rows) {
        free_cookie_store();
        set("https://h.test/p", r.value);
        const cookie *c = newest();
        ASSERT_NE(c, nullptr) << r.value;
        EXPECT_STREQ(c->name, r.name) << r.value;
        EXPECT_STREQ(c->value, r.stored_value) << r.value;
        EXPECT_STREQ(c->path, r.path) << r.value;
        EXPECT_EQ(c->secure, r.secure) << r.value;
        EXPECT_STREQ(c->server, "h.test");
    }
}

TEST_F(Cookies, UnusableTextsAreIgnored) {
    // Control bytes, from a script's document.cookie, could start a header
    // line of their own.
    for (const char *value : {"=1", "a=", "a=; path=/", "", "; path=/", "a=1\r\nX-Injected: 1", "a\nb=1", "a=1\x7f"}) {
        set("http://h.test/", value);
        EXPECT_TRUE(list_empty(cookie_list)) << value;
    }
    set("file:///tmp/x", "a=1");
    EXPECT_TRUE(list_empty(cookie_list));
    // A control byte after the cookie's own text only cuts an attribute.
    set("http://h.test/", std::string("a=1; path=/x\ty"));
    ASSERT_NE(newest(), nullptr);
    EXPECT_STREQ(newest()->path, "/x/");
}

TEST_F(Cookies, DomainsThatHostsMaySet) {
    struct row {
        const char *host, *value, *domain;
    } rows[] = {
        {"a.example.com", "a=1; domain=.example.com", "example.com"},
        {"a.example.com", "a=1; domain=example.com", "example.com"},
        {"A.EXAMPLE.COM", "a=1; domain=example.com", "example.com"},
        {"a.example.co.uk", "a=1; domain=example.co.uk", "example.co.uk"},
        {"x.co.uk", "a=1; domain=co.uk", "x.co.uk"},
        {"a.otherexample.com", "a=1; domain=example.com", nullptr}, // refused: a foreign domain
        {"a.example.com", "a=1; domain=other.example.net", nullptr},
        {"a.b.example.de", "a=1; domain=example.de", "a.b.example.de"},
        {"example.com", "a=1", "example.com"},
        {"localhost", "a=1; domain=localhost", "localhost"},
        {"a.example.com", "a=1; domain=.com", "a.example.com"},
        {"10.1.2.3", "a=1; domain=1.2.3", "10.1.2.3"},
        {"10.1.2.3", "a=1; domain=10.1.2.3", "10.1.2.3"},
    };
    for (const row &r : rows) {
        free_cookie_store();
        set(std::string("http://") + r.host + "/", r.value);
        if (!r.domain) {
            EXPECT_EQ(newest(), nullptr) << r.host << " " << r.value;
            continue;
        }
        ASSERT_NE(newest(), nullptr) << r.value;
        EXPECT_STREQ(newest()->domain, r.domain) << r.host << " " << r.value;
    }
}

TEST_F(Cookies, SentOnlyToMatchingHostsAndPaths) {
    set("http://a.example.com/", "d=1; domain=.example.com");
    set("http://a.example.com/", "h=2");
    set("http://p.test/dir/x", "p=3; path=/dir/");
    set("https://p.test/", "s=4; secure");
    set("http://x.1.2.3/", "n=5; domain=1.2.3");
    struct row {
        const char *url, *line;
    } rows[] = {
        {"http://example.com/", "Cookie: d=1"},
        {"http://b.example.com/x", "Cookie: d=1"},
        {"http://a.example.com/", "Cookie: h=2; d=1"},
        {"http://A.Example.COM/", "Cookie: h=2; d=1"},
        {"http://badexample.com/", ""},
        {"http://example.com.evil.test/", ""},
        {"http://p.test/dir", ""},
        {"http://p.test/dir/x?y", "Cookie: p=3"},
        {"http://p.test/DIR/x", ""},
        {"http://p.test/", ""},
        {"https://p.test/dir/", "Cookie: s=4; p=3"},
        {"HTTPS://p.test/", "Cookie: s=4"},
        {"http://y.1.2.3/", "Cookie: n=5"},
        {"http://4.1.2.3/", ""},
        {"http://other.test/", ""},
    };
    for (const row &r : rows) EXPECT_EQ(sent(r.url), r.line) << r.url;
}

// An HttpOnly cookie is sent as any other but kept from page scripts: they
// neither read it, nor replace or take it back, nor make one of their own.
TEST_F(Cookies, HttpOnlyCookiesAreKeptFromScripts) {
    set("http://h.test/", "ho=secret; HttpOnly");
    set("http://h.test/", "plain=1");
    EXPECT_TRUE(newest()->http_only == 0 && list_size(cookie_list) == 2);
    for (const char *value : {"ho=stolen", "HO=stolen; path=/", "ho=x; Max-Age=0", "mine=1; httponly"})
        store_cookie_from_script("http://h.test/", value);
    store_cookie_from_script("http://h.test/", "own=2; path=/");
    EXPECT_EQ(sent("http://h.test/"), "Cookie: own=2; plain=1; ho=secret");
    auto pairs = [](const char *url) {
        char *t = cookie_pairs_for_script(url);
        std::string out = t;
        mem_free(t);
        return out;
    };
    EXPECT_EQ(pairs("http://h.test/"), "own=2; plain=1");
    EXPECT_EQ(pairs("http://other.test/"), "");
    // The server itself may change it.
    set("http://h.test/", "ho=new; HttpOnly");
    EXPECT_EQ(sent("http://h.test/"), "Cookie: ho=new; own=2; plain=1");
}

// Only an https reply or page may set a Secure cookie; one from plain http
// is dropped and leaves the https site's own cookie as it was.
TEST_F(Cookies, SecureCookiesComeOnlyFromHttps) {
    set("http://h.test/", "s=planted; secure");
    set("HTTP://h.test/", "t=planted; Secure=1");
    EXPECT_EQ(newest(), nullptr);
    set("HTTPS://h.test/", "s=1; secure");
    set("http://h.test/", "s=planted; secure");
    set("http://h.test/", "s=deleted; secure");
    EXPECT_EQ(sent("https://h.test/"), "Cookie: s=1");
    EXPECT_EQ(sent("http://h.test/"), "");
    set("http://h.test/", "u=2");
    EXPECT_EQ(sent("https://h.test/"), "Cookie: u=2; s=1");
}

// Nor may plain http replace, take back or shadow a Secure cookie with one
// of its own; https may.
TEST_F(Cookies, PlainHttpLeavesSecureCookiesAlone) {
    set("https://www.example.com/", "sid=good; secure");
    set("https://www.example.com/", "pre=good; secure; path=/a");
    for (const char *value : {"sid=evil", "SID=evil", "sid=evil; path=/other", "sid=deleted", "sid=x; Max-Age=0",
                              "sid=evil; domain=example.com", "pre=evil; path=/a/b", "pre=evil; domain=example.com; path=/a/b"}) {
        set("http://www.example.com/", value);
        EXPECT_EQ(sent("https://www.example.com/a/b/"), "Cookie: pre=good; sid=good") << value;
        EXPECT_EQ(list_size(cookie_list), 2) << value;
    }
    // A path the Secure one does not cover may hold a plain cookie of the
    // name, as may another site.
    set("http://www.example.com/", "pre=plain; domain=example.com; path=/z");
    set("http://other.example.org/", "sid=theirs");
    EXPECT_EQ(sent("http://www.example.com/z/"), "Cookie: pre=plain");
    EXPECT_EQ(sent("http://other.example.org/"), "Cookie: sid=theirs");
    set("https://www.example.com/", "sid=renewed");
    EXPECT_EQ(sent("http://www.example.com/"), "Cookie: sid=renewed") << "https replaced it with a plain one";
    set("http://www.example.com/", "sid=deleted");
    EXPECT_EQ(sent("https://www.example.com/"), "");
}

TEST_F(Cookies, ReplacedDeletedAndExpired) {
    set("http://h.test/", "a=1");
    set("http://h.test/", "b=2");
    EXPECT_EQ(sent("http://h.test/"), "Cookie: b=2; a=1");
    set("http://h.test/x/", "a=2; path=/x");
    EXPECT_EQ(list_size(cookie_list), 2);
    EXPECT_EQ(sent("http://h.test/"), "Cookie: b=2");
    EXPECT_EQ(sent("http://h.test/x/"), "Cookie: a=2; b=2");
    set("http://h.test/", "A=3");
    EXPECT_EQ(sent("http://h.test/x/"), "Cookie: A=3; b=2");
    set("http://h.test/", "a=DELETED");
    EXPECT_EQ(sent("http://h.test/x/"), "Cookie: b=2");
    // Another domain's cookie of the same name is another cookie.
    set("http://other.test/", "b=9");
    EXPECT_EQ(sent("http://h.test/"), "Cookie: b=2");
    EXPECT_EQ(sent("http://other.test/"), "Cookie: b=9");

    set("http://h.test/", "old=1; expires=Mon, 01 Jan 1990 00:00:00 GMT");
    set("http://h.test/", "new=1; expires=Fri, 01 Jan 2100 00:00:00 GMT");
    set("http://h.test/", "bad=1; expires=someday");
    EXPECT_EQ(newest()->expires, 0);
    EXPECT_EQ(sent("http://h.test/"), "Cookie: bad=1; new=1; b=2");
    int ids = -1;
    bool ascending = true;
    cookie *c;
    foreachback (cookie, c, cookie_list) {
        ascending = ascending && c->id > ids;
        ids = c->id;
        EXPECT_STRNE(c->name, "old");
    }
    EXPECT_TRUE(ascending);
    // One entry per domain, whatever its case, kept when its cookies go.
    set("http://H.TEST/", "c=1");
    set("http://gone.test/", "g=1");
    set("http://gone.test/", "g=deleted");
    EXPECT_EQ(list_size(cookie_domain_list), 3);
}

// A server logs a user out by sending the cookie again with an expiry that
// has passed; Max-Age, when it is a number, goes before Expires.
TEST_F(Cookies, ExpiryThatHasPassedTakesTheCookieBack) {
    struct row {
        const char *value;
        bool kept;
    } rows[] = {
        {"s=1; Max-Age=0", false},
        {"s=1; max-age=-5", false},
        {"s=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false},
        {"s=1; expires=Mon, 01 Jan 1990 00:00:00 GMT", false},
        {"s=1; Max-Age=3600; Expires=Mon, 01 Jan 1990 00:00:00 GMT", true},
        {"s=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0", false},
        {"s=1; Max-Age=soon; Expires=Mon, 01 Jan 1990 00:00:00 GMT", false}, // no number: Expires holds
        {"s=1; Max-Age=soon", true},
        {"s=1; Max-Age=99999999999999999999999", true},
    };
    for (const row &r : rows) {
        set("http://h.test/", "s=old");
        set("http://h.test/", r.value);
        EXPECT_EQ(sent("http://h.test/"), r.kept ? "Cookie: s=1" : "") << r.value;
        EXPECT_EQ(list_size(cookie_list), r.kept ? 1 : 0) << r.value << ": dropped on arrival";
        free_cookie_store();
    }
    // The usual logout sends the cookie empty as well; an empty value that
    // has not expired stores nothing and leaves the old cookie alone.
    for (const row &r : std::initializer_list<row>{{"s=; Max-Age=0", false},
                                                   {"s=; Expires=Thu, 01 Jan 1970 00:00:01 GMT", false},
                                                   {"s=; Path=/; Max-Age=-1", false},
                                                   {"s=", true},
                                                   {"s=; Max-Age=60", true}}) {
        set("http://h.test/", "s=old");
        set("http://h.test/", r.value);
        EXPECT_EQ(sent("http://h.test/"), r.kept ? "Cookie: s=old" : "") << r.value;
        free_cookie_store();
    }
    long before = static_cast<long>(time(nullptr));
    set("http://h.test/", "s=1; Max-Age=60");
    ASSERT_NE(newest(), nullptr);
    EXPECT_GE(newest()->expires, before + 60);
    EXPECT_LE(newest()->expires, static_cast<long>(time(nullptr)) + 60);
}

TEST(CookieRules, DomainAndPathMatching) {
    struct row {
        const char *domain, *host;
        int match;
    } rows[] = {
        {"example.com", "example.com", 1},  {"example.com", "EXAMPLE.com", 1}, {"example.com", "a.example.com", 1},
        {"example.com", "badexample.com", 0}, {"example.com", "xample.com", 0}, {"a.example.com", "example.com", 0},
        {"1.2.3", "4.1.2.3", 0},              {"1.2.3.4", "1.2.3.4", 1},
    };
    for (const row &r : rows) EXPECT_EQ(cookie_domain_matches(r.domain, r.host), r.match) << r.domain << " " << r.host;
    EXPECT_EQ(cookie_path_matches("/dir/", "/dir/x?y"), 1);
    EXPECT_EQ(cookie_path_matches("/dir/", "/dir"), 0);
    EXPECT_EQ(cookie_path_matches("/dir/", "/Dir/x"), 0);
    EXPECT_EQ(cookie_path_matches("/", "/"), 1);
}

// Set-Cookie fields of a reply are sent back on the next requests of the
// run, to the paths and schemes they allow.
class CookieRoundTrip : public HttpTest {
  protected:
    void TearDown() override {
        free_cookie_store();
        HttpTest::TearDown();
    }
};

TEST_F(CookieRoundTrip, ServerCookiesComeBack) {
    const std::string ok = "Content-Length: 2\r\n\r\nok";
    peers::scripted_server server({
        {{"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: s=2; secure\r\nSet-Cookie: p=3; path=/only\r\n" + ok}},
        {{"HTTP/1.1 200 OK\r\nSet-Cookie: a=deleted\r\n" + ok}},
        {{"HTTP/1.1 200 OK\r\n" + ok}},
    });
    EXPECT_EQ(fetch(server.url("/first")).state, objreq_finished);
    EXPECT_EQ(fetch(server.url("/only/page")).state, objreq_finished);
    EXPECT_EQ(fetch(server.url("/third")).state, objreq_finished);
    std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].find("Cookie:"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("\r\nCookie: p=3; a=1\r\n\r\n"), std::string::npos) << asked[1];
    EXPECT_EQ(asked[2].find("Cookie:"), std::string::npos) << asked[2];
}

// The https server's Secure session cookie survives a plain http reply of
// the same host that tries to overwrite it and then to take it back.
TEST_F(CookieRoundTrip, PlainHttpCannotOverwriteTheHttpsSession) {
    peers::nginx_peer nginx;
    nginx.tls_extra = "  location = /login { add_header Set-Cookie \"sid=good; Path=/; Secure\"; return 200 in; }\n"
                      "  location = /echo { return 200 \"cookies: [$http_cookie]\"; }\n";
    ASSERT_TRUE(nginx.start("  location = /plant { add_header Set-Cookie \"sid=evil; Path=/\";"
                            " add_header Set-Cookie \"sid=deleted; Path=/; Max-Age=0\"; return 200 planted; }\n"));
    setenv("SSL_CERT_FILE", nginx.tls.ca().c_str(), 1);
    std::string https = "https://localhost:" + std::to_string(nginx.https_port);
    EXPECT_EQ(fetch(https + "/login").body, "in");
    EXPECT_EQ(fetch("http://localhost:" + std::to_string(nginx.http_port) + "/plant").body, "planted");
    EXPECT_EQ(fetch(https + "/echo").body, "cookies: [sid=good]");
    unsetenv("SSL_CERT_FILE");
}

// nginx hands out cookies, then takes two back, and offers one for a
// domain that is not its own: only the live one comes back to it.
TEST_F(CookieRoundTrip, OnlyLiveCookiesOfTheServersOwnDomainComeBack) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start(
        "  location = /login { add_header Set-Cookie \"live=1; Path=/\"; add_header Set-Cookie \"old=1; Path=/\";"
        " add_header Set-Cookie \"gone=1; Path=/\"; add_header Set-Cookie \"h=1; Path=/\";"
        " add_header Set-Cookie \"i=1; Path=/\"; return 302 /logout; }\n"
        "  location = /logout {"
        " add_header Set-Cookie \"old=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT\";"
        " add_header Set-Cookie \"h=; Max-Age=0\"; add_header Set-Cookie \"i=; Expires=Thu, 01 Jan 1970 00:00:00 GMT\";"
        " add_header Set-Cookie \"gone=1; Path=/; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT\";"
        " add_header Set-Cookie \"foreign=1; Path=/; Domain=elsewhere.test\"; return 302 /echo; }\n"
        "  location = /echo { return 200 \"cookies: [$http_cookie]\"; }\n"));
    fetch_result f = fetch(nginx.url("/login"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.url, nginx.url("/echo"));
    EXPECT_EQ(f.body, "cookies: [live=1]");
    EXPECT_EQ(list_size(cookie_list), 1);
}

} // namespace
