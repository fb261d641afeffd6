// File URLs through the scheduler into the cache, and the generated
// directory listings, in a temporary directory with the time zone fixed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "net/local_file.h"
#include "net/url.h"
#include "net_fixture.h"

namespace {

// The title's form of a directory path: HTML escapes only.
std::string convert_path_for_check(const std::string &p) {
    char *s = new_growing_string();
    int l = 0;
    convert_url_text(&s, &l, p.c_str(), static_cast<int>(p.size()), 0);
    std::string r = s;
    mem_free(s);
    return r;
}

class LocalFileTest : public NetTest {
  protected:
    std::string dir;
    connection_listener l{};
    int final_state = 1;

    void SetUp() override {
        NetTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        char tmpl[] = "/tmp/zivra-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        l.data = this;
        l.end_callback = [](connection_listener *l, void *d) {
            if (l->state < 0) static_cast<LocalFileTest *>(d)->final_state = l->state;
        };
    }
    void TearDown() override {
        NetTest::TearDown();
        std::string cmd = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    void write_file(const std::string &name, const std::string &bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Loads the URL and answers the final state; the entry is in l.cached.
    int load(const std::string &url, int cache_mode = 0) {
        final_state = 1;
        queue_url_load(url.c_str(), nullptr, &l, 0, cache_mode);
        run_deferred_calls();
        return final_state;
    }
    std::string body() {
        cached_document *e = l.cached;
        std::string r;
        int64_t at = 0;
        fragment *f;
        foreach (fragment, f, e->fragments) {
            EXPECT_EQ(f->offset, at) << "the data runs without gaps";
            r += std::string(f->data, f->length);
            at += f->length;
        }
        EXPECT_EQ(e->length, at);
        return r;
    }
};

TEST_F(LocalFileTest, FilesLoadWholeWithAnEmptyHeader) {
    std::string big;
    for (int i = 0; i < 300000; i++) big += static_cast<char>('a' + i % 23);
    write_file("big.bin", big);
    write_file("empty", "");
    EXPECT_EQ(load("file://" + path("big.bin")), state_ok);
    EXPECT_TRUE(body() == big);
    EXPECT_STREQ(l.cached->header, "");
    EXPECT_EQ(l.cached->incomplete, 0);
    EXPECT_GT(list_size(l.cached->fragments), 1) << "streamed in pieces, not one block";

    EXPECT_EQ(load("file://" + path("empty")), state_ok);
    EXPECT_EQ(body(), "");
    EXPECT_STREQ(l.cached->header, "");

    // A reload of a file that shrank leaves nothing of the old version.
    write_file("big.bin", "short");
    EXPECT_EQ(load("file://" + path("big.bin"), 3), state_ok);
    EXPECT_EQ(body(), "short");
}

TEST_F(LocalFileTest, PathsKeepColonsAndDecodePercents) {
    write_file("a:b", "colon");
    EXPECT_EQ(load("file://" + path("a:b")), state_ok);
    EXPECT_EQ(body(), "colon");
    char *p = local_path_of_url("file:///home/u/a:b");
    EXPECT_STREQ(p, "/home/u/a:b");
    mem_free(p);
    p = local_path_of_url("file:///x%20y%23z%0a");
    EXPECT_STREQ(p, "/x y#z");
    mem_free(p);
}

TEST_F(LocalFileTest, FailuresEndWithTheirCodes) {
    EXPECT_EQ(load("file://" + path("missing")), -ENOENT);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(load("file://" + path("fifo")), state_unknown_file_type);
    if (geteuid() != 0) {
        write_file("secret", "x");
        chmod(path("secret").c_str(), 0);
        EXPECT_EQ(load("file://" + path("secret")), -EACCES);
    }
    net_anonymous() = 1;
    write_file("ok", "x");
    EXPECT_EQ(load("file://" + path("ok")), state_bad_url);
}

TEST_F(LocalFileTest, ADirectoryWithoutSlashRedirects) {
    mkdir(path("sub").c_str(), 0700);
    EXPECT_EQ(load("file://" + path("sub")), state_ok);
    EXPECT_EQ(std::string(l.cached->redirect), "file://" + path("sub") + "/");
    EXPECT_EQ(l.cached->redirect_get, 1);
    EXPECT_EQ(l.cached->incomplete, 0);
}

TEST_F(LocalFileTest, ListingsSortAndShowColumns) {
    write_file("b", "12345");
    mkdir(path("a").c_str(), 0700);
    ASSERT_EQ(symlink("nowhere", path("c-dangling").c_str()), 0);
    ASSERT_EQ(symlink("a", path("d-link").c_str()), 0);
    struct timeval old[2] = {{1042588800 + 3600 * 13 + 60 * 7, 0}, {1042588800 + 3600 * 13 + 60 * 7, 0}};
    utimes(path("b").c_str(), old); // 15 January 2003
    ASSERT_EQ(load("file://" + dir + "/"), state_ok);
    EXPECT_STREQ(l.cached->header, "\r\nContent-Type: text/html\r\n");
    std::string page = body();
    std::string title = convert_path_for_check(dir + "/");
    EXPECT_EQ(page.rfind("<html><head><title>" + title + "</title></head><body><h2>Directory " + title +
                             "</h2><pre>",
                         0),
              0u)
        << page;
    size_t up = page.find(">..</a>"), a = page.find(">a</a>"), d = page.find(">d-link</a>"),
           b = page.find(">b</a>"), c = page.find(">c-dangling</a>");
    ASSERT_NE(up, std::string::npos);
    EXPECT_TRUE(up < a && a < d && d < b && b < c) << page;
    EXPECT_NE(page.find("\n-        5 Jan 15  2003 <a href=\"b\">b</a>\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"a/\">a</a>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"d-link/\">"), std::string::npos) << "links show what they point at";
    EXPECT_NE(page.find("\n?                       <a href=\"c-dangling\">"), std::string::npos) << page;
    EXPECT_EQ(page.find("href=\".\""), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 21), "</pre></body></html>\n");
}


// HTML character references back to bytes, as a parser reads the page.
std::string unescape(const std::string &s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        if (s.compare(i, 2, "&#") == 0) {
            size_t semi = s.find(';', i);
            r += static_cast<char>(std::stoi(s.substr(i + 2, semi - i - 2)));
            i = semi;
        } else {
            r += s[i];
        }
    }
    return r;
}

TEST_F(LocalFileTest, NamesShowAsThemselvesAndTheirLinksOpenThem) {
    const char *names[] = {"<b>", "a\"b", "50%#x", "javascript:alert(1)", "q?x;y", "&amp;"};
    for (const char *n : names) write_file(n, std::string("content of ") + n);
    std::string base = "file://" + dir + "/";
    ASSERT_EQ(load(base), state_ok);
    std::string page = body();
    std::regex link("<a href=\"([^\"]*)\">([^<]*)</a>");
    int checked = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
        std::string href = unescape((*it)[1]), shown = unescape((*it)[2]);
        if (shown == "..") continue;
        SCOPED_TRACE(shown);
        EXPECT_EQ((*it)[2].str().find_first_of("<>\""), std::string::npos) << "escaped in the page";
        char *url = resolve_relative_url(base.c_str(), href.c_str());
        EXPECT_EQ(compare_prefix_nocase(url, "file://"), 0) << url;
        char *p = local_path_of_url(url);
        EXPECT_EQ(std::string(p), path(shown));
        mem_free(p);
        EXPECT_EQ(load(url), state_ok);
        EXPECT_EQ(body(), "content of " + shown);
        mem_free(url);
        checked++;
    }
    EXPECT_EQ(checked, 6);
}

TEST_F(LocalFileTest, TitlesShowTheDirectoryAsItIsNamed) {
    mkdir(path("%41<x>").c_str(), 0700);
    ASSERT_EQ(load("file://" + dir + "/%2541%3Cx%3E/"), state_ok);
    std::string page = body();
    EXPECT_NE(page.find("&#47;%41&#60;x&#62;&#47;</title>"), std::string::npos) << page;
}

TEST(ListingColumns, TypeSizeAndDate) {
    setenv("TZ", "UTC", 1);
    tzset();
    auto line = [](const struct stat *st) {
        char *s = new_growing_string();
        int l = 0;
        append_type_letter(&s, &l, st);
        append_size_column(&s, &l, st);
        append_date_column(&s, &l, st);
        std::string r = s;
        mem_free(s);
        return r;
    };
    struct stat st{};
    st.st_mode = S_IFDIR | 0755;
    st.st_size = 512;
    st.st_mtime = 1042588800; // 15 January 2003
    EXPECT_EQ(line(&st), "d      512 Jan 15  2003 ");
    EXPECT_EQ(line(nullptr), "? " + std::string(9, ' ') + std::string(13, ' '));
    time_t now = time(nullptr);
    st.st_mode = S_IFREG;
    st.st_mtime = now + 1800;
    struct tm tm;
    gmtime_r(&st.st_mtime, &tm);
    char expect[16];
    strftime(expect, sizeof expect, "%b %e %H:%M", &tm);
    EXPECT_EQ(line(&st).substr(11), std::string(expect) + " ") << "30 minutes ahead shows the time";
    st.st_mtime = now + 7200;
    gmtime_r(&st.st_mtime, &tm);
    strftime(expect, sizeof expect, "%b %e  %Y", &tm);
    EXPECT_EQ(line(&st).substr(11), std::string(expect) + " ") << "two hours ahead shows the year";
    st.st_mode = S_IFIFO;
    EXPECT_EQ(line(&st)[0], 'p');
    st.st_mode = S_IFSOCK;
    EXPECT_EQ(line(&st)[0], 's');
    st.st_mode = S_IFCHR;
    EXPECT_EQ(line(&st)[0], 'c');
    st.st_mode = S_IFLNK;
    EXPECT_EQ(line(&st)[0], '?');
}

} // namespace
