/*
 * Moves the view of a text frame by page, line, column, word or link, and finds the link under a
 * mouse event. A movement changes the scroll position or the braille cursor in the view_state,
 * keeps the requested copies in step, and has the link functions choose the current link:
 * select_edge_link or step_to_link on an ordinary terminal, sync_braille_cursor on a braille one.
 * page_down, scroll_lines, go_to_bottom and go_to_link_number call finish_whole_layout before they
 * rely on the document's end, since its height may still grow.
 */
#include "session/view_move.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "format/formatted_document.h"
#include "session/frame_loading.h"
#include "session/key_dispatch.h"
#include "session/session.h"
#include "session/view_edit.h"
#include "session/view_links.h"
#include "session/view_state.h"
#include "terminal/event.h"

namespace {

int lines_of(frame_data *f) { return f->document->height; }

int link_kind_of(frame_data *f, int index) {
    if (index < 0 || index >= f->document->link_count) return -1;
    return f->document->links[index].kind;
}

// Cells outside the text count as gaps, so the word searches may ask about columns past a short
// line's end. Punctuation other than '~' belongs to a word.
int word_character(formatted_document *d, int x, int y) {
    if (y < 0 || y >= d->height || x < 0 || x >= d->lines[y].length) return 0;
    text_cell c = line_cell(d->lines[y], x);
    if (c & cell_frame_bit) return 0;
    uint32_t ch = cell_char(c);
    return ch != 0 && ch != 1 && ch != ' ' && ch != '~';
}

// Neither limits nor scrolls; callers follow it with sync_braille_cursor or check_view.
void put_braille(view_state *vs, int x, int y) {
    vs->braille_x = vs->requested_braille_x = x;
    vs->braille_y = vs->requested_braille_y = y;
}

}  // namespace

void page_down(session *, frame_data *f, int exact) {
    view_state *vs = f->vs;
    int page = page_height(f), braille = frame_on_braille(f);
    // Near the end of a first screen the page goes on where the rest of it
    // is laid out.
    if (vs->scroll_y + 2 * page >= lines_of(f)) finish_whole_layout(f);
    if (vs->scroll_y + page < lines_of(f)) {
        vs->scroll_y += page;
        vs->requested_scroll_y = vs->scroll_y;
        select_edge_link(f, 1, exact);
    } else if (!braille) {
        // With no further page to show, the last link on the screen becomes current.
        select_edge_link(f, -1, exact);
    } else if (lines_of(f)) {
        vs->braille_y = lines_of(f) - 1;
    }
    if (braille) {
        if (vs->braille_y < vs->scroll_y) vs->braille_y = vs->scroll_y;
        vs->requested_braille_y = vs->braille_y;
        sync_braille_cursor(f);
    }
}

void page_up(session *, frame_data *f, int exact) {
    view_state *vs = f->vs;
    int braille = frame_on_braille(f);
    vs->scroll_y -= f->height;
    if (braille) {
        if (vs->braille_y >= vs->scroll_y + f->height) vs->braille_y = vs->scroll_y + f->height - 1;
    } else {
        // This runs before scroll_y is limited to 0, so that only rows above the old top are
        // searched. From scroll_y 10 with height 24 the window is -14 to 9, and the link nearest
        // above old row 10 is found; after the limit, rows 10 to 23 would count too.
        select_edge_link(f, -1, exact);
    }
    if (vs->scroll_y < 0) vs->scroll_y = 0;
    vs->requested_scroll_y = vs->scroll_y;
    if (braille) {
        // From scroll_y 0 the cursor was just put at row -1, one above the document.
        if (vs->braille_y < 0) vs->braille_y = 0;
        vs->requested_braille_y = vs->braille_y;
        sync_braille_cursor(f);
    }
}

// Steps by link_in_rows, not link_visible, so a link off to the side is reached too and
// scroll_to_link_columns brings it in. When the rows shown have no further link, page_down chooses
// one. On braille the cursor goes down a line, and stepping below the window turns the page: with
// a height and page of 24, row 24 becomes the top row.
void next_link_or_line(session *ses, frame_data *f, int) {
    view_state *vs = f->vs;
    if (frame_on_braille(f)) {
        int last = std::max(lines_of(f) - 1, 0);
        vs->braille_y = vs->braille_y < last ? vs->braille_y + 1 : last;
        vs->requested_braille_y = vs->braille_y;
        if (vs->braille_y < vs->scroll_y + f->height) sync_braille_cursor(f);
        else page_down(ses, f, 1);
        return;
    }
    int a = vs->cursor_link;
    if (a == -1 || !step_to_link(f, a + 1, 1, link_in_rows, scroll_to_link_columns)) page_down(ses, f, 1);
    // A text area is entered only when the current link has changed, not when page_down came back
    // to the same one at the end of the document. The key is the opposite of the direction of
    // travel.
    if (vs->cursor_link != a && link_kind_of(f, vs->cursor_link) == link_area) enter_textarea_line(ses, f, KBD_UP);
}

void previous_link_or_line(session *ses, frame_data *f, int) {
    view_state *vs = f->vs;
    if (frame_on_braille(f)) {
        vs->braille_y = std::max(vs->braille_y - 1, 0);
        vs->requested_braille_y = vs->braille_y;
        // page_up moves the window by its full height, so a cursor one row above it lands on the
        // new bottom row.
        if (vs->braille_y < vs->scroll_y) page_up(ses, f, 0);
        else sync_braille_cursor(f);
        return;
    }
    int a = vs->cursor_link;
    if (a == -1 || !step_to_link(f, a - 1, -1, link_in_rows, scroll_to_link_columns)) page_up(ses, f, 1);
    if (vs->cursor_link != a && link_kind_of(f, vs->cursor_link) == link_area) enter_textarea_line(ses, f, KBD_DOWN);
}

void scroll_lines(session *, frame_data *f, int n) {
    view_state *vs = f->vs;
    int page = page_height(f);
    if (n > 0 && vs->scroll_y + page + n >= lines_of(f)) finish_whole_layout(f);
    int lines = lines_of(f);
    // page_down may leave a part-filled last page, such as scroll_y 96 of 100 lines with a page of
    // 24. Returning here, and limiting only for n > 0 below, keeps that position from jumping back
    // to 76.
    if (n > 0 && vs->scroll_y + page >= lines) return;
    vs->scroll_y += n;
    if (n > 0 && vs->scroll_y > lines - page) vs->scroll_y = lines - page;
    if (vs->scroll_y < 0) vs->scroll_y = 0;
    vs->requested_scroll_y = vs->scroll_y;
    if (frame_on_braille(f)) {
        if (vs->braille_y > vs->scroll_y + f->height - 1) vs->braille_y = vs->scroll_y + f->height - 1;
        if (vs->braille_y < vs->scroll_y) vs->braille_y = vs->scroll_y;
        vs->requested_braille_y = vs->braille_y;
        sync_braille_cursor(f);
    } else if (!current_link_visible(f)) {
        // After scrolling up, the search starts at the bottom, where the old link went out of
        // view; after scrolling down, at the top.
        select_edge_link(f, n < 0 ? -1 : 1, 0);
    }
}

void scroll_columns(session *, frame_data *f, int n) {
    view_state *vs = f->vs;
    int width = f->document->width;
    vs->scroll_x += n;
    // Scrolling may go on until the last column is at the left edge. A width of 0 gives -1 here,
    // which the next line turns into 0.
    if (vs->scroll_x >= width) vs->scroll_x = width - 1;
    if (vs->scroll_x < 0) vs->scroll_x = 0;
    vs->requested_scroll_x = vs->scroll_x;
    if (frame_on_braille(f)) {
        if (vs->braille_x > vs->scroll_x + f->width - 1) vs->braille_x = vs->scroll_x + f->width - 1;
        if (vs->braille_x < vs->scroll_x) vs->braille_x = vs->scroll_x;
        vs->requested_braille_x = vs->braille_x;
        sync_braille_cursor(f);
    } else if (!current_link_visible(f)) {
        select_edge_link(f, 1, 0);
    }
}

void go_to_top(session *, frame_data *f, int) {
    view_state *vs = f->vs;
    vs->scroll_x = vs->scroll_y = vs->requested_scroll_x = vs->requested_scroll_y = 0;
    if (frame_on_braille(f)) {
        put_braille(vs, 0, 0);
        sync_braille_cursor(f);
    } else {
        select_edge_link(f, 1, 0);
    }
}

void go_to_bottom(session *, frame_data *f, int) {
    finish_whole_layout(f);
    view_state *vs = f->vs;
    vs->scroll_x = 0;
    int bottom = lines_of(f) - page_height(f);
    // Only ever moves down, so a part-filled last page stays where it is.
    if (vs->scroll_y < bottom) vs->scroll_y = bottom;
    if (vs->scroll_y < 0) vs->scroll_y = 0;
    vs->requested_scroll_x = vs->scroll_x;
    vs->requested_scroll_y = vs->scroll_y;
    if (frame_on_braille(f)) {
        put_braille(vs, 0, std::max(lines_of(f) - 1, 0));
        sync_braille_cursor(f);
    } else {
        select_edge_link(f, -1, 0);
    }
}

void braille_right(session *ses, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    view_state *vs = f->vs;
    int last = std::max(f->document->width - 1, 0);
    vs->braille_x = vs->braille_x < last ? vs->braille_x + 1 : last;
    vs->requested_braille_x = vs->braille_x;
    // At the edge the window follows by one column: with width 40 and scroll_x 0, cursor column 40
    // gives scroll_x 1, and the cursor is on the last column shown.
    if (vs->braille_x < vs->scroll_x + f->width) sync_braille_cursor(f);
    else scroll_columns(ses, f, 1);
}

void braille_left(session *ses, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    view_state *vs = f->vs;
    vs->braille_x = std::max(vs->braille_x - 1, 0);
    vs->requested_braille_x = vs->braille_x;
    if (vs->braille_x < vs->scroll_x) scroll_columns(ses, f, -1);
    else sync_braille_cursor(f);
}

void braille_line_start(session *, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    f->vs->braille_x = f->vs->requested_braille_x = 0;
    sync_braille_cursor(f);
}

void braille_line_end(session *, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    // The end is that of the document's width, not of the text on this line.
    f->vs->braille_x = f->vs->requested_braille_x = std::max(f->document->width - 1, 0);
    sync_braille_cursor(f);
}

// Stops at the first word cell that follows a gap, reading on from row to row. In "ab cd" the
// cursor on a passes b and the space and stops at column 3. Without another word it stays where it
// is.
void braille_next_word(session *, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int x = vs->braille_x, y = vs->braille_y;
    int previous = word_character(d, x, y);
    for (;;) {
        if (++x >= d->width) {
            x = 0;
            y++;
        }
        if (y < 0 || y >= d->height) return;
        int here = word_character(d, x, y);
        if (here && !previous) break;
        previous = here;
    }
    put_braille(vs, x, y);
    sync_braille_cursor(f);
}

// Walks backwards and remembers the cell visited before. A gap met right after a word cell means
// that the remembered cell starts the word: in "ab cd", from d the walk passes c, meets the space
// and returns to c.
void braille_previous_word(session *, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int x = vs->braille_x, y = vs->braille_y;
    int later_x = -1, later_y = -1, later_word = 0;
    for (;;) {
        if (--x < 0) {
            x = d->width - 1;
            y--;
        }
        if (y < 0 || y >= d->height) return;
        int here = word_character(d, x, y);
        if (!here && later_word) break;
        later_word = here;
        later_x = x;
        later_y = y;
    }
    put_braille(vs, later_x, later_y);
    sync_braille_cursor(f);
}

// Picks the link whose first position comes soonest after the cursor in reading order, leaving out
// the current link. Index order need not be reading order, so after a find the walk goes on to the
// last link of that link's row, looking for a nearer one.
void braille_next_link(session *, frame_data *f, int fields_only) {
    if (!frame_on_braille(f)) return;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int y = vs->braille_y;
    if (y < 0 || y >= d->height || !d->line_first_link) return;
    while (y < d->height && !d->line_first_link[y]) y++;
    if (y >= d->height) return;
    document_link *best = nullptr, *limit = nullptr;
    link_position best_at{0, 0};
    for (document_link *l = d->line_first_link[y]; l < d->links + d->link_count; l++) {
        if (limit && l > limit) break;
        if (!l->position_count || (fields_only && !l->form_field)) continue;
        link_position p0 = link_position_at(l, 0);
        int x0 = p0.x, y0 = p0.y;
        int after = y0 > vs->braille_y || (y0 == vs->braille_y && x0 > vs->braille_x);
        int earlier = !best || y0 < best_at.y || (y0 == best_at.y && x0 < best_at.x);
        if (after && l - d->links != vs->cursor_link && earlier) {
            best = l;
            best_at = p0;
            limit = d->line_last_link[y0];
        }
    }
    if (!best) return;
    put_braille(vs, best_at.x, best_at.y);
    // Rows come before columns, because scroll_to_link_columns ignores runs outside the rows
    // shown. A height of 0 still steps by 1, and the break at the last line ends the loop.
    while (vs->braille_y >= vs->scroll_y + f->height) {
        vs->scroll_y += f->height ? f->height : 1;
        if (vs->scroll_y >= d->height) vs->scroll_y = std::max(d->height - 1, 0);
        vs->requested_scroll_y = vs->scroll_y;
        if (vs->scroll_y == std::max(d->height - 1, 0)) break;
    }
    scroll_to_link_columns(f, best);
    sync_braille_cursor(f);
}

// Mirror of braille_next_link, walking down the link array to the latest start before the cursor.
// Its last argument is ignored, so fields are not singled out.
void braille_previous_link(session *, frame_data *f, int) {
    if (!frame_on_braille(f)) return;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int y = std::min(vs->braille_y, d->height - 1);
    if (y < 0 || !d->line_last_link) return;
    while (y >= 0 && !d->line_last_link[y]) y--;
    if (y < 0) return;
    document_link *best = nullptr, *limit = nullptr;
    link_position best_at{0, 0};
    for (document_link *l = d->line_last_link[y]; l >= d->links; l--) {
        if (limit && l < limit) break;
        if (!l->position_count) continue;
        link_position p0 = link_position_at(l, 0);
        int x0 = p0.x, y0 = p0.y;
        int before = y0 < vs->braille_y || (y0 == vs->braille_y && x0 < vs->braille_x);
        int later = !best || y0 > best_at.y || (y0 == best_at.y && x0 > best_at.x);
        if (before && l - d->links != vs->cursor_link && later) {
            best = l;
            best_at = p0;
            limit = d->line_first_link[y0];
        }
    }
    if (!best) return;
    put_braille(vs, best_at.x, best_at.y);
    while (vs->braille_y < vs->scroll_y) {
        vs->scroll_y = std::max(vs->scroll_y - (f->height ? f->height : 1), 0);
        vs->requested_scroll_y = vs->scroll_y;
    }
    scroll_to_link_columns(f, best);
    sync_braille_cursor(f);
}

// Without a session the action runs once; a flagged count of 0 runs it not at all.
void repeat_action(session *ses, frame_data *f, view_action_fn action, int value) {
    int count = ses && ses->repeat_count_flag ? ses->repeat_count : 1;
    for (int i = 0; i < count; i++) action(ses, f, value);
}

// The event's position is relative to the frame, and the scroll position turns it into a document
// cell. Where runs overlap, the link with the lowest index wins.
document_link *link_at_cell(frame_data *f, const event *ev) {
    formatted_document *d = f->document;
    if (!d || !f->vs || !d->link_count || ev->x < 0 || ev->y < 0 || ev->x >= f->width || ev->y >= f->height)
        return nullptr;
    document_link *first = nullptr, *last = nullptr;
    for (int y = std::max(f->vs->scroll_y, 0); y < f->vs->scroll_y + f->height && y < d->height; y++) {
        if (d->line_first_link[y] && (!first || d->line_first_link[y] < first)) first = d->line_first_link[y];
        if (d->line_last_link[y] && (!last || d->line_last_link[y] > last)) last = d->line_last_link[y];
    }
    if (!first || !last) return nullptr;
    int x = ev->x + f->vs->scroll_x, y = ev->y + f->vs->scroll_y;
    for (document_link *l = first; l <= last; l++)
        for (link_run r : link_runs(l))
            if (r.y == y && x >= r.x && x < r.x + r.count) return l;
    return nullptr;
}

// Returns 0 on a hit and 1 on a miss, which leaves dx and dy unset. Columns count from the
// leftmost run of the whole link, not of the clicked row: with runs starting at column 10 on row 5
// and column 4 on row 6, a click at column 6 of row 6 gives dx 2 and dy 1.
int link_click_offset(frame_data *f, document_link *l, const event *ev, int *dx, int *dy) {
    if (!l->position_count) return 1;
    int left = INT_MAX, top, bottom;
    link_line_span(l, &top, &bottom);
    for (link_run r : link_runs(l)) left = std::min(left, r.x);
    int x = ev->x + f->vs->scroll_x, y = ev->y + f->vs->scroll_y;
    for (link_run r : link_runs(l))
        if (r.y == y && x >= r.x && x < r.x + r.count) {
            *dx = x - left;
            *dy = y - top;
            return 0;
        }
    return 1;
}

// Numbers start at 1, and text without a leading number reads as 0 and is refused.
void go_to_link_number(session *ses, const char *text) {
    long n = strtol(text, nullptr, 10);
    frame_data *f = active_frame(ses);
    if (f) finish_whole_layout(f);
    if (!f || !f->vs || !f->document || n < 1 || n > f->document->link_count) return;
    view_state *vs = f->vs;
    vs->cursor_link = vs->requested_link = static_cast<int>(n - 1);
    document_link *l = &f->document->links[n - 1];
    if (frame_on_braille(f) && l->position_count) {
        link_position p0 = link_position_at(l, 0);
        put_braille(vs, p0.x, p0.y);
    }
    check_view(f);
    // check_view put the old requested scroll position back, so the one it reached is stored here.
    vs->requested_scroll_y = vs->scroll_y;
    vs->requested_scroll_x = vs->scroll_x;
    if (l->kind != link_field && l->kind != link_area) enter_link(ses, f, 0);
}
