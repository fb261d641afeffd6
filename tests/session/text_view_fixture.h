// A session with one frame that shows a document formatted from HTML, drawn
// into a real terminal's screen buffer.
#ifndef ZIVRA_TESTS_SESSION_TEXT_VIEW_FIXTURE_H
#define ZIVRA_TESTS_SESSION_TEXT_VIEW_FIXTURE_H

#include <string>

#include "../terminal/terminal_fixture.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"

inline void ignore_events(window *, event *, int) {}

// Data runs one way: show() formats HTML into the frame's document, draw() paints that into the
// screen buffer, and row(), cell() and attr() read the buffer back, so they see a new page only
// after draw(). link_text() reads the document itself and needs show() alone. SetUp() opens the
// terminal before the session and frame that point at it.
class TextView : public TerminalTest {
  protected:
    piped_terminal pt;
    session ses{};
    frame_data *frame = nullptr;
    format_options options{};
    cached_document source{};
    char url[32] = "http://host/page.html";
    terminal_profile braille_profile{};

    void SetUp() override {
        TerminalTest::SetUp();
        pt.open(ignore_events);
        pt.send_init(40, 12);
        ses.term = pt.t;
        ses.win = root_window(pt.t);
        init_list(ses.history);
        init_list(ses.format_cache);
        frame = mem_calloc_record(frame_data);
        init_list(frame->subframes);
        frame->session = &ses;
        frame->vs = new_view_state();
        frame->width = 40;
        frame->height = 10;
        frame->y = 1;  // below the title line
        // Scroll offsets count from 0, so -1 stands for a position not drawn yet.
        frame->drawn_scroll_x = frame->drawn_scroll_y = -1;
        frame->active = 1;
        ses.top_frame = frame;
        options.width = 40;
        options.height = 10;
        options.text_color = 0xBFBFBF;
        options.link_color = 0xFFFFFF;
        options.visited_color = 0x00FFFF;
        source.url = url;
    }
    void TearDown() override {
        // The frame and the two search words are released before the base class takes the terminal
        // down. The session is a plain member, so just what it points to is freed.
        drop_frame(frame);
        if (ses.highlighted_search_word) mem_free(ses.highlighted_search_word);
        if (ses.last_search_word) mem_free(ses.last_search_word);
        TerminalTest::TearDown();
    }
    // Frees a frame and its subframes, children first. Taking the head of the list until it is
    // empty avoids stepping on from a freed record, and each child is unlinked before the
    // recursive call frees it.
    static void drop_frame(frame_data *f) {
        while (!list_empty(f->subframes)) {
            frame_data *s = static_cast<frame_data *>(f->subframes.next);
            del_from_list(s);
            drop_frame(s);
        }
        if (f->document) free_formatted_document(f->document);
        if (f->link_backgrounds) mem_free(f->link_backgrounds);
        if (f->fragment_to_apply) mem_free(f->fragment_to_apply);
        if (f->fragment_applied) mem_free(f->fragment_applied);
        if (f->vs) destroy_vs(f->vs);
        mem_free(f);
    }
    // Changes to options must come before this call, since the new document is created from them.
    // The view state is kept, so a second page starts with whatever state the first one left.
    void show(const std::string &html) {
        if (frame->document) free_formatted_document(frame->document);
        formatted_document *d = new_formatted_document(&options);
        format_document_source(&source, html.data(), html.data() + html.size(), d, 0);
        frame->document = d;
    }
    formatted_document *doc() { return frame->document; }
    view_state *vs() { return frame->vs; }
    // The flag is set in a copy held by the fixture, so the profile the terminal had before stays
    // unchanged. Call it before draw().
    void use_braille() {
        braille_profile = *pt.t->profile;
        braille_profile.braille = 1;
        pt.t->profile = &braille_profile;
    }
    void draw() { draw_frame(pt.t, frame); }
    // The characters of a frame row, trailing blanks cut.
    std::string row(int y) {
        std::string s;
        for (int x = 0; x < pt.t->width; x++) {
            // A zero character byte becomes a blank: it keeps later columns in place, and at the
            // end of the row it is cut.
            char c = static_cast<char>(cell(x, y) & 0xFF);
            s += c ? c : ' ';
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Frame-relative cells.
    screen_cell cell(int x, int y) { return screen_get_cell(pt.t, frame->x + x, frame->y + y); }
    // The character is the low byte and the attribute the seven bits above it: 0x8741 holds 'A'
    // (0x41) and gives 0x07, as the mask drops the top bit.
    int attr(int x, int y) { return (cell(x, y) >> 8) & 0x7F; }
    // The link's cells as text.
    std::string link_text(int i) {
        std::string s;
        // The index must be that of an existing link. Cells are joined in position order with no
        // separator, even where the link goes on to another line.
        document_link &l = doc()->links[i];
        for (int j = 0; j < l.position_count; j++)
            s += static_cast<char>(line_cell(doc()->lines[link_position_at(&l, j).y], link_position_at(&l, j).x) & 0xFF);
        return s;
    }
};

#endif
