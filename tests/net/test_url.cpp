// URL syntax, the protocol table's accessors, joining, cleaning paths,
// guessing typed text and the listing conversions.
#include <gtest/gtest.h>

#include <string>

#include "core/zivra.h"
#include "net/local_file.h"
#include "net/url.h"
#include "script/javascript_url.h"

namespace {

// Takes a heap string from the allocator and gives it back as std::string.
std::string take(char *s) {
    if (!s) return "(null)";
    std::string r = s;
    mem_free(s);
    return r;
}

struct parts {
    int ok;
    std::string user, password, host, port, data;
    bool has_user, has_password, has_port;
};

parts split(const char *url) {
    const char *user, *password, *host, *port, *data;
    int ul, pl, hl, ptl, dl;
    parts p{};
    p.ok = split_url(url, nullptr, &user, &ul, &password, &pl, &host, &hl, &port, &ptl, &data, &dl, nullptr);
    if (user) p.user.assign(user, ul);
    if (password) p.password.assign(password, pl);
    if (host) p.host.assign(host, hl);
    if (port) p.port.assign(port, ptl);
    if (data) p.data.assign(data, dl);
    p.has_user = user, p.has_password = password, p.has_port = port;
    return p;
}

TEST(SplitUrl, SyntaxCases) {
    const struct {
        const char *url;
        int ok;
        const char *user, *password, *host, *port, *data; // null: absent
    } cases[] = {
        {"http://h", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"http://h/", 0, nullptr, nullptr, "h", nullptr, ""},
        {"http://h?x", 0, nullptr, nullptr, "h", nullptr, "?x"},
        {"http://h:80?x", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"http:///p", 0, nullptr, nullptr, "", nullptr, "p"},
        {"http://a@b@c/d", 0, "a@b", nullptr, "c", nullptr, "d"},
        {"http://u:p@h/", 0, "u", "p", "h", nullptr, ""},
        {"http://u@h:8/", 0, "u", nullptr, "h", "8", ""},
        {"http://h:/x", 0, nullptr, nullptr, "h", "", "x"},
        {"http://h:8x/", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"mailto:joe@example.org", 0, "joe", nullptr, "example.org", nullptr, ""},
        {"telnet://h:23", 0, nullptr, nullptr, "h", "23", ""},
        {"file://C:/d/x", 0, nullptr, nullptr, nullptr, nullptr, "C:/d/x"},
        {"file:x", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"javascript:f(1)", 0, nullptr, nullptr, nullptr, nullptr, "f(1)"},
        {"HTTP://H/", 0, nullptr, nullptr, "H", nullptr, ""},
        {"htt://h/", 0, nullptr, nullptr, "h", nullptr, ""},
        {"://x", 0, nullptr, nullptr, nullptr, nullptr, "x"},
        {"news:x", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"a/b:c", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"nocolon", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        // IPv6 addresses: the colons inside the brackets are not the port's.
        {"http://[::1]:8080/x", 0, nullptr, nullptr, "[::1]", "8080", "x"},
        {"http://[::1]/", 0, nullptr, nullptr, "[::1]", nullptr, ""},
        {"http://u:p@[fe80::1]:21/?q", 0, "u", "p", "[fe80::1]", "21", "?q"},
        {"ftp://[2001:db8::7]?x", 0, nullptr, nullptr, "[2001:db8::7]", nullptr, "?x"},
        {"http://[::1]", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"http://[::1/", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"http://[::1]x/", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"http://[::1]:8x/", -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        parts p = split(c.url);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_FALSE(p.has_user || p.has_port) << "outputs are cleared on failure";
            EXPECT_EQ(p.data, "");
            continue;
        }
        EXPECT_EQ(p.has_user, c.user != nullptr);
        EXPECT_EQ(p.has_password, c.password != nullptr);
        EXPECT_EQ(p.has_port, c.port != nullptr);
        if (c.user) { EXPECT_EQ(p.user, c.user); }
        if (c.password) { EXPECT_EQ(p.password, c.password); }
        EXPECT_EQ(p.host, c.host ? c.host : "");
        if (c.port) { EXPECT_EQ(p.port, c.port); }
        EXPECT_EQ(p.data, c.data);
    }
    EXPECT_EQ(split_url(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr),
              -1);
}

TEST(SplitUrl, PostPartFollowsTheMarker) {
    const char *url = "http://h/p\001text/plain\n4142";
    const char *data, *post;
    int dl;
    ASSERT_EQ(split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data,
                        &dl, &post),
              0);
    EXPECT_EQ(std::string(data, dl), "p");
    EXPECT_STREQ(post, "text/plain\n4142");
    EXPECT_NE(url_connection_handler("file:///x"), nullptr);
    EXPECT_EQ(url_connection_handler("file:///x\001text/plain\n41"), nullptr) << "file takes no POST";
}

TEST(ProtocolTable, MatchingByPrefixAndByWholeName) {
    EXPECT_EQ(find_protocol_by_scheme("http", 4), 1) << "'http' meets the https row first";
    EXPECT_EQ(find_protocol_by_scheme("ft", 2), 4);
    EXPECT_EQ(find_protocol_by_scheme("", 0), 0);
    EXPECT_EQ(find_protocol_by_scheme("httpss", 6), -1);
    EXPECT_EQ(find_protocol_by_scheme("JavaScript", 10), 11);

    int port = 7, post = 7;
    connection_handler_fn ch = nullptr;
    external_handler_fn eh = nullptr;
    ASSERT_EQ(protocol_by_name("FTP", &port, &ch, &eh, &post), 0);
    EXPECT_EQ(port, 21);
    EXPECT_EQ(post, 0);
    port = 7;
    EXPECT_EQ(protocol_by_name("ft", &port, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(port, 7) << "nothing is written on failure";
    ASSERT_EQ(protocol_by_name("javascript", nullptr, nullptr, &eh, nullptr), 0);
    EXPECT_EQ(eh, javascript_url_handler);
    ASSERT_EQ(protocol_by_name("file", nullptr, &ch, nullptr, nullptr), 0);
    EXPECT_EQ(ch, file_connection_handler);
}

TEST(UrlAccessors, AnswersForEachPart) {
    EXPECT_EQ(take(url_scheme("HTTP://H/")), "HTTP");
    EXPECT_EQ(url_port("HTTP://H/"), 80);
    EXPECT_EQ(take(url_scheme("http://h")), "(null)");

    EXPECT_EQ(take(url_host_and_port("http://u:p@h:81/x")), "u:p@h:81");
    EXPECT_EQ(take(url_host_and_port("http://h/x")), "h");
    EXPECT_EQ(take(url_host_and_port("http://h")), "(null)");
    EXPECT_EQ(take(url_host("http://h")), "") << "never null";
    EXPECT_EQ(take(url_host("https://www.example.org:8443/")), "www.example.org");
    EXPECT_EQ(take(url_host("http://[::1]:8/")), "[::1]");
    EXPECT_EQ(take(url_host_for_lookup("http://[::1]:8/")), "::1");
    EXPECT_EQ(take(url_host_for_lookup("http://h.test/")), "h.test");
    EXPECT_EQ(take(url_host_and_port("http://[::1]:8/x")), "[::1]:8");
    EXPECT_EQ(url_port("http://[::1]:8/"), 8);
    EXPECT_EQ(url_port("https://[::1]/"), 443);
    EXPECT_EQ(take(url_user("http://h/")), "");
    EXPECT_EQ(take(url_user("http://h")), "(null)");
    EXPECT_EQ(take(url_password("ftp://u:secret@h/")), "secret");
    EXPECT_EQ(take(url_port_text("http://h:/x")), "");
    EXPECT_EQ(take(url_port_text("http://h/x")), "(null)");

    const struct {
        const char *url;
        int port;
    } ports[] = {
        {"http://h:/x", 80},           {"http://h:0/", 80},    {"http://h:99999999999999999999/", 80},
        {"http://h:8080/", 8080},      {"http://h:70000/", 70000}, {"https://h/", 443},
        {"htt://h/", -1},              {"http://h", -1},       {"mailto:x@y", 0},
        {"http://h:2147483647/", 80},  {"http://h:2147483646/", 2147483646},
    };
    for (auto p : ports) EXPECT_EQ(url_port(p.url), p.port) << p.url;

    EXPECT_EQ(url_connection_handler("htt://h/"), nullptr);
    EXPECT_EQ(url_external_handler("javascript:f(1)"), javascript_url_handler);
    EXPECT_EQ(url_external_handler("http://h/"), nullptr);
    EXPECT_STREQ(get_url_data("javascript:f(1)"), "f(1)");
    EXPECT_EQ(get_url_data("http://h"), nullptr);
}

TEST(UrlAccessors, UserAndPasswordDecodedOnce) {
    const struct {
        const char *url, *user, *password;
    } cases[] = {
        {"http://u:p%40ss%3Aw%20rd@h/", "u", "p@ss:w rd"},
        {"ftp://a%2Fb:%2F%23%3F@h/", "a/b", "/#?"},
        {"smb://us%65r:%2541@h/s/", "user", "%41"},     // decoded once only
        {"http://u:50%-off%zz%4@h/", "u", "50%-off%zz%4"}, // no escape: kept
        {"http://u:a%00b@h/", "u", "a%00b"},               // a NUL cannot be held
        {"http://h/", "", ""},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(take(url_user_decoded(k.url)), k.user) << k.url;
        EXPECT_EQ(take(url_password_decoded(k.url)), k.password) << k.url;
    }
    EXPECT_EQ(take(url_user("http://u%41:p@h/")), "u%41") << "the raw accessor is unchanged";
}

TEST(UrlAccessors, PathEndCharacters) {
    EXPECT_EQ(is_path_end_char("HTTP://h/a?b", '?'), 1);
    EXPECT_EQ(is_path_end_char("https://h/a?b", '?'), 0);
    EXPECT_EQ(is_path_end_char(nullptr, ';'), 1);
    EXPECT_EQ(is_path_end_char("file:///a", ';'), 0);
    EXPECT_EQ(is_path_end_char("file:///a", '#'), 1);
    EXPECT_EQ(is_path_end_char("file:///a", post_marker), 1);
    EXPECT_EQ(is_path_end_char(nullptr, 'a'), 0);
}

std::string resolve(const char *base, const char *r) { return take(resolve_relative_url(base, r)); }

TEST(RelativeUrls, Resolution) {
    const struct {
        const char *base, *ref, *result;
    } cases[] = {
        {"http://h/a/b", "c/d", "http://h/a/c/d"},
        {"http://h/a/b", "../x", "http://h/x"},
        {"http://h/a/b", "/y", "http://h/y"},
        {"http://h/a/b", "#f", "http://h/a/b#f"},
        {"http://h/a/b#old", "#f", "http://h/a/b#f"},
        {"http://h/a?x=2", "?q=1", "http://h/a?q=1"},
        {"https://h/a", "//g/p", "https://g/p"},
        {"https://h/a", "//g", "https://g/"},
        {"http://h/a", "//g#top", "http://g/#top"},
        {"http://h/a/b", "ftp://x/y", "ftp://x/y"},
        {"http://h/a/b", "http://g", "http://g/"},
        {"http://h/a/b", "http://g#top", "http://g/#top"},
        {"http://h/a/b?q", ";p", "http://h/a/b;p"},
        {"http://h?x", "c", "http://h/c"},
        {"file:///home/u/", "x.html", "file:///home/u/x.html"},
        {"file:///home/u/d/", "../e", "file:///home/u/e"},
        {"http://h/a/", "proxy://evil/x", "http://h/a/proxy://evil/x"},
        {"http://h/a/", "mailto:a@b.c", "mailto:a@b.c"},
        {"http://h/a/", "MAILTO:a@b.c?subject=hi", "MAILTO:a@b.c?subject=hi"},
        {"http://[::1]:8/a/b", "../c", "http://[::1]:8/c"},
        {"http://[::1]:8/a/b", "/d?q", "http://[::1]:8/d?q"},
        {"http://[::1]:8/a/b", "//[::2]:9/x", "http://[::2]:9/x"},
        {"http://[::1]:8/a/b", "//[::2]", "http://[::2]/"},
    };
    for (auto c : cases) EXPECT_EQ(resolve(c.base, c.ref), c.result) << c.base << " + " << c.ref;
}

TEST(RelativeUrlsDeath, BadBaseIsAnInternalError) {
    EXPECT_DEATH(free(resolve_relative_url("nothing", "x")), "bad base url: nothing");
}

std::string normalized(const char *url) {
    char *u = static_cast<char *>(mem_alloc(static_cast<long>(std::strlen(url)) + 2));
    std::strcpy(u, url);
    normalize_url_path(u);
    return take(u);
}

TEST(RelativeUrls, Normalizing) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"http://h/a/..", "http://h/"},
        {"http://h/../x", "http://h/x"},
        {"http://h/a?b/../c", "http://h/a?b/../c"},
        {"http://h/a/b/../../../c", "http://h/c"},
        {"file://C:\\a\\..\\b", "file://C:\\b"},
        {"http://h/a\\..\\b", "http://h/a\\..\\b"},
        {"javascript:a/../b", "javascript:a/../b"},
        {"http://h", "http://h"},
        {"http://h?x", "http://h/?x"},
        {"http://h/a#x/../y", "http://h/a#x/../y"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"mailto:a@b.c?cc=d@e/../f", "mailto:a@b.c?cc=d@e/../f"},
    };
    for (auto c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
}

std::string guess(const char *text, const char *dir = "/home/u") { return take(guess_url(text, dir)); }

TEST(UrlGuessing, TypedText) {
    const struct {
        const char *text, *url;
    } cases[] = {
        {"a.b.org", "http://a.b.org/"},
        {"ftp.a.uk", "ftp://ftp.a.uk/"},
        {"user@h", "ftp://user@h/"},
        {"10.0.0.1", "http://10.0.0.1/"},
        {"readme.txt", "file:///home/u/readme.txt"},
        {"http:h", "http://h/"},
        {"news:x", "(null)"},
        {"  www.example.com/a/../b", "http://www.example.com/b"},
        {"proxy://p/x", "(null)"},
        {"http://h", "http://h/"},
        {"http://h#f", "http://h/#f"},
        {"http://h/x", "http://h/x"},
        {"/etc/motd", "file:///etc/motd"},
        {"file:///tmp/../etc", "file:///etc"},
        {"docs/a:b", "file:///home/u/docs/a:b"},
        {"x\001post", "(null)"},
        {"[::1]:8080", "http://[::1]:8080/"},
        {"[fe80::1]/a", "http://[fe80::1]/a"},
        {"http://[::1]", "http://[::1]/"},
        {"[::1", "(null)"},
        {"[::1]x", "(null)"},
    };
    for (auto c : cases) EXPECT_EQ(guess(c.text), c.url) << c.text;
}

TEST(UrlPieces, FragmentsAndFileNames) {
    char *u = copy_text("http://h/p#f\001text/plain\n41");
    EXPECT_EQ(take(take_url_fragment(u)), "f");
    EXPECT_STREQ(u, "http://h/p\001text/plain\n41");
    EXPECT_EQ(take_url_fragment(u), nullptr);
    mem_free(u);
    u = copy_text("http://h/p\001a#b");
    EXPECT_EQ(take_url_fragment(u), nullptr) << "a '#' behind the marker is body";
    mem_free(u);

    const struct {
        const char *url, *name;
    } names[] = {
        {"http://h/a/b.html?x=/y", "b.html"}, {"http://h/", ""},
        {"file:///c/d\\e.txt", "e.txt"},     {"http://h/a\\b", "a\\b"},
        {"notaurl/x", "x"},                   {"https://h/a/b?c", "b?c"},
    };
    for (auto n : names) {
        const char *s;
        int l;
        url_file_name(n.url, &s, &l);
        EXPECT_EQ(std::string(s, l), n.name) << n.url;
    }
}

std::string converted(const char *text, int mode) {
    char *s = new_growing_string();
    int l = 0;
    convert_url_text(&s, &l, text, static_cast<int>(std::strlen(text)), mode);
    return take(s);
}

TEST(UrlText, Conversions) {
    EXPECT_EQ(converted("a%20b<", -1), "a b&#60;");
    EXPECT_EQ(converted("50%#", 1), "50%25%23");
    EXPECT_EQ(converted("a\"&/<>b", 0), "a&#34;&#38;&#47;&#60;&#62;b");
    EXPECT_EQ(converted("a%3cb%3E", -2), "a<b>");
    EXPECT_EQ(converted("%3Cscript%3E", -1), "&#60;script&#62;") << "decoded bytes are escaped too";
    EXPECT_EQ(converted("%0a%41%4", -2), "A%4") << "decoded control bytes go; a short tail stays";
    EXPECT_EQ(converted("%4z!", -2), "@!") << "a second byte that is no digit adds nothing";
    EXPECT_EQ(converted("t\tx\n", 0), "tx");
    EXPECT_EQ(converted("%zz", -1), "%zz");
}

} // namespace
