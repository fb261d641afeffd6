// The Setup dialogs on a session window of a piped terminal: what each
// shows on opening, what its fields accept, and what OK applies (option
// values, the session's own HTML options and a new formatting, the caches,
// the terminal profile, the resize command) while Cancel leaves all alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "core/charsets.h"
#include "core/console.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/translations.h"
#include "format/formatted_document.h"
#include "menus/bookmarks.h"
#include "menus/association_managers.h"
#include "menus/setup_dialogs.h"
#include "net/document_cache.h"
#include "net/scheduler.h"
#include "net/url.h"
#include "session/frame_loading.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/net/session_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

using dialog_opener = void (*)(terminal *, void *, void *);

// The fixture behind the dialog tests: an 80 by 25 terminal whose session already shows one small
// page with a link. The helpers send keys and then read either the dialog's own item records or
// the screen text, so a test can tell what was typed from what was applied.
class SetupDialogs : public SessionTest {
  protected:
    SetupDialogs() : SessionTest("setup", 80, 25) {
        builtin_extensions = false;
        blank_frames = true;
    }
    // The base setup comes first, since the page is written and opened through it. Options are
    // reset before the page loads, so the page is formatted with default values, and the checks
    // against untouched defaults hold whatever an earlier test stored.
    void SetUp() override {
        SessionTest::SetUp();
        reset_options_for_tests();
        write("page.html", "<title>Setup</title><p>some page text</p><a href=\"x.html\">a link</a>");
        open_url(url("page.html"));
        settle();
    }
    // The bookmark list, its changed flag, the save permission and the clipboard are globals that
    // do not go away with the session. They are put back here so that one test's bookmarks do not
    // reach the next.
    void free_suite_records() override {
        bookmarks_free();
        bookmark_manager.changed = 0;
        bookmarks_save_allowed = 1;
        free_clipboard();
    }
    void open(dialog_opener opener) { opener(pt.t, nullptr, ses()); }
    // Moves the focus forward to the item of that index.
    void focus(int index) {
        // The number of Tab presses is bounded by the item count, so an item that cannot take the
        // focus ends in a failed assertion instead of an endless loop. An item before the current
        // one is reached by wrapping round: from item 10 of 13, item 0 is three presses away.
        for (int i = 0; i < dialog()->item_count && dialog()->selected != index; i++) key(KBD_TAB);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // focus elsewhere.
        ASSERT_EQ(dialog()->selected, index);
    }
    // Replaces the text of the field of that index.
    void set_field(int index, const char *text) {
        // The focus must move first, because Ctrl-U and the typed text go to whichever item has
        // it.
        focus(index);
        key('U', KBD_CTRL);
        type(text);
    }
    // This is the dialog's working copy of the text, which can differ from the option until OK.
    std::string field(int index) { return dialog()->items[index].edit_buffer; }
    bool shows(const std::string &text) { return screen().find(text) != std::string::npos; }
};

TEST_F(SetupDialogs, EachDialogOpensWithItsTitleAndTheCurrentValues) {
    // Values unlike the defaults show that the fields are filled from the variables at opening.
    // Fields whose options are not set here, such as 8, 3 and 600 in the network dialog, show what
    // the reset left.
    max_connections = 12;
    receive_timeout = 345;
    // The sum is 3146728 bytes, or 3072.98 kB, and the field is expected to read 3072.
    memory_cache_size = 3 * 1024 * 1024 + 1000; // shown in whole kB, rounded down
    format_cache_size = 7;
    display_red_gamma = 2.2;
    js_memory_limit = 4096;
    struct {
        dialog_opener opener;
        const char *title;
        std::vector<std::pair<int, std::string>> fields; // item index, text
        int items;                                       // with OK and Cancel
    } cases[] = {
        {terminal_options_dialog, "Terminal options", {}, 12},
        {network_options_dialog, "Network options", {{2, "12"}, {3, "8"}, {4, "3"}, {5, "345"}, {6, "600"}}, 13},
        {cache_options_dialog, "Cache options", {{0, "3072"}, {1, "7"}}, 5},
        {programs_dialog, "Mail and telnet programs", {{0, ""}}, 6},
        {resize_terminal_dialog, "Resize terminal", {{0, "80"}, {1, "25"}}, 4},
        {html_options_dialog, "Html options", {{8, "3"}}, 13},
        {video_options_dialog, "Video options", {{0, "2.2"}, {3, "1."}, {4, "1."}}, 13},
        {script_options_dialog, "Javascript options", {{7, "1000"}, {8, "4096"}}, 11},
        {misc_options_dialog, "Miscellaneous options", {}, 4},
    };
    for (auto &c : cases) {
        open(c.opener);
        ASSERT_TRUE(dialog()) << c.title;
        EXPECT_TRUE(shows(c.title)) << c.title << "\n" << screen();
        EXPECT_EQ(dialog()->item_count, c.items) << c.title;
        // A case with an empty field list is checked for its title, item count and layout alone.
        for (auto &[index, text] : c.fields) EXPECT_EQ(field(index), text) << c.title << " item " << index;
        // Everything the dialog holds lies on the screen, inside the box.
        for (int i = 0; i < dialog()->item_count; i++) {
            dialog_item_state &item = dialog()->items[i];
            EXPECT_GE(item.y, dialog()->y + 2) << c.title << " item " << i;
            EXPECT_LT(item.y, dialog()->y + dialog()->height - 1) << c.title << " item " << i;
        }
        EXPECT_GE(dialog()->y, 0) << c.title;
        // The dialog must be gone before the next pass, since dialog() would otherwise return the
        // wrong one.
        key(KBD_ESC);
        EXPECT_FALSE(dialog()) << c.title;
    }
    EXPECT_EQ(max_connections, 12) << "Cancel stores nothing";
}

// Long translations on a small terminal: a dialog packs its group rows,
// then drops its blank lines, rather than run off the top and bottom of the
// screen, and a label too long for any row is cut so that its field stays
// inside the frame.
TEST_F(SetupDialogs, DialogsFitSmallTerminalsInLongTranslations) {
    // Language is an index into the program's language table, which is why the comments name the
    // languages. The two English cases differ in screen size alone, so they show the change from
    // spaced to packed rows.
    const struct {
        dialog_opener opener;
        int language, width, height;
    } cases[] = {
        {network_options_dialog, 0, 80, 24}, // English fits with blank lines between the rows
        {network_options_dialog, 0, 60, 20},
        {network_options_dialog, 24, 80, 24}, // Russian
        {network_options_dialog, 6, 60, 20},  // Croatian, with a label wider than the dialog
        {html_options_dialog, 14, 60, 20},    // German
        {html_options_dialog, 16, 60, 20},    // Hungarian, without a blank line anywhere
    };
    for (const auto &c : cases) {
        // Language and size are set before opening, because the labels' widths and the screen's
        // height decide the layout being tested.
        select_language(c.language);
        pt.send_event(EV_RESIZE, c.width, c.height);
        open(c.opener);
        ASSERT_TRUE(dialog());
        std::string what = std::string(name_of_language(c.language)) + " at " + std::to_string(c.width) + ", case " +
                           std::to_string(&c - cases);
        // The frame lies on the screen; the blank rows around it may not.
        EXPECT_GE(dialog()->y + 1, 0) << what << "\n" << screen();
        // The same allowance at the bottom: on 24 rows, numbered 0 to 23, the last row of the box
        // may be row 24, as that is the blank one below the frame.
        EXPECT_LE(dialog()->y + dialog()->height - 1, c.height) << what << "\n" << screen();
        for (int i = 0; i < dialog()->item_count; i++) {
            dialog_item_state &item = dialog()->items[i];
            EXPECT_LT(item.y, dialog()->y + dialog()->height - 1) << what << " item " << i;
            if (item.spec->kind == DIALOG_FIELD) {
                // A field has to end at least four columns before the dialog's right edge. In a
                // dialog at column 0 that is 60 wide, it may reach up to column 56.
                EXPECT_LE(item.x + item.width, dialog()->x + dialog()->width - 4) << what << " item " << i;
            }
        }
        if (c.opener == network_options_dialog && c.language == 0 && c.height == 24) {
            EXPECT_EQ(dialog()->items[3].y, dialog()->items[2].y) << "two numbers side by side";
            // Item 4 starts the next row, so a distance of 2 means one blank line and a distance
            // of 1 means none.
            EXPECT_EQ(dialog()->items[4].y, dialog()->items[2].y + 2) << "a blank line between the rows";
        }
        if (c.opener == network_options_dialog && c.language == 0 && c.height == 20) {
            EXPECT_EQ(dialog()->items[3].y, dialog()->items[2].y + 1) << "rows packed";
        }
        key(KBD_ESC);
    }
    // The language is global, and other tests look for English titles and messages.
    select_language(0);
}

// What the number fields accept, with the toolkit's messages for the rest.
TEST_F(SetupDialogs, NumberFieldsTakeOnlyValuesWithinTheirBounds) {
    // Each row types one text into one field and presses Enter. The cache limit follows from int
    // arithmetic: 2097151 kB is 2147482624 bytes, which still fits, while 2097152 kB would be
    // 2147483648, one more than a 32-bit int holds. "nan" is there because it compares false with
    // both bounds, so a test for "too small or too large" alone would let it through.
    struct {
        dialog_opener opener;
        int field;
        const char *text;
        const char *message; // none: accepted
        // Left empty in the rows that expect a message, so it may be called only when message is
        // null. The margin row returns true because that value goes to the session and not to a
        // global; the row checks acceptance alone.
        std::function<bool()> applied;
    } cases[] = {
        {network_options_dialog, 2, "20", nullptr, [] { return max_connections == 20; }},
        {network_options_dialog, 2, "0", "Number out of range", nullptr},
        {network_options_dialog, 2, "x", "Number expected in field", nullptr},
        {network_options_dialog, 2, "", "Number expected in field", nullptr},
        // The field holds two digits: the third is not taken.
        {network_options_dialog, 3, "123", nullptr, [] { return max_connections_to_host == 12; }},
        {network_options_dialog, 4, "0", nullptr, [] { return retries == 0; }},
        {network_options_dialog, 4, "17", "Number out of range", nullptr},
        {network_options_dialog, 5, "1800", nullptr, [] { return receive_timeout == 1800; }},
        {network_options_dialog, 6, "1801", "Number out of range", nullptr},
        {cache_options_dialog, 0, "2097151", nullptr, [] { return memory_cache_size == 2097151 * 1024; }},
        {cache_options_dialog, 0, "2097152", "Number out of range", nullptr},
        {cache_options_dialog, 1, "256", nullptr, [] { return format_cache_size == 256; }},
        {cache_options_dialog, 1, "257", "Number out of range", nullptr},
        {resize_terminal_dialog, 1, "0", "Number out of range", nullptr},
        {html_options_dialog, 8, "9", nullptr, [] { return true; }},
        {video_options_dialog, 0, "1.5", nullptr, [] { return display_red_gamma == 1.5; }},
        {video_options_dialog, 3, "0.001", "Number out of range", nullptr},
        {video_options_dialog, 1, "100.01", "Number out of range", nullptr},
        {video_options_dialog, 4, "0.24", "Number out of range", nullptr},
        {video_options_dialog, 4, "4", nullptr, [] { return bfu_aspect == 4.0; }},
        {video_options_dialog, 2, "nan", "Number out of range", nullptr},
        {script_options_dialog, 7, "0", "Number out of range", nullptr},
        {script_options_dialog, 8, "1023", "Number out of range", nullptr},
        {script_options_dialog, 8, "30720", nullptr, [] { return js_memory_limit == 30720; }},
    };
    for (auto &c : cases) {
        std::string what = std::to_string(c.field) + " \"" + c.text + "\"";
        open(c.opener);
        set_field(c.field, c.text);
        // Enter in a field acts as OK, which runs the field checks and, if they pass, stores the
        // values and closes the dialog.
        key(KBD_ENTER);
        if (c.message) {
            ASSERT_TRUE(dialog()) << what;
            EXPECT_TRUE(shows(c.message)) << what << "\n" << screen();
            key(KBD_ENTER); // closes the message
            ASSERT_TRUE(dialog());
            EXPECT_EQ(dialog()->selected, c.field) << "the refused field has the focus";
            // The refused text is still in the field, so the dialog is left through Cancel.
            key(KBD_ESC);
        } else {
            EXPECT_TRUE(c.applied()) << what;
        }
        EXPECT_FALSE(dialog()) << what;
        // Each row starts from the defaults; otherwise a value stored by one row, such as 0
        // retries, would be in the dialog of the next.
        reset_options_for_tests();
    }
}

TEST_F(SetupDialogs, NetworkOkAppliesTheHttpAndFtpPartsAndCancelDropsThem) {
    pt.send_event(EV_RESIZE, 80, 24);
    // The Cancel pass has to run first: it compares with the defaults, which the OK pass
    // overwrites.
    for (int confirm = 0; confirm < 2; confirm++) {
        open(network_options_dialog);
        focus(9);
        key(KBD_ENTER); // HTTP options
        ASSERT_TRUE(shows("HTTP bug workarounds")) << screen();
        for (int i = 0; i < dialog()->item_count; i++) {
            EXPECT_GE(dialog()->items[i].y, 0) << "on a 24-row screen";
            EXPECT_LT(dialog()->items[i].y, 24);
        }
        // A dialog opens with the focus on item 0, so the key needs no focus call before it.
        key(' ');       // Use HTTP/1.0
        // The referer buttons start at item 6, so item 8 is the third one and stores 2.
        focus(8);       // Fixed referer
        key(' ');
        focus(11);      // Fake User-Agent
        type("Tester/1");
        // OK here closes the inner dialog alone. Its values wait in the network dialog, and the
        // Cancel pass shows that they are dropped with it.
        key(KBD_ENTER);
        ASSERT_TRUE(shows("Network options")) << "back in the network dialog";
        focus(10);
        key(KBD_ENTER); // FTP options
        ASSERT_TRUE(shows("Password for anonymous login")) << screen();
        focus(1);
        key(' '); // passive
        key(KBD_ENTER);
        // Moving to field 0 also takes the focus off the FTP button, where Enter would open the
        // FTP dialog again.
        set_field(0, "proxy.test:3128");
        key(confirm ? KBD_ENTER : KBD_ESC);
        ASSERT_FALSE(dialog());
        if (!confirm) {
            EXPECT_EQ(http_bugs.http10, 0);
            EXPECT_EQ(http_referer, 0);
            EXPECT_STREQ(fake_useragent, "");
            EXPECT_EQ(ftp_options.use_passive, 0);
            EXPECT_STREQ(http_proxy, "");
        } else {
            EXPECT_EQ(http_bugs.http10, 1);
            // The HTTP values are handed over as a group, so a flag that was not touched in the
            // dialog must come back with its old value.
            EXPECT_EQ(http_bugs.allow_blacklist, 1) << "untouched values stay";
            EXPECT_EQ(http_referer, 2);
            EXPECT_STREQ(fake_useragent, "Tester/1");
            EXPECT_EQ(ftp_options.use_passive, 1);
            EXPECT_STREQ(http_proxy, "proxy.test:3128");
        }
    }
}

TEST_F(SetupDialogs, TheRefererRadioButtonsStoreTheirOwnValues) {
    // The last two buttons carry 4 and 3, in this order.
    const int values[] = {0, 1, 2, 4, 3};
    for (int i = 0; i < 5; i++) {
        open(network_options_dialog);
        focus(9);
        key(KBD_ENTER);
        // The five buttons are items 6 to 10. For i = 3 the focus goes to item 9 and the stored
        // value is 4.
        focus(6 + i);
        key(' ');
        // The first Enter returns to the network dialog; the option is stored by that dialog's own
        // OK below.
        key(KBD_ENTER);
        focus(0); // Enter on the focused HTTP button would open it again
        key(KBD_ENTER);
        ASSERT_FALSE(dialog());
        EXPECT_EQ(http_referer, values[i]) << "button " << i;
    }
}

// A transfer that stays at "request sent" until it is killed.
void waiting_http_handler(connection *c) { set_connection_state(c, state_request_sent); }

TEST_F(SetupDialogs, NetworkOkStartsQueuedConnectionsUnderTheNewLimit) {
    auto saved = protocol_table[2].connection_handler;
    protocol_table[2].connection_handler = waiting_http_handler;
    // With room for one transfer, the second load has to wait in the queue.
    max_connections = 1;
    // The listeners live on this stack frame, so both transfers must be ended before the test
    // returns.
    connection_listener a{}, b{};
    a.end_callback = b.end_callback = [](connection_listener *, void *) {};
    queue_url_load("http://one.test/", nullptr, &a, 0, 0);
    queue_url_load("http://two.test/", nullptr, &b, 0, 0);
    // Queued transfers are started from a deferred call, so the count is meaningful only after
    // those calls have run. The same holds after OK below.
    run_deferred_calls();
    EXPECT_EQ(active_connections, 1);
    open(network_options_dialog);
    set_field(2, "2");
    key(KBD_ENTER);
    EXPECT_EQ(max_connections, 2);
    run_deferred_calls();
    EXPECT_EQ(active_connections, 2) << "the waiting transfer starts";
    // Killing the transfers and then running the deferred calls finishes with a and b while they
    // still exist and the handler is still in place.
    kill_all_connections();
    run_deferred_calls();
    protocol_table[2].connection_handler = saved;
}

TEST_F(SetupDialogs, CacheOptionsTrimTheCachesAtOnce) {
    cached_document *e = nullptr;
    ASSERT_EQ(get_or_create_cached_document("http://host.test/big", &e), 0);
    std::string bytes(50000, 'x');
    // The document needs a real body, because the new limit of 0 has to push something out.
    store_fragment(e, 0, bytes.data(), static_cast<int>(bytes.size()));
    e->incomplete = 0;
    // The lookup returns 0 when it finds the document. Checking this first makes the failed lookup
    // after OK a result of the trimming.
    ASSERT_EQ(find_cached_document("http://host.test/big", &e), 0);
    open(cache_options_dialog);
    set_field(0, "0");
    key(KBD_ENTER);
    EXPECT_EQ(memory_cache_size, 0);
    EXPECT_NE(find_cached_document("http://host.test/big", &e), 0) << "emptied at once";

    // Aggressive caching is edited here, and the network dialog keeps it.
    open(network_options_dialog);
    // The cache dialog lies on top of the open network dialog, which was filled while the flag was
    // still set. If the network dialog's OK wrote back its whole copy of the HTTP flags, it would
    // undo the change made here.
    open(cache_options_dialog);
    focus(2);
    key(' ');
    key(KBD_ENTER);
    EXPECT_EQ(http_bugs.aggressive_cache, 0);
    key(KBD_ENTER);
    EXPECT_EQ(http_bugs.aggressive_cache, 0) << "the network dialog's OK leaves the cache dialog's change";
}

// An xterm starts with colour and line-drawing frames; the dialog shows
// that and edits it.
TEST_F(SetupDialogs, TerminalOptionsChangeTheProfileOfTheTerminalType) {
    // The starting mode is kept so that the Cancel pass can compare with it, without fixing which
    // line-drawing mode the terminal type has.
    const int frames = pt.t->profile->frame_mode;
    EXPECT_NE(frames, frame_mode_none);
    EXPECT_EQ(pt.t->profile->color, 1);
    open(terminal_options_dialog);
    focus(0); // No frames
    key(' ');
    focus(8); // Color
    key(' ');
    key(KBD_ESC);
    EXPECT_EQ(pt.t->profile->frame_mode, frames) << "Cancel";
    EXPECT_EQ(pt.t->profile->color, 1);

    open(terminal_options_dialog);
    focus(1); // VT 100 frames
    key(' ');
    focus(8);
    key(' ');
    key(KBD_ENTER);
    // The profile is looked up by name after OK. Comparing the pointers then shows that the
    // terminal uses the very record kept for its type and not a private copy.
    const terminal_profile *p = find_terminal_profile("xterm");
    EXPECT_EQ(pt.t->profile, p) << "the terminal uses the edited profile";
    EXPECT_EQ(p->frame_mode, frame_mode_vt100);
    EXPECT_EQ(p->color, 0);
    EXPECT_STREQ(p->name, "xterm");
}

TEST_F(SetupDialogs, ResizeTerminalSendsTheSizeAndShowsAtMost999) {
    // A width of four digits does not fit the three-digit field, so the dialog has to lower it to
    // 999.
    pt.send_event(EV_RESIZE, 1200, 30);
    ASSERT_EQ(pt.t->width, 1200);
    open(resize_terminal_dialog);
    EXPECT_EQ(field(0), "999");
    EXPECT_EQ(field(1), "30");
    // The result is dropped on purpose: output from before OK is collected here, so the search at
    // the end looks at what the command sent.
    pt.screen_bytes();
    set_field(0, "100");
    key(KBD_TAB);
    key('U', KBD_CTRL);
    type("40");
    key(KBD_ENTER);
    EXPECT_FALSE(dialog());
    using namespace std::string_literals;
    // The s suffix makes a string of 11 bytes, zeros included. As a plain literal the pattern
    // would end at its first zero and be empty, and an empty pattern is found in any text. The
    // octal escape takes at most three digits, so \002 is one byte and "100" follows it as text.
    EXPECT_NE(pt.screen_bytes().find("\0\0\0\002100,40\0"s), std::string::npos);
}

TEST_F(SetupDialogs, ProgramsAreEditedInTheirListsForThisSystem) {
    open(programs_dialog);
    set_field(0, "mutt %");
    // One Tab leads from the mail field to the telnet field, which is empty and so needs no
    // clearing.
    key(KBD_TAB);
    type("telnet %");
    key(KBD_ENTER);
    EXPECT_STREQ(external_program_get(&mailto_programs), "mutt %");
    EXPECT_STREQ(external_program_get(&telnet_programs), "telnet %");
    // The mms list was not edited and has to stay empty, which shows that each field writes to its
    // own list.
    EXPECT_STREQ(external_program_get(&mms_programs), "");
}

TEST_F(SetupDialogs, HtmlOptionsChangeOnlyTheSessionAndFormatItAgain) {
    session *s = ses();
    ASSERT_TRUE(s && s->top_frame->document);
    EXPECT_EQ(s->top_frame->document->options.numbered_links, 0);
    open(html_options_dialog);
    focus(5); // Links are numbered
    key(' ');
    set_field(8, "0");
    key(KBD_ENTER);
    EXPECT_FALSE(dialog());
    EXPECT_EQ(s->html.numbered_links, 1);
    EXPECT_EQ(s->html.margin, 0);
    // The document is reached through the frame again, because OK replaces the formatting and a
    // pointer kept from before could be stale.
    ASSERT_TRUE(s->top_frame->document);
    EXPECT_EQ(s->top_frame->document->options.numbered_links, 1) << "formatted again";
    EXPECT_EQ(s->top_frame->document->options.margin, 0);
    // The page has one link, so numbering puts [1] on the screen. This also shows that the new
    // formatting was drawn.
    EXPECT_TRUE(shows("[1]")) << screen();
    // New values go to the session's html record, while the global html_options keeps the
    // defaults, including the margin of 3.
    EXPECT_EQ(html_options.numbered_links, 0) << "the defaults stay";
    EXPECT_EQ(html_options.margin, 3);
}

TEST_F(SetupDialogs, KillAllScriptsIsClearedOnEveryOpening) {
    session *s = ses();
    // The session holds its own copy of the text, and OK has to set the pointer to null as well.
    s->script_status = copy_text("set by a script");
    open(script_options_dialog);
    // Item 0 has the focus at opening. It asks for an action and is not a stored option.
    key(' ');
    EXPECT_TRUE(dialog()->items[0].checked);
    focus(1);
    key(' '); // Enable javascript off
    key(KBD_ENTER);
    EXPECT_EQ(enable_javascript, 0);
    EXPECT_EQ(s->script_status, nullptr) << "the scripts' status text goes with them";
    open(script_options_dialog);
    // Item 0 was checked when OK was pressed, yet it starts clear, while item 1 is clear because
    // enable_javascript is now 0.
    EXPECT_FALSE(dialog()->items[0].checked);
    EXPECT_FALSE(dialog()->items[1].checked);
    key(KBD_ESC);
}

// "title|url" of every bookmark, in order.
std::string bookmark_titles(void) {
    std::string s;
    list_entry *e;
    foreach (list_entry, e, bookmark_list) {
        // The cast relies on the list links being at the start of a bookmark.
        bookmark *b = reinterpret_cast<bookmark *>(e);
        // Titles are joined with commas and none before the first, so First and Added give
        // "First,Added".
        s += std::string(s.empty() ? "" : ",") + b->title;
    }
    return s;
}

std::string bookmarks_page(const std::string &title) {
    // The smallest page the bookmark reader needs for one entry; the address is fixed and the
    // title tells the files apart.
    return "<HTML><DL><P>\n<DT><A HREF=\"http://h/\">" + title + "</A>\n</DL><P></HTML>\n";
}

TEST_F(SetupDialogs, MiscOptionsSaveTheBookmarksAndReadTheNewFile) {
    std::string old_file = dir + "/old.html", new_file = dir + "/new.html";
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before it is loaded below.
    std::ofstream(old_file) << bookmarks_page("First");
    std::ofstream(new_file) << bookmarks_page("Second");
    bounded_copy(bookmarks_file, old_file.c_str(), sizeof bookmarks_file);
    bookmarks_load();
    ASSERT_EQ(bookmark_titles(), "First");
    bookmark_append("Added", "http://added/", 0);
    // Added exists in memory alone. The flag makes OK write the list before reading the file
    // again; without that step the reading would lose the new entry.
    bookmark_manager.changed = 1;

    // Only the code page: the list is written to its file and read back.
    open(misc_options_dialog);
    ASSERT_EQ(dialog()->items[0].spec->data_length, option_text_size);
    EXPECT_EQ(field(0), old_file);
    int chosen = 5; // what the code-page chooser leaves in the button's copy
    // The button's buffer is a char array holding the raw bytes of an int, so the number is copied
    // in bytewise, with no cast that would depend on alignment.
    std::memcpy(dialog()->items[1].edit_buffer, &chosen, sizeof chosen);
    key(KBD_ENTER);
    EXPECT_EQ(bookmarks_codepage, 5);
    EXPECT_STREQ(bookmarks_file, old_file.c_str());
    EXPECT_EQ(bookmark_titles(), "First,Added") << "saved, then read again";

    // Another file: read from there; Cancel changes nothing.
    open(misc_options_dialog);
    set_field(0, new_file.c_str());
    key(KBD_ESC);
    EXPECT_STREQ(bookmarks_file, old_file.c_str());
    open(misc_options_dialog);
    set_field(0, new_file.c_str());
    key(KBD_ENTER);
    EXPECT_STREQ(bookmarks_file, new_file.c_str());
    // The list is replaced and not merged: First and Added stay in the old file.
    EXPECT_EQ(bookmark_titles(), "Second");

    // Changes that cannot be written stay, with the file they belong to.
    std::string lost = dir + "/gone/marks.html";
    bounded_copy(bookmarks_file, lost.c_str(), sizeof bookmarks_file);
    bookmark_manager.changed = 1;
    open(misc_options_dialog);
    set_field(0, old_file.c_str());
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Error writing to file")) << screen();
    // This closes the message, and no dialog is left under it, unlike with a refused number, where
    // the dialog stays open.
    key(KBD_ENTER);
    EXPECT_FALSE(dialog());
    EXPECT_STREQ(bookmarks_file, lost.c_str());
    // The typed file was not read: after a failed save, reading it would throw away the unsaved
    // list.
    EXPECT_EQ(bookmark_titles(), "Second");

    bookmark_manager.changed = 0;
    anonymous = 1;
    open(misc_options_dialog);
    EXPECT_FALSE(dialog()) << "nothing to set in anonymous text mode";
}

TEST_F(SetupDialogs, ABookmarksFileNameIsCutToItsBuffer) {
    // The name is longer than the option's buffer, so the field has to stop taking text and leave
    // room for the ending zero.
    std::string name = dir + "/" + std::string(1100, 'b');
    open(misc_options_dialog);
    set_field(0, name.c_str());
    key(KBD_ENTER);
    EXPECT_EQ(std::strlen(bookmarks_file), static_cast<size_t>(option_text_size - 1));
}

TEST(TrimFloatZeros, CutsTrailingZerosOnly) {
    struct {
        const char *in, *out;
    } cases[] = {{"1.000000", "1."}, {"2.200000", "2.2"}, {"100.0000", "100."}, {"0.010000", "0.01"}, {"", ""}};
    for (auto &c : cases) {
        // Trimming works in place, so the literal is copied into a writable buffer. The longest
        // input has 8 characters and fits with its ending zero.
        char buf[16];
        std::strcpy(buf, c.in);
        trim_float_zeros(buf);
        // The cut stops at the point and keeps it: "100.0000" becomes "100." and the zeros before
        // the point remain. An empty text stays empty.
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

} // namespace
