// The Setup menu's association manager on a real terminal: an association
// added there is offered for the next document of its type at once, and
// "Save options" writes it to the configuration file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

// Runs the program in a tmux terminal through one chain of steps: open a local page, add an
// association in the manager, ask for a document of that type, then save and read the
// configuration file back. After most keys it waits for a text to appear or go before it sends
// more, and s holds the screen for the failure message. The offer is checked before the save, so
// it does not depend on "Save options".
TEST(TypeManagersInTmux, AnAddedAssociationIsOfferedAtOnceAndSaved) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("types");
    tm.write("start.html", "<title>Start</title><p>the start page</p>");
    tm.write("notes.zed", "zed notes inside\n");
    // Must be written before the start: it gives .zed files the type that the association added
    // below names.
    tm.write(".zivra/zivra.cfg", "extension \"zed\" \"text/x-zed\"\r\n");
    std::string s;
    tm.start_on("start.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "the start page"); }, &s)) << s;

    tm.keys("Escape s a");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Associations manager"); }, &s)) << s;
    tm.keys("a");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Add association"); }, &s)) << s;
    tm.text("Zed reader");
    tm.keys("Tab");
    tm.text("text/x-zed");
    tm.keys("Tab");
    tm.text("cat %");
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Zed reader: text/x-zed"); }, &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Associations manager"); }, &s)) << s;

    tm.keys("g");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Enter URL"); }, &s)) << s;
    tm.type_line("file://" + tm.dir + "/notes.zed");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "What to do?"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Zed reader")) << "the new program is offered:\n" << s;
    // The program has to ask first; the document's own text on the screen would mean it was shown
    // without a choice.
    EXPECT_FALSE(has(s, "zed notes inside")) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "What to do?"); }, &s)) << s;

    tm.keys("Escape s s");
    // The condition ignores the screen and reads the file. The word is not in the configuration
    // written above, so finding it means the file was rewritten.
    ASSERT_TRUE(tm.wait_for(
        [&](const std::string &) { return has(read_whole_file(tm.dir + "/.zivra/zivra.cfg"), "association"); }, &s))
        << s;
    std::string cfg = read_whole_file(tm.dir + "/.zivra/zivra.cfg");
    EXPECT_TRUE(has(cfg, "association \"Zed reader\" \"text/x-zed\" \"cat %\" 23 2")) << cfg;
    EXPECT_TRUE(has(cfg, "extension \"zed\" \"text/x-zed\"")) << cfg;

    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
}

} // namespace
