/*
 * Carries out what the user does with the current link: following it, ticking a control, opening a
 * select's menu, or editing a text field. Keys for a field go through form_field_edit into
 * edit_key, which changes the text and the caret offset held in the field's form_field_state; the
 * field is then redrawn or the page scrolled to it. Edits also set the state's changed mark, which
 * link_focus_moved and field_editing_ended later turn into one onchange run. Page scripts are
 * queued through script_hooks and may rebuild the document, so links are looked up again by index
 * afterwards. Select menus work on copies of the page's entries, and the choice comes back through
 * select_option_chosen.
 */
#include "session/view_edit.h"
#include "session/graphics_view.h"

#include <algorithm>
#include <cstring>

#include "core/charsets.h"
#include "core/console.h"
#include "core/event_loop.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "html/images.h"
#include "html/neighbours.h"
#include "html/select_textarea.h"
#include "session/key_dispatch.h"
#include "session/link_menu.h"
#include "terminal/menu.h"
#include "html/event_handlers.h"
#include "session/form_submit.h"
#include "session/session.h"
#include "session/frame_loading.h"
#include "session/navigation.h"
#include "session/status_line.h"
#include "session/view_draw.h"
#include "session/view_links.h"
#include "session/view_move.h"
#include "session/view_state.h"
#include "session/session_hooks.h"
#include "terminal/event.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

namespace {

constexpr int mod_shift = 1, mod_ctrl = 2, mod_alt = 4;

// In a key event x holds the key and y the modifier bits. Other modifiers held along with Ctrl do
// not prevent a match.
int ctrl_key(const event *ev, int letter) { return ev->x == letter && (ev->y & mod_ctrl); }

// Two missing names count as equal, so nameless radio buttons of one form make up one group.
int same_name(const char *a, const char *b) { return (!a && !b) || (a && b && !strcmp(a, b)); }

// A checkbox flips its own state. For a radio button, every radio link of the same form and name
// is cleared first, this one included, so its own state must be set after the loop. A read-only
// control is left as it is.
void toggle_check(frame_data *f, document_link *l) {
    form_field *c = l->form_field;
    if (!c || c->read_only) return;
    form_field_state *s = lookup_field_state(f, c);
    if (c->type == field_checkbox) {
        s->state = !s->state;
        return;
    }
    for (int i = 0; i < f->document->link_count; i++) {
        form_field *o = f->document->links[i].form_field;
        if (!o || o->type != field_radio || o->form_number != c->form_number || !same_name(o->name, c->name)) continue;
        lookup_field_state(f, o)->state = 0;
    }
    s->state = 1;
}

// Returns 1 when the link yields no URL and 2 when it was acted on, by an image map, a new window
// or a navigation.
int follow_url(session *ses, frame_data *f, document_link *l) {
    int script_queued = 0;
    char *url = link_url(ses, f, l, &script_queued);
    if (!url) return 1;
    // This choice has to agree with the guard that enter_link gives the onclick code: the form
    // number for a submit control, link_click_guard for a hyperlink with onclick. Otherwise the
    // navigation would wait on a different guard from the one its handler was queued under.
    int form = l->form_field && l->form_field->type == field_submit ? l->form_field->form_number
               : l->event_handlers && l->event_handlers->onclick     ? link_click_guard
                                                                     : -1;
    if (strlen(url) > 4 && !compare_prefix_nocase(url, map_link_prefix)) {
        // A client-side image map: its areas are offered as a menu once the
        // map's document has arrived.
        const char *map = url + 4;
        // The map address is a part of url, which is freed at the end of this function, so
        // separate copies of it and of the target are handed over as well.
        navigate_to_image_map(ses, map, copy_text(map), copy_text(l->target ? l->target : ""));
    } else if (ses->html.target_in_new_window && l->target && *l->target && !find_target_frame(ses, l->target, f) &&
               new_window_possible(ses->term)) {
        // The target name reaches open_link_new_window_target through the session. It is set just
        // for the length of the start_new_window call and cleared again, so a later window does
        // not pick up an old name.
        if (ses->pending_target) mem_free(ses->pending_target);
        ses->pending_target = copy_text(l->target);
        start_new_window(ses->term, reinterpret_cast<void *>(open_link_new_window_target), ses);
        mem_free(ses->pending_target);
        ses->pending_target = nullptr;
    } else {
        // Waits for the link's handlers and the form's onsubmit code.
        navigate_to_target(ses, nullptr, url, l->target, f, form, script_queued || l->event_handlers, 0, 0);
    }
    mem_free(url);
    return 2;
}

// The display line of a text area that holds the caret, or -1.
int caret_line(textarea_line *lines, const char *caret) {
    for (int i = 0; lines[i].start; i++) {
        int adjacent = lines[i + 1].start == lines[i].end;
        if ((lines[i].start <= caret && caret < lines[i].end) ||
            (lines[i].start <= caret && caret <= lines[i].end && !adjacent))
            return i;
    }
    return -1;
}

// Puts n bytes in at the caret and moves the caret behind them. The caret must lie within 0 and
// the text length. For "abcd" with caret 2 and one new byte, 6 bytes are allocated and the tail
// copy takes 3, "cd" and the terminator. The old buffer is freed, so pointers into the value, such
// as text area lines, are invalid afterwards.
void insert_bytes(form_field_state *s, const char *bytes, int n) {
    int length = static_cast<int>(strlen(s->value));
    char *v = static_cast<char *>(mem_alloc(static_cast<size_t>(length + n + 1)));
    memcpy(v, s->value, static_cast<size_t>(s->state));
    memcpy(v + s->state, bytes, static_cast<size_t>(n));
    memcpy(v + s->state + n, s->value + s->state, static_cast<size_t>(length - s->state + 1));
    mem_free(s->value);
    s->value = v;
    s->state += n;
}

// Closes the gap in place, terminator included: taking 2 bytes at 1 out of "abcd" moves 2 bytes
// and leaves "ad". The caret is not touched, so a caller that deletes in front of it must move it.
void delete_bytes(form_field_state *s, int at, int n) {
    int length = static_cast<int>(strlen(s->value));
    memmove(s->value + at, s->value + at + n, static_cast<size_t>(length - at - n + 1));
}

// Set while a middle click pastes: the paste key then reads the primary
// selection instead of the clipboard.
bool paste_from_primary;

terminal *frame_terminal(frame_data *f) { return f->session ? f->session->term : nullptr; }

// The clipboard call takes a terminated string, so a piece of the value is copied out first and
// the copy freed after the call.
void clip_bytes(frame_data *f, const char *start, int n) {
    char *t = copy_bytes(start, static_cast<size_t>(n));
    copy_text_to_clipboard(frame_terminal(f), t);
    mem_free(t);
}

// The editing itself: 1 taken, 0 given back.
int edit_key(frame_data *f, document_link *l, form_field_state *s, const event *ev, int *vertical) {
    form_field *c = l->form_field;
    int area = c->type == field_textarea;
    int editable = !c->read_only;
    // On a braille terminal the cursor can stand on a field without editing it. While it does, the
    // arrow keys and a typed Enter are given back, so they keep their meaning outside the field.
    int outside = frame_on_braille(f) && !f->vs->editing_field;
    int length = static_cast<int>(strlen(s->value));
    // The caret is a byte offset that the copying and deleting below rely on, so it is brought
    // into range before any key is handled.
    if (s->state > length) s->state = length;
    if (s->state < 0) s->state = 0;
    // Run before keys that edit or copy, so that on braille they act where the cursor stands.
    // Laying out a text area with hard wrap can write into the value, hence the length is taken
    // again.
    auto position = [&]() {
        braille_enter_field(f, l);
        length = static_cast<int>(strlen(s->value));
    };
    int key = ev->x;
    // Must come before the encoding is tested, since it settles field_text_utf8 for this document;
    // text_length_chars depends on it too.
    use_field_text_of(f->document);
    int utf8 = graphics_mode || field_text_utf8;
    // The bytes of the character before / after the caret.
    auto before = [&]() { return utf8 ? s->state - utf8_previous(s->value, s->state) : 1; };
    auto after = [&]() { return utf8 ? utf8_next(s->value, s->state, length) - s->state : 1; };
    if (ev->y & KBD_PASTE) {
        // Pasted text goes in as typed text: a line break only into a text
        // area, and no other key of it is a command.
        if (key == KBD_ENTER && area) {
            position();
            if (editable && text_length_chars(s->value) < c->maxlength) {
                char b = '\n';
                insert_bytes(s, &b, 1);
                s->changed = 1;
            }
            return 1;
        }
        if (key < 32) return 1;
    }
    if (key == KBD_LEFT) {
        if (outside) return 0;
        if (s->state > 0) s->state -= before();
        return 1;
    }
    if (key == KBD_RIGHT) {
        if (outside) return 0;
        if (s->state < length) s->state += after();
        return 1;
    }
    if (key == KBD_HOME || ctrl_key(ev, 'A')) {
        if (area) {
            textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
            int i = caret_line(lines, s->value + s->state);
            // Home goes to the start of the display line, not of the whole text; a caret on no
            // line goes to the start of the value.
            s->state = i < 0 ? 0 : static_cast<int>(lines[i].start - s->value);
            mem_free(lines);
        } else {
            s->state = 0;
        }
        return 1;
    }
    if (key == KBD_UP || key == KBD_DOWN) {
        if (outside || !area) return 0;
        textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
        int i = caret_line(lines, s->value + s->state), taken = 0;
        int target = key == KBD_UP ? i - 1 : i + 1;
        // On the first line Up has no target, and on the last line Down meets the NULL entry; the
        // key is then given back so that the caller can move out of the area.
        if (i >= 0 && target >= 0 && lines[target].start) {
            // The column is counted in characters, not bytes, and cut to the target line: from
            // column 5 onto a line of 3 characters the caret lands at column 3.
            int column = count_chars(s->value + s->state, lines[i].start);
            int room = count_chars(lines[target].end, lines[target].start);
            s->state = static_cast<int>(skip_chars(lines[target].start, std::min(column, room)) - s->value);
            taken = 1;
        }
        mem_free(lines);
        *vertical = 1;
        return taken;
    }
    if (key == KBD_END || ctrl_key(ev, 'E')) {
        if (area) {
            textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
            int i = caret_line(lines, s->value + s->state);
            if (i < 0) {
                s->state = length;
            } else {
                int end = static_cast<int>(lines[i].end - s->value);
                if (lines[i + 1].start == lines[i].end && end != 0 && end != length) end--;
                s->state = end;
            }
            mem_free(lines);
        } else {
            s->state = length;
        }
        return 1;
    }
    // A printable key is taken even when the field is read-only or full, so that it does not turn
    // into a command elsewhere. With UTF-8 one key may insert several bytes, as é does with two,
    // while maxlength is compared with the count of characters.
    if (key >= 32 && (key <= 255 || utf8) && !(ev->y & (mod_ctrl | mod_alt))) {
        position();
        if (editable && text_length_chars(s->value) < c->maxlength) {
            if (utf8) {
                const char *bytes = utf8_encode(static_cast<uint32_t>(key));
                insert_bytes(s, bytes, static_cast<int>(strlen(bytes)));
            } else {
                char b = static_cast<char>(key);
                insert_bytes(s, &b, 1);
            }
            s->changed = 1;
        }
        return 1;
    }
    if ((key == KBD_INS && (ev->y & mod_ctrl)) || ctrl_key(ev, 'Z')) {
        position();
        // Copying takes the whole value, wherever the caret is.
        copy_text_to_clipboard(frame_terminal(f), s->value);
        return 1;
    }
    if ((key == KBD_DEL && (ev->y & mod_shift)) || ctrl_key(ev, 'X')) {
        position();
        copy_text_to_clipboard(frame_terminal(f), s->value);
        if (editable) s->value[0] = 0;
        s->state = 0;
        s->changed = 1;
        return 1;
    }
    if ((key == KBD_INS && (ev->y & mod_shift)) || ctrl_key(ev, 'V')) {
        position();
        char *clip = paste_from_primary ? primary_read_field_text(area) : clipboard_read_field_text(area);
        if (clip) {
            int n = static_cast<int>(strlen(clip));
            // The clipboard text goes in whole or not at all: with maxlength 10 and 7 bytes
            // present, a clip of 4 is dropped rather than cut to 3.
            if (editable && length + n <= c->maxlength) {
                insert_bytes(s, clip, n);
                s->changed = 1;
            }
            mem_free(clip);
        }
        return 1;
    }
    if (key == KBD_ENTER) {
        if (!area || outside) return 0;
        if (editable && length < c->maxlength) {
            insert_bytes(s, "\n", 1);
            s->changed = 1;
        }
        return 1;
    }
    if (key == KBD_BS) {
        position();
        if (editable && s->state > 0) {
            // The size is measured before the deletion, because it is read from the bytes in front
            // of the caret. Text and caret then go back by the same amount, 2 for an é in UTF-8.
            int n = before();
            delete_bytes(s, s->state - n, n);
            s->state -= n;
            s->changed = 1;
        }
        return 1;
    }
    if (key == KBD_DEL || ctrl_key(ev, 'D')) {
        position();
        if (editable && s->state < length) {
            delete_bytes(s, s->state, after());
            s->changed = 1;
        }
        return 1;
    }
    if (ctrl_key(ev, 'U')) {
        position();
        if (editable) {
            // The text before the caret goes to the clipboard before it is removed: "abcdef" with
            // caret 4 leaves "ef" and puts "abcd" on the clipboard.
            clip_bytes(f, s->value, s->state);
            delete_bytes(s, 0, s->state);
        }
        s->state = 0;
        s->changed = 1;
        return 1;
    }
    if (ctrl_key(ev, 'K')) {
        position();
        if (editable) {
            // In a text area the whole display line goes, wherever the caret is in it, and the
            // caret moves to where the line began. In a one-line field only the part from the
            // caret on goes.
            if (area) {
                textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
                int i = caret_line(lines, s->value + s->state);
                if (i >= 0) {
                    int start = static_cast<int>(lines[i].start - s->value);
                    int end = static_cast<int>(lines[i].end - s->value);
                    clip_bytes(f, lines[i].start, end - start);
                    if (end < length) end++;
                    delete_bytes(s, start, end - start);
                    s->state = start;
                }
                mem_free(lines);
            } else {
                clip_bytes(f, s->value + s->state, length - s->state);
                s->value[s->state] = 0;
            }
        }
        s->changed = 1;
        return 1;
    }
    return 0;
}

}  // namespace

// Queues handler code for the link's element. The -1 stands where enter_link passes a form number
// or link_click_guard, so no submit or link click is tied to this code.
void run_link_handler(frame_data *f, const document_link *l, const char *code) {
    script_hooks.script_enqueue_handler(f, code, -1, script_hooks.jsint_link_element_id(f->document, l), nullptr);
}

namespace {

// Gives null for a missing frame or document and for an index out of range, so callers can pass -1
// for no link, or an index from before the page changed.
document_link *link_at(frame_data *f, int index) {
    formatted_document *d = f ? f->document : nullptr;
    return d && index >= 0 && index < d->link_count ? &d->links[index] : nullptr;
}

// A text field or area whose text was changed since it got the cursor runs
// its onchange once.
void run_onchange_if_changed(frame_data *f, document_link *l) {
    if ((l->kind != link_field && l->kind != link_area) || !l->form_field || !l->event_handlers) return;
    form_field_state *s = lookup_field_state(f, l->form_field);
    if (!s || !s->changed || !l->event_handlers->onchange) return;
    // Cleared before the handler is queued, so one edit is not reported again by the next loss of
    // focus.
    s->changed = 0;
    run_link_handler(f, l, l->event_handlers->onchange);
}

}  // namespace

// Handlers of the link being left are queued before those of the new one: onchange, onblur and
// onmouseout, then onfocus and onmouseover. The new link is looked up only after that, against the
// document as it is by then.
void link_focus_moved(frame_data *f, int old, int now) {
    // Handler texts are copied when queued, so the links may go meanwhile.
    if (document_link *l = link_at(f, old)) {
        run_onchange_if_changed(f, l);
        if (l->event_handlers) {
            run_link_handler(f, l, l->event_handlers->onblur);
            run_link_handler(f, l, l->event_handlers->onmouseout);
        }
    }
    if (document_link *l = link_at(f, now); l && l->event_handlers) {
        run_link_handler(f, l, l->event_handlers->onfocus);
        run_link_handler(f, l, l->event_handlers->onmouseover);
    }
}

void field_editing_ended(frame_data *f, int link) {
    document_link *l = link_at(f, link);
    // A select is left out because select_option_chosen and link_focus_moved queue its handlers.
    if (!l || l->kind == link_select) return;
    run_onchange_if_changed(f, l);
    if (l->event_handlers) run_link_handler(f, l, l->event_handlers->onblur);
}

// Activates the link under the cursor, its onclick code first. The result is 2 when a URL was
// followed or a clicked field took the keyboard, else 1.
int enter_link(session *ses, frame_data *f, int from_mouse) {
    formatted_document *d = f ? f->document : nullptr;
    if (!d || !f->vs || f->vs->cursor_link < 0 || f->vs->cursor_link >= d->link_count) return 1;
    document_link *l = &d->links[f->vs->cursor_link];
    if (l->event_handlers && l->event_handlers->onclick) {
        const char *code = l->event_handlers->onclick;
        int guarded = l->form_field && l->form_field->type == field_submit ? l->form_field->form_number
                      : l->kind == link_hyperlink                                 ? link_click_guard
                                                                                  : -1;
        script_hooks.script_enqueue_handler(f, code, guarded, script_hooks.jsint_link_element_id(d, l), nullptr);
        // The queued code may have rebuilt the page.
        d = f->document;
        if (!d || f->vs->cursor_link >= d->link_count) return 1;
        l = &d->links[f->vs->cursor_link];
    }
    switch (l->kind) {
        case link_hyperlink:
            return follow_url(ses, f, l);
        case link_button:
            // A plain button has no action of its own; its onclick code has been queued above.
            if (l->form_field && l->form_field->type == field_button) return 1;
            return follow_url(ses, f, l);
        case link_checkbox:
            toggle_check(f, l);
            return 1;
        case link_select: {
            if (!l->form_field || l->form_field->read_only || !l->form_field->extra || !l->form_field->extra->option_menu || !ses->term) return 1;
            // In text mode the select ran its onfocus when the cursor came.
            if (graphics_mode && l->event_handlers) run_link_handler(f, l, l->event_handlers->onfocus);
            // The open menu uses its own copy, so it does not depend on the page's entries staying
            // in place. The cleanup window gets the job of freeing that copy.
            menu_entry *copy = select_menu_copy(l->form_field->extra->option_menu);
            add_cleanup_window(ses->term, [](void *m) { free_select_menu_copy(static_cast<menu_entry *>(m)); }, copy);
            open_select_menu(ses->term, copy, ses);
            return 1;
        }
        case link_field:
        case link_area:
            if (!l->form_field) internal_error("link has no form control");
            // In a form without a submit control Enter in a field follows the field's URL. A mouse
            // click in graphics mode is excepted, as it only means to place the cursor.
            if (!form_has_submit(d, l->form_field) && !(from_mouse && graphics_mode)) return follow_url(ses, f, l);
            if (graphics_mode) {
                // In text mode the field ran its onfocus when the cursor came.
                if (ses && !ses->field_editing && l->event_handlers) run_link_handler(f, l, l->event_handlers->onfocus);
                // A click gives the field the keyboard; Enter moves on.
                if (from_mouse) {
                    if (ses) ses->field_editing = 1;
                    return 2;
                }
                move_link_focus(f, 1);
                return 1;
            }
            // In text mode the cursor moves on to the next link. On braille it is put on the first
            // cell of the next link, current and requested position alike, and stays where it is
            // after the last link.
            if (!frame_on_braille(f)) {
                next_link_or_line(ses, f, 0);
            } else if (f->vs->cursor_link + 1 < d->link_count) {
                document_link *n = &d->links[f->vs->cursor_link + 1];
                if (n->position_count) {
                    link_position p0 = link_position_at(n, 0);
                    f->vs->braille_x = f->vs->requested_braille_x = p0.x;
                    f->vs->braille_y = f->vs->requested_braille_y = p0.y;
                }
            }
            return 1;
        default:
            internal_error("bad link type %d", l->kind);
    }
    return 1;
}

// Returns 1 when the field used the key and 0 when the caller may use it otherwise. A read_only
// value of 2 refuses every key, while other nonzero values still allow caret moves and copying.
int form_field_edit(session *ses, frame_data *f, document_link *l, const event *ev, int repeat) {
    if (!l->form_field) {
        internal_error("link has no form control");
        return 0;
    }
    if (l->form_field->read_only == 2 || ev->kind != EV_KBD || !f->vs) return 0;
    form_field_state *s = lookup_field_state(f, l->form_field);
    if (!s->value) return 0;
    int vertical = 0, taken = 0;
    // With repeat the key is applied until it is refused or the caret stops moving. The results
    // are gathered in taken, so Down from the first of three lines counts as used although the
    // last round was refused.
    for (;;) {
        int before = s->state;
        int took = edit_key(f, l, s, ev, &vertical);
        taken |= took;
        if (!repeat || !took || s->state == before) break;
    }
    if (!taken) {
        f->vs->editing_field = 0;
        return 0;
    }
    int moved = 0;
    // Up and Down leave the page where it is except on braille. The field alone is redrawn only if
    // the page did not scroll.
    if (l->form_field->type == field_textarea && !(vertical && !frame_on_braille(f)))
        moved = scroll_textarea_into_view(f, l);
    if (!moved) redraw_form_field(ses, f, l);
    return 1;
}

// Sends a made-up Shift+Insert through the normal editing path, so the read-only and length rules
// hold here too. The flag is shared by the whole file and must be reset, or the next paste key
// would read the primary selection.
int form_field_paste_primary(session *ses, frame_data *f, document_link *l) {
    paste_from_primary = true;
    event ev = {EV_KBD, KBD_INS, mod_shift, 0};
    int r = form_field_edit(ses, f, l, &ev, 0);
    paste_from_primary = false;
    return r;
}

// Repeats the key in the text area under the cursor. With Up or Down this carries the caret to the
// first or last line, for example when the area is entered from below or above.
void enter_textarea_line(session *ses, frame_data *f, int key) {
    formatted_document *d = f->document;
    if (!d || f->vs->cursor_link < 0 || f->vs->cursor_link >= d->link_count) return;
    document_link *l = &d->links[f->vs->cursor_link];
    if (l->kind != link_area || !l->form_field) return;
    event ev = {EV_KBD, key, 0, 0};
    form_field_edit(ses, f, l, &ev, 1);
}

void place_field_cursor(frame_data *f, document_link *l, const event *ev) {
    int x, y;
    if (!l->form_field || link_click_offset(f, l, ev, &x, &y)) return;
    form_field_state *s = lookup_field_state(f, l->form_field);
    if (!s->value) return;
    int length = static_cast<int>(strlen(s->value));
    if (l->form_field->type == field_textarea) {
        textarea_line *lines = split_textarea_lines(s->value, l->form_field->cols, l->form_field->wrap);
        int want = y + s->scroll_row, i = 0;
        while (i < want && lines[i].start) i++;
        if (lines[i].start) {
            int column = std::max(x + s->scroll_column, 0);
            s->state = static_cast<int>(
                skip_chars(lines[i].start, std::min(column, count_chars(lines[i].end, lines[i].start))) - s->value);
        } else {
            s->state = length;
        }
        mem_free(lines);
    } else {
        s->state = std::min(std::max(x + s->scroll_column, 0), length);
    }
}

void braille_enter_field(frame_data *f, document_link *l) {
    if (!frame_on_braille(f) || f->vs->editing_field || !f->session || !f->session->term) return;
    terminal *t = f->session->term;
    // The braille cursor is treated as a mouse click, in coordinates relative to the frame: cursor
    // column 12 in a frame at 2 gives 10.
    event ev = {EV_MOUSE, t->cursor_x - f->x, t->cursor_y - f->y, 0};
    place_field_cursor(f, l, &ev);
}

int scroll_textarea_into_view(frame_data *f, document_link *l) {
    if (!l->position_count || !l->form_field) return 0;
    view_state *vs = f->vs;
    link_position p0 = link_position_at(l, 0);
    int x = p0.x, y = p0.y;
    int ox = vs->scroll_x, oy = vs->scroll_y;
    // The right and bottom edges are brought in first and the left and top last, so these win when
    // the area is larger than the frame. With x 10, 100 columns, width 80 and scroll 0, the first
    // step gives 30 and the second 10. The result tells whether the page moved.
    if (x + l->form_field->cols > vs->scroll_x + f->width) vs->scroll_x = x + l->form_field->cols - f->width;
    if (x < vs->scroll_x) vs->scroll_x = x;
    if (y + l->form_field->rows > vs->scroll_y + f->height) vs->scroll_y = y + l->form_field->rows - f->height;
    if (y < vs->scroll_y) vs->scroll_y = y;
    vs->requested_scroll_x = vs->scroll_x;
    vs->requested_scroll_y = vs->scroll_y;
    return vs->scroll_x != ox || vs->scroll_y != oy;
}

void toggle_document_source(session *ses, frame_data *f, int) {
    if (!f || !f->vs) return;
    // The value -1 needs its own case, since flipping its low bit would give -2; after that the
    // kind alternates between 1 and 0.
    f->vs->display_kind = f->vs->display_kind == -1 ? 1 : f->vs->display_kind ^ 1;
    reformat_frame_tree(ses->top_frame);
    redraw_session(ses);
}

void go_back(session *ses, void *, void *) { history_back(ses); }

// Copies the entries with their texts and, by recursion, their submenus. One more entry than
// counted is allocated and left zeroed as the end mark that free_select_menu_copy looks for.
// Entries without a submenu keep the original action_data.
menu_entry *select_menu_copy(const menu_entry *menu) {
    int n = 0;
    while (menu[n].text) n++;
    menu_entry *copy = mem_calloc_array(menu_entry, static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; i++) {
        copy[i] = menu[i];
        // The texts of the copy are freed by free_select_menu_copy, so the original's freeing
        // flags must not carry over.
        copy[i].free_flags = 0;
        copy[i].text = copy_text(menu[i].text);
        if (menu[i].submenu) copy[i].action_data = select_menu_copy(static_cast<const menu_entry *>(menu[i].action_data));
    }
    return copy;
}

// Only for arrays made by select_menu_copy, because it frees each text and each submenu as its own
// allocation.
void free_select_menu_copy(menu_entry *copy) {
    for (int i = 0; copy[i].text; i++) {
        if (copy[i].submenu) free_select_menu_copy(static_cast<menu_entry *>(copy[i].action_data));
        mem_free(const_cast<char *>(copy[i].text));
    }
    mem_free(copy);
}

// The frame is stored only when a select is found, so callers must check the returned link before
// they use it.
static document_link *current_select(session *ses, frame_data **frame) {
    frame_data *f = active_frame(ses);
    if (!f || !f->document || !f->vs || f->vs->cursor_link < 0 || f->vs->cursor_link >= f->document->link_count)
        return nullptr;
    document_link *l = &f->document->links[f->vs->cursor_link];
    if (l->kind != link_select || !l->form_field) return nullptr;
    *frame = f;
    return l;
}

int current_select_index(session *ses) {
    frame_data *f;
    document_link *l = current_select(ses, &f);
    return l ? lookup_field_state(f, l->form_field)->state : -1;
}

// The select is looked up afresh from the cursor, because the page may have changed while the menu
// was open; if the cursor is on no select, the choice is dropped. The option index travels as an
// integer inside the pointer.
void select_option_chosen(terminal *, void *option_index, void *data) {
    session *ses = static_cast<session *>(data);
    frame_data *f;
    document_link *l = current_select(ses, &f);
    if (!l) return;
    form_field *c = l->form_field;
    form_field_state *s = lookup_field_state(f, c);
    int index = static_cast<int>(reinterpret_cast<intptr_t>(option_index));
    int before = s->state;
    if (index >= 0 && index < c->option_count) {
        s->state = index;
        if (s->value) mem_free(s->value);
        s->value = copy_text(c->extra->option_values[index] ? c->extra->option_values[index] : "");
    }
    // Called after both the index and the value are set, so that it works on the new choice.
    sync_select_state(c, s);
    f->active = 1;
    if (l->event_handlers) {
        // Picking the option that was already chosen runs no onchange.
        if (s->state != before) run_link_handler(f, l, l->event_handlers->onchange);
        // A text-mode select keeps the cursor, so it loses focus only when
        // the cursor moves on.
        if (graphics_mode) run_link_handler(f, l, l->event_handlers->onblur);
    }
    redraw_frame(f);
}

// In one-byte mode the byte count is the answer; otherwise characters are stepped through, so an é
// stored as two bytes counts as one. The caller must have called use_field_text_of for the
// document first.
int text_length_chars(const char *text) {
    if (!graphics_mode && !field_text_utf8) return static_cast<int>(strlen(text));
    int n = 0;
    while (*text) {
        next_field_char(&text);
        n++;
    }
    return n;
}

// Returns 1 only when the slot was replaced. A null text changes nothing, and an equal text keeps
// the old pointer. The old string is freed before the copy is made, so text must not point into
// it.
int replace_text_if_different(char **slot, const char *text) {
    if (!text || (*slot && !strcmp(*slot, text))) return 0;
    if (*slot) mem_free(*slot);
    *slot = copy_text(text);
    return 1;
}
