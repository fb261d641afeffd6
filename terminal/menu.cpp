// Popup menus and the main menu bar.
#include "terminal/menu.h"

#include <climits>
#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "terminal/dialog.h"
#include "terminal/graphics_terminal.h"
#include "terminal/menu_graphics.h"
#include "terminal/screen_output.h"

// Builds menus from arrays of entries, draws them on text and graphics terminals, and turns keys
// and mouse events into moves or a chosen entry's action. A popup or the bar lives in a window
// whose handler passes each event to its key, mouse or redraw function. Choices end in run_entry,
// which closes the open menus first unless the entry opens a further one. Menus cooperate through
// the window stack: drawing records an anchor where the next popup opens, and a popup hands events
// meant for a lower menu down by closing itself and forwarding them. The selected and
// first_visible fields carry the state between events.
const char menu_separator[] = "";

namespace {

// Both a null text and a translation that yields null become an empty string, so callers may
// measure or walk the result without a check.
const char *shown(const char *text, terminal *term) {
    const char *t = text ? translate_text(text, term) : "";
    return t ? t : "";
}

int cells(const char *text, terminal *term) { return terminal_text_columns(term, shown(text, term), -1); }

// The test compares addresses, not contents: only an entry whose hotkey pointer is menu_separator
// itself is skipped. Such an entry may still carry text, and then serves as a heading.
int selectable(const menu_entry *e) { return e->hotkey != menu_separator; }

int is_menu_window(const window *w) { return w->handler == popup_menu_event || w->handler == menu_bar_event; }

// The window list is circular and its head lies inside the terminal, so reaching the address of
// term->windows means that w was the bottom window. The head must not be used as a window.
window *window_below(window *w) {
    return w->next != static_cast<void *>(&w->term->windows) ? static_cast<window *>(w->next) : nullptr;
}

int below_is_bar(window *w) {
    window *b = window_below(w);
    return b && b->handler == menu_bar_event;
}

// The array ends at the first entry with a null text. A separator therefore needs a non-null text,
// or it would cut the menu short.
int count_entries(const menu_entry *entries) {
    int n = 0;
    while (entries[n].text) n++;
    return n;
}

// A key code (a character of the terminal's code page: a byte, or a code
// point on a UTF-8 terminal) among the hotkey letters.
int hotkey_holds(const char *hotkey, terminal *term, int key) {
    // The separator marker and a null hotkey match nothing, and neither does a zero or negative
    // key code.
    if (hotkey == menu_separator || !hotkey || key <= 0) return 0;
    if (terminal_cells_unicode(term)) {
        uint32_t upper = upcase_codepoint(static_cast<uint32_t>(key));
        for (const char *p = shown(hotkey, term); *p;) {
            uint32_t cp = utf8_decode_next(&p);
            if (!cp) break;
            if (upcase_codepoint(cp) == upper) return 1;
        }
        return 0;
    }
    // Only the key is folded to upper case on this path, so a hotkey letter has to be stored in
    // upper case to match. The UTF-8 path above folds both sides.
    int upper = ascii_upcase(key);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(shown(hotkey, term)); *p; p++)
        if (*p == upper) return 1;
    return 0;
}

// The cells of a menu text: one per byte, or on a UTF-8 terminal one per
// column.  A new array the caller frees; *count is set.
uint32_t *text_cells_of(terminal *t, const char *text, int *count) {
    int length = static_cast<int>(std::strlen(text));
    uint32_t *chars = mem_alloc_array(uint32_t, 2L * length + 1);
    if (terminal_cells_unicode(t)) {
        *count = utf8_to_cells(reinterpret_cast<const unsigned char *>(text), length, chars);
    } else {
        for (int i = 0; i < length; i++) chars[i] = static_cast<unsigned char>(text[i]);
        *count = length;
    }
    return chars;
}

// The letter must be given in upper case, since only the typed key is folded.
int ctrl_letter(const event *ev, char letter) {
    return ev->x > 0 && ev->x < 256 && ascii_upcase(ev->x) == letter && (ev->y & KBD_CTRL);
}

// Finishes the chosen entry: unless it opens a further menu, every menu at
// the top of the stack closes first.  The entry is copied before: closing a
// run-time menu frees its array.
void run_entry(terminal *term, const menu_entry *entry, void *menu_data) {
    menu_action action = entry->action;
    void *data = entry->action_data;
    if (!entry->submenu) {
        // The loop stops at the first window that is neither a popup nor a bar, so a dialog
        // beneath the menus stays open.
        for (window *top = top_window(term); top && is_menu_window(top); top = top_window(term)) close_window(top);
    }
    // The action runs after the closing loop, so a menu or dialog that it opens is not closed
    // along with the old ones.
    if (action) action(term, data, menu_data);
}

// ---------------------------------------------------------------------------
// Popup layout and movement

void popup_layout(popup_menu_state *m) {
    if (graphics_mode) return gfx_popup_layout(m);
    terminal *t = m->win->term;
    int width = 4;
    for (int i = 0; i < m->entry_count; i++) {
        const menu_entry *e = &m->entries[i];
        int right = cells(e->right_text, t);
        // The fixed 4 cells are a frame and a blank on each side; 2 more separate a right text. A
        // text of 10 cells with a right text of 6 gives 10 + 6 + 2 + 4 = 22.
        int w = cells(e->text, t) + right + (right ? 2 : 0) + 4;
        if (w > width) width = w;
    }
    if (width > t->width) width = t->width;
    int height = m->entry_count + 2;
    if (height > t->height) height = t->height;
    m->width = width;
    m->height = height;
    // The frame takes two rows, so five entries on a tall terminal give a height of 7 and 5
    // visible rows.
    m->visible_rows = height - 2;
    int x = m->wanted_x < 0 ? 0 : m->wanted_x;
    int y = m->wanted_y < 0 ? 0 : m->wanted_y;
    // A popup 22 wide wanted at column 70 of an 80-column terminal moves to column 58.
    if (x + width > t->width) x = t->width - width;
    if (y + height > t->height) y = t->height - height;
    m->x = x < 0 ? 0 : x;
    m->y = y < 0 ? 0 : y;
    if (terminal_is_braille(t)) {
        // Starting at -1 with two extra cells each way puts the frame just off the screen, so the
        // interior covers the whole Braille terminal and drawing can keep its usual offsets.
        m->x = m->y = -1;
        m->width = t->width + 2;
        m->height = t->height + 2;
        m->visible_rows = t->height;
    }
}

// Moves the selection by delta, skips entries that cannot be selected, and scrolls to keep the
// selection in view. A delta of 0 keeps the current entry and only adjusts the scrolling. The
// drawing is left to the caller.
void popup_menu_move(popup_menu_state *m, int delta) {
    int count = m->entry_count;
    // Up to two rows of context stay visible around the selection; 3 visible rows allow a margin
    // of 1, and 10 rows give the full 2.
    int margin = (m->visible_rows - 1) / 2;
    if (margin > 2) margin = 2;
    if (margin < 0) margin = 0;
    int sel = m->selected;
    int step = delta;
    // Clamped at an edge without finding a selectable entry (a heading at
    // the top, a separator at the end), the search turns back, so that Up
    // at the first selectable entry keeps it.
    for (int tries = 0;; tries++) {
        // The limit leaves room for a pass in each direction. Without it, a menu made only of
        // separators, or a delta of 0 on a separator, would loop forever. A selection of -1 then
        // means that nothing is selected.
        if (count <= 0 || tries > 2 * count + 1) {
            m->selected = -1;
            m->first_visible = 0;
            return;
        }
        sel += step;
        if (sel < 0) sel = 0;
        if (sel > count - 1) sel = count - 1;
        if (selectable(&m->entries[sel])) break;
        if ((step < 0 && sel == 0) || (step > 0 && sel == count - 1)) step = -step;
    }
    m->selected = sel;
    if (sel < m->first_visible + margin) m->first_visible = sel - margin;
    // With 10 visible rows, a margin of 2 and first_visible at 0, entry 7 needs no scrolling,
    // while entry 8 gives 8 + 2 - 10 + 1 = 1 and so keeps two rows below it.
    if (sel >= m->first_visible + m->visible_rows - margin - 1) m->first_visible = sel + margin - m->visible_rows + 1;
    if (m->first_visible > count - m->visible_rows) m->first_visible = count - m->visible_rows;
    // This clamp has to come last: when the menu has fewer entries than visible rows, the line
    // above leaves a negative value.
    if (m->first_visible < 0) m->first_visible = 0;
}

// ---------------------------------------------------------------------------
// Popup drawing

void draw_popup(terminal *t, void *data) {
    popup_menu_state *m = static_cast<popup_menu_state *>(data);
    if (graphics_mode) return gfx_draw_popup(t, m);
    int braille = terminal_is_braille(t);
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    screen_fill_rect(t, m->x + 1, m->y + 1, m->width - 2, m->height - 2, blank_cell | attribute);
    screen_draw_frame(t, m->x, m->y, m->width, m->height, attribute, 1);
    // This is the fallback anchor for when no selected row is drawn; the loop replaces it with the
    // right edge of the selected row, where a submenu then opens.
    set_window_anchor(m->win, m->x, m->y);
    int text_room = m->width - 4;
    for (int i = m->first_visible; i < m->entry_count && i < m->first_visible + m->visible_rows; i++) {
        const menu_entry *e = &m->entries[i];
        int row = m->y + 1 + (i - m->first_visible);
        int is_selected = i == m->selected;
        screen_cell a = attribute;
        if (is_selected) {
            a = dialog_attr_field;
            screen_fill_rect(t, m->x + 1, row, m->width - 2, 1, blank_cell | a);
            screen_set_cursor(t, m->x + (braille ? 2 : 1), row, t->width - 1, t->height - 1);
            set_window_anchor(m->win, m->x + m->width, row);
        }
        const char *text = shown(e->text, t);
        // A separator with text falls through and is drawn like an ordinary entry, but without a
        // highlighted letter, because hotkey_holds rejects its marker.
        if (e->hotkey == menu_separator && !*text) {
            screen_cell line = attribute | cell_frame;
            screen_put_cell(t, m->x, row, 0xC3 | line);
            for (int c = 1; c < m->width - 1; c++) screen_put_cell(t, m->x + c, row, 0xC4 | line);
            screen_put_cell(t, m->x + m->width - 1, row, 0xB4 | line);
            continue;
        }
        int length;
        uint32_t *chars = text_cells_of(t, text, &length);
        const char *right = shown(e->right_text, t);
        int right_length = terminal_text_columns(t, right, -1);
        // The right text may take at most the whole text room, and a popup narrower than its
        // borders leaves it none.
        int right_shown = right_length < text_room ? right_length : (text_room > 0 ? text_room : 0);
        if (braille) {
            screen_put_text(t, m->x + 4, row, text_room, text, a);
            for (int c = 0; c < length; c++) {
                if (hotkey_holds(e->hotkey, t, static_cast<int>(chars[c]))) {
                    // The Braille layout shows the matching hotkey letter in a column of its own
                    // before the text. With x at -1, the letter stands in column 1 and the text
                    // starts in column 3.
                    screen_put_cell(t, m->x + 2, row, cell_char_bits(chars[c]) | dialog_attr_bold);
                    break;
                }
            }
            screen_put_text(t, m->x + length + 6, row, -1, right, dialog_attr_bold);
            mem_free(chars);
            continue;
        }
        int highlighted = 0;
        int shown_cells = length < text_room ? length : text_room;
        // If the first cell cut off is the second half of a wide character, its first half is
        // dropped too, so that no half character is drawn at the edge.
        if (shown_cells > 0 && shown_cells < length && chars[shown_cells] == cell_wide_tail) shown_cells--;
        for (int c = 0; c < shown_cells; c++) {
            screen_cell ca = a;
            // Only the first matching letter is highlighted, and none on the selected row, which
            // already has the highlight colour throughout.
            if (!is_selected && !highlighted && hotkey_holds(e->hotkey, t, static_cast<int>(chars[c]))) {
                ca = dialog_attr_field;
                highlighted = 1;
            }
            screen_put_cell(t, m->x + 2 + c, row, cell_char_bits(chars[c]) | ca);
        }
        mem_free(chars);
        // A right text that is too long loses its beginning: with 12 columns and room for 8, the
        // bytes of the first 4 columns are skipped. It is drawn after the main text and so covers
        // it where the two meet.
        int skip = terminal_text_bytes_in_columns(t, right, right_length - right_shown);
        screen_put_text(t, m->x + m->width - 2 - right_shown, row, right_shown, right + skip, a);
    }
    if (braille && m->selected < 0) screen_set_cursor(t, m->x + 1, m->y + 1, m->x + 1, m->y + 1);
}

void redraw_popup(popup_menu_state *m) { draw_window_clipped(m->win, draw_popup, m); }

// The flags of the first entry decide who owns the array: zero means the caller keeps it, and
// nothing of it is freed. In an empty run-time menu the terminator is that first entry, so its
// array is still released.
void free_popup(popup_menu_state *m) {
    gfx_popup_free_split(m);
    menu_entry *entries = m->entries;
    if (!entries[0].free_flags) return;
    for (int i = 0; entries[i].text; i++) {
        if (entries[i].free_flags & MENU_FREE_TEXT) mem_free(const_cast<char *>(entries[i].text));
        if (entries[i].free_flags & MENU_FREE_RIGHT_TEXT) mem_free(const_cast<char *>(entries[i].right_text));
    }
    mem_free(entries);
}

// ---------------------------------------------------------------------------
// Popup input

void popup_key(popup_menu_state *m, window *w, event *ev) {
    if (ev->y & KBD_PASTE) return; // pasted text chooses nothing
    terminal *t = w->term;
    int key = ev->x;
    // This height counts the two frame rows, unlike visible_rows; the paging sums below depend on
    // that.
    int rows = graphics_mode && menu_font_size > 0 ? m->height / menu_font_size : m->height;
    int hotkey_matched = 0;
    if (key == KBD_LEFT || key == KBD_RIGHT) {
        // Directly above the bar, Left and Right belong to the bar, which moves to its
        // neighbouring entry. In a deeper popup, Left goes back one level and Right acts like
        // Enter.
        if (below_is_bar(w)) {
            close_window_and_forward(w, ev);
            return;
        }
        if (key == KBD_LEFT) {
            close_window(w);
            return;
        }
        menu_activate_entry(t, m);
        return;
    }
    if ((key <= KBD_F1 && key >= KBD_F12) || (ev->y & KBD_ALT)) {
        close_window_and_forward(w, ev);
        return;
    }
    if (key == KBD_ESC) {
        // Above the bar, Escape is passed on as well, so one press closes both the drop-down and
        // the bar.
        if (below_is_bar(w))
            close_window_and_forward(w, ev);
        else
            close_window(w);
        return;
    }
    if (key == KBD_UP) {
        popup_menu_move(m, -1);
    } else if (key == KBD_DOWN) {
        popup_menu_move(m, 1);
    } else if (key == KBD_HOME || ctrl_letter(ev, 'A')) {
        // Starting one step outside the list lets the move land on the first selectable entry,
        // even when the menu begins with a heading.
        m->selected = -1;
        popup_menu_move(m, 1);
    } else if (key == KBD_END || ctrl_letter(ev, 'E')) {
        m->selected = m->entry_count;
        popup_menu_move(m, -1);
    } else if (key == KBD_PAGE_UP || ctrl_letter(ev, 'B')) {
        // The move below adds the last step, so the selection travels one full page. With 10
        // visible rows, rows is 12: entry 20 becomes 11 here and 10 after the move.
        m->selected += 3 - rows;
        if (m->selected < -1) m->selected = -1;
        m->first_visible += 2 - rows;
        if (m->first_visible < 0) m->first_visible = 0;
        popup_menu_move(m, -1);
    } else if (key == KBD_PAGE_DOWN || ctrl_letter(ev, 'F')) {
        m->selected += rows - 3;
        if (m->selected > m->entry_count) m->selected = m->entry_count;
        m->first_visible += rows - 2;
        // The limit equals the entry count minus the visible rows. It can be negative for a short
        // menu, which popup_menu_move corrects.
        if (m->first_visible > m->entry_count - rows + 2) m->first_visible = m->entry_count - rows + 2;
        popup_menu_move(m, 1);
    } else if (key >= 33 && (key <= 255 || terminal_cells_unicode(t))) {
        // The search does not stop at a match, so when two entries share a letter the last one is
        // chosen.
        for (int i = 0; i < m->entry_count; i++) {
            if (hotkey_holds(m->entries[i].hotkey, t, key)) {
                m->selected = i;
                hotkey_matched = 1;
            }
        }
        if (hotkey_matched) popup_menu_move(m, 0);
    }
    // The redraw has to come before the activation, which may close this window and free its
    // entries.
    redraw_popup(m);
    if (hotkey_matched || key == KBD_ENTER || key == ' ') menu_activate_entry(t, m);
}

popup_menu_state *popup_of(window *w) {
    return w->handler == popup_menu_event ? static_cast<popup_menu_state *>(w->data) : nullptr;
}

void popup_mouse(popup_menu_state *m, window *w, event *ev) {
    // A wheel notch moves the selection as Up and Down do, wherever the
    // pointer stands.  A text terminal reports the notch as a press, the
    // X window as motion with a wheel button; tilting does nothing here.
    int button = ev->b & B_BUTTON;
    if (button >= B_WHEEL_UP) {
        // Releases of a wheel button are ignored, so a notch reported as press and release moves
        // only once.
        if (button <= B_WHEEL_UP + 3 && (ev->b & B_ACTION) != B_UP) {
            popup_menu_move(m, button & 1 ? 1 : -1);
            redraw_popup(m);
        }
        return;
    }
    if ((ev->b & B_ACTION) == B_MOVE) return;
    int release = (ev->b & B_ACTION) == B_UP;
    if (ev->x >= m->x && ev->x < m->x + m->width && ev->y >= m->y && ev->y < m->y + m->height) {
        int row;
        if (graphics_mode) {
            row = gfx_popup_row_at(m, ev->y);
            if (row < 0) return;
        } else {
            // The top and bottom frame rows belong to the popup but choose nothing, and a click on
            // them does not close it.
            if (ev->y < m->y + 1 || ev->y > m->y + m->height - 2) return;
            row = ev->y - (m->y + 1);
        }
        int index = row + m->first_visible;
        if (index < 0 || index >= m->entry_count || !selectable(&m->entries[index])) return;
        m->selected = index;
        popup_menu_move(m, 0);
        redraw_popup(m);
        // A press only selects; the release activates the entry under the pointer at that moment,
        // so the user can press, drag and let go on another entry.
        if (release) menu_activate_entry(w->term, m);
        return;
    }
    // A click outside this popup may belong to any menu below it. Closing and forwarding gives the
    // next window the same event, and a popup there repeats this test, so the upper menus close
    // one by one.
    for (window *b = window_below(w); b; b = window_below(b)) {
        popup_menu_state *p = popup_of(b);
        if (graphics_mode) {
            menu_bar_state *bar = b->handler == menu_bar_event ? static_cast<menu_bar_state *>(b->data) : nullptr;
            if ((p && gfx_popup_interior_holds(p, ev->x, ev->y)) || (bar && ev->y < menu_font_size)) {
                close_window_and_forward(w, ev);
                return;
            }
            continue;
        }
        if ((p && ev->x > p->x && ev->x < p->x + p->width - 1 && ev->y > p->y && ev->y < p->y + p->height - 1) ||
            (b->handler == menu_bar_event && ev->y == 0)) {
            close_window_and_forward(w, ev);
            return;
        }
    }
    // The highlighted row of a menu further below is where the pointer
    // came from; a press there must not close this menu.
    if (graphics_mode)
        for (window *b = window_below(w); b; b = window_below(b)) {
            popup_menu_state *p = popup_of(b);
            if (p && gfx_popup_selected_row_holds(p, ev->x, ev->y)) return;
        }
    // Only a press outside dismisses the menu; a release there is ignored.
    if ((ev->b & B_ACTION) == B_DOWN) close_window_and_forward(w, ev);
}

// ---------------------------------------------------------------------------
// The bar

// Text mode: each entry stands between two blank pairs from column 2.  A
// bar that would run past the right edge in that form (long translations on
// a narrow terminal) starts at column 0 with one blank on each side of an
// entry, or at last with only one blank after it, so that every entry stays
// whole where it can and can be seen and clicked.
int bar_width_with(int text_columns, int padding) { return padding ? text_columns + 2 * padding : text_columns + 1; }

int bar_start_column(int padding) { return padding == 2 ? 2 : 0; }

// Tries the widest spacing first and returns the first that fits; the least one is returned
// without a test. Ten entries of 6 columns need 2 + 10 * 10 = 102 cells at padding 2 but exactly
// 80 at padding 1, so an 80-column terminal uses 1. Drawing and mouse handling both call this,
// which keeps clicks aligned with the picture.
int bar_padding(const menu_bar_state *bar, terminal *t) {
    int padding = 2;
    // A Braille terminal writes each entry's hotkey into its leading blank.
    int least = terminal_is_braille(t) ? 1 : 0;
    for (; padding > least; padding--) {
        int total = bar_start_column(padding);
        for (int i = 0; i < bar->entry_count; i++) total += bar_width_with(cells(bar->entries[i].text, t), padding);
        if (total <= t->width) break;
    }
    return padding;
}

int bar_entry_width(const menu_entry *e, terminal *t, int padding) {
    return graphics_mode ? gfx_bar_entry_width(e, t) : bar_width_with(cells(e->text, t), padding);
}

void draw_bar(terminal *t, void *data) {
    menu_bar_state *bar = static_cast<menu_bar_state *>(data);
    if (graphics_mode) return gfx_draw_bar(t, bar);
    int braille = terminal_is_braille(t);
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    screen_fill_rect(t, 0, 0, t->width, 1, blank_cell | attribute);
    int padding = bar_padding(bar, t);
    int column = bar_start_column(padding);
    for (int i = 0; i < bar->entry_count; i++) {
        const menu_entry *e = &bar->entries[i];
        const char *text = shown(e->text, t);
        int length = terminal_text_columns(t, text, -1);
        screen_cell a = attribute;
        if (i == bar->selected) {
            a = dialog_attr_field;
            bar->selected_column = column;
            screen_fill_rect(t, column, 0, bar_width_with(length, padding), 1, blank_cell | a);
            screen_set_cursor(t, column, 0, t->width - 1, t->height - 1);
            // The anchor lies one row below the entry, so its drop-down opens right under the bar.
            set_window_anchor(bar->win, column, 1);
        }
        screen_put_text(t, column + padding, 0, length, text, a);
        if (braille) {
            int n;
            uint32_t *chars = text_cells_of(t, text, &n);
            for (int c = 0; c < n; c++) {
                if (hotkey_holds(e->hotkey, t, static_cast<int>(chars[c]))) {
                    screen_put_cell(t, column, 0, cell_char_bits(chars[c]) | dialog_attr_bold);
                    break;
                }
            }
            mem_free(chars);
        }
        column += bar_width_with(length, padding);
    }
}

void redraw_bar(menu_bar_state *bar) { draw_window_clipped(bar->win, draw_bar, bar); }

void bar_key(menu_bar_state *bar, window *w, event *ev, int forward) {
    if (ev->y & KBD_PASTE) return; // pasted text chooses nothing
    terminal *t = w->term;
    int key = ev->x;
    int n = bar->entry_count;
    if (key == ' ' || key == KBD_ENTER || key == KBD_UP || key == KBD_DOWN || key == KBD_PAGE_UP ||
        key == KBD_PAGE_DOWN || ctrl_letter(ev, 'B') || ctrl_letter(ev, 'F')) {
        menu_bar_activate(t, bar);
        return;
    }
    if (key == KBD_LEFT || key == KBD_RIGHT) {
        // Adding n - 1 instead of subtracting 1 keeps the remainder non-negative: with 5 entries,
        // Left from 0 gives (0 + 4) % 5 = 4. The check on n avoids a division by zero.
        if (n > 0) bar->selected = (bar->selected + (key == KBD_LEFT ? n - 1 : 1)) % n;
        redraw_bar(bar);
        // For a forwarded key the new entry is opened at once, so Left and Right in a drop-down
        // walk from menu to menu.
        if (forward) menu_bar_activate(t, bar);
        return;
    }
    if (key == KBD_HOME || ctrl_letter(ev, 'A')) {
        bar->selected = 0;
        redraw_bar(bar);
        return;
    }
    if (key == KBD_END || ctrl_letter(ev, 'E')) {
        bar->selected = n > 0 ? n - 1 : 0;
        redraw_bar(bar);
        return;
    }
    if (key >= 33 && (key <= 255 || terminal_cells_unicode(t))) {
        int matched = 0;
        for (int i = 0; i < n; i++) {
            if (hotkey_holds(bar->entries[i].hotkey, t, key)) {
                bar->selected = i;
                matched = 1;
            }
        }
        // A printable key that matches no entry is consumed here and leaves the bar open, whereas
        // other unknown keys close it and are passed on.
        redraw_bar(bar);
        if (matched) menu_bar_activate(t, bar);
        return;
    }
    if (key == KBD_ESC)
        close_window(w);
    else
        close_window_and_forward(w, ev);
}

void bar_mouse(menu_bar_state *bar, window *w, event *ev) {
    // A wheel notch steps to the neighbouring entry as Left and Right do,
    // wherever the pointer stands; it is no press, so it opens nothing and
    // leaves the bar open.  Tilting does nothing here.
    int button = ev->b & B_BUTTON;
    if (button >= B_WHEEL_UP) {
        int n = bar->entry_count;
        if (button <= B_WHEEL_UP + 3 && (ev->b & B_ACTION) != B_UP && n > 0) {
            bar->selected = (bar->selected + (button & 1 ? 1 : n - 1)) % n;
            redraw_bar(bar);
        }
        return;
    }
    if ((ev->b & B_ACTION) == B_MOVE) return;
    terminal *t = w->term;
    if (graphics_mode ? ev->y >= menu_font_size : ev->y != 0) {
        // A press below the bar closes it and goes on to the window beneath; a release there does
        // nothing.
        if ((ev->b & B_ACTION) == B_DOWN) close_window_and_forward(w, ev);
        return;
    }
    int padding = graphics_mode ? 2 : bar_padding(bar, t);
    int column = graphics_mode ? 16 : bar_start_column(padding);
    for (int i = 0; i < bar->entry_count; i++) {
        int width = bar_entry_width(&bar->entries[i], t, padding);
        if (ev->x >= column && ev->x < column + width) {
            bar->selected = i;
            redraw_bar(bar);
            // An entry with a submenu opens already on the press, while one that runs an action
            // directly waits for the release.
            if ((ev->b & B_ACTION) == B_UP || bar->entries[i].submenu) menu_bar_activate(t, bar);
            return;
        }
        column += width;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Opening

window *popup_menu_open(terminal *term, menu_entry *entries, void *menu_data, int selected) {
    popup_menu_state *m = mem_calloc_record(popup_menu_state);
    m->entries = entries;
    m->entry_count = count_entries(entries);
    m->menu_data = menu_data;
    m->selected = selected;
    if (graphics_mode) gfx_popup_split_entries(m, term);
    add_window(term, popup_menu_event, m);
    // The handler fills in m->win on its first event, so this return value depends on add_window
    // having delivered one.
    return m->win;
}

window *popup_menu_open_first(terminal *term, menu_entry *entries, void *menu_data) {
    return popup_menu_open(term, entries, menu_data, 0);
}

// An index of -1 opens the bar with the first entry selected and no drop-down. Any other index
// selects that entry and sends the bar an Enter, which activates it.
void menu_bar_open(terminal *term, void *menu_data, menu_entry *entries, int index) {
    menu_bar_state *bar = mem_calloc_record(menu_bar_state);
    bar->entries = entries;
    bar->entry_count = count_entries(entries);
    bar->menu_data = menu_data;
    bar->selected = index == -1 ? 0 : index;
    add_window(term, menu_bar_event, bar);
    if (index != -1) {
        event enter = {EV_KBD, KBD_ENTER, 0, 0};
        bar->win->handler(bar->win, &enter, 0);
    }
}

// Creates an empty menu that holds only the terminator. The flags are stored there so that
// menu_insert can hand them to each entry it adds; with zero flags, free_popup will not release
// the array.
menu_entry *menu_new(int free_flags) {
    menu_entry *m = mem_calloc_array(menu_entry, 1);
    m[0].free_flags = free_flags;
    return m;
}

void menu_insert(menu_entry **menu, const char *text, const char *right_text, const char *hotkey, menu_action action,
                 void *action_data, int submenu, int position) {
    int n = count_entries(*menu);
    // Entries can only be appended: the position must be -1 or the current count.
    if (position != -1 && position != n) internal_error("invalid menu position %d", position);
    if (n >= INT_MAX / static_cast<int>(sizeof(menu_entry)) - 2) too_large_block(__FILE__, __LINE__);
    // Room is needed for the new entry and a new terminator, so a menu of 3 entries grows to 5
    // slots. The block may move, so the caller's pointer is updated at the end.
    menu_entry *m = static_cast<menu_entry *>(mem_realloc(*menu, (n + 2L) * static_cast<long>(sizeof(menu_entry))));
    // The flags must be read from the old terminator before the new entry overwrites it.
    int flags = m[n].free_flags;
    m[n] = {text, right_text, hotkey, action, action_data, submenu, flags};
    m[n + 1] = menu_entry{};
    m[n + 1].free_flags = flags;
    *menu = m;
}

// Looks for a code point in a UTF-8 text. Only ASCII letters match regardless of case; other
// characters have to be equal.
int hotkey_matches(const char *text, uint32_t codepoint) {
    if (!text) return 0;
    uint32_t wanted = codepoint < 128 ? static_cast<uint32_t>(ascii_upcase(static_cast<int>(codepoint))) : codepoint;
    for (const char *p = text; *p;) {
        uint32_t c = utf8_decode_next(&p);
        if (!c) continue;
        if (c < 128) c = static_cast<uint32_t>(ascii_upcase(static_cast<int>(c)));
        if (c == wanted) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Handlers

void popup_menu_event(window *win, event *ev, int) {
    popup_menu_state *m = static_cast<popup_menu_state *>(win->data);
    m->win = win;
    switch (ev->kind) {
    case EV_INIT:
    case EV_RESIZE:
    case EV_REDRAW: {
        int x, y;
        anchor_of_window_below(win, &x, &y);
        // A plain redraw repeats the layout only if the anchor below has moved or no layout has
        // been made yet. Opening and resizing always repeat it.
        if (ev->kind != EV_REDRAW || x != m->wanted_x || y != m->wanted_y || !m->width) {
            m->wanted_x = x;
            m->wanted_y = y;
            popup_layout(m);
        }
        // Stepping back and then forward keeps the same entry if it is selectable and otherwise
        // finds the next one. An initial selection of 0 on a heading thus ends on the first real
        // entry.
        m->selected--;
        popup_menu_move(m, 1);
        redraw_popup(m);
        break;
    }
    case EV_KBD: popup_key(m, win, ev); break;
    case EV_MOUSE: popup_mouse(m, win, ev); break;
    case EV_ABORT: free_popup(m); break;
    default: break;
    }
}

void menu_bar_event(window *win, event *ev, int forward) {
    menu_bar_state *bar = static_cast<menu_bar_state *>(win->data);
    bar->win = win;
    switch (ev->kind) {
    case EV_INIT:
    case EV_RESIZE:
        if (graphics_mode) set_window_area(win, 0, 0, win->term->width, menu_font_size);
        redraw_bar(bar);
        break;
    case EV_REDRAW: redraw_bar(bar); break;
    case EV_KBD: bar_key(bar, win, ev, forward); break;
    case EV_MOUSE: bar_mouse(bar, win, ev); break;
    default: break;
    }
}

void menu_activate_entry(terminal *term, popup_menu_state *menu) {
    // A selection of -1, left by popup_menu_move when nothing can be selected, makes Enter do
    // nothing.
    if (menu->selected < 0 || menu->selected >= menu->entry_count) return;
    const menu_entry *e = &menu->entries[menu->selected];
    if (!selectable(e)) return;
    menu_entry chosen = *e;
    run_entry(term, &chosen, menu->menu_data);
}

void menu_bar_activate(terminal *term, menu_bar_state *bar) {
    // An empty bar keeps its selection at 0, which this test rejects before the array is read.
    if (bar->selected < 0 || bar->selected >= bar->entry_count) return;
    const menu_entry *e = &bar->entries[bar->selected];
    if (!selectable(e)) return;
    menu_entry chosen = *e;
    run_entry(term, &chosen, bar->menu_data);
}
