// The main menu on a real session: the menus built when they open (File,
// History, Downloads, code pages, languages), going back several entries,
// the download file-name question and the information boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/console.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "menus/bookmarks.h"
#include "menus/association_managers.h"
#include "menus/dialog_histories.h"
#include "menus/info_windows.h"
#include "menus/main_menu.h"
#include "session/downloads.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/menu.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/net/session_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Drives the main menu by keys, mouse events and direct calls in a session on a piped terminal,
// then reads back what came of it. Open popups are read from their window data through popup() and
// entries(), while boxes are read from the screen, with flat() joining wrapped sentences. MainMenu
// starts each test on one.html, and DownloadName adds a download directory and a record of the
// callbacks. Much of the state is global, such as the anonymous flag, the downloads list, the
// language and the bookmarks file, so tests put back what they change. The information boxes also
// need the event loop, which a timer stops.
bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class MainMenu : public SessionTest {
  protected:
    MainMenu() : SessionTest("menu", 70, 30) { blank_frames = true; }
    void SetUp() override {
        SessionTest::SetUp();
        for (const char *name : {"one", "two", "three", "four"})
            write(std::string(name) + ".html", std::string("<title>") + name + "</title><p>page " + name);
        // This page is the oldest history entry in each test, and the only one until visit() adds
        // more.
        open_url(url("one.html"));
        settle();
    }
    void TearDown() override {
        // Both are globals that change menus and default file names, so they must not reach the
        // next test.
        anonymous = 0;
        download_dir[0] = 0;
        SessionTest::TearDown();
    }
    void free_suite_records() override { free_dialog_histories(); }
    terminal *term() { return pt.t; }
    void visit(const char *name) {
        navigate_to(ses(), url(name).c_str());
        // The load has to end before the next step, or the history would not yet hold the page.
        settle();
    }
    std::vector<std::string> history() {
        std::vector<std::string> urls;
        location *l;
        // The list runs from the newest entry, the current page, to the oldest.
        foreach (location, l, ses()->history) urls.push_back(l->url);
        return urls;
    }
    // The screen as one line, runs of blanks and line ends made one blank,
    // so that a wrapped sentence reads whole.
    std::string flat() {
        std::string out;
        for (char c : screen()) {
            if (c == '\n') c = ' ';
            // Joining works only while nothing but blanks stands between the lines of a sentence;
            // a drawn frame character there would split it.
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c;
        }
        return out;
    }
    popup_menu_state *popup() {
        window *w = top_window(pt.t);
        // The handler tells what the data pointer is, so it is compared before the cast. A dialog
        // or the bare menu bar on top gives null, which the tests use as "no menu is pulled down".
        return w && w->handler == popup_menu_event ? static_cast<popup_menu_state *>(w->data) : nullptr;
    }
    // The open popup's entries in English; "---" for a separator and a
    // leading "!" for a line that cannot be chosen.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        popup_menu_state *m = popup();
        // Without a popup the result is empty, so a caller that takes front() relies on a menu
        // being open.
        if (!m) return out;
        for (int i = 0; i < m->entry_count; i++) {
            const menu_entry &e = m->entries[i];
            std::string text = english_text(e.text);
            // Separators and dead lines share the hotkey menu_separator, and only the text tells
            // them apart: an empty one becomes "---", "No history" becomes "!No history".
            if (e.hotkey == menu_separator) text = text.empty() ? "---" : "!" + text;
            out.push_back(text);
        }
        return out;
    }
    std::string field_text() {
        dialog_window *d = dialog();
        // Only the first item is read, so this fits dialogs that begin with their text field.
        return d && d->item_count ? d->items[0].edit_buffer : "";
    }
};

const std::vector<std::string> navigation = {"Go to URL", "Go back", "History", "Reload"};
// The group ends in a separator, so a list that follows it in join() must not begin with one.
const std::vector<std::string> tail = {"---", "Kill background connections", "Kill all connections",
                                       "Flush all caches", "Resource info", "Memory info", "---"};

// The parts are put together as they are; no separator is added between them.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(MainMenu, TheFileMenuShowsWhatTheTerminalAndTheModeAllow) {
    const std::vector<std::string> documents = {"Bookmarks", "Save bookmarks", "---", "Save as", "Save URL as",
                                                "Save formatted document"};
    // Two inputs decide the menu. Anonymous mode drops the bookmark and save entries and the
    // shell; the environment decides between "OS shell" and "New window".
    struct {
        int anonymous, environment;
        std::vector<std::string> expected;
    } cases[] = {
        {0, ENV_OS2VIO, join({navigation, documents, tail, {"OS shell", "---", "Exit"}})},
        // No shell under X, and no doubled separator before Exit.
        // An xterm can be started from under X.
        {0, ENV_XWIN,
         join({navigation, {"Bookmarks", "Save bookmarks", "New window", "---", "Save as", "Save URL as",
                            "Save formatted document"},
               tail, {"Exit"}})},
        {1, ENV_OS2VIO, join({navigation, tail, {"Exit"}})},
        // A graphics window has no console a shell could use.
        {0, ENV_GRAPHICS,
         join({navigation, {"Bookmarks", "Save bookmarks", "New window", "---", "Save as", "Save URL as",
                            "Save formatted document"},
               tail, {"Exit"}})},
    };
    for (const auto &c : cases) {
        anonymous = c.anonymous;
        term()->environment = c.environment;
        file_menu(term(), nullptr, ses());
        EXPECT_EQ(entries(), c.expected) << "anonymous " << c.anonymous << ", environment " << c.environment;
        ASSERT_TRUE(popup());
        EXPECT_EQ(english_text(popup()->entries[popup()->selected].text), std::string("Go to URL"));
        // Each popup is closed before the next case, so that the menus do not pile up and popup()
        // sees the new one.
        close_window(top_window(term()));
    }
}

TEST_F(MainMenu, AnonymousModeLeavesOutWhatWritesFilesOrRunsPrograms) {
    // The bar counts from 0 with File, so 1 is View, 4 is Setup and 5 is Help.
    struct {
        int anonymous, bar_entry;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 1, {"Search", "Search backward", "Find next", "Find previous", "---", "Toggle html/plain",
                "Document info", "Header info", "Frame at full-screen", "---", "Html options", "Save html options"}},
        {1, 1, {"Search", "Search backward", "Find next", "Find previous", "---", "Toggle html/plain",
                "Document info", "Frame at full-screen", "---", "Html options"}},
        {0, 4, {"Language", "Character set", "Terminal options", "Network options", "Javascript options",
                "Miscellaneous options", "Cache", "Mail and telnet", "Associations", "File extensions", "---",
                "Save options"}},
        {1, 4, {"Language", "Character set", "Terminal options", "Javascript options"}},
        {0, 5, {"About", "Keys", "User's manual", "Home page", "Copying"}},
    };
    for (const auto &c : cases) {
        anonymous = c.anonymous;
        main_menu_open(ses(), c.bar_entry);
        EXPECT_EQ(entries(), c.expected) << "anonymous " << c.anonymous << ", bar entry " << c.bar_entry;
        // One Escape closes the pulled-down menu together with the bar, which leaves the next case
        // a plain screen.
        key(KBD_ESC);
        EXPECT_FALSE(popup());
    }
}

TEST_F(MainMenu, EscapeAndTheFunctionKeysOpenTheBar) {
    key(KBD_ESC);
    EXPECT_TRUE(has(screen(), "File    View    Link    Downloads    Setup    Help")) << screen();
    EXPECT_FALSE(popup()) << "Escape pulls no menu down";
    // "Downloads" appears in the bar and not on the test page, so its absence shows that the bar
    // is gone.
    key(KBD_ESC);
    EXPECT_FALSE(has(screen(), "Downloads")) << "a second Escape closes the bar";
    // Function key codes count down from KBD_F1: key n is KBD_F1 + 1 - n, so this is F9. It opens
    // the bar without a menu, while F10 below pulls one down.
    key(KBD_F1 + 1 - 9);
    EXPECT_TRUE(has(screen(), "Setup    Help"));
    EXPECT_FALSE(popup());
    // The bar is closed first, so that F10 is tried from the page and not from an open bar.
    key(KBD_ESC);
    key(KBD_F1 + 1 - 10);
    ASSERT_TRUE(popup()) << "F10 pulls the File menu down";
    EXPECT_EQ(entries().front(), "Go to URL");
    key(KBD_RIGHT);
    EXPECT_EQ(entries().front(), "Search") << "Right moves to the View menu";
    EXPECT_TRUE(has(screen(), "Toggle html/plain"));
    key(KBD_ESC);
    EXPECT_FALSE(popup());
    EXPECT_FALSE(has(screen(), "Downloads")) << "Escape in a menu closes the bar too";
    key('v', KBD_ALT);
    EXPECT_EQ(entries().front(), "Search") << "Alt and a bar hotkey open that menu";
    key(KBD_ESC);
    // Column 3 of the top row lies under "File". Press and release are sent as two events, as a
    // real click would be.
    pt.send_mouse(3, 0, B_LEFT | B_DOWN);
    pt.send_mouse(3, 0, B_LEFT | B_UP);
    EXPECT_EQ(entries().front(), "Go to URL") << "a click on the top line opens the bar under the pointer";
    key(KBD_ESC);
}

TEST_F(MainMenu, HistoryListsOlderPagesAndGoesBackSeveralSteps) {
    key(KBD_ESC);
    // With the bar open, f pulls down File and h chooses History in it. The current page is not
    // listed, so a history of one page shows the dead line.
    type("fh");
    EXPECT_EQ(entries(), std::vector<std::string>{"!No history"});
    key(KBD_ESC);
    visit("two.html");
    visit("three.html");
    visit("four.html");
    history_menu(term(), nullptr, ses());
    EXPECT_EQ(entries(), (std::vector<std::string>{url("three.html"), url("two.html"), url("one.html")}));
    // The third entry: the two newer ones go, then back to it.
    key(KBD_DOWN);
    key(KBD_DOWN);
    key(KBD_ENTER);
    settle();
    EXPECT_EQ(history(), std::vector<std::string>{url("one.html")});
    EXPECT_TRUE(has(screen(), "page one")) << screen();
}

// Going from page to page in one frame of a frameset: each older entry
// names the page its frame showed, not the frameset they share.
TEST_F(MainMenu, HistoryEntriesOfAFramesetNameTheFrameThatChanged) {
    // The right frame starts with two.html, and the loop then loads three.html and four.html into
    // it.
    write("frames.html", "<frameset cols=\"50%,50%\"><frame name=left src=one.html>"
                         "<frame name=right src=two.html></frameset>");
    visit("frames.html");
    for (int step = 0; step < 2; step++) {
        // The first subframe is the left one. The navigation starts there but names "right" as its
        // target, so the other frame changes.
        frame_data *left = static_cast<frame_data *>(ses()->top_frame->subframes.next);
        navigate_to_target(ses(), nullptr, url(step ? "four.html" : "three.html").c_str(), "right", left, -1, 0, 0,
                           0);
        settle();
    }
    history_menu(term(), nullptr, ses());
    // The right frame now shows four.html, which is current and so not listed. two.html stands for
    // the frameset as first loaded, and one.html is the page opened before it.
    EXPECT_EQ(entries(), (std::vector<std::string>{url("three.html"), url("two.html"), url("one.html")}));
    key(KBD_ESC);
}

TEST_F(MainMenu, GoBackStepsCounts) {
    // The history is four, three, two, one, with four current. Two steps drop four and three; a
    // count of -3 acts like a single step; 9 is more than there are and stops at the oldest page.
    struct {
        int steps;
        std::vector<std::string> left;
    } cases[] = {
        {0, {"four", "three", "two", "one"}},
        {-3, {"three", "two", "one"}},
        {1, {"three", "two", "one"}},
        {2, {"two", "one"}},
        // Past the oldest page: back to it, not a history wiped in place.
        {9, {"one"}},
    };
    for (const auto &c : cases) {
        // Returns to the oldest page left by the case before. The count travels inside the pointer
        // argument, and the cast through intptr_t keeps the sign of a value such as -3.
        if (history().size() > 1) go_back_steps(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(9)), ses());
        settle();
        ASSERT_EQ(history(), std::vector<std::string>{url("one.html")});
        visit("two.html");
        visit("three.html");
        visit("four.html");
        go_back_steps(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(c.steps)), ses());
        settle();
        std::vector<std::string> expected;
        // The names stand newest first, in the order history() returns.
        for (const auto &name : c.left) expected.push_back(url(name + ".html"));
        EXPECT_EQ(history(), expected) << c.steps << " steps";
    }
}

// The records these tests make have no transfer behind them, so they are
// taken off the list by hand rather than cancelled.
void drop_listed_downloads() {
    while (!list_empty(downloads)) {
        download_record *d = static_cast<download_record *>(downloads.next);
        // The record is unlinked while its pointers are still valid; the loop then finds the next
        // one at the front.
        del_from_list(d);
        if (d->url) mem_free(d->url);
        // The downloads listing test sets no file name, so this pointer can be null.
        if (d->file_name) mem_free(d->file_name);
        mem_free(d);
    }
}

TEST_F(MainMenu, DownloadsAreListedOldestFirstWithoutTheirPostData) {
    downloads_menu(term(), nullptr, ses());
    EXPECT_EQ(entries(), std::vector<std::string>{"!No downloads"});
    key(KBD_ESC);
    // The byte \001 ends the URL proper and what follows is post data. An octal escape takes at
    // most three digits, so the "a" after it is a character of its own.
    for (const char *u : {"http://host/old.bin", "http://host/form\001a=1"}) {
        download_record *d = mem_calloc_record(download_record);
        // Zeroed memory would leave 0 here, which is a valid descriptor; -1 says that no file is
        // open.
        d->handle = -1;
        d->url = copy_text(u);
        // add_to_list puts a record at the front, so old.bin ends up last in the list, and the
        // menu has to walk it backwards to show it first.
        add_to_list(downloads, d);
    }
    downloads_menu(term(), nullptr, ses());
    EXPECT_EQ(entries(), (std::vector<std::string>{"http://host/old.bin", "http://host/form"}));
    key(KBD_ESC);
    drop_listed_downloads();
}

TEST_F(MainMenu, CharacterSetAndLanguageChoicesTakeEffect) {
    ASSERT_TRUE(term()->profile);
    charset_menu(term(), nullptr, ses());
    ASSERT_TRUE(popup());
    EXPECT_EQ(static_cast<int>(entries().size()), codepage_count) << "a text terminal may be set to UTF-8 too";
    int current = term()->profile->charset;
    // There is one entry for each code page in table order, so an entry's index is also the
    // charset number.
    EXPECT_EQ(popup()->selected, current);
    // One step down chooses the next code page, which is why the expected value is the current one
    // plus 1.
    key(KBD_DOWN);
    key(KBD_ENTER);
    EXPECT_EQ(term()->profile->charset, current + 1) << "the profile of the terminal's TERM name changed";
    // Looking the profile up by name gives the changed charset too, so the choice was made in the
    // shared profile.
    EXPECT_EQ(find_terminal_profile("xterm")->charset, current + 1);
    charset_menu(term(), nullptr, ses());
    // The last entry is UTF-8, reached with End both here and in the chooser below.
    key(KBD_END);
    key(KBD_ENTER);
    EXPECT_TRUE(codepage_is_utf8(term()->profile->charset));

    int value = find_codepage("iso-8859-2");
    // The chooser gets the address of a local and writes the result there when an entry is chosen,
    // so the variable has to outlive the popup.
    codepage_chooser(term(), nullptr, &value, 0);
    EXPECT_EQ(static_cast<int>(entries().size()), codepage_count) << "the chooser may offer UTF-8";
    EXPECT_EQ(popup()->selected, find_codepage("iso-8859-2"));
    key(KBD_END);
    key(KBD_ENTER);
    EXPECT_EQ(value, codepage_utf8);

    language_menu(term(), nullptr, ses());
    EXPECT_EQ(static_cast<int>(entries().size()), language_count());
    EXPECT_EQ(popup()->selected, current_language);
    key(KBD_DOWN);
    key(KBD_ENTER);
    EXPECT_EQ(current_language, 1);
    // The language is global; going back to 0 keeps later tests from reading translated screens.
    select_language(0);
}

// ---------------------------------------------------------------------------
// The download file-name question

std::vector<std::string> answers;
// The callbacks are plain functions with no data pointer of their own, so they leave their result
// in a global. Its order shows which one ran and when.
void name_chosen(session *, const char *name) { answers.push_back(std::string("ok:") + name); }
void name_cancelled(session *) { answers.push_back("cancel"); }

class DownloadName : public MainMenu {
  protected:
    void SetUp() override {
        MainMenu::SetUp();
        // The global still holds the answers of the previous test.
        answers.clear();
        snprintf(download_dir, sizeof download_dir, "%s", dir.c_str());
    }
    void ask(download_name_cancel_fn cancel = name_cancelled) {
        // The URL carries a query so that the default name can be seen to leave it out:
        // report.pdf, without ?x=1.
        ask_download_file_name(ses(), "http://host/files/report.pdf?x=1", name_chosen, cancel);
    }
};

TEST_F(DownloadName, TheDefaultIsTheDownloadDirectoryAndTheUrlsFileName) {
    ask();
    EXPECT_TRUE(has(screen(), "Save to file"));
    EXPECT_EQ(field_text(), dir + "/report.pdf");
    key(KBD_ESC);
    EXPECT_EQ(answers, std::vector<std::string>{"cancel"});
    std::string slashed = dir + "/";
    snprintf(download_dir, sizeof download_dir, "%s", slashed.c_str());
    // The cancel function is optional, and Escape must not call through a null pointer.
    ask(nullptr);
    EXPECT_EQ(field_text(), dir + "/report.pdf") << "no second separator";
    key(KBD_ESC);
    EXPECT_EQ(answers.size(), 1u) << "no cancel function, nothing called";
    // With no download directory the default is the bare file name.
    download_dir[0] = 0;
    ask();
    EXPECT_EQ(field_text(), "report.pdf");
    key(KBD_ENTER);
    EXPECT_EQ(answers, (std::vector<std::string>{"cancel", "ok:report.pdf"})) << "a new name is taken at once";
    EXPECT_FALSE(dialog());
    // Two boxes were left with Escape before this one, and neither name was added.
    EXPECT_EQ(download_history.count, 1) << "the name taken joins the history";
}

TEST_F(DownloadName, AnExistingFileAsksToOverwriteCancelOrRename) {
    write("report.pdf", "old");
    std::string name = dir + "/report.pdf";
    // Enter takes the preselected overwrite button, Escape cancels, and r asks for another name.
    // Renaming calls neither callback, so its answers stay empty.
    struct {
        int key;
        std::vector<std::string> answers;
        bool asks_again;
    } cases[] = {
        {KBD_ENTER, {"ok:" + name}, false},
        {KBD_ESC, {"cancel"}, false},
        {'r', {}, true},
    };
    for (const auto &c : cases) {
        // The rename case ends by closing the second box, which records a cancel, so the list is
        // emptied before each round.
        answers.clear();
        ask();
        key(KBD_ENTER);
        // The question is wrapped in its box, so it is searched in the joined text.
        std::string s = flat();
        EXPECT_TRUE(has(s, "File already exists")) << s;
        EXPECT_TRUE(has(s, "already exists.")) << s;
        EXPECT_TRUE(has(s, "Do you wish to overwrite it?")) << s;
        // Neither callback may run before the question is answered.
        EXPECT_TRUE(answers.empty());
        key(c.key);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(has(screen(), "Save to file"), c.asks_again);
        std::ifstream in(name);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "old") << "the question itself changes no file";
        if (c.asks_again) {
            EXPECT_EQ(field_text(), name) << "the default is built anew";
            key(KBD_ESC);
        }
    }
    // A relative name is looked up in the terminal's own directory.
    snprintf(term()->cwd, sizeof term()->cwd, "%s", dir.c_str());
    // With an empty directory the name is only "report.pdf". It is found through the cwd set
    // above, and the callback still gets the relative name as it was entered.
    download_dir[0] = 0;
    answers.clear();
    ask();
    key(KBD_ENTER);
    EXPECT_TRUE(has(screen(), "File already exists"));
    key(KBD_ENTER);
    EXPECT_EQ(answers, std::vector<std::string>{"ok:report.pdf"});
}

TEST_F(DownloadName, ARunningDownloadToTheNameAsksEvenWithoutAFile) {
    download_record *d = mem_calloc_record(download_record);
    d->handle = -1;
    d->url = copy_text("http://host/other");
    // The running download has the full path the box will propose. No such file is written in this
    // test, so the list of downloads alone must raise the question.
    d->file_name = copy_text((dir + "/report.pdf").c_str());
    add_to_list(downloads, d);
    ask();
    key(KBD_ENTER);
    EXPECT_TRUE(has(flat(), "already exists as an active download.")) << screen();
    // As with an existing file, Enter accepts and the name is handed on.
    key(KBD_ENTER);
    EXPECT_EQ(answers, std::vector<std::string>{"ok:" + dir + "/report.pdf"});
    drop_listed_downloads();
}

// ---------------------------------------------------------------------------
// The information boxes

int handles_at_stop;
void stop_loop(void *) {
    // Counted while the loop is still running, so the number can be compared with the one the box
    // drew at its last refresh.
    handles_at_stop = event_loop_stats(2);
    loop_stop_requested = 1;
}
// Gives set_handlers a non-null read handler. Nothing is written to the pipes of these tests, so
// it has no event to answer.
void nothing(void *) {}

// Save bookmarks from the File menu: a file that cannot be written is
// told, with its name and the reason, and the list stays unsaved.
TEST_F(MainMenu, SaveBookmarksTellsWhenTheFileCannotBeWritten) {
    // The directories do not exist, so opening the file fails with the system's "No such file or
    // directory", which the box must quote.
    std::string path = dir + "/no/such/dir/bookmarks.html";
    bounded_copy(bookmarks_file, path.c_str(), sizeof bookmarks_file);
    // Set so that the test can see the failed save leave the mark in place.
    bookmark_manager.changed = 1;
    file_menu(term(), nullptr, ses());
    std::vector<std::string> e = entries();
    // The position is the number the loop below steps to. It compares indices instead of counting
    // key presses, since separators have an index as well.
    auto at = std::find(e.begin(), e.end(), "Save bookmarks");
    ASSERT_NE(at, e.end());
    while (popup() && popup()->selected < at - e.begin()) key(KBD_DOWN);
    key(KBD_ENTER);
    std::string s = flat();
    EXPECT_TRUE(has(s, "Save error")) << s;
    EXPECT_TRUE(has(s, "Error writing to file " + path + ": No such file or directory")) << s;
    EXPECT_EQ(bookmark_manager.changed, 1) << "a later save tries again";
    key(KBD_ENTER);
    EXPECT_FALSE(dialog());
    // The mark and the file name are global and go back to "nothing to save" and "no file".
    bookmark_manager.changed = 0;
    bookmarks_file[0] = 0;
}

TEST_F(MainMenu, TheResourcesBoxShowsLiveCountersUntilItCloses) {
    show_resource_info(term(), nullptr, ses());
    std::string s = flat();
    for (const char *section : {"Resources: ", "Connections: ", "Memory cache: ", "Formatted document cache: "})
        EXPECT_TRUE(has(s, section)) << section << "\n" << s;
    EXPECT_FALSE(has(s, "Image cache")) << "text mode has four sections";
    // The page opened in SetUp is the one formatted document, and it is locked because the session
    // is showing it.
    EXPECT_TRUE(has(s, "1 documents, 1 locked.")) << s;
    int handles = event_loop_stats(2);
    EXPECT_TRUE(has(s, "Resources: " + std::to_string(handles) + " handles")) << s;
    ASSERT_TRUE(dialog());
    // Each refresh replaces the box, so an unchanged count shows that the old one was closed.
    int windows = list_size(term()->windows);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Watching the pipe adds a handle, so a box that still shows its first number can be told from
    // a refreshed one.
    set_handlers(fds[0], nothing, nullptr, nullptr, nullptr);
    // The loop stops after three and a half refresh periods, midway between two refreshes and not
    // at the moment of one.
    run_loop([] { add_timer(3 * info_refresh_ms + info_refresh_ms / 2, stop_loop, nullptr); });
    // A fresh box (which may well take the first one's memory) shows the
    // handles added since.
    EXPECT_GT(handles_at_stop, handles);
    EXPECT_TRUE(has(flat(), "Resources: " + std::to_string(handles_at_stop) + " handles")) << flat();
    EXPECT_EQ(list_size(term()->windows), windows) << "in the same place, not on top of the old one";
    // The handler is taken off before the descriptor is closed, so the loop does not go on
    // watching a closed number.
    set_handlers(fds[0], nullptr, nullptr, nullptr, nullptr);
    close(fds[0]);
    close(fds[1]);
    // Taken with the box still open, so its refresh timer is in the count and must be missing from
    // the one after Enter.
    int timers = event_loop_stats(5);
    key(KBD_ENTER);
    EXPECT_FALSE(dialog());
    EXPECT_EQ(event_loop_stats(5), timers - 1) << "closing the box removes its refresh timer";
}

TEST_F(MainMenu, TheMemoryBoxCountsAllocatedBytes) {
    show_memory_info(term(), nullptr, ses());
    std::string s = flat();
    EXPECT_TRUE(has(s, " bytes of memory allocated.")) << s;
    EXPECT_TRUE(has(s, "0 bytes of javascript memory allocated.")) << s;
    // A box opened above it keeps its place when it is replaced (the fresh
    // one shows the handles added since).
    show_resource_info(term(), nullptr, ses());
    int handles = event_loop_stats(2);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    set_handlers(fds[0], nothing, nullptr, nullptr, nullptr);
    // One and a half periods leave time for one refresh of both boxes. The lower one must come
    // back beneath the upper one and not on top of it.
    run_loop([] { add_timer(info_refresh_ms * 3 / 2, stop_loop, nullptr); });
    set_handlers(fds[0], nullptr, nullptr, nullptr, nullptr);
    close(fds[0]);
    close(fds[1]);
    // The window list starts at the top, so the entry after the top window is the one just below
    // it.
    window *second = static_cast<window *>(top_window(term())->next);
    // Checked before the cast, because the data is a dialog_window only when the handler is
    // dialog_event.
    ASSERT_EQ(second->handler, dialog_event);
    // Titles are compared as text references, so the check does not depend on the language in use.
    EXPECT_EQ(static_cast<dialog_window *>(second->data)->spec->title, text_ref(T_MEMORY_INFO));
    EXPECT_EQ(dialog()->spec->title, text_ref(T_RESOURCES));
    EXPECT_GT(handles_at_stop, handles);
    EXPECT_TRUE(has(flat(), "Resources: " + std::to_string(handles_at_stop) + " handles")) << flat();
}

} // namespace
