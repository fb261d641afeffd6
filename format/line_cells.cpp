// The two forms of a text line's cells (see text_line) and the ring of
// lines a document keeps open while it is laid out.
//
// A packed line is a sequence of runs that together cover its cells up to
// its length (cells past the length, left by a cut, are ignored).  A run
// starts with a byte: the kind in bits 0-1 and the count in bits 2-7, or 0
// there and the count in the next 4 bytes.  Then, by kind:
//   repeat   one cell (4 bytes): count copies of it
//   bytes    high bits (4 bytes), count bytes: each cell is high | byte
//   pairs    count pairs of a character below 256 and its attribute byte
//   cells    count cells (4 bytes each)
// Multi-byte values are in machine order and unaligned.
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
size_t pack_cells(const text_cell *c, int n, unsigned char *out) {
    unsigned char *o = out;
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
            o = put_header(o, kind_repeat, j - i);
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

// The bytes of a packed line's runs up to its length.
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

// Copies the runs of every packed line into new blocks and frees the old.
void compact_packed_lines(formatted_document *d) {
    packed_line_store *s = d->packed_lines;
    std::vector<unsigned char *> old;
    old.swap(s->blocks);
    s->used = s->room = s->stored = s->unused = 0;
    for (int y = 0; y < d->height; y++) {
        text_line &l = d->lines[y];
        if (!l.packed) continue;
        l.packed = l.length > 0 ? place_runs(s, l.packed, packed_size(l.packed, l.length)) : nullptr;
    }
    for (unsigned char *b : old) {
        if (dbg_block_size(__FILE__, __LINE__, b) == static_cast<long>(packed_block_size))
            s->spare.push_back(b);
        else
            mem_free(b);
    }
}

void note_unused_runs(formatted_document *d, const text_line *l) {
    if (l->packed && d->packed_lines) d->packed_lines->unused += packed_size(l->packed, l->length);
}

unsigned char *store_packed(formatted_document *d, const unsigned char *runs, size_t size) {
    if (!d->packed_lines) d->packed_lines = new packed_line_store;
    packed_line_store *s = d->packed_lines;
    if (s->unused >= 4 * packed_block_size && s->unused > s->stored / 2) compact_packed_lines(d);
    return place_runs(s, runs, size);
}

// Packs a line; its cells array is given back for the caller to reuse or
// free (the empty marker when it had none).
text_cell *pack_line(formatted_document *d, text_line *l) {
    l->open = 0;
    if (l->packed || l->cells == empty_block_marker) return static_cast<text_cell *>(empty_block_marker);
    if (l->length > 0) {
        if (scratch.size() < packed_bound(l->length)) scratch.resize(packed_bound(l->length));
        size_t size = pack_cells(l->cells, l->length, scratch.data());
        l->packed = store_packed(d, scratch.data(), size);
    }
    text_cell *cells = l->cells;
    l->cells = static_cast<text_cell *>(empty_block_marker);
    return cells;
}

// Appends to o run r (which starts at cell `at`) cut to cells [from, to).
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

// Writes to o the runs of a packed line of `length` cells with cells
// [x, x + count) replaced by the runs `middle` (x + count may pass the
// length: the line grows).  The runs that stay whole are copied in one
// piece on each side.  Gives the end of the output and the size of the old
// runs.
unsigned char *edit_runs(const unsigned char *p, int length, int x, int count, const unsigned char *middle,
                         size_t middle_size, unsigned char *o, size_t *old_size) {
    const unsigned char *start = p;
    int at = 0;
    // Whole runs before x.
    while (at < x) {
        run_header r = read_header(p);
        if (at + r.count > x) break;
        at += r.count;
        p = after(r);
    }
    std::memcpy(o, start, static_cast<size_t>(p - start));
    o += p - start;
    int end = x + count;
    // The run x falls in keeps its cells before x.
    if (at < x) o = put_part_of_run(read_header(p), 0, x - at, o);
    std::memcpy(o, middle, middle_size);
    o += middle_size;
    // Runs the new cells cover are passed; the one they end in keeps the
    // rest of its cells.
    while (at < length && at < end) {
        run_header r = read_header(p);
        int stop = at + r.count;
        if (stop > end) {
            int b = (length < stop ? length : stop) - at;
            if (end - at < b) o = put_part_of_run(r, end - at, b, o);
            at = stop;
            p = after(r);
            break;
        }
        at = stop;
        p = after(r);
    }
    // Whole runs after it, up to the length (the last may reach past it).
    const unsigned char *rest = p;
    while (at < length) {
        run_header r = read_header(p);
        if (at + r.count > length) {
            std::memcpy(o, rest, static_cast<size_t>(p - rest));
            o += p - rest;
            o = put_part_of_run(r, 0, length - at, o);
            rest = p = after(r);
            at = length;
            break;
        }
        at += r.count;
        p = after(r);
    }
    std::memcpy(o, rest, static_cast<size_t>(p - rest));
    o += p - rest;
    *old_size = static_cast<size_t>(p - start);
    return o;
}

// Gives a packed line the edited runs in place of its old ones.
void edit_packed_line(formatted_document *d, text_line *l, int x, int count, const unsigned char *middle,
                      size_t middle_size) {
    int length = x + count > l->length ? x + count : l->length;
    size_t room = packed_bound(l->length) + middle_size + 32;
    if (scratch.size() < room) scratch.resize(room);
    size_t old_size = 0;
    unsigned char *o = edit_runs(l->packed, l->length, x, count, middle, middle_size, scratch.data(), &old_size);
    if (d->packed_lines) d->packed_lines->unused += old_size;
    l->packed = store_packed(d, scratch.data(), static_cast<size_t>(o - scratch.data()));
    l->length = length;
}

void fill_packed_line(formatted_document *d, text_line *l, int x, int count, text_cell c) {
    unsigned char run[16];
    edit_packed_line(d, l, x, count, run, static_cast<size_t>(put_cells(run, count, c) - run));
}

} // namespace

// A table draws its frames and pads its cells a column at a time down rows
// that may be taller than the lines kept open; opening each of those lines
// again would unpack and pack all of its cells, so a line that is packed
// takes these small changes as it is, at the cost of its runs.
bool extend_packed_line(formatted_document *d, text_line *l, int length, text_cell blank) {
    if (!l->packed || l->open || length <= l->length) return false;
    fill_packed_line(d, l, l->length, length - l->length, blank);
    return true;
}

bool set_packed_cells_at(formatted_document *d, text_line *l, const int *xs, const text_cell *cells, int n) {
    if (!l->packed || l->open || n <= 0) return false;
    for (int i = 0; i < n; i++)
        if (xs[i] < 0 || xs[i] >= l->length) return false;
    // Each cell goes in over the runs the one before left, in a buffer of
    // the encoder's; the line's runs are stored once.
    static std::vector<unsigned char> other;
    size_t room = packed_bound(l->length) + 32;
    if (scratch.size() < room) scratch.resize(room);
    if (other.size() < room) other.resize(room);
    const unsigned char *from = l->packed;
    size_t old_size = 0, size = 0;
    for (int i = 0; i < n; i++) {
        unsigned char run[16], *to = i % 2 ? other.data() : scratch.data();
        size_t was;
        unsigned char *end = edit_runs(from, l->length, xs[i], 1, run, static_cast<size_t>(put_cells(run, 1, cells[i]) - run),
                                       to, &was);
        if (i == 0) old_size = was;
        size = static_cast<size_t>(end - to);
        from = to;
    }
    if (d->packed_lines) d->packed_lines->unused += old_size;
    l->packed = store_packed(d, from, size);
    return true;
}

bool set_packed_cells(formatted_document *d, text_line *l, int x, int count, text_cell cell) {
    if (!l->packed || l->open || x < 0 || count <= 0 || x + count > l->length) return false;
    fill_packed_line(d, l, x, count, cell);
    return true;
}

text_cell line_cell(const text_line &l, int x) {
    if (!l.packed) return l.cells[x];
    text_cell c;
    unpack_cells(l.packed, x, 1, &c);
    return c;
}

void read_line_cells(const text_line &l, int x, int count, text_cell *out) {
    if (count <= 0) return;
    if (!l.packed) {
        std::memcpy(out, l.cells + x, sizeof(text_cell) * static_cast<size_t>(count));
        return;
    }
    unpack_cells(l.packed, x, count, out);
}

bool next_line_run(const text_line &l, line_run_cursor *c, line_run *run) {
    if (c->x >= l.length) return false;
    if (!l.packed) {
        *run = {c->x, l.length - c->x, 0, nullptr, nullptr, l.cells + c->x};
        c->x = l.length;
        return true;
    }
    run_header r = read_header(c->at ? c->at : l.packed);
    int n = r.count < l.length - c->x ? r.count : l.length - c->x;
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

} // namespace

text_cell *open_line_cells(formatted_document *d, int y) {
    text_line *l = &d->lines[y];
    if (l->open) return l->cells;
    if (!d->open_lines) d->open_lines = new open_line_ring;
    open_line_ring *r = d->open_lines;
    if (y < d->lines_taken) internal_error("line %d written after it was taken", y);
    if (!table_nesting_level && d->flow_part) settle_lines(d, y);
    // The line packed to make room hands its cells array on to this one
    // when it is large enough.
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
    long long capacity = line_cells_room(l->length);
    // A line still empty takes it too: it is about to be written.
    if (spare != empty_block_marker &&
        dbg_block_size(__FILE__, __LINE__, spare) < capacity * static_cast<long long>(sizeof(text_cell))) {
        mem_free(spare);
        spare = static_cast<text_cell *>(empty_block_marker);
    }
    if (capacity || spare != empty_block_marker) {
        text_cell *cells = spare != empty_block_marker ? spare : mem_alloc_array(text_cell, static_cast<int>(capacity));
        if (l->packed) unpack_cells(l->packed, 0, l->length, cells);
        l->cells = cells;
    }
    note_unused_runs(d, l);
    l->packed = nullptr;
    return l->cells;
}

void pack_document_lines(formatted_document *d) {
    if (!d->open_lines) return;
    for (int y : d->open_lines->lines)
        if (y < d->height) mem_free(pack_line(d, &d->lines[y]));
    delete d->open_lines;
    d->open_lines = nullptr;
    // The layout is done: what the store held for more runs goes.
    if (d->packed_lines) {
        for (unsigned char *b : d->packed_lines->spare) mem_free(b);
        d->packed_lines->spare.clear();
    }
}

void free_line_cells(text_line *l) {
    l->open = 0;
    mem_free(l->cells);
    l->cells = static_cast<text_cell *>(empty_block_marker);
    l->packed = nullptr;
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
