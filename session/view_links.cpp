/*
 * Finds which links of a text frame are on the screen, picks the current one and scrolls to it.
 * The row tables line_first_link and line_last_link point into the links array, so a link's index
 * is a pointer difference. Choosing a link writes cursor_link and requested_link in the
 * view_state; scrolling writes the scroll position and its requested copy. On a braille terminal
 * the cursor's cell decides the link instead, through sync_braille_cursor. check_view brings these
 * together after a change.
 */
#include "session/view_links.h"

#include <algorithm>
#include <climits>

#include "core/event_loop.h"
#include "format/formatted_document.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/view_state.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

int frame_on_braille(frame_data *f) {
    return f->session && f->session->term && f->session->term->profile && f->session->term->profile->braille;
}

int page_height(frame_data *f) { return f->document ? f->document->options.height : f->height; }

// One cell of overlap is enough. With scroll_x 10 and width 80, a run of 6 cells at 5 passes
// because it ends at 11, while a run starting at 90 does not.
int link_in_columns(frame_data *f, document_link *l) {
    for (link_run r : link_runs(l))
        if (r.x < f->vs->scroll_x + f->width && r.x + r.count > f->vs->scroll_x) return 1;
    return 0;
}

int link_in_rows(frame_data *f, document_link *l) {
    for (link_run r : link_runs(l))
        if (r.y >= f->vs->scroll_y && r.y < f->vs->scroll_y + f->height) return 1;
    return 0;
}

int link_visible(frame_data *f, document_link *l) { return link_in_rows(f, l) && link_in_columns(f, l); }

int current_link_visible(frame_data *f) {
    view_state *vs = f->vs;
    if (vs->cursor_link == -1 || !f->document || vs->cursor_link >= f->document->link_count) return 0;
    return link_visible(f, &f->document->links[vs->cursor_link]);
}

// Makes the first link that passes the test current, going from start in steps of step. The search
// stays between the lowest and highest link index of the rows shown: with links 4 to 9 there, a
// start of 10 fails at once. Failure clears the current link, so callers save the old index first.
int step_to_link(frame_data *f, int start, int step, link_test_fn test, link_action_fn action) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int lo = d->link_count - 1, hi = 0;
    for (int y = std::max(vs->scroll_y, 0); y < vs->scroll_y + f->height && y < d->height; y++) {
        if (d->line_first_link && d->line_first_link[y])
            lo = std::min(lo, static_cast<int>(d->line_first_link[y] - d->links));
        if (d->line_last_link && d->line_last_link[y])
            hi = std::max(hi, static_cast<int>(d->line_last_link[y] - d->links));
    }
    for (int a = start; a >= lo && a <= hi; a += step) {
        if (test(f, &d->links[a])) {
            vs->cursor_link = vs->requested_link = a;
            if (action) action(f, &d->links[a]);
            return 1;
        }
    }
    vs->cursor_link = vs->requested_link = -1;
    return 0;
}

// The right end is brought in first and the left end last, so the left one wins when the link is
// too wide: at width 80 and scroll_x 0, a link from 5 to 100 gives 20, then 5.
void scroll_to_link_columns(frame_data *f, document_link *l) {
    view_state *vs = f->vs;
    int left = INT_MAX, right = INT_MIN;
    for (link_run r : link_runs(l)) {
        if (r.y < vs->scroll_y || r.y >= vs->scroll_y + f->height) continue;
        left = std::min(left, r.x);
        right = std::max(right, r.x + r.count);
    }
    if (left == INT_MAX) return;
    if (vs->scroll_x + f->width < right) vs->scroll_x = right - f->width;
    if (left < vs->scroll_x) vs->scroll_x = left;
    vs->requested_scroll_x = vs->scroll_x;
}

void center_on_link_rows(frame_data *f, document_link *l) {
    view_state *vs = f->vs;
    int lines = f->document->height, page = page_height(f);
    int top, bottom;
    link_line_span(l, &top, &bottom);
    top = std::min(top, lines);
    bottom = l->run_count ? std::max(bottom + 1, 0) : 0;
    vs->scroll_y = (top + bottom) / 2 - page / 2;
    // Rows 100 and 101 with a page of 24 give (100 + 102) / 2 - 12 = 89. The limit to 0 comes last
    // because lines - page is negative for a short document.
    if (vs->scroll_y > lines - page) vs->scroll_y = lines - page;
    if (vs->scroll_y < 0) vs->scroll_y = 0;
    vs->requested_scroll_y = vs->scroll_y;
}

// Direction 1 takes the lowest link index from the top row down, -1 the highest from the bottom
// row up. With exact, that link is taken even when it lies off to the side, and the columns scroll
// to it. Otherwise the search goes on from it to a visible link and may end with none.
void select_edge_link(frame_data *f, int direction, int exact) {
    if (frame_on_braille(f)) {
        sync_braille_cursor(f);
        return;
    }
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    int page = page_height(f);
    document_link **table = direction < 0 ? d->line_last_link : d->line_first_link;
    int start = direction < 0 ? std::min(vs->scroll_y + f->height - 1, d->height - 1) : std::max(vs->scroll_y, 0);
    document_link *kept = nullptr;
    if (table && start >= 0 && start < d->height) {
        for (int y = start; y >= 0 && y >= vs->scroll_y && y < vs->scroll_y + page && y < d->height; y += direction) {
            document_link *l = table[y];
            if (!l) continue;
            if (!kept || (direction > 0 ? l < kept : l > kept)) kept = l;
        }
    }
    if (!kept) {
        vs->cursor_link = vs->requested_link = -1;
        return;
    }
    int index = static_cast<int>(kept - d->links);
    if (exact) {
        vs->cursor_link = vs->requested_link = index;
        scroll_to_link_columns(f, kept);
    } else {
        step_to_link(f, index, direction, link_visible, nullptr);
    }
}

// Scrolls just far enough to show the cursor: view 20, scroll 0 and cursor 25 give scroll 6. A
// size of 0 leaves the cursor as it is instead of making it -1.
static void limit_braille_axis(int *cursor, int size, int *scroll, int view) {
    if (*cursor >= size && size) *cursor = size - 1;
    if (*cursor >= *scroll + view) *scroll = *cursor - view + 1;
    if (*cursor < *scroll) *scroll = *cursor;
}

void sync_braille_cursor(frame_data *f) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    limit_braille_axis(&vs->braille_x, d->width, &vs->scroll_x, f->width);
    limit_braille_axis(&vs->braille_y, d->height, &vs->scroll_y, f->height);
    vs->requested_braille_x = vs->braille_x;
    vs->requested_braille_y = vs->braille_y;
    vs->requested_scroll_y = vs->scroll_y;
    vs->requested_scroll_x = vs->scroll_x;
    if (vs->braille_y >= 0 && vs->braille_y < d->height && d->line_first_link && d->line_first_link[vs->braille_y]) {
        for (document_link *l = d->line_first_link[vs->braille_y]; l <= d->line_last_link[vs->braille_y]; l++)
            for (link_run r : link_runs(l))
                if (r.y == vs->braille_y && vs->braille_x >= r.x && vs->braille_x < r.x + r.count) {
                    int index = static_cast<int>(l - d->links);
                    // Editing goes on only while the cursor stays on the same link.
                    if (index != vs->cursor_link) vs->editing_field = 0;
                    vs->cursor_link = vs->requested_link = index;
                    return;
                }
    }
    vs->editing_field = 0;
    vs->cursor_link = vs->requested_link = -1;
}

void ensure_link_visible(frame_data *f) {
    if (!current_link_visible(f)) select_edge_link(f, 1, 0);
}

void check_view(frame_data *f) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    if (d->frameset) {
        int n = 0;
        frame_data *sub;
        foreach (frame_data, sub, f->subframes) n++;
        if (vs->active_subframe < 0) vs->active_subframe = 0;
        if (vs->active_subframe >= n) vs->active_subframe = n - 1;
        return;
    }
    int ry = vs->requested_scroll_y, rx = vs->requested_scroll_x, rl = vs->requested_link;
    int rbx = vs->requested_braille_x, rby = vs->requested_braille_y;
    if (vs->cursor_link >= d->link_count) vs->cursor_link = d->link_count - 1;
    if (!graphics_mode) {
        if (vs->cursor_link != -1 && !link_visible(f, &d->links[vs->cursor_link])) {
            scroll_to_link_columns(f, &d->links[vs->cursor_link]);
            center_on_link_rows(f, &d->links[vs->cursor_link]);
        }
        if (vs->cursor_link == -1) select_edge_link(f, 1, 0);
        if (frame_on_braille(f)) {
            // Centering on a link moves the scroll position but not the braille cursor. The cursor
            // has to be pulled into the window first, or sync_braille_cursor would scroll back to
            // its old place.
            if (vs->braille_x >= d->width) vs->braille_x = d->width - 1;
            if (vs->braille_x >= vs->scroll_x + f->width) vs->braille_x = vs->scroll_x + f->width - 1;
            if (vs->braille_x < vs->scroll_x) vs->braille_x = vs->scroll_x;
            if (vs->braille_y >= d->height) vs->braille_y = d->height - 1;
            if (vs->braille_y >= vs->scroll_y + f->height) vs->braille_y = vs->scroll_y + f->height - 1;
            if (vs->braille_y < vs->scroll_y) vs->braille_y = vs->scroll_y;
            sync_braille_cursor(f);
        }
    }
    // The helpers above overwrite the requested values with what they reached, so the saved ones
    // are put back. A caller that wants the reached position kept copies it afterwards, as
    // go_to_link_number does.
    vs->requested_scroll_y = ry;
    vs->requested_scroll_x = rx;
    if (!frame_on_braille(f)) vs->requested_link = rl;
    vs->requested_braille_x = rbx;
    vs->requested_braille_y = rby;
}
