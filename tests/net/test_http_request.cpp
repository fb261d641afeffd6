// The request bytes, as a scripted server receives them.
#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/config_files.h"
#include "net/http_request.h"
#include "tests/net/http_fixture.h"

namespace {

class HttpRequestBytes : public HttpTest {
  protected:
    // What the server was asked for the URL (with {PORT} its own port).
    std::string asked(const std::string &url_template, const char *referrer = nullptr, int cache_mode = 3,
                      fetch_result *out = nullptr) {
        peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
        std::string url = expand(url_template, server.port());
        fetch_result f;
        objreq *r = nullptr;
        run_loop([&] { start_objreq(nullptr, url.c_str(), referrer, 0, cache_mode, note_upcall, &f, &r); });
        if (out) {
            out->state = r->state;
            out->listener_state = r->listener.state;
        }
        drop_objreq(&r);
        run_deferred_calls();
        close_all_keepalive_sockets();
        std::vector<std::string> requests = server.requests();
        if (requests.empty()) return "";
        // The port goes back to its placeholder, so expected texts can name it.
        std::string request = requests[0], port = ":" + std::to_string(server.port());
        for (size_t at; (at = request.find(port)) != std::string::npos;) request.replace(at, port.size(), ":{PORT}");
        return request;
    }
    static std::string expand(std::string text, int port) {
        for (size_t at; (at = text.find("{PORT}")) != std::string::npos;) text.replace(at, 6, std::to_string(port));
        return text;
    }
    static std::string user_agent() {
        const char *v = strchr(zivra_version_text, ' ') + 1;
        return std::string("User-Agent: Zivra (") + v + "; " + system_description + ")\r\n";
    }
    static std::string line_after(const std::string &request, const std::string &name) {
        size_t at = request.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "<none>";
        at += 4 + name.size();
        return request.substr(at, request.find("\r\n", at) - at);
    }
};

TEST_F(HttpRequestBytes, DefaultGetByteForByte) {
    EXPECT_EQ(asked("http://127.0.0.1:{PORT}/dir/page.html?q=1"),
              "GET /dir/page.html?q=1 HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n" + user_agent() + "Accept: */*\r\n" +
                  accept_charset_line() + "Accept-Language: en, *;q=0.1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(std::string(accept_charset_line()).substr(0, 26), "Accept-Charset: us-ascii, ");
}

TEST_F(HttpRequestBytes, RequestTargets) {
    struct row {
        const char *url, *line;
    } rows[] = {
        {"http://127.0.0.1:{PORT}/a b", "GET /a%20b HTTP/1.1"},
        {"http://127.0.0.1:{PORT}/a\\b", "GET /a/b HTTP/1.1"},
        // Bytes from 0x80 up go as they are held, escaped: a URL on the wire is ASCII.
        {"http://127.0.0.1:{PORT}/caf\xE9", "GET /caf%E9 HTTP/1.1"},
        {"http://127.0.0.1:{PORT}/caf\xC3\xA9.html?q=\xD0\x9F", "GET /caf%C3%A9.html?q=%D0%9F HTTP/1.1"},
        {"http://127.0.0.1:{PORT}/a\tb\x7f", "GET /a%09b%7F HTTP/1.1"},
    };
    for (const row &r : rows) {
        std::string request = asked(r.url);
        EXPECT_EQ(request.substr(0, request.find("\r\n")), r.line) << r.url;
    }
}

TEST_F(HttpRequestBytes, OptionsAndHostFlags) {
    struct row {
        const char *name;
        std::function<void()> set;
        bool http10, accept_charset, accept_language;
    } rows[] = {
        {"http10 option", [] { http_bugs.http10 = 1; }, true, true, true},
        {"host flag 1", [] { add_host_flags("127.0.0.1", host_flag_http10); }, true, true, true},
        {"host flag 2", [] { add_host_flags("127.0.0.1", host_flag_no_accept_language); }, false, true, false},
        {"host flag 4", [] { add_host_flags("127.0.0.1", host_flag_no_accept_charset); }, false, false, true},
        {"no_accept_charset option", [] { http_bugs.no_accept_charset = 1; }, false, false, true},
    };
    for (const row &r : rows) {
        r.set();
        std::string request = asked("http://127.0.0.1:{PORT}/");
        EXPECT_EQ(request.find(" HTTP/1.0\r\n") != std::string::npos, r.http10) << r.name;
        EXPECT_EQ(request.find("Connection:") == std::string::npos, r.http10) << r.name;
        EXPECT_EQ(request.find("Accept-Charset:") != std::string::npos, r.accept_charset) << r.name;
        EXPECT_EQ(request.find("Accept-Language:") != std::string::npos, r.accept_language) << r.name;
        clear_host_blacklist();
        reset_options_for_tests();
    }
}

TEST_F(HttpRequestBytes, UserAgentAndReferer) {
    bounded_copy(fake_useragent, "Tester/1", sizeof fake_useragent);
    EXPECT_EQ(line_after(asked("http://127.0.0.1:{PORT}/"), "User-Agent"), "Tester/1");
    fake_useragent[0] = 0;

    const char *referrer = "http://joe:secret@127.0.0.1/from.html";
    struct row {
        int mode;
        const char *referrer;
        std::string line;
    } rows[] = {
        {0, referrer, "<none>"},
        {1, referrer, "http://127.0.0.1:{PORT}/to"},
        {2, referrer, "fake"},
        {3, referrer, "http://127.0.0.1/from.html"},
        {3, nullptr, "<none>"},
        {4, referrer, "http://127.0.0.1/from.html"},
        {4, "http://elsewhere.test/x", "<none>"},
        {3, "http://127.0.0.1/caf\xC3\xA9.html", "http://127.0.0.1/caf%C3%A9.html"},
    };
    bounded_copy(fake_referer, "fake", sizeof fake_referer);
    for (const row &r : rows) {
        http_referer = r.mode;
        EXPECT_EQ(line_after(asked("http://127.0.0.1:{PORT}/to", r.referrer), "Referer"), r.line) << r.mode;
    }

    // No user information in any Referer, whichever address it names.
    struct with_user_row {
        int mode;
        const char *url, *referrer, *line;
    } user_rows[] = {
        {1, "http://joe:secret@127.0.0.1:{PORT}/to", nullptr, "http://127.0.0.1:{PORT}/to"},
        {1, "http://joe@127.0.0.1:{PORT}/to", nullptr, "http://127.0.0.1:{PORT}/to"},
        {3, "http://127.0.0.1:{PORT}/to", "http://:secret@127.0.0.1/from", "http://127.0.0.1/from"},
        {4, "http://127.0.0.1:{PORT}/to", "http://joe:@127.0.0.1/from", "http://127.0.0.1/from"},
    };
    for (const with_user_row &r : user_rows) {
        http_referer = r.mode;
        EXPECT_EQ(line_after(asked(r.url, r.referrer), "Referer"), r.line) << r.url;
    }
}

TEST_F(HttpRequestBytes, PostBodies) {
    std::string r = asked("http://127.0.0.1:{PORT}/form\001text/plain\n41424");
    EXPECT_EQ(r.substr(0, 16), "POST /form HTTP/");
    EXPECT_EQ(line_after(r, "Content-Type"), "text/plain");
    EXPECT_EQ(line_after(r, "Content-Length"), "2");
    EXPECT_EQ(r.substr(r.size() - 6), "\r\n\r\nAB");
    r = asked("http://127.0.0.1:{PORT}/form\0016162");
    EXPECT_EQ(line_after(r, "Content-Type"), "<none>");
    EXPECT_EQ(r.substr(r.size() - 6), "\r\n\r\nab");
}

TEST_F(HttpRequestBytes, ThroughAProxy) {
    peers::scripted_server proxy({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
    std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    bounded_copy(http_proxy, address.c_str(), sizeof http_proxy);
    fetch_result f = fetch("http://joe:secret@elsewhere.test/a b\xC3\xA9");
    EXPECT_EQ(f.body, "ok");
    ASSERT_EQ(proxy.requests().size(), 1u);
    std::string r = proxy.requests()[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET http://elsewhere.test/a%20b%C3%A9 HTTP/1.1");
    EXPECT_EQ(line_after(r, "Host"), "elsewhere.test");
    EXPECT_EQ(line_after(r, "Proxy-Connection"), "Keep-Alive");
    EXPECT_EQ(r.find("secret"), std::string::npos);
}

TEST_F(HttpRequestBytes, ProxyOptionForms) {
    for (const char *form : {"127.0.0.1:{PORT}", "http://127.0.0.1:{PORT}", "127.0.0.1:{PORT}/", "HTTP://127.0.0.1:{PORT}/"}) {
        peers::scripted_server proxy({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
        bounded_copy(http_proxy, expand(form, proxy.port()).c_str(), sizeof http_proxy);
        fetch_result f = fetch("http://elsewhere.test/x");
        EXPECT_EQ(f.body, "ok") << form;
        ASSERT_EQ(proxy.requests().size(), 1u) << form;
        std::string r = proxy.requests()[0];
        EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET http://elsewhere.test/x HTTP/1.1") << form;
        close_all_keepalive_sockets();
    }
}

// Header values taken from URLs or pages never carry line ends.
TEST_F(HttpRequestBytes, ControlBytesInHeaderValuesRefuseTheRequest) {
    peers::scripted_server proxy({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
    std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    bounded_copy(http_proxy, address.c_str(), sizeof http_proxy);
    fetch_result f = fetch("http://evil\r\nX-Injected:1/");
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_bad_url);
    http_proxy[0] = 0;

    http_referer = 3;
    fetch_result g;
    EXPECT_EQ(asked("http://127.0.0.1:{PORT}/", "http://h/x\nX-Injected: 1", 3, &g), "");
    EXPECT_EQ(g.listener_state, state_bad_url);
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(HttpRequestBytes, CacheModesRevalidateAndReload) {
    struct row {
        int mode;
        bool if_modified, no_cache;
    } rows[] = {{1, true, false}, {2, true, false}, {3, false, false}, {4, false, true}};
    http_bugs.aggressive_cache = 0;
    for (const row &r : rows) {
        peers::scripted_server server({{{"HTTP/1.1 304 Not Modified\r\n\r\n"}}});
        std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/c";
        cached_document *e;
        get_or_create_cached_document(url.c_str(), &e);
        e->header = copy_text("HTTP/1.1 200 OK\r\nDate: Mon, 01 Jan 2024 00:00:00 GMT\r\n\r\n");
        e->incomplete = 0;
        e->expires = 1;
        fetch(url, r.mode);
        ASSERT_EQ(server.requests().size(), 1u) << r.mode;
        std::string request = server.requests()[0];
        EXPECT_EQ(line_after(request, "If-Modified-Since") == "Mon, 01 Jan 2024 00:00:00 GMT", r.if_modified)
            << r.mode;
        EXPECT_EQ(request.find("Pragma: no-cache\r\nCache-Control: no-cache\r\n") != std::string::npos, r.no_cache)
            << r.mode;
        close_all_keepalive_sockets();
        shrink_document_cache(MR_ALL);
    }
}

} // namespace
