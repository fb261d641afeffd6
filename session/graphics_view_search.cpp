// The text of a graphics page as one string: what search matches are found
// in and what a mouse selection is cut from, with the run under a point.
#include <cstdlib>
#include <cstring>

#include "core/charsets.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/graphics_part.h"
#include "display/text_styles.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "session/frames.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"

namespace {

// The children walk has no data slot of its own.
formatted_document *indexed_document;
// Running byte length of the search text during the walk. index_children adds to it through the
// append calls, record_line_end derives positions from it, and build_search_text stores the final
// value in the document.
int indexed_length;

void index_object(placed_object *parent, placed_object *o);

// Where the last line end was recorded: text after it makes the next
// line one with text.
int text_since_line_end;

// Packs a line end into one int: the position of the last byte indexed so far, shifted left by
// one, with the blank flag in the low bit. With indexed_length 6 the entry is 10, or 11 when a
// blank line follows. Needs at least one byte indexed.
void record_line_end(formatted_document *d, int blank) {
    int n = d->search_line_end_count;
    int entry = 2 * (indexed_length - 1) + blank;
    // A second line end at the same position only adds its blank flag to the last entry. This
    // keeps the positions strictly rising, which the binary search in selected_text relies on.
    if (n && d->search_line_ends[n - 1] >> 1 == indexed_length - 1) {
        d->search_line_ends[n - 1] |= blank;
        return;
    }
    // Room is added 64 entries at a time, so the array grows exactly when the count is 0, 64, 128
    // and so on. Changing the count elsewhere in other steps would break this test.
    if (n % 64 == 0) {
        size_t size = static_cast<size_t>(n + 64) * sizeof(int);
        d->search_line_ends = static_cast<int *>(d->search_line_ends ? mem_realloc(d->search_line_ends, size)
                                                                     : mem_alloc(size));
    }
    d->search_line_ends[n] = entry;
    d->search_line_end_count = n + 1;
}

// Walks the layout tree depth first. Text runs append their text, and a line or rule object closes
// the line only after its children have been indexed.
void index_children(placed_object *o) {
    formatted_document *d = indexed_document;
    if (is_text_run(o)) {
        text_run *r = reinterpret_cast<text_run *>(o);
        // The offset has to be taken before the text is appended. find_in later uses it to relate
        // a run to the match positions.
        r->text_offset = indexed_length;
        append_text(&d->search_text, &indexed_length, r->text);
        if (r->text[0]) text_since_line_end = 1;
        return;
    }
    if (o->ops.children) o->ops.children(o, index_object);
    if (!is_line_object(o) && !is_rule_object(o)) return;
    if (text_since_line_end) {
        // The space keeps the last word of one line from joining the first of the next. It is also
        // the byte the line end points at, which selected_text replaces by a line break. A space
        // already there is used instead of adding a second.
        if (d->search_text[indexed_length - 1] != ' ') append_char(&d->search_text, &indexed_length, ' ');
        record_line_end(d, 0);
        text_since_line_end = 0;
    } else if (indexed_length) {
        // A line without text between lines of text: the page shows an
        // empty line, a rule or a picture there, and a copy a blank line.
        record_line_end(d, 1);
    }
}

void index_object(placed_object *, placed_object *o) { index_children(o); }

struct nearest_walk {
    int x, y;
    text_run *best;
    int best_distance;
    bool inside;
};
nearest_walk *nearest;

void nearest_visit(placed_object *parent, placed_object *o);

// Depth-first search for the run closest to the walk's point. A run that contains the point sets
// inside, which makes the rest of the walk return at once.
void nearest_in(placed_object *o) {
    nearest_walk *w = nearest;
    if (w->inside) return;
    if (is_text_run(o)) {
        int ox, oy;
        object_position(o, &ox, &oy);
        int dist = distance_to_rect(w->x, w->y, ox, oy, ox + o->width, oy + o->height);
        if (dist == 0 && w->x < ox + o->width && w->y < oy + o->height) {
            w->best = reinterpret_cast<text_run *>(o);
            w->inside = true;
            return;
        }
        // Only a strictly smaller distance replaces the best run, so of two equally near runs the
        // one visited first stays.
        if (!w->best || dist < w->best_distance) {
            w->best = reinterpret_cast<text_run *>(o);
            w->best_distance = dist;
        }
        return;
    }
    if (o->ops.children) o->ops.children(o, nearest_visit);
}

void nearest_visit(placed_object *, placed_object *o) { nearest_in(o); }

// The text run with the best match key of a search walk.
struct find_walk {
    formatted_document *d;
    int reference, direction;
    text_run *best;
    long best_key;
};
find_walk *finding;

// Whether a match of the list overlaps bytes start .. end of the search text.
bool match_overlaps(const formatted_document *d, int start, int end) {
    // Binary search over matches that find_search_matches stored in rising position. With matches
    // of length 4 at 10 and 30, bytes 12 to 20 overlap the first (10 + 4 > 12 and 10 < 20), while
    // bytes 14 to 20 skip it and 30 is too far on.
    int lo = 0, hi = d->match_count;
    // The first match that ends after the start.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (d->match_positions[mid] + d->match_lengths[mid] <= start) lo = mid + 1;
        else hi = mid;
    }
    return lo < d->match_count && d->match_positions[lo] < end;
}

void find_visit(placed_object *parent, placed_object *o);

// Rates each run that holds part of a match and keeps the highest key. Runs are compared by
// vertical middle alone, and on a tie the first one visited stays. The text offsets must have been
// set by build_search_text.
void find_in(placed_object *o) {
    find_walk *w = finding;
    if (is_text_run(o)) {
        text_run *r = reinterpret_cast<text_run *>(o);
        int length = static_cast<int>(std::strlen(r->text));
        if (!match_overlaps(w->d, r->text_offset, r->text_offset + length)) return;
        int ox, oy;
        object_position(o, &ox, &oy);
        long m = oy + o->height / 2;
        // Middles above the reference get a large bonus, which puts them in a group of their own.
        // Searching up with reference 500 and runs at 300, 400 and 600, the run at 400 wins; with
        // nothing above 500, the lowest run on the page does.
        long key = m + (m < w->reference ? 0x3FFFFFFFL : 0);
        // Searching down turns the order round, so the smallest key wins. With reference 500 and
        // runs at 300, 600 and 900 the run at 600 is chosen, and 300 is taken only when nothing
        // lies at or below the reference.
        if (w->direction > 0) key = 2147483647L - key;
        if (!w->best || key > w->best_key) {
            w->best = r;
            w->best_key = key;
        }
        return;
    }
    if (o->ops.children) o->ops.children(o, find_visit);
}

void find_visit(placed_object *, placed_object *o) { find_in(o); }

} // namespace

// Each object stores its place relative to its parent, so the sum up to the root gives page
// coordinates.
void object_position(placed_object *o, int *x, int *y) {
    *x = *y = 0;
    for (; o; o = o->parent) *x += o->x, *y += o->y;
}

void build_search_text(formatted_document *d) {
    // A search text that exists already is kept, so callers may call this before every use at
    // little cost.
    if (d->search_text || !d->root) return;
    d->search_text = new_growing_string();
    indexed_document = d;
    indexed_length = 0;
    text_since_line_end = 0;
    d->search_line_end_count = 0;
    index_children(d->root);
    while (indexed_length && d->search_text[indexed_length - 1] == ' ') d->search_text[--indexed_length] = 0;
    // Trimming can leave a recorded line end at or past this length. selected_text clips its range
    // to the length, so it does not reach such an entry.
    d->search_text_length = indexed_length;
    indexed_document = nullptr;
}

// Horizontal plus vertical distance to a rectangle whose right and bottom edges lie outside it; 0
// means inside. For x 10 to 20 and y 10 to 20, the point (25, 8) gives 6 + 2 = 8, and x = 20
// already counts as 1 away.
int distance_to_rect(int x, int y, int x1, int y1, int x2, int y2) {
    int dx = x < x1 ? x1 - x : x >= x2 ? x - x2 + 1 : 0;
    int dy = y < y1 ? y1 - y : y >= y2 ? y - y2 + 1 : 0;
    return dx + dy;
}

// The walk state lives on this stack frame, and the global points to it only while the walk runs.
// The result is null when the page has no text run.
text_run *nearest_text_run(formatted_document *d, int x, int y) {
    if (!d->root) return nullptr;
    nearest_walk w{x, y, nullptr, 0, false};
    nearest = &w;
    nearest_in(d->root);
    nearest = nullptr;
    return w.best;
}

// Turns a page x into the byte offset of the nearest character boundary in the run. A point left
// of the run gives 0.
int text_offset_at_x(text_run *r, int x) {
    int ox, oy;
    object_position(&r->head, &ox, &oy);
    int distance = x - ox;
    if (distance < 0) distance = 0;
    if (distance > r->head.width) distance = r->head.width;
    const char *p = r->text;
    int width = 0;
    while (*p) {
        const char *next = p;
        int code = static_cast<int>(utf8_decode_next(&next));
        // Steps over a byte the decoder does not advance past, so the loop cannot stall.
        if (next == p) next = p + 1;
        int w = styled_char_width(r->style, code);
        // A character is passed once the point reaches its middle. Doubling avoids fractions: with
        // characters 8 wide, distance 11 stops after the first (24 > 22), and distance 12 goes on
        // to offset 2.
        if (2 * width + w > 2 * distance) break;
        width += w;
        p = next;
    }
    return static_cast<int>(p - r->text);
}

// A negative length means the range runs backwards from its start. Start 20 with length -5 covers
// 15 to 20, and with start 10, length 8 the overlap is start 15, length 3. Without an overlap both
// results are 0.
void overlap_range(int start1, int length1, int start2, int length2, int *start, int *length) {
    *start = *length = 0;
    if (!length1 || !length2) return;
    int lo1 = length1 < 0 ? start1 + length1 : start1, hi1 = length1 < 0 ? start1 : start1 + length1;
    int lo2 = length2 < 0 ? start2 + length2 : start2, hi2 = length2 < 0 ? start2 : start2 + length2;
    int lo = lo1 > lo2 ? lo1 : lo2, hi = hi1 < hi2 ? hi1 : hi2;
    if (hi <= lo) return;
    *start = lo;
    *length = hi - lo;
}

void find_search_matches(formatted_document *d, const char *word) {
    if (!word || !*word || !d->search_text) return;
    // The same word again keeps the list built before, so stepping through matches does not scan
    // the page anew.
    if (d->last_search && !std::strcmp(d->last_search, word)) return;
    mem_free(d->match_positions);
    mem_free(d->match_lengths);
    d->match_positions = static_cast<int *>(empty_block_marker);
    d->match_lengths = static_cast<int *>(empty_block_marker);
    d->match_count = 0;
    if (d->last_search) mem_free(d->last_search);
    d->last_search = copy_text(word);
    const unsigned char *w = reinterpret_cast<const unsigned char *>(word);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(d->search_text);
    // The scan moves on one byte even after a match, so overlapping matches are listed too: "aa"
    // in "aaa" is found at 0 and 1. Positions come out in rising order, as match_overlaps needs.
    for (int i = 0; i < d->search_text_length; i++) {
        // Cheap rejections before the full case-blind comparison.
        if (w[0] < 0x80 && t[i] < 0x80 && ((w[0] ^ t[i]) & ~0x20) != 0) continue;
        if (w[1] && ((w[1] ^ t[i + 1]) & 0x80) == 0 && ((w[1] ^ t[i + 1]) & ~0x20) != 0)
            continue;
        int n = utf8_match_upcased(d->search_text + i, word);
        if (!n) continue;
        if (d->match_count % 64 == 0) {
            size_t size = static_cast<size_t>(d->match_count + 64) * sizeof(int);
            d->match_positions = static_cast<int *>(mem_realloc(d->match_positions, size));
            d->match_lengths = static_cast<int *>(mem_realloc(d->match_lengths, size));
        }
        d->match_positions[d->match_count] = i;
        d->match_lengths[d->match_count] = n;
        d->match_count++;
    }
}

// Returns a new string that the caller owns, or null when nothing is selected.
char *selected_text(formatted_document *d) {
    if (!d->search_text || d->selection_start < 0 || !d->selection_length) return nullptr;
    // A selection dragged backwards has a negative length: start 20 with length -5 becomes start
    // 15, length 5.
    int start = d->selection_length > 0 ? d->selection_start : d->selection_start + d->selection_length;
    int length = std::abs(d->selection_length);
    if (start < 0) length += start, start = 0;
    if (start + length > d->search_text_length) length = d->search_text_length - start;
    if (length <= 0) return nullptr;
    // Lines end in line breaks, and blocks are kept apart by an empty line,
    // as the page shows them.
    char *copy = new_growing_string();
    int copy_length = 0;
    const int *ends = d->search_line_ends, count = d->search_line_end_count;
    // Finds the first line end at or after the start of the selection.
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (ends[mid] >> 1 < start) lo = mid + 1;
        else hi = mid;
    }
    int from = start;
    for (int i = lo; i < count && ends[i] >> 1 < start + length; i++) {
        int at = ends[i] >> 1;
        // Copies up to the line end but not the space there, for which the line break stands in.
        // "one two" with a line end at 3 comes out as two lines, with an empty one between them if
        // the blank flag is set.
        append_bytes(&copy, &copy_length, d->search_text + from, at - from);
        append_text(&copy, &copy_length, ends[i] & 1 ? "\n\n" : "\n");
        from = at + 1;
    }
    append_bytes(&copy, &copy_length, d->search_text + from, start + length - from);
    for (int i = 0; i < copy_length; i++)
        if (copy[i] == 1) copy[i] = ' ';
    return copy;
}

void graphics_find(frame_data *f, int new_search) {
    session *ses = f->session;
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    if (!ses || !d || !vs || !d->root || !ses->highlighted_search_word) return;
    const char *word = ses->highlighted_search_word;
    build_search_text(d);
    find_search_matches(d, word);
    // Without a match the message appears and the view stays where it is, but the frame is still
    // redrawn below.
    if (!d->match_count && ses->term)
        message_box(ses->term, nullptr, text_ref(T_SEARCH), ALIGN_CENTER, text_ref(T_SEARCH_STRING_NOT_FOUND), nullptr,
                    1, text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
    int direction = ses->search_direction < 0 ? -1 : 1;
    int visible_height = f->height - 12 * d->hscrollbar, visible_width = f->width - 12 * d->vscrollbar;
    // A new search starts at the near edge of the view, so a visible match counts. A repeated one
    // starts at the far edge to get past what is on screen: with scroll_y 1000 and height 400, the
    // next match down is sought from 1400 and the next one up above 1000.
    bool from_top = (new_search && direction > 0) || (!new_search && direction < 0);
    int reference = from_top ? vs->scroll_y : vs->scroll_y + visible_height;
    find_walk w = {d, reference, direction, nullptr, 0};
    if (d->match_count) {
        finding = &w;
        find_in(d->root);
        finding = nullptr;
    }
    if (w.best) {
        text_run *r = w.best;
        int x, y;
        object_position(&r->head, &x, &y);
        int m = y + r->head.height / 2, width = r->head.width;
        int text_height = r->style ? r->style->height : r->head.height;
        // Narrows the target from the whole run to the word inside it. A match that continues into
        // another run is not found here, and the run's own position and width are used.
        for (const char *p = r->text; *p; p++) {
            if (!utf8_match_upcased(p, word)) continue;
            char *before = copy_bytes(r->text, static_cast<size_t>(p - r->text));
            x += styled_text_width(r->style, before);
            mem_free(before);
            width = styled_text_width(r->style, word);
            break;
        }
        // A new search leaves the view alone when the match is fully visible; a repeated one
        // centres it every time. With height 400 and the match at 900 the view moves to 700.
        if (!new_search || m < vs->scroll_y || m + text_height >= vs->scroll_y + visible_height)
            vs->scroll_y = vs->requested_scroll_y = m - visible_height / 2;
        // Sideways the view moves only when the word would stick out, also for a repeated search.
        if (x < vs->scroll_x || x + width >= vs->scroll_x + visible_width)
            vs->scroll_x = vs->requested_scroll_x = x + width / 2 - visible_width / 2;
    }
    redraw_frame(f);
}
