// LIST output into HTML: the name column found by date, "<DIR>", size or
// last word, kept from line to line; names escaped in the page and in links.
#include <gtest/gtest.h>

#include "net/ftp_listing.h"
#include "tests/net/net_fixture.h"

namespace {

const std::string up = "<a href=\"../\">..</a>\n";

class FtpListing : public NetTest {
  protected:
    cached_document *e = nullptr;
    int64_t position = 0;
    int column = 0;
    int tries = 5;
    void SetUp() override {
        NetTest::SetUp();
        get_or_create_cached_document("ftp://h/d/", &e);
    }
    // Converts the bytes and answers what was consumed.
    int feed(const std::string &bytes, int final) {
        return ftp_listing_to_html(e, &position, &column, reinterpret_cast<const unsigned char *>(bytes.data()),
                                   static_cast<int>(bytes.size()), final, &tries);
    }
    std::string page() {
        std::string s;
        fragment *f;
        foreach (fragment, f, e->fragments) s.append(f->data, static_cast<size_t>(f->length));
        EXPECT_EQ(static_cast<int64_t>(s.size()), position);
        return s;
    }
    std::string convert(const std::string &bytes) {
        clear_cached_document(e);
        position = column = 0;
        EXPECT_EQ(feed(bytes, 1), static_cast<int>(bytes.size()));
        return page();
    }
};

TEST_F(FtpListing, ServerListingFormats) {
    struct row {
        std::string listing, page;
    } rows[] = {
        {"total 2\r\n"
         "drwxr-xr-x   2 u  g   4096 Jan 15  2003 pub\r\n"
         "-rw-r--r--   1 u  g     10 Jan 15 12:34 a.txt\r\n",
         "total 2\n" + std::string(40, ' ') + up +
             "drwxr-xr-x   2 u  g   4096 Jan 15  2003 <a href=\"pub/\">pub</a>\n"
             "-rw-r--r--   1 u  g     10 Jan 15 12:34 <a href=\"a.txt\">a.txt</a>\n"},
        {"lrwxrwxrwx   1 u  g      6 Jan 15 12:34 l -> /usr/x\n",
         std::string(40, ' ') + up + "lrwxrwxrwx   1 u  g      6 Jan 15 12:34 <a href=\"l\">l</a> -&#62; &#47;usr&#47;x\n"},
        {"-rw-r--r--   1 u  g     10 Jan 15  2003  spaced\n",
         std::string(41, ' ') + up + "-rw-r--r--   1 u  g     10 Jan 15  2003  <a href=\"spaced\">spaced</a>\n"},
        {"01-22-04  10:31AM       <DIR>          pub\r\n"
         "01-22-04  10:31AM              1234 f.txt\r\n",
         std::string(39, ' ') + up + "01-22-04  10:31AM       &#60;DIR&#62;          <a href=\"pub\">pub</a>\n" +
             "01-22-04  10:31AM              1234 <a href=\"f.txt\">f.txt</a>\n"},
        {"x\ny\n", up + "<a href=\"x\">x</a>\n" + up + "<a href=\"y\">y</a>\n"},
        {"a -> b\n", up + "<a href=\"a\">a</a> -&#62; b\n"},
        {"drwxr-xr-x   2 u  g   4096 Jan 15 12:34 .\n"
         "drwxr-xr-x   2 u  g   4096 Jan 15 12:34 ..\n",
         "drwxr-xr-x   2 u  g   4096 Jan 15 12:34 <a href=\"./\">.</a>\n"
         "drwxr-xr-x   2 u  g   4096 Jan 15 12:34 <a href=\"../\">..</a>\n"},
        {"\n   \nTOTAL 9\n", "\n   \nTOTAL 9\n"},
        {"-rw-r--r--   1 u  g     10 Jan 15 12:34 last line", std::string(40, ' ') + up +
                                                                  "-rw-r--r--   1 u  g     10 Jan 15 12:34 "
                                                                  "<a href=\"last line\">last line</a>\n"},
    };
    for (const row &r : rows) EXPECT_EQ(convert(r.listing), r.page) << r.listing;
}

TEST_F(FtpListing, NamesAreEscapedAndLinksStayRelative) {
    const std::string head = "-rw-r--r--   1 u  g     10 Jan 15 12:34 ";
    struct row {
        std::string name, href, text;
    } rows[] = {
        {"a#b%c", "a%23b%25c", "a#b%c"},
        {"<b>\"&", "&#60;b&#62;&#34;&#38;", "&#60;b&#62;&#34;&#38;"},
        {"javascript:alert(1)", "./javascript:alert(1)", "javascript:alert(1)"},
        {"bell\a.txt", "bell.txt", "bell.txt"},
    };
    for (const row &r : rows) {
        std::string expected = std::string(40, ' ') + up + head + "<a href=\"" + r.href + "\">" + r.text + "</a>\n";
        EXPECT_EQ(convert(head + r.name + "\n"), expected) << r.name;
    }
}

// Once the name column is known, a name may start or end with blanks; its
// link keeps them as escapes, or a parser would trim them off.
TEST_F(FtpListing, BlanksAtTheEndsOfANameStayInItsLink) {
    const std::string head = "-rw-r--r--   1 u  g     10 Jan 15 12:34 ";
    EXPECT_EQ(convert(head + "a.txt\n" + head + "  lead\n" + head + "trail  \n" + head + "what?;\\\x7f\n"),
              std::string(40, ' ') + up + head + "<a href=\"a.txt\">a.txt</a>\n" + head +
                  "<a href=\"%20%20lead\">  lead</a>\n" + head + "<a href=\"trail%20%20\">trail  </a>\n" + head +
                  "<a href=\"what%3F%3B%5C%7F\">what?;\\\x7f</a>\n");
}

TEST_F(FtpListing, LinesSplitAcrossReadsAndTheColumnCarriesOver) {
    const std::string first = "-rw-r--r--   1 u  g     10 Jan 15 12:34 a.txt\n";
    const std::string second = "-rw-r--r--   1 u  g     10 Jan 15 12:34 b c\n";
    std::string bytes = first + second.substr(0, 20);
    EXPECT_EQ(feed(bytes, 0), static_cast<int>(first.size())) << "the unfinished line waits";
    EXPECT_EQ(column, 40);
    EXPECT_EQ(tries, 0) << "new data resets the tries";
    EXPECT_EQ(feed(second, 0), static_cast<int>(second.size()));
    EXPECT_EQ(page(), std::string(40, ' ') + up + "-rw-r--r--   1 u  g     10 Jan 15 12:34 <a href=\"a.txt\">a.txt</a>\n" +
                          "-rw-r--r--   1 u  g     10 Jan 15 12:34 <a href=\"b c\">b c</a>\n");
    EXPECT_EQ(feed("", 1), 0);
}

TEST_F(FtpListing, AWholeBufferWithoutLineEndIsOneLine) {
    std::string line(16384, 'n');
    EXPECT_EQ(feed(line.substr(0, 16383), 0), 0);
    EXPECT_EQ(feed(line, 0), 16384);
    EXPECT_EQ(page(), up + "<a href=\"" + line + "\">" + line + "</a>\n");
}

} // namespace
