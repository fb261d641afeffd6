// Basic authentication: Base64, the realm of a reply, which request gets
// which Authorization line, replacing and reusing stored credentials.
#include <gtest/gtest.h>

#include <string>

#include "core/options.h"
#include "core/zivra.h"
#include "net/basic_auth.h"

namespace {

std::string take(char *text) {
    if (!text) return "<none>";
    std::string s = text;
    mem_free(text);
    return s;
}

std::string b64(const std::string &text) { return take(to_base64(text.c_str())); }

std::string auth_line(const std::string &user_and_password) {
    return "Authorization: Basic " + b64(user_and_password) + "\r\n";
}

class BasicAuth : public testing::Test {
  protected:
    long blocks_at_start = 0;
    void SetUp() override { blocks_at_start = dbg_live_blocks(); }
    void TearDown() override {
        free_all_credentials();
        reset_options_for_tests();
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
    }
    static std::string lines(const std::string &connection_url) {
        return take(credential_header_lines(connection_url.c_str()));
    }
};

TEST_F(BasicAuth, Base64OfEveryTailLength) {
    struct row {
        const char *in, *out;
    } rows[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"\xff\xfe\xfd\xfc", "//79/A=="},
    };
    for (const row &r : rows) EXPECT_EQ(b64(r.in), r.out) << r.in;
    EXPECT_EQ(take(basic_credential_text("user", "")), b64("user:"));
}

TEST_F(BasicAuth, RealmOfReply) {
    std::strcpy(http_proxy, "proxy.test:8080");
    struct row {
        const char *field;
        int proxy;
        const char *realm;
    } rows[] = {
        {"WWW-Authenticate: Basic realm=\"say \\\"hi\\\" now\"", 0, "say \"hi\" now"},
        {"WWW-Authenticate: basic realm=\"lower\"", 0, "lower"},
        {"WWW-Authenticate: BASIC realm=\"a\\\\b\"", 0, "a\\b"},
        {"WWW-Authenticate: Basic charset=\"UTF-8\", realm=\"second\"", 0, "UTF-8"},
        {"WWW-Authenticate: Basic realm=\"open to the end", 0, "open to the end"},
        {"WWW-Authenticate: Basic realm=\"ends in \\", 0, "ends in "},
        {"WWW-Authenticate: Basic", 0, "h.test"},
        {"WWW-Authenticate: Digest realm=\"x\", nonce=\"y\"", 0, "<none>"},
        {"WWW-Authenticate: Negotiate", 0, "<none>"},
        {"X-Other: 1", 0, "h.test"},
        {"Proxy-Authenticate: Basic realm=\"the proxy\"", 1, "the proxy"},
        {"Proxy-Authenticate: Basic", 1, "proxy.test:8080"},
        // A server's own field does not speak for the proxy.
        {"WWW-Authenticate: Basic realm=\"server\"", 1, "proxy.test:8080"},
    };
    for (const row &r : rows) {
        std::string header = std::string("HTTP/1.1 401 No\r\n") + r.field + "\r\n\r\n";
        EXPECT_EQ(take(auth_realm_of_reply("http://h.test/x", header.c_str(), r.proxy)), r.realm) << r.field;
    }
}

TEST_F(BasicAuth, StoredCredentialGoesOnlyToItsSchemeHostPortAndDirectory) {
    remember_credential("http://h.test/docs/x.html", "r", "alice", "pw", 0);
    remember_credential("http://top.test/index.html", "r", "bob", "pw2", 0);
    remember_credential("https://h.test/secure/", "r", "carol", "pw3", 0);
    struct row {
        const char *url, *line;
    } rows[] = {
        {"http://h.test/docs/a/b.html", "alice:pw"},
        {"http://H.TEST:80/docs/", "alice:pw"},
        {"http://h.test/other.html", nullptr},
        {"http://h.test/docs", nullptr},
        {"http://h.test/Docs/x", nullptr},
        {"http://h.test:8080/docs/x", nullptr},
        {"https://h.test:80/docs/x", nullptr},
        {"http://h.test:443/secure/x", nullptr},
        {"https://h.test/secure/x", "carol:pw3"},
        {"http://top.test/", "bob:pw2"},
        {"http://top.test/any/deep/path?q=/x", "bob:pw2"},
        {"http://elsewhere.test/docs/x.html", nullptr},
        // The URL's own user wins over every stored credential.
        {"http://dave@h.test/docs/x", "dave:"},
        {"http://dave:s%3a@h.test/other", "dave:s:"}, // sent decoded
    };
    for (const row &r : rows) EXPECT_EQ(lines(r.url), r.line ? auth_line(r.line) : "<none>") << r.url;
}

TEST_F(BasicAuth, SameRealmReplacesAnotherRealmStays) {
    remember_credential("http://h.test/a/", "r", "first", "1", 0);
    remember_credential("http://h.test/a/", "r", "second", "2", 0);
    EXPECT_EQ(list_size(credential_list), 1);
    EXPECT_EQ(lines("http://h.test/a/x"), auth_line("second:2"));
    remember_credential("http://h.test/a/", "other realm", "third", "3", 0);
    EXPECT_EQ(list_size(credential_list), 2);
    EXPECT_EQ(lines("http://h.test/a/x"), auth_line("third:3"));
    // The same realm on another port or scheme is another credential.
    remember_credential("http://h.test:81/a/", "r", "fourth", "4", 0);
    remember_credential("https://h.test/a/", "r", "fifth", "5", 0);
    EXPECT_EQ(list_size(credential_list), 4);
    EXPECT_EQ(lines("http://h.test/a/x"), auth_line("third:3"));
}

TEST_F(BasicAuth, ReuseWidensToTheRefusedDirectoryOnce) {
    remember_credential("http://h.test/a/x.html", "r", "alice", "pw", 0);
    remember_credential("http://h.test/b/", "other", "bob", "pw2", 0);
    EXPECT_EQ(lines("http://h.test/c/y.html"), "<none>");
    EXPECT_EQ(reuse_credential("http://h.test/c/y.html", "r"), 0);
    EXPECT_EQ(lines("http://h.test/c/z.html"), auth_line("alice:pw"));
    EXPECT_STREQ(static_cast<credential *>(credential_list.next)->user, "alice");
    // Sent and refused: the user has to be asked.
    EXPECT_EQ(reuse_credential("http://h.test/c/y.html", "r"), -1);
    EXPECT_EQ(reuse_credential("http://h.test/d/", "no such realm"), -1);
    EXPECT_EQ(reuse_credential("https://h.test/d/", "r"), -1);
    EXPECT_EQ(reuse_credential("http://h.test:8080/d/", "r"), -1);
}

TEST_F(BasicAuth, ProxyCredentialGoesFirstToItsProxyOnly) {
    std::strcpy(http_proxy, "proxy.test");
    remember_credential("http://h.test/docs/x", "pr", "pu", "pp", 1);
    remember_credential("http://h.test/docs/x", "r", "alice", "pw", 0);
    ASSERT_EQ(list_size(credential_list), 2);
    const credential *p = static_cast<credential *>(credential_list.prev);
    EXPECT_EQ(p->proxy, 1);
    EXPECT_STREQ(p->host, "proxy.test");
    EXPECT_EQ(p->port, 3128);
    EXPECT_EQ(p->directory, nullptr);
    std::string proxy_line = "Proxy-Authorization: Basic " + b64("pu:pp") + "\r\n";
    EXPECT_EQ(lines("proxy://proxy.test:3128/http://h.test/docs/y"), proxy_line + auth_line("alice:pw"));
    EXPECT_EQ(lines("proxy://PROXY.test/http://h.test/other"), proxy_line);
    EXPECT_EQ(lines("proxy://proxy.test:3129/http://h.test/docs/y"), auth_line("alice:pw"));
    EXPECT_EQ(lines("proxy://proxy.test:3128/http://u:v@h.test/"), proxy_line + auth_line("u:v"));
    // A direct request never carries the proxy's secret.
    EXPECT_EQ(lines("http://proxy.test:3128/docs/y"), "<none>");

    // https goes through the same proxy (in a tunnel); without a proxy there
    // is nothing to log in to.
    remember_credential("https://h.test/", "pr2", "x", "y", 1);
    EXPECT_EQ(list_size(credential_list), 3);
    EXPECT_EQ(lines("proxy://proxy.test:3128/https://h.test/"), "Proxy-Authorization: Basic " + b64("x:y") + "\r\n");
    http_proxy[0] = 0;
    remember_credential("http://h.test/", "pr3", "x", "y", 1);
    EXPECT_EQ(list_size(credential_list), 3);
}

} // namespace
