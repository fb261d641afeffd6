// Downloads and the information boxes on a real terminal: "d" on a link
// asks for a file name and saves the document, "=" and "|" show the
// document and header information, and the run ends without a leak.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/tmux_terminal.h"

namespace {

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DownloadInTmux, SavesALinkAndShowsTheInformationBoxes) {
    const char *program = getenv("ZIVRA_BINARY");
    ASSERT_NE(program, nullptr);
    tmux_terminal v("download");
    v.write("page.html", "<title>Files</title><p><a href=\"data.bin\">the data</a></p>");
    v.write("data.bin", "downloaded bytes\n");
    std::string s;
    v.type_line("TERM=xterm " + shell_word(program) + " file://" + v.dir + "/page.html 2>err; echo rc=$?");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "the data"); }, &s)) << s;

    v.keys("d");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Save to file") && has(x, "data.bin"); }, &s))
        << s;
    for (int i = 0; i < 40; i++) v.keys("BSpace");
    v.text(v.dir + "/saved copy.bin");
    v.keys("Enter");
    std::string saved = v.dir + "/saved copy.bin";
    ASSERT_TRUE(v.wait_for([&](const std::string &) { return read_all(saved) == "downloaded bytes\n"; }, &s))
        << read_all(saved) << "\n" << s;
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Background"); }, &s))
        << "the progress dialog closes with the download:\n" << s;

    // Saving there again asks first.
    v.keys("d");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Save to file"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "File already exists"); }, &s)) << s;
    v.keys("Escape");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "File already exists"); }, &s)) << s;

    v.keys("=");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Info") && has(x, "Codepage"); }, &s)) << s;
    EXPECT_TRUE(has(s, "page.html")) << s;
    EXPECT_TRUE(has(s, "Link: file://")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Codepage"); }, &s)) << s;
    v.text("|");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Header info"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Header info"); }, &s)) << s;

    v.keys("q");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Do you really want to exit Zivra?"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "rc="); }, &s)) << s;
    EXPECT_TRUE(has(s, "rc=0")) << s;
    EXPECT_EQ(read_all(v.dir + "/err"), "") << "nothing on standard error, no leak report";
}

}  // namespace
