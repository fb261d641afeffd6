// Dialog layouts: measuring and placing texts, buttons, checkboxes, fields
// and groups, the frame and title, and the ready-made layouts.
#include "terminal/dialog_layout.h"

#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "display/text_styles.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_graphics.h"
#include "terminal/screen_output.h"

namespace {

// Measures dialog contents, places the items and draws the texts, labels and, in text mode, the
// frame. A ready-made layout first estimates a width, then runs its layout calls with a null draw
// terminal to learn the height. set_box then sizes, centres and frames the dialog, and the same
// calls run again with the terminal to draw texts and store item positions. Both passes must wrap
// alike, or the contents would not match the box. Sizes are cells in text mode and pixels in
// graphics mode, and braille terminals use the full screen width.
const char *shown_text(const char *text, terminal *term) {
    const char *t = text ? translate_text(text, term) : "";
    return t ? t : "";
}

int text_cells(const char *text, terminal *term) { return terminal_text_columns(term, shown_text(text, term), -1); }

// A shown text as cells, NUL-terminated: a byte each, or on a UTF-8
// terminal a column each.  The caller frees it.
uint32_t *shown_cells(const char *text, terminal *term) {
    int length = static_cast<int>(std::strlen(text));
    // Two cells per byte leave room for characters that take two columns, plus one for the
    // terminating 0.
    uint32_t *cells = mem_alloc_array(uint32_t, 2L * length + 1);
    int n = length;
    // The conversion returns the number of columns written, which can differ from the byte count
    // and decides where the terminator goes.
    if (terminal_cells_unicode(term))
        n = utf8_to_cells(reinterpret_cast<const unsigned char *>(text), length, cells);
    else
        for (int i = 0; i < length; i++) cells[i] = static_cast<unsigned char>(text[i]);
    cells[n] = 0;
    return cells;
}

// A width in cells (text mode) or pixels in the measuring style.
int text_width(const char *text, terminal *term, int alignment = 0) {
    if (graphics_mode) return gfx_text_width(shown_text(text, term), alignment);
    return text_cells(text, term);
}

// Cells or pixels between buttons and group items, and of a checkbox mark.
int item_gap(void) { return graphics_mode ? 16 : 2; }
int group_gap(void) { return graphics_mode ? 16 : 1; }
// In text mode the three cells of "[X]" and a blank; in graphics mode the drawn width and 8
// pixels.
int mark_width(void) { return graphics_mode ? gfx_checkbox_width() + 8 : 4; }

// A null slot is accepted because the drawing pass of the layouts passes no maximum.
void raise_to(int *slot, int value) {
    if (slot && value > *slot) *slot = value;
}

// Masks off flag bits, so centring is recognised when other alignment flags are set too.
int centred(int alignment) { return (alignment & 0x1F) == ALIGN_CENTER; }

screen_cell text_attribute(terminal *term) {
    // A null terminal stands for a measuring pass, where the attribute is not used for drawing.
    return !term || terminal_is_braille(term) ? dialog_attr_field : dialog_attr_normal;
}

// The label and its "[ " and " ]": in text mode "OK" takes 2 + 4 = 6 cells. The result must agree
// with what the drawing code puts around the label.
int button_width(terminal *term, dialog_item_state *button) {
    if (graphics_mode) return text_width(button->spec->label, term) + gfx_text_width("[  ]", 0);
    return text_cells(button->spec->label, term) + 4;
}

// The width of each piece of a text, split where `is_end` says.
void raise_to_widest_piece(terminal *term, const char *text, int *width, int (*is_end)(char c), int alignment) {
    // On braille the starting value is the screen width; pieces wider than that can still raise
    // it.
    if (terminal_is_braille(term)) *width = term->width;
    if (graphics_mode) {
        const char *p = shown_text(text, term);
        for (;;) {
            // Pieces are measured as whole strings in pixels, and the separator between two of
            // them is skipped. An empty text counts as one piece of width 0.
            size_t n = 0;
            while (p[n] && !is_end(p[n])) n++;
            char *piece = copy_bytes(p, n);
            raise_to(width, gfx_text_width(piece, alignment));
            mem_free(piece);
            if (!p[n]) return;
            p += n + 1;
        }
    }
    int n = 0;
    uint32_t *cells = shown_cells(shown_text(text, term), term);
    for (const uint32_t *p = cells;; p++) {
        // Cells from 0x80 up are not offered to is_end, since cutting them to a char could imitate
        // a separator: 0x120 would become 0x20, a blank.
        if (!*p || (*p < 0x80 && is_end(static_cast<char>(*p)))) {
            raise_to(width, n);
            n = 0;
            if (!*p) break;
        } else {
            n++;
        }
    }
    mem_free(cells);
}

int is_line_end(char c) { return c == '\n'; }
int is_word_end(char c) { return c == '\n' || c == ' '; }

// The width of a group item itself, and what it takes in a row.
int field_cells_width(int cells) { return graphics_mode ? cells * bfu_field_char_width : cells; }

// The bare item: a checkbox is 3 cells in text mode and a field is data_length cells.
// dialog_layout_group adds the label part to it.
int group_item_width(terminal *term, dialog_item_state *item) {
    switch (item->spec->kind) {
    case DIALOG_CHECKBOX: return graphics_mode ? gfx_checkbox_width() : 3;
    case DIALOG_BUTTON: return button_width(term, item);
    default: return field_cells_width(item->spec->data_length);
    }
}

// Used for the width estimates, where checkboxes and fields include their spacing: 4 cells for a
// checkbox, and 11 for a field with a data_length of 10.
int group_row_item_width(terminal *term, dialog_item_state *item) {
    switch (item->spec->kind) {
    case DIALOG_CHECKBOX: return mark_width();
    case DIALOG_BUTTON: return button_width(term, item);
    default: return field_cells_width(item->spec->data_length + 1);
    }
}

// Labels come from a null-ended array; items beyond its end have none.
const char *label_at(const char *const *labels, int index) {
    if (!labels) return nullptr;
    // Walks from the start because the array's length is known only by its null end; reading
    // labels[index] directly could go past it.
    for (int i = 0; i < index; i++)
        if (!labels[i]) return nullptr;
    return labels[index];
}

// The label with the space that separates it from its item: "Name" takes 5 cells in text mode. An
// empty or absent label takes no room at all.
int label_part(terminal *term, const char *label) {
    if (graphics_mode) {
        if (!*shown_text(label, term)) return 0;
        return text_width(label, term) + 8;
    }
    int n = text_cells(label, term);
    return n ? n + 1 : 0;
}

// The order matters: centring needs the size, and the frame needs the position. On braille,
// dialog_center replaces the size set here.
void set_box(dialog_window *dlg, int content_w, int content_h) {
    dlg->width = content_w + dialog_box_margin();
    dlg->height = content_h + dialog_box_extra_height();
    dialog_center(dlg);
    dialog_draw_frame(dlg);
}

// The last items of a ready-made layout are its buttons, two at most.
int trailing_buttons(dialog_window *dlg) {
    // Counts back from the last item and stops at the first that is not a button. A third button
    // from the end is therefore laid out with the ordinary items.
    int n = 0;
    while (n < 2 && n < dlg->item_count && dlg->items[dlg->item_count - 1 - n].spec->kind == DIALOG_BUTTON) n++;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// The box

int dialog_line_height(void) { return graphics_mode ? menu_font_size : 1; }
// Both sides together, so it must stay twice the offset in dialog_content_x: 2 * 45 pixels or 2 *
// 6 cells.
int dialog_box_margin(void) { return graphics_mode ? 90 : 12; }
// Twice the offset in dialog_top_space, so the two must change together. A larger font needs more
// room for the title; at 24 pixels both formulas give 56.
int dialog_box_extra_height(void) {
    if (!graphics_mode) return 4;
    return menu_font_size > 23 ? 2 * (menu_font_size + 4) : 56;
}
// A message box or an input box then still shows its frame, a field and its
// buttons (in text mode the blank margin around the frame may be cut off).
int dialog_text_row_limit(terminal *term) {
    // A text screen of 25 lines allows 20 rows. In graphics mode a height of 480 with a 16 pixel
    // font gives 424 / 16 = 26, less 3, so 23. The result is at least 1 because callers count down
    // and stop at zero.
    int rows = graphics_mode ? (term->height - dialog_box_extra_height()) / dialog_line_height() - 3 : term->height - 5;
    return rows > 0 ? rows : 1;
}
// Can be zero or negative on a very narrow screen; dialog_content_width corrects that. On 80
// columns it is 72 - 12 = 60.
int dialog_widest_content(terminal *term) { return term->width * 9 / 10 - dialog_box_margin(); }

// Nine tenths of the screen at most, never below the least width nor past
// the screen, and at least one cell: a word wider than the screen is cut
// into rows, so that the fields and buttons below it stay in view.
int dialog_content_width(terminal *term, int full, int least) {
    int widest = dialog_widest_content(term);
    int cap = term->width - dialog_box_margin();
    // The limits are applied in rising priority. On 80 columns widest is 60 and cap is 68: a full
    // width of 100 gives 60, a least width of 65 raises that to 65, and a least width of 75 is
    // held at 68.
    int w = full < widest ? full : widest;
    if (w < least) w = least;
    if (w > cap) w = cap;
    if (w < 1) w = 1;
    return w;
}
int dialog_content_x(dialog_window *dlg) { return dlg->x + (graphics_mode ? 45 : 6); }
int dialog_top_space(dialog_window *dlg) {
    if (!graphics_mode) return dlg->y + 2;
    return dlg->y + (menu_font_size > 23 ? menu_font_size + 4 : 28);
}
int dialog_checkbox_mark_width(void) { return mark_width(); }
// Contents start one line below the top space. The blank line counted under the last button row
// makes up for it: in text mode four content lines give a height of 8, the button at y + 5 and the
// bottom frame line at y + 6.
int dialog_first_line(dialog_window *dlg) { return dialog_top_space(dlg) + dialog_line_height(); }

void dialog_center(dialog_window *dlg) {
    terminal *t = dlg->win->term;
    // On braille the box is larger than the screen, so the side and bottom frame lines fall
    // outside it. dialog_content_x becomes column 0, and the title row, y + 1, becomes row 0.
    if (terminal_is_braille(t)) {
        dlg->x = -6;
        dlg->y = -1;
        dlg->width = t->width + 12;
        dlg->height = t->height + 3;
        return;
    }
    // Negative when the box is larger than the screen, which cuts its margin evenly on both sides.
    dlg->x = (t->width - dlg->width) / 2;
    dlg->y = (t->height - dlg->height) / 2;
}

// Widens the contents so that the title fits, up to what the screen holds. Braille needs no
// widening, since dialog_center gives the box the full screen there.
int dialog_fit_title(dialog_window *dlg, int content_w) {
    terminal *term = dlg->win->term;
    if (terminal_is_braille(term)) return content_w;
    int title = text_width(dlg->spec->title, term);
    int cap = term->width - dialog_box_margin();
    if (title > cap) title = cap;
    return title > content_w ? title : content_w;
}

void dialog_draw_frame(dialog_window *dlg) {
    if (graphics_mode) return gfx_dialog_draw_frame(dlg);
    terminal *t = dlg->win->term;
    int braille = terminal_is_braille(t);
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    // The whole box is cleared first, so the frame, the title and later texts are drawn over
    // blanks.
    screen_fill_rect(t, dlg->x, dlg->y, dlg->width, dlg->height, blank_cell | attribute);
    screen_draw_frame(t, dlg->x + 3, dlg->y + 1, dlg->width - 6, dlg->height - 2, attribute, 2);
    const char *title = shown_text(dlg->spec->title, t);
    int length = terminal_text_columns(t, title, -1);
    // A title wider than the screen allows is cut, so that it stays
    // within the frame with a blank on either side.
    int room = dlg->width - dialog_box_margin();
    if (!braille && length > room) length = room > 0 ? room : 0;
    // Column 9 of a box that starts at -6 puts a braille title at screen column 3. Elsewhere the
    // title is centred in the box.
    int at = braille ? 9 : (dlg->width - length) / 2;
    screen_put_cell(t, dlg->x + at - 1, dlg->y + 1, blank_cell | dialog_attr_field);
    // The returned length, not the requested one, decides where the closing blank goes.
    length = screen_put_text(t, dlg->x + at, dlg->y + 1, length, title, dialog_attr_field);
    screen_put_cell(t, dlg->x + at + length, dlg->y + 1, blank_cell | dialog_attr_field);
}

// ---------------------------------------------------------------------------
// Texts

void text_max_line_width(terminal *term, const char *text, int *width, int alignment) {
    // Gives the width at which no line needs wrapping; the layouts use it as their preferred
    // width.
    raise_to_widest_piece(term, text, width, is_line_end, alignment);
}

void text_max_word_width(terminal *term, const char *text, int *width, int alignment) {
    // Gives the width below which a word would have to be cut; the layouts use it as their least
    // width.
    raise_to_widest_piece(term, text, width, is_word_end, alignment);
}

// Advances *y by one line per row and raises *max_width, and draws only if draw is set. In text
// mode it returns the length of the last row plus one, the column where a braille field can follow
// its label; in graphics mode it returns 1.
int dialog_layout_text(dialog_window *dlg, terminal *draw, const char *text, int x, int *y, int width,
                       int *max_width, screen_cell attribute, int alignment) {
    terminal *term = dlg->win->term;
    if (graphics_mode) {
        gfx_dialog_layout_text(dlg, draw, shown_text(text, term), x, y, width, max_width, alignment);
        return 1;
    }
    int braille = terminal_is_braille(term);
    // ALIGN_KEEP_WIDTH is for texts that do not start at the left edge, such as checkbox labels
    // behind their mark.
    if (braille && !(alignment & ALIGN_KEEP_WIDTH)) width = term->width;
    // With a width of 0 the word-cutting loop below would make rows of no cells and not advance.
    if (width < 1) width = 1;
    int centre = !braille && centred(alignment);
    uint32_t *cells = shown_cells(shown_text(text, term), term);
    const uint32_t *p = cells;
    int frozen = 0, last = 0;
    // Starting from -1, the countdown moves away from zero, so on braille the number of rows is
    // not limited.
    int rows_left = braille ? -1 : dialog_text_row_limit(term);
    for (;;) {
        // A line runs to a newline or the end; at a blank it ends when the
        // next word would not fit behind it.
        int n = 0;
        while (p[n] && p[n] != '\n') {
            // With a width of 10, "hello brave new" stops at the first blank, because "hello
            // brave" needs 11 cells. The rest, "brave new", needs 9 and stays on one row.
            if (p[n] == ' ') {
                int j = n + 1;
                while (p[j] && p[j] != ' ' && p[j] != '\n') j++;
                if (j > width) break;
            }
            n++;
        }
        // A longer n means that the first word alone exceeds the width, since a blank is passed
        // only when the word behind it fits.
        if (n <= width) {
            int d = centre ? (width - n) / 2 : 0;
            if (d < 0) d = 0;
            if (draw)
                for (int k = 0; k < n; k++)
                    screen_put_cell(draw, x + d + k, *y, attribute | cell_char_bits(p[k]));
            // Once a word has been cut, the maximum stays at the full width and later lines leave
            // it alone.
            if (!frozen) raise_to(max_width, n);
            (*y)++;
            rows_left--;
            last = n;
        } else {
            // A word longer than the width is cut into rows of the width.
            for (int k = 0; k < n && rows_left; rows_left--) {
                int row = n - k < width ? n - k : width;
                // A wide character goes whole onto the next row.
                if (row > 1 && k + row < n && p[k + row] == cell_wide_tail) row--;
                if (draw)
                    for (int c = 0; c < row; c++)
                        screen_put_cell(draw, x + c, *y, attribute | cell_char_bits(p[k + c]));
                (*y)++;
                last = row;
                k += row;
            }
            if (max_width) *max_width = width;
            frozen = 1;
        }
        if (!p[n] || !rows_left) break;
        // Skips the newline or blank that ended the line, so it does not appear at the start of
        // the next one.
        p += n + 1;
    }
    mem_free(cells);
    return last + 1;
}

// ---------------------------------------------------------------------------
// Buttons

void buttons_row_width(terminal *term, dialog_item_state *buttons, int count, int *width) {
    if (terminal_is_braille(term)) *width = term->width;
    int sum = 0;
    for (int i = 0; i < count; i++) sum += button_width(term, &buttons[i]) + (i ? item_gap() : 0);
    raise_to(width, sum);
}

// The widest single button, which is the least width once each button has a row of its own.
void buttons_max_width(terminal *term, dialog_item_state *buttons, int count, int *width) {
    if (terminal_is_braille(term)) *width = term->width;
    for (int i = 0; i < count; i++) raise_to(width, button_width(term, &buttons[i]));
}

// Fills rows from left to right and starts a new one when the next button would not fit. With a
// width of 20, buttons of 6, 10 and 6 cells give a row of 18 and a second row of 6.
void dialog_layout_buttons(dialog_window *dlg, terminal *draw, dialog_item_state *buttons, int count, int x, int *y,
                           int width, int *max_width, int alignment) {
    terminal *term = dlg->win->term;
    if (terminal_is_braille(term)) width = term->width;
    const int gap = item_gap();
    for (int i = 0; i < count;) {
        // The first button of a row is accepted without a width test, so the outer loop moves on
        // even when a button is too wide.
        int row = button_width(term, &buttons[i]);
        int j = i + 1;
        while (j < count && row + gap + button_width(term, &buttons[j]) <= width)
            row += gap + button_width(term, &buttons[j++]);
        raise_to(max_width, row < width ? row : width);
        // Positions are stored in the drawing pass only; the buttons themselves are drawn later as
        // items.
        if (draw) {
            int at = centred(alignment) ? x + (width - row) / 2 : x;
            for (int k = i; k < j; k++) {
                buttons[k].x = at;
                buttons[k].y = *y;
                buttons[k].width = button_width(term, &buttons[k]);
                at += buttons[k].width + gap;
            }
        }
        *y += 2 * dialog_line_height();
        i = j;
    }
}

// ---------------------------------------------------------------------------
// Checkboxes

void dialog_layout_checkbox(dialog_window *dlg, terminal *draw, dialog_item_state *item, int x, int *y, int width,
                            int *max_width, const char *label) {
    // Stored before the label is laid out, because that moves *y past the label and the mark
    // belongs on its first line.
    if (draw) {
        item->x = x;
        item->y = *y;
    }
    const int mark = mark_width();
    // The label is measured without its mark, so the mark is taken off the running maximum and
    // added back afterwards. From 0 a label of 10 cells gives -4, then 10, then 14; an earlier
    // maximum of 20 becomes 16 and returns to 20.
    int without_mark = max_width ? *max_width - mark : 0;
    dialog_layout_text(dlg, draw, label, x + mark, y, width - mark, max_width ? &without_mark : nullptr,
                       text_attribute(draw ? dlg->win->term : nullptr), ALIGN_KEEP_WIDTH);
    if (max_width) *max_width = without_mark + mark;
}

void dialog_layout_checkboxes(dialog_window *dlg, terminal *draw, dialog_item_state *items, int count, int x, int *y,
                              int width, int *max_width, const char *const *labels) {
    terminal *term = dlg->win->term;
    if (terminal_is_braille(term)) width = term->width;
    // A checkbox without a label still takes one line, since an absent label is laid out as an
    // empty text.
    for (int i = 0; i < count; i++) dialog_layout_checkbox(dlg, draw, &items[i], x, y, width, max_width, label_at(labels, i));
}

// Takes either text measuring function as measure, so one loop serves the preferred and the least
// width. A null labels array leaves *width as it is.
void checkbox_labels_width(terminal *term, const char *const *labels, int *width,
                           void (*measure)(terminal *, const char *, int *, int)) {
    const int mark = mark_width();
    for (int i = 0; labels && labels[i]; i++) {
        int without_mark = *width - mark;
        measure(term, labels[i], &without_mark, 0);
        *width = without_mark + mark;
    }
}

// ---------------------------------------------------------------------------
// Fields

int dialog_layout_field(dialog_window *dlg, terminal *draw, dialog_item_state *item, int x, int *y, int width,
                        int *max_width, int) {
    terminal *term = dlg->win->term;
    if (terminal_is_braille(term)) width = term->width;
    if (draw) {
        item->x = x;
        item->y = *y;
        item->width = width;
    }
    raise_to(max_width, width);
    int line = *y;
    *y += dialog_line_height();
    return line;
}

void dialog_layout_labelled_field(dialog_window *dlg, terminal *draw, const char *label, dialog_item_state *item, int x,
                                  int *y, int width, int *max_width, screen_cell attribute, int alignment) {
    terminal *term = dlg->win->term;
    int d = dialog_layout_text(dlg, draw, label, x, y, width, max_width, attribute, alignment);
    // At least five cells must remain behind the label. With a width of 40 and a label ending
    // after 10 cells, d is 11 and the field gets 29 cells; otherwise it goes on the next line.
    if (terminal_is_braille(term) && d < width - 4) {
        // The field follows the label on its last line.
        int line = *y - 1;
        if (draw) {
            item->x = x + d;
            item->y = line;
            item->width = width - d;
        }
        raise_to(max_width, width);
        *y = line + 1;
        return;
    }
    dialog_layout_field(dlg, draw, item, x, y, width, max_width, alignment);
}

// ---------------------------------------------------------------------------
// Groups

void group_row_width(terminal *term, const char *const *labels, dialog_item_state *items, int count, int *width) {
    // On braille the screen width is the starting value, and a longer row can still exceed it.
    if (terminal_is_braille(term)) *width = term->width;
    int sum = 0;
    for (int i = 0; i < count; i++)
        sum += group_row_item_width(term, &items[i]) + label_part(term, label_at(labels, i)) + (i ? group_gap() : 0);
    raise_to(width, sum);
}

// The widest item together with its label, which is what a row must hold when items can no longer
// share one.
void group_max_width(terminal *term, const char *const *labels, dialog_item_state *items, int count, int *width) {
    if (terminal_is_braille(term)) *width = term->width;
    for (int i = 0; i < count; i++)
        raise_to(width, group_row_item_width(term, &items[i]) + label_part(term, label_at(labels, i)));
}

// Places labelled items in rows, with p as the offset already used in the current row. In the
// drawing pass it draws the labels and stores the item positions; the controls themselves are
// drawn later.
void dialog_layout_group(dialog_window *dlg, terminal *draw, const char *const *labels, dialog_item_state *items,
                         int count, int x, int *y, int width, int *max_width, int row_lines) {
    terminal *term = dlg->win->term;
    const int line = dialog_line_height();
    int braille = terminal_is_braille(term);
    if (braille) width = term->width;
    int p = 0;
    for (int i = 0; i < count; i++) {
        dialog_item_state *item = &items[i];
        const char *label = label_at(labels, i);
        int part = label_part(term, label);
        // For a checkbox the spacing inside the label part stands for the blank after the mark: a
        // label of 5 cells gives 6 + 3 = 9, the same as 4 for the mark and 5 for the text.
        int total = part + group_item_width(term, item);
        if (braille) {
            // Braille puts each item on a line of its own, so there is nothing to wrap.
            if (i > 0) {
                *y += line;
                p = 0;
            }
        } else if (p > 0 && p + total > width) {
            *y += row_lines * line;
            p = 0;
        }
        int checkbox = item->spec->kind == DIALOG_CHECKBOX;
        // Text mode: a label too long for the row even on its own is cut
        // so that the field after it stays inside the frame.
        int label_cells = -1;
        if (!graphics_mode && !braille && !checkbox && part && p + total > width) {
            // Keeps the field whole and shortens the label, leaving a blank between them. With a
            // width of 30, a field of 20 and a label of 15, the label is cut to 9 cells, part
            // becomes 10 and total exactly 30.
            label_cells = width - p - group_item_width(term, item) - 1;
            if (label_cells < 0) label_cells = 0;
            part = label_cells + 1;
            total = part + group_item_width(term, item);
        }
        if (draw) {
            const char *text = shown_text(label, term);
            if (graphics_mode)
                gfx_dialog_draw_text(dlg, bfu_style_normal, x + p + (checkbox ? mark_width() : 0), *y, text);
            else
                screen_put_text(draw, x + p + (checkbox ? 4 : 0), *y, label_cells, text,
                                braille ? dialog_attr_field : dialog_attr_normal);
            // A checkbox mark stands before its label, while fields and buttons follow theirs.
            item->x = checkbox ? x + p : x + p + part;
            item->y = *y;
            // A field's width comes from its data length, so it is set here rather than when the
            // item is drawn.
            if (item->spec->kind == DIALOG_FIELD || item->spec->kind == DIALOG_PASSWORD)
                item->width = field_cells_width(item->spec->data_length);
        }
        raise_to(max_width, p + total < width ? p + total : width);
        p += total + group_gap();
    }
    *y += line;
}

// ---------------------------------------------------------------------------
// Ready-made layouts

void message_box_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    int alignment = dlg->spec->alignment;
    char *text = new_growing_string();
    int l = 0;
    for (const char *const *piece = static_cast<const char *const *>(dlg->spec->user_data); piece && *piece; piece++)
        append_text(&text, &l, shown_text(*piece, term));
    dialog_item_state *buttons = dlg->items;
    int count = dlg->item_count;
    // full is the width at which nothing wraps, and least the width at which no word or button is
    // cut; dialog_content_width picks between them.
    int full = 0, least = 0;
    text_max_line_width(term, text, &full, alignment);
    buttons_row_width(term, buttons, count, &full);
    text_max_word_width(term, text, &least, alignment);
    buttons_max_width(term, buttons, count, &least);
    int w = dialog_fit_title(dlg, dialog_content_width(term, full, least));

    int y = 0, measured = 0;
    screen_cell attribute = text_attribute(term);
    dialog_layout_text(dlg, nullptr, text, 0, &y, w, &measured, attribute, alignment);
    // One blank line between the text and the buttons; the drawing pass must add the same.
    y += dialog_line_height();
    dialog_layout_buttons(dlg, nullptr, buttons, count, 0, &y, w, &measured, ALIGN_CENTER);
    // Shrinks the box to the widest row that was really used. Rows still break at the same places,
    // because every row fits the measured width and words that did not fit before fit even less
    // now, so the height in y stays valid.
    w = dialog_fit_title(dlg, measured > 0 ? measured : 1);
    set_box(dlg, w, y);

    y = dialog_first_line(dlg);
    dialog_layout_text(dlg, term, text, dialog_content_x(dlg), &y, w, nullptr, attribute, alignment);
    y += dialog_line_height();
    dialog_layout_buttons(dlg, term, buttons, count, dialog_content_x(dlg), &y, w, nullptr, ALIGN_CENTER);
    mem_free(text);
}

// Stacks the checkboxes, one label each from user_data, above up to two trailing buttons. Unlike
// the message box it keeps the chosen width instead of shrinking to the measured one.
void checkbox_dialog_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    const char *const *labels = static_cast<const char *const *>(dlg->spec->user_data);
    int nb = trailing_buttons(dlg);
    int n = dlg->item_count - nb;
    dialog_item_state *buttons = dlg->items + n;
    int full = 0, least = 0;
    checkbox_labels_width(term, labels, &full, text_max_line_width);
    buttons_row_width(term, buttons, nb, &full);
    checkbox_labels_width(term, labels, &least, text_max_word_width);
    buttons_max_width(term, buttons, nb, &least);
    int w = dialog_fit_title(dlg, dialog_content_width(term, full, least));
    // In text mode the mark takes 4 cells, so 5 leaves at least one for the label.
    if (w <= 4) w = 5;

    int y = 0, measured = 0;
    dialog_layout_checkboxes(dlg, nullptr, dlg->items, n, 0, &y, w, &measured, labels);
    y += dialog_line_height();
    dialog_layout_buttons(dlg, nullptr, buttons, nb, 0, &y, w, &measured, ALIGN_CENTER);
    set_box(dlg, w, y);

    y = dialog_first_line(dlg);
    dialog_layout_checkboxes(dlg, term, dlg->items, n, dialog_content_x(dlg), &y, w, nullptr, labels);
    y += dialog_line_height();
    dialog_layout_buttons(dlg, term, buttons, nb, dialog_content_x(dlg), &y, w, nullptr, ALIGN_CENTER);
}

// Places the items before the trailing buttons as a group that flows over rows, with labels from
// user_data matched by index. The estimates in full and least include labels and spacing, so they
// must follow changes in dialog_layout_group.
void group_dialog_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    const char *const *labels = static_cast<const char *const *>(dlg->spec->user_data);
    int nb = trailing_buttons(dlg);
    int n = dlg->item_count - nb;
    dialog_item_state *buttons = dlg->items + n;
    int full = 0, least = 0;
    group_row_width(term, labels, dlg->items, n, &full);
    buttons_row_width(term, buttons, nb, &full);
    group_max_width(term, labels, dlg->items, n, &least);
    buttons_max_width(term, buttons, nb, &least);
    int w = dialog_fit_title(dlg, dialog_content_width(term, full, least));

    // The measuring pass works from 0, so y ends as the height of the contents; the second pass
    // starts at the real position of the box.
    int y = 0, measured = 0;
    dialog_layout_group(dlg, nullptr, labels, dlg->items, n, 0, &y, w, &measured);
    y += dialog_line_height();
    dialog_layout_buttons(dlg, nullptr, buttons, nb, 0, &y, w, &measured, ALIGN_CENTER);
    set_box(dlg, w, y);

    y = dialog_first_line(dlg);
    dialog_layout_group(dlg, term, labels, dlg->items, n, dialog_content_x(dlg), &y, w, nullptr);
    y += dialog_line_height();
    dialog_layout_buttons(dlg, term, buttons, nb, dialog_content_x(dlg), &y, w, nullptr, ALIGN_CENTER);
}
