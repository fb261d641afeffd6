#include "session/text_dump.h"

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "html/forms.h"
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
    bool unicode = codepage_is_utf8(d->options.terminal_code_page);
    char *utf8 = unicode ? new_growing_string() : nullptr;
    for (int y = 0; y < d->height; y++) {
        const text_line &line = d->lines[y];
        for (int x = 0; x < line.length; x++) {
            text_cell c = line.cells[x];
            uint32_t ch = cell_char(c);
            if (ch < 0x80 || !unicode || (c & cell_frame_bit)) {
                put(dump_byte(c));
                continue;
            }
            if (ch == 0xA0) {
                put(' ');
                continue;
            }
            int n = 0;
            utf8[0] = 0;
            append_cell_utf8(&utf8, &n, ch);
            for (int k = 0; k < n; k++) put(static_cast<unsigned char>(utf8[k]));
        }
        put('\n');
    }
    if (utf8) mem_free(utf8);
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
