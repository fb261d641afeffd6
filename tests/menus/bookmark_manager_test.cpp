// The bookmark manager window on a terminal: what it shows, how the keys,
// the mouse and the buttons change the list and the view.
#include <gtest/gtest.h>

#include "core/charsets.h"
#include "core/options.h"
#include "menus/bookmarks.h"
#include "tests/terminal/dialog_fixture.h"

namespace {

// Drives the manager window by keys and mouse on a test terminal. The bookmark list and the
// window's state are globals, so each test fills the list for itself and TearDown empties it.
class BookmarkManager : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        bookmarks_codepage = codepage_utf8;
        bookmarks_file[0] = 0;
    }
    // The terminals close first, because an open window still points at entries of the list that
    // bookmarks_free releases. The changed mark is reset as well, since a later test checks that
    // its own edit sets it.
    void TearDown() override {
        close_all_terminals();
        bookmarks_free();
        bookmark_manager.changed = 0;
        bookmarks_codepage = 0;
        free_xlat_tables();
        DialogTest::TearDown();
    }
    // Work { Mail, Deep { Needle } }, News, Last
    void fill() {
        // The last argument is the depth: an entry goes into the nearest folder above it that lies
        // one level higher. A null URL makes a folder.
        bookmark_append("Work", nullptr, 0);
        bookmark_append("Mail", "http://mail/", 1);
        bookmark_append("Deep", nullptr, 1);
        bookmark_append("Needle in HAYSTACK", "http://needle/", 2);
        bookmark_append("News", "http://news/", 0);
        bookmark_append("Last", "http://last/", 0);
    }
    const char *term_type = "xterm";
    bool started = false;
    // Opens the window and starts the terminal on the first call only, so a test can open twice on
    // one terminal. A test that needs another type sets term_type first; one that needs another
    // size calls start itself and sets started.
    void open() {
        if (!started) start(80, 24, term_type);
        started = true;
        bookmark_manager_open(term(), nullptr, nullptr);
    }
    // The cursor can stand on the list's head, which is no bookmark and has no title, so that case
    // comes before the cast. The cast relies on the list entry lying at the start of a bookmark.
    const char *current_title() {
        list_entry *c = bookmark_manager.current;
        return c == &bookmark_list ? "." : reinterpret_cast<bookmark *>(c)->title;
    }
    // The row of the screen that shows a text, highlighted or not.
    int row_of(const std::string &text) {
        int x, y;
        find(text, &x, &y);
        return y;
    }
    // find gives a negative row for a text that is not on the screen, so the row is checked before
    // its attribute is read.
    bool highlighted(const std::string &text) {
        int x, y;
        find(text, &x, &y);
        return y >= 0 && attr(x, y) == dialog_attr_field;
    }
};

TEST_F(BookmarkManager, OpensOnTheHeadShowsFoldersClosedAndRefusesASecondWindow) {
    fill();
    open();
    EXPECT_TRUE(highlighted("Bookmarks")) << "the cursor starts on the head";
    EXPECT_TRUE(shows("[+]- Work"));
    EXPECT_FALSE(shows("Mail")) << "inside a closed folder";
    EXPECT_TRUE(shows(">-- News   (http://news/)"));
    EXPECT_TRUE(shows("[ Goto ]  [ Folder ]  [ Add ]  [ Delete ]  [ Edit ]"));
    EXPECT_EQ(row_of("News"), row_of("Work") + 1);
    EXPECT_EQ(bookmark_manager.is_open, 1);

    // The second call must leave the first window alone: only a message appears, and after Enter
    // the manager is still there.
    open();
    EXPECT_TRUE(shows("Bookmarks are already in use!"));
    key(KBD_ENTER);
    EXPECT_FALSE(shows("already in use"));
    EXPECT_TRUE(shows("Bookmark manager"));

    // Two steps lead from the head past Work to News, because the entries of a closed folder are
    // skipped.
    key(KBD_DOWN);
    key(KBD_DOWN);
    EXPECT_STREQ(current_title(), "News");
    key('c'); // Close
    EXPECT_EQ(bookmark_manager.is_open, 0);
    EXPECT_FALSE(shows("Bookmark manager"));
    open();
    EXPECT_STREQ(current_title(), "News") << "the cursor stays where it was";
    EXPECT_TRUE(highlighted("News"));
}

TEST_F(BookmarkManager, KeysMoveTheCursorAndOpenAndCloseFolders) {
    fill();
    open();
    key(KBD_UP);
    EXPECT_STREQ(current_title(), ".") << "Up on the head does nothing";
    key(KBD_PAGE_DOWN);
    EXPECT_STREQ(current_title(), "Last") << "a short list: to the last item";
    // Rows count from 0 at the head: Work is 1, News 2 and Last 3.
    EXPECT_EQ(bookmark_manager.current_row, 3);
    EXPECT_EQ(bookmark_manager.top, &bookmark_list) << "without scrolling";
    key(KBD_DOWN);
    EXPECT_STREQ(current_title(), "Last") << "Down on the last item does nothing";
    EXPECT_TRUE(highlighted("Last"));
    EXPECT_FALSE(highlighted("News"));

    key(KBD_HOME);
    key(KBD_DOWN);
    // Space turns a folder over, while - only closes and + only opens.
    key(' ');
    EXPECT_TRUE(shows("[-]- Work"));
    EXPECT_TRUE(shows(">-- Mail"));
    EXPECT_TRUE(shows("[+]- Deep"));
    key('-');
    EXPECT_FALSE(shows("Mail"));
    key('+');
    EXPECT_TRUE(shows("Mail"));
    key('E', KBD_CTRL);
    EXPECT_STREQ(current_title(), "Last");

    // Selecting marks the row and steps down.
    key(KBD_HOME);
    // Down twice from the head reaches Mail, as Work is open now.
    key(KBD_DOWN);
    key(KBD_DOWN);
    key('i');
    EXPECT_TRUE(shows(">--*Mail"));
    EXPECT_STREQ(current_title(), "Deep");
    key(KBD_UP);
    key(KBD_UP);
    key('-');
    // The list is flat, with a folder's contents right behind it: the first entry is Work and the
    // next is Mail, even while Work is closed.
    EXPECT_FALSE(reinterpret_cast<bookmark *>(bookmark_list.next->next)->head.flags & list_item_selected)
        << "closing a folder clears the selections inside it";
}

TEST_F(BookmarkManager, SearchOpensTheFoldersAroundAHitAndRepeats) {
    fill();
    open();
    key('n');
    EXPECT_TRUE(shows("No previous search"));
    key(KBD_ENTER);
    key('/');
    EXPECT_TRUE(shows("Search for text"));
    type("haystack");
    key(KBD_ENTER);
    EXPECT_STREQ(current_title(), "Needle in HAYSTACK") << "found in any case";
    // The hit lies two folders deep, so opening only its own parent would not bring it onto the
    // screen.
    list_entry *deep = bookmark_manager.current->parent;
    EXPECT_TRUE((deep->flags & list_item_open) && (deep->parent->flags & list_item_open)) << "both folders open";
    EXPECT_EQ(bookmark_manager.top, bookmark_manager.current) << "the hit is on the first row";
    EXPECT_EQ(row_of("Needle"), row_of("Bookmark manager") + 1);

    key('/');
    // The search starts behind the cursor. Needle's own URL would match too, but the next hit is
    // News.
    type("http://");
    key(KBD_ENTER);
    EXPECT_STREQ(current_title(), "News") << "URLs match in any ASCII case";
    key('n');
    EXPECT_STREQ(current_title(), "Last");
    // From News backward, Deep and Work have no URL, so the nearest match is Needle.
    key(KBD_UP);
    key('N');
    EXPECT_STREQ(current_title(), "Needle in HAYSTACK") << "N searches backward";

    key('?');
    EXPECT_TRUE(shows("Search backward"));
    type("nothing like it");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Search string not found"));
    key(KBD_ESC);
}

TEST_F(BookmarkManager, AddEditAndDeleteGoThroughTheirDialogs) {
    open();
    key('a');
    EXPECT_TRUE(shows("Add bookmark"));
    // Enter on the empty form must bring a message and keep the dialog open; the next Enter closes
    // only the message.
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Bad string")) << "without a page both fields start empty and must be filled";
    key(KBD_ENTER);
    type("Example page");
    key(KBD_TAB);
    type("http://example/");
    key(KBD_ENTER);
    EXPECT_FALSE(shows("Add bookmark"));
    EXPECT_TRUE(shows(">-- Example page   (http://example/)"));
    EXPECT_STREQ(current_title(), "Example page");
    EXPECT_EQ(bookmark_manager.changed, 1);

    // A new entry goes behind the current one and becomes current itself, so the e below edits
    // Stuff.
    key('f');
    EXPECT_TRUE(shows("Add folder"));
    EXPECT_FALSE(shows("URL")) << "a folder has only a name";
    type("Stuff");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("[+]- Stuff"));
    EXPECT_EQ(row_of("Stuff"), row_of("Example") + 1);

    key('e');
    EXPECT_TRUE(shows("Edit folder"));
    // The cursor of the field starts behind its text, so five steps back erase the five letters of
    // Stuff.
    for (int i = 0; i < 5; i++) key(KBD_BS);
    type("Things");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("[+]- Things"));
    EXPECT_FALSE(shows("Stuff"));

    key('e');
    key(KBD_ESC);
    EXPECT_TRUE(shows("[+]- Things")) << "Cancel changes nothing";

    key('d');
    EXPECT_TRUE(shows("Are you sure to delete folder \"Things\"?"));
    key(KBD_ENTER);
    EXPECT_FALSE(shows("Things"));
    // Nothing follows the deleted folder, so the cursor goes back to the entry before it.
    EXPECT_STREQ(current_title(), "Example page");
    key('d');
    EXPECT_TRUE(shows("Delete bookmark"));
    EXPECT_TRUE(shows("Are you sure to delete bookmark"));
    key(KBD_ESC);
    EXPECT_TRUE(shows("Example"));
}

// On a terminal without the title's characters the edit dialog shows
// look-alikes; a field the user leaves alone keeps its own characters.
TEST_F(BookmarkManager, EditingOnAnAsciiTerminalKeepsTheFieldsLeftAlone) {
    // The literal is split before the e, which would otherwise be read as another hex digit of
    // \x9F.
    bookmark_append("Gr\xC3\xBC\xC3\x9F" "e", "http://example/\xC3\xBC", 0);
    open();
    ASSERT_EQ(term()->profile->charset, 0) << "the test terminal shows 7-bit ASCII";
    key(KBD_DOWN);
    bookmark *b = reinterpret_cast<bookmark *>(bookmark_manager.current);
    key('e');
    ASSERT_TRUE(shows("Edit bookmark"));
    // Each character the terminal lacks becomes two: the first turns into u: and the second into
    // ss. Storing the shown text would therefore change the title.
    EXPECT_TRUE(shows("Gru:sse"));
    key(KBD_ENTER);
    EXPECT_STREQ(b->title, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_STREQ(b->url, "http://example/\xC3\xBC");

    key('e');
    key(KBD_TAB);
    key(KBD_END);
    type("?q");
    key(KBD_ENTER);
    EXPECT_STREQ(b->title, "Gr\xC3\xBC\xC3\x9F" "e") << "only the URL was changed";
    EXPECT_STREQ(b->url, "http://example/u:?q") << "a changed field is taken as the terminal shows it";
}

// A terminal too short for fifteen rows gets fewer, with the frame and
// the buttons on the screen; the cursor never leaves the rows shown, and a
// taller terminal brings the rows back.
TEST_F(BookmarkManager, AShortTerminalShowsFewerRows) {
    start(60, 12);
    started = true;
    fill();
    open();
    dialog_window *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(bookmark_manager.height, 6) << "12 lines and the 2 blanks around the frame, less 8 for the rest";
    EXPECT_GE(d->y, -1);
    EXPECT_LE(d->y + d->height - 1, 12);
    EXPECT_TRUE(shows("[ Close ]"));
    key('+'); // not on a folder: nothing
    // The steps reach Work, Mail and Deep. Opening the two folders gives seven rows in all, one
    // more than the window shows; + on Mail does nothing.
    for (int i = 0; i < 3; i++) {
        key(KBD_DOWN);
        key('+');
    }
    for (int i = 0; i < 8; i++) key(KBD_DOWN);
    // Last is the seventh row, and eight steps down are more than enough to reach it. The list
    // scrolls by one, which puts the cursor on row 5 and the head out of sight.
    EXPECT_STREQ(current_title(), "Last");
    EXPECT_EQ(bookmark_manager.current_row, 5) << "seven rows: the list scrolled under the cursor";
    EXPECT_FALSE(shows("Bookmarks"));
    EXPECT_TRUE(highlighted("Last"));

    // The same sum as above: 8 + 2 - 8 = 2 rows. The cursor was on row 5 and must come up to row 1
    // to stay inside.
    pt.send_event(EV_RESIZE, 60, 8);
    EXPECT_EQ(bookmark_manager.height, 2);
    EXPECT_EQ(bookmark_manager.current_row, 1);
    EXPECT_TRUE(highlighted("Last")) << "the cursor row stays on the list";
    pt.send_event(EV_RESIZE, 80, 24);
    // 24 + 2 - 8 would be 18, but the list is held at 15.
    EXPECT_EQ(bookmark_manager.height, 15);
    EXPECT_TRUE(highlighted("Last"));
    key(KBD_ESC);
}

TEST_F(BookmarkManager, DeletingAFolderWithContentsAsksWithNoFirst) {
    fill();
    open();
    key(KBD_DOWN);
    key('d');
    EXPECT_TRUE(shows("Delete folder"));
    EXPECT_TRUE(shows("Folder \"Work\" is not empty. Do you really want to delete it?"));
    int no_x, no_y, yes_x, yes_y;
    find("[ No ]", &no_x, &no_y);
    find("[ Yes ]", &yes_x, &yes_y);
    EXPECT_TRUE(no_y == yes_y && no_x < yes_x) << "No comes first";
    // Enter takes the button that has the focus, so a hasty Enter deletes nothing.
    key(KBD_ENTER);
    EXPECT_TRUE(shows("[+]- Work")) << "and has the focus";
    key('d');
    key('y');
    EXPECT_FALSE(shows("Work"));
    // This time an entry follows the deleted folder, and the cursor moves on to it. News being
    // first in the list shows that the folder's contents went with it.
    EXPECT_STREQ(current_title(), "News");
    EXPECT_EQ(bookmark_list.next, &reinterpret_cast<bookmark *>(bookmark_manager.current)->head);
}

TEST_F(BookmarkManager, TheMouseSelectsTogglesAndMovesTheCursor) {
    fill();
    open();
    int x, y;
    find("Bookmarks", &x, &y);
    // A press below the rows counts as one on the last entry.
    press(x, y + 10); // below the last item
    EXPECT_STREQ(current_title(), "Last");
    EXPECT_EQ(bookmark_manager.current_row, 3);
    // The right button marks the entry and moves the cursor to it as well.
    press(x, y + 2, B_RIGHT);
    EXPECT_STREQ(current_title(), "News");
    EXPECT_TRUE(shows(">--*News"));
    press(x, y + 1); // on the folder's mark
    EXPECT_TRUE(shows("[-]- Work"));
    press(x + 20, y + 1); // on its name: only the cursor
    EXPECT_TRUE(shows("[-]- Work"));

    key('m'); // News moves behind Work, into it as the open folder's first item
    EXPECT_EQ(row_of("News"), y + 2);
    EXPECT_TRUE(shows(" |    >-- News"));
    // Moving clears the marks, so a second m has nothing to move.
    key('m');
    EXPECT_TRUE(shows("No items selected. Nothing to move."));
}

// A terminal reports a wheel notch as a press of a wheel button, the
// window as a move: both walk the cursor as Up and Down do.
TEST_F(BookmarkManager, TheWheelMovesTheCursorFromATerminalAndFromTheWindow) {
    fill();
    open();
    int x, y;
    find("Bookmarks", &x, &y);
    EXPECT_STREQ(current_title(), ".");
    // The pointer is over News, but the wheel steps from the cursor's own row, so the first notch
    // reaches Work.
    press(x, y + 2, B_WHEEL_DOWN);
    EXPECT_STREQ(current_title(), "Work");
    press(x, y + 2, B_WHEEL_DOWN);
    EXPECT_STREQ(current_title(), "News");
    // As a move, 11 steps down and 10 steps up.
    pt.send_mouse(x, y + 2, B_MOVE | 11);
    EXPECT_STREQ(current_title(), "Last");
    EXPECT_TRUE(highlighted("Last"));
    press(x, y + 2, B_WHEEL_UP);
    EXPECT_STREQ(current_title(), "News");
    pt.send_mouse(x, y + 2, B_MOVE | 10);
    EXPECT_STREQ(current_title(), "Work");
    EXPECT_EQ(bookmark_manager.current_row, 1);
}

TEST_F(BookmarkManager, ABrailleTerminalHighlightsNoRowAndKeepsTheCursorOnTheCurrentOne) {
    // The profile must be set before the terminal starts, since open starts it with this type
    // name.
    find_or_add_terminal_profile("brl")->braille = 1;
    term_type = "brl";
    fill();
    open();
    key(KBD_DOWN);
    key(KBD_DOWN);
    int x, y;
    find("News", &x, &y);
    ASSERT_GE(y, 0);
    EXPECT_EQ(attr(x, y), dialog_attr_field);
    EXPECT_EQ(attr(x, y - 1), dialog_attr_field) << "every row alike";
    // With no highlight to show the current row, the terminal's own cursor marks it. It stands at
    // the row's start, five columns before the title.
    EXPECT_EQ(term()->cursor_y, y);
    EXPECT_EQ(term()->cursor_x, x - 5) << "at the start of the row";
}

} // namespace
