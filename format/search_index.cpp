/*
 * Builds the array of characters that text searches run over, by walking the document's regions
 * from oldest to newest, line by line. The walk runs twice: with no array it only counts, and then
 * it fills an array of that size. Repeated blanks are counted but not stored, so the count is an
 * upper limit and search_count holds the real number. Finally, tables of the outermost entries on
 * each line are made, pointing into that array.
 */
#include "format/search_index.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/charsets.h"

namespace {

constexpr int blank = ' ';

// Counting or appending, so both passes walk the same cells.
struct collector {
    formatted_document *d;
    int count = 0;
    // Counts a blank even when add_search_entry will drop it, so the array allocated from the
    // count cannot be too small.
    void add(int character, int x, int y, int length) {
        count++;
        if (d->search_entries) add_search_entry(d, character, x, y, length);
    }
};

// Whether line y of a region starts with a wide character.
bool starts_wide(const formatted_document *d, int y, int from, long long right) {
    if (y >= d->height) return false;
    const text_line &line = d->lines[y];
    for (int x = from; x < right && x < line.length; x++) {
        text_cell cell = line_cell(line, x);
        uint32_t ch = cell_char(cell);
        // Blanks, control cells and frame cells are passed over, so an indent does not hide a wide
        // character. The first other cell decides.
        if (ch < 0x20 || ch == ' ' || (cell & cell_frame_bit)) continue;
        return cell_char_columns(ch) == 2;
    }
    return false;
}

} // namespace

// Needs an allocated array with room left, as no limit is checked here. A blank at the very start
// or after another blank is dropped: a, blank, blank, b stores three entries.
void add_search_entry(formatted_document *d, int character, int x, int y, int length) {
    if (character == blank &&
        (d->search_count == 0 || search_entry_character(d->search_entries[d->search_count - 1]) == blank))
        return;
    search_entry &e = d->search_entries[d->search_count++];
    e.character = character;
    e.length = length;
    e.x = x;
    e.y = y;
}

int *search_word_characters(const char *word, int code_page, int *count) {
    int length = static_cast<int>(std::strlen(word));
    // A code point takes at least one byte, so the byte length bounds the number of characters.
    // The extra element keeps the size above zero for an empty word.
    int *chars = mem_alloc_array(int, length + 1);
    int n = 0;
    if (codepage_is_utf8(code_page)) {
        for (const char *p = word; *p;) {
            uint32_t cp = utf8_decode_next(&p);
            if (!cp) break;
            if (char_columns(cp) != 0) chars[n++] = static_cast<int>(cp);
        }
    } else {
        for (int i = 0; i < length; i++) chars[n++] = static_cast<unsigned char>(word[i]);
    }
    *count = n;
    return chars;
}

int collect_search_entries(formatted_document *d) {
    collector c{d};
    bool unicode = codepage_is_utf8(d->options.terminal_code_page);
    std::vector<text_cell> row;
    // Regions are kept newest first; reading order is oldest first.
    for (text_region *r = static_cast<text_region *>(d->regions.prev);
         static_cast<void *>(r) != static_cast<void *>(&d->regions); r = r->prev) {
        // A region outside tables can have the largest int as its width, so adding x needs the
        // wider type.
        long long right = static_cast<long long>(r->x) + r->width;
        for (int y = r->y; y < static_cast<long long>(r->y) + r->height && y < d->height; y++) {
            if (y < 0) continue;
            text_line &line = d->lines[y];
            row.resize(static_cast<size_t>(line.length));
            read_line_cells(line, 0, line.length, row.data());
            bool line_start = true, ends_wide = false;
            int x = r->x < 0 ? 0 : r->x;
            while (x < right && x < line.length) {
                text_cell cell = row[static_cast<size_t>(x)];
                int ch = static_cast<int>(cell_char(cell));
                bool is_blank = ch < 0x20 || (cell & cell_frame_bit) || ch == ' ';
                // This cell adds no entry of its own; the entry of a two-column character already
                // has length 2.
                if (ch == static_cast<int>(cell_wide_tail)) {
                    x++;
                    continue;
                }
                // Leading blanks are left out because the blank added after the previous line
                // already separates the words.
                if (is_blank && line_start) {
                    x++;
                    continue;
                }
                if (!is_blank) {
                    int columns = 1;
                    if (unicode) {
                        ch = static_cast<int>(upcase_codepoint(cluster_base(static_cast<uint32_t>(ch))));
                        // The width comes from the cell's own character, not the upper-cased one,
                        // so the entry covers the columns used on screen.
                        columns = cell_char_columns(cell_char(cell));
                    } else {
                        ch = upcase_byte_in_codepage(ch, d->options.terminal_code_page);
                    }
                    c.add(ch, x, y, columns);
                    ends_wide = columns == 2;
                    line_start = false;
                    x++;
                    continue;
                }
                // A blank: it stands for the control cells that follow it.
                int k = x + 1;
                // With a blank at 4, control cells at 5 and 6 and a letter at 7, k stops at 7: the
                // entry gets length 3 and the walk goes on at 7.
                bool stopped = false;
                while (k < right && k < line.length) {
                    if (cell_char(row[static_cast<size_t>(k)]) >= 0x20) {
                        stopped = true;
                        break;
                    }
                    k++;
                }
                // Nothing but control cells followed up to the edge. Setting k back to x gives the
                // blank length 0 and tells the code below that the line is finished.
                if (!stopped) k = x;
                c.add(blank, x, y, k - x);
                ends_wide = false;
                if (k == x) {
                    x = line.length > right ? static_cast<int>(right) : line.length;
                    break;
                }
                x = k;
            }
            // CJK text wraps between two wide characters without a blank,
            // so no word gap lies there and a search finds words across it.
            if (!(ends_wide && y + 1 < static_cast<long long>(r->y) + r->height &&
                  starts_wide(d, y + 1, r->x < 0 ? 0 : r->x, right)))
                c.add(blank, x, y, 0);
        }
    }
    return c.count;
}

void ensure_search_index(formatted_document *d) {
    if (graphics_mode) internal_error("call to text-only function");
    if (d->search_entries) return;
    int n = collect_search_entries(d);
    // The filling pass appends at search_count, so it has to start from zero.
    d->search_count = 0;
    if (static_cast<long long>(n) * static_cast<long long>(sizeof(search_entry)) > INT_MAX) {
        print_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
        restore_terminal_mode();
        std::exit(4);
    }
    d->search_entries = mem_alloc_array(search_entry, n);
    collect_search_entries(d);
    // Trailing blanks are cut, and add_search_entry refuses leading ones, so a non-empty index
    // begins and ends with a visible character.
    while (d->search_count > 0 && search_entry_character(d->search_entries[d->search_count - 1]) == blank)
        d->search_count--;
    build_search_line_tables(d);
}

// Neighbouring table cells do not arrive in column order over a whole line, so the extremes are
// found by comparison. Lines without entries keep null pointers.
void build_search_line_tables(formatted_document *d) {
    if (d->search_line_first) mem_free(d->search_line_first);
    if (d->search_line_last) mem_free(d->search_line_last);
    d->search_line_first = mem_calloc_array(search_entry *, d->height);
    d->search_line_last = mem_calloc_array(search_entry *, d->height);
    int *best_left = mem_alloc_array(int, d->height);
    int *best_right = mem_calloc_array(int, d->height);
    for (int i = 0; i < d->height; i++) best_left[i] = INT_MAX;
    for (int i = 0; i < d->search_count; i++) {
        search_entry *e = &d->search_entries[i];
        if (e->y < 0 || e->y >= d->height) continue;
        if (e->x < best_left[e->y]) {
            best_left[e->y] = e->x;
            d->search_line_first[e->y] = e;
        }
        int reach = e->x + search_entry_length(*e);
        // Compares right edges, not starts: x 8 with length 2 reaches 10. A later entry that also
        // reaches 10 does not replace it.
        if (reach > best_right[e->y]) {
            best_right[e->y] = reach;
            d->search_line_last[e->y] = e;
        }
    }
    mem_free(best_left);
    mem_free(best_right);
}
