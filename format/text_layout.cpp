#include "format/text_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "format/formatted_document.h"
#include "format/text_lines.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/neighbours.h"
#include "html/event_handlers.h"
#include "terminal/cells.h"

link_state current_link_state;
int pending_line_break_absorbed;
int no_wrap;
xlat_table *document_xlat;

namespace {

constexpr int conversion_buffer_size = 256;

// The end of a stretch of ASCII text from i: the first byte that is NUL, not
// ASCII or (when `stop` is not 0) the byte `stop`.  Sixteen or eight bytes
// at a step.
int ascii_run_end(const unsigned char *s, int i, int length, unsigned char stop) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), stop_bytes = _mm_set1_epi8(static_cast<char>(stop ? stop : 0x80));
    while (i + 16 <= length) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        int mask = _mm_movemask_epi8(v) |
                   _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, stop_bytes)));
        if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
        i += 16;
    }
#else
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t stops = ones * stop;
    while (i + 8 <= length) {
        uint64_t v;
        std::memcpy(&v, s + i, 8);
        uint64_t w = v ^ stops;
        uint64_t special = (v & highs) | ((v - ones) & ~v & highs);
        if (stop) special |= (w - ones) & ~w & highs;
        if (special) break;
        i += 8;
    }
#endif
    while (i < length && s[i] && s[i] < 0x80 && (!stop || s[i] != stop)) i++;
    return i;
}

int rgb_of(const unsigned char c[3]) { return c[0] << 16 | c[1] << 8 | c[2]; }

struct color_memo_entry {
    bool valid;
    int flags;
    unsigned char text[3], background[3];
    int font_size, shift;
    int attribute;
};
// Text alternates between a few looks (plain, bold, a link's colour), so a
// few looks are remembered.
constexpr int color_memo_size = 8;
color_memo_entry color_memo[color_memo_size];
int color_memo_next;

int right_edge(const open_element *e) {
    int edge = e->para.width - e->para.right_margin;
    return edge < 0 ? 0 : edge;
}

bool preformatted(const open_element *e) { return e->para.align == align_preformatted; }

bool element_has_link(const open_element *e) { return e->link || e->image_link || e->form_control || e->events; }

bool state_has_link(const link_state &s) { return s.url || s.image_url || s.form_field || s.events; }

bool same_text(const char *a, const char *b) { return !compare_nullable_texts(a, b); }

int max_of(int a, int b) { return a > b ? a : b; }

void place_marker(text_part *p, open_element *top) {
    char marker[24];
    int length = 0;
    const form_field *f = top->form_control;
    if (parse_options->numbered_links) {
        length = std::snprintf(marker, sizeof marker, "[%d]", p->link_counter);
    } else if (f && (f->type == field_text || f->type == field_password || f->type == field_file ||
                     f->type == field_textarea)) {
        marker[length++] = '>';
    } else if (!(f && (f->type == field_checkbox || f->type == field_radio || f->type == field_select))) {
        marker[length++] = '~';
    }
    char *link = top->link, *image = top->image_link;
    form_field *control = top->form_control;
    event_handlers *events = top->events;
    top->link = top->image_link = nullptr;
    top->form_control = nullptr;
    top->events = nullptr;
    if (length) place_text(p, reinterpret_cast<const unsigned char *>(marker), length);
    if (f && f->type == field_textarea) end_text_line(p);
    top->link = link;
    top->image_link = image;
    top->form_control = control;
    top->events = events;
    if (p->cursor_x < top->para.left_margin) p->cursor_x = top->para.left_margin;
}

// Decides which link the text belongs to; the link that receives its cells,
// or NULL.
document_link *link_for_text(text_part *p, open_element *top) {
    if (!state_has_link(current_link_state) && !element_has_link(top)) return nullptr;
    link_state &s = current_link_state;
    if (state_has_link(s) && same_text(top->link, s.url) && same_text(top->target, s.target) &&
        same_text(top->image_link, s.image_url) && top->form_control == s.form_field &&
        !compare_event_handlers(top->events, s.events)) {
        if (!p->document) return nullptr;
        if (p->document->link_count == 0) internal_error("no link");
        return &p->document->links[p->document->link_count - 1];
    }
    clear_current_link_state();
    if (!element_has_link(top)) return nullptr;
    if (parse_options->numbered_links || parse_options->braille) place_marker(p, top);
    int number = p->link_counter++;
    remember_element_link(top);
    // The link before this one gets no more cells: a page of many fields
    // keeps their positions without the room they grew by.
    if (p->document && p->document->link_count) fit_link_positions(&p->document->links[p->document->link_count - 1]);
    document_link *l = new_document_link(p->document);
    if (!l) return nullptr;
    l->number = number;
    fill_link_from_element(l, top);
    l->selected_color = link_selected_color(l->kind, rgb_of(top->link_color), rgb_of(top->text_color),
                                            rgb_of(top->background_color));
    return l;
}

void take_decoded_text(void *state, const char *chars, int count, int *total) {
    *total += place_text(static_cast<text_part *>(state), reinterpret_cast<const unsigned char *>(chars), count);
}

// Asked for every piece of text; the answer changes only with the page.
bool unicode_cells(void) {
    static int asked = -1;
    static bool answer;
    if (parse_options->terminal_code_page != asked) {
        asked = parse_options->terminal_code_page;
        answer = codepage_is_utf8(asked);
    }
    return answer;
}

// Combining marks at the head of a piece of text join the character before
// them on the line; without one (or while only measuring) they are dropped.
// Gives the bytes they took.
int join_leading_marks(text_part *p, const unsigned char *chars, int length) {
    int used = 0;
    while (used < length && chars[used] >= 0x80) {
        const char *at = reinterpret_cast<const char *>(chars) + used;
        int next = utf8_next(at, 0, length - used);
        const char *cursor = at;
        uint32_t cp = utf8_decode_next(&cursor);
        if (!cp || cursor - at != next || (char_columns(cp) != 0 && !char_left_out(cp))) break;
        used += next;
        if (char_left_out(cp)) continue;
        formatted_document *d = p->document;
        int y = p->y_offset + p->cursor_y, column = p->x_offset + p->cursor_x - 1;
        if (!d || p->cursor_x <= 0 || y < 0 || y >= d->height || column < 0 || column >= d->lines[y].length) continue;
        int from = column > 0 ? column - 1 : 0;
        text_cell *cells = open_line_cells_from(d, y, from);
        if (cell_char(cells[column - from]) == cell_wide_tail && column > 0) column--;
        text_cell &c = cells[column - from];
        if (c & cell_frame_bit) continue;
        // A blank that carries a mark is a character of its own, no longer
        // a place where the line may break.
        int x = column - p->x_offset;
        if (cell_char(c) == ' ' && x >= 0 && x < p->spaces_length) p->spaces[x] = 0;
        c = cell_with_char(c, join_combining(cell_char(c), cp));
    }
    return used;
}

} // namespace

void remember_element_link(const open_element *top) {
    link_state &s = current_link_state;
    s.url = copy_text(top->link);
    s.target = copy_text(top->target);
    s.image_url = copy_text(top->image_link);
    s.form_field = top->form_control;
    copy_event_handlers(&s.events, top->events);
}

void fill_link_from_element(document_link *l, const open_element *top) {
    copy_event_handlers(&l->event_handlers, top->events);
    if (top->form_control) {
        l->kind = link_kind_of_control(top->form_control);
        l->form_field = top->form_control;
        l->target = copy_text(field_target(top->form_control));
    } else {
        l->kind = link_hyperlink;
        l->url = copy_text(top->link);
        l->target = copy_text(top->target);
    }
    l->image_url = copy_text(top->image_link);
}

int link_kind_of_control(const form_field *f) {
    switch (f->type) {
    case field_text:
    case field_password:
    case field_file:
        return link_field;
    case field_textarea:
        return link_area;
    case field_checkbox:
    case field_radio:
        return link_checkbox;
    case field_select:
        return link_select;
    default:
        return link_button;
    }
}

void clear_current_link_state(void) {
    link_state &s = current_link_state;
    if (s.url) mem_free(s.url);
    if (s.target) mem_free(s.target);
    if (s.image_url) mem_free(s.image_url);
    free_event_handlers(s.events);
    s = link_state{};
}

int current_text_attribute(void) {
    open_element *e = top_element();
    for (color_memo_entry &m : color_memo)
        if (m.valid && m.flags == e->text_flags && !std::memcmp(m.text, e->text_color, 3) &&
            !std::memcmp(m.background, e->background_color, 3) && m.font_size == e->font_size &&
            m.shift == e->baseline_shift)
            return m.attribute;
    color_memo_entry &m = color_memo[color_memo_next];
    color_memo_next = (color_memo_next + 1) % color_memo_size;
    m.valid = true;
    m.flags = e->text_flags;
    std::memcpy(m.text, e->text_color, 3);
    std::memcpy(m.background, e->background_color, 3);
    m.font_size = e->font_size;
    m.shift = e->baseline_shift;
    m.attribute = text_attribute(rgb_of(e->text_color), rgb_of(e->background_color), e->text_flags & text_bold,
                                 e->text_flags & text_italic, e->text_flags & text_underline,
                                 e->text_flags & text_frame_chars);
    return m.attribute;
}

int put_document_text(text_part *p, const char *text, int length) {
    open_element *top = top_element();
    if (length < 0) {
        print_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
        restore_terminal_mode();
        std::exit(4);
    }
    if (top->text_flags & text_frame_chars) {
        place_text(p, reinterpret_cast<const unsigned char *>(text), length);
        return length;
    }
    int total = 0;
    decode_document_text(text, length, false, take_decoded_text, p, &total);
    return total;
}

void decode_document_text(const char *text, int length, bool nul_as_space,
                          void (*take)(void *state, const char *chars, int count, int *total), void *state,
                          int *total) {
    char buffer[conversion_buffer_size];
    int used = 0;
    auto put = [&](char c) {
        if (used == conversion_buffer_size) {
            // Pieces end between characters, so that no UTF-8 sequence is
            // cut: the start of a sequence at the end waits for the next.
            int keep = 0;
            while (keep < 6 && keep < used && (static_cast<unsigned char>(buffer[used - 1 - keep]) & 0xC0) == 0x80) keep++;
            if (keep < used && static_cast<unsigned char>(buffer[used - 1 - keep]) >= 0xC0)
                keep++;
            else
                keep = 0;
            take(state, buffer, used - keep, total);
            std::memmove(buffer, buffer + used - keep, static_cast<size_t>(keep));
            used = keep;
        }
        buffer[used++] = c;
    };
    bool entities = parse_options->kind != format_kind_plain_text;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c && c < 0x80 && c != '&') {
            // ASCII needs no conversion: copy as much as the buffer holds.
            int j = ascii_run_end(s, i + 1, length, '&');
            while (i < j) {
                int n = std::min(j - i, conversion_buffer_size - used);
                if (!n) {
                    put(static_cast<char>(s[i++]));
                    continue;
                }
                std::memcpy(buffer + used, text + i, static_cast<size_t>(n));
                used += n;
                i += n;
            }
            continue;
        }
        if (c == '&' && entities) {
            int j = i + 1;
            while (j < length && s[j] != ';' && s[j] != '&' && s[j] > 0x20) j++;
            const char *replacement = entity_text(text + i + 1, j - i - 1, parse_options->terminal_code_page);
            if (!replacement) {
                put('&');
                i++;
                continue;
            }
            // The text may lie in a buffer shared with the rest of the
            // program, which placing a full buffer handed on mid-way may
            // reuse (a letter joined with its combining marks, a line the
            // dump writes out as it settles): it is put from a copy.
            const std::string held(replacement);
            for (char r : held) put(r);
            i = j < length && s[j] == ';' ? j + 1 : j;
            continue;
        }
        if (c >= 0x80 && document_xlat) {
            xlat_table *t = document_xlat;
            int j = i;
            const char *out = nullptr;
            while (j < length) {
                const xlat_entry &e = t->entry[s[j]];
                j++;
                if (!e.nested) {
                    out = e.text;
                    break;
                }
                t = e.next;
            }
            if (!out) {
                // The text ends inside a sequence.
                put(static_cast<char>(c));
                i++;
                continue;
            }
            int whole = out == xlat_unmapped_text
                            ? unmapped_utf8_length(document_xlat, s + i, static_cast<uint32_t>(length - i))
                            : 0;
            if (whole) {
                // A character the terminal cannot show is one mark as wide
                // as the character, not one for each of its bytes.
                const char *p = text + i;
                int columns = char_columns(utf8_decode_next(&p));
                for (int n = 0; n < (columns > 1 ? 2 : 1); n++) put('*');
                i += whole;
                continue;
            }
            for (const char *r = out; *r; r++) put(*r);
            i = j;
            continue;
        }
        put(!c && nul_as_space ? ' ' : static_cast<char>(c));
        i++;
    }
    if (used) take(state, buffer, used, total);
}

namespace {

// While only measuring at no width every break ends a line: the same steps
// as splitting the line at each break in turn, with the break flags read
// where they lie and moved once at the end.
void split_at_every_break(text_part *p, int left, int right) {
    unsigned char *s = p->spaces;
    int last = p->last_blank < p->spaces_length ? p->last_blank : p->spaces_length - 1;
    const int first_last = last;
    int origin = left;  // where the flag of the line's first column lies
    bool split = false;
    while (p->cursor_x > left) {
        int found = -1;
        int limit = p->cursor_x - 1 < last ? p->cursor_x - 1 : last;
        for (int c = left; c <= limit; c++) {
            unsigned char f = s[c - left + origin];
            if ((f & column_blank) || ((f & column_break_before) && c > left)) {
                found = c;
                break;
            }
        }
        if (found < 0) {
            p->widest = max_of(p->widest, p->cursor_x + right);
            break;
        }
        p->widest = max_of(p->widest, found + right);
        int from = s[found - left + origin] & column_blank ? found + 1 : found;
        int kept = last + 1 - from;
        if (kept < 0) kept = 0;
        origin += from - left;
        last = kept ? left + kept - 1 : -1;
        split = true;
        p->cursor_y++;
        p->cursor_x -= from - left;
        if (p->cursor_x == left) p->cursor_x = -1;
        p->lines_used = max_of(p->lines_used, p->cursor_x == -1 ? p->cursor_y : p->cursor_y + 1);
        pending_line_break_absorbed = p->cursor_x == -1;
    }
    if (!split) return;
    int keep = last >= left ? last - left + 1 : 0;
    if (keep) std::memmove(s + left, s + origin, static_cast<size_t>(keep));
    int clear_from = left + keep;
    if (first_last >= clear_from) std::memset(s + clear_from, 0, static_cast<size_t>(first_last + 1 - clear_from));
    int low = left < first_last + 1 ? left : first_last + 1;
    if (low > 0) std::memset(s, 0, static_cast<size_t>(low));
    p->last_blank = last;
}

// The same for bytes, where only blanks break and so every blank ends a
// line, when no flag lies on the line yet: the blanks are found with a
// library scan and no flags are written (all that are left at the end are
// those of the last word: none).
void split_bytes_at_every_blank(text_part *p, const unsigned char *chars, int length, int left, int right) {
    grow_spaces_buffer(p, p->cursor_x + length - 1);
    pending_line_break_absorbed = 0;
    const void *blank = std::memchr(chars, ' ', static_cast<size_t>(length));
    if (!blank) {
        p->cursor_x += length;
        p->widest = max_of(p->widest, p->cursor_x + right);
        return;
    }
    int line_start = left - p->cursor_x;  // where the line begins, counted in chars
    while (blank) {
        int at = static_cast<int>(static_cast<const unsigned char *>(blank) - chars);
        p->widest = max_of(p->widest, left + at - line_start + right);
        line_start = at + 1;
        p->cursor_y++;
        blank = std::memchr(chars + line_start, ' ', static_cast<size_t>(length - line_start));
    }
    int rest = length - line_start;
    p->cursor_x = rest ? left + rest : -1;
    p->lines_used = max_of(p->lines_used, rest ? p->cursor_y + 1 : p->cursor_y);
    pending_line_break_absorbed = !rest;
    if (rest) p->widest = max_of(p->widest, p->cursor_x + right);
    // Flags to the left of the line are cleared, as a split clears them.
    int last = p->last_blank < p->spaces_length ? p->last_blank : p->spaces_length - 1;
    if (last >= 0) std::memset(p->spaces, 0, static_cast<size_t>(last + 1 < left ? last + 1 : left));
    p->last_blank = -1;
}

// Characters are bytes of an 8-bit code page (or ASCII) or cell characters.
template <typename C> int place_characters(text_part *p, const C *chars, int length) {
    open_element *top = top_element();
    bool pre = preformatted(top);
    if (!pre)
        while (p->cursor_x == -1 && length > 0 && chars[0] == ' ') chars++, length--;
    if (length <= 0) return 0;
    if (chars[0] != ' ' || (length > 1 && chars[1] != ' '))
        anchor_marker = p->document ? &p->document->anchors : nullptr;
    int left = top->para.left_margin, right = top->para.right_margin, edge = right_edge(top);
    if (p->cursor_x < left) p->cursor_x = left;
    document_link *link = link_for_text(p, top);
    // Only cells written carry a look; measuring writes none.
    int attribute = p->document ? current_text_attribute() : 0;
    if (!pre && chars[0] == ' ' && p->cursor_x == left) {
        chars++;
        length--;
    }
    if (p->cursor_y + 1 > p->lines_used) p->lines_used = p->cursor_y + 1;
    if (no_wrap && p->cursor_x + length > edge) return 0;
    // Text goes onto the line only as far as one column past the edge before
    // the line is split, so a long piece of text is not written out and then
    // moved line by line.  Where no break is found the rest goes on at once:
    // the split then looks for the first break after the edge, as it would
    // have with the whole text on the line.
    bool measured = false;
    if constexpr (sizeof(C) == 1)
        if (!pre && !p->document && edge <= left && left >= 0 && p->last_blank < left && length > 0) {
            split_bytes_at_every_blank(p, chars, length, left, right);
            measured = true;
        }
    for (int placed = measured ? length : 0; placed < length;) {
        if (p->cursor_x < left) p->cursor_x = left;
        if (p->cursor_y + 1 > p->lines_used) p->lines_used = p->cursor_y + 1;
        int n = length - placed;
        if (!pre && edge > left && p->cursor_x <= edge && n > edge + 1 - p->cursor_x) n = edge + 1 - p->cursor_x;
        if (link) {
            for (int i = 0; i < n; i++)
                append_link_position(link, p->x_offset + p->cursor_x + i, p->y_offset + p->cursor_y);
            note_link_position_line(p->document, static_cast<int>(link - p->document->links),
                                    p->y_offset + p->cursor_y);
        }
        set_text_cells(p, p->cursor_x, p->cursor_y, n, chars + placed, attribute, 1);
        p->cursor_x += n;
        placed += n;
        pending_line_break_absorbed = 0;
        if (!pre && !p->document && edge <= left && left >= 0) {
            split_at_every_break(p, left, right);
        } else if (!pre) {
            while (p->cursor_x > edge && p->cursor_x > left) {
                int r = split_line(p);
                if (r == 0) break;
                align_line(p, p->cursor_y - 1);
                pending_line_break_absorbed = r == 2;
            }
        }
    }
    p->line_width += length;
    int trailing = length > 0 && chars[length - 1] == ' ' && !pre ? 1 : 0;
    p->natural_width = max_of(p->natural_width, p->line_width - trailing + left + right);
    return length;
}

} // namespace

int place_cells(text_part *p, const uint32_t *chars, int length) { return place_characters(p, chars, length); }

int place_text(text_part *p, const unsigned char *chars, int length) {
    if (length <= 0) return 0;
    bool decode = unicode_cells() && !(top_element()->text_flags & text_frame_chars);
    if (decode) {
        int i = 0;
        // NUL is ASCII here; the run stops at it only to be stepped over.
        while ((i = ascii_run_end(chars, i, length, 0)) < length && !chars[i]) i++;
        decode = i < length; // ASCII is one cell a byte either way
    }
    if (!decode) {
        place_characters(p, chars, length);
        return length;
    }
    int marks = join_leading_marks(p, chars, length);
    chars += marks;
    length -= marks;
    uint32_t small[conversion_buffer_size * 2];
    uint32_t *cells = length > conversion_buffer_size ? mem_alloc_array(uint32_t, 2L * length) : small;
    int count = utf8_to_cells(chars, length, cells);
    place_characters(p, cells, count);
    if (cells != small) mem_free(cells);
    return count;
}

int split_line(text_part *p) {
    open_element *top = top_element();
    int left = top->para.left_margin, right = top->para.right_margin, edge = right_edge(top);
    // Columns above the last flag hold none, so neither search looks there.
    int last = p->last_blank < p->spaces_length ? p->last_blank : p->spaces_length - 1;
    // A break before the first character of the line would leave it empty.
    auto breaks = [&](int c) {
        return (p->spaces[c] & column_blank) || ((p->spaces[c] & column_break_before) && c > left);
    };
    int found = -1;
    for (int c = edge < last ? edge : last; c >= left; c--)
        if (c >= 0 && breaks(c)) {
            found = c;
            break;
        }
    if (found < 0)
        for (int c = left < 0 ? 0 : left; c < p->cursor_x && c <= last; c++)
            if (breaks(c)) {
                found = c;
                break;
            }
    if (found < 0) {
        p->widest = max_of(p->widest, p->cursor_x + right);
        return 0;
    }
    p->widest = max_of(p->widest, found + right);
    // A blank at the break is dropped; between wide characters nothing is.
    bool blank = p->spaces[found] & column_blank;
    int from = blank ? found + 1 : found;
    if (formatted_document *d = p->document) {
        text_line &l = d->lines[p->y_offset + p->cursor_y];
        int column = p->x_offset + found;
        int ch = column < l.length ? static_cast<int>(cell_char(line_cell(l, column))) : 0;
        if (blank ? ch != ' ' : ch == ' ' || ch == static_cast<int>(cell_wide_tail))
            internal_error("bad split: %c", ch);
        ensure_line(p, p->cursor_y + 1);
        move_line_tail(p, from, p->cursor_y, left, p->cursor_y + 1);
        if (blank) truncate_line(p, found, p->cursor_y);
    }
    // The flags after the break move to the new line's left margin; only
    // columns up to the last flag can be set, so only they are touched.
    unsigned char *s = p->spaces;
    int to = left > 0 ? left : 0, kept = last + 1 - from;
    if (kept > 0)
        std::memmove(s + to, s + from, static_cast<size_t>(kept));
    else
        kept = 0;
    std::memset(s, 0, static_cast<size_t>(to < last + 1 ? to : last + 1));
    if (last + 1 > to + kept) std::memset(s + to + kept, 0, static_cast<size_t>(last + 1 - to - kept));
    p->last_blank = kept ? to + kept - 1 : -1;
    p->cursor_y++;
    p->cursor_x -= from - left;
    if (p->cursor_x == left) p->cursor_x = -1;
    p->lines_used = max_of(p->lines_used, p->cursor_x == -1 ? p->cursor_y : p->cursor_y + 1);
    return p->cursor_x == -1 ? 2 : 1;
}

void align_line(text_part *p, int line) {
    formatted_document *d = p->document;
    if (!d) return;
    open_element *top = top_element();
    int align = top->para.align;
    if (align == align_left || align == align_justify || align == align_preformatted) return;
    int y = p->y_offset + line;
    if (y < 0 || y >= d->height) return;
    int used = d->lines[y].length - p->x_offset;
    if (used <= 0) return;
    int free = right_edge(top) - used;
    if (align == align_center) free /= 2;
    if (free > 0) shift_line_right(p, line, free);
}

void end_text_line(text_part *p) {
    open_element *top = top_element();
    int left = top->para.left_margin;
    p->widest = max_of(p->widest, p->cursor_x + top->para.right_margin);
    if (pending_line_break_absorbed) {
        pending_line_break_absorbed = 0;
        p->cursor_x = -1;
        p->line_width = 0;
        return;
    }
    if (formatted_document *d = p->document) {
        ensure_line(p, p->cursor_y + 1);
        text_line &l = d->lines[p->y_offset + p->cursor_y];
        int column = p->x_offset + p->cursor_x - 1;
        if (p->cursor_x > left && column >= 0 && column < l.length && cell_char(line_cell(l, column)) == ' ') {
            truncate_line(p, p->cursor_x - 1, p->cursor_y);
            p->cursor_x--;
        }
        if (p->cursor_x > 0) align_line(p, p->cursor_y);
        if (anchor_marker && anchor_marker != &d->anchors) {
            for (named_anchor *a = static_cast<named_anchor *>(d->anchors.next);
                 static_cast<void *>(a) != static_cast<void *>(&d->anchors); a = a->next) {
                a->x = p->x_offset;
                a->y = p->y_offset + p->cursor_y + 1;
                note_anchor_line(d, a);
                if (static_cast<void *>(a) == static_cast<void *>(anchor_marker)) break;
            }
        }
    }
    p->cursor_y++;
    p->cursor_x = -1;
    p->line_width = 0;
    int last = p->last_blank < p->spaces_length ? p->last_blank : p->spaces_length - 1;
    if (last >= 0) std::memset(p->spaces, 0, static_cast<size_t>(last + 1));
    p->last_blank = -1;
}

int text_callback(void *part, const char *text, int length) {
    return put_document_text(static_cast<text_part *>(part), text, length);
}

void line_break_callback(void *part) { end_text_line(static_cast<text_part *>(part)); }
