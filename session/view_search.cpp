/*
 * Finds a text in a frame's document and moves the view, with the current link or the braille
 * cursor, to the match. A new search stores word and direction in the session and starts on the
 * present screen; a repeat first tries search_step_on_screen, then goes on a screen at a time.
 * While the layout is pending, find_next just notes the request in the frame, and
 * run_waiting_searches, called later, carries it out. The session's search_direction is shared, so
 * callers that change it for one search put it back.
 */
#include "session/view_search.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "format/search_index.h"
#include "session/frame_loading.h"
#include "session/key_dispatch.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/view_draw.h"
#include "session/view_links.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

namespace {

void search_box(session *ses, int text) {
    if (!ses->term) return;
    message_box(ses->term, nullptr, text_ref(T_SEARCH), ALIGN_CENTER, text_ref(text), nullptr, 1, text_ref(T_CANCEL),
                nullptr, 3);
}

int terminal_codepage(session *ses) {
    return ses->term && ses->term->profile ? ses->term->profile->charset : -1;
}

void start_search(session *ses, const char *text, int direction) {
    frame_data *f = active_frame(ses);
    if (!f || !text || !*text) return;
    if (direction > 0 && (!f->vs || !f->document)) return;
    // Copied before the old words are freed, so text may itself be one of them.
    char *word = copy_text(text);
    upcase_in_codepage(&word, terminal_codepage(ses));
    if (ses->highlighted_search_word) mem_free(ses->highlighted_search_word);
    ses->highlighted_search_word = word;
    if (ses->last_search_word) mem_free(ses->last_search_word);
    // A second copy, owned apart from the highlighted word: find_next refills the highlighted word
    // from it once that is gone.
    ses->last_search_word = copy_text(word);
    ses->search_direction = direction;
    find_next(ses, f, 1);
}

// Whether one of the match cells (x, y pairs) is a cell of the current
// link: each of the link's runs is looked up among the cells in line order,
// so a link of many lines costs a search per line, not per cell.
int current_meets_match(frame_data *f, const int *cells, int n) {
    view_state *vs = f->vs;
    if (vs->cursor_link < 0 || vs->cursor_link >= f->document->link_count) return 0;
    document_link *l = &f->document->links[vs->cursor_link];
    std::vector<std::pair<int, int>> sorted;
    sorted.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) sorted.push_back({cells[2 * i + 1], cells[2 * i]});
    std::sort(sorted.begin(), sorted.end());
    for (link_run r : link_runs(l)) {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(r.y, r.x));
        // The cell found is the first at or after the run's start, so testing it is enough: a run
        // of 4 cells from x 10 is met by a cell at x 13, not by one at x 14.
        if (at != sorted.end() && at->first == r.y && at->second < r.x + r.count) return 1;
    }
    return 0;
}

}  // namespace

void search_forward_ok(session *ses, const char *text) { start_search(ses, text, 1); }
void search_backward_ok(session *ses, const char *text) { start_search(ses, text, -1); }

// If find_next has to wait, it copies the turned direction into the frame, so turning it back here
// does not affect the waiting search.
void find_previous(session *ses, frame_data *f, int new_search) {
    ses->search_direction = -ses->search_direction;
    find_next(ses, f, new_search);
    ses->search_direction = -ses->search_direction;
}

void run_waiting_searches(frame_data *f) {
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) run_waiting_searches(sub);
    session *ses = f->session;
    if (!f->waiting_search || !ses || whole_layout_pending(f)) return;
    if (f->document && f->document->first_screen_only) return;
    int new_search = f->waiting_search == 2;
    int kept = ses->search_direction;
    ses->search_direction = f->waiting_search_direction;
    // Cleared before the search runs, so that one request is served once.
    f->waiting_search = 0;
    find_next(ses, f, new_search);
    ses->search_direction = kept;
    refresh_frame(f);
}

void find_next(session *ses, frame_data *f, int new_search) {
    // The page is still being laid out behind its first screen: the search
    // waits for the whole page while keys, a new size and drawing are
    // served, so the screen never stands blank meanwhile.
    if (f && whole_layout_pending(f)) {
        // 2 stands for a new search, 1 for a repeat. A later repeat must not lower a waiting 2 to
        // 1, or the new word could miss a match on the present screen that no link holds.
        if (new_search || f->waiting_search != 2) f->waiting_search = new_search ? 2 : 1;
        f->waiting_search_direction = ses->search_direction ? ses->search_direction : 1;
        return;
    }
    if (f) finish_whole_layout(f);
    if (!f || !f->document || !f->vs) {
        search_box(ses, T_NO_PREVIOUS_SEARCH);
        return;
    }
    view_state *vs = f->vs;
    formatted_document *d = f->document;
    if (!ses->search_direction) ses->search_direction = 1;
    int y = vs->scroll_y;
    // A zero result means the step reached a match on this screen. Otherwise paging starts one
    // screen further on, as this one is done.
    if (!graphics_mode && !new_search && ses->highlighted_search_word) {
        if (!search_step_on_screen(f, ses->search_direction)) return;
        y += ses->search_direction * f->height;
    }
    if (!ses->highlighted_search_word) {
        if (!ses->last_search_word) {
            search_box(ses, T_NO_PREVIOUS_SEARCH);
            return;
        }
        ses->highlighted_search_word = copy_text(ses->last_search_word);
    }
    if (graphics_mode) return graphics_find(f, new_search);
    ensure_search_index(d);
    // With a frame height of 0 the loop counter would not grow.
    int step = f->height ? f->height : 1;
    for (int c = 0; c < d->height + f->height; c += step) {
        int left, right;
        if (visible_match_extent(d, y, f->height, ses->highlighted_search_word, &left, &right)) {
            vs->scroll_y = y;
            // If no matched entry has a width, right stays below left and the column is kept. The
            // left edge is adjusted last, so it wins when the matches are wider than the frame.
            if (right >= left) {
                if (vs->scroll_x + f->width < right) vs->scroll_x = right - f->width;
                if (left < vs->scroll_x) vs->scroll_x = left;
            }
            vs->requested_scroll_y = vs->scroll_y;
            vs->requested_scroll_x = vs->scroll_x;
            ensure_link_visible(f);
            // The doubled direction takes the first or last match on the new screen, whatever was
            // current before. The screen stays even if no link holds the match, so the result is
            // not used.
            search_step_on_screen(f, 2 * ses->search_direction);
            return;
        }
        y += ses->search_direction * f->height;
        if (y > d->height) y = 0;
        if (y < 0) {
            int top = 0;
            while (top < d->height) top += step;
            y = top - f->height;
        }
    }
    search_box(ses, T_SEARCH_STRING_NOT_FOUND);
}

// Returns 0 when it reached a match, 1 when the caller has to try another screen. A d of 1 or -1
// steps on from the current place; 2 or -2 starts from an edge of the screen.
int search_step_on_screen(frame_data *f, int d) {
    view_state *vs = f->vs;
    int n = 0;
    int *cells = match_cells(f, &n);
    int result = 1;
    if (frame_on_braille(f)) {
        int chosen = -1;
        for (int i = 0; i < n; i++) {
            int x = cells[2 * i], y = cells[2 * i + 1];
            int after = y > vs->braille_y || (y == vs->braille_y && x > vs->braille_x);
            int before = y < vs->braille_y || (y == vs->braille_y && x < vs->braille_x);
            if (d > 0 && (d == 2 || after)) {
                chosen = i;
                break;
            }
            // No break here: later cells before the cursor replace earlier ones, so the last of
            // them is chosen.
            if (d < 0 && (d == -2 || before)) chosen = i;
        }
        if (chosen >= 0) {
            vs->braille_x = vs->requested_braille_x = cells[2 * chosen];
            vs->braille_y = vs->requested_braille_y = cells[2 * chosen + 1];
            sync_braille_cursor(f);
            result = 0;
        }
        if (cells) mem_free(cells);
        return result;
    }
    int step = d > 0 ? 1 : -1;
    if (d == 2 || d == -2) {
        select_edge_link(f, step, 0);
        if (vs->cursor_link == -1) goto done;
    } else {
        // There is no link to step from: one is selected at the edge, but the result stays 1 and
        // find_next goes on to another screen.
        if (vs->cursor_link == -1) {
            select_edge_link(f, step, 0);
            goto done;
        }
        if (!step_to_link(f, vs->cursor_link + step, step, link_visible, nullptr)) {
            select_edge_link(f, step, 0);
            goto done;
        }
    }
    for (;;) {
        if (current_meets_match(f, cells, n)) {
            result = 0;
            break;
        }
        if (!step_to_link(f, vs->cursor_link + step, step, link_visible, nullptr)) {
            select_edge_link(f, step, 0);
            break;
        }
    }
done:
    if (cells) mem_free(cells);
    return result;
}

int visible_match_extent(formatted_document *d, int first, int count, const char *text, int *left, int *right) {
    *left = INT_MAX;
    *right = 0;
    int n;
    int *word = search_word_characters(text, d->options.terminal_code_page, &n);
    int s, e;
    if (!n || !match_range(d, first, count, n, &s, &e)) {
        mem_free(word);
        return 0;
    }
    int found = 0;
    for (int i = s; i <= e; i++) {
        int j = 0;
        while (j < n && i + j < d->search_count &&
               search_entry_character(d->search_entries[i + j]) == word[j])
            j++;
        if (j < n) continue;
        int last_line = d->search_entries[i + n - 1].y;
        if (last_line < first || last_line >= first + count) continue;
        found = 1;
        for (j = 0; j < n; j++) {
            const search_entry &se = d->search_entries[i + j];
            if (search_entry_length(se) < 1) continue;
            if (se.x < *left) *left = se.x;
            if (se.x + search_entry_length(se) > *right) *right = se.x + search_entry_length(se);
        }
    }
    mem_free(word);
    return found;
}

int cells_intersect(const int *cells, int n, const int *positions, int m) {
    static unsigned char marks[4096];
    auto slot = [](int x, int y) { return static_cast<unsigned>(y * 64 + x) % 4096u; };
    for (int i = 0; i < n; i++) marks[slot(cells[2 * i], cells[2 * i + 1])] = 1;
    int result = 0;
    for (int j = 0; j < m && !result; j++) {
        if (!marks[slot(positions[2 * j], positions[2 * j + 1])]) continue;
        for (int i = 0; i < n; i++)
            if (cells[2 * i] == positions[2 * j] && cells[2 * i + 1] == positions[2 * j + 1]) {
                result = 1;
                break;
            }
    }
    // The static table must be all zero for the next call, so the marks set above are taken out
    // again, whether or not a common cell was found.
    for (int i = 0; i < n; i++) marks[slot(cells[2 * i], cells[2 * i + 1])] = 0;
    return result;
}
