#include "session/text_dump.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
    unsigned char ch = static_cast<unsigned char>(c & 0xFF);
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
    unsigned char ch;
};

// The characters the screen shows for a control before anyone types into it,
// so the dump reads as the page does on screen.
void mark_start_value(const document_link *l, std::vector<field_mark> &marks) {
    const form_field *c = l->form_field;
    if (!c || !l->position_count) return;
    form_field_state s{};
    s.type = c->type;
    reset_field_state(c, &s);
    auto put = [&](int x, int y, unsigned char ch) { marks.push_back({y, x, ch}); };
    const link_position &p0 = l->positions[0];
    switch (c->type) {
    case field_text:
    case field_password:
    case field_file: {
        int length = s.value ? static_cast<int>(strlen(s.value)) : 0;
        // The caret stands behind the text, so a text longer than the field
        // shows its end, as on screen.
        int first = length >= c->size ? length - c->size + 1 : 0;
        for (int j = 0; j < c->size; j++) {
            unsigned char ch = '_';
            if (first + j < length) ch = c->type == field_password ? '*' : static_cast<unsigned char>(s.value[first + j]);
            put(p0.x + j, p0.y, ch);
        }
        break;
    }
    case field_textarea: {
        if (!s.value) break;
        textarea_caret_cell(c, &s);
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
            for (int j = 0; j < c->cols; j++)
                put(p0.x + j, p0.y + row, p && p < end ? static_cast<unsigned char>(*p++) : '_');
        }
        mem_free(lines);
        break;
    }
    case field_checkbox:
    case field_radio:
        if (l->position_count >= 2) put(l->positions[1].x, l->positions[1].y, s.state == 1 ? 'X' : ' ');
        break;
    case field_select: {
        const char *label =
            s.state >= 0 && s.state < c->option_count && c->option_labels[s.state] ? c->option_labels[s.state] : "";
        int length = static_cast<int>(strlen(label));
        for (int i = 0; i < l->position_count; i++)
            put(l->positions[i].x, l->positions[i].y, i < length ? static_cast<unsigned char>(label[i]) : '_');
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
        } else if ((f->type == field_submit || f->type == field_image) && f->action) {
            append_text(&s, &n, f->method == form_get ? "Submit form: " : "Post form: ");
            append_text(&s, &n, f->action);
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

int write_text_dump(formatted_document *d, int fd) {
    unsigned char *buffer = static_cast<unsigned char *>(mem_alloc(dump_buffer_size));
    int used = 0;
    int result = 0;
    auto put = [&](unsigned char b) {
        if (result) return;
        buffer[used++] = b;
        if (used == dump_buffer_size) {
            if (write_all(fd, buffer, used) != used) result = -1;
            used = 0;
        }
    };
    std::vector<field_mark> marks;
    for (int i = 0; i < d->link_count; i++) mark_start_value(&d->links[i], marks);
    std::stable_sort(marks.begin(), marks.end(),
                     [](const field_mark &a, const field_mark &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    size_t next_mark = 0;
    std::vector<unsigned char> row;
    for (int y = 0; y < d->height; y++) {
        const text_line &line = d->lines[y];
        row.clear();
        for (int x = 0; x < line.length; x++) row.push_back(dump_byte(line.cells[x]));
        for (; next_mark < marks.size() && marks[next_mark].y <= y; next_mark++) {
            const field_mark &m = marks[next_mark];
            if (m.y == y && m.x >= 0 && m.x < line.length) row[static_cast<size_t>(m.x)] = m.ch;
        }
        // Cells padded out to a table's or a frame's width end in blanks
        // that nobody reading the text wants.
        size_t end = row.size();
        while (end && row[end - 1] == ' ') end--;
        for (size_t x = 0; x < end; x++) put(row[x]);
        put('\n');
    }
    if (!result && used && write_all(fd, buffer, used) != used) result = -1;
    mem_free(buffer);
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
