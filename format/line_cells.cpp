// The two forms of a text line's cells (see text_line) and the ring of
// lines a document keeps open while it is laid out.
//
// A packed line is a sequence of runs that together cover its cells up to
// its length (cells past the length, left by a cut, are ignored):
//   tag 0, count, cell            count copies of one cell
//   tag 1, count, high, bytes     count cells (high | byte)
//   tag 2, count, cells           count cells as they are
// with count and cells as 4 bytes in machine order, unaligned.
#include <cstring>
#include <vector>

#include "format/formatted_document.h"

namespace {

enum : unsigned char { tag_repeat = 0, tag_bytes = 1, tag_cells = 2 };
constexpr int run_header = 5;
// A repeat shorter than this costs more as its own run than inside text.
constexpr int shortest_repeat = 8;
// Byte runs shorter than this go into a run of plain cells.
constexpr int shortest_bytes = 4;
// Lines open at once while a document is laid out: enough for the rows of a
// wide table that its columns are written into one after another.
constexpr size_t open_line_limit = 1024;
constexpr text_cell high_mask = ~static_cast<text_cell>(0xFF);

uint32_t load32(const unsigned char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(std::vector<unsigned char> &out, uint32_t v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

int repeat_at(const text_cell *c, int i, int n, int enough) {
    int j = i + 1;
    while (j < n && c[j] == c[i] && j - i < enough) j++;
    return j - i;
}

// Only the encoder's scratch; the packed block itself goes through the
// allocator.
std::vector<unsigned char> scratch;

void pack_cells(const text_cell *c, int n, std::vector<unsigned char> &out) {
    out.clear();
    int pending = -1;  // start of a run of plain cells not yet written
    auto flush = [&](int end) {
        if (pending < 0) return;
        out.push_back(tag_cells);
        put32(out, static_cast<uint32_t>(end - pending));
        const unsigned char *b = reinterpret_cast<const unsigned char *>(c + pending);
        out.insert(out.end(), b, b + 4 * static_cast<size_t>(end - pending));
        pending = -1;
    };
    int i = 0;
    while (i < n) {
        if (repeat_at(c, i, n, shortest_repeat) >= shortest_repeat) {
            flush(i);
            int j = i + 1;
            while (j < n && c[j] == c[i]) j++;
            out.push_back(tag_repeat);
            put32(out, static_cast<uint32_t>(j - i));
            put32(out, c[i]);
            i = j;
            continue;
        }
        text_cell high = c[i] & high_mask;
        int j = i + 1;
        while (j < n && (c[j] & high_mask) == high &&
               !(c[j] == c[j - 1] ? false : repeat_at(c, j, n, shortest_repeat) >= shortest_repeat))
            j++;
        if (j - i >= shortest_bytes) {
            flush(i);
            out.push_back(tag_bytes);
            put32(out, static_cast<uint32_t>(j - i));
            put32(out, high);
            for (int k = i; k < j; k++) out.push_back(static_cast<unsigned char>(c[k]));
        } else if (pending < 0) {
            pending = i;
        }
        i = j;
    }
    flush(n);
}

// Decodes cells [x, x + count) of a packed line.
void unpack_cells(const unsigned char *p, int x, int count, text_cell *out) {
    int at = 0, end = x + count;
    while (at < end) {
        unsigned char tag = p[0];
        int n = static_cast<int>(load32(p + 1));
        const unsigned char *data = p + run_header;
        int from = x > at ? x - at : 0, to = end - at < n ? end - at : n;
        if (from < to) {
            text_cell *o = out + (at + from - x);
            if (tag == tag_repeat) {
                text_cell v = load32(data);
                for (int k = from; k < to; k++) *o++ = v;
            } else if (tag == tag_bytes) {
                text_cell high = load32(data);
                for (int k = from; k < to; k++) *o++ = high | data[4 + k];
            } else {
                std::memcpy(o, data + 4 * static_cast<size_t>(from), 4 * static_cast<size_t>(to - from));
            }
        }
        at += n;
        p = data + (tag == tag_repeat ? 4 : tag == tag_bytes ? 4 + static_cast<size_t>(n) : 4 * static_cast<size_t>(n));
    }
}

long long rounded_capacity(long long n) {
    constexpr int first_block = 256 / sizeof(text_cell);
    return n <= first_block ? (n ? first_block : 0) : (n + 127) / 128 * 128;
}

void pack_line(text_line *l) {
    l->open = 0;
    if (l->packed || l->cells == empty_block_marker) return;
    if (l->length > 0) {
        pack_cells(l->cells, l->length, scratch);
        l->packed = static_cast<unsigned char *>(mem_alloc(static_cast<long>(scratch.size())));
        std::memcpy(l->packed, scratch.data(), scratch.size());
    }
    mem_free(l->cells);
    l->cells = static_cast<text_cell *>(empty_block_marker);
}

} // namespace

struct open_line_ring {
    std::vector<int> lines;  // y of each open line, oldest at `next`
    size_t next = 0;
};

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
        *run = {c->x, l.length - c->x, 0, nullptr, l.cells + c->x};
        c->x = l.length;
        return true;
    }
    const unsigned char *p = c->at ? c->at : l.packed;
    unsigned char tag = p[0];
    int n = static_cast<int>(load32(p + 1));
    const unsigned char *data = p + run_header;
    if (n > l.length - c->x) n = l.length - c->x;
    run->x = c->x;
    run->count = n;
    run->cell = tag == tag_cells ? 0 : load32(data);
    run->bytes = tag == tag_bytes ? data + 4 : nullptr;
    run->cells = tag == tag_cells ? reinterpret_cast<const text_cell *>(data) : nullptr;
    int stored = static_cast<int>(load32(p + 1));
    c->at = data + (tag == tag_repeat ? 4 : tag == tag_bytes ? 4 + static_cast<size_t>(stored) : 4 * static_cast<size_t>(stored));
    c->x += n;
    return true;
}

text_cell *open_line_cells(formatted_document *d, int y) {
    text_line *l = &d->lines[y];
    if (l->open) return l->cells;
    if (!d->open_lines) d->open_lines = new open_line_ring;
    open_line_ring *r = d->open_lines;
    if (r->lines.size() < open_line_limit) {
        r->lines.push_back(y);
    } else {
        int old = r->lines[r->next];
        if (old < d->height) pack_line(&d->lines[old]);
        r->lines[r->next] = y;
        r->next = (r->next + 1) % open_line_limit;
    }
    l->open = 1;
    long long capacity = rounded_capacity(l->length);
    if (capacity) {
        text_cell *cells = mem_alloc_array(text_cell, static_cast<int>(capacity));
        if (l->packed) unpack_cells(l->packed, 0, l->length, cells);
        l->cells = cells;
    }
    if (l->packed) mem_free(l->packed);
    l->packed = nullptr;
    return l->cells;
}

void pack_document_lines(formatted_document *d) {
    if (!d->open_lines) return;
    for (int y : d->open_lines->lines)
        if (y < d->height) pack_line(&d->lines[y]);
    delete d->open_lines;
    d->open_lines = nullptr;
}

void free_line_cells(text_line *l) {
    l->open = 0;
    mem_free(l->cells);
    l->cells = static_cast<text_cell *>(empty_block_marker);
    if (l->packed) mem_free(l->packed);
    l->packed = nullptr;
}

void forget_open_lines(formatted_document *d) {
    delete d->open_lines;
    d->open_lines = nullptr;
}
