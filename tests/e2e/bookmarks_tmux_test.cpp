// The bookmark manager on a real terminal: 's' opens it on the bookmarks
// read at start, Goto loads a bookmark, Add takes the page shown, and the
// file written at exit holds the old entries and the new one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

// One session is taken from the start to the exit, as each stage needs the one before: the folder
// is opened to reach its bookmark, that bookmark's page is the one added, and the file is read
// when the program has ended. Every key is followed by a wait for its effect on the screen, since
// the terminal answers at its own pace.
TEST(BookmarksInTmux, OpenGotoAddAndSaveAtExit) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("bookmarks");
    tm.write("first.html", "<title>First</title><p>the first page</p>");
    tm.write("second.html", "<title>Second &amp; last</title><p>the second page</p>");
    // Written before the start, when the program reads it. It has one folder with a bookmark in it
    // and one bookmark at the top level, so both depths are covered.
    tm.write(".zivra/bookmarks.html", "<HTML><DL><P>\n"
                                      "<DT><H3>Local pages</H3>\n<DL>\n"
                                      "<DT><A HREF=\"file://" + tm.dir + "/second.html\">Second page</A>\n"
                                      "</DL>\n"
                                      "<DT><A HREF=\"http://tools.example/?a=1&b=2\">Tools &amp; things</A>\n"
                                      "</DL><P></HTML>\n");
    std::string s;
    tm.start_on("first.html");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "the first page"); }, &s)) << s;

    tm.keys("s");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Bookmark manager"); }, &s)) << s;
    // The tree is drawn in the VT100 line set, whose letters the pane's text
    // shows.
    EXPECT_TRUE(has(s, "[+]q Local pages")) << s;
    // The title's &amp; is decoded for display, while the bare ampersand in the address is kept as
    // it stands.
    EXPECT_TRUE(has(s, "Tools & things   (http://tools.example/?a=1&b=2)")) << s;
    EXPECT_FALSE(has(s, "Second page")) << "the folder starts closed:\n" << s;
    // Down moves from the row above onto the folder, and Space opens it.
    tm.keys("Down Space");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Second page"); }, &s)) << s;
    EXPECT_TRUE(has(s, "[-]q Local pages")) << s;
    tm.keys("Down Enter"); // Goto has the focus
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "the second page"); }, &s)) << s;
    EXPECT_FALSE(has(s, "Bookmark manager")) << "Goto closes the window:\n" << s;

    tm.keys("S");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Bookmark manager"); }, &s)) << s;
    // End puts the cursor on the last entry, so the new bookmark goes after it; the check of the
    // saved file depends on that place.
    tm.keys("End a");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return has(x, "Add bookmark"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Second & last")) << "the page's title:\n" << s;
    EXPECT_TRUE(has(s, "file://" + tm.dir + "/second.html")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Add bookmark"); }, &s)) << s;
    EXPECT_TRUE(has(s, "Second & last   (file://")) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "Bookmark manager"); }, &s)) << s;

    // The helper makes assertions of its own, and this stops the test if one fails. The file is
    // read only after the exit, because that is when it is written.
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "") << "nothing on standard error, no leak report";
    std::string file = read_whole_file(tm.dir + "/.zivra/bookmarks.html");
    EXPECT_TRUE(has(file, "    <DT><H3>Local pages</H3>\n<DL>\n    <DT><A HREF=\"file://" + tm.dir +
                              "/second.html\">Second page</A>\n</DL>\n"))
        << file;
    // The title is escaped again on saving and the address is written unchanged, so what was read
    // comes out the same.
    EXPECT_TRUE(has(file, "    <DT><A HREF=\"http://tools.example/?a=1&b=2\">Tools &amp; things</A>\n")) << file;
    EXPECT_TRUE(has(file, "    <DT><A HREF=\"file://" + tm.dir + "/second.html\">Second &amp; last</A>\n</DL><P>\n"))
        << "the new bookmark comes last:\n" << file;
}

// Tab walks the manager's buttons forwards and Shift-Tab backwards: from
// Goto two steps on and one back is Folder.
TEST(BookmarksInTmux, ShiftTabMovesTheFocusBackAmongTheButtons) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("bookmarks");
    tm.write("first.html", "<p>the first page</p>");
    std::string s;
    tm.start_on("first.html");
    ASSERT_TRUE(tm.shows("the first page", &s)) << s;
    tm.keys("s");
    ASSERT_TRUE(tm.shows("Bookmark manager", &s)) << s;
    // The focus is followed by the position of the terminal's cursor, taken before each key and
    // compared afterwards.
    std::string at_goto = tm.cursor();
    tm.keys("Tab");
    ASSERT_TRUE(tm.wait_for([&](const std::string &) { return tm.cursor() != at_goto; })) << tm.cursor();
    std::string at_folder = tm.cursor();
    tm.keys("Tab");
    ASSERT_TRUE(tm.wait_for([&](const std::string &) { return tm.cursor() != at_folder; })) << tm.cursor();
    tm.keys("BTab");
    // Returning to the exact position noted before shows a step back, not just some movement.
    ASSERT_TRUE(tm.wait_for([&](const std::string &) { return tm.cursor() == at_folder; })) << tm.cursor();
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Add folder", &s)) << "Enter presses Folder:\n" << s;
    // The first Escape closes the dialog only; the manager under it needs its own.
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("Add folder", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("Bookmark manager", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}

TEST(BookmarksInTmux, AnonymousModeHasNoBookmarkManager) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("bookmarks-anon");
    std::string s;
    tm.start("-anonymous");
    // The key must not go to the shell, so the test waits until the start command's text has left
    // the screen.
    ASSERT_TRUE(tm.wait_for([](const std::string &x) { return !has(x, "echo rc="); }, &s)) << s;
    tm.keys("s");
    // Something that never appears cannot be waited for. Asking to exit after the key gives a
    // later screen, by which time a manager would have opened.
    ASSERT_NO_FATAL_FAILURE(tm.ask_exit(&s));
    EXPECT_FALSE(has(s, "Bookmark manager")) << s;
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

} // namespace

// The terminal reports each wheel notch over the manager as a press of a
// wheel button: the cursor walks the list and scrolls it as Down and Up do.
TEST(BookmarksInTmux, TheWheelWalksTheList) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("bookmarks-wheel");
    std::string list = "<HTML><DL><P>\n";
    for (int i = 0; i < 40; i++)
        list += "<DT><A HREF=\"file://" + tm.dir + "/m" + std::to_string(i) + ".html\">mark " + std::to_string(i) +
                "</A>\n";
    tm.write(".zivra/bookmarks.html", list + "</DL><P></HTML>\n");
    tm.write("page.html", "<p>a page</p>");
    // Of the forty targets this is the only file that exists, so its text can appear only if the
    // wheel stopped at the right bookmark.
    tm.write("m29.html", "<p>the page of mark 29</p>");
    std::string s;
    tm.start_on("page.html");
    ASSERT_TRUE(tm.shows("a page", &s)) << s;
    tm.keys("s");
    ASSERT_TRUE(tm.shows("mark 0 ", &s)) << s;
    // A mouse report in xterm's SGR form: button 65 is the wheel turned down, then come column 20
    // and row 8, and M marks a press.
    std::string notch = "\033[<65;20;8M";
    std::string down;
    // The cursor starts on the row above mark 0, so 30 notches end on mark 29. They are sent in
    // one piece, and losing any of them would leave the cursor short.
    for (int i = 0; i < 30; i++) down += notch;
    tm.text(down);
    ASSERT_TRUE(tm.shows("mark 29 ", &s)) << s;
    // The first entry has gone from the screen, so the list has scrolled and not just moved its
    // cursor.
    EXPECT_FALSE(has(s, "mark 0 ")) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.lacks("Bookmark manager", &s)) << s;
    ASSERT_TRUE(tm.shows("the page of mark 29", &s)) << "Goto takes the bookmark the wheel reached:\n" << s;
    ASSERT_NO_FATAL_FAILURE(tm.quit(&s));
    EXPECT_EQ(tm.err(), "");
}
