// Sessions on a piped terminal and the real event loop, loading file URLs:
// the start request, navigation by content type, history and going back,
// the format cache and the frame tree's target names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/charsets.h"
#include "core/translations.h"
#include "format/formatted_document.h"
#include "net/content_types.h"
#include "session/frame_loading.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "session/status_line.h"
#include "session/view_calls.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/net/session_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

// Fixture for sessions on pages from disk. SetUp writes four small files of different types but
// opens nothing, so each test chooses its own start request and runs the loop itself. State is
// then read straight from the session, its history list and its top frame, and the drawn result
// from the terminal's screen text.
class Sessions : public SessionTest {
  protected:
    Sessions() : SessionTest("sessions") {}
    void SetUp() override {
        SessionTest::SetUp();
        write("page.html", "<title>First</title><p>first page text</p><a href=\"notes.txt\">notes</a>");
        write("notes.txt", "<p>plain notes</p>\n");
        write("paper.pdf", "%PDF-1.4 not really\n");
        write("a+b.html", "<title>Plus</title>plus page");
    }
    // Timer callback that arms itself again every 5 ms until the frame is done or has no request,
    // then asks the loop to stop. It has to be started from inside run_loop, and the frame must
    // outlive the polling because each round reads it through the raw pointer.
    static void wait_done(void *frame) {
        frame_data *f = static_cast<frame_data *>(frame);
        if (f->done || !f->loading_request) loop_stop_requested = 1;
        else add_timer(5, wait_done, frame);
    }
    // Counts by walking the list, so the page being shown is included: one loaded page gives 1,
    // and a session without a page gives 0.
    int history_length() {
        int n = 0;
        location *l;
        foreach (location, l, ses()->history) n++;
        return n;
    }
    // An empty string stands for the null that current_page_url returns when the session has no
    // page.
    std::string current_url() {
        char buf[4096];
        return current_page_url(ses(), buf, sizeof buf) ? buf : "";
    }
};

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

TEST_F(Sessions, APageLoadsIntoTheTopFrameAndIsDrawnWithItsTitle) {
    open_url(url("page.html"));
    ASSERT_TRUE(ses());
    settle();
    frame_data *top = ses()->top_frame;
    ASSERT_TRUE(top->document);
    EXPECT_EQ(top->vs->display_kind, kind_html);
    EXPECT_STREQ(top->document->title, "First");
    EXPECT_EQ(history_length(), 1);
    EXPECT_EQ(current_url(), url("page.html"));
    std::string s = screen();
    EXPECT_TRUE(has(s, "first page text")) << s;
    // Only the start of the screen text is searched, where the title is drawn. The search is
    // case-sensitive, so the body's "first page text" could not satisfy it either.
    EXPECT_TRUE(has(s.substr(0, 71), "First")) << "title line:\n" << s;
    // Once loaded, the status line describes the current link.
    EXPECT_EQ(std::string(ses()->status_text), url("notes.txt"));
    // The frame lies between the title and the status line.
    EXPECT_EQ(top->y, 1);
    // With y at 1 and a height of 18 the frame covers rows 1 to 18, and row 0 is left for the
    // title.
    EXPECT_EQ(top->height, 18);
}

TEST_F(Sessions, ContentTypesDecideHowAPageIsShown) {
    open_url(url("page.html"));
    settle();
    navigate_to(ses(), url("notes.txt").c_str());
    settle();
    EXPECT_EQ(ses()->top_frame->vs->display_kind, kind_plain_text);
    // The tags themselves must be on the screen: as HTML the same file would show only its words.
    EXPECT_TRUE(has(screen(), "<p>plain notes</p>")) << screen();
    EXPECT_EQ(history_length(), 2);

    // A type without a program: the user is asked, the page stays.
    navigate_to(ses(), url("paper.pdf").c_str());
    settle();
    ASSERT_TRUE(dialog());
    std::string s = screen();
    EXPECT_TRUE(has(s, "Unknown type")) << s;
    EXPECT_TRUE(has(s, "application/pdf")) << s;
    // The request is parked in query_request while the dialog is open. The history stays at 2
    // until the user chooses, and showing the file then makes it 3.
    EXPECT_TRUE(ses()->query_request);
    EXPECT_EQ(history_length(), 2);
    EXPECT_TRUE(has(s, "Save")) << s;
    pt.send_event(EV_KBD, KBD_TAB, 0);  // from Save to Display
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(ses()->query_request);
    EXPECT_EQ(history_length(), 3);
    EXPECT_EQ(ses()->top_frame->vs->display_kind, kind_plain_text);
    EXPECT_TRUE(has(screen(), "%PDF-1.4 not really")) << screen();
}

TEST_F(Sessions, BackReturnsToThePreviousPageFromTheFormatCache) {
    open_url(url("page.html"));
    settle();
    // Kept only to compare addresses later: getting the same pointer after going back proves that
    // the document was reused and not built a second time.
    formatted_document *first = ses()->top_frame->document;
    navigate_to(ses(), url("notes.txt").c_str());
    settle();
    EXPECT_EQ(formatted_info(2), 2) << "the first page waits in the cache";
    EXPECT_EQ(formatted_info(3), 1);
    history_back(ses());
    settle();
    EXPECT_EQ(history_length(), 1);
    EXPECT_EQ(current_url(), url("page.html"));
    EXPECT_EQ(ses()->top_frame->document, first) << "taken from the cache, not formatted again";
    EXPECT_TRUE(has(screen(), "first page text"));
    // With one entry left, back does nothing.
    history_back(ses());
    // Checked without running the loop first, because a navigation that starts sets
    // pending_request before its call returns, as the next test relies on.
    EXPECT_FALSE(ses()->pending_request);
    EXPECT_EQ(history_length(), 1);
}

TEST_F(Sessions, BackWhileLoadingOnlyStopsTheLoad) {
    open_url(url("page.html"));
    settle();
    navigate_to(ses(), url("notes.txt").c_str());
    // There is no settle after navigate_to, so the load is still under way here. Running the loop
    // first would finish it, and going back would then take the other path and drop a history
    // entry.
    ASSERT_TRUE(ses()->pending_request);
    history_back(ses());
    EXPECT_FALSE(ses()->pending_request);
    // The new page would have entered the history only once it arrived, so stopping the load
    // leaves the one entry of the page still shown.
    EXPECT_EQ(history_length(), 1);
    EXPECT_EQ(current_url(), url("page.html"));
}

TEST_F(Sessions, AFailedLoadShowsTheErrorAndKeepsThePage) {
    open_url(url("page.html"));
    settle();
    navigate_to(ses(), url("missing.html").c_str());
    settle();
    ASSERT_TRUE(dialog());
    std::string s = screen();
    EXPECT_TRUE(has(s, "Error loading")) << s;
    EXPECT_TRUE(has(s, "missing.html")) << s;
    // A location is added for a page that arrives, not for one asked for, so the failed load
    // leaves nothing to go back over.
    EXPECT_EQ(history_length(), 1);
    EXPECT_FALSE(ses()->pending_request);
}

TEST_F(Sessions, TheStartRequestIsDecodedAndTooShortOnesCloseTheTerminal) {
    // '+' and two hex digits stand for a byte: a+2Bb.html names a+b.html.
    open_url(url("a+2Bb.html"));
    settle();
    EXPECT_EQ(current_url(), url("a+b.html"));
    EXPECT_STREQ(ses()->top_frame->document->title, "Plus");
}

TEST_F(Sessions, AStartRequestOfElevenBytesClosesTheTerminal) {
    char info[11] = {};
    open(info, 11);
    EXPECT_TRUE(pt.alive());
    // Closing is put off to a deferred call, so the terminal is still alive right after open and
    // is gone only once the deferred calls have run.
    run_deferred_calls();
    EXPECT_FALSE(pt.alive());
}

TEST_F(Sessions, WithoutAUrlTheSessionOpensEmpty) {
    int length = 0;
    char *info = make_session_info(0, nullptr, nullptr, &length);
    // WWW_HOME can name a home page, so it is removed before the session opens; otherwise the
    // result would depend on the environment of whoever runs the test. The change lasts for the
    // rest of the process.
    unsetenv("WWW_HOME");
    open(info, length);
    mem_free(info);
    ASSERT_TRUE(ses());
    EXPECT_EQ(history_length(), 0);
    EXPECT_FALSE(ses()->pending_request);
    char buf[16];
    EXPECT_EQ(current_page_url(ses(), buf, sizeof buf), nullptr);
}

TEST_F(Sessions, ABadUrlShowsBadUrlSyntax) {
    int length = 0;
    char *info = make_session_info(0, nullptr, nullptr, &length);
    open(info, length);
    mem_free(info);
    navigate_to(ses(), "proxy://nowhere");
    // No settle is needed: the URL is rejected within navigate_to, which puts up the dialog before
    // it returns.
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(has(screen(), "Bad URL syntax")) << screen();
}

// A frame tree built by hand: top frame with subframes "left" and "right";
// "right" holds "inner".
class FrameTree : public Sessions {
  protected:
    // Borrowed pointers into the session's frame tree, set again for each test. The tree owns the
    // frames, so the fixture does not free them.
    frame_data *left = nullptr, *right = nullptr, *inner = nullptr;
    void SetUp() override {
        Sessions::SetUp();
        int length = 0;
        char *info = make_session_info(0, nullptr, nullptr, &length);
        open(info, length);
        mem_free(info);
        session *s = ses();
        // The locations get their URLs by hand and no load is started, so the made-up hosts are
        // not contacted. Each URL is a heap copy because the location keeps it.
        frame_data *top = push_top_location(s);
        top->loc->url = copy_text("http://top.test/");
        left = add(top, "left", "http://left.test/");
        // The capital is deliberate test data: the target "right" must still find this frame.
        right = add(top, "Right", "http://right.test/");
        inner = add(right, "inner", "http://inner.test/");
    }
    // Builds the two parallel trees together, frames through subframes and locations through
    // sublocations. The parent needs its own location first, so outer frames are added before
    // inner ones. The frame borrows its location's view state without raising ref_count. Appending
    // at the end keeps both lists in the same order.
    frame_data *add(frame_data *parent, const char *name, const char *u) {
        frame_data *f = new_frame_data(ses(), parent);
        location *l = alloc_location();
        add_to_list_end(parent->loc->sublocations, l);
        l->parent = parent->loc;
        l->frame_name = copy_text(name);
        l->url = copy_text(u);
        f->loc = l;
        f->vs = l->vs;
        add_to_list_end(parent->subframes, f);
        return f;
    }
};

// Names and the special targets are matched without regard to case. No target means the source
// frame, and an empty one without a source means the top frame. Null comes back both for "_BLANK",
// which no existing frame can answer, and for an unknown name, so the result alone does not tell
// them apart.
TEST_F(FrameTree, TargetNamesFindTheirFrames) {
    session *s = ses();
    struct {
        const char *target;
        frame_data *source;
        frame_data *expected;
    } cases[] = {
        {nullptr, inner, inner},       {"", nullptr, s->top_frame},   {"_self", left, left},
        {"_top", inner, s->top_frame}, {"_BLANK", left, nullptr},     {"right", left, right},
        {"INNER", nullptr, inner},     {"nowhere", left, nullptr},    {"_parent", inner, s->top_frame},
    };
    for (auto &c : cases)
        EXPECT_EQ(find_target_frame(s, c.target, c.source), c.expected) << (c.target ? c.target : "(none)");
    // "_parent" skips ancestors that only hold a frameset.
    objreq fake{};
    // Only the pointer being non-null matters: with a request of its own, "right" counts as a
    // parent, while in the table above it was skipped and "_parent" gave the top frame. The
    // request is a local object, so the field is cleared again before the fixture takes the
    // session down.
    right->loading_request = &fake;
    EXPECT_EQ(find_target_frame(s, "_parent", inner), right);
    right->loading_request = nullptr;
}

TEST_F(FrameTree, ANavigationInASubframeSharesTheOtherViewStates) {
    session *s = ses();
    left->vs->scroll_y = 7;
    view_state *inner_old = inner->vs;
    // Navigating in a subframe copies the whole location tree into a new history entry. The frame
    // objects stay the same and are pointed at the copies, which is why the returned frame is
    // still inner.
    frame_data *f = push_frame_location(s, inner);
    ASSERT_EQ(f, inner);
    EXPECT_EQ(history_length(), 2);
    // The newest entry is at the head of the history list, so next is the current location.
    location *current = static_cast<location *>(s->history.next);
    EXPECT_STREQ(current->url, "http://top.test/");
    EXPECT_EQ(left->loc->parent, current) << "the frames now show the copies";
    EXPECT_EQ(left->vs->scroll_y, 7);
    // One reference from the old entry's location and one from its copy. Sharing the view state is
    // what keeps the scroll position of 7 in both.
    EXPECT_EQ(left->vs->ref_count, 2);
    // The old view state is still held by the previous history entry, so its address cannot have
    // been reused for the new one.
    EXPECT_NE(inner->vs, inner_old) << "the frame that changes gets a fresh view state";
    EXPECT_STREQ(inner->loc->frame_name, "inner");
    // The name is copied so that the frame can still be targeted, but the URL stays null until the
    // navigation fills it in.
    EXPECT_EQ(inner->loc->url, nullptr);

    // Clearing a frame forgets a pending source frame below it and moves a
    // deferred one up to it.
    s->pending_source_frame = inner;
    s->deferred_source_frame = inner;
    // This removes the frames below "right", including inner, so inner must not be followed from
    // here on.
    clear_frame_data(right);
    EXPECT_EQ(s->pending_source_frame, nullptr);
    EXPECT_EQ(s->deferred_source_frame, right);
    EXPECT_TRUE(list_empty(right->subframes));
}

// Units step by 1000, with one decimal below ten of a unit, and digits are cut off, not rounded:
// 9999 gives 9.9 kB and 999999 gives 999 kB. In durations 90061 is 86400 + 3600 + 60 + 1, hence 1d
// 1:01:01. A negative size keeps its sign, while a negative duration becomes 0:00.
TEST(SessionTexts, SizesAndDurations) {
    struct {
        long long bytes;
        const char *text;
    } sizes[] = {{0, "0 B"},         {999, "999 B"},        {1000, "1.0 kB"},      {1536, "1.5 kB"},
                 {9999, "9.9 kB"},   {10000, "10 kB"},      {999999, "999 kB"},    {1234567, "1.2 MB"},
                 {-5, "-5 B"},       {2000000000, "2.0 GB"}};
    for (auto &c : sizes) {
        char *s = new_growing_string();
        int l = 0;
        size_text(&s, &l, c.bytes);
        EXPECT_STREQ(s, c.text) << c.bytes;
        mem_free(s);
    }
    struct {
        long long seconds;
        const char *text;
    } times[] = {{59, "0:59"}, {75, "1:15"}, {3600, "1:00:00"}, {3725, "1:02:05"},
                 {86400, "1d 0:00:00"}, {90061, "1d 1:01:01"}, {-3, "0:00"}};
    for (auto &c : times) {
        char *s = new_growing_string();
        int l = 0;
        time_text(&s, &l, c.seconds);
        EXPECT_STREQ(s, c.text) << c.seconds;
        mem_free(s);
    }
}

// A plain text header gives way to a known extension, so b.pdf becomes application/pdf, but with
// the unknown .zzz the header's type is returned in its own spelling. For http the query is cut
// off before the extension is looked for, leaving x.cgi; for ftp the question mark is part of the
// name, which then ends in .html. Extensions match in either case.
TEST(SessionTexts, ContentTypesFromHeaderAndName) {
    struct {
        const char *header;
        const char *url;
        const char *type;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", "http://h/x", "text/html"},
        {"HTTP/1.1 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", "http://h/a/b.pdf", "application/pdf"},
        {"HTTP/1.1 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", "http://h/a/b.zzz", "TEXT/PLAIN"},
        {nullptr, "http://h/x.cgi?name=y.html", "text/plain"},
        {nullptr, "ftp://h/x.cgi?name=y.html", "text/html"},
        {nullptr, "file:///tmp/page.HTM", "text/html"},
        {nullptr, "file:///tmp/p.PJPEG", "image/jpeg"},
        {nullptr, "file:///tmp/readme", "text/plain"},
    };
    // The extension table has to be filled before the lookups, and types_free_all empties it again
    // at the end.
    extensions_add_builtin();
    for (auto &c : cases) {
        char *t = content_type_of(c.header, c.url);
        EXPECT_STREQ(t, c.type) << c.url;
        mem_free(t);
    }
    EXPECT_TRUE(type_is_html("application/xhtml+xml"));
    EXPECT_FALSE(type_is_html("text/plain"));
    types_free_all();
}

} // namespace

namespace {

TEST_F(Sessions, AFramesetLoadsEachFrameAndANamedTargetStaysInItsFrame) {
    write("set.html", "<title>Set</title><frameset cols=\"50%,50%\"><frame name=\"a\" src=\"page.html\">"
                      "<frame name=\"b\" src=\"notes.txt\"></frameset>");
    open_url(url("set.html"));
    settle();
    frame_data *top = ses()->top_frame;
    int n = 0;
    frame_data *sub;
    foreach (frame_data, sub, top->subframes) {
        n++;
        // Each subframe has a load of its own besides the top frame's, so each is waited for
        // separately. The lambda takes sub by value, giving the timer this round's frame.
        run_loop([sub] { add_timer(1, wait_done, sub); });
        EXPECT_TRUE(sub->document) << n;
    }
    ASSERT_EQ(n, 2);
    frame_data *a = static_cast<frame_data *>(top->subframes.next);
    frame_data *b = a->next;
    EXPECT_STREQ(a->loc->frame_name, "a");
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, a->width + 1) << "a separator column between the frames";
    EXPECT_TRUE(has(screen(), "first page text")) << screen();
    EXPECT_TRUE(has(screen(), "<p>plain notes</p>")) << screen();

    // A page for frame "b" enters the history as a copy of the whole tree.
    navigate_to_target(ses(), nullptr, url("a+b.html").c_str(), "b", a, -1, 0, 0, 0);
    settle();
    run_loop([b] { add_timer(1, wait_done, b); });
    EXPECT_EQ(history_length(), 2);
    EXPECT_EQ(ses()->top_frame->document->frameset != nullptr, true);
    EXPECT_STREQ(b->document->title, "Plus");
    EXPECT_EQ(a->vs->ref_count, 2) << "frame a's view state is shared with the old entry";

    // Back: the frameset comes again with the frames' old locations.
    history_back(ses());
    settle();
    EXPECT_EQ(history_length(), 1);
    // The frames are taken from the list again and not through a and b, because going back loads
    // the frameset anew.
    foreach (frame_data, sub, top->subframes) run_loop([sub] { add_timer(1, wait_done, sub); });
    EXPECT_TRUE(has(screen(), "<p>plain notes</p>")) << screen();
    EXPECT_FALSE(has(screen(), "plus page")) << screen();
}

TEST_F(Sessions, AnImageMapLinkOffersItsAreasAndFollowsTheChosenOne) {
    write("map.html", "<img src=\"x.gif\" usemap=\"#m\" alt=\"pic\">"
                      "<map name=\"m\"><area href=\"notes.txt\" alt=\"Notes area\">"
                      "<area href=\"a+b.html\" alt=\"Plus area\"></map>"
                      "<img src=\"y.gif\" usemap=\"#nosuch\" alt=\"other\">");
    open_url(url("map.html"));
    settle();
    ASSERT_TRUE(ses()->top_frame->document);
    ASSERT_GE(ses()->top_frame->document->link_count, 2);
    // A map that the document does not have shows nothing and leaves no
    // navigation behind.
    ses()->top_frame->vs->cursor_link = 1;
    // Link 1 is the second image, whose map name is not defined in the document; link 0 is the one
    // with the two areas.
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(ses()->pending_request);
    EXPECT_FALSE(has(screen(), "Notes area")) << screen();
    EXPECT_EQ(current_url(), url("map.html"));

    ses()->top_frame->vs->cursor_link = 0;
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(ses()->pending_request);
    std::string s = screen();
    EXPECT_TRUE(has(s, "Notes area") && has(s, "Plus area")) << s;
    EXPECT_EQ(current_url(), url("map.html")) << "the map's document is not shown";
    // The first area is already selected when the menu opens, so Enter alone follows notes.txt.
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_EQ(current_url(), url("notes.txt"));
    EXPECT_TRUE(has(screen(), "<p>plain notes</p>")) << screen();
}

} // namespace
