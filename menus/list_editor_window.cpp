// The list editor's window: a dialog with a list area of indented rows
// with tree marks above a row of buttons.  Keys and the mouse move the
// cursor, open and close folders, select items and search; the buttons add,
// edit, delete and move items through the model in list_editor.cpp.
#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "menus/list_editor.h"
#include "display/display_driver.h"
#include "display/text_styles.h"
#include "session/graphics_view.h"
#include "terminal/dialog.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_graphics.h"
#include "terminal/dialog_layout.h"
#include "terminal/input_box.h"
#include "terminal/message_box.h"
#include "terminal/screen_output.h"

namespace {

// The tree elements in front of a row's text.
enum { element_vertical = 0, element_branch = 1, element_closed_folder = 2, element_open_folder = 3 };
// Counted in cells in text mode and in half-cells of half the font size in graphics mode.
constexpr int element_width = 5;

// Frame characters in the code page 437 numbering.
constexpr screen_cell frame_vertical = 179;
constexpr screen_cell frame_tee_right = 195;
constexpr screen_cell frame_horizontal = 196;

// Drawing calls carry the list, its window and the direction of the last
// cursor move (0, 1 or -1).
struct list_drawing {
    list_manager *lm;
    dialog_window *dlg;
    int direction;
};

// Search boxes and delete questions know their list and window.
struct list_box_data {
    list_manager *lm;
    dialog_window *dlg;
    // Set for a delete question only; a search box leaves it null.
    list_entry *item;
};

// The y of the last mouse event the window handled, for drags.
int last_mouse_y;

// list_manager_open_window stores the list in user_data2 and the session in user_data; every
// callback of the window gets them back through these two.
list_manager *manager_of(dialog_window *dlg) { return static_cast<list_manager *>(dlg->spec->user_data2); }
session *session_of(dialog_window *dlg) { return static_cast<session *>(dlg->spec->user_data); }

// Cells in text mode, pixels in graphics mode.
int list_left(const dialog_window *dlg) { return dlg->x + (graphics_mode ? 45 : 6); }
int list_top(dialog_window *dlg) { return dialog_top_space(dlg); }
// In graphics mode this leaves room for the scroll bar. The bar ends 24 pixels right of the rows,
// which is width - 45 from the dialog's left edge, the same margin as on the left.
int row_width(const dialog_window *dlg) { return dlg->width - (graphics_mode ? 114 : 12); }
int row_height(void) { return graphics_mode ? menu_font_size : 1; }
int element_size(void) { return graphics_mode ? element_width * (menu_font_size / 2) : element_width; }
// The scroll bar stands 12 pixels right of the rows' text.
int scroll_bar_left(const dialog_window *dlg) { return list_left(dlg) + row_width(dlg) + 12; }
constexpr int scroll_bar_width = 12;

// The terminal cursor follows the row unless the profile asks for a block cursor; a braille
// profile gets it in either case.
int cursor_shown_at_row(terminal *t) {
    return !t || !t->profile || !t->profile->block_cursor || t->profile->braille;
}

void check_list_kind(const list_manager *lm) {
    if (lm->is_tree != 0 && lm->is_tree != 1) internal_error("Invalid list description type. (%d)", lm->is_tree);
}

// Draws one element and returns its width; nothing past the right end.
int draw_bfu_element(terminal *t, int x, int y, int right, screen_cell attribute, int kind, int mark) {
    // The cells are built in full and only then cut at right. The full width is returned even when
    // cells were dropped, so x can pass right and callers test it before they draw text.
    screen_cell cells[element_width];
    screen_cell blank = blank_cell | attribute;
    screen_cell line = cell_frame | attribute;
    switch (kind) {
    case element_vertical:
        cells[0] = blank;
        cells[1] = line | frame_vertical;
        cells[2] = cells[3] = cells[4] = blank;
        break;
    case element_branch:
        cells[0] = blank;
        cells[1] = line | frame_tee_right;
        cells[2] = cells[3] = line | frame_horizontal;
        cells[4] = blank;
        break;
    case element_closed_folder:
    case element_open_folder:
        cells[0] = '[' | attribute;
        cells[1] = (kind == element_closed_folder ? '+' : '-') | attribute;
        cells[2] = ']' | attribute;
        cells[3] = line | frame_horizontal;
        cells[4] = blank;
        break;
    default: internal_error("draw_bfu_element: unknown BFU element type %d.\n", kind);
    }
    // The mark takes the fifth cell, which is blank in each element, so a marked closed folder
    // shows a plus in brackets, a line and a star.
    if (mark) cells[4] = '*' | attribute;
    for (int i = 0; i < element_width && x + i < right; i++) screen_put_cell(t, x + i, y, cells[i]);
    return element_width;
}

screen_cell row_attribute(terminal *t, int current) {
    // Braille terminals get the same attribute on every row, so the cursor row is told apart there
    // by the terminal cursor and not by color.
    if (!t || terminal_is_braille(t)) return dialog_attr_field;
    return current ? dialog_attr_field : dialog_attr_normal;
}

// ---------------------------------------------------------------------------
// Graphics mode: rows of G pixels, tree marks drawn as lines two pixels
// thick in half-cells of G/2 pixels, and a scroll bar right of the rows.

drawing_surface *surface_of(dialog_window *dlg) { return dlg->win->term->drawing_surface; }

void gfx_fill(drawing_surface *s, int x1, int y1, int x2, int y2, long color) {
    // Empty and reversed rectangles are dropped, so callers may pass the rest of a row or of the
    // list without checking that anything is left.
    if (x1 < x2 && y1 < y2) current_display_driver->fill_rect(s, x1, y1, x2, y2, color);
}

int gfx_draw_element(drawing_surface *s, int x, int y, long background, long ink, int kind, int mark) {
    const int G = menu_font_size, h = G / 2, width = element_width * h;
    // For a font size of 16, h is 8 and the element is 40 pixels wide. The vertical line covers x
    // + 11 up to x + 13 and the horizontal one y + 7 up to y + 9.
    const int mid = y + G / 2 - 1;
    gfx_fill(s, x, y, x + width, y + G, background);
    switch (kind) {
    case element_vertical: gfx_fill(s, x + h + h / 2 - 1, y, x + h + h / 2 + 1, y + G, ink); break;
    case element_branch:
        gfx_fill(s, x + h + h / 2 - 1, y, x + h + h / 2 + 1, y + G, ink);
        gfx_fill(s, x + h + h / 2 + 1, mid, x + 4 * h, mid + 2, ink);
        break;
    case element_closed_folder:
    case element_open_folder: {
        // A box over the first two half-cells, as high as it is wide.
        int side = 2 * h - 2 < G - 2 ? 2 * h - 2 : G - 2;
        // With font size 16 the side is 14, so the box starts one pixel in from the left and from
        // the top. The four fills below are its edges, each two pixels thick.
        int bx = x + 1, by = y + (G - side) / 2;
        gfx_fill(s, bx, by, bx + side, by + 2, ink);
        gfx_fill(s, bx, by + side - 2, bx + side, by + side, ink);
        gfx_fill(s, bx, by, bx + 2, by + side, ink);
        gfx_fill(s, bx + side - 2, by, bx + side, by + side, ink);
        // Arm is half the length of the strokes: side 14 gives c = 7 and arm = 3. A box under 10
        // pixels has no room for them and stays empty. The upright stroke makes a plus of the
        // minus and is drawn for closed folders only.
        int c = side / 2, arm = side / 2 - 4;
        if (arm > 0) {
            gfx_fill(s, bx + c - arm, by + c - 1, bx + c + arm, by + c + 1, ink);
            if (kind == element_closed_folder) gfx_fill(s, bx + c - 1, by + c - arm, bx + c + 1, by + c + arm, ink);
        }
        gfx_fill(s, bx + side, mid, x + 4 * h, mid + 2, ink);
        break;
    }
    default: internal_error("draw_bfu_element: unknown BFU element type %d.\n", kind);
    }
    // The mark is a filled block in the fifth half-cell; for size 16 it covers x + 34 up to x + 38
    // and y + 4 up to y + 12.
    if (mark) gfx_fill(s, x + 4 * h + h / 4, y + G / 4, x + 4 * h + h / 4 + h / 2, y + G / 4 + G / 2, ink);
    return width;
}

void gfx_draw_row(list_manager *lm, dialog_window *dlg, list_entry *item, int row, int current) {
    drawing_surface *s = surface_of(dlg);
    terminal *t = dlg->win->term;
    const int G = menu_font_size;
    int x = list_left(dlg), y = list_top(dlg) + row * G;
    int right = x + row_width(dlg);
    // The cursor row swaps text and background colors. The text style further down has to follow
    // the same choice.
    long background = current ? bfu_fg_color : bfu_bg_color, ink = current ? bfu_bg_color : bfu_fg_color;
    gfx_rect saved;
    if (narrow_clip_area(s, &saved, x, y, right, y + G)) {
        if (lm->is_tree) {
            // One vertical line for each level above the item. Every element returns its width, so
            // x ends where the item's own mark belongs.
            for (int i = 0; i < item->depth; i++) x += gfx_draw_element(s, x, y, background, ink, element_vertical, 0);
            // The head has no mark of its own; its text starts at the left edge.
            if (item != lm->head) {
                int kind = !(item->flags & list_item_folder)  ? element_branch
                           : (item->flags & list_item_open) ? element_open_folder
                                                             : element_closed_folder;
                x += gfx_draw_element(s, x, y, background, ink, kind, item->flags & list_item_selected);
            }
        } else if (item != lm->head) {
            x += gfx_draw_element(s, x, y, background, ink, element_branch, item->flags & list_item_selected);
        }
        if (x < right) {
            char *text = lm->item_text(t, item, 1);
            // The text call gets the address of x, and the fill below starts from the x it leaves,
            // clearing the rest of the row. The text belongs to this function and is freed here.
            if (text && *text) draw_styled_text(current_display_driver, s, x, y, current ? bfu_style_inverse : bfu_style_normal, text, &x);
            if (text) mem_free(text);
            gfx_fill(s, x, y, right, y + G, background);
        }
    }
    // The clip area goes back to the saved one whether or not the row was drawn, so the next row
    // starts from the same clip.
    current_display_driver->clip_to(s, &saved);
    // x has moved along the row by now, so the left edge is worked out again to name the whole
    // row.
    gfx_dialog_cover(dlg, list_left(dlg), y, right, y + G);
}

void gfx_draw_scroll_bar(list_manager *lm, dialog_window *dlg) {
    int x = scroll_bar_left(dlg), y = list_top(dlg), h = lm->height * menu_font_size;
    // The bar works in shown items, the head included, so opening or closing a folder changes its
    // proportions.
    draw_vscrollbar(surface_of(dlg), x, y, h, visible_item_count(lm), filled_row_count(lm),
                    visible_item_index(lm, lm->top));
    gfx_dialog_cover(dlg, x, y, x + scroll_bar_width, y + h);
}

void draw_row(list_manager *lm, dialog_window *dlg, list_entry *item, int row, int current) {
    // Both modes share the callers; only the drawing of a single row differs.
    if (graphics_mode) return gfx_draw_row(lm, dlg, item, row, current);
    terminal *t = dlg->win->term;
    screen_cell attribute = row_attribute(t, current);
    int x = list_left(dlg), y = list_top(dlg) + row;
    int right = x + row_width(dlg);
    if (lm->is_tree) {
        for (int i = 0; i < item->depth; i++)
            x += draw_bfu_element(t, x, y, right, attribute, element_vertical, 0);
        if (item != lm->head) {
            int kind = !(item->flags & list_item_folder)  ? element_branch
                       : (item->flags & list_item_open) ? element_open_folder
                                                         : element_closed_folder;
            x += draw_bfu_element(t, x, y, right, attribute, kind, item->flags & list_item_selected);
        }
    } else if (item != lm->head) {
        x += draw_bfu_element(t, x, y, right, attribute, element_branch, item->flags & list_item_selected);
    }
    if (x < right) {
        // The rest of the row is blanked before the text, so a shorter text leaves nothing of the
        // one that stood there before.
        screen_fill_rect(t, x, y, right - x, 1, blank_cell | attribute);
        char *text = lm->item_text(t, item, 1);
        if (text) {
            int length = static_cast<int>(std::strlen(text));
            // The text is cut to the cells left between x and the right edge.
            screen_put_text(t, x, y, length < right - x ? length : right - x, text, attribute);
            mem_free(text);
        }
    }
}

void draw_list_rows(list_manager *lm, dialog_window *dlg) {
    check_list_kind(lm);
    terminal *t = dlg->win->term;
    // Rows are not stored anywhere: each redraw walks the shown items from top, so top must itself
    // be a shown item.
    list_entry *item = lm->top;
    int row = 0;
    for (; row < lm->height; row++) {
        draw_row(lm, dlg, item, row, item == lm->current);
        item = next_visible_item(lm, item);
        if (item == lm->head) {
            // The break skips the loop's own increment, so the row just drawn is counted here. Row
            // is then the number of rows in use, and everything from there to height is blanked
            // below.
            row++;
            break;
        }
    }
    if (graphics_mode) {
        const int G = menu_font_size;
        int x = list_left(dlg), y = list_top(dlg) + row * G, right = x + row_width(dlg), bottom = list_top(dlg) + lm->height * G;
        // When all rows are in use y equals bottom, and gfx_fill draws nothing.
        gfx_fill(surface_of(dlg), x, y, right, bottom, bfu_bg_color);
        gfx_dialog_cover(dlg, x, y, right, bottom);
        gfx_draw_scroll_bar(lm, dlg);
        return;
    }
    screen_cell blank = blank_cell | (terminal_is_braille(t) ? dialog_attr_field : dialog_attr_normal);
    if (row < lm->height) screen_fill_rect(t, list_left(dlg), list_top(dlg) + row, row_width(dlg), lm->height - row, blank);
}

void draw_list_of(terminal *, void *data) {
    list_drawing *d = static_cast<list_drawing *>(data);
    draw_list_rows(d->lm, d->dlg);
}

void draw_current_lines_of(terminal *t, void *data) {
    list_drawing *d = static_cast<list_drawing *>(data);
    list_manager *lm = d->lm;
    // The cursor row is drawn first, then the row the cursor came from is drawn again as a plain
    // row.
    draw_row(lm, d->dlg, lm->current, lm->current_row, 1);
    if (!graphics_mode && cursor_shown_at_row(t)) {
        int x = list_left(d->dlg), y = list_top(d->dlg) + lm->current_row;
        screen_set_cursor(t, x, y, x, y);
    }
    // Direction 1 means the cursor went up, so its old row is the one below; -1 means it went
    // down, so the old row is above. With 0 only the cursor row is drawn.
    if (d->direction == 1 && lm->current_row + 1 < lm->height) {
        list_entry *below = next_visible_item(lm, lm->current);
        // The head as the next item means that the walk has wrapped and there is no row below.
        if (below != lm->head) draw_row(lm, d->dlg, below, lm->current_row + 1, 0);
    } else if (d->direction == -1 && lm->current_row > 0) {
        draw_row(lm, d->dlg, prev_visible_item(lm, lm->current), lm->current_row - 1, 0);
    }
}

void draw_current_lines(list_manager *lm, dialog_window *dlg, int direction) {
    // The record lives on the stack, so the drawing must be done by the time draw_window_clipped
    // returns.
    list_drawing d = {lm, dlg, direction};
    draw_window_clipped(dlg->win, draw_current_lines_of, &d);
}

void draw_all_rows(list_manager *lm, dialog_window *dlg) {
    list_drawing d = {lm, dlg, 0};
    draw_window_clipped(dlg->win, draw_list_of, &d);
}

// Drawing every row again costs little next to a dialog's frame, in either
// mode, and leaves nothing half-scrolled behind.
void scroll_list(list_manager *lm, dialog_window *dlg, int direction) {
    // The direction is checked but does not change the result: both values redraw every row.
    if (direction != 1 && direction != -1) internal_error("Wrong direction %d in function scroll_list.\n", direction);
    draw_all_rows(lm, dlg);
}

// ---------------------------------------------------------------------------
// Cursor moves

void move_up(list_manager *lm, dialog_window *dlg) {
    if (lm->current == lm->head) return;
    lm->current = prev_visible_item(lm, lm->current);
    // Leaving the first row upward keeps the cursor there and moves top back one shown item
    // instead. The rows then have to be redrawn before the cursor lines.
    if (--lm->current_row < 0) {
        lm->current_row = 0;
        lm->top = prev_visible_item(lm, lm->top);
        scroll_list(lm, dlg, 1);
    }
    draw_current_lines(lm, dlg, 1);
}

// 0 when the cursor stood on the last item.
int move_down(list_manager *lm, dialog_window *dlg) {
    list_entry *next = next_visible_item(lm, lm->current);
    // The head follows the last shown item, so reaching it means the end. Nothing has been changed
    // or drawn in that case, and the caller sees it by the 0.
    if (next == lm->head) return 0;
    lm->current = next;
    if (++lm->current_row > lm->height - 1) {
        lm->current_row = lm->height - 1;
        lm->top = next_visible_item(lm, lm->top);
        scroll_list(lm, dlg, -1);
    }
    draw_current_lines(lm, dlg, -1);
    return 1;
}

void go_home(list_manager *lm) {
    lm->top = lm->current = lm->head;
    lm->current_row = 0;
}

void go_end(list_manager *lm) {
    list_entry *last = last_visible_item(lm);
    if (lm->current == last) return;
    lm->current = lm->top = last;
    int steps = 0;
    // Top climbs from the last item until the list fills the area or the head is reached. With
    // height 10 and 30 shown items top ends at index 20 and the cursor in row 9; with 4 shown
    // items it ends on the head and the cursor in row 3.
    while (steps < lm->height - 1 && lm->top != lm->head) {
        lm->top = prev_visible_item(lm, lm->top);
        steps++;
    }
    lm->current_row = steps;
}

void page_up(list_manager *lm) {
    int i = 0;
    // Top and current go back by the same number of items, so the cursor keeps its row during a
    // full page.
    for (; i < lm->height && lm->top != lm->head; i++) {
        lm->top = prev_visible_item(lm, lm->top);
        lm->current = prev_visible_item(lm, lm->current);
    }
    // The head was reached before a full page. With height 10 and top at index 4 the loop stops
    // after 4 steps, and the cursor goes to the head.
    if (i < lm->height) {
        lm->current = lm->top;
        lm->current_row = 0;
    }
}

void page_down(list_manager *lm) {
    list_entry *last = last_visible_item(lm);
    if (lm->current == last) return;
    // The distance from top to the last shown item. If it is less than height, the end is on
    // screen already and only the cursor moves.
    int below = visible_item_index(lm, last) - visible_item_index(lm, lm->top);
    if (below < lm->height) {
        lm->current = last;
        lm->current_row = below;
        return;
    }
    // The probe starts at the first item below the view and moves with top. Once it reaches the
    // head, the last item is in the bottom row. With height 10, top 0 and last index 14, that
    // takes 5 steps and leaves top at 5 and the cursor in row 9.
    list_entry *probe = lm->top;
    for (int i = 0; i < lm->height; i++) probe = next_visible_item(lm, probe);
    for (int i = 0; i < lm->height; i++) {
        lm->top = next_visible_item(lm, lm->top);
        lm->current = next_visible_item(lm, lm->current);
        probe = next_visible_item(lm, probe);
        if (probe == lm->head) {
            lm->current = last;
            lm->current_row = lm->height - 1;
            break;
        }
    }
}

// Both callers pass the item under the cursor. Closing any other folder could hide the cursor
// inside it, and then the walks from current would no longer match the screen.
void set_folder_open(list_manager *lm, list_entry *folder, int open) {
    if (open) {
        folder->flags |= list_item_open;
    } else {
        folder->flags &= static_cast<uint8_t>(~list_item_open);
        clear_selection_inside(lm, folder);
    }
}

// ---------------------------------------------------------------------------
// Search

void list_search(list_manager *lm, dialog_window *dlg, int direction) {
    terminal *t = dlg->win->term;
    // Closing the list window frees the search text, so a repeated search in a new window ends
    // here until a text has been entered.
    if (!lm->search_text) {
        message_box(t, nullptr, text_ref(T_SEARCH), ALIGN_CENTER, text_ref(T_NO_PREVIOUS_SEARCH), nullptr, 1,
                    text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
        return;
    }
    // The search starts beside the cursor and tests the cursor's own item last, so repeating it
    // moves on to the next match.
    list_entry *hit = lm->find_item(lm->current, lm->search_text, direction);
    if (!hit) {
        message_box(t, nullptr, text_ref(T_SEARCH), ALIGN_CENTER, text_ref(T_SEARCH_STRING_NOT_FOUND), nullptr, 1,
                    text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
        return;
    }
    lm->current = lm->top = hit;
    lm->current_row = 0;
    // The match can lie in closed folders. All folders around it are opened before drawing,
    // because the drawing starts from top and assumes that top is shown.
    if (lm->is_tree)
        for (list_entry *p = hit->parent; p && p != lm->head; p = p->parent) p->flags |= list_item_open;
    draw_all_rows(lm, dlg);
    draw_current_lines(lm, dlg, 0);
}

void search_ok(void *data, char *text, int direction) {
    list_box_data *d = static_cast<list_box_data *>(data);
    list_manager *lm = d->lm;
    // The list window can be gone or replaced when the box is answered, so the stored window is
    // compared before it is read. An empty text keeps the previous search.
    if (!*text || !lm->is_open || lm->manager_window != d->dlg) return;
    terminal *t = d->dlg->win->term;
    if (lm->search_text) mem_free(lm->search_text);
    lm->search_text = to_upcased_utf8(text, t && t->profile ? t->profile->charset : 0);
    // Remembered for the n and N keys, which repeat the search in this direction or against it.
    lm->search_direction = direction;
    list_search(lm, d->dlg, direction);
}

void search_forward_ok(void *data, char *text) { search_ok(data, text, 1); }
void search_backward_ok(void *data, char *text) { search_ok(data, text, -1); }

void open_search_box(list_manager *lm, dialog_window *dlg, int direction) {
    // The record has to outlive this call, so it is allocated and handed to the box in its owned
    // blocks.
    list_box_data *d = mem_calloc_record(list_box_data);
    d->lm = lm;
    d->dlg = dlg;
    input_field_dialog(dlg->win->term, owned_blocks_make(d, nullptr),
                       text_ref(direction == 1 ? T_SEARCH : T_SEARCH_BACKWARD), text_ref(T_SEARCH_FOR_TEXT), d,
                       lm->search_history, 4096, "", 0, 0, nullptr, text_ref(T_OK),
                       direction == 1 ? search_forward_ok : search_backward_ok, text_ref(T_CANCEL), nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Keys and mouse

int plain_key(const event *ev, int key) { return ev->x == key && !(ev->y & (KBD_CTRL | KBD_ALT)); }
int ctrl_key(const event *ev, int letter) { return ev->x == letter && (ev->y & KBD_CTRL); }

// 0 when the key was taken.
int list_key(list_manager *lm, dialog_window *dlg, event *ev) {
    if (ev->y & KBD_PASTE) return 0; // pasted text is no command
    // Taken before any move, since the marking keys below must act on the item the cursor is
    // leaving.
    list_entry *c = lm->current;
    if (lm->is_tree && (plain_key(ev, ' ') || plain_key(ev, '+') || plain_key(ev, '=') || plain_key(ev, '-'))) {
        if (c->flags & list_item_folder) {
            int open = c->flags & list_item_open;
            // Space turns the state round, plus and equals open, minus closes. These keys count as
            // taken even on an item that is no folder or is already in the wanted state.
            int want = ev->x == ' ' ? !open : ev->x != '-';
            // The open flag is a bit with the value 2, so it is reduced to 0 or 1 before the
            // comparison.
            if (want != !!open) {
                set_folder_open(lm, c, want);
                draw_all_rows(lm, dlg);
                draw_current_lines(lm, dlg, 0);
            }
        }
        return 0;
    }
    if (plain_key(ev, '/') || plain_key(ev, '?')) {
        open_search_box(lm, dlg, ev->x == '/' ? 1 : -1);
        return 0;
    }
    if (plain_key(ev, 'n') || plain_key(ev, 'N')) {
        // A direction not set yet is 0 and counts as forward. After a backward search, n goes on
        // backward and N goes forward.
        int d = lm->search_direction == -1 ? -1 : 1;
        list_search(lm, dlg, ev->x == 'n' ? d : -d);
        return 0;
    }
    if (ev->x == KBD_UP) {
        move_up(lm, dlg);
        return 0;
    }
    if (ev->x == KBD_DOWN) {
        move_down(lm, dlg);
        return 0;
    }
    if (plain_key(ev, 'i') || plain_key(ev, '*') || plain_key(ev, '8') || ev->x == KBD_INS) {
        if (c != lm->head) c->flags ^= list_item_selected;
        // The downward move redraws the row just left and so shows its new mark. On the last item
        // it draws nothing, so the row is drawn here.
        if (!move_down(lm, dlg)) draw_current_lines(lm, dlg, 0);
        return 0;
    }
    // The keys below can change the whole view, so they share one full redraw at the end. Any
    // other key clears this and returns 1, which leaves it to the dialog.
    int whole = 1;
    if (ev->x == KBD_HOME || ctrl_key(ev, 'A')) {
        // With the cursor on the head the view is at the top already.
        if (c != lm->head) go_home(lm);
    } else if (ev->x == KBD_END || ctrl_key(ev, 'E')) {
        go_end(lm);
    } else if (ev->x == KBD_PAGE_UP || ctrl_key(ev, 'B')) {
        if (c != lm->head) page_up(lm);
    } else if (ev->x == KBD_PAGE_DOWN || ctrl_key(ev, 'F')) {
        page_down(lm);
    } else {
        whole = 0;
    }
    if (!whole) return 1;
    draw_all_rows(lm, dlg);
    draw_current_lines(lm, dlg, 0);
    return 0;
}

list_entry *item_at_row(list_manager *lm, int row, int *found_row) {
    list_entry *item = lm->top;
    int r = 0;
    // Stops at the last shown item, so a click on the blank rows below the list picks that item.
    // The row handed back is the one it really stands in.
    while (r < row) {
        list_entry *next = next_visible_item(lm, item);
        if (next == lm->head) break;
        item = next;
        r++;
    }
    *found_row = r;
    return item;
}

// A drag along the scroll bar moves the view one row towards the pointer.
int scroll_bar_drag(list_manager *lm, dialog_window *dlg, event *ev) {
    int top = list_top(dlg), h = lm->height * menu_font_size, x = scroll_bar_left(dlg);
    // Returning 1 outside the bar leaves the event to others. Inside it the drag is taken even
    // when the view cannot move.
    if (ev->y < top || ev->y >= top + h || ev->x < x || ev->x > x + scroll_bar_width) return 1;
    last_mouse_y = ev->y;
    // Only the sign counts. With 40 shown items, a bar of 320 pixels and the pointer 80 pixels
    // down, the target is item 10; if top is at 4 the result is 6, and the view moves down by one
    // row.
    long wanted = static_cast<long>(visible_item_count(lm)) * (ev->y - top) / h - visible_item_index(lm, lm->top);
    if (wanted > 0) {
        list_entry *probe = lm->top;
        for (int i = 0; i < lm->height; i++) probe = next_visible_item(lm, probe);
        // The item below the view is the head, so the last item is on screen and there is nothing
        // to scroll to.
        if (probe == lm->head) return 0;
        lm->top = next_visible_item(lm, lm->top);
        // The cursor goes to the row that came into view: the bottom one here, the top one when
        // the view moves up.
        lm->current = probe;
        lm->current_row = lm->height - 1;
    } else if (wanted < 0 && lm->top != lm->head) {
        lm->top = prev_visible_item(lm, lm->top);
        lm->current = lm->top;
        lm->current_row = 0;
    } else {
        return 0;
    }
    draw_all_rows(lm, dlg);
    draw_current_lines(lm, dlg, 0);
    return 0;
}

int list_mouse(list_manager *lm, dialog_window *dlg, event *ev) {
    // The button and the action are packed into one word and are compared separately below.
    int button = static_cast<int>(ev->b & B_BUTTON), action = static_cast<int>(ev->b & B_ACTION);
    // The window reports a notch as a move, a terminal as a press.
    if (action != B_UP && button >= 8 && button <= 11) {
        last_mouse_y = ev->y;
        // Buttons 9 and 11 go down, 8 and 10 up. The wheel moves the cursor by one item, and the
        // view scrolls only when the cursor runs off an edge.
        if (button == 9 || button == 11)
            move_down(lm, dlg);
        else
            move_up(lm, dlg);
        return 0;
    }
    if (action == B_DRAG && button == B_MIDDLE) {
        // Each drag event moves the cursor one item at most, however far the mouse went, and the
        // stored position then follows the mouse.
        if (ev->y > last_mouse_y) move_down(lm, dlg);
        if (ev->y < last_mouse_y) move_up(lm, dlg);
        last_mouse_y = ev->y;
        return 0;
    }
    if (graphics_mode && action == B_DRAG && button == B_LEFT) return scroll_bar_drag(lm, dlg, ev);
    if (action != B_DOWN || (button != B_LEFT && button != B_RIGHT)) return 1;
    // Tested before the division, which rounds towards zero: with rows of 16 pixels, a click 5
    // pixels above the list would otherwise count as row 0.
    if (ev->y < list_top(dlg)) return 1;
    int row = (ev->y - list_top(dlg)) / row_height();
    if (row >= lm->height || ev->x < list_left(dlg) || ev->x >= list_left(dlg) + row_width(dlg)) return 1;
    last_mouse_y = ev->y;
    int found_row;
    list_entry *item = item_at_row(lm, row, &found_row);
    if (button == B_RIGHT && item != lm->head) item->flags ^= list_item_selected;
    lm->current = item;
    // The row found may be smaller than the row clicked, so the click's own row must not be stored
    // here.
    lm->current_row = found_row;
    // A left click opens or closes a folder only left of its text, on the indentation or the
    // folder mark. At depth 2 in text mode that is the first 15 cells of the row; a click further
    // right only moves the cursor.
    if (button == B_LEFT && lm->is_tree && (item->flags & list_item_folder) && item != lm->head) {
        int text_x = list_left(dlg) + (item->depth + 1) * element_size();
        if (ev->x < text_x) set_folder_open(lm, item, !(item->flags & list_item_open));
    }
    draw_all_rows(lm, dlg);
    draw_current_lines(lm, dlg, 0);
    return 0;
}

int list_window_event(dialog_window *dlg, event *ev) {
    list_manager *lm = manager_of(dlg);
    switch (ev->kind) {
    case EV_KBD: return list_key(lm, dlg, ev);
    case EV_MOUSE: return list_mouse(lm, dlg, ev);
    case EV_INIT:
    case EV_REDRAW:
    case EV_RESIZE:
    // These events need nothing from the list itself, so 1 hands them on to the dialog.
    case EV_ABORT: return 1;
    default: internal_error("Unknown event received: %d", ev->kind);
    }
}

void list_window_closed(dialog_window *dlg) {
    list_manager *lm = manager_of(dlg);
    // Search boxes and delete questions that are still open test is_open and manager_window, so
    // both are cleared here. The cursor, top and row stay for the next opening.
    lm->is_open = 0;
    lm->manager_window = nullptr;
    if (lm->search_text) mem_free(lm->search_text);
    lm->search_text = nullptr;
}

// The list area loses rows on a terminal too short for the whole window
// (the blank rows around the frame may fall off in text mode), down to one
// row; the cursor row stays on the list.
void fit_list_height(list_manager *lm, terminal *t, int button_rows) {
    // The client's height is saved once, before the first cut. Later layouts start from it again,
    // so the list grows back when the terminal does.
    if (!lm->full_height) lm->full_height = lm->height;
    int spare = graphics_mode ? 0 : 2;
    int fits = (t->height + spare - button_rows - dialog_box_extra_height()) / row_height();
    // With a full height of 17 and room for 15 the list gets 15 rows; with room for 20 it gets 17.
    // Room for less than one row still gives 1.
    lm->height = lm->full_height < fits ? lm->full_height : fits > 1 ? fits : 1;
    // Top moves down until the cursor fits: row 12 in a list cut to 10 rows takes three steps and
    // ends as row 9.
    while (lm->current_row > lm->height - 1) {
        lm->top = next_visible_item(lm, lm->top);
        lm->current_row--;
    }
}

void list_window_layout(dialog_window *dlg) {
    list_manager *lm = manager_of(dlg);
    terminal *t = dlg->win->term;
    // From here on list_redraw has a window to draw in; before the first layout it does nothing.
    lm->manager_window = dlg;
    dialog_item_state *buttons = dlg->items;
    int count = dlg->item_count;
    // The factor is 1 in text mode, so the width is in cells there and in pixels in graphics mode.
    int w = lm->width * row_height();
    // The buttons may widen the window beyond the list's own width. The terminal then limits it,
    // and the title has the last word.
    buttons_max_width(t, buttons, count, &w);
    if (w > t->width - dialog_box_margin()) w = t->width - dialog_box_margin();
    if (w <= 4) w = 5;
    w = dialog_fit_title(dlg, w);
    int rows = 0;
    // This first pass has no terminal and serves to measure: it adds the buttons' height to rows.
    // The width must be settled before it, and the list height can only be chosen after it.
    dialog_layout_buttons(dlg, nullptr, buttons, count, 0, &rows, w, nullptr, ALIGN_CENTER);
    // In a window the buttons keep half a row of space from the list.
    int gap = graphics_mode ? row_height() / 2 : 0;
    rows += gap;
    fit_list_height(lm, t, rows);
    dlg->width = w + dialog_box_margin();
    dlg->height = lm->height * row_height() + rows + dialog_box_extra_height();
    dialog_center(dlg);
    // The frame comes before the rows and the buttons, which are drawn on top of it. All three
    // depend on the position set by dialog_center.
    dialog_draw_frame(dlg);
    draw_list_rows(lm, dlg);
    int y = list_top(dlg) + lm->height * row_height() + gap;
    // The second pass places the buttons below the list, with the same width as in the first pass,
    // so they take the height measured there.
    dialog_layout_buttons(dlg, t, buttons, count, list_left(dlg), &y, w, nullptr, ALIGN_CENTER);
}

// ---------------------------------------------------------------------------
// Buttons

int list_button_goto(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    list_entry *c = lm->current;
    if (!lm->button_action) internal_error("list_button_goto: the list has no extra button");
    // The head and folders have nothing to act on, so the button does nothing there and the window
    // stays open.
    if (c == lm->head || (lm->is_tree && (c->flags & list_item_folder)) || c->next == c) return 0;
    // The action runs before the window closes, because the session is read from the window's spec
    // and the item from the open list.
    lm->button_action(session_of(dlg), c);
    close_window(dlg->win);
    return 0;
}

void start_new_item(dialog_window *dlg, int flags, void *data) {
    list_manager *lm = manager_of(dlg);
    list_entry *n = lm->new_item(data);
    // The client could not make an item, so no dialog opens.
    if (!n) return;
    // Null links mark the item as not in the list, so closing the dialog without OK can free it
    // through delete_item without unlinking.
    n->next = n->prev = nullptr;
    n->flags = static_cast<uint8_t>(flags);
    n->depth = 0;
    // The cursor item is passed along as the place to insert after. list_insert_new_item checks
    // that it still exists when OK comes.
    lm->edit_item(dlg, n, list_insert_new_item, lm->current, 1);
}

int list_button_add(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    // The client may have no default; the new item then starts without data, as a folder does.
    void *value = lm->default_value ? lm->default_value(session_of(dlg), 0) : nullptr;
    start_new_item(dlg, 0, value);
    return 0;
}

int list_button_add_folder(dialog_window *dlg, dialog_item_state *) {
    start_new_item(dlg, list_item_folder, nullptr);
    return 0;
}

int list_button_edit(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    if (lm->current == lm->head) return 0;
    // The dialog works on an unlinked copy, so closing it without OK leaves the listed item as it
    // was. On OK, list_replace_edited_item copies the fields back and frees the copy.
    list_entry *n = lm->new_item(nullptr);
    if (!n) return 0;
    n->next = n->prev = nullptr;
    lm->copy_item(lm->current, n);
    lm->edit_item(dlg, n, list_replace_edited_item, lm->current, 0);
    return 0;
}

void delete_confirmed(void *data) {
    list_box_data *d = static_cast<list_box_data *>(data);
    // The answer counts only while the same list window is still open. Whether the item still
    // exists is checked by list_delete_entry.
    if (d->lm->is_open && d->lm->manager_window == d->dlg) list_delete_entry(d->lm, d->item);
}

int list_button_delete(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    list_entry *c = lm->current;
    if (c == lm->head) return 0;
    terminal *t = dlg->win->term;
    char *s = lm->item_text(t, c, 0);
    // The name is put in quotes in a heap text of its own, so the item's text can be freed at
    // once. A missing text leaves an empty pair of quotes.
    char *quoted = copy_text("\"");
    concat_text(&quoted, s ? s : "");
    concat_text(&quoted, "\"");
    if (s) mem_free(s);
    list_box_data *d = mem_calloc_record(list_box_data);
    d->lm = lm;
    d->dlg = dlg;
    d->item = c;
    // The question stays open after this function returns, so its name text and its record are
    // handed over to it.
    owned_blocks *blocks = owned_blocks_make(quoted, d, nullptr);
    int pieces = ALIGN_CENTER | ALIGN_PIECES;
    // A folder with contents gets its own wording and has No as its first button, while the other
    // two questions put Yes first. In all three, Enter means Yes and Escape means No.
    if (folder_has_contents(lm, c)) {
        message_box(t, blocks, text_ref(T_DELETE_FOLDER), pieces, text_ref(T_FOLDER), " ", quoted, " ",
                    text_ref(T_IS_NOT_EMPTY_DO_YOU_REALLY_WANT_TO), nullptr, d, 2, text_ref(T_NO), nullptr,
                    BUTTON_ESCAPE, text_ref(T_YES), delete_confirmed, BUTTON_ENTER);
    } else if (lm->is_tree && (c->flags & list_item_folder)) {
        message_box(t, blocks, text_ref(T_DELETE_FOLDER), pieces, text_ref(T_ARE_YOU_SURE_TO_DELETE), " ",
                    text_ref(T_FOLDER_LC), " ", quoted, "?", nullptr, d, 2, text_ref(T_YES), delete_confirmed,
                    BUTTON_ENTER, text_ref(T_NO), nullptr, BUTTON_ESCAPE);
    } else {
        message_box(t, blocks, lm->delete_title, pieces, text_ref(T_ARE_YOU_SURE_TO_DELETE), " ", lm->item_word, " ",
                    quoted, "?", nullptr, d, 2, text_ref(T_YES), delete_confirmed, BUTTON_ENTER, text_ref(T_NO),
                    nullptr, BUTTON_ESCAPE);
    }
    return 0;
}

int list_button_move(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    // 0 means that no shown item was marked. Otherwise the move has already redrawn the list.
    if (!list_move_selected(lm))
        message_box(dlg->win->term, nullptr, text_ref(T_MOVE), ALIGN_CENTER,
                    text_ref(T_NO_ITEMS_SELECTED_NOTHING_TO_MOVE), nullptr, 1, text_ref(T_OK), nullptr,
                    BUTTON_ENTER | BUTTON_ESCAPE);
    return 0;
}

int list_button_unselect_all(dialog_window *dlg, dialog_item_state *) {
    list_manager *lm = manager_of(dlg);
    list_unselect_all(lm);
    // The model only clears the flags here, so the redraw is up to this function.
    draw_all_rows(lm, dlg);
    return 0;
}

void add_button(dialog_item_spec **slot, const char *label, dialog_item_function function, int flags) {
    // The slot moves on with each button, so a list without the optional ones leaves no gap in the
    // array.
    set_dialog_button((*slot)++, label, function, flags);
}

} // namespace

void list_manager_open_window(list_manager *lm, terminal *term, session *ses) {
    constexpr int most_buttons = 8;
    // The spec and its buttons share one zeroed block. There is room for 8 buttons, the number a
    // tree with an extra button uses, and one more entry that stays zero behind them. A further
    // button needs a larger most_buttons.
    long size = static_cast<long>(sizeof(dialog_spec)) + (most_buttons + 1L) * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->title = lm->window_title;
    spec->layout = list_window_layout;
    spec->event_hook = list_window_event;
    spec->abort_hook = list_window_closed;
    spec->user_data = ses;
    spec->user_data2 = lm;
    // The button array starts right behind the spec in the same block, so freeing the spec frees
    // both.
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    dialog_item_spec *b = spec->items;
    if (lm->button_action) add_button(&b, lm->button_label, list_button_goto, 0);
    if (lm->is_tree) add_button(&b, text_ref(T_FOLDER), list_button_add_folder, 0);
    add_button(&b, text_ref(T_ADD), list_button_add, 0);
    add_button(&b, text_ref(T_DELETE), list_button_delete, 0);
    add_button(&b, text_ref(T_EDIT), list_button_edit, 0);
    add_button(&b, text_ref(T_MOVE), list_button_move, 0);
    add_button(&b, text_ref(T_UNSELECT_ALL), list_button_unselect_all, 0);
    add_button(&b, text_ref(T_CLOSE), dialog_cancel, BUTTON_ESCAPE);
    // The block goes to the dialog as owned, since the spec is read for as long as the window
    // exists.
    open_dialog(term, spec, owned_blocks_make(spec, nullptr));
}

void list_redraw(list_manager *lm) {
    // The model calls this after each change, also when no window is open, so a missing window is
    // a normal case.
    if (!lm->manager_window) return;
    draw_all_rows(lm, lm->manager_window);
    // Drawn after the rows because this step also puts the terminal cursor on the current row.
    draw_current_lines(lm, lm->manager_window, 0);
}
