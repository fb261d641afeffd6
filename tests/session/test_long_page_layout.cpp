// A long page in a session on the real event loop: its first screen comes at
// once, the rest is laid out in slices, and what comes out is the layout of
// the whole document in one go; keys that need the whole page get it, and
// leaving the page half laid out leaves nothing behind.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "session/frame_loading.h"
#include "session/frames.h"
#include "session/navigation.h"
#include "session/subresources.h"
#include "session/text_dump.h"
#include "session/view_state.h"
#include "terminal/event.h"
#include "tests/net/session_fixture.h"

namespace {

class LongPageLayout : public SessionTest {
  protected:
    LongPageLayout() : SessionTest("longpage", 70, 20) {}

    frame_data *frame() { return ses()->top_frame; }
    // Runs the loop until the check holds.
    void run_until(bool (*check)(LongPageLayout *)) {
        check_now = check;
        run_loop([this] { add_timer(1, poll, this); });
    }
    static inline bool (*check_now)(LongPageLayout *);
    static void poll(void *self) {
        LongPageLayout *t = static_cast<LongPageLayout *>(self);
        if (!t->ses() || check_now(t))
            loop_stop_requested = 1;
        else
            add_timer(1, poll, self);
    }
    static bool first_screen_shown(LongPageLayout *t) {
        formatted_document *d = t->frame()->document;
        return d && d->first_screen_only;
    }
    static bool short_page_shown(LongPageLayout *t) {
        return t->frame()->done && t->screen().find("A short page") != std::string::npos;
    }
    static bool whole_page_shown(LongPageLayout *t) {
        formatted_document *d = t->frame()->document;
        return d && !d->first_screen_only && t->frame()->done;
    }
};

// Tables, links, named places and form fields on both sides of the start
// that a first screen is laid out from.
std::string long_page() {
    std::string page = "<title>Long</title><h1>First words</h1>\n";
    for (int i = 0; page.size() < 600000; i++) {
        std::string n = std::to_string(i);
        page += "<table border=1><tr><td><a name=r" + n + ">cell</a> " + n + "<td><a href=#r" + n + ">w" + n +
                "</a> words<tr><td colspan=2>row " + n + "</table><p>Paragraph " + n + " with a <a href=p" + n +
                ".html>link</a>";
        if (i % 50 == 0) page += " and <form><input name=f" + n + " size=8></form>";
        page += "</p>\n";
    }
    return page + "<p>the last line</p>";
}

std::string dump_of(formatted_document *d) {
    FILE *f = tmpfile();
    EXPECT_EQ(write_text_dump(d, fileno(f)), 0);
    std::string text;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
    fclose(f);
    return text;
}

// Lines, links with their places, and named places: the whole record the
// view uses.
std::string layout_of(formatted_document *d) {
    std::string s = dump_of(d) + "\nsize " + std::to_string(d->width) + "x" + std::to_string(d->height) + "\n";
    for (int i = 0; i < d->link_count; i++) {
        const document_link &l = d->links[i];
        s += "link " + std::to_string(l.kind) + " " + (l.url ? l.url : "-") + ":";
        for (int k = 0; k < l.position_count; k++)
            s += " " + std::to_string(link_position_at(&l, k).x) + "," + std::to_string(link_position_at(&l, k).y);
        s += "\n";
    }
    named_anchor *a;
    foreach (named_anchor, a, d->anchors)
        s += "anchor " + std::string(a->name) + " " + std::to_string(a->x) + "," + std::to_string(a->y) + "\n";
    return s;
}

TEST_F(LongPageLayout, SlicedLayoutIsTheWholeDocumentLaidOutInOneGo) {
    write("long.html", long_page());
    open_url(url("long.html"));
    run_until(first_screen_shown);
    ASSERT_TRUE(ses());
    EXPECT_TRUE(whole_layout_pending(frame()));
    EXPECT_EQ(screen().find("First words") != std::string::npos, true) << screen();
    int first_height = frame()->document->height;
    run_until(whole_page_shown);
    formatted_document *d = frame()->document;
    EXPECT_FALSE(whole_layout_pending(frame()));
    EXPECT_GT(d->height, first_height * 4);

    objreq *r = frame()->loading_request;
    const char *start, *end;
    ASSERT_EQ(get_received_data(r, &start, &end), 0);
    std::string source(start, end);
    formatted_document *whole = new_formatted_document(&d->options);
    format_document_source(r->document, source.data(), source.data() + source.size(), whole, 0);
    EXPECT_TRUE(layout_of(d) == layout_of(whole)) << "the sliced layout differs from the one in one go";
    EXPECT_NE(dump_of(d).find("the last line"), std::string::npos);
    free_formatted_document(whole);
}

// End and a link number need the whole page: it is finished there and then.
TEST_F(LongPageLayout, KeysThatNeedTheWholePageFinishItsLayout) {
    write("long.html", long_page());
    open_url(url("long.html"));
    run_until(first_screen_shown);
    ASSERT_TRUE(ses());
    // Keys within the first screen leave it be.
    key(KBD_DOWN);
    key(KBD_PAGE_DOWN);
    EXPECT_TRUE(frame()->document->first_screen_only);
    EXPECT_TRUE(whole_layout_pending(frame()));
    key(KBD_END);
    formatted_document *d = frame()->document;
    EXPECT_FALSE(d->first_screen_only);
    EXPECT_FALSE(whole_layout_pending(frame()));
    EXPECT_EQ(frame()->vs->scroll_y, d->height - frame()->height);
    EXPECT_NE(screen().find("the last line"), std::string::npos) << screen();
}

// Scripts that arrive after the first screen lay it out again while the
// whole page is half laid out; the whole page then comes from the page with
// its scripts, laid out once more from the start.
TEST_F(LongPageLayout, ScriptsArrivingDuringTheLayoutStartItAgain) {
    write("a.js", "var a = 1;\n");
    write("b.js", "var b = 2;\n");
    write("long.html", "<script src=a.js></script><script src=b.js></script>" + long_page());
    open_url(url("long.html"));
    run_until(whole_page_shown);
    ASSERT_TRUE(ses());
    formatted_document *d = frame()->document;
    EXPECT_FALSE(whole_layout_pending(frame()));
    objreq *r = frame()->loading_request;
    const char *start, *end;
    ASSERT_EQ(get_received_data(r, &start, &end), 0);
    std::string source(start, end);
    formatted_document *whole = new_formatted_document(&d->options);
    format_document_source(r->document, source.data(), source.data() + source.size(), whole, 0);
    EXPECT_TRUE(layout_of(d) == layout_of(whole)) << "the sliced layout differs from the one in one go";
    EXPECT_NE(dump_of(d).find("the last line"), std::string::npos);
    free_formatted_document(whole);
}

// Gone from the page, by another page in the same frame or by the window
// closing, the layout is dropped; the fixture checks that nothing leaked.
TEST_F(LongPageLayout, LeavingThePageDropsItsLayout) {
    write("long.html", long_page());
    write("short.html", "<p>A short page</p>");
    open_url(url("long.html"));
    run_until(first_screen_shown);
    ASSERT_TRUE(ses());
    ASSERT_TRUE(whole_layout_pending(frame()));
    navigate_to(ses(), url("short.html").c_str());
    run_until(short_page_shown);
    EXPECT_FALSE(whole_layout_pending(frame()));
    // Back to it and closed half laid out.
    history_back(ses());
    run_until(first_screen_shown);
    ASSERT_TRUE(ses());
    EXPECT_TRUE(whole_layout_pending(frame()));
}

}  // namespace
