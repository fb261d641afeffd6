// Basic authentication against a real nginx (auth_basic with a generated
// htpasswd): the URL's own user and password, a stored credential that
// answers a 401, and the 401 page as the result when nothing answers it.
#include <gtest/gtest.h>

#include "net/basic_auth.h"
#include "tests/net/http_fixture.h"

namespace {

constexpr const char *realm = "Zivra tests";

class NginxAuth : public HttpTest {
  protected:
    peers::nginx_peer nginx;
    void SetUp() override {
        HttpTest::SetUp();
        std::string line = peers::htpasswd_line("alice", "open-sesame.42");
        std::string odd = peers::htpasswd_line("b@b", "p@ss:w rd/#?");
        ASSERT_FALSE(line.empty() || odd.empty()) << "openssl passwd failed";
        nginx.dir.write("htpasswd", line + odd);
        nginx.dir.write("root/private/page.txt", "the private page\n");
        ASSERT_TRUE(nginx.start(std::string("location /private/ { auth_basic \"") + realm +
                                "\"; auth_basic_user_file " + nginx.dir.path + "/htpasswd; }\n"));
    }
    void TearDown() override {
        free_all_credentials();
        HttpTest::TearDown();
    }
    std::string with_user(const std::string &user_info, const std::string &path) const {
        return "http://" + user_info + "@127.0.0.1:" + std::to_string(nginx.http_port) + path;
    }
};

TEST_F(NginxAuth, UserAndPasswordInTheUrl) {
    fetch_result f = fetch(with_user("alice:open-sesame.42", "/private/page.txt"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.code, 200);
    EXPECT_EQ(f.body, "the private page\n");
    // Sent as they are and never stored.
    EXPECT_TRUE(list_empty(credential_list));

    for (const std::string &url : {with_user("alice:wrong", "/private/page.txt"), with_user("alice", "/private/page.txt"),
                                   nginx.url("/private/page.txt")}) {
        f = fetch(url);
        EXPECT_EQ(f.state, objreq_finished) << url;
        EXPECT_EQ(f.code, 401) << url;
        EXPECT_EQ(f.body.find("the private page"), std::string::npos) << url;
    }
}

// Bytes a URL cannot hold as they stand are escaped in it, and the server
// gets them decoded, once.
TEST_F(NginxAuth, EscapedUserAndPasswordAreDecoded) {
    fetch_result f = fetch(with_user("b%40b:p%40ss%3Aw%20rd%2F%23%3F", "/private/page.txt"));
    EXPECT_EQ(f.code, 200);
    EXPECT_EQ(f.body, "the private page\n");
    f = fetch(with_user("b%40b:p%2540ss%3Aw%20rd%2F%23%3F", "/private/page.txt"));
    EXPECT_EQ(f.code, 401) << "decoded only once";
}

TEST_F(NginxAuth, StoredCredentialAnswersTheChallenge) {
    // Stored for a deeper directory: not sent at first, then taken again
    // for the directory the server asked it for.
    remember_credential(nginx.url("/private/sub/x.html").c_str(), realm, "alice", "open-sesame.42", 0);
    fetch_result f = fetch(nginx.url("/private/page.txt"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.code, 200);
    EXPECT_EQ(f.body, "the private page\n");
    ASSERT_EQ(list_size(credential_list), 1);
    EXPECT_STREQ(static_cast<credential *>(credential_list.next)->directory, "private/");
}

TEST_F(NginxAuth, RefusedOrForeignCredentialGivesThe401Page) {
    struct row {
        const char *realm, *password;
    } rows[] = {{realm, "wrong"}, {"another realm", "open-sesame.42"}};
    for (const row &r : rows) {
        free_all_credentials();
        remember_credential(nginx.url("/private/").c_str(), r.realm, "alice", r.password, 0);
        remember_credential(nginx.url("/elsewhere/").c_str(), r.realm, "alice", r.password, 0);
        fetch_result f = fetch(nginx.url("/private/page.txt"));
        EXPECT_EQ(f.state, objreq_finished) << r.realm;
        EXPECT_EQ(f.code, 401) << r.realm;
    }
}

class ScriptedAuth : public HttpTest {
  protected:
    void TearDown() override {
        free_all_credentials();
        HttpTest::TearDown();
    }
};

// A stored server credential of the same realm would answer a 401; a 407
// is the proxy's to ask, and its page is the result.
TEST_F(ScriptedAuth, A407IsNotAnsweredFromTheStore) {
    peers::scripted_server server({{{"HTTP/1.1 407 Login\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                                     "Content-Length: 4\r\n\r\nnope"}},
                                   {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
    remember_credential(server.url("/deeper/x").c_str(), "p", "u", "p", 0);
    fetch_result f = fetch(server.url("/"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.code, 407);
    EXPECT_EQ(f.body, "nope");
    std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("Authorization"), std::string::npos) << asked[0];
}

// Re-sends with a stored credential count with the redirects: a server
// that keeps moving the protected page ends the request after ten.
TEST_F(ScriptedAuth, CredentialResendsCountAsRedirects) {
    std::vector<peers::scripted_reply> script;
    for (int i = 0; i < 6; i++) {
        script.push_back({{"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"}});
        script.push_back({{"HTTP/1.1 302 Moved\r\nLocation: /d" + std::to_string(i + 1) +
                           "/x\r\nContent-Length: 0\r\n\r\n"}});
    }
    peers::scripted_server server(script);
    remember_credential(server.url("/stored/").c_str(), "r", "u", "p", 0);
    fetch_result f = fetch(server.url("/d0/x"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_cyclic_redirect);
    std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), 11u);
    EXPECT_EQ(asked[0].find("Authorization"), std::string::npos);
    EXPECT_NE(asked[1].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos) << asked[1];
    EXPECT_EQ(asked[10].substr(0, 12), "GET /d5/x HT");
}

} // namespace
