// Loading from a real nginx on 127.0.0.1: plain files, chunked replies,
// redirect chains, a 404, keep-alive and TLS with a test CA.
#include <gtest/gtest.h>

#include <regex>

#include "tests/net/http_fixture.h"

namespace {

class Nginx : public HttpTest {
  protected:
    peers::nginx_peer nginx;
    std::string big;
    void SetUp() override {
        HttpTest::SetUp();
        // A redirect to a name with bytes from 0x80 up, as servers write it,
        // and the request line's target as nginx received it.
        ASSERT_TRUE(nginx.start("  location = /to-cafe { return 302 /caf\xC3\xA9.html; }\n"
                                "  location /echo/ { return 200 $request_uri; }\n"))
            << "nginx did not start";
        setenv("SSL_CERT_FILE", nginx.tls.ca().c_str(), 1);
        big.resize(300000);
        for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 7919) >> 5);
        nginx.dir.write("root/big.bin", big);
        nginx.dir.write("root/hello.txt", "hello from nginx\n");
        nginx.dir.write("root/caf\xC3\xA9.html", "caf\xC3\xA9\n");
        nginx.dir.write("root/chunked/page.html", "<p>before <!--# echo var=\"x\" default=\"middle\" --> after</p>\n");
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        HttpTest::TearDown();
    }
    std::string https(int port, const std::string &path) {
        return "https://localhost:" + std::to_string(port) + path;
    }
};

TEST_F(Nginx, PlainFilesChunkedAndNotFound) {
    fetch_result f = fetch(nginx.url("/hello.txt"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "hello from nginx\n");
    f = fetch(nginx.url("/big.bin"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_TRUE(f.body == big) << "body of " << f.body.size() << " bytes differs";
    f = fetch(nginx.url("/chunked/page.html"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "<p>before middle after</p>\n");
    f = fetch(nginx.url("/missing"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.code, 404);
}

// A link to "café.html" on a UTF-8 page holds the name's UTF-8 bytes; the
// server finds the file only when they are escaped on the wire.
TEST_F(Nginx, NamesWithBytesFromHexEightyUpReachTheirFile) {
    for (const char *path : {"/caf\xC3\xA9.html", "/caf%C3%A9.html", "/to-cafe"}) {
        fetch_result f = fetch(nginx.url(path));
        EXPECT_EQ(f.state, objreq_finished) << path;
        EXPECT_EQ(f.code, 200) << path;
        EXPECT_EQ(f.body, "caf\xC3\xA9\n") << path;
    }
    EXPECT_EQ(fetch(nginx.url("/echo/caf\xC3\xA9.html?q=\xD0\x9F")).body, "/echo/caf%C3%A9.html?q=%D0%9F");
}

TEST_F(Nginx, KeepAliveSocketIsReused) {
    EXPECT_EQ(fetch(nginx.url("/hello.txt")).state, objreq_finished);
    EXPECT_EQ(connection_info(8), 1);
    EXPECT_EQ(fetch(nginx.url("/big.bin")).body.size(), big.size());
    EXPECT_EQ(connection_info(8), 1);
}

TEST_F(Nginx, RedirectChainsEndAfterTen) {
    fetch_result f = fetch(nginx.url("/chain/10"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "end of chain");
    EXPECT_EQ(f.url, nginx.url("/chain/0"));
    f = fetch(nginx.url("/chain/11"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_cyclic_redirect);
}

TEST_F(Nginx, TlsVerifiesTheServer) {
    fetch_result f = fetch(https(nginx.https_port, "/big.bin"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_TRUE(f.body == big) << "body of " << f.body.size() << " bytes differs";
    EXPECT_TRUE(std::regex_match(f.cipher, std::regex("[0-9]+-bit TLSv1\\.[23] [A-Z0-9_-]+"))) << f.cipher;
    // A TLS connection never goes to the keep-alive list.
    EXPECT_EQ(connection_info(8), 0);

    f = fetch(https(nginx.wrong_name_port, "/hello.txt"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_tls_error);
    EXPECT_EQ(f.body, "");
}

TEST_F(Nginx, UnknownHostsAndRefusedPorts) {
    fetch_result f = fetch("http://no-such-host.test/");
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_host_not_found);
    f = fetch("http://127.0.0.1:" + std::to_string(peers::free_port()) + "/");
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, -ECONNREFUSED);
}

} // namespace
