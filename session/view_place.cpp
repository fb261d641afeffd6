#include "session/view_place.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/zivra.h"
#include "format/formatted_document.h"
#include "session/frames.h"
#include "session/view_state.h"

namespace {

// How far (in characters) the text at the top may have moved in the new
// layout, where the page's own text did not stay the same (images shown by
// their labels, say).
constexpr int search_reach = 4096;

// The visible characters of the document in reading order (the order of its
// laid-out parts, as a search reads them), blanks and frame lines left out:
// the same sequence whatever width the page was laid out for.  visit(index,
// character, line) returns false to stop.
template <typename Visit> void walk_text(const formatted_document *d, Visit visit) {
    std::vector<text_cell> row;
    int index = 0;
    for (const text_region *r = static_cast<const text_region *>(d->regions.prev);
         static_cast<const void *>(r) != static_cast<const void *>(&d->regions); r = r->prev) {
        long long right = static_cast<long long>(r->x) + r->width;
        for (int y = std::max(r->y, 0); y < static_cast<long long>(r->y) + r->height && y < d->height; y++) {
            const text_line &line = d->lines[y];
            int from = std::max(r->x, 0);
            int to = static_cast<int>(std::min<long long>(right, line.length));
            if (to <= from) continue;
            row.resize(static_cast<size_t>(to - from));
            read_line_cells(line, from, to - from, row.data());
            for (text_cell cell : row) {
                uint32_t ch = cell_char(cell);
                if (ch <= ' ' || ch == cell_wide_tail || (cell & cell_frame_bit)) continue;
                if (!visit(index++, ch, y)) return;
            }
        }
    }
}

bool text_view(const frame_data *f) {
    return !graphics_mode && f->vs && f->document && !f->document->frameset && f->document->height > 0;
}

// Whether the current link was on the screen the document was laid out for
// (the frame has its new size already).
bool link_was_shown(const frame_data *f) {
    const formatted_document *d = f->document;
    const view_state *vs = f->vs;
    if (vs->cursor_link < 0 || vs->cursor_link >= d->link_count) return false;
    const document_link &l = d->links[vs->cursor_link];
    for (link_run r : link_runs(&l)) {
        int x = r.x - vs->scroll_x, y = r.y - vs->scroll_y;
        if (x < d->options.width && x + r.count > 0 && y >= 0 && y < d->options.height) return true;
    }
    return false;
}

void keep_place(frame_data *f) {
    view_state *vs = f->vs;
    view_text_place &p = vs->kept_place;
    p = view_text_place{};
    int top = std::max(vs->scroll_y, 0);
    // The first character of the topmost line with text at or below the
    // top, and the characters that follow it.
    int best = -1, best_line = -1;
    const int room = static_cast<int>(sizeof p.text / sizeof p.text[0]);
    walk_text(f->document, [&](int index, uint32_t ch, int y) {
        if (y >= top && (best_line < 0 || y < best_line)) {
            best = index;
            best_line = y;
            p.text_length = 0;
        }
        if (best >= 0 && p.text_length < room) p.text[p.text_length++] = ch;
        return best_line != top || p.text_length < room;
    });
    if (best < 0) return;
    p.pending = 1;
    p.kind = f->document->options.kind;
    p.position = best;
    p.line_offset = best_line - top;
    p.link = link_was_shown(f) ? vs->cursor_link : -1;
}

// The line of the kept text in the new layout, or -1: the match of the kept
// characters nearest to where they were; else of their tail, for text that
// began with what the new layout leaves out (an image's label); else the
// character at the same position.
int find_place(const formatted_document *d, const view_text_place &p) {
    int first = std::max(p.position - search_reach, 0);
    int last = p.position + search_reach + p.text_length;
    std::vector<uint32_t> chars;
    std::vector<int> lines;
    walk_text(d, [&](int index, uint32_t ch, int y) {
        if (index < first) return true;
        chars.push_back(ch);
        lines.push_back(y);
        return index < last;
    });
    const int shortest_tail = std::min(p.text_length, 8);
    for (int skip = 0; p.text_length - skip >= shortest_tail && p.text_length - skip > 0; skip++) {
        const unsigned *tail = p.text + skip;
        int n = p.text_length - skip, found = -1;
        for (int i = 0; i + n <= static_cast<int>(chars.size()); i++) {
            if (!std::equal(tail, tail + n, chars.begin() + i)) continue;
            if (found < 0 || std::abs(first + i - p.position) < std::abs(first + found - p.position)) found = i;
        }
        if (found >= 0) return lines[static_cast<size_t>(found)];
    }
    if (p.position - first < static_cast<int>(chars.size())) return lines[static_cast<size_t>(p.position - first)];
    return -1;
}

} // namespace

void keep_view_places(frame_data *f) {
    if (graphics_mode) return;
    if (f->vs) f->vs->kept_place.pending = 0;
    if (text_view(f)) keep_place(f);
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) keep_view_places(sub);
}

void restore_view_place(frame_data *f) {
    if (!f->vs || !f->vs->kept_place.pending || !text_view(f)) return;
    view_state *vs = f->vs;
    view_text_place p = vs->kept_place;
    vs->kept_place.pending = 0;
    // The source of a page is other text than the page.
    if (p.kind != f->document->options.kind) return;
    formatted_document *d = f->document;
    int line = find_place(d, p);
    if (line < 0) return;
    int top = std::max(line - p.line_offset, 0);
    int link = p.link >= 0 && p.link < d->link_count ? p.link : -1;
    if (link >= 0 && d->links[link].position_count) {
        // The current link was on the screen: it stays there, as near the
        // bottom as it must be to keep the top.
        const document_link &l = d->links[link];
        int link_top, link_bottom;
        link_line_span(&l, &link_top, &link_bottom);
        link_top = std::min(link_top, d->height);
        link_bottom = std::max(link_bottom, 0);
        if (link_bottom >= top + f->height) top = link_bottom - f->height + 1;
        if (link_top < top) top = link_top;
    } else {
        link = -1;
    }
    vs->scroll_y = vs->requested_scroll_y = top;
    vs->cursor_link = vs->requested_link = link;
    if (link < 0) vs->editing_field = 0;
}

void drop_view_places(frame_data *f) {
    if (f->vs) f->vs->kept_place.pending = 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) drop_view_places(sub);
}
