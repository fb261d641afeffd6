// The bookmarks file: what the writer writes, that the reader gives the
// same tree back, how the reader takes files written by others, and that a
// file it cannot use is never overwritten.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/zivra.h"
#include "menus/bookmarks.h"

namespace {

std::string file_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int files_in(const std::string &dir) {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
}

void put_file(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// "title|url|depth" per entry, folders as "[title]|depth" with "+" when
// open.
std::string tree(void) {
    std::string s;
    list_entry *e;
    foreach (list_entry, e, bookmark_list) {
        bookmark *b = reinterpret_cast<bookmark *>(e);
        if (!s.empty()) s += "\n";
        if (e->flags & list_item_folder)
            s += std::string("[") + b->title + "]" + (e->flags & list_item_open ? "+" : "") + "|";
        else
            s += std::string(b->title) + "|" + b->url + "|";
        s += std::to_string(e->depth);
    }
    return s;
}

class BookmarksFile : public testing::Test {
  protected:
    std::string dir, path;
    long blocks = 0;
    void SetUp() override {
        blocks = dbg_live_blocks();
        char tmpl[] = "/tmp/zivra-bookmarks-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/bookmarks.html";
        bounded_copy(bookmarks_file, path.c_str(), sizeof bookmarks_file);
        bookmarks_codepage = codepage_utf8;
        bookmark_manager.changed = 0;
        bookmarks_save_allowed = 1;
    }
    void TearDown() override {
        bookmarks_free();
        bookmark_manager.changed = 0;
        bookmarks_file[0] = 0;
        bookmarks_codepage = 0;
        free_xlat_tables();
        free_translation_cache();
        EXPECT_EQ(dbg_live_blocks(), blocks) << "blocks leaked";
        std::system(("chmod -R u+rwx " + dir + " 2>/dev/null; rm -rf " + dir).c_str());
    }
    // Reads a file body wrapped in the usual top list.
    std::string read_body(const std::string &body) {
        bookmarks_free();
        put_file(path, "<HTML><DL><P>\n" + body + "\n</DL><P></HTML>\n");
        bookmarks_load();
        return tree();
    }
};

TEST_F(BookmarksFile, TheWriterWritesItsLayoutAndTheReaderGivesTheSameTreeBack) {
    bookmark_append("News &amp; \"quotes\" &lt;b&gt; 1=1", nullptr, 0);
    bookmark_append("Inner", nullptr, 1);
    bookmark_append("Deep \xc4\x8d", "http://h/?a=1&b=2", 2);
    bookmark_append("Sibling", "ftp://f/", 1);
    bookmark_append("Top", "http://top/", 0);
    const std::string expected_tree = "[News & \"quotes\" <b> 1=1]|0\n[Inner]|1\nDeep \xc4\x8d|http://h/?a=1&b=2|2\n"
                                      "Sibling|ftp://f/|1\nTop|http://top/|0";
    ASSERT_EQ(tree(), expected_tree);

    bookmark_manager.changed = 1;
    EXPECT_EQ(bookmarks_save(), 0);
    EXPECT_EQ(bookmark_manager.changed, 0);
    EXPECT_EQ(file_text(path), "<HTML>\n<HEAD>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                               "charset=UTF-8\">\n<!-- This is an automatically generated file.\nIt will be read and "
                               "overwritten.\nDo Not Edit! -->\n<TITLE>Zivra bookmarks</TITLE>\n</HEAD>\n"
                               "<H1>Zivra bookmarks</H1>\n\n<DL><P>\n"
                               "    <DT><H3>News &amp; &quot;quotes&quot; &lt;b&gt; 1=1</H3>\n<DL>\n"
                               "    <DT><H3>Inner</H3>\n<DL>\n"
                               "    <DT><A HREF=\"http://h/?a=1&b=2\">Deep \xc4\x8d</A>\n"
                               "</DL>\n"
                               "    <DT><A HREF=\"ftp://f/\">Sibling</A>\n"
                               "</DL>\n"
                               "    <DT><A HREF=\"http://top/\">Top</A>\n"
                               "</DL><P>\n</HTML>\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(files_in(dir), 1) << "no temporary file is left beside it";

    bookmarks_reload();
    EXPECT_EQ(tree(), expected_tree) << "every folder comes back closed";
    EXPECT_EQ(bookmark_manager.changed, 0);
    EXPECT_EQ(bookmarks_save(), 0) << "an unchanged list is not written";
}

TEST_F(BookmarksFile, TheReaderTakesWhatOthersWrite) {
    struct row {
        const char *what, *body, *expected;
    } rows[] = {
        {"H2 for a folder", "<DT><H2>F</H2><DL><DT><A HREF=\"u\">b</A></DL>", "[F]|0\nb|u|1"},
        {"lower-case tags, bare value", "<dt><a href=u>b</a>", "b|u|0"},
        {"an A without HREF first", "<DT><A NAME=x>no</A><A HREF=\"u\">yes</A>", "yes|u|0"},
        {"a B tag inside a title", "<DT><A HREF=\"u\">a <B>bold</B> word</A>", "a <B>bold</B> word|u|0"},
        {"a comment", "<!-- <DT><A HREF=\"c\">no</A> --><DT><A HREF=\"u\">b</A>", "b|u|0"},
        {"breaks in a title", "<DT><A HREF=\"u\">one\ttwo\nthree\r</A>", "one two three |u|0"},
        {"references in titles, not in URLs", "<DT><A HREF=\"?a=1&amp;b\">&eacute;&#269;&amp;</A>",
         "\xc3\xa9\xc4\x8d&|?a=1&amp;b|0"},
        {"one /DL too many stops the reading", "<DT><A HREF=\"u\">kept</A></DL><DT><A HREF=\"v\">not</A>", "kept|u|0"},
        {"an attribute-free unfinished bookmark", "<DT><A HREF=\"u\">never closed", ""},
        {"a malformed tag is stepped over", "<DT><A HREF=\"u\">x < y</A>", "x < y|u|0"},
    };
    for (const row &r : rows) EXPECT_EQ(read_body(r.body), r.expected) << r.what;
    EXPECT_EQ(bookmarks_save_allowed, 1);

    bookmarks_free();
    put_file(path, "<DL><DT><A HREF=\"u\">first</A></DL><DL><DT><A HREF=\"v\">second list</A></DL>");
    bookmarks_load();
    EXPECT_EQ(tree(), "first|u|0") << "text after the top list's end is not read";
}

TEST_F(BookmarksFile, WithoutAFileTheDefaultTreeIsShownAndWrittenInUtf8) {
    bookmarks_codepage = find_codepage("koi8-r");
    bookmarks_load();
    EXPECT_EQ(bookmarks_save_allowed, 1);
    EXPECT_EQ(bookmark_manager.changed, 1);
    EXPECT_EQ(bookmarks_codepage, find_codepage("koi8-r")) << "the option stays as it was";
    std::string t = tree();
    EXPECT_EQ(t.substr(0, t.find('\n')), "[Zivra]|0");
    EXPECT_NE(t.find("[\xc4\x8c" "esky]|1"), std::string::npos) << t;
    EXPECT_NE(t.find("Kalibra\xc4\x8dn\xc3\xad procedura|"), std::string::npos) << t;
    int bookmarks = 0, folders = 0;
    list_entry *e;
    foreach (list_entry, e, bookmark_list) {
        if (e->flags & list_item_folder) {
            folders++;
            EXPECT_FALSE(e->flags & list_item_open) << "every folder starts closed";
        } else {
            bookmarks++;
        }
    }
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(bookmarks, 6);

    bookmarks_save_and_free();
    std::string written = file_text(path);
    EXPECT_NE(written.find("<DT><H3>\xc4\x8c" "esky</H3>"), std::string::npos) << "in UTF-8";
    bookmarks_load();
    EXPECT_EQ(tree(), t) << "the written default tree reads back";
}

// Titles keep every character whatever code page the option names; files
// written before the file was UTF-8 are read in the charset they declare,
// else in the option's code page, unless they are valid UTF-8.
TEST_F(BookmarksFile, TitlesKeepTheirCharactersAndOlderFilesReadByTheirCharset) {
    const char *privet_cafe = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 Caf\xC3\xA9";  // "Привет Café"
    bookmarks_codepage = find_codepage("iso-8859-1");
    bookmark_append_in(privet_cafe, "http://h/caf\xC3\xA9", 0, codepage_utf8);
    bookmark_manager.changed = 1;
    ASSERT_EQ(bookmarks_save(), 0);
    EXPECT_NE(file_text(path).find(std::string(">") + privet_cafe + "</A>"), std::string::npos) << file_text(path);
    bookmarks_reload();
    EXPECT_EQ(tree(), std::string(privet_cafe) + "|http://h/caf\xC3\xA9|0");

    struct row {
        const char *what, *option, *file, *expected;
    } rows[] = {
        {"declared windows-1251", "iso-8859-1",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\"><DL><DT><A HREF=\"u\">"
         "\xCF\xF0\xE8\xE2\xE5\xF2</A></DL>",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82|u|0"},
        {"declared by META charset", "utf-8", "<meta charset=iso-8859-2><DL><DT><H3>\xC8" "esky</H3></DL>",
         "[\xC4\x8C" "esky]|0"},
        {"undeclared, in the option's code page", "iso-8859-1", "<DL><DT><A HREF=\"u\">Caf\xE9</A></DL>",
         "Caf\xC3\xA9|u|0"},
        {"undeclared UTF-8", "iso-8859-1", "<DL><DT><A HREF=\"u\">Caf\xC3\xA9</A></DL>", "Caf\xC3\xA9|u|0"},
    };
    for (const row &r : rows) {
        bookmarks_free();
        bookmarks_codepage = find_codepage(r.option);
        put_file(path, r.file);
        bookmarks_load();
        EXPECT_EQ(tree(), r.expected) << r.what;
    }
}

TEST_F(BookmarksFile, AFileThatCannotBeReadOrIsNoBookmarksFileIsLeftAlone) {
    // A directory in its place cannot be read.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    bookmarks_load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read bookmarks file"), std::string::npos) << err;
    EXPECT_EQ(bookmarks_save_allowed, 0);
    EXPECT_NE(tree().find("[Zivra]|0"), std::string::npos) << "the default tree is shown";
    EXPECT_EQ(bookmarks_save(), 0);
    struct stat st;
    EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    bookmarks_free();
    rmdir(path.c_str());

    const std::string notes = "my notes, not bookmarks\nline two\n";
    put_file(path, notes);
    testing::internal::CaptureStderr();
    bookmarks_load();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a bookmarks file"), std::string::npos) << err;
    bookmark_append("new", "http://n/", 0);
    bookmark_manager.changed = 1;
    bookmarks_save_and_free();
    EXPECT_EQ(file_text(path), notes) << "never overwritten";

    put_file(path, " \n");
    bookmarks_load();
    EXPECT_EQ(bookmarks_save_allowed, 1) << "an empty file is an empty list";
    EXPECT_EQ(tree(), "");
}

TEST_F(BookmarksFile, AFailedWriteIsReportedAndKeepsTheListMarkedChanged) {
    std::string missing = dir + "/no/such/dir/bookmarks.html";
    bounded_copy(bookmarks_file, missing.c_str(), sizeof bookmarks_file);
    bookmark_append("t", "u", 0);
    bookmark_manager.changed = 1;
    EXPECT_NE(bookmarks_save(), 0);
    EXPECT_EQ(bookmark_manager.changed, 1);
    testing::internal::CaptureStderr();
    bookmarks_save_and_free();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: cannot write bookmarks to " + missing), std::string::npos) << err;
}

TEST_F(BookmarksFile, AQuoteInAUrlCannotBreakTheFile) {
    bookmark_append("q", "http://h/a\"b>c", 0);
    bookmark_append("after", "http://after/", 0);
    bookmark_manager.changed = 1;
    ASSERT_EQ(bookmarks_save(), 0);
    bookmarks_reload();
    EXPECT_EQ(tree(), "q|http://h/a%22b>c|0\nafter|http://after/|0");
}

TEST_F(BookmarksFile, EscapingCoversTheFourMarkupCharacters) {
    char *e = bookmark_escape_title("a\"b&c<d>e='f'");
    EXPECT_STREQ(e, "a&quot;b&amp;c&lt;d&gt;e='f'");
    mem_free(e);
}

} // namespace
