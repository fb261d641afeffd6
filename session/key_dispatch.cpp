/*
 * Routes the keys and mouse events of a session. session_key_dispatch offers a key to the active
 * frame first; frame_event_dispatch runs it past the page's script handlers and then the text or
 * graphics handler, and a key answered with 0 goes on to the session's own commands. Mouse events
 * outside the menu row pass through mouse_to_frames, which makes the frame under the pointer
 * active. The active frame is not stored but found by following active_subframe down from the top,
 * so look it up again after anything that may change the tree.
 */
#include "session/key_dispatch.h"

#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/console.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "session/exit_request.h"
#include "net/scheduler.h"
#include "html/event_handlers.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/downloads.h"
#include "session/frame_loading.h"
#include "session/link_info.h"
#include "session/link_menu.h"
#include "session/navigation.h"
#include "session/status_line.h"
#include "session/view_calls.h"
#include "session/view_draw.h"
#include "session/view_edit.h"
#include "session/view_links.h"
#include "session/view_move.h"
#include "session/view_search.h"
#include "session/view_state.h"
#include "session/session_hooks.h"
#include "terminal/dialog.h"
#include "terminal/event.h"
#include "terminal/input_box.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

namespace {

// Bits in a key event's y. In a mouse event y is a coordinate, so test the event kind before using
// them.
constexpr int mod_ctrl = 2, mod_alt = 4, mod_paste = 8;
// One step of the mouse wheel.
constexpr int wheel_lines = 3, wheel_columns = 8;
// Keeps the typed count far from overflow: the largest step is 65536 * 10 + 9 before the cap
// applies again.
constexpr int repeat_cap = 65536;

// Counts direct children only, the range in which active_subframe is an index.
int count_subframes(frame_data *f) {
    int n = 0;
    frame_data *s;
    foreach (frame_data, s, f->subframes) n++;
    return n;
}

// Gives null for an index past the end and for a negative one, since the counter starts at 0.
frame_data *subframe_at(frame_data *f, int index) {
    int i = 0;
    frame_data *s;
    foreach (frame_data, s, f->subframes)
        if (i++ == index) return s;
    return nullptr;
}

// Adapts go_to_link_number to the callback shape of the input dialog, which hands the session back
// as a plain pointer.
void go_to_link_ok(void *ses, char *text) { go_to_link_number(static_cast<session *>(ses), text); }

void open_go_to_link(session *ses, frame_data *f, int digit) {
    int count = f->document->link_count;
    if (!count || !ses->term) return;
    // The digit arrives as a character code, so the key that opened the dialog becomes the first
    // character of its text.
    char first[2] = {static_cast<char>(digit), 0};
    char digits[16];
    // Room for the highest link number and a closing zero: 120 links give 3 + 1 = 4.
    int length = snprintf(digits, sizeof digits, "%d", count) + 1;
    input_field_dialog(ses->term, nullptr, text_ref(T_GO_TO_LINK), text_ref(T_ENTER_LINK_NUMBER), ses, nullptr, length,
                       first, 1, count, check_decimal_range, text_ref(T_OK), go_to_link_ok, text_ref(T_CANCEL), nullptr,
                       nullptr);
}

// Tests Ctrl and Alt only; Shift and the paste bit do not matter here.
int plain(const event *ev) { return !(ev->y & (mod_ctrl | mod_alt)); }
// Callers pass capitals, and the comparison is exact, so a Ctrl key has to arrive with its capital
// letter in x.
int ctrl(const event *ev, int letter) { return ev->x == letter && (ev->y & mod_ctrl); }

// One row of the text frame's table; -1 when no row matched.
int text_frame_key(session *ses, frame_data *f, event *ev) {
    // The order of the rows below matters: several later rows accept a letter without testing Ctrl
    // and depend on an earlier row having taken the Ctrl combination.
    int k = ev->x, braille = frame_on_braille(f), counted = ses->repeat_count_flag;
    int top = !f->parent;
    if (k == KBD_PAGE_DOWN || (k == ' ' && !(ev->y & mod_alt)) || ctrl(ev, 'F')) {
        repeat_action(ses, f, page_down, 0);
    } else if (k == KBD_PAGE_UP || ((k == 'b' || k == 'B') && !(ev->y & mod_alt))) {
        // Only Alt is barred in this row, so Ctrl-B pages up like the bare letter.
        repeat_action(ses, f, page_up, 0);
    } else if (k == KBD_DOWN) {
        repeat_action(ses, f, next_link_or_line, 0);
    } else if (k == KBD_UP) {
        repeat_action(ses, f, previous_link_or_line, 0);
    } else if (braille && k == KBD_LEFT) {
        repeat_action(ses, f, braille_left, 0);
    } else if (braille && k == KBD_RIGHT) {
        repeat_action(ses, f, braille_right, 0);
    } else if (braille && k == '{') {
        repeat_action(ses, f, braille_line_start, 0);
    } else if (braille && k == '}') {
        repeat_action(ses, f, braille_line_end, 0);
    } else if (braille && (k == 'y' || k == 'Y') && plain(ev)) {
        repeat_action(ses, f, braille_next_word, 0);
    } else if (braille && (k == 't' || k == 'T') && plain(ev)) {
        repeat_action(ses, f, braille_previous_word, 0);
    } else if (braille && ((k == KBD_TAB && !ev->y && top) || ctrl(ev, 'Y'))) {
        // Tab moves between links only in the top frame. In a subframe it falls to the end of the
        // table, and the session then uses it to step to another frame.
        repeat_action(ses, f, braille_next_link, 0);
    } else if (braille && ((k == KBD_TAB && ev->y && top) || ctrl(ev, 'T'))) {
        repeat_action(ses, f, braille_previous_link, 0);
    } else if (braille && ctrl(ev, 'O')) {
        repeat_action(ses, f, braille_next_link, 1);
    } else if ((k == KBD_INS && (ev->y & mod_ctrl)) || ctrl(ev, 'C')) {
        // Ctrl-Ins has to be tested before the plain Ins row, which ignores modifiers and would
        // scroll instead. The title is a string owned here.
        char *title = current_link_title(ses);
        if (title) {
            copy_text_to_clipboard(ses->term, title);
            mem_free(title);
        }
    } else if (k == KBD_INS || ctrl(ev, 'P')) {
        // With a typed count the step shrinks to a single line, so that the count stands for lines
        // and not for pairs. The column keys do the same with 8.
        repeat_action(ses, f, scroll_lines, counted ? -1 : -2);
    } else if (k == KBD_DEL || ctrl(ev, 'N')) {
        repeat_action(ses, f, scroll_lines, counted ? 1 : 2);
    } else if (k == '[') {
        repeat_action(ses, f, scroll_columns, counted ? -1 : -8);
    } else if (k == ']') {
        repeat_action(ses, f, scroll_columns, counted ? 1 : 8);
    } else if (k == KBD_HOME || ctrl(ev, 'A')) {
        repeat_action(ses, f, go_to_top, 0);
    } else if (k == KBD_END || ctrl(ev, 'E')) {
        repeat_action(ses, f, go_to_bottom, 0);
    } else if ((k == KBD_RIGHT && !braille) || k == KBD_ENTER) {
        // Passes on the answer of enter_link, which decides how frame_event_dispatch refreshes the
        // frame.
        return enter_link(ses, f, 0);
    } else if (k == '*') {
        ses->html.images ^= 1;
        // Whether images are shown affects the layout, so the frames are formatted again before
        // the redraw.
        reformat_frame_tree(ses->top_frame);
        redraw_session(ses);
    } else if (k == 'i' && !(ev->y & mod_alt)) {
        view_image_key(ses, f);
    } else if (k == 'I' && !(ev->y & mod_alt) && !anonymous) {
        // When anonymous is set this row does not match, and the key is left to the rows and
        // commands further on.
        download_image_key(ses, f);
    } else if ((k == 'd' || k == 'D') && !(ev->y & mod_alt) && !anonymous) {
        download_link_key(ses, f);
    } else if (k == '/') {
        menu_hooks.search_dialog(ses, f, nullptr);
    } else if (k == '?') {
        menu_hooks.search_backward_dialog(ses, f, nullptr);
    } else if (k == 'n' && !(ev->y & mod_alt)) {
        find_next(ses, f, 0);
    } else if (k == 'N' && !(ev->y & mod_alt)) {
        // Ctrl-N does not get here, because the scrolling row above has already taken it.
        find_previous(ses, f, 0);
    } else if ((k == 'f' || k == 'F') && plain(ev)) {
        open_frame_in_window(ses, f, 0);
    } else if (k >= '1' && k <= '9' && plain(ev) && f->document->options.numbered_links) {
        // Reached only with numbered links on. Otherwise text_frame_event has already used the
        // digit for the repeat count.
        open_go_to_link(ses, f, k);
    } else {
        // Tells text_frame_event that no row matched; it turns this into 0, so the session tries
        // the key next.
        return -1;
    }
    return 1;
}

}  // namespace

// Does nothing for the top frame, which has no parent, or for a frame without an address. The
// unused int makes the function fit the action type that repeat_action and apply_to_active_frame
// take.
void open_frame_in_window(session *ses, frame_data *f, int) {
    if (!f->parent || !f->loc || !f->loc->url) return;
    navigate_to_keep_referrer(ses, f->loc->url);
}

// Runs an action on the active frame from outside the key path, then does the refresh that
// frame_event_dispatch would do after a key. In text mode the frame is used again after the call,
// so the action must leave it alive.
void apply_to_active_frame(session *ses, void (*function)(session *, frame_data *, int), int value) {
    frame_data *f = active_frame(ses);
    if (!f) return;
    function(ses, f, value);
    if (graphics_mode) return;
    f->active = 1;
    refresh_frame(f);
    update_status_text(ses);
    redraw_title_and_status(ses);
}

// Builds an Enter key without modifiers and sends it through the full dispatch, so the page's key
// handlers see it like a typed one.
void send_enter_key(terminal *, void *, void *ses) {
    event ev{EV_KBD, KBD_ENTER, 0, 0};
    session_key_dispatch(static_cast<session *>(ses), &ev);
}

// Follows active_subframe down from the top frame until a frame names no subframe or one that does
// not exist. The result is null for a null session or one without a top frame.
frame_data *active_frame(session *ses) {
    frame_data *f = ses ? ses->top_frame : nullptr;
    while (f && f->vs && f->vs->active_subframe >= 0) {
        frame_data *s = subframe_at(f, f->vs->active_subframe);
        if (!s) break;
        f = s;
    }
    return f;
}

// Climbs from the active frame to the top, so the active frame itself and its ancestors count as
// on the path.
int frame_on_active_path(frame_data *f) {
    for (frame_data *a = active_frame(f->session); a; a = a->parent)
        if (a == f) return 1;
    return 0;
}

// Moves the active frame by one step, d being 1 or -1, in two passes. The first climbs until some
// parent's index can move without wrapping, the second goes down from there to the frame to
// activate. When every level wraps, the descent starts at the top frame.
void step_frame(session *ses, int d) {
    frame_data *f = active_frame(ses);
    if (!f) return;
    frame_data *stop = nullptr;
    for (frame_data *c = f; c->parent; c = c->parent) {
        frame_data *p = c->parent;
        if (!p->vs) break;
        int n = count_subframes(p);
        // A frameset has nothing to show of its own, so its index starts at 0. In other pages -1
        // stands for the page itself and is part of the round: with two subframes, a forward step
        // from 1 wraps to -1.
        int low = p->document && p->document->frameset ? 0 : -1;
        p->vs->active_subframe += d;
        if (p->vs->active_subframe < low) {
            // Wrapped past an end, so the loop carries on with the next parent, like a carry in
            // addition. In a frameset of three, stepping forward from 2 gives 0 here and moves the
            // parent's index too.
            p->vs->active_subframe = n - 1;
        } else if (p->vs->active_subframe >= n) {
            p->vs->active_subframe = low;
        } else {
            stop = p;
            break;
        }
    }
    if (!stop) stop = ses->top_frame;
    // An index of -1 means the page itself is active, and there is nothing to go down into.
    if (!stop->vs || stop->vs->active_subframe < 0) return;
    frame_data *c = subframe_at(stop, stop->vs->active_subframe);
    while (c && c->vs && count_subframes(c)) {
        c->vs->active_subframe = -1;
        // Going forward, an ordinary page comes before its subframes, so the descent stops on it.
        // Going backward, it continues into the last subframe.
        if (!c->document || (d > 0 && !c->document->frameset)) break;
        c->vs->active_subframe = d < 0 ? count_subframes(c) - 1 : 0;
        c = subframe_at(c, c->vs->active_subframe);
    }
}

// Handles an event in text mode: a form field under the cursor gets a key first, then the repeat
// count, then the key table. The result is 0 when the event was not used.
int text_frame_event(session *ses, frame_data *f, event *ev) {
    formatted_document *d = f->document;
    view_state *vs = f->vs;
    if (!d || !vs) return 0;
    if (ev->kind == EV_KBD) {
        if (vs->cursor_link >= 0 && vs->cursor_link < d->link_count) {
            document_link *l = &d->links[vs->cursor_link];
            // The field comes before the count and the commands so that digits and letters can be
            // typed into it. A key it declines goes on below.
            if ((l->kind == link_field || l->kind == link_area) && form_field_edit(ses, f, l, ev, 0)) {
                vs->editing_field = 1;
                return 1;
            }
        }
        // Pasted characters that no field took must not act as a count or as commands.
        if (ev->y & mod_paste) return 0;
        int k = ev->x;
        // A 0 only continues a count and cannot begin one. With numbered links a bare digit opens
        // the link dialog instead, and Ctrl or Alt with the digit enters a count.
        if (((k >= '1' && k <= '9') || (k == '0' && ses->repeat_count_flag)) &&
            (!d->options.numbered_links || (ev->y & (mod_ctrl | mod_alt)))) {
            if (!ses->repeat_count_flag) ses->repeat_count = 0;
            ses->repeat_count_flag = 1;
            // Typing 2 and then 5 gives 0 * 10 + 2 and then 2 * 10 + 5 = 25.
            ses->repeat_count = ses->repeat_count * 10 + (k - '0');
            if (ses->repeat_count > repeat_cap) ses->repeat_count = repeat_cap;
            return 1;
        }
        int result = text_frame_key(ses, f, ev);
        // The count holds for one key only and is dropped even when that key did nothing. It has
        // to stay until text_frame_key returns, which reads it.
        ses->repeat_count_flag = 0;
        ses->repeat_count = 0;
        return result < 0 ? 0 : result;
    }
    if (ev->kind == EV_MOUSE) {
        switch (ev->b & B_BUTTON) {
            case B_WHEEL_UP: scroll_lines(ses, f, -wheel_lines); return 1;
            case B_WHEEL_DOWN: scroll_lines(ses, f, wheel_lines); return 1;
            case B_WHEEL_LEFT: scroll_columns(ses, f, -wheel_columns); return 1;
            case B_WHEEL_RIGHT: scroll_columns(ses, f, wheel_columns); return 1;
            default:
                if ((ev->b & B_BUTTON) > B_RIGHT) return 1;
        }
        // The event's coordinates are relative to the frame here, as mouse_to_frames has converted
        // them.
        document_link *l = link_at_cell(f, ev);
        if (!l) return 1;
        int result = 1;
        // The link points into the document's array, so the difference is its index.
        vs->cursor_link = vs->requested_link = static_cast<int>(l - d->links);
        if (l->kind <= link_select && (ev->b & 0x30) == 0x10) {
            // The frame is drawn with the cursor on the new link before the link is followed or
            // its menu opens.
            f->active = 1;
            refresh_frame(f);
            if ((ev->b & 0x0F) == 0) result = enter_link(ses, f, 1);
            else link_menu(ses->term, nullptr, ses);
        }
        // For a text field a click also puts the field's own cursor under the pointer.
        if (l->kind == link_field || l->kind == link_area) place_field_cursor(f, l, ev);
        return result;
    }
    return 0;
}

namespace {

// The key handler of a stage: the current link's onkeydown (1) and
// onkeypress (2), then the page's onkeydown (3) and onkeypress (4).
const char *key_handler(frame_data *f, int stage) {
    formatted_document *d = f->document;
    if (!d || !f->vs) return nullptr;
    const event_handlers *h = nullptr;
    if (stage <= 2) {
        // The index is checked against the link count because it is negative when no link is
        // current.
        if (f->vs->cursor_link >= 0 && f->vs->cursor_link < d->link_count)
            h = d->links[f->vs->cursor_link].event_handlers;
    } else {
        h = d->body_events;
    }
    if (!h) return nullptr;
    return stage == 1 || stage == 3 ? h->onkeydown : h->onkeypress;
}

// The cursor stands in a text the user types into, where q is a letter.
bool typing_into_field(session *ses, frame_data *f) {
    // Graphics mode keeps an explicit flag, while in text mode standing on a text field is enough.
    if (graphics_mode) return ses->field_editing;
    formatted_document *d = f->document;
    if (!d || !f->vs || f->vs->cursor_link < 0 || f->vs->cursor_link >= d->link_count) return false;
    int kind = d->links[f->vs->cursor_link].kind;
    return kind == link_field || kind == link_area;
}

// The code a key handler's script sees for a key: the usual codes of the
// named keys, a character's code point; -1 for a key without one.
int script_key_code(session *ses, int key) {
    static const struct {
        int key, code;
    } named[] = {{KBD_ENTER, 13},    {KBD_BS, 8},        {KBD_TAB, 9},        {KBD_ESC, 27},     {KBD_INS, 45},
                 {KBD_DEL, 46},      {KBD_PAGE_UP, 33},  {KBD_PAGE_DOWN, 34}, {KBD_END, 35},     {KBD_HOME, 36},
                 {KBD_LEFT, 37},     {KBD_UP, 38},       {KBD_RIGHT, 39},     {KBD_DOWN, 40}};
    for (const auto &n : named)
        if (n.key == key) return n.code;
    // Function key codes count down from KBD_F1, so F3 is KBD_F1 - 2 and becomes 114.
    if (key <= KBD_F1 && key >= KBD_F12) return 112 + (KBD_F1 - key);
    if (key < 0) return -1;
    // Codes below 128 are passed on as they are, and in graphics mode larger ones are too. Only a
    // text terminal with a single-byte charset needs the conversion below.
    if (key < 128 || graphics_mode) return key;
    int cp = ses && ses->term && ses->term->profile ? ses->term->profile->charset : -1;
    if (cp < 0 || codepage_is_utf8(cp)) return key;
    int u = byte_to_unicode(key, cp);
    // A byte without a mapping gives -1, and run_key_script then leaves the handler out.
    return u > 0 ? u : -1;
}

} // namespace

int is_script_key_event(const event *ev) {
    if (ev->kind != EV_KBD) return 0;
    // The keys that reach the menus, leave a frame or end the program stay
    // the user's whatever a page does with the others.
    switch (ev->x) {
    case KBD_TAB:
    case KBD_ESC:
    // This is F9 and the next case F10: KBD_F1 + 1 - n is the code of Fn.
    case KBD_F1 + 1 - 9:
    case KBD_F1 + 1 - 10:
    case KBD_CTRL_C:
    case KBD_CLOSE: return 0;
    default: return 1;
    }
}

// Queues a key handler's code for the script engine, behind a prologue that builds the event
// object it reads. Returns 0 when queued and -1 when the key has no code to report.
int run_key_script(frame_data *f, const char *code, event *ev) {
    int key_code = script_key_code(f->session, ev->x);
    if (key_code < 0) return -1;
    // With the longest number and three times "false" the prologue takes about 120 bytes, so it
    // fits.
    char prologue[200];
    auto flag = [&](int bit) { return ev->y & bit ? "true" : "false"; };
    snprintf(prologue, sizeof prologue,
             "event = new Object(); event.keyCode = %d; event.shiftKey = %s; event.ctrlKey = %s; "
             "event.altKey = %s; ",
             key_code, flag(KBD_SHIFT), flag(KBD_CTRL), flag(KBD_ALT));
    // The handler's own "javascript:" would stand in the middle of the
    // code, where it is no prefix.
    while (*code == ' ' || *code == '\t' || *code == '\r' || *code == '\n') code++;
    // Skips the 11 characters of the prefix; the comparison yields 0 when it matches in any case.
    if (!compare_prefix_nocase(code, "javascript:")) code += 11;
    char *text = copy_text(prologue);
    concat_text(&text, code);
    // The event goes along with the code, its stage in b, so that it can come back and continue
    // after this handler.
    script_hooks.script_enqueue(f, text, static_cast<int>(std::strlen(text)), -1, -1, -1, ev);
    mem_free(text);
    return 0;
}

// Gives an event to the active frame and brings the screen up to date from the result. 0 leaves
// the event to the caller, 1 marks the frame active and refreshes it, 3 only refreshes it, and
// other values mean it was used without a refresh here.
int frame_event_dispatch(session *ses, event *ev) {
    frame_data *f = active_frame(ses);
    if (!f) return 0;
    if (ev->kind == EV_KBD) {
        // A key goes through the page's handlers first; each hands it back
        // (unless it ends with false) to go on with the next stage.  The
        // quit letter is the user's too, unless it is typed into a field.
        int quit_letter = (ev->x == 'q' || ev->x == 'Q') && plain(ev) && !typing_into_field(ses, f);
        if (is_script_key_event(ev) && !quit_letter)
            for (int stage = static_cast<int>(ev->b) + 1; stage >= 1 && stage <= 4; stage++)
                if (const char *code = key_handler(f, stage)) {
                    // The copy records which stage is running. A key that comes back with stage 1
                    // resumes at 2, so a handler does not see the same key twice.
                    event staged = *ev;
                    staged.b = stage;
                    // A key without a script code ends the search for handlers, and the frame
                    // treats it as usual.
                    if (run_key_script(f, code, &staged)) break;
                    return 1;
                }
        // The stage has done its work and is cleared before the event is handled as an ordinary
        // key.
        ev->b = 0;
    }
    // Document, link and editing state are noted before the event, because handling it may move
    // the cursor or replace the document.
    formatted_document *document = f->document;
    int link_before = f->vs ? f->vs->cursor_link : -1;
    int editing_before = ses->field_editing;
    int result = graphics_mode ? graphics_frame_event(ses, f, ev) : text_frame_event(ses, f, ev);
    // Link indexes from before and after can be compared only if the frame is still active and
    // shows the same document.
    if (active_frame(ses) == f && f->document == document && document && f->vs) {
        int link_now = f->vs->cursor_link;
        if (!graphics_mode) {
            if (link_now != link_before) {
                // A status text that was set for the window gives way to the normal one once the
                // cursor moves to another link.
                if (ses->window_status) {
                    mem_free(ses->window_status);
                    ses->window_status = nullptr;
                    update_status_text(ses);
                    redraw_title_and_status(ses);
                }
                link_focus_moved(f, link_before, link_now);
            }
        } else {
            event_handlers *now = link_now >= 0 && link_now < document->link_count
                                      ? document->links[link_now].event_handlers
                                      : nullptr;
            // Editing ends either because the mode was left or because the cursor moved to a
            // different field while the mode stayed on.
            if (editing_before && (!ses->field_editing || link_now != link_before)) {
                field_editing_ended(f, link_before);
                // Moving by keys from one field straight into the next.
                if (ses->field_editing && now) run_link_handler(f, &document->links[link_now], now->onfocus);
            } else if (!editing_before && ses->field_editing && ev->kind == EV_KBD && now) {
                // The keyboard moved into a field (a click runs onfocus itself).
                run_link_handler(f, &document->links[link_now], now->onfocus);
            }
        }
    }
    if (result == 1) {
        f->active = 1;
        // More than the view's position changed: no scrolling of pixels.
        if (graphics_mode) reset_drawn_positions(f);
        refresh_frame(f);
    } else if (result == 3) {
        refresh_frame(f);
    }
    return result;
}

// Finds the frame under the pointer, makes it active and passes the event on in that frame's
// coordinates.
void mouse_to_frames(session *ses, event *ev) {
    frame_data *start = active_frame(ses), *f = start;
    if (!f) return;
    auto inside = [&](frame_data *g) {
        return ev->x >= g->x && ev->x < g->x + g->width && ev->y >= g->y && ev->y < g->y + g->height;
    };
    // While a scroll bar is being dragged, events stay with the active frame even when the pointer
    // leaves it.
    if (!inside(f) && !ses->scroll_drag_state) {
        do {
            // Steps through the frames until one contains the pointer or the round is back at its
            // start, which keeps the loop from running on when the pointer is over none.
            step_frame(ses, 1);
            f = active_frame(ses);
        } while (!inside(f) && f != start);
        if (!inside(f)) return;
        redraw_session(ses);
    }
    // A copy is shifted, so the caller's event keeps its screen coordinates.
    event copy = *ev;
    copy.x -= f->x;
    copy.y -= f->y;
    frame_event_dispatch(ses, &copy);
}

// The bar takes the event as if it had been open already.
static window *main_menu_with_event(session *ses, event *ev) {
    menu_hooks.main_menu_open(ses, -1);
    // The bar just opened is expected on top of the terminal's windows, and the event goes
    // straight to its handler.
    window *bar = top_window(ses->term);
    bar->handler(bar, ev, 0);
    // The handler may have closed the bar or opened a menu over it, so a caller has to compare
    // this pointer with the top window before using it.
    return bar;
}

void session_key_dispatch(session *ses, event *ev) {
    // The choice of a braille cursor target lasts until the next event, which clears it here
    // before it is handled.
    if (ses->braille_cursor_target) {
        ses->braille_cursor_target = 0;
        redraw_title_and_status(ses);
    }
    if (ev->kind == EV_MOUSE) {
        if (graphics_mode) {
            // The release of the press that gave a field the keys (a middle
            // click's paste) leaves it editing.
            if (ses->field_editing && (ev->b & B_ACTION) != B_UP) {
                // The pointer passing over the page leaves the field alone.
                if ((ev->b & B_ACTION) == B_MOVE) return;
                // A press outside the move and release cases ends editing first. If it lands in a
                // field, handling it further down can start editing again.
                ses->field_editing = 0;
                if (frame_data *f = active_frame(ses); f && f->vs) field_editing_ended(f, f->vs->cursor_link);
                if (ses->top_frame) reset_drawn_positions(ses->top_frame);
                redraw_session(ses);
            }
            // In graphics mode the menu row is menu_font_size pixels high, with the back arrow at
            // its left end. A press there does not reach the page.
            if ((ev->b & B_ACTION) == B_DOWN && ev->y < menu_font_size) {
                if (ev->x < ses->back_arrow_width)
                    go_back(ses, nullptr, nullptr);
                else if (ses->term)
                    main_menu_with_event(ses, ev);
                return;
            }
            mouse_to_frames(ses, ev);
            return;
        }
        // In text mode only a press of a real button on the top row opens the menu; wheel events
        // there go to the frames.
        if (ev->y == 0 && (ev->b & B_ACTION) == B_DOWN && (ev->b & B_BUTTON) <= B_RIGHT && ses->term)
            main_menu_with_event(ses, ev);
        else
            mouse_to_frames(ses, ev);
        return;
    }
    if (ev->kind != EV_KBD) return;
    // Anything but 0 means that the page or a script handler took the key.
    if (frame_event_dispatch(ses, ev)) return;
    // Pasted text that no field took is dropped, never run as commands.
    if (ev->y & mod_paste) return;
    int k = ev->x, braille = ses->term && ses->term->profile && ses->term->profile->braille;
    if ((ev->y & mod_alt) && k != KBD_TAB && ses->term) {
        // An Alt key may be a menu's hotkey; what the bar leaves goes on.
        event plain_key = *ev;
        // The bar gets the key without Alt, while the original event keeps it for the commands
        // below.
        plain_key.y &= ~mod_alt;
        window *bar = main_menu_with_event(ses, &plain_key);
        // Another window on top, or a bar that is gone, means the key was used as a hotkey.
        // Otherwise the unused bar is closed again and the key goes on.
        if (top_window(ses->term) != bar) return;
        close_window(bar);
    }
    if (k == KBD_TAB) {
        // Tab with any modifier steps backward.
        step_frame(ses, ev->y ? -1 : 1);
        redraw_session(ses);
        return;
    }
    if (k == KBD_ESC || k == KBD_F1 + 1 - 9) {
        menu_hooks.main_menu_open(ses, -1);
    } else if (k == KBD_F1 + 1 - 10) {
        menu_hooks.main_menu_open(ses, 0);
    } else if ((k == KBD_LEFT && !braille) || ((k == 'z' || k == 'Z') && plain(ev)) || (k == KBD_BS && graphics_mode)) {
        history_back(ses);
    } else if (braille && (k == 'a' || k == 'A')) {
        ses->braille_cursor_target = 2;
        redraw_title_and_status(ses);
    } else if (braille && (k == 'w' || k == 'W')) {
        ses->braille_cursor_target = 1;
        redraw_title_and_status(ses);
    } else if (ctrl(ev, 'R')) {
        reload_session(ses, -1);
    } else if (ctrl(ev, 'S')) {
        // This row has to stand before the bookmark row, which does not test Ctrl and would take
        // Ctrl-S as well.
        kill_all_connections();
    } else if (k == 'g' && plain(ev)) {
        menu_hooks.goto_url_dialog(ses, "");
    } else if (k == 'G' && plain(ev)) {
        char buffer[4096];
        char *url = current_page_url(ses, buffer, sizeof buffer);
        if (url) {
            // The address is shown only up to the first byte of value 1; what follows it is left
            // out of the dialog.
            char *cut = strchr(url, 0x01);
            if (cut) *cut = 0;
        }
        menu_hooks.goto_url_dialog(ses, url ? url : "");
    } else if (ctrl(ev, 'G')) {
        char buffer[4096];
        char *url = current_link_url(ses, buffer, sizeof buffer);
        // Reached because the row for the capital G demands a key without Ctrl. Without a link
        // address the dialog opens empty.
        menu_hooks.goto_url_dialog(ses, url ? url : "");
    } else if ((k == 's' || k == 'S') && !anonymous) {
        menu_hooks.bookmark_manager_open(ses->term, nullptr, ses);
    } else if (((k == 'q' || k == 'Q') && plain(ev)) || k == KBD_CTRL_C) {
        // On a console Ctrl-C asks as q does, so typed form text is not lost
        // to a slip; a second one answers yes.  A graphics window closed by
        // its frame goes at once.
        request_exit(ses->term, k == KBD_CTRL_C && graphics_mode, ses);
    } else if (k == KBD_CLOSE) {
        // Closing is deferred because the session and its terminal are still in use by this call.
        if (ses->term) queue_deferred_call(close_terminal_handler, ses->term);
    } else if (k == '=') {
        show_document_info(ses);
    } else if (k == '|') {
        show_header_info(ses);
    } else if (k == '\\') {
        toggle_document_source(ses, active_frame(ses), 0);
    } else {
        // A key that is no command leaves before the reset, so it does not clear the count here.
        return;
    }
    // A command uses up the typed count, so it cannot carry over to the next key.
    ses->repeat_count_flag = 0;
    ses->repeat_count = 0;
}
