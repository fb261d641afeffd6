// Dialog windows: item state, drawing, editing of fields, focus, validation
// and storing of values.
#include "terminal/dialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/charsets.h"
#include "core/console.h"
#include "core/event_loop.h"
#include "core/ui_texts.h"
#include "terminal/dialog_graphics.h"
#include "terminal/dialog_layout.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"
#include "terminal/screen_output.h"

void (*download_dialog_layout)(dialog_window *dlg);

namespace {

// The two kinds share editing, history and mouse handling; they differ in how display_dlg_item
// draws them.
int field_kind(int kind) { return kind == DIALOG_FIELD || kind == DIALOG_PASSWORD; }

// The letter must be given in upper case; the key may come in either case. The range test keeps
// codes outside a byte away from the comparison.
int ctrl_letter(const event *ev, char letter) {
    return ev->x > 0 && ev->x < 256 && ascii_upcase(ev->x) == letter && (ev->y & KBD_CTRL);
}

int text_length(const dialog_item_state *item) { return static_cast<int>(std::strlen(item->edit_buffer)); }

// A check box keeps its value as the raw bytes of an int at the start of the edit buffer.
// init_dialog_items allocates room for an int whatever the data length is, so this stays inside
// the block.
int read_int(const dialog_item_state *item) {
    int v;
    std::memcpy(&v, item->edit_buffer, sizeof v);
    return v;
}

void write_int(dialog_item_state *item, int v) { std::memcpy(item->edit_buffer, &v, sizeof v); }

// Where the block cursor goes when a window parks it.
void set_cursor(terminal *t, int x, int y, int park) {
    if (park)
        screen_set_cursor(t, x, y, t->width - 1, t->height - 1);
    else
        screen_set_cursor(t, x, y, x, y);
}

// Characters of a field: one byte on an 8-bit terminal, one UTF-8 sequence
// in graphics mode and on a UTF-8 terminal.
int utf8_field(const dialog_item_state *item) { return graphics_mode || item->utf8; }

// Positions are byte offsets. Over a two-byte UTF-8 character the step goes from 0 to 2, on an
// 8-bit terminal from 0 to 1.
int next_char_position(const dialog_item_state *item, const char *text, int position, int length) {
    if (position >= length) return length;
    if (utf8_field(item)) return utf8_next(text, position, length);
    return position + 1;
}

int previous_char_position(const dialog_item_state *item, const char *text, int position) {
    if (position <= 0) return 0;
    if (utf8_field(item)) return utf8_previous(text, position);
    return position - 1;
}

// The columns of a field's text from one byte position to another.
int field_text_columns(const dialog_item_state *item, int from, int to) {
    // The test also keeps a negative length away from utf8_columns, which would take it as "up to
    // the NUL" and measure the rest of the text.
    if (to <= from) return 0;
    if (!utf8_field(item)) return to - from;
    return utf8_columns(item->edit_buffer + from, to - from);
}

void delete_bytes(dialog_item_state *item, int from, int to) {
    int length = text_length(item);
    if (from < 0 || to > length || from >= to) return;
    // The extra byte moves the NUL along. Deleting bytes 1 to 3 of "abcdef" takes a cursor at 5
    // back to 3, and a cursor at 2, inside the removed part, to 1.
    std::memmove(item->edit_buffer + from, item->edit_buffer + to, static_cast<size_t>(length - to + 1));
    if (item->cursor > to)
        item->cursor -= to - from;
    else if (item->cursor > from)
        item->cursor = from;
}

// Inserts at the cursor when the text then still fits its buffer with the
// NUL; 1 when it did.
int insert_bytes(dialog_item_state *item, const char *bytes, int count) {
    int length = text_length(item);
    // All or nothing, so a UTF-8 sequence is not cut in half. With a data length of 10 and 7 bytes
    // of text, 2 more go in and 3 are refused.
    if (count <= 0 || static_cast<long>(length) + count >= item->spec->data_length) return 0;
    char *at = item->edit_buffer + item->cursor;
    std::memmove(at + count, at, static_cast<size_t>(length - item->cursor + 1));
    std::memcpy(at, bytes, static_cast<size_t>(count));
    item->cursor += count;
    return 1;
}

void copy_to_clipboard(terminal *t, const char *text, int count) {
    char *copy = copy_bytes(text, static_cast<size_t>(count));
    copy_text_to_clipboard(t, copy);
    mem_free(copy);
}

void paste_into_field(dialog_item_state *item, bool primary = false) {
    char *text = primary ? primary_read_field_text(0) : clipboard_read_field_text(0);
    if (!text) return;
    // A text too long for the room left is dropped whole and the field stays as it was.
    insert_bytes(item, text, static_cast<int>(std::strlen(text)));
    mem_free(text);
}

// Carries the arguments of display_dlg_item through the single data pointer of
// draw_window_clipped. It lives on the stack of redraw_dialog_item, so it must not be kept beyond
// that call.
struct item_drawing {
    dialog_window *dlg;
    dialog_item_state *item;
    int selected;
};

void draw_one_item(terminal *, void *data) {
    item_drawing *d = static_cast<item_drawing *>(data);
    display_dlg_item(d->dlg, d->item, d->selected);
}

void draw_items_of(terminal *t, void *dlg) { draw_dialog_items(t, static_cast<dialog_window *>(dlg)); }
void redraw_dialog_of(terminal *t, void *dlg) { redraw_dialog(t, static_cast<dialog_window *>(dlg)); }

void redraw_whole_dialog(dialog_window *dlg) { draw_window_clipped(dlg->win, redraw_dialog_of, dlg); }

// Needs a dialog with items and a valid index. The old item is drawn first and the new one last,
// so that the cursor ends up in the item that now has the focus.
void give_focus(dialog_window *dlg, int index) {
    int old = dlg->selected;
    dlg->selected = index;
    redraw_dialog_item(dlg, &dlg->items[old], 0);
    redraw_dialog_item(dlg, &dlg->items[index], 1);
}

// Dialogs that show a text to read (message boxes) let a Braille terminal
// read it row by row.
int is_reading_dialog(dialog_window *dlg) {
    // The layout function itself tells which kind of dialog this is. The null test keeps a missing
    // layout from matching download_dialog_layout while that is unset.
    void (*layout)(dialog_window *) = dlg->spec->layout;
    return terminal_is_braille(dlg->win->term) &&
           (layout == message_box_layout || (layout && layout == download_dialog_layout));
}

// The row of the first item (the first button), from the box's top.
int first_item_row(dialog_window *dlg) {
    return dlg->item_count ? dlg->items[0].y - dlg->y : dlg->height - 1;
}

// Reading position r stands for row r + 3 of the box. With the first item on row 10, End goes to
// 6, which is row 9, the last one above the items. Down and Page Down can reach 7, one past the
// text; redraw_dialog then no longer places the reading cursor, and it stays at the focused item.
// Gives 0 for keys that are not for reading.
int reading_key(dialog_window *dlg, event *ev) {
    int b = first_item_row(dlg);
    int &r = dlg->reading_position;
    if (ev->x == KBD_UP) {
        if (r > 0) r--;
    } else if (ev->x == KBD_DOWN) {
        if (r < b - 3) r++;
    } else if (ev->x == KBD_HOME || ctrl_letter(ev, 'A') || ev->x == KBD_PAGE_UP || ctrl_letter(ev, 'B')) {
        r = 0;
    } else if (ev->x == KBD_END || ctrl_letter(ev, 'E')) {
        r = b - 4 > 0 ? b - 4 : 0;
    } else if (ev->x == KBD_PAGE_DOWN || ctrl_letter(ev, 'F')) {
        r = b - 3 > 0 ? b - 3 : 0;
    } else {
        return 0;
    }
    redraw_whole_dialog(dlg);
    return 1;
}

// The keys of a selected text or password field: 0 when the key is not
// the field's, 1 when it changed something to redraw, 2 when nothing is to
// be redrawn.
int field_key(dialog_window *dlg, dialog_item_state *item, event *ev) {
    int length = text_length(item);
    char *text = item->edit_buffer;
    list_head *head = &item->history_copy;
    // A pasted line break ends no dialog; only the text goes in.
    if ((ev->y & KBD_PASTE) && ev->x < 32) return 2;
    if (ev->x == KBD_UP) {
        // The list head stands for "no entry recalled". When there is no older entry the 0 hands
        // the key on to dialog_key, which moves the focus to the previous item instead.
        void *older = item->history_position == head ? head->prev
                                                     : static_cast<history_entry *>(item->history_position)->prev;
        if (older == head) return 0;
        item->history_position = older;
        recall_history_entry(item);
        return 1;
    }
    if (ev->x == KBD_DOWN) {
        if (item->history_position == head) return 0;
        // Stepping past the last entry lands on the head, which recall_history_entry shows as an
        // empty field; what was typed before the recall does not come back.
        item->history_position = static_cast<history_entry *>(item->history_position)->next;
        recall_history_entry(item);
        return 1;
    }
    // Right and Left belong to the field even at the ends of its text, so they do not move the
    // focus from here.
    if (ev->x == KBD_RIGHT) {
        item->cursor = next_char_position(item, text, item->cursor, length);
        return 1;
    }
    if (ev->x == KBD_LEFT) {
        item->cursor = previous_char_position(item, text, item->cursor);
        return 1;
    }
    if (ev->x == KBD_HOME || ctrl_letter(ev, 'A')) {
        item->cursor = 0;
        return 1;
    }
    if (ev->x == KBD_END || ctrl_letter(ev, 'E')) {
        item->cursor = length;
        return 1;
    }
    if (ev->x >= 32 && !(ev->y & (KBD_CTRL | KBD_ALT))) {
        if (utf8_field(item)) {
            const char *bytes = utf8_encode(static_cast<uint32_t>(ev->x));
            insert_bytes(item, bytes, static_cast<int>(std::strlen(bytes)));
        } else if (ev->x < 256) {
            char byte = static_cast<char>(ev->x);
            insert_bytes(item, &byte, 1);
        }
        // The key counts as used even when nothing went in. A letter typed into a full field must
        // not go on to dialog_key, where it could press the button whose label starts with it.
        return 1;
    }
    if (ev->x == KBD_BS) {
        if (item->cursor > 0) delete_bytes(item, previous_char_position(item, text, item->cursor), item->cursor);
        return 1;
    }
    if (ev->x == KBD_DEL || ctrl_letter(ev, 'D')) {
        delete_bytes(item, item->cursor, next_char_position(item, text, item->cursor, length));
        return 1;
    }
    if (ctrl_letter(ev, 'U')) {
        // Copied before the delete, since the source is the field's own buffer.
        copy_to_clipboard(dlg->win->term, text, item->cursor);
        delete_bytes(item, 0, item->cursor);
        item->cursor = 0;
        return 1;
    }
    if (ctrl_letter(ev, 'K')) {
        copy_to_clipboard(dlg->win->term, text + item->cursor, length - item->cursor);
        // Ending the text at the cursor removes the rest, and the cursor is then at the new end
        // without being moved.
        text[item->cursor] = 0;
        return 1;
    }
    if ((ev->x == KBD_INS && (ev->y & KBD_CTRL)) || ctrl_letter(ev, 'Z')) {
        copy_to_clipboard(dlg->win->term, text, length);
        // The text did not change, so there is nothing to redraw.
        return 2;
    }
    if (ctrl_letter(ev, 'X')) {
        copy_to_clipboard(dlg->win->term, text, length);
        text[0] = 0;
        item->cursor = 0;
        return 1;
    }
    if (ctrl_letter(ev, 'V') || (ev->x == KBD_INS && (ev->y & KBD_SHIFT))) {
        paste_into_field(item);
        return 1;
    }
    if (ctrl_letter(ev, 'W')) {
        complete_from_history(dlg->win->term, &item->history_copy, dlg->win);
        return 1;
    }
    return 0;
}

void focus_and_activate(dialog_window *dlg, int index) {
    // The focus moves first because the action may close the dialog, after which dlg must not be
    // used.
    give_focus(dlg, index);
    activate_dialog_item(dlg, &dlg->items[index]);
}

void move_focus(dialog_window *dlg, int step) {
    // A single item leaves nowhere to go, but on a Braille terminal the key still has to bring the
    // cursor out of the text and to that item.
    if (dlg->item_count <= 1 && !terminal_is_braille(dlg->win->term)) return;
    if (terminal_is_braille(dlg->win->term)) {
        // The first position past the text, the same bound that reading_key uses, so redraw_dialog
        // leaves the cursor with the item.
        int past = first_item_row(dlg) - 3;
        dlg->reading_position = past > 0 ? past : 0;
    }
    int n = dlg->item_count;
    // Adding n keeps the remainder from going negative: of 3 items, a step back from 0 gives (0 -
    // 1 + 3) % 3 = 2. dialog_key returns early for a dialog without items, so n is not 0 here.
    give_focus(dlg, (dlg->selected + step + n) % n);
}

void dialog_key(dialog_window *dlg, event *ev) {
    // Pasted characters must not press buttons or move the focus; a selected field has had its
    // chance at them in field_key.
    if (ev->y & KBD_PASTE) return;
    terminal *t = dlg->win->term;
    if (!dlg->item_count) return;
    dialog_item_state *item = &dlg->items[dlg->selected];
    int kind = item->spec->kind;
    if (kind == DIALOG_CHECKBOX || kind == DIALOG_BUTTON) {
        // Space works on both kinds. Enter on a check box is not taken here and goes on to the
        // button marked BUTTON_ENTER below.
        if ((ev->x == KBD_ENTER && kind == DIALOG_BUTTON) || ev->x == ' ') {
            activate_dialog_item(dlg, item);
            return;
        }
    }
    // The first byte of the translated label is the button's key, and the first button that
    // matches wins. Modifiers are not looked at, so Alt with the letter also works from inside a
    // text field, where the plain letter is typed as text.
    if (ev->x > 32) {
        for (int i = 0; i < dlg->item_count; i++) {
            dialog_item_state *b = &dlg->items[i];
            if (b->spec->kind != DIALOG_BUTTON) continue;
            const char *label = translate_text(b->spec->label, t);
            if (label && *label && ascii_upcase(static_cast<unsigned char>(*label)) == ascii_upcase(ev->x)) {
                focus_and_activate(dlg, i);
                return;
            }
        }
    }
    if (ev->x == KBD_ENTER || ev->x == KBD_ESC) {
        // A button's group holds these flags. When no button carries the wanted one, the key does
        // nothing.
        int flag = ev->x == KBD_ENTER ? BUTTON_ENTER : BUTTON_ESCAPE;
        for (int i = 0; i < dlg->item_count; i++) {
            if (dlg->items[i].spec->kind == DIALOG_BUTTON && (dlg->items[i].spec->group & flag)) {
                focus_and_activate(dlg, i);
                return;
            }
        }
        return;
    }
    // Tab with any modifier goes backwards through the branch below, not just Shift+Tab.
    if ((ev->x == KBD_TAB && !ev->y) || ev->x == KBD_DOWN || ev->x == KBD_RIGHT) {
        move_focus(dlg, 1);
    } else if (ev->x == KBD_TAB || ev->x == KBD_UP || ev->x == KBD_LEFT) {
        move_focus(dlg, -1);
    }
}

void init_dialog_items(dialog_window *dlg) {
    for (int i = 0; i < dlg->item_count; i++) {
        dialog_item_state *item = &dlg->items[i];
        dialog_item_spec *spec = &dlg->spec->items[i];
        // Filling in spec and the list head is also what lets free_dialog_items tell a prepared
        // item from one that never got here.
        std::memset(item, 0, sizeof *item);
        item->spec = spec;
        item->utf8 = dlg->win && terminal_cells_unicode(dlg->win->term);
        init_list(item->history_copy);
        item->history_position = &item->history_copy;
        // Room for an int and a NUL beyond the data, so that a short or
        // unterminated buffer never makes the dialog read past its end.
        long length = spec->data_length > 0 ? spec->data_length : 0;
        item->edit_buffer = static_cast<char *>(mem_calloc(length + static_cast<long>(sizeof(int)) + 1));
        // Editing works on this copy. The caller's data changes when dialog_store_values runs, so
        // a cancelled dialog leaves it as it was.
        if (length && spec->data) std::memcpy(item->edit_buffer, spec->data, static_cast<size_t>(length));
        if (spec->kind == DIALOG_CHECKBOX) {
            int v = read_int(item);
            // With a group the box is one choice of several, checked when the stored int equals
            // its own value; without one any nonzero int checks it.
            item->checked = spec->group ? v == spec->value : v != 0;
        }
        if (field_kind(spec->kind)) {
            // Keeps the text to data_length - 1 bytes even when the caller's data has no NUL. The
            // next line covers a data length of 0.
            if (length) item->edit_buffer[length - 1] = 0;
            item->edit_buffer[length] = 0;
            if (spec->history) {
                history_entry *e;
                // The field gets its own copies, so stepping through them and the menu of
                // completions do not depend on the shared history staying unchanged while the
                // dialog is open. free_dialog_items frees them.
                foreach (history_entry, e, spec->history->entries) {
                    size_t n = std::strlen(e->text);
                    history_entry *copy =
                        static_cast<history_entry *>(mem_alloc(static_cast<long>(offsetof(history_entry, text) + n + 1)));
                    std::memcpy(copy->text, e->text, n + 1);
                    add_to_list(item->history_copy, copy);
                }
            }
            item->cursor = text_length(item);
        }
    }
    dlg->selected = 0;
}

void free_dialog_items(dialog_window *dlg) {
    for (int i = 0; i < dlg->item_count; i++) {
        dialog_item_state *item = &dlg->items[i];
        if (item->edit_buffer) mem_free(item->edit_buffer);
        item->edit_buffer = nullptr;
        // An item without a spec was never prepared, for example because the hook held back
        // EV_INIT; its list head is still all zero and cannot be walked.
        if (item->spec) free_list(history_entry, item->history_copy);
    }
}

// Gives 1, the validators' answer for a rejected value, so that they can return this call
// directly. Its one button answers both Enter and Escape.
int message_for_rejection(dialog_window *dlg, int title, int text) {
    message_box(dlg->win->term, nullptr, text_ref(title), ALIGN_CENTER, text_ref(text), nullptr, 1, text_ref(T_CANCEL),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
    return 1;
}

int check_integer_range(dialog_window *dlg, dialog_item_state *item, int base) {
    const char *text = item->edit_buffer;
    char *end;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    long v = std::strtol(text, &end, base);
    if (!*text || end == text || *end) return message_for_rejection(dlg, T_BAD_NUMBER, T_NUMBER_EXPECTED_IN_FIELD);
    // For a number field, group is the lowest and value the highest number allowed, both included.
    // With 1 and 100, "0" is out of range, while "12a" has already failed above because the parse
    // stops at the "a".
    if (errno == ERANGE || v < item->spec->group || v > item->spec->value)
        return message_for_rejection(dlg, T_BAD_NUMBER, T_NUMBER_OUT_OF_RANGE);
    return 0;
}

} // namespace

int terminal_is_braille(terminal *term) { return term && term->profile && term->profile->braille; }

// ---------------------------------------------------------------------------
// Opening and events

void open_dialog(terminal *term, dialog_spec *spec, owned_blocks *owned) {
    long count = 0;
    while (spec->items && spec->items[count].kind != DIALOG_END) count++;
    long header = static_cast<long>(sizeof(dialog_window));
    // Checked before the multiplication below, so the size cannot overflow and the count fits the
    // int it is stored in.
    if (count > (LONG_MAX - header) / static_cast<long>(sizeof(dialog_item_state)) || count > INT_MAX)
        too_large_block(__FILE__, __LINE__);
    dialog_window *dlg =
        static_cast<dialog_window *>(mem_calloc(header + count * static_cast<long>(sizeof(dialog_item_state))));
    dlg->spec = spec;
    dlg->item_count = static_cast<int>(count);
    dlg->owned = owned;
    // The item states lie right behind the window structure in the same block and need no free of
    // their own. They are zero until EV_INIT fills them.
    dlg->items = reinterpret_cast<dialog_item_state *>(dlg + 1);
    add_window(term, dialog_event, dlg);
}

void dialog_event(window *win, event *ev, int) {
    dialog_window *dlg = static_cast<dialog_window *>(win->data);
    // open_dialog does not have the window yet, so it is noted here, before the hook or a drawing
    // function needs it.
    dlg->win = win;
    // The hook sees every event, but the dialog's memory is freed at its
    // close whatever the hook answers.
    if (dlg->spec->event_hook && !dlg->spec->event_hook(dlg, ev) && ev->kind != EV_ABORT) return;
    switch (ev->kind) {
    case EV_INIT:
        init_dialog_items(dlg);
        redraw_whole_dialog(dlg);
        break;
    case EV_REDRAW:
    case EV_RESIZE: redraw_whole_dialog(dlg); break;
    case EV_KBD: {
        // The order decides who gets a key: first the reading of text, then the selected field,
        // then the dialog as a whole. In a reading dialog Up and Down therefore move the reading
        // row and not the focus.
        if (is_reading_dialog(dlg) && reading_key(dlg, ev)) break;
        if (dlg->item_count && field_kind(dlg->items[dlg->selected].spec->kind)) {
            dialog_item_state *item = &dlg->items[dlg->selected];
            int r = field_key(dlg, item, ev);
            if (r == 1) redraw_dialog_item(dlg, item, 1);
            if (r) break;
        }
        dialog_key(dlg, ev);
        break;
    }
    case EV_MOUSE: {
        if ((ev->b & B_ACTION) == B_MOVE) break;
        int middle_press = (ev->b & B_BUTTON) == B_MIDDLE && (ev->b & B_ACTION) == B_DOWN;
        for (int i = 0; i < dlg->item_count; i++) {
            // A release may have run a button's action, which can close
            // the dialog: nothing of it may be touched after that.
            if (dialog_mouse_hit(dlg, &dlg->items[i], ev)) {
                // A middle press runs no action, since activation waits for a release, so the
                // dialog is still there and the loop is merely left. A field that was hit now has
                // the focus and the cursor, and the paste below goes there.
                if (!middle_press) return;
                break;
            }
        }
        // A middle press beside the items also gets here and pastes into the field that already
        // had the focus.
        if (middle_press && dlg->item_count && field_kind(dlg->items[dlg->selected].spec->kind)) {
            paste_into_field(&dlg->items[dlg->selected], true);
            redraw_dialog_item(dlg, &dlg->items[dlg->selected], 1);
        }
        break;
    }
    case EV_ABORT:
        // The hook comes first, while the edit buffers and the owned blocks still exist for it to
        // read.
        if (dlg->spec->abort_hook) dlg->spec->abort_hook(dlg);
        free_dialog_items(dlg);
        owned_blocks_free(dlg->owned);
        dlg->owned = nullptr;
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void display_dlg_item(dialog_window *dlg, dialog_item_state *item, int selected) {
    if (graphics_mode) return gfx_display_dlg_item(dlg, item, selected);
    terminal *t = dlg->win->term;
    int braille = terminal_is_braille(t);
    switch (item->spec->kind) {
    case DIALOG_CHECKBOX:
        screen_put_text(t, item->x, item->y, 3, item->checked ? "[X]" : "[ ]",
                        braille ? dialog_attr_bold : dialog_attr_normal);
        if (selected) set_cursor(t, item->x + 1, item->y, 1);
        break;
    case DIALOG_FIELD:
    case DIALOG_PASSWORD: {
        int length = text_length(item);
        // The view starts at a character and keeps the cursor inside the
        // field's columns.
        if (item->cursor < item->view_offset) item->view_offset = item->cursor;
        if (item->view_offset < 0) item->view_offset = 0;
        // Text up to the cursor must be narrower than the field, which leaves a column for the
        // cursor itself. In a field 5 wide with the cursor at 7 in ASCII text, the view moves from
        // 0 to 3 and the cursor stands in column 4, the last one.
        while (item->view_offset < item->cursor &&
               field_text_columns(item, item->view_offset, item->cursor) >= item->width)
            item->view_offset = next_char_position(item, item->edit_buffer, item->view_offset, length);
        screen_cell attribute = braille ? dialog_attr_bold : dialog_attr_field;
        // Clears the whole width, so nothing of a longer text drawn before remains.
        screen_fill_rect(t, item->x, item->y, item->width, 1, blank_cell | attribute);
        if (item->view_offset < length) {
            const char *shown = item->edit_buffer + item->view_offset;
            char *stars = nullptr;
            if (item->spec->kind == DIALOG_PASSWORD) {
                // One star a character.
                int n = 0;
                for (int p = item->view_offset; p < length; p = next_char_position(item, item->edit_buffer, p, length)) n++;
                stars = static_cast<char *>(mem_alloc(n + 1));
                std::memset(stars, '*', static_cast<size_t>(n));
                stars[n] = 0;
                shown = stars;
            }
            screen_put_text(t, item->x, item->y, item->width, shown, attribute);
            if (stars) mem_free(stars);
        }
        int column = field_text_columns(item, item->view_offset, item->cursor);
        if (item->spec->kind == DIALOG_PASSWORD && utf8_field(item)) {
            // Counts characters, not their columns: a wide character takes two columns as text but
            // is drawn as one star.
            column = 0;
            for (int p = item->view_offset; p < item->cursor; p = next_char_position(item, item->edit_buffer, p, length))
                column++;
        }
        if (selected) set_cursor(t, item->x + column, item->y, 0);
        break;
    }
    case DIALOG_BUTTON: {
        screen_cell attribute = selected || braille ? dialog_attr_bold : dialog_attr_normal;
        const char *label = translate_text(item->spec->label, t);
        // The brackets add 4 columns, so a label of 6 makes a button of 10; dialog_mouse_hit uses
        // the same sum and must change together with this.
        int length = label ? terminal_text_columns(t, label, -1) : 0;
        screen_put_text(t, item->x, item->y, 2, "[ ", attribute);
        if (label) screen_put_text(t, item->x + 2, item->y, length, label, attribute);
        screen_put_text(t, item->x + 2 + length, item->y, 2, " ]", attribute);
        if (selected) set_cursor(t, item->x + 2, item->y, 1);
        break;
    }
    default: internal_error("display_dlg_item: unknown item: %d", item->spec->kind);
    }
    if (selected) set_window_anchor(dlg->win, item->x, item->y);
}

void redraw_dialog_item(dialog_window *dlg, dialog_item_state *item, int selected) {
    item_drawing d = {dlg, item, selected};
    draw_window_clipped(dlg->win, draw_one_item, &d);
}

void draw_dialog_items(terminal *, dialog_window *dlg) {
    for (int i = 0; i < dlg->item_count; i++) display_dlg_item(dlg, &dlg->items[i], i == dlg->selected);
}

void redraw_dialog(terminal *term, dialog_window *dlg) {
    // Runs at each redraw, before the items, which are then drawn over what it puts on the screen.
    // The spec must have a layout.
    dlg->spec->layout(dlg);
    draw_dialog_items(term, dlg);
    if (graphics_mode) return gfx_finish_dialog_redraw(dlg);
    // Done last to override the cursor set by the selected item. With the box at row 5 and reading
    // position 2 it goes to row 10.
    if (is_reading_dialog(dlg) && dlg->reading_position < first_item_row(dlg) - 3)
        set_cursor(term, dlg->x + 6, dlg->y + dlg->reading_position + 3, 0);
}

// ---------------------------------------------------------------------------
// Items

void activate_dialog_item(dialog_window *dlg, dialog_item_state *item) {
    switch (item->spec->kind) {
    case DIALOG_CHECKBOX:
        // Without a group the box stands alone and its int flips between 0 and 1.
        if (!item->spec->group) {
            item->checked = !item->checked;
            write_int(item, item->checked);
        } else {
            for (int i = 0; i < dlg->item_count; i++) {
                dialog_item_state *other = &dlg->items[i];
                if (other->spec->kind != DIALOG_CHECKBOX || other->spec->group != item->spec->group) continue;
                // The chosen value goes into the buffer of each box in the group. With values 0, 1
                // and 2, picking the last stores 2 in all three, so dialog_store_values writes the
                // same number whichever box it comes to last.
                write_int(other, item->spec->value);
                other->checked = 0;
                redraw_dialog_item(dlg, other, 0);
            }
            // The loop also unchecked the chosen box, so it is checked again here and then
            // redrawn.
            item->checked = 1;
        }
        redraw_dialog_item(dlg, item, 1);
        break;
    case DIALOG_BUTTON:
        // The action may close the dialog; it is the last thing done here.
        if (item->spec->function) item->spec->function(dlg, item);
        break;
    default: break;
    }
}

// Gives 1 when the event lies on the item, and by then has already acted on it: a field takes the
// cursor, another item the focus and, on release, its action runs. After a release the caller must
// not use the dialog any more.
int dialog_mouse_hit(dialog_window *dlg, dialog_item_state *item, event *ev) {
    int kind = item->spec->kind;
    if (graphics_mode) {
        if (!gfx_dialog_item_hit(dlg, item, ev)) return 0;
    } else if (ev->y != item->y) {
        return 0;
    }
    int width = 0;
    if (graphics_mode) {
        width = item->width;
    } else if (kind == DIALOG_CHECKBOX) {
        width = 3;
    } else if (field_kind(kind)) {
        width = item->width;
    } else if (kind == DIALOG_BUTTON) {
        const char *label = translate_text(item->spec->label, dlg->win->term);
        width = (label ? terminal_text_columns(dlg->win->term, label, -1) : 0) + 4;
    }
    if (ev->x < item->x || ev->x >= item->x + width) return 0;
    int index = static_cast<int>(item - dlg->items);
    if (field_kind(kind)) {
        int length = text_length(item);
        // Starts at the first character shown and passes those that end at or before the pointer.
        // Three columns into "abcdef" gives position 3; either half of a wide character gives the
        // position before it, and a point beyond the text gives its end.
        int cursor = item->view_offset;
        if (graphics_mode) {
            cursor = gfx_field_position_at(item, ev->x);
        } else {
            // The character under the pointer.
            while (cursor < length && field_text_columns(item, item->view_offset,
                                                         next_char_position(item, item->edit_buffer, cursor, length)) <=
                                          ev->x - item->x)
                cursor = next_char_position(item, item->edit_buffer, cursor, length);
        }
        item->cursor = cursor < length ? cursor : length;
        if (dlg->selected != index) {
            give_focus(dlg, index);
        } else {
            // The focus did not change, so give_focus would not be called and the new cursor place
            // has to be drawn here.
            redraw_dialog_item(dlg, item, 1);
        }
        return 1;
    }
    if (dlg->selected != index) give_focus(dlg, index);
    if ((ev->b & B_ACTION) == B_UP) activate_dialog_item(dlg, item);
    return 1;
}

int dialog_validate_all(dialog_window *dlg) {
    for (int i = 0; i < dlg->item_count; i++) {
        dialog_item_state *item = &dlg->items[i];
        int kind = item->spec->kind;
        // For these kinds the spec's function is a validator, where nonzero means rejected. A
        // button's function is its action and must not run here.
        if (kind != DIALOG_CHECKBOX && !field_kind(kind)) continue;
        if (!item->spec->function || !item->spec->function(dlg, item)) continue;
        // The first rejected item gets the focus, and the items after it are not checked in this
        // round.
        dlg->selected = i;
        draw_window_clipped(dlg->win, draw_items_of, dlg);
        return 1;
    }
    return 0;
}

void dialog_store_values(dialog_window *dlg) {
    for (int i = 0; i < dlg->item_count; i++) {
        dialog_item_state *item = &dlg->items[i];
        // Copies the full data length, not just up to the NUL; for a check box these are the bytes
        // of its int. Items without data, such as plain buttons, are passed over.
        if (item->spec->data_length > 0 && item->spec->data)
            std::memcpy(item->spec->data, item->edit_buffer, static_cast<size_t>(item->spec->data_length));
    }
}

int dialog_ok(dialog_window *dlg, dialog_item_state *) {
    if (dialog_validate_all(dlg)) return 1;
    dialog_store_values(dlg);
    // Called after the values are stored, so it sees the new ones, and before the window closes,
    // because dlg must not be used after that.
    if (dlg->spec->refresh) dlg->spec->refresh(dlg->spec->refresh_data);
    close_window(dlg->win);
    return 0;
}

int dialog_cancel(dialog_window *dlg, dialog_item_state *) {
    // The edits exist in the item buffers alone, so closing without dialog_store_values discards
    // them.
    close_window(dlg->win);
    return 0;
}

// ---------------------------------------------------------------------------
// Validators

int check_decimal_range(dialog_window *dlg, dialog_item_state *item) { return check_integer_range(dlg, item, 10); }

int check_hex_range(dialog_window *dlg, dialog_item_state *item) { return check_integer_range(dlg, item, 16); }

int check_float_range(dialog_window *dlg, dialog_item_state *item) {
    const char *text = item->edit_buffer;
    char *end;
    double v = std::strtod(text, &end);
    if (!*text || end == text || *end) return message_for_rejection(dlg, T_BAD_NUMBER, T_NUMBER_EXPECTED_IN_FIELD);
    // The limits are whole numbers of hundredths: a group of 50 and a value of 300 allow 0.5 to 3,
    // and "2.5" is compared as 250.
    double hundredths = v * 100;
    // Written so that a "nan" is out of range too.
    if (!(hundredths >= item->spec->group && hundredths <= item->spec->value))
        return message_for_rejection(dlg, T_BAD_NUMBER, T_NUMBER_OUT_OF_RANGE);
    return 0;
}

int validate_nonempty(dialog_window *dlg, dialog_item_state *item) {
    // One byte above the blank is enough. Read as unsigned, since the bytes of UTF-8 text would be
    // negative in a signed char and count as blank.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(item->edit_buffer); *p; p++)
        if (*p > 32) return 0;
    return message_for_rejection(dlg, T_BAD_STRING, T_EMPTY_STRING_NOT_ALLOWED);
}

// ---------------------------------------------------------------------------
// History and completion

void recall_history_entry(dialog_item_state *item) {
    const char *text =
        item->history_position == &item->history_copy ? "" : static_cast<history_entry *>(item->history_position)->text;
    // One byte is kept for the NUL: with a data length of 10, an entry of 12 bytes is recalled as
    // its first 9.
    int room = item->spec->data_length - 1;
    if (room < 0) room = 0;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memcpy(item->edit_buffer, text, n);
    item->edit_buffer[n] = 0;
    item->cursor = static_cast<int>(n);
}

void complete_from_history(terminal *term, list_head *history_copy, window *win) {
    dialog_window *dlg = static_cast<dialog_window *>(win->data);
    const char *text = dlg->items[dlg->selected].edit_buffer;
    size_t length = std::strlen(text);
    menu_entry *entries = nullptr;
    int count = 0, capacity = 0;
    history_entry *e;
    foreach (history_entry, e, *history_copy) {
        // Compares as many bytes as the field holds, minding case; an empty field matches the
        // whole history.
        if (std::strncmp(e->text, text, length)) continue;
        // Grows one entry early, so there is always a place for the closing entry written after
        // the loop. With room for 64, the 64th match makes it 128.
        if (count + 1 >= capacity) {
            capacity += 64;
            long bytes = static_cast<long>(capacity) * static_cast<long>(sizeof(menu_entry));
            entries = static_cast<menu_entry *>(entries ? mem_realloc(entries, bytes) : mem_alloc(bytes));
        }
        // Text and action data point into the item's history copies, so a menu entry is good for
        // no longer than the dialog is.
        entries[count++] = {e->text, "", "", set_field_from_completion, e->text, 0, 1};
    }
    if (!count) return;
    if (count == 1) {
        // Taken out before the array is freed. It points to the history copy and not into the
        // array, so it stays usable.
        void *only = entries[0].action_data;
        mem_free(entries);
        set_field_from_completion(term, only, win);
        return;
    }
    entries[count] = menu_entry{};
    popup_menu_open(term, entries, win, count - 1);
}

void set_field_from_completion(terminal *term, void *text, void *data) {
    window *win = static_cast<window *>(data);
    dialog_window *dlg = static_cast<dialog_window *>(win->data);
    if (!dlg->item_count) return;
    dialog_item_state *item = &dlg->items[dlg->selected];
    // The item is looked up again when the choice is made, so this makes sure that the one now
    // selected is a field before its buffer is overwritten.
    if (!field_kind(item->spec->kind)) return;
    int room = item->spec->data_length - 1;
    if (room < 0) room = 0;
    size_t n = std::strlen(static_cast<const char *>(text));
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memmove(item->edit_buffer, text, n);
    item->edit_buffer[n] = 0;
    item->cursor = static_cast<int>(n);
    // Back to the start; display_dlg_item moves the view on as far as the cursor at the end of the
    // text needs.
    item->view_offset = 0;
    event ev = {EV_REDRAW, term->width, term->height, 0};
    // Calls the window's handler directly with a made-up redraw, so the dialog's hook sees this
    // event too and may hold it back.
    win->handler(win, &ev, 0);
}

dialog_spec *new_dialog_spec(int item_count) {
    // One slot more than asked for, because open_dialog counts items until it meets the end item:
    // 3 items take 4 slots. They share the block of the spec, so one free releases both.
    long size =
        static_cast<long>(sizeof(dialog_spec)) + (item_count + 1L) * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    return spec;
}

void set_dialog_button(dialog_item_spec *item, const char *label, dialog_item_function function, int flags) {
    item->kind = DIALOG_BUTTON;
    item->label = label;
    item->function = function;
    // For a button this field holds BUTTON_ENTER and BUTTON_ESCAPE, which dialog_key looks for,
    // and not a check box group or a lower limit.
    item->group = flags;
}

void set_required_field(dialog_item_spec *item, char *buffer, int size) {
    item->kind = DIALOG_FIELD;
    item->function = validate_nonempty;
    // The size counts the NUL, so 10 allows 9 bytes of text. The buffer must really have that many
    // bytes: the dialog reads them all when it starts and writes them all when the values are
    // stored.
    item->data_length = size;
    item->data = buffer;
}
