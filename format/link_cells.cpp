// The cells of a link, kept as runs (formatted_document.h).  Writers append
// cells at the end and move the cells of one line; both keep the runs
// merged, and both touch only the runs of the line they work on as long as
// the link's lines go downwards, so that a link over tens of thousands of
// lines costs no more per line than a short one.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "format/formatted_document.h"

namespace {

constexpr int first_block_room = 4;

// Where run r of a block ends: at the first cell of the next run, or at
// the link's last cell.
int run_end(const document_link *l, const link_run_entry *e, int r) {
    return r + 1 < l->run_count ? e[r + 1].first : l->position_count;
}

link_run_block *grow_block(link_run_block *b, int room) {
    long long bytes = static_cast<long long>(sizeof(link_run_block)) +
                      static_cast<long long>(room) * static_cast<long long>(sizeof(link_run_entry));
    if (room < 0 || bytes > 0x7FFFFFFF) block_too_large(__FILE__, __LINE__);
    b = static_cast<link_run_block *>(mem_realloc(b ? b : empty_block_marker, static_cast<long>(bytes)));
    b->room = room;
    return b;
}

// Makes the link keep its runs in a block with room for at least `room`
// of them (the link has one run or more).
link_run_block *block_of(document_link *l, int room) {
    if (l->run_count == 1) {
        link_position one = l->runs.one;
        link_run_block *b = grow_block(nullptr, std::max(room, first_block_room));
        b->ordered_from = 0;
        b->prefix_top = INT_MAX;
        b->prefix_bottom = INT_MIN;
        link_run_entries(b)[0] = {one.x, one.y, 0};
        l->runs.block = b;
        return b;
    }
    link_run_block *b = l->runs.block;
    if (b->room < room) {
        long long want = std::max<long long>(room, 2LL * b->room);
        if (want > INT_MAX) want = room;
        b = grow_block(b, static_cast<int>(want));
        l->runs.block = b;
    }
    return b;
}

// After the runs of a block changed: one run or none go back into the
// record.
void settle_runs(document_link *l) {
    if (l->run_count > 1) return;
    link_run_block *b = l->runs.block;
    if (l->run_count == 1) {
        link_run_entry e = link_run_entries(b)[0];
        l->runs.one = {e.x, e.y};
    } else {
        l->runs.one = {0, 0};
    }
    mem_free(b);
}

// Finds where the runs stop climbing, from the end, and the lines of the
// runs before that: after an edit that may have put runs out of order.
void note_run_order(document_link *l) {
    link_run_block *b = l->runs.block;
    const link_run_entry *e = link_run_entries(b);
    link_run_work_done.runs_visited += l->run_count;
    int r = l->run_count - 1;
    while (r > 0 && e[r - 1].y <= e[r].y) r--;
    b->ordered_from = r;
    b->prefix_top = INT_MAX;
    b->prefix_bottom = INT_MIN;
    for (int i = 0; i < r; i++) {
        b->prefix_top = std::min(b->prefix_top, e[i].y);
        b->prefix_bottom = std::max(b->prefix_bottom, e[i].y);
    }
}

struct piece {
    int x, y, count;
};

// The pieces that take the place of some runs, merged as they come.
std::vector<piece> scratch;

void add_piece(int x, int y, int count) {
    if (count <= 0) return;
    if (!scratch.empty()) {
        piece &last = scratch.back();
        if (last.y == y && last.x + last.count == x) {
            last.count += count;
            return;
        }
    }
    scratch.push_back({x, y, count});
}

// Runs a .. b - 1 of a link kept in a block become the pieces in scratch,
// and the seams with the runs on either side are merged.  Gives the index
// of the first run after the new ones.
int replace_runs(document_link *l, int a, int b) {
    link_run_entry *e = link_run_entries(l->runs.block);
    int old_first = e[a].first;
    int old_cells = run_end(l, e, b - 1) - old_first;
    int n = static_cast<int>(scratch.size());
    int new_cells = 0;
    for (const piece &p : scratch) new_cells += p.count;
    int tail = l->run_count - b;
    int count = a + n + tail;
    link_run_work_done.runs_visited += tail;
    e = link_run_entries(block_of(l, count));
    if (n != b - a && tail) std::memmove(&e[a + n], &e[b], sizeof(link_run_entry) * static_cast<size_t>(tail));
    int first = old_first;
    for (int i = 0; i < n; i++) {
        const piece &p = scratch[static_cast<size_t>(i)];
        e[a + i] = {p.x, p.y, first};
        first += p.count;
    }
    int delta = new_cells - old_cells;
    if (delta)
        for (int i = a + n; i < count; i++) e[i].first += delta;
    l->run_count = count;
    l->position_count += delta;
    // A run that goes on where the one before it ends joins it: its entry
    // goes, and the cells keep their indexes.
    auto merge_at = [&](int i) {
        if (i <= 0 || i >= l->run_count) return false;
        if (e[i - 1].y != e[i].y || e[i - 1].x + (e[i].first - e[i - 1].first) != e[i].x) return false;
        std::memmove(&e[i], &e[i + 1], sizeof(link_run_entry) * static_cast<size_t>(l->run_count - i - 1));
        l->run_count--;
        return true;
    };
    int seam = a + n;
    merge_at(seam);
    if (n && merge_at(a)) seam--;
    return seam;
}

} // namespace

link_run_work link_run_work_done;

link_position link_position_at(const document_link *l, int i) {
    if (l->run_count <= 1) return {l->runs.one.x + i, l->runs.one.y};
    static int hint;
    const link_run_entry *e = link_run_entries(l->runs.block);
    int r = hint;
    if (r >= l->run_count || e[r].first > i || run_end(l, e, r) <= i) {
        if (r + 1 < l->run_count && e[r + 1].first <= i && run_end(l, e, r + 1) > i) {
            r++;
        } else {
            link_run_work_done.searches++;
            int lo = 0, hi = l->run_count - 1;
            while (lo < hi) {
                int mid = lo + (hi - lo + 1) / 2;
                if (e[mid].first <= i) lo = mid;
                else hi = mid - 1;
            }
            r = lo;
        }
    }
    hint = r;
    return {e[r].x + (i - e[r].first), e[r].y};
}

void link_line_span(const document_link *l, int *top, int *bottom) {
    if (l->run_count == 0) {
        *top = INT_MAX;
        *bottom = INT_MIN;
    } else if (l->run_count == 1) {
        *top = *bottom = l->runs.one.y;
    } else {
        const link_run_block *b = l->runs.block;
        const link_run_entry *e = link_run_entries(b);
        *top = std::min(b->prefix_top, e[b->ordered_from].y);
        *bottom = std::max(b->prefix_bottom, e[l->run_count - 1].y);
    }
}

void append_link_position(document_link *l, int x, int y) {
    if (l->position_count == INT_MAX) block_too_large(__FILE__, __LINE__);
    if (l->run_count == 0) {
        l->runs.one = {x, y};
        l->run_count = 1;
        l->position_count = 1;
        return;
    }
    link_run last = link_run_at(l, l->run_count - 1);
    if (last.y == y && last.x + last.count == x) {
        l->position_count++;
        return;
    }
    link_run_block *b = block_of(l, l->run_count + 1);
    link_run_entry *e = link_run_entries(b);
    if (y < last.y) {
        // The runs before this one climb from ordered_from to the end.
        b->prefix_top = std::min(b->prefix_top, e[b->ordered_from].y);
        b->prefix_bottom = std::max(b->prefix_bottom, last.y);
        b->ordered_from = l->run_count;
    }
    e[l->run_count++] = {x, y, l->position_count++};
}

void fit_link_positions(document_link *l) {
    if (l->run_count > 1 && l->runs.block->room > l->run_count) l->runs.block = grow_block(l->runs.block, l->run_count);
}

link_cells_moved move_link_cells(document_link *l, int line, int column, int target, int dx) {
    link_cells_moved m{false, false, false};
    if (l->run_count == 0) return m;
    if (l->run_count == 1) {
        link_position one = l->runs.one;
        if (one.y != line) return m;
        m.touches = true;
        int count = l->position_count;
        int kept = std::clamp(column - one.x, 0, count);
        if (kept == count) {
            m.stays = true;
            return m;
        }
        if (target < 0) {
            l->position_count = kept;
            if (!kept) l->run_count = 0;
            m.stays = kept > 0;
            return m;
        }
        m.goes = true;
        int moved_x = std::max(one.x, column) + dx;
        if (!kept) {
            l->runs.one = {moved_x, target};
            m.stays = target == line;
            return m;
        }
        m.stays = true;
        if (target == line && moved_x == one.x + kept) return m;
        link_run_block *b = block_of(l, 2);
        link_run_entries(b)[1] = {moved_x, target, kept};
        l->run_count = 2;
        if (target < line) note_run_order(l);
        return m;
    }
    // The runs that lie on the line: a stretch of the ordered runs, and
    // any of the runs before them when their lines reach it.
    link_run_block *b = l->runs.block;
    const link_run_entry *e = link_run_entries(b);
    int from = b->ordered_from;
    const link_run_entry *lower =
        std::lower_bound(e + from, e + l->run_count, line, [](const link_run_entry &r, int y) { return r.y < y; });
    const link_run_entry *upper =
        std::upper_bound(lower, e + l->run_count, line, [](int y, const link_run_entry &r) { return y < r.y; });
    int a = static_cast<int>(lower - e), z = static_cast<int>(upper - e);
    bool in_prefix = false;
    if (from > 0 && b->prefix_top <= line && line <= b->prefix_bottom) {
        for (int i = 0; i < from && !in_prefix; i++) {
            link_run_work_done.runs_visited++;
            if (e[i].y == line) {
                if (a == z) z = from;
                a = i;
                in_prefix = true;
            }
        }
    }
    link_run_work_done.runs_visited += z - a + 1;
    if (a >= z) return m;
    scratch.clear();
    bool changed = false;
    for (int r = a; r < z; r++) {
        link_run run = link_run_at(l, r);
        if (run.y != line) {
            add_piece(run.x, run.y, run.count);
            continue;
        }
        m.touches = true;
        int kept = std::clamp(column - run.x, 0, run.count);
        add_piece(run.x, run.y, kept);
        if (kept) m.stays = true;
        if (kept == run.count) continue;
        changed = true;
        if (target < 0) continue;
        m.goes = true;
        if (target == line) m.stays = true;
        add_piece(std::max(run.x, column) + dx, target, run.count - kept);
    }
    if (!changed) return m;
    int seam = replace_runs(l, a, z);
    if (l->run_count > 1) {
        // Order holds as before when the new runs climb and meet their
        // neighbours in order; otherwise it is found again.
        b = l->runs.block;
        e = link_run_entries(b);
        bool ordered = !in_prefix && b->ordered_from < l->run_count;
        for (int i = std::max(a - 1, b->ordered_from); ordered && i < std::min(seam, l->run_count - 1); i++)
            if (e[i].y > e[i + 1].y) ordered = false;
        if (!ordered) note_run_order(l);
    }
    settle_runs(l);
    return m;
}
