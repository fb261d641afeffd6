// The two forms of a text line's cells (see text_line) and the ring of
// lines a document keeps open while it is laid out.
//
// A line's runs together cover its cells up to its start, which is its
// length while it is packed (cells past that, left by a cut, are ignored).
// A run starts with a byte: the kind in bits 0-1 and the count in bits 2-7,
// or 0 there and the count in the next 4 bytes.  Then, by kind:
//   repeat   one cell (4 bytes): count copies of it
//   bytes    high bits (4 bytes), count bytes: each cell is high | byte
//   pairs    count pairs of a character below 256 and its attribute byte
//   cells    count cells (4 bytes each)
// Multi-byte values are in machine order and unaligned.
#include <climits>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "format/formatted_document.h"
#include "format/text_part.h"
#include "html/neighbours.h"

namespace {

enum : unsigned char { kind_repeat = 0, kind_bytes = 1, kind_pairs = 2, kind_cells = 3 };
constexpr int short_count_limit = 63;
// A repeat shorter than this costs more as its own run than inside text.
constexpr int shortest_repeat = 6;
// Text of one attribute shorter than this is cheaper as pairs.
constexpr int shortest_bytes = 6;
// Lines open at once while a document is laid out: enough for the rows of a
// wide table that its columns are written into one after another.
constexpr size_t open_line_limit = 1024;
constexpr text_cell high_mask = ~static_cast<text_cell>(0xFF);
constexpr text_cell wide_char_mask = 0xFFFF0000u;

uint32_t load32(const unsigned char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Writes at a cursor into room enough for any line (see packed_bound).
unsigned char *put32(unsigned char *o, uint32_t v) {
    std::memcpy(o, &v, 4);
    return o + 4;
}

unsigned char *put_header(unsigned char *o, unsigned char kind, int count) {
    if (count <= short_count_limit) {
        *o++ = static_cast<unsigned char>(kind | count << 2);
        return o;
    }
    *o++ = kind;
    return put32(o, static_cast<uint32_t>(count));
}

unsigned char *put_long_repeat_header(unsigned char *o, int count) {
    *o++ = kind_repeat;
    return put32(o, static_cast<uint32_t>(count));
}

// No run takes more than 5 bytes of header and 4 bytes a cell, and every
// run covers at least one cell.
size_t packed_bound(int n) { return 9 * static_cast<size_t>(n) + 16; }

struct run_header {
    unsigned char kind;
    int count;
    const unsigned char *data;
};

run_header read_header(const unsigned char *p) {
    unsigned char h = p[0];
    if (h >> 2) return {static_cast<unsigned char>(h & 3), h >> 2, p + 1};
    return {static_cast<unsigned char>(h & 3), static_cast<int>(load32(p + 1)), p + 5};
}

const unsigned char *after(const run_header &r) {
    switch (r.kind) {
    case kind_repeat:
        return r.data + 4;
    case kind_bytes:
        return r.data + 4 + r.count;
    case kind_pairs:
        return r.data + 2 * static_cast<size_t>(r.count);
    default:
        return r.data + 4 * static_cast<size_t>(r.count);
    }
}

bool repeat_starts(const text_cell *c, int i, int n) {
    if (n - i < shortest_repeat) return false;
    for (int k = 1; k < shortest_repeat; k++)
        if (c[i + k] != c[i]) return false;
    return true;
}

// Only the encoder's scratch; the packed block itself goes through the
// allocator.
std::vector<unsigned char> scratch;

// Gives the bytes written to out (room for packed_bound(n)).
// *padded tells whether the runs end in a repeat that can grow in place.
size_t pack_cells(const text_cell *c, int n, unsigned char *out, bool *padded) {
    unsigned char *o = out;
    *padded = false;
    int pending = -1;  // start of cells not yet written, as pairs or as cells
    bool pending_pairs = false;
    auto flush = [&](int end) {
        if (pending < 0) return;
        int count = end - pending;
        if (pending_pairs) {
            o = put_header(o, kind_pairs, count);
            for (int k = pending; k < end; k++) {
                *o++ = static_cast<unsigned char>(c[k]);
                *o++ = static_cast<unsigned char>(c[k] >> 8);
            }
        } else {
            o = put_header(o, kind_cells, count);
            std::memcpy(o, c + pending, 4 * static_cast<size_t>(count));
            o += 4 * static_cast<size_t>(count);
        }
        pending = -1;
    };
    int i = 0;
    while (i < n) {
        if (repeat_starts(c, i, n)) {
            flush(i);
            int j = i + shortest_repeat;
            const text_cell v = c[i];
            // Blank runs make up most cells: compare them sixteen, then
            // eight at a time.
#ifdef __SSE2__
            const __m128i wide_v = _mm_set1_epi32(static_cast<int>(v));
            while (j + 16 <= n) {
                const __m128i *q = reinterpret_cast<const __m128i *>(c + j);
                auto equal = [&](int k) { return _mm_cmpeq_epi32(_mm_loadu_si128(q + k), wide_v); };
                __m128i same = _mm_and_si128(_mm_and_si128(equal(0), equal(1)), _mm_and_si128(equal(2), equal(3)));
                if (_mm_movemask_epi8(same) != 0xFFFF) break;
                j += 16;
            }
#endif
            while (j + 8 <= n) {
                text_cell differs = 0;
                for (int k = 0; k < 8; k++) differs |= c[j + k] ^ v;
                if (differs) break;
                j += 8;
            }
            while (j < n && c[j] == v) j++;
            // Blanks at the end of a line stay there as the line is padded
            // further: they take a count that can grow where it is.
            *padded = j == n;
            o = j == n ? put_long_repeat_header(o, j - i) : put_header(o, kind_repeat, j - i);
            o = put32(o, c[i]);
            i = j;
            continue;
        }
        // The stretch of one attribute goes on until a repeat long enough
        // to be a run of its own starts; equal neighbours are counted on
        // the way rather than looked ahead for at every change.
        text_cell high = c[i] & high_mask;
        int j = i + 1, same = 1;
        while (j < n && (c[j] & high_mask) == high) {
            same = c[j] == c[j - 1] ? same + 1 : 1;
            if (same == shortest_repeat) {
                j -= shortest_repeat - 1;
                break;
            }
            j++;
        }
        if (j - i >= shortest_bytes) {
            flush(i);
            o = put_header(o, kind_bytes, j - i);
            o = put32(o, high);
            for (int k = i; k < j; k++) *o++ = static_cast<unsigned char>(c[k]);
            i = j;
            continue;
        }
        for (; i < j; i++) {
            bool pair = !(c[i] & wide_char_mask);
            if (pending >= 0 && pair != pending_pairs) flush(i);
            if (pending < 0) {
                pending = i;
                pending_pairs = pair;
            }
        }
    }
    flush(n);
    return static_cast<size_t>(o - out);
}

// Decodes cells [x, x + count) of a packed line.
void unpack_cells(const unsigned char *p, int x, int count, text_cell *out) {
    int at = 0, end = x + count;
    while (at < end) {
        run_header r = read_header(p);
        int from = x > at ? x - at : 0, to = end - at < r.count ? end - at : r.count;
        if (from < to) {
            text_cell *o = out + (at + from - x);
            const unsigned char *d = r.data;
            switch (r.kind) {
            case kind_repeat: {
                text_cell v = load32(d);
                for (int k = from; k < to; k++) *o++ = v;
                break;
            }
            case kind_bytes: {
                text_cell high = load32(d);
                for (int k = from; k < to; k++) *o++ = high | d[4 + k];
                break;
            }
            case kind_pairs:
                for (int k = from; k < to; k++) *o++ = d[2 * k] | static_cast<text_cell>(d[2 * k + 1]) << 8;
                break;
            default:
                std::memcpy(o, d + 4 * static_cast<size_t>(from), 4 * static_cast<size_t>(to - from));
            }
        }
        at += r.count;
        p = after(r);
    }
}

} // namespace

struct open_line_ring {
    std::vector<int> lines;  // y of each open line, oldest at `next`
    size_t next = 0;
    int settled = 0;  // lines above this were packed once the text moved past them
};

// The runs of a document's packed lines lie one after another in large
// blocks: a long page has tens of thousands of lines, and a block each
// would cost a header each and a free each.  A line opened again leaves its
// old runs where they are, unused; once they are most of the store, the
// runs still in use are copied into new blocks.  The columns of a long
// table are written one after another into the same lines, each packed
// and opened again once a column.
struct packed_line_store {
    std::vector<unsigned char *> blocks;
    // Blocks emptied by a compaction, for the runs that come after it: a
    // table that packs its lines over and over then writes into memory it
    // already has.
    std::vector<unsigned char *> spare;
    size_t used = 0, room = 0;  // in the newest block
    size_t stored = 0;          // bytes of runs put into the store
    size_t unused = 0;          // of them, those of lines opened again or dropped
};

namespace {

constexpr size_t packed_block_size = 256 * 1024;
// Blanks a line is padded with go into its runs rather than its array from
// this many on, when they are more than the cells it holds open (packed
// with them) and the runs are small enough beside them to be copied: a line
// of ordinary text padded to its cell's edge just fills them in.
constexpr int shortest_stored_gap = 128;
constexpr int stored_gap_per_open_cell = 4;

int runs_end(const text_line &l) { return l.start < l.length ? l.start : l.length; }

// The bytes of runs covering the first `length` cells.
size_t packed_size(const unsigned char *p, int length) {
    const unsigned char *at = p;
    for (int x = 0; x < length;) {
        run_header r = read_header(at);
        x += r.count;
        at = after(r);
    }
    return static_cast<size_t>(at - p);
}

unsigned char *place_runs(packed_line_store *s, const unsigned char *runs, size_t size) {
    unsigned char *to;
    if (size > packed_block_size / 4) {
        // A very long line has a block of its own, behind the newest.
        to = static_cast<unsigned char *>(mem_alloc(static_cast<long>(size)));
        s->blocks.insert(s->blocks.empty() ? s->blocks.end() : s->blocks.end() - 1, to);
    } else {
        if (s->room - s->used < size) {
            unsigned char *block;
            if (!s->spare.empty()) {
                block = s->spare.back();
                s->spare.pop_back();
            } else {
                block = static_cast<unsigned char *>(mem_alloc(static_cast<long>(packed_block_size)));
            }
            s->blocks.push_back(block);
            s->used = 0;
            s->room = packed_block_size;
        }
        to = s->blocks.back() + s->used;
        s->used += size;
    }
    std::memcpy(to, runs, size);
    s->stored += size;
    return to;
}

// Copies the runs of every line into new blocks and frees the old.
void compact_packed_lines(formatted_document *d) {
    packed_line_store *s = d->packed_lines;
    std::vector<unsigned char *> old;
    old.swap(s->blocks);
    s->used = s->room = s->stored = s->unused = 0;
    for (int y = 0; y < d->height; y++) {
        text_line &l = d->lines[y];
        if (!l.packed) continue;
        if (runs_end(l) > 0) {
            l.packed_bytes = static_cast<int>(packed_size(l.packed, runs_end(l)));
            l.packed = place_runs(s, l.packed, static_cast<size_t>(l.packed_bytes));
        } else {
            l.packed = nullptr;
            l.packed_bytes = 0;
        }
    }
    for (unsigned char *b : old) {
        if (dbg_block_size(__FILE__, __LINE__, b) == static_cast<long>(packed_block_size))
            s->spare.push_back(b);
        else
            mem_free(b);
    }
}

void note_unused_runs(formatted_document *d, const text_line *l) {
    if (l->packed && d->packed_lines) d->packed_lines->unused += static_cast<size_t>(l->packed_bytes);
}

// Gives the line the runs in `runs` in place of its old ones.
void store_runs(formatted_document *d, text_line *l, const unsigned char *runs, size_t size) {
    note_unused_runs(d, l);
    l->padded = 0;
    l->packed = nullptr;
    l->packed_bytes = 0;
    if (!size) return;
    if (!d->packed_lines) d->packed_lines = new packed_line_store;
    packed_line_store *s = d->packed_lines;
    if (s->unused >= 4 * packed_block_size && s->unused > s->stored / 2) compact_packed_lines(d);
    l->packed = place_runs(s, runs, size);
    l->packed_bytes = static_cast<int>(size);
}

// Appends to o run r cut to its cells [a, b).
unsigned char *put_part_of_run(const run_header &r, int a, int b, unsigned char *o) {
    o = put_header(o, r.kind, b - a);
    switch (r.kind) {
    case kind_repeat:
        std::memcpy(o, r.data, 4);
        return o + 4;
    case kind_bytes:
        std::memcpy(o, r.data, 4);
        std::memcpy(o + 4, r.data + 4 + a, static_cast<size_t>(b - a));
        return o + 4 + (b - a);
    case kind_pairs:
        std::memcpy(o, r.data + 2 * a, 2 * static_cast<size_t>(b - a));
        return o + 2 * (b - a);
    default:
        std::memcpy(o, r.data + 4 * static_cast<size_t>(a), 4 * static_cast<size_t>(b - a));
        return o + 4 * (b - a);
    }
}

// count copies of one cell as a run.
unsigned char *put_cells(unsigned char *o, int count, text_cell c) {
    if (count == 1 && !(c & wide_char_mask)) {
        o = put_header(o, kind_pairs, 1);
        *o++ = static_cast<unsigned char>(c);
        *o++ = static_cast<unsigned char>(c >> 8);
        return o;
    }
    o = put_header(o, kind_repeat, count);
    return put32(o, c);
}

// Padding at the end of a line, as a run whose count can grow in place.
unsigned char *put_padding(unsigned char *o, int count, text_cell c) {
    o = put_long_repeat_header(o, count);
    return put32(o, c);
}

// Pads a line whose runs end, at its length, in padding of the same blank
// by counting more of it.  False when they do not.
bool grow_padding(text_line *l, int count, text_cell blank) {
    if (!l->padded || l->start != l->length) return false;
    unsigned char *p = l->packed + l->packed_bytes - 9;
    run_header r = read_header(p);
    if (load32(r.data) != blank || r.count > INT_MAX - count) return false;
    put32(p + 1, static_cast<uint32_t>(r.count + count));
    return true;
}

// Cells [x, x + count) of a line's runs to become copies of `cell`.

// Writes to o the runs p (covering at least `length` cells) cut to exactly
// `length` cells, with the edits (in rising order, not overlapping, each
// starting below the length or at it) put in; an edit may reach past the
// length, and the runs then cover its end.  Runs that stay whole are copied
// in one piece.  Gives the end of the output.
unsigned char *splice_runs(const unsigned char *p, int length, const run_edit *edits, int n, unsigned char *o,
                           bool *padded) {
    int at = 0;    // first cell of the run at p
    int used = 0;  // of its cells, those already written or passed
    unsigned char *last = nullptr;  // the run written last
    // Writes the cells up to x.
    auto copy_to = [&](int x) {
        while (at + used < x) {
            run_header r = read_header(p);
            if (!used && at + r.count <= x) {
                const unsigned char *from = p, *last_whole = p;
                while (at + r.count <= x) {
                    last_whole = p;
                    at += r.count;
                    p = after(r);
                    if (at >= x) break;
                    r = read_header(p);
                }
                std::memcpy(o, from, static_cast<size_t>(p - from));
                last = o + (last_whole - from);
                o += p - from;
                continue;
            }
            int b = (at + r.count < x ? at + r.count : x) - at;
            last = o;
            o = put_part_of_run(r, used, b, o);
            used = b;
            if (used == r.count) {
                at += r.count;
                p = after(r);
                used = 0;
            }
        }
    };
    // Passes the cells up to x.
    auto skip_to = [&](int x) {
        while (at + used < x && at + used < length) {
            run_header r = read_header(p);
            if (at + r.count <= x) {
                at += r.count;
                p = after(r);
                used = 0;
            } else {
                used = x - at;
            }
        }
    };
    int end = 0;
    for (int i = 0; i < n; i++) {
        copy_to(edits[i].x);
        last = o;
        o = edits[i].x >= length ? put_padding(o, edits[i].count, edits[i].cell)
                                 : put_cells(o, edits[i].count, edits[i].cell);
        end = edits[i].x + edits[i].count;
        skip_to(end);
    }
    if (end < length) copy_to(length);
    *padded = last && *last == kind_repeat;
    return o;
}

// Room for the runs of a line with `edits` edits put in: an edit cuts at
// most two runs, each part taking a header and, for a repeat or a byte
// run, its cell or high bits again, and brings a run of its own.
size_t splice_bound(const text_line &l, int edits) {
    return static_cast<size_t>(l.packed_bytes) + 32 * static_cast<size_t>(edits) + 32;
}

// The runs of a line through runs_end(l) with the edits put in.
void edit_runs(formatted_document *d, text_line *l, const run_edit *edits, int n) {
    size_t room = splice_bound(*l, n);
    if (scratch.size() < room) scratch.resize(room);
    bool padded;
    unsigned char *o = splice_runs(l->packed, runs_end(*l), edits, n, scratch.data(), &padded);
    store_runs(d, l, scratch.data(), static_cast<size_t>(o - scratch.data()));
    l->padded = padded;
}

// Puts the array's cells and then `gap` copies of blank into the runs;
// the array is left empty, at the new length.
void store_open_cells(formatted_document *d, text_line *l, int gap, text_cell blank) {
    int held = l->length - l->start;
    size_t room = splice_bound(*l, 1) + (held > 0 ? packed_bound(held) : 0);
    if (scratch.size() < room) scratch.resize(room);
    unsigned char *o = scratch.data();
    bool padded = false;
    if (l->start > 0) o = splice_runs(l->packed, l->start, nullptr, 0, o, &padded);
    if (held > 0) o += pack_cells(l->cells, held, o, &padded);
    if (gap > 0) o = put_padding(o, gap, blank);
    store_runs(d, l, scratch.data(), static_cast<size_t>(o - scratch.data()));
    l->padded = padded || gap > 0;
    l->length += gap;
    l->start = l->length;
}

// Packs a line; its cells array is given back for the caller to reuse or
// free (the empty marker when it had none).
text_cell *pack_line(formatted_document *d, text_line *l) {
    l->open = 0;
    if (l->start < l->length) store_open_cells(d, l, 0, 0);
    l->start = l->length;
    text_cell *cells = l->cells;
    l->cells = static_cast<text_cell *>(empty_block_marker);
    return cells;
}

void check_cells_size(long long cells) {
    if (cells * static_cast<long long>(sizeof(text_cell)) > INT_MAX) block_too_large(__FILE__, __LINE__);
}

// Room in an open line's array for n cells; the room doubles, so a line
// growing a few cells at a time is not copied each time.
void ensure_cells_room(text_line *l, long long n) {
    long long have = l->cells == empty_block_marker ? 0 : dbg_block_size(__FILE__, __LINE__, l->cells) / static_cast<long long>(sizeof(text_cell));
    if (n <= have) return;
    long long want = line_cells_room(n);
    if (want < 2 * have) want = line_cells_room(2 * have);
    check_cells_size(want);
    l->cells = static_cast<text_cell *>(
        mem_realloc(l->cells, static_cast<long>(want * static_cast<long long>(sizeof(text_cell)))));
}

// Lines are padded to every cell's right edge, so this runs over many of a
// document's cells: four at a store (without SSE2, a few stores and then
// copies of what is already filled), in place of a store a cell.
void fill_cells(text_cell *to, long count, text_cell value) {
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    long done = 0;
    for (; done + 4 <= count; done += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(to + done), four);
    for (; done < count; done++) to[done] = value;
#else
    long done = 0;
    for (; done < count && done < 16; done++) to[done] = value;
    while (done < count) {
        long step = done < count - done ? done : count - done;
        std::memcpy(to + done, to, sizeof(text_cell) * static_cast<size_t>(step));
        done += step;
    }
#endif
}

// Moves an open line's start down to x or below, taking the cells from its
// runs.  A line written leftwards a little at a time takes more than asked,
// so that its array is not moved once a write.
void lower_start(formatted_document *d, text_line *l, int x) {
    int held = l->length - l->start;
    int to = l->start - (held / 2 + 8);
    if (x < to) to = x;
    if (to < 0) to = 0;
    int add = l->start - to;
    ensure_cells_room(l, static_cast<long long>(held) + add);
    if (held > 0) std::memmove(l->cells + add, l->cells, sizeof(text_cell) * static_cast<size_t>(held));
    unpack_cells(l->packed, to, add, l->cells);
    l->start = to;
    l->padded = 0;
    if (!to) store_runs(d, l, nullptr, 0);
}

} // namespace

bool set_line_cells(formatted_document *d, text_line *l, int x, int count, text_cell cell) {
    if (x < 0 || count <= 0 || x + count > l->length) return false;
    int start = runs_end(*l);
    for (int c = x > start ? x : start; c < x + count; c++) l->cells[c - start] = cell;
    if (x < start) {
        run_edit e = {x, (x + count < start ? x + count : start) - x, cell};
        edit_runs(d, l, &e, 1);
    }
    return true;
}

bool set_line_cell_runs(formatted_document *d, text_line *l, const run_edit *runs, int n) {
    if (n <= 0) return false;
    for (int i = 0; i < n; i++)
        if (runs[i].x < 0 || runs[i].count <= 0 || runs[i].x + runs[i].count > l->length ||
            (i && runs[i].x < runs[i - 1].x + runs[i - 1].count))
            return false;
    int start = runs_end(*l), in_runs = 0;
    while (in_runs < n && runs[in_runs].x < start) in_runs++;
    for (int i = in_runs ? in_runs - 1 : 0; i < n; i++)
        for (int c = runs[i].x > start ? runs[i].x : start; c < runs[i].x + runs[i].count; c++) l->cells[c - start] = runs[i].cell;
    if (in_runs) {
        // The cells that go into the runs are put in with one copy of them.
        static std::vector<run_edit> edits;
        edits.assign(runs, runs + in_runs);
        run_edit &last = edits.back();
        if (last.x + last.count > start) last.count = start - last.x;
        edit_runs(d, l, edits.data(), in_runs);
    }
    return true;
}

void cut_line(text_line *l, int length) {
    if (length < 0) length = 0;
    if (length >= l->length) return;
    l->length = length;
    if (l->start > length) l->start = length;
    l->padded = 0;
}

text_cell line_cell(const text_line &l, int x) {
    if (x >= l.start) return l.cells[x - l.start];
    text_cell c;
    unpack_cells(l.packed, x, 1, &c);
    return c;
}

void read_line_cells(const text_line &l, int x, int count, text_cell *out) {
    if (count <= 0) return;
    int in_runs = l.start - x;
    if (in_runs > count) in_runs = count;
    if (in_runs > 0) unpack_cells(l.packed, x, in_runs, out);
    else in_runs = 0;
    if (in_runs < count)
        std::memcpy(out + in_runs, l.cells + (x + in_runs - l.start), sizeof(text_cell) * static_cast<size_t>(count - in_runs));
}

bool next_line_run(const text_line &l, line_run_cursor *c, line_run *run) {
    if (c->x >= l.length) return false;
    int start = runs_end(l);
    if (c->x >= start) {
        *run = {c->x, l.length - c->x, 0, nullptr, nullptr, l.cells + (c->x - start)};
        c->x = l.length;
        return true;
    }
    run_header r = read_header(c->at ? c->at : l.packed);
    int n = r.count < start - c->x ? r.count : start - c->x;
    *run = {c->x, n, 0, nullptr, nullptr, nullptr};
    switch (r.kind) {
    case kind_repeat:
        run->cell = load32(r.data);
        break;
    case kind_bytes:
        run->cell = load32(r.data);
        run->bytes = r.data + 4;
        break;
    case kind_pairs:
        run->pairs = r.data;
        break;
    default:
        run->cells = reinterpret_cast<const text_cell *>(r.data);
    }
    c->at = after(r);
    c->x += n;
    return true;
}

namespace {

// Outside every table the document's text only goes on downwards, and it
// may still change the line above the one it is on: lines above that are
// done with.  They are packed now, while their cells are still in the
// processor's cache (a table's lines once the table ends), or given to the
// document's sink and emptied.  Their places in the ring are passed over.
void settle_lines(formatted_document *d, int opened) {
    open_line_ring *r = d->open_lines;
    int settled = d->flow_part->y_offset + d->flow_part->cursor_y - 1;
    if (opened - 1 < settled) settled = opened - 1;
    if (settled > d->height) settled = d->height;
    if (settled <= r->settled) return;
    for (int k = r->settled; k < settled; k++) {
        text_line *l = &d->lines[k];
        if (!d->line_sink) {
            if (l->open) mem_free(pack_line(d, l));
            continue;
        }
        if (!d->line_sink->take(d->line_sink, d, k, settled)) {
            settled = k;
            break;
        }
        note_unused_runs(d, l);
        free_line_cells(l);
        l->length = 0;
        d->lines_taken = k + 1;
    }
    r->settled = settled;
}

// Lists line y among the open lines; its array starts empty at its length
// (the array of the line packed to make room, when there is one).
void open_line(formatted_document *d, int y) {
    text_line *l = &d->lines[y];
    if (!d->open_lines) d->open_lines = new open_line_ring;
    open_line_ring *r = d->open_lines;
    if (y < d->lines_taken) internal_error("line %d written after it was taken", y);
    if (!table_nesting_level && d->flow_part) settle_lines(d, y);
    text_cell *spare = static_cast<text_cell *>(empty_block_marker);
    if (r->lines.size() < open_line_limit) {
        r->lines.push_back(y);
    } else {
        int old = r->lines[r->next];
        if (old < d->height) spare = pack_line(d, &d->lines[old]);
        r->lines[r->next] = y;
        r->next = (r->next + 1) % open_line_limit;
    }
    l->open = 1;
    l->start = l->length;
    l->cells = spare;
}

} // namespace

text_cell *open_line_cells_from(formatted_document *d, int y, int x) {
    text_line *l = &d->lines[y];
    if (!l->open) open_line(d, y);
    if (x < l->start) lower_start(d, l, x);
    return l->cells + (x - l->start);
}

text_cell *open_line_cells(formatted_document *d, int y) { return open_line_cells_from(d, y, 0); }

void extend_line(formatted_document *d, int y, int length, int written_from, text_cell blank) {
    text_line *l = &d->lines[y];
    int old = l->length;
    if (length <= old) return;
    int gap = (written_from < length ? written_from : length) - old;
    // Blanks to the end of a line that is not open go into its runs as they
    // are: a table pads its cells a column at a time down rows that may be
    // taller than the lines kept open.
    if (gap > 0 && ((!l->open && old + gap == length) ||
                    (gap >= shortest_stored_gap && gap >= stored_gap_per_open_cell * (l->length - l->start) &&
                     8 * static_cast<long long>(gap) >= l->packed_bytes))) {
        if (l->start == old && grow_padding(l, gap, blank)) {
            l->length = l->start = old + gap;
        } else if (l->open) {
            store_open_cells(d, l, gap, blank);
        } else {
            run_edit e = {old, gap, blank};
            edit_runs(d, l, &e, 1);
            l->length = l->start = old + gap;
        }
    }
    if (l->length == length) return;
    open_line_cells_from(d, y, l->length);
    int from = l->length - l->start;
    ensure_cells_room(l, static_cast<long long>(length) - l->start);
    fill_cells(l->cells + from, static_cast<long>(length - l->length), blank);
    l->length = length;
}

void pack_document_lines(formatted_document *d) {
    if (!d->open_lines) return;
    for (int y : d->open_lines->lines)
        if (y < d->height) mem_free(pack_line(d, &d->lines[y]));
    delete d->open_lines;
    d->open_lines = nullptr;
    // The layout is done: the document keeps only the runs in use, and
    // what the store held for more runs goes.
    if (packed_line_store *s = d->packed_lines) {
        if (s->unused > s->stored / 4) compact_packed_lines(d);
        for (unsigned char *b : s->spare) mem_free(b);
        s->spare.clear();
    }
}

void free_line_cells(text_line *l) {
    l->open = 0;
    mem_free(l->cells);
    l->cells = static_cast<text_cell *>(empty_block_marker);
    l->packed = nullptr;
    l->packed_bytes = 0;
    l->padded = 0;
    l->start = 0;
}

void free_packed_lines(formatted_document *d) {
    if (!d->packed_lines) return;
    for (unsigned char *b : d->packed_lines->blocks) mem_free(b);
    for (unsigned char *b : d->packed_lines->spare) mem_free(b);
    delete d->packed_lines;
    d->packed_lines = nullptr;
}

void forget_open_lines(formatted_document *d) {
    delete d->open_lines;
    d->open_lines = nullptr;
}
