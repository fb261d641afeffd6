// Downloads and the information boxes on a real terminal: "d" on a link
// asks for a file name and saves the document, "=" and "|" show the
// document and header information, and the run ends without a leak.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

#include "../net/http_peers.h"

namespace {

// Gives the file's bytes unchanged, or an empty string when it cannot be opened. The waits below
// can therefore poll a download before it exists: an empty result matches nothing they look for,
// and they try again.
std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One session walks through download, overwrite question and both boxes. Between keys that open or
// close something the test waits for the screen to change, since a key sent too early would go to
// whatever still has the focus.
TEST(DownloadInTmux, SavesALinkAndShowsTheInformationBoxes) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("download");
    v.write("page.html", "<title>Files</title><p><a href=\"data.bin\">the data</a></p>");
    v.write("data.bin", "downloaded bytes\n");
    std::string s;
    v.start_on("page.html");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "the data"); }, &s)) << s;

    v.keys("d");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Save to file") && has(x, "data.bin"); }, &s))
        << s;
    // Empties the name field, so that the path typed next stands alone. Forty is far more than the
    // eight characters of "data.bin".
    for (int i = 0; i < 40; i++) v.keys("BSpace");
    v.text(v.dir + "/saved copy.bin");
    v.keys("Enter");
    std::string saved = v.dir + "/saved copy.bin";
    // This wait ignores the screen and polls the disk. Comparing the whole content keeps a
    // half-written file from passing, while s still collects the screen for the failure message.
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
    // "Codepage" stands for the open box: seeing it means the box is drawn, and its absence
    // further down means the box has closed and the next key reaches the page.
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Info") && has(x, "Codepage"); }, &s)) << s;
    EXPECT_TRUE(has(s, "page.html")) << s;
    EXPECT_TRUE(has(s, "Link: file://")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Codepage"); }, &s)) << s;
    v.text("|");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Header info"); }, &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Header info"); }, &s)) << s;

    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    // Read only after the quit, because a leak report can come no earlier than the program's end.
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

// A link to a directory offers a file name to save it in, not the
// directory itself.
TEST(DownloadInTmux, ADirectoryUrlOffersIndexHtml) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("download-dir");
    v.write("page.html", "<p><a href=\"sub/\">the folder</a></p>");
    run_command("mkdir " + shell_word(v.dir + "/sub"));
    // The content does not matter. The file's name is what the saved listing is searched for
    // below.
    v.write("sub/inside.txt", "x");
    std::string s;
    v.start_on("page.html");
    ASSERT_TRUE(v.shows("the folder", &s)) << s;
    v.keys("d");
    ASSERT_TRUE(v.shows("Save to file", &s)) << s;
    EXPECT_TRUE(has(s, "index.html")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([&](const std::string &) { return has(read_all(v.dir + "/index.html"), "inside.txt"); }, &s))
        << "the listing is saved under the offered name:\n" << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "");
}

// The document information shows the Last-Modified the reply sent, and
// none when it sent only its Date.
TEST(DownloadInTmux, DocumentInfoShowsOnlyTheLastModifiedTheReplySent) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    // The fields go in between two header lines, so each must bring its own line end, and an empty
    // string adds no header at all. The length is counted from the body: 18 bytes here.
    auto reply = [](const std::string &fields) {
        std::string body = "<p>served page</p>";
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n" + fields +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The replies stand in the order they are asked for: /a gets the one with Last-Modified, /b
    // the one with only a Date.
    peers::scripted_server server({
        {{reply("Last-Modified: Sat, 05 Nov 1994 07:00:00 GMT\r\n")}},
        {{reply("")}},
    });
    zivra_tmux v("docinfo");
    std::string s;
    v.start(server.url("/a"));
    ASSERT_TRUE(v.shows("served page", &s)) << s;
    v.keys("=");
    ASSERT_TRUE(v.shows("Codepage", &s)) << s;
    EXPECT_TRUE(has(s, "Last modified: Sat, 05 Nov 1994 07:00:00 GMT")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("Codepage", &s)) << s;
    v.keys("g");
    ASSERT_TRUE(v.shows("Enter URL", &s)) << s;
    v.type_line(server.url("/b"));
    // Both pages show the same "served page", so the screen cannot tell that the second has come.
    // The count of requests can: one for /a, then one for /b.
    ASSERT_TRUE(v.wait_for([&](const std::string &) { return server.requests().size() == 2; }, &s)) << s;
    ASSERT_TRUE(v.lacks("Enter URL", &s)) << s;
    v.keys("=");
    ASSERT_TRUE(v.shows("Codepage", &s)) << s;
    EXPECT_TRUE(has(s, "/b")) << s;
    EXPECT_TRUE(has(s, "Date: Sun, 06 Nov 1994 08:49:37 GMT")) << s;
    EXPECT_FALSE(has(s, "Last modified")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("Codepage", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "");
}

// A page from the network may not open the user's files behind the user's
// back: its file: link asks first (Enter cancels), while a local page's
// link opens at once.  A download the server redirects to a local file is
// refused, and the empty file made for it goes again.
TEST(DownloadInTmux, LocalFilesFromANetworkPageAskFirst) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("local-links");
    v.write("secret.txt", "the user's own secret\n");
    v.write("local.html", "<p><a href=\"file://" + v.dir + "/secret.txt\">from a local page</a></p>");
    std::string page = "<p><a href=\"file://" + v.dir + "/secret.txt\">take a look</a> <a href=\"/get\">get</a></p>";
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page;
    // The first reply is the page with both links. The second answers the download of /get with a
    // redirect to the local file and has no body of its own.
    peers::scripted_server server({{{reply}, true},
                                   {{"HTTP/1.1 302 Found\r\nLocation: file://" + v.dir +
                                     "/secret.txt\r\nContent-Length: 0\r\n\r\n"},
                                    true}});
    std::string s;
    v.start(server.url("/page"));
    ASSERT_TRUE(v.shows("take a look", &s)) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.shows("A page from the network wants to open", &s)) << s;
    EXPECT_TRUE(has(s, "secret.txt")) << s;
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("wants to open", &s)) << s;
    EXPECT_TRUE(has(s, "take a look")) << "Enter cancels: the page stays\n" << s;
    // The link is still the selected one after the cancel, and following it must ask again: a
    // refusal is not taken as an answer for later.
    v.keys("Enter");
    ASSERT_TRUE(v.shows("A page from the network wants to open", &s)) << s;
    // Enter alone would cancel, as it did above, so the choice has to be moved to Open first.
    v.keys("Right");
    v.keys("Enter");
    ASSERT_TRUE(v.shows("the user's own secret", &s)) << "Open opens it\n" << s;

    // Back on the page, the second link's download is sent to the file.
    v.keys("Left");
    ASSERT_TRUE(v.shows("take a look", &s)) << s;
    v.keys("Down");
    v.keys("d");
    ASSERT_TRUE(v.shows("Save to file", &s)) << s;
    for (int i = 0; i < 40; i++) v.keys("BSpace");
    std::string saved = v.dir + "/got.bin";
    v.text(saved);
    v.keys("Enter");
    ASSERT_TRUE(v.shows("Redirect to another kind of URL refused", &s)) << s;
    // Looked at once the message is up, so the file must be gone by then. F_OK asks only whether
    // the path exists.
    EXPECT_NE(access(saved.c_str(), F_OK), 0) << "the refused download left no file";
    v.keys("Enter");
    ASSERT_TRUE(v.lacks("refused", &s)) << s;

    v.keys("g");
    ASSERT_TRUE(v.shows("Enter URL", &s)) << s;
    v.type_line("file://" + v.dir + "/local.html");
    ASSERT_TRUE(v.shows("from a local page", &s)) << s;
    v.keys("Enter");
    // The secret was on the screen before, but the wait for "from a local page" has shown it
    // replaced, so this text is new. A question here would keep it away and the wait would fail.
    ASSERT_TRUE(v.shows("the user's own secret", &s)) << "a local page's link opens at once\n" << s;
    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "");
}

}  // namespace
