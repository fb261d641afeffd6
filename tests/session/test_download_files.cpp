// Where downloads go: names taken from URLs, "~" and the download
// directory, the viewers' private temporary files and their command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/options.h"
#include "core/os_layer.h"
#include "net/content_types.h"
#include "session/downloads.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Download names are derived from URLs, the files are really created, and both the files and the
// remembered directory are checked. Each test gets a temporary folder of its own, which stands in
// for the home or temporary directory where needed and is removed at the end. HOME and
// download_dir are shared by the whole process, so the fixture restores the first and empties the
// second after every test.
class DownloadFiles : public TerminalTest {
  protected:
    std::string dir;
    std::string saved_home;
    bool had_home = false;
    void SetUp() override {
        TerminalTest::SetUp();
        char tmpl[] = "/tmp/zivra-dlfiles-XXXXXX";
        // mkdtemp writes the final name into its argument, so the template has to be a writable
        // array.
        dir = mkdtemp(tmpl);
        const char *h = getenv("HOME");
        had_home = h != nullptr;
        // The value is copied because a later setenv may overwrite the text getenv pointed to.
        // had_home tells an unset HOME from an empty one.
        if (h) saved_home = h;
    }
    void TearDown() override {
        if (had_home) setenv("HOME", saved_home.c_str(), 1);
        else unsetenv("HOME");
        download_dir[0] = 0;
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
        TerminalTest::TearDown();
    }
    // Copies the returned text and frees it. A null result becomes "(none)", so it fails a
    // comparison readably instead of crashing.
    static std::string take(char *s) {
        std::string r = s ? s : "(none)";
        if (s) mem_free(s);
        return r;
    }
};

TEST_F(DownloadFiles, NamesFromUrlsStayInsideTheDownloadDirectory) {
    // A leading dot or dash turns into an underscore, so a name can be neither hidden nor taken
    // for a command's option. %2F stays encoded and so never becomes a path separator. Names that
    // are empty or ".." fall back to index.html.
    struct {
        const char *url, *name;
    } cases[] = {
        {"http://host/dir/report.pdf", "report.pdf"},
        {"http://host/dir/", "index.html"},
        {"http://host/?q=1", "index.html"},
        {"ftp://host/pub/", "index.html"},
        {"http://host/..", "index.html"},
        {"http://host/a/.hidden", "_hidden"},
        {"http://host/-rf", "_rf"},
        {"http://host/a%2F..%2Fb", "a%2F..%2Fb"},
        {"http://host/x\x01" "post", "x"},
    };
    for (auto &c : cases) EXPECT_EQ(take(download_name_from_url(c.url)), c.name) << c.url;
    // A name longer than a file system takes is cut to one it takes,
    // keeping a short extension.
    const std::string stem(600, 'n');
    // The limit is 255 bytes: 252 from the stem and 3 for ".gz", the last extension only. In the
    // third case the extension is itself too long to keep, so the name is cut at its end, 2 + 253.
    EXPECT_EQ(take(download_name_from_url(("http://host/" + stem + ".tar.gz").c_str())), stem.substr(0, 252) + ".gz");
    EXPECT_EQ(take(download_name_from_url(("http://host/" + stem).c_str())), stem.substr(0, 255));
    EXPECT_EQ(take(download_name_from_url(("http://host/a." + stem).c_str())), "a." + stem.substr(0, 253));
}

TEST_F(DownloadFiles, HomeAndTheDirectoryAreRememberedForTheNextQuestion) {
    setenv("HOME", dir.c_str(), 1);
    int fd = create_download_file(nullptr, "~/x", 0);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    EXPECT_EQ(stat((dir + "/x").c_str(), &st), 0) << "~/ is the home directory";
    EXPECT_STREQ(download_dir, (dir + "/").c_str());

    unsetenv("HOME");
    // The process number keeps two test runs in the same working directory apart.
    std::string relative = "zivra-dl-test-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(relative.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((relative + "/sub").c_str(), 0700), 0);
    std::string name = relative + "/sub/y";
    fd = create_download_file(nullptr, name.c_str(), 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(std::string(download_dir), relative + "/sub/");
    fd = create_download_file(nullptr, relative.c_str(), 0);
    EXPECT_LT(fd, 0) << "a directory is no file";
    std::string fifo = relative + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, so an ordinary open would hang here.
    fd = create_download_file(nullptr, fifo.c_str(), 0);
    EXPECT_LT(fd, 0) << "a pipe nobody reads fails instead of stopping the program";
    std::string plain = "zivra-dl-plain-" + std::to_string(getpid());
    fd = create_download_file(nullptr, plain.c_str(), 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_STREQ(download_dir, "") << "a name without a directory stores none";
    unlink(plain.c_str());
    std::string rm = "rm -rf '" + relative + "'";
    EXPECT_EQ(system(rm.c_str()), 0);

    // A viewer's temporary file leaves the directory alone, and is never
    // created anew: a name that does not exist is refused.
    bounded_copy(download_dir, "/kept/", option_text_size);
    // This call also creates the file, which is why opening it below succeeds until it is
    // unlinked.
    char *temp = temp_file_name_for_url("http://host/a.txt");
    ASSERT_TRUE(temp);
    fd = create_download_file(nullptr, temp, 1);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_STREQ(download_dir, "/kept/");
    unlink(temp);
    EXPECT_LT(create_download_file(nullptr, temp, 1), 0);
    mem_free(temp);
}

TEST_F(DownloadFiles, TemporaryNamesArePrivateAndKeepTheUrlsExtension) {
    setenv("TMPDIR", dir.c_str(), 1);
    struct {
        const char *url, *ending;
    } cases[] = {
        {"http://host/pic.JPG", ".JPG"},
        {"http://host/a%20b.tar.gz", ".gz"},
        {"http://host/a b.tar.gz", ".gz"},
        {"http://host/noext", ""},
        {"http://host/x.a b", ".a_b"},
        {"http://host/x.$(id)", ".__id_"},
    };
    for (auto &c : cases) {
        char *name = temp_file_name_for_url(c.url);
        ASSERT_TRUE(name) << c.url;
        std::string n = name;
        EXPECT_EQ(n.rfind(dir + "/zivra", 0), 0u) << n;
        // Skips the folder, the 6 characters of "/zivra" and the 6 that make the name unique; the
        // rest is the ending. In the last case the characters $, ( and ) each become an
        // underscore, giving ".__id_".
        std::string tail = n.substr(dir.size() + 6 + 6);
        EXPECT_EQ(tail, c.ending) << c.url << " gave " << n;
        struct stat st;
        ASSERT_EQ(stat(name, &st), 0);
        // The file already exists, empty and open to its owner alone, when the name is returned.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        unlink(name);
        mem_free(name);
    }
    // The folder is deleted in TearDown, so later tests must not be pointed at it.
    unsetenv("TMPDIR");
}

TEST_F(DownloadFiles, ViewerCommandsGetTheFileAsOneShellWord) {
    char *quoted = shell_quote("/tmp/it's here.txt");
    char *command = fill_command_file_name("view % --then %", quoted, nullptr);
    // Inside single quotes the shell has no escape, so the apostrophe closes the quotes, follows a
    // backslash and opens them again. Both % signs are replaced, not just the first.
    EXPECT_STREQ(command, "view '/tmp/it'\\''s here.txt' --then '/tmp/it'\\''s here.txt'");
    mem_free(command);
    mem_free(quoted);
}

}  // namespace
