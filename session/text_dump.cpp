#include "session/text_dump.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "terminal/descriptor_utils.h"

namespace {

constexpr int dump_buffer_size = 65536;

// Box drawing of code page 437, from 0xB0 to 0xDF, as ASCII.
constexpr char frame_ascii[] = "   ||||++||++++++--|-+||++--|-+----++++++++     ";
static_assert(sizeof(frame_ascii) == 0xDF - 0xB0 + 2);

unsigned char dump_byte(text_cell c) {
    unsigned char ch = static_cast<unsigned char>(cell_char(c));
    if (ch == 1) return ' ';
    if ((c & cell_frame_bit) && ch >= 0xB0 && ch <= 0xDF) return static_cast<unsigned char>(frame_ascii[ch - 0xB0]);
    return ch;
}

const char *control_type_name(int type) {
    switch (type) {
    case field_radio:
        return "Radio button";
    case field_checkbox:
        return "Checkbox";
    case field_select:
        return "Select field";
    case field_text:
        return "Text field";
    case field_textarea:
        return "Text area";
    case field_file:
        return "File upload";
    case field_password:
        return "Password field";
    default:
        return nullptr;
    }
}

// One character of a form control's start value, laid over the document's
// cell at (x, y).
struct field_mark {
    int y, x;
    uint32_t ch;
};

// Lays the characters of a text from p to end into width columns from
// (x0, y0), padded with '_', as the screen draws a field: on a UTF-8
// document by code points (a wide one taking two columns, none cut), else
// by bytes.
void mark_text(std::vector<field_mark> &marks, const char *p, const char *end, int x0, int y0, int width,
               bool hidden, bool unicode) {
    int j = 0;
    while (j < width && p && p < end && *p) {
        uint32_t ch;
        if (unicode) {
            ch = next_field_char(&p);
        } else {
            ch = static_cast<unsigned char>(*p++);
        }
        if (hidden) ch = '*';
        int w = unicode ? char_columns(ch) : 1;
        if (w == 0) continue;
        if (j + w > width) break;
        marks.push_back({y0, x0 + j, ch});
        if (w == 2) marks.push_back({y0, x0 + j + 1, cell_wide_tail});
        j += w;
    }
    for (; j < width; j++) marks.push_back({y0, x0 + j, '_'});
}

// The characters the screen shows for a control before anyone types into it,
// so the dump reads as the page does on screen.
void mark_start_value(const document_link *l, bool unicode, std::vector<field_mark> &marks) {
    const form_field *c = l->form_field;
    if (!c || !l->position_count) return;
    form_field_state s{};
    s.type = c->type;
    reset_field_state(c, &s);
    const link_position p0 = link_position_at(l, 0);
    switch (c->type) {
    case field_text:
    case field_password:
    case field_file: {
        const char *value = s.value ? s.value : "";
        const char *end = value + strlen(value);
        // The caret stands behind the text, so a text longer than the field
        // shows its end, as on screen.
        const char *first = value;
        if (unicode) {
            int chars = count_chars(end, value), scroll = 0;
            while (scroll < chars && field_columns(skip_chars(value, scroll), chars - scroll) >= c->size) scroll++;
            first = skip_chars(value, scroll);
        } else if (end - value >= c->size) {
            first = end - c->size + 1;
        }
        mark_text(marks, first, end, p0.x, p0.y, c->size, c->type == field_password, unicode);
        break;
    }
    case field_textarea: {
        if (!s.value) break;
        // A dump is read from the top: the text area shows its first lines,
        // not the end where the caret would stand.
        s.scroll_row = s.scroll_column = 0;
        textarea_line *lines = split_textarea_lines(s.value, c->cols, c->wrap);
        int line = 0;
        while (line < s.scroll_row && lines[line].start) line++;
        for (int row = 0; row < c->rows; row++) {
            const char *p = nullptr, *end = nullptr;
            if (lines[line].start) {
                p = skip_chars(lines[line].start, s.scroll_column);
                end = lines[line].end;
                line++;
            }
            mark_text(marks, p, end, p0.x, p0.y + row, c->cols, false, unicode);
        }
        mem_free(lines);
        break;
    }
    case field_checkbox:
    case field_radio:
        if (l->position_count >= 2) {
            link_position p1 = link_position_at(l, 1);
            marks.push_back({p1.y, p1.x, s.state == 1 ? uint32_t{'X'} : uint32_t{' '}});
        }
        break;
    case field_select: {
        const char *label =
            s.state >= 0 && s.state < c->option_count && c->extra->option_labels[s.state] ? c->extra->option_labels[s.state] : "";
        int length = static_cast<int>(strlen(label));
        if (length > 128) length = 128;
        uint32_t chars[256];
        int n = 0;
        if (unicode) {
            n = utf8_to_cells(reinterpret_cast<const unsigned char *>(label), length, chars);
            if (n > l->position_count && chars[l->position_count] == cell_wide_tail) n = l->position_count - 1;
        } else {
            for (; n < length; n++) chars[n] = static_cast<unsigned char>(label[n]);
        }
        for (link_run r : link_runs(l))
            for (int j = 0; j < r.count; j++)
                marks.push_back({r.y, r.x + j, r.first + j < n ? chars[r.first + j] : '_'});
        break;
    }
    default:
        break;
    }
    if (s.value) mem_free(s.value);
}

} // namespace

char *dump_link_description(const document_link *l) {
    char *s = new_growing_string();
    int n = 0;
    const form_field *f = l->form_field;
    if (l->url) {
        append_text(&s, &n, l->url);
    } else if (l->image_url) {
        append_text(&s, &n, "Image: ");
        append_text(&s, &n, l->image_url);
    } else if (l->kind == link_button && f) {
        if (f->type == field_reset) {
            append_text(&s, &n, "Reset form");
        } else if ((f->type == field_submit || f->type == field_image) && field_action(f)) {
            append_text(&s, &n, f->method == form_get ? "Submit form: " : "Post form: ");
            append_text(&s, &n, field_action(f));
        } else {
            append_text(&s, &n, "Button");
        }
    } else if (l->kind >= link_checkbox && l->kind <= link_area && f) {
        const char *name = control_type_name(f->type);
        if (name) {
            append_text(&s, &n, name);
            if (f->name && *f->name) {
                append_text(&s, &n, ", Name ");
                append_text(&s, &n, f->name);
            }
            if ((f->type == field_checkbox || f->type == field_radio) && f->default_value && *f->default_value) {
                append_text(&s, &n, ", Value ");
                append_text(&s, &n, f->default_value);
            }
        }
    }
    return s;
}

// Writes a document's lines in order, those the layout hands over as they
// settle and then the rest, with the start values of form controls laid
// over their cells.
struct text_dump_writer : settled_line_sink {
    int fd = -1;
    unsigned char *buffer = nullptr;
    int used = 0;
    int result = 0;
    bool unicode = false;
    bool started = false;
    // Marks of controls whose places are settled, by line and column, each
    // control's in its order after those of earlier controls.
    struct ordered_mark {
        field_mark mark;
        int link_number, order;
    };
    std::vector<ordered_mark> marks;
    std::vector<field_mark> made;
    size_t next_mark = 0;
    size_t links_seen = 0;          // links looked at while the layout goes on
    std::vector<size_t> waiting;    // of them, controls whose place is not settled yet
    int empty_lines = 0;            // lines of no cells not written yet: at the end they are left out
    std::vector<text_cell> cells;
    std::string row;
    char *utf8 = nullptr;

    void put(const char *bytes, size_t n) {
        while (!result && n) {
            size_t room = static_cast<size_t>(dump_buffer_size - used), k = n < room ? n : room;
            std::memcpy(buffer + used, bytes, k);
            used += static_cast<int>(k);
            bytes += k;
            n -= k;
            if (used == dump_buffer_size) {
                if (write_all(fd, buffer, used) != used) result = -1;
                used = 0;
            }
        }
    }

    void start(formatted_document *d) {
        if (started) return;
        started = true;
        use_field_text_of(d);
        unicode = codepage_is_utf8(d->options.terminal_code_page);
        if (unicode) utf8 = new_growing_string();
    }

    // Marks of lines already written are left out: they would only wait.
    void add_marks(const formatted_document *d, const document_link &l) {
        made.clear();
        mark_start_value(&l, unicode, made);
        for (size_t k = 0; k < made.size(); k++)
            if (made[k].y >= d->lines_taken) marks.push_back({made[k], l.number, static_cast<int>(k)});
    }

    // Orders the marks not yet used (those of lines written are behind
    // next_mark, and are dropped once they are most of the list: a page of
    // many fields would otherwise keep a mark for every cell of every one).
    void order_marks() {
        if (next_mark > marks.size() / 2) {
            marks.erase(marks.begin(), marks.begin() + static_cast<long>(next_mark));
            next_mark = 0;
        }
        std::sort(marks.begin() + static_cast<long>(next_mark), marks.end(),
                  [](const ordered_mark &a, const ordered_mark &b) {
                      if (a.mark.y != b.mark.y) return a.mark.y < b.mark.y;
                      if (a.mark.x != b.mark.x) return a.mark.x < b.mark.x;
                      return a.link_number != b.link_number ? a.link_number < b.link_number : a.order < b.order;
                  });
    }

    // A control's marks are made once the place it starts at is settled
    // (later text no longer moves it) and the control is the document's
    // (on its list of fields, its text converted: a text area is only once
    // all its rows are laid out).  Gives the first line that may not be
    // written yet: that of a control still waiting.
    int mark_settled_controls(formatted_document *d, int settled) {
        for (; links_seen < static_cast<size_t>(d->link_count); links_seen++)
            if (d->links[links_seen].form_field) waiting.push_back(links_seen);
        size_t kept = 0;
        int blocked = settled;
        bool added = false;
        for (size_t i : waiting) {
            const document_link &l = d->links[i];
            bool own = l.form_field->next != nullptr;
            int y0 = l.position_count ? link_position_at(&l, 0).y : INT_MAX;
            if (own && y0 < settled) {
                add_marks(d, l);
                added = true;
                continue;
            }
            waiting[kept++] = i;
            if (y0 < blocked) blocked = y0;
        }
        waiting.resize(kept);
        if (added) order_marks();
        return blocked;
    }

    void append_cell(text_cell c) {
        uint32_t ch = cell_char(c);
        if (ch < 0x80 || !unicode || (c & cell_frame_bit)) {
            row += static_cast<char>(dump_byte(c));
        } else if (ch == 0xA0) {
            row += ' ';
        } else {
            int n = 0;
            utf8[0] = 0;
            append_cell_utf8(&utf8, &n, ch);
            row.append(utf8, static_cast<size_t>(n));
        }
    }

    // Cells of printable ASCII outside frames are their own bytes: sixteen
    // are tested and narrowed at a time.
    void append_cells(const text_cell *c, int count) {
        int i = 0;
#ifdef __SSE2__
        const __m128i other = _mm_set1_epi32(static_cast<int>(0xFFFF0000u | cell_frame_bit | 0x80)),
                      below_blank = _mm_set1_epi32(0x1F), zero = _mm_setzero_si128(), low = _mm_set1_epi32(0xFF);
        for (; i + 16 <= count; i += 16) {
            __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i)),
                    v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i + 4)),
                    v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i + 8)),
                    v3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i + 12));
            auto ok = [&](__m128i v) {
                return _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(v, other), zero),
                                     _mm_cmpgt_epi32(_mm_and_si128(v, low), below_blank));
            };
            unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_packs_epi32(ok(v0), ok(v1)), _mm_packs_epi32(ok(v2), ok(v3)))));
            char bytes[16];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes),
                             _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(v0, low), _mm_and_si128(v1, low)),
                                              _mm_packs_epi32(_mm_and_si128(v2, low), _mm_and_si128(v3, low))));
            if (plain == 0xFFFF) {
                row.append(bytes, 16);
                continue;
            }
            // Frame lines and letters beyond ASCII among the text: the plain
            // cells around them still go in together.
            int from = 0;
            for (int k = 0; k < 16; k++) {
                if (plain >> k & 1) continue;
                row.append(bytes + from, static_cast<size_t>(k - from));
                append_cell(c[i + k]);
                from = k + 1;
            }
            row.append(bytes + from, static_cast<size_t>(16 - from));
        }
#endif
        for (; i < count; i++) append_cell(c[i]);
    }

    void write_line(formatted_document *d, int y) {
        const text_line &line = d->lines[y];
        if (!line.length) {
            empty_lines++;
            return;
        }
        for (; empty_lines; empty_lines--) put("\n", 1);
        row.clear();
        while (next_mark < marks.size() && marks[next_mark].mark.y < y) next_mark++;
        if (next_mark < marks.size() && marks[next_mark].mark.y == y) {
            cells.resize(static_cast<size_t>(line.length));
            read_line_cells(line, 0, line.length, cells.data());
            for (; next_mark < marks.size() && marks[next_mark].mark.y == y; next_mark++) {
                const field_mark &m = marks[next_mark].mark;
                if (m.x >= 0 && m.x < line.length)
                    cells[static_cast<size_t>(m.x)] = cell_with_char(cells[static_cast<size_t>(m.x)], m.ch);
            }
            append_cells(cells.data(), line.length);
        } else {
            line_run_cursor at;
            line_run r;
            while (next_line_run(line, &at, &r)) {
                if (r.cells) {
                    if (reinterpret_cast<uintptr_t>(r.cells) % alignof(text_cell) == 0) {
                        // An open line is one run: its padding is left out
                        // here rather than written and cut.
                        int count = r.count;
                        if (r.x + count >= line.length)
                            while (count && (r.cells[count - 1] & cell_char_mask) == ' ') count--;
                        append_cells(r.cells, count);
                    } else {
                        cells.resize(static_cast<size_t>(r.count));
                        std::memcpy(cells.data(), r.cells, sizeof(text_cell) * static_cast<size_t>(r.count));
                        append_cells(cells.data(), r.count);
                    }
                } else if (r.pairs) {
                    for (int i = 0; i < r.count; i++) {
                        const unsigned char *pair = r.pairs + 2 * i;
                        if (pair[0] >= 0x20 && pair[0] < 0x80 && !(pair[1] & (cell_frame_bit >> 8)))
                            row += static_cast<char>(pair[0]);
                        else
                            append_cell(pair_cell(pair));
                    }
                } else if (!r.bytes) {
                    size_t before = row.size();
                    append_cell(r.cell);
                    // Blanks that end the line are cut below anyway: a
                    // table's padding is not written out to be cut again.
                    if (row.size() == before + 1 && row.back() == ' ' && r.x + r.count >= line.length) break;
                    if (row.size() == before + 1) {
                        row.append(static_cast<size_t>(r.count - 1), row.back());
                    } else {
                        std::string one(row, before);
                        for (int i = 1; i < r.count; i++) row += one;
                    }
                } else if (!(r.cell & (cell_frame_bit | 0xFFFF0000u))) {
                    // Text of one attribute with characters below 256: the
                    // printable ASCII needs no conversion.
                    for (int i = 0; i < r.count;) {
                        int j = i;
                        while (j < r.count && r.bytes[j] >= 0x20 && r.bytes[j] < 0x80) j++;
                        row.append(reinterpret_cast<const char *>(r.bytes + i), static_cast<size_t>(j - i));
                        if (j < r.count) append_cell(r.cell | r.bytes[j++]);
                        i = j;
                    }
                } else {
                    for (int i = 0; i < r.count; i++) append_cell(r.cell | r.bytes[i]);
                }
            }
        }
        // Cells padded out to a table's or a frame's width end in blanks
        // that nobody reading the text wants.
        size_t end = row.size();
        while (end && row[end - 1] == ' ') end--;
        row.resize(end);
        row += '\n';
        put(row.data(), row.size());
    }

    // The lines the layout has not handed over, once it is done.
    int finish(formatted_document *d) {
        start(d);
        // Links are in their final order now.  The lines not written yet
        // get the marks of every control that may reach them: a control
        // already marked while the layout went on gives the same marks
        // again, which set its cells to the same characters.  A control on
        // the written lines alone gives none (a field of one line starting
        // there ends there).
        for (int i = 0; i < d->link_count; i++) {
            const document_link &l = d->links[i];
            if (!l.form_field || !l.position_count) continue;
            int type = l.form_field->type;
            bool one_line = type == field_text || type == field_password || type == field_file;
            if (one_line && link_position_at(&l, 0).y < d->lines_taken) continue;
            add_marks(d, l);
        }
        order_marks();
        for (int y = d->lines_taken; y < d->height; y++) write_line(d, y);
        if (!result && used && write_all(fd, buffer, used) != used) result = -1;
        return result;
    }

    ~text_dump_writer() {
        if (utf8) mem_free(utf8);
        if (buffer) mem_free(buffer);
    }
};

namespace {

bool take_settled_line(settled_line_sink *sink, formatted_document *d, int y, int settled) {
    text_dump_writer *w = static_cast<text_dump_writer *>(sink);
    w->start(d);
    if (y >= w->mark_settled_controls(d, settled)) return false;
    w->write_line(d, y);
    return true;
}

// After the lines, with numbered links: the list of their targets.
int write_links_list(formatted_document *d, int fd, int result) {
    if (result || !d->options.numbered_links || !d->link_count) return result;
    static const char heading[] = "\nLinks:\n";
    if (write_all(fd, heading, sizeof heading - 1) != sizeof heading - 1) return -1;
    for (int i = 0; i < d->link_count; i++) {
        char *line = new_growing_string();
        int n = 0;
        append_number(&line, &n, i + 1);
        append_text(&line, &n, ". ");
        char *description = dump_link_description(&d->links[i]);
        append_text(&line, &n, description);
        mem_free(description);
        append_char(&line, &n, '\n');
        int written = write_all(fd, line, n);
        mem_free(line);
        if (written != n) return -1;
    }
    return 0;
}

} // namespace

text_dump_writer *start_text_dump(int fd, bool as_laid_out) {
    text_dump_writer *w = new text_dump_writer;
    w->take = take_settled_line;
    w->fd = fd;
    w->buffer = static_cast<unsigned char *>(mem_alloc(dump_buffer_size));
    if (as_laid_out) next_document_line_sink = w;
    return w;
}

int finish_text_dump(text_dump_writer *w, formatted_document *d) {
    if (next_document_line_sink == w) next_document_line_sink = nullptr;
    int fd = w->fd, result = d ? w->finish(d) : w->result;
    if (d && d->line_sink == w) d->line_sink = nullptr;
    delete w;
    return d ? write_links_list(d, fd, result) : result;
}

int write_text_dump(formatted_document *d, int fd) {
    return finish_text_dump(start_text_dump(fd, false), d);
}
