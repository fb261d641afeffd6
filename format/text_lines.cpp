#include "format/text_lines.h"

#include <algorithm>
#include <climits>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

int first_link_to_check;

namespace {

constexpr int growth_step = 128;

long long lines_room(long long n) { return doubling_room(n, growth_step); }

void check_size(long long bytes) {
    if (bytes > INT_MAX) {
        print_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
        restore_terminal_mode();
        std::exit(4);
    }
}

// Grows an array to the room round gives so that index `index` exists.
template <typename T> void grow_for(T **array, int used, int index, long long (*round)(long long)) {
    long long have = round(used);
    long long want = round(static_cast<long long>(index) + 1);
    if (want <= have && *array != empty_block_marker) return;
    check_size(want * static_cast<long long>(sizeof(T)));
    *array = static_cast<T *>(mem_realloc(*array, static_cast<long>(want * static_cast<long long>(sizeof(T)))));
}

text_cell blank_cell(int background) { return static_cast<text_cell>(' ' | (background << 11)); }

// The cells a move takes from a line while it writes them to another: only
// a copy the mover makes for itself.
std::vector<text_cell> moved_cells;

// Room in moved_cells for n cells; it only grows, so that no move clears
// cells it is about to fill.
text_cell *moved_room(int n) {
    if (moved_cells.size() < static_cast<size_t>(n)) moved_cells.resize(static_cast<size_t>(n));
    return moved_cells.data();
}

text_line *line_at(text_part *p, int y) {
    formatted_document *d = p->document;
    int line = p->y_offset + y;
    if (line < 0 || line >= d->height) internal_error("line does not exist");
    return &d->lines[line];
}

} // namespace

void add_document_lines(text_part *p, int y) {
    formatted_document *d = p->document;
    if (!d) return;
    int line = p->y_offset + y;
    if (line < d->height) return;
    grow_for(&d->lines, d->height, line, lines_room);
    for (int i = d->height; i <= line; i++) {
        d->lines[i].length = 0;
        d->lines[i].start = 0;
        d->lines[i].packed_bytes = 0;
        d->lines[i].padded = 0;
        d->lines[i].background = p->background;
        d->lines[i].open = 0;
        d->lines[i].cells = static_cast<text_cell *>(empty_block_marker);
        d->lines[i].packed = nullptr;
    }
    d->height = line + 1;
}

void ensure_line_length(text_part *p, int x, int y) {
    if (!p->document) return;
    int column = p->x_offset + x;
    if (column < 0) return;
    text_line *l = line_at(p, y);
    if (l->length > column) return;
    extend_line(p->document, p->y_offset + y, column + 1, column + 1, blank_cell(l->background));
    l->background = p->background;
}

namespace {

// ensure_line_length for a write of the columns from `first` through
// `last` (document columns): the blanks before them may go into the line's
// runs.  Gives the line, open and holding the columns from `first` on, or
// NULL when none of them is on the page.
text_line *line_for_writing(text_part *p, int y, int first, int last) {
    formatted_document *d = p->document;
    if (last < 0) return nullptr;
    if (first < 0) first = 0;
    text_line *l = line_at(p, y);
    if (l->length <= last) {
        extend_line(d, p->y_offset + y, last + 1, first, blank_cell(l->background));
        l->background = p->background;
    }
    open_line_cells_from(d, p->y_offset + y, first);
    return l;
}

} // namespace

void set_cell(text_part *p, int x, int y, text_cell cell) {
    if (!p->document) return;
    // Frames are drawn a cell at a time into lines that are mostly there
    // and open already.
    formatted_document *d = p->document;
    int line = p->y_offset + y, column = p->x_offset + x;
    if (line >= 0 && line < d->height && column >= 0) {
        text_line &l = d->lines[line];
        if (column < l.length && l.open && column >= l.start) {
            l.cells[column - l.start] = cell;
            return;
        }
    }
    ensure_line(p, y);
    ensure_line_length(p, x, y);
    if (column < 0) return;
    set_line_cells(d, &d->lines[line], column, 1, cell);
}

void set_cells_on_line(text_part *p, int y, const int *xs, const text_cell *cells, int n) {
    if (!p->document || n <= 0) return;
    static std::vector<run_edit> runs;
    runs.clear();
    for (int i = 0; i < n; i++) runs.push_back({xs[i], 1, cells[i]});
    set_cell_runs_on_line(p, y, runs.data(), n);
}

namespace {
std::vector<run_edit> run_columns;
} // namespace

void set_cell_runs_on_line(text_part *p, int y, const run_edit *runs, int n) {
    if (!p->document || n <= 0) return;
    ensure_line(p, y);
    // Padded as the runs one after another would pad it: up to the end of
    // the first that passes the line's end with the line's own background,
    // after it with the part's.
    int length = line_at(p, y)->length - p->x_offset, last = INT_MIN;
    bool padded = false;
    for (int i = 0; i < n; i++) {
        int end = runs[i].x + runs[i].count - 1;
        if (end >= length && !padded) {
            ensure_line_length(p, end, y);
            padded = true;
        }
        if (end > last) last = end;
    }
    ensure_line_length(p, last, y);
    std::vector<run_edit> &columns = run_columns;
    columns.clear();
    for (int i = 0; i < n; i++) {
        int first = p->x_offset + runs[i].x, end = first + runs[i].count;
        if (first < 0) first = 0;
        if (end > first) columns.push_back({first, end - first, runs[i].cell});
    }
    if (columns.empty() || set_line_cell_runs(p->document, line_at(p, y), columns.data(), static_cast<int>(columns.size())))
        return;
    for (int i = 0; i < n; i++) set_cell_run(p, runs[i].x, y, runs[i].count, runs[i].cell);
}

void set_cell_run(text_part *p, int x, int y, int count, text_cell cell) {
    if (!p->document || count <= 0) return;
    ensure_line(p, y);
    ensure_line_length(p, x + count - 1, y);
    int first = p->x_offset + x, end = first + count;
    if (first < 0) first = 0;
    if (end > first) set_line_cells(p->document, line_at(p, y), first, end - first, cell);
}

void grow_spaces_buffer(text_part *p, int column) {
    if (column < p->spaces_length) return;
    if (column >= p->spaces_capacity) {
        // A long word grows it a few columns at a time: its room doubles, so
        // the flags already there are not copied every 128 columns.
        long long want = doubling_room(static_cast<long long>(column) + 1, growth_step);
        check_size(want);
        p->spaces = static_cast<unsigned char *>(p->spaces ? mem_realloc(p->spaces, static_cast<long>(want))
                                                           : mem_alloc(static_cast<long>(want)));
        p->spaces_capacity = static_cast<int>(want);
    }
    std::memset(p->spaces + p->spaces_length, 0, static_cast<size_t>(column + 1 - p->spaces_length));
    p->spaces_length = column + 1;
}

void ensure_spaces_buffer(text_part *p, int column) { grow_spaces_buffer(p, column); }

namespace {

// Closing punctuation and marks that never start a line.  ASCII quotes may
// open or close, so no line breaks on either side of them.
bool never_starts_line(uint32_t ch) {
    switch (ch) {
    case '.': case ',': case ';': case ':': case '!': case '?': case ')': case ']': case '}': case '%':
    case '"': case '\'': case 0x2019: case 0x201D:
    case 0x3000: case 0x3001: case 0x3002: case 0x3005: case 0x3009: case 0x300B: case 0x300D: case 0x300F:
    case 0x3011: case 0x3015: case 0x3017: case 0x3019: case 0x301B: case 0x301C: case 0x301E: case 0x301F:
    case 0x30FB: case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0xFF3D: case 0xFF5D: case 0xFF60: case 0xFF61: case 0xFF63: case 0xFF64:
        return true;
    default:
        return false;
    }
}

// Opening brackets that never end a line.
bool never_ends_line(uint32_t ch) {
    switch (ch) {
    case '(': case '[': case '{': case '"': case '\'': case 0x2018: case 0x201C:
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014: case 0x3016: case 0x3018:
    case 0x301A: case 0x301D: case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFF5F: case 0xFF62:
        return true;
    default:
        return false;
    }
}

// The break flags of a column that holds ch, after a column with the flags
// before.  Only cell characters can be wide; bytes of an 8-bit code page
// break at blanks alone.
template <typename C> unsigned char column_flags(C ch, unsigned char before) {
    if (ch == ' ') return column_blank;
    if constexpr (sizeof(C) == 1) {
        return 0;
    } else {
        uint32_t c = cluster_base(ch);
        if (ch == cell_wide_tail) return before & column_opening ? column_opening : column_wide_end;
        unsigned char f = never_ends_line(c) ? column_opening : 0;
        bool wide = cell_char_columns(ch) == 2;
        if (!(before & (column_blank | column_opening)) && (wide || before & column_wide_end) && !never_starts_line(c))
            f |= column_break_before;
        return f;
    }
}

// Characters are bytes of an 8-bit code page or cell characters.
template <typename C>
void store_text_cells(text_part *p, int x, int y, int length, const C *chars, int attribute, int record_blanks) {
    if (length <= 0) return;
    if (record_blanks && x >= 0) {
        grow_spaces_buffer(p, x + length - 1);
        if constexpr (sizeof(C) == 1) {
            // Bytes break at blanks alone, whatever stands before them.
            unsigned char *flags = p->spaces + x;
            for (int i = 0; i < length; i++) flags[i] = chars[i] == ' ' ? column_blank : 0;
            const void *last = memrchr(chars, ' ', static_cast<size_t>(length));
            if (last) {
                int at = x + static_cast<int>(static_cast<const C *>(last) - chars);
                if (at > p->last_blank) p->last_blank = at;
            }
        } else {
            unsigned char before = x > 0 ? p->spaces[x - 1] : column_blank;
            for (int i = 0; i < length; i++) {
                before = p->spaces[x + i] = column_flags(chars[i], before);
                if (before && x + i > p->last_blank) p->last_blank = x + i;
            }
        }
    }
    if (!p->document) return;
    ensure_line(p, y);
    int first = p->x_offset + x, skip = first < 0 ? -first : 0;
    text_line *l = line_for_writing(p, y, first, first + length - 1);
    if (!l) return;
    text_cell *to = l->cells + (first + skip - l->start);
    const text_cell look = static_cast<text_cell>(attribute << 8);
    for (int i = skip; i < length; i++) *to++ = cell_char_bits(chars[i]) | look;
}

} // namespace

void set_text_cells(text_part *p, int x, int y, int length, const unsigned char *chars, int attribute,
                    int record_blanks) {
    store_text_cells(p, x, y, length, chars, attribute, record_blanks);
}

void set_text_cells(text_part *p, int x, int y, int length, const uint32_t *chars, int attribute,
                    int record_blanks) {
    store_text_cells(p, x, y, length, chars, attribute, record_blanks);
}

void copy_cells(text_part *p, int x, int y, int count, const text_cell *cells) {
    if (!p->document || count <= 0) return;
    ensure_line(p, y);
    int first = p->x_offset + x, skip = first < 0 ? -first : 0;
    text_line *l = line_for_writing(p, y, first, first + count - 1);
    if (!l || skip >= count) return;
    std::memcpy(l->cells + (first + skip - l->start), cells + skip, sizeof(text_cell) * static_cast<size_t>(count - skip));
}

void truncate_line(text_part *p, int x, int y) {
    if (!p->document) return;
    text_line *l = line_at(p, y);
    cut_line(l, p->x_offset + x);
    move_line_links(p, x, y, -1, -1);
}

void move_line_tail(text_part *p, int from_x, int from_y, int to_x, int to_y) {
    if (!p->document) return;
    text_line *l = line_at(p, from_y);
    int n = l->length - p->x_offset - from_x;
    if (n <= 0) return;
    // The copy may grow the lines array, which moves every line, and may
    // pack the source line.
    text_cell *moved = moved_room(n);
    read_line_cells(*l, p->x_offset + from_x, n, moved);
    copy_cells(p, to_x, to_y, n, moved);
    l = line_at(p, from_y);
    cut_line(l, p->x_offset + from_x);
    move_line_links(p, from_x, from_y, to_x, to_y);
}

void shift_line_right(text_part *p, int y, int n) {
    if (!p->document || n <= 0) return;
    text_line *l = line_at(p, y);
    int count = l->length - p->x_offset;
    if (count < 0) count = 0;
    text_cell *moved = moved_room(count);
    if (count) read_line_cells(*l, p->x_offset, count, moved);
    set_cell_run(p, 0, y, n, blank_cell(l->background));
    copy_cells(p, n, y, count, moved);
    move_line_links(p, 0, y, n, y);
}

// Chains of entries per line in flat arrays: an entry names a link (by its
// index) or an anchor that has, or had, a cell on the line.  A chain may hold
// stale entries (an anchor placed elsewhere since) and repeats; the walk of a
// line checks each against the record and drops what no longer belongs.
struct line_position_index {
    struct link_entry {
        int link;
        int next;
    };
    struct anchor_entry {
        named_anchor *anchor;
        int next;
    };
    std::vector<int> link_head, anchor_head;  // per line, -1 when empty
    std::vector<link_entry> links;
    std::vector<anchor_entry> anchors;
    std::vector<int> link_last_line;  // per link: the line of its newest entry
    std::vector<unsigned> link_seen;  // per link: the walk that met it last
    unsigned walk = 0;
    std::vector<named_anchor *> scratch;
};

namespace {

void grow_heads(std::vector<int> &heads, int line) {
    if (line >= static_cast<int>(heads.size())) heads.resize(static_cast<size_t>(line) + 1 + heads.size() / 2, -1);
}

void add_link_entry(line_position_index *x, int link, int y) {
    if (y < 0 || link < 0) return;
    if (link >= static_cast<int>(x->link_last_line.size())) {
        size_t n = static_cast<size_t>(link) + 1 + x->link_last_line.size() / 2;
        x->link_last_line.resize(n, -1);
        x->link_seen.resize(n, 0);
    }
    if (x->link_last_line[static_cast<size_t>(link)] == y) return;
    x->link_last_line[static_cast<size_t>(link)] = y;
    grow_heads(x->link_head, y);
    x->links.push_back({link, x->link_head[static_cast<size_t>(y)]});
    x->link_head[static_cast<size_t>(y)] = static_cast<int>(x->links.size()) - 1;
}

void add_anchor_entry(line_position_index *x, named_anchor *a) {
    if (a->y < 0) return;
    grow_heads(x->anchor_head, a->y);
    x->anchors.push_back({a, x->anchor_head[static_cast<size_t>(a->y)]});
    x->anchor_head[static_cast<size_t>(a->y)] = static_cast<int>(x->anchors.size()) - 1;
}

line_position_index *position_index_of(formatted_document *d) {
    if (d->position_index) return d->position_index;
    auto *x = new line_position_index;
    d->position_index = x;
    for (int i = 0; i < d->link_count; i++)
        for (link_run r : link_runs(&d->links[i])) add_link_entry(x, i, r.y);
    named_anchor *a;
    foreach (named_anchor, a, d->anchors) add_anchor_entry(x, a);
    return x;
}

} // namespace

void note_link_position_line(formatted_document *d, int link, int y) {
    if (d && d->position_index) add_link_entry(d->position_index, link, y);
}

void note_anchor_line(formatted_document *d, named_anchor *a) {
    if (d && d->position_index) add_anchor_entry(d->position_index, a);
}

void free_line_position_index(formatted_document *d) {
    delete d->position_index;
    d->position_index = nullptr;
}

// Links before first_link_to_check are left alone, and the scan start moves
// up to just before the first link met on the line (or to the last link when
// none is): the same narrowing as a walk of every link from the start.
void move_line_links(text_part *p, int from_x, int from_y, int to_x, int to_y) {
    formatted_document *d = p->document;
    if (!d) return;
    line_position_index *x = position_index_of(d);
    int line = p->y_offset + from_y;
    int column = p->x_offset + from_x;
    int dx = to_x - from_x;
    int target = to_y < 0 ? -1 : p->y_offset + to_y;
    if (first_link_to_check < 0) first_link_to_check = 0;
    if (line < 0) return;
    int first_met = INT_MAX;
    if (line < static_cast<int>(x->link_head.size())) {
        x->walk++;
        int *link_to = &x->link_head[static_cast<size_t>(line)];
        std::vector<int> moved;
        while (*link_to >= 0) {
            int e = *link_to;
            int i = x->links[static_cast<size_t>(e)].link;
            bool keep = true;
            if (i >= d->link_count || x->link_seen[static_cast<size_t>(i)] == x->walk) {
                keep = false;
            } else if (i >= first_link_to_check) {
                x->link_seen[static_cast<size_t>(i)] = x->walk;
                link_cells_moved m = move_link_cells(&d->links[i], line, column, target, dx);
                if (m.touches && i < first_met) first_met = i;
                if (m.goes && target != line) moved.push_back(i);
                keep = m.stays;
            } else {
                x->link_seen[static_cast<size_t>(i)] = x->walk;
            }
            if (keep) link_to = &x->links[static_cast<size_t>(e)].next;
            else *link_to = x->links[static_cast<size_t>(e)].next;
        }
        for (int i : moved) {
            x->link_last_line[static_cast<size_t>(i)] = -1;
            add_link_entry(x, i, target);
        }
    }
    if (first_link_to_check < d->link_count) {
        if (first_met == INT_MAX) first_link_to_check = d->link_count - 1;
        else if (first_met > first_link_to_check) first_link_to_check = first_met - 1;
    }
    if (target < 0 || line >= static_cast<int>(x->anchor_head.size())) return;
    // Anchors of every part on the line move, as a walk of all anchors would
    // move them (a cell spanning rows shares its lines with its neighbours).
    std::vector<named_anchor *> &here = x->scratch;
    here.clear();
    for (int e = x->anchor_head[static_cast<size_t>(line)]; e >= 0; e = x->anchors[static_cast<size_t>(e)].next) {
        named_anchor *a = x->anchors[static_cast<size_t>(e)].anchor;
        if (a->y == line) here.push_back(a);
    }
    x->anchor_head[static_cast<size_t>(line)] = -1;
    if (here.size() > 1) {
        std::sort(here.begin(), here.end());
        here.erase(std::unique(here.begin(), here.end()), here.end());
    }
    for (named_anchor *a : here)
        if (a->x >= column) {
            a->x += dx;
            a->y = target;
        }
    for (named_anchor *a : here) add_anchor_entry(x, a);
}

// Colours.

namespace {

constexpr int palette[16] = {0x000000, 0x800000, 0x008000, 0xAA5500, 0x000080, 0x800080, 0x008080, 0xAAAAAA,
                             0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

struct color_cache_entry {
    int result;
    int palette_size;
    unsigned char red, green, blue;
};
color_cache_entry color_cache[4096];
bool color_cache_ready;

} // namespace

int color_distance(int a, int b) {
    int dr = ((a >> 16) & 0xFF) - ((b >> 16) & 0xFF);
    int dg = ((a >> 8) & 0xFF) - ((b >> 8) & 0xFF);
    int db = (a & 0xFF) - (b & 0xFF);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int nearest_terminal_color(int rgb, int palette_size) {
    if (!color_cache_ready) {
        for (auto &e : color_cache) e.result = -1;
        color_cache_ready = true;
    }
    unsigned char r = static_cast<unsigned char>(rgb >> 16), g = static_cast<unsigned char>(rgb >> 8),
                  b = static_cast<unsigned char>(rgb);
    color_cache_entry &e = color_cache[(palette_size + r * 8 + g * 4 + b) % 4096];
    if (e.result != -1 && e.palette_size == palette_size && e.red == r && e.green == g && e.blue == b)
        return e.result;
    int best = 16777215, found = 0;
    for (int i = 0; i < palette_size && i < 16; i++) {
        int dist = color_distance(rgb & 0xFFFFFF, palette[i]);
        if (dist < best) {
            best = dist;
            found = i;
        }
    }
    e = {found, palette_size, r, g, b};
    return found;
}

int fix_color_clash(int foreground, int background) {
    static constexpr int clashes[][2] = {{0, 4},  {0, 8},  {0, 12}, {1, 3},  {1, 5}, {1, 8},  {1, 12},
                                         {2, 6},  {3, 5},  {3, 12}, {4, 8},  {4, 12}, {5, 8}, {5, 12}};
    int lo = foreground < background ? foreground : background;
    int hi = foreground < background ? background : foreground;
    bool clash = lo == hi;
    for (auto &c : clashes)
        if (c[0] == lo && c[1] == hi) clash = true;
    if (!clash) return foreground;
    if ((foreground == 4 || foreground == 12) && (background == 0 || background == 8)) return 6;
    if (background == 2 || background == 6 || background == 7) return 0;
    return 7;
}

int text_attribute(int text_color, int background_color, int bold, int italic, int underline, int frame_chars) {
    int bg = nearest_terminal_color(background_color, 8);
    int fg = fix_color_clash(nearest_terminal_color(text_color, 16), bg);
    if (italic) fg ^= 1;
    if (underline) fg = (fg ^ 4) | 8;
    if (bold) fg |= 8;
    fg = fix_color_clash(fg, bg);
    if (frame_chars) bg |= 16;
    return (fg & 7) | (fg & 8) * 8 | bg * 8;
}

int link_selected_color(int kind, int link_color, int text_color, int background_color) {
    if (kind == link_field || kind == link_area) {
        int f = nearest_terminal_color(text_color, 8);
        int b = nearest_terminal_color(background_color, 8);
        f = fix_color_clash(f, b);
        return f | b * 8;
    }
    int a = nearest_terminal_color(link_color, 8);
    int b = fix_color_clash(nearest_terminal_color(background_color, 8), a);
    return b | a * 8;
}
