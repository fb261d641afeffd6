// Sessions, their frame records and their history.
#include "session/session.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/config_files.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "net/external_protocols.h"
#include "net/object_request.h"
#include "session/cmdline_codec.h"
#include "session/downloads.h"
#include "session/frame_loading.h"
#include "session/navigation.h"
#include "session/status_line.h"
#include "session/subresources.h"
#include "session/view_calls.h"
#include "session/view_search.h"
#include "session/session_hooks.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

// Starts as a ring holding only its own head, so that adding to it or walking it works before the
// first session exists.
list_head sessions = {&sessions, &sessions};

namespace {

// Session numbers start at 1, which leaves 0 free: start_session_from_info takes a base of 0 as no
// base session.
int session_counter = 1;
int frame_counter = 1;

// Builds the number byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. Reading through unsigned char keeps bytes from 0x80 up from turning negative: 0C 00 00
// 00 gives 12 and FF FF FF FF gives -1.
int32_t read_le32(const char *p) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<int32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24));
}

void destroy_terminal_deferred(void *term) { close_terminal(static_cast<terminal *>(term)); }

terminal *terminal_of_session(session *ses) { return ses->term; }

// Leaves the slot NULL, so a slot that is empty or already freed can be passed again.
void free_slot(char **slot) {
    if (*slot) mem_free(*slot);
    *slot = nullptr;
}

} // namespace

// A root window's data is a session only if session_window_handler serves that window, so the
// handler is compared before the cast. The result is NULL while the terminal has no windows or
// another handler owns the root.
session *session_of_terminal(terminal *term) {
    if (list_empty(term->windows)) return nullptr;
    window *root = root_window(term);
    if (root->handler != session_window_handler) return nullptr;
    return static_cast<session *>(root->data);
}

// EV_INIT creates the session and stores it in win->data; the events after it rely on that
// pointer.
void session_window_handler(window *win, event *ev, int) {
    session *ses = static_cast<session *>(win->data);
    switch (ev->kind) {
    case EV_INIT: {
        ses = create_session(win);
        win->data = ses;
        const char *block = nullptr;
        int length = 0;
        if (ev->b) {
            const char *p = reinterpret_cast<const char *>(ev->b);
            // The event carries a 4-byte length and then the block itself, so the block starts 4
            // bytes in. Without data the block stays NULL, which start_session_from_info refuses
            // with -1.
            length = read_le32(p);
            block = p + 4;
        }
        if (length < 0 || start_session_from_info(ses, block, length) < 0) {
            // Closing is queued instead of done here because this handler is still running for a
            // window of that very terminal.
            queue_deferred_call(destroy_terminal_deferred, win->term);
            return;
        }
        set_top_frame_geometry(ses);
        reformat_frame_tree(ses->top_frame);
        redraw_frame(ses->top_frame);
        // A box opened while the session started (the greeting) drew itself
        // before the session drew its first screen over it.  In a graphics
        // window the session's drawing is clipped round the windows above.
        if (!graphics_mode && top_window(win->term) != win) redraw_all_windows(win->term);
        break;
    }
    case EV_RESIZE:
        // The status remembered as drawn no longer matches the screen after a resize, so it is
        // forgotten before anything is redrawn.
        free_slot(&ses->last_drawn_status);
        set_top_frame_geometry(ses);
        reformat_frame_tree(ses->top_frame);
        redraw_frame(ses->top_frame);
        // Laid out whole at the new size at once, a page finds what a
        // search waited for.
        run_waiting_searches(ses->top_frame);
        break;
    case EV_MOUSE:
        if (graphics_mode) set_window_anchor(win, ev->x, ev->y);
        [[fallthrough]];
    case EV_KBD:
        session_key_dispatch(ses, ev);
        break;
    case EV_REDRAW:
        free_slot(&ses->last_drawn_status);
        redraw_session(ses);
        break;
    case EV_ABORT:
        if (ses) destroy_session(ses);
        break;
    default:
        fprintf(stderr, "ERROR: unknown event");
        break;
    }
}

// Keeps one line free above the frame and one below it. In text mode a terminal 25 rows high gives
// y 1 and height 23; in graphics mode the lines are menu_font_size high, so 600 pixels with size
// 16 give y 16 and height 568. A terminal too low for both lines gets height 0, never a negative
// one.
void set_top_frame_geometry(session *ses) {
    frame_data *f = ses->top_frame;
    terminal *t = ses->term;
    f->x = 0;
    f->width = t->width;
    if (!graphics_mode) {
        f->y = 1;
        f->height = t->height < 2 ? 0 : t->height - 2;
    } else {
        f->y = menu_font_size;
        f->height = t->height < 2 * menu_font_size ? 0 : t->height - 2 * menu_font_size;
    }
}

static void welcome_ok(void *) {}

// The record starts zeroed, so just the fields with another starting value are set here. The
// terminal must be stored and the top frame made before set_top_frame_geometry, which reads both.
session *create_session(window *win) {
    session *ses = mem_calloc_record(session);
    init_list(ses->history);
    ses->term = win->term;
    ses->win = win;
    ses->id = session_counter++;
    ses->top_frame = new_frame_data(ses, nullptr);
    set_top_frame_geometry(ses);
    ses->html = html_options;
    ses->next_cache_mode = 1;
    ses->search_direction = 1;
    ses->deferred_form_number = -1;
    init_list(ses->format_cache);
    add_to_list(sessions, ses);
    if (first_run) {
        // Cleared before the box opens, so sessions created later show no greeting.
        first_run = 0;
        message_box(ses->term, nullptr, text_ref(T_WELCOME), 0x81, text_ref(T_WELCOME_TO_ZIVRA), "\n\n",
                    text_ref(T_TO_DISPLAY_MENU_PRESS_ESC_OR_CLICK_ON), nullptr, nullptr, 1, text_ref(T_OK),
                    welcome_ok, 3);
    }
    return ses;
}

// The block is three 4-byte numbers (base session, URL length, window name length), then the URL
// bytes, then the name bytes. With lengths 5 and 3 it needs 20 bytes; if it has just 18, the name
// is skipped but the URL at 12 to 16 is still opened. Only a missing block or a short head returns
// -1, which makes the caller close the terminal.
int start_session_from_info(session *ses, const char *block, int length) {
    if (!block || length < 12) return -1;
    int base = read_le32(block);
    int lu = read_le32(block + 4);
    int lt = read_le32(block + 8);
    // A base session that is found decides alone: its current URL is opened, if it has one, and
    // the block's own URL and name are ignored. If no session has that number, the block is read
    // as if no base were given.
    if (base) {
        session *s;
        foreach (session, s, sessions) {
            if (s->id != base) continue;
            if (!list_empty(s->history)) {
                location *current = reinterpret_cast<location *>(s->history.next);
                if (current->url) navigate_to(ses, current->url);
            }
            return 0;
        }
    }
    if (lu < 0 || lt < 0) return 0;
    // The 12LL makes the sum 64 bits wide, so two huge lengths cannot overflow int and slip past
    // the check.
    if (lt && 12LL + lu + lt <= length) {
        free_slot(&ses->window_name);
        // Kept until push_top_location hands it to a history entry as its frame name.
        ses->window_name = copy_bytes(block + 12 + lu, static_cast<size_t>(lt));
    }
    if (!lu) {
        const char *home = getenv("WWW_HOME");
        if (home && *home) navigate_to(ses, home);
        return 0;
    }
    if (12LL + lu > length) return 0;
    char *raw = copy_bytes(block + 12, static_cast<size_t>(lu));
    char *url = decode_cmdline_arg(raw);
    mem_free(raw);
    navigate_to(ses, url);
    mem_free(url);
    return 0;
}

// Order matters: the pending navigation goes first, then the frames, and the history after them,
// because the frames' loc pointers lead into it.
void destroy_session(session *ses) {
    // A viewer has nobody left to show its file to; saved files go on.
    for (download_record *d = static_cast<download_record *>(downloads.next);
         d != reinterpret_cast<download_record *>(&downloads);) {
        // Read before destroy_download, after which d can no longer be followed.
        download_record *next = d->next;
        if (d->ses == ses && d->program) destroy_download(d);
        d = next;
    }
    cancel_pending_navigation(ses);
    // Clearing empties the top frame but does not free its record, so that follows separately.
    clear_frame_data(ses->top_frame);
    mem_free(ses->top_frame);
    ses->top_frame = nullptr;
    while (!list_empty(ses->format_cache)) {
        formatted_document *d = reinterpret_cast<formatted_document *>(ses->format_cache.next);
        del_from_list(d);
        free_formatted_document(d);
    }
    while (!list_empty(ses->history)) free_location(reinterpret_cast<location *>(ses->history.next));
    free_slot(&ses->status_text);
    free_slot(&ses->last_drawn_status);
    free_slot(&ses->script_status);
    free_slot(&ses->window_status);
    free_slot(&ses->download_url);
    free_slot(&ses->highlighted_search_word);
    free_slot(&ses->last_search_word);
    free_slot(&ses->image_map_base);
    free_slot(&ses->image_map_target);
    free_slot(&ses->window_name);
    free_slot(&ses->pending_target);
    free_slot(&ses->pending_fragment);
    drop_objreq(&ses->query_request);
    free_slot(&ses->open_with_command);
    // Comes after the frames are gone, since clearing them may have moved deferred_source_frame up
    // to the top frame.
    clear_deferred_goto(ses);
    // The record is unlinked but not freed here.
    del_from_list(ses);
}

// A frame without a request of its own takes the URL of its nearest ancestor that has one. The
// text still belongs to that request, so it must not be freed or used after the request is
// dropped.
const char *frame_source_url(frame_data *frame) {
    for (frame_data *f = frame; f; f = f->parent)
        if (f->loading_request) return f->loading_request->url;
    return nullptr;
}

// The new frame is not linked into its parent's subframes; that is left to the caller. Depth
// counts from 1 at the top frame, and -1 marks a timer that is not running, which clear_frame_data
// tests for.
frame_data *new_frame_data(session *owner, frame_data *parent) {
    frame_data *f = mem_calloc_record(frame_data);
    f->session = owner;
    f->parent = parent;
    f->depth = parent ? parent->depth + 1 : 1;
    init_list(f->subframes);
    f->next_redraw_time = current_time_ms();
    f->id = frame_counter++;
    f->margin_width = f->margin_height = -1;
    f->object_redraw_timer = f->refresh_timer = -1;
    return f;
}

// Takes away the callbacks, so data arriving later does not call back for a frame that has been
// cleared.
static void detach_requests(subresource_list *l) {
    if (!l) return;
    subresource *s;
    foreach (subresource, s, l->entries)
        if (s->request) s->request->upcall = nullptr;
}

// Empties a frame for reuse: its subframes are freed, while the record, its parent link and its
// geometry stay. The callers set loc and vs again or free the record.
void clear_frame_data(frame_data *f) {
    session *ses = f->session;
    drop_whole_layout(f);
    script_hooks.jsint_destroy_state(f);
    while (!list_empty(f->subframes)) {
        frame_data *sub = reinterpret_cast<frame_data *>(f->subframes.next);
        if (ses && ses->pending_source_frame == sub) ses->pending_source_frame = nullptr;
        clear_frame_data(sub);
        // Checked after the recursive call on purpose: a deferred navigation from a frame deep in
        // the tree climbs one parent at a time and ends at f, which survives.
        if (ses && ses->deferred_source_frame == sub) ses->deferred_source_frame = f;
        del_from_list(sub);
        mem_free(sub);
    }
    free_slot(&f->frameset_onload);
    // Just forgotten, not freed: the location belongs to the session's history.
    f->loc = nullptr;
    if (f->document) {
        if (f->document->request) f->document->request->upcall = nullptr;
        detach_requests(f->document->subresources);
    }
    detach_requests(f->subresources);
    release_formatted_document(&f->document);
    if (f->link_backgrounds) mem_free(f->link_backgrounds);
    f->link_backgrounds = nullptr;
    f->link_background_count = 0;
    free_slot(&f->fragment_to_apply);
    free_slot(&f->fragment_applied);
    drop_objreq(&f->loading_request);
    release_subresource_list(&f->subresources);
    f->next_redraw_time = current_time_ms();
    f->done = f->partial = 0;
    f->waiting_search = 0;
    if (f->object_redraw_timer != -1) remove_timer(f->object_redraw_timer);
    if (f->refresh_timer != -1) remove_timer(f->refresh_timer);
    f->object_redraw_timer = f->refresh_timer = -1;
}

// The entry is not in any list yet. It must be linked before free_location may be used on it,
// because that unlinks it.
location *alloc_location(void) {
    location *l = mem_calloc_record(location);
    init_list(l->sublocations);
    l->vs = new_view_state();
    return l;
}

location *push_new_location(session *ses) {
    location *l = alloc_location();
    add_to_list(ses->history, l);
    return l;
}

// Each sublocation unlinks itself in the recursive call, which is what brings the loop to its end.
void free_location(location *l) {
    while (!list_empty(l->sublocations)) free_location(reinterpret_cast<location *>(l->sublocations.next));
    del_from_list(l);
    free_slot(&l->frame_name);
    free_slot(&l->url);
    free_slot(&l->referrer);
    free_slot(&l->fragment);
    destroy_vs(l->vs);
    mem_free(l);
}

void replace_location_in_frames(frame_data *f, location *old_location, location *new_location) {
    if (f->loc == old_location) f->loc = new_location;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) replace_location_in_frames(sub, old_location, new_location);
}

// Copies a location tree up to the entry stop, whose copy gets its frame name alone and is
// returned for the new page. With frames A and B under one page and B navigating, the page and A
// are copied in full and B's copy stays blank. The result is NULL when stop is not in this branch.
location *copy_sublocations(session *ses, location *destination, location *source, location *stop) {
    destination->frame_name = source->frame_name ? copy_text(source->frame_name) : nullptr;
    if (source == stop) return destination;
    destination->url = source->url ? copy_text(source->url) : nullptr;
    destination->referrer = source->referrer ? copy_text(source->referrer) : nullptr;
    destination->fragment = source->fragment ? copy_text(source->fragment) : nullptr;
    destroy_vs(destination->vs);
    // The copy shares the source's view state in place of the fresh one from alloc_location, so
    // the count goes up by one for the second owner.
    destination->vs = source->vs;
    destination->vs->ref_count++;
    // Frames that stay as they are must point at the new entry, or later changes would go to the
    // old one.
    replace_location_in_frames(ses->top_frame, source, destination);
    location *kept = nullptr;
    location *sub;
    // The walk goes on after stop is found, since the siblings behind it have to be copied too.
    foreach (location, sub, source->sublocations) {
        location *copy = alloc_location();
        add_to_list_end(destination->sublocations, copy);
        copy->parent = destination;
        location *found = copy_sublocations(ses, copy, sub, stop);
        if (found) {
            if (kept) internal_error("copy_sublocations: crossed references");
            kept = found;
        }
    }
    return kept;
}

location *copy_location(session *ses, location *stop) {
    // Read before the push, which puts the new entry at the head of the history.
    location *current = reinterpret_cast<location *>(ses->history.next);
    location *entry = push_new_location(ses);
    location *found = copy_sublocations(ses, entry, current, stop);
    if (!found) internal_error("copy_location: sublocation not found");
    return found;
}

// The whole window gets a new page: a blank entry becomes the current one and the frame tree is
// emptied.
frame_data *push_top_location(session *ses) {
    location *l = push_new_location(ses);
    frame_data *f = ses->top_frame;
    clear_frame_data(f);
    f->loc = l;
    f->vs = l->vs;
    if (ses->window_name) {
        // The text changes owner instead of being copied, so the slot is set to NULL and one entry
        // alone gets the name.
        l->frame_name = ses->window_name;
        ses->window_name = nullptr;
    }
    return f;
}

frame_data *push_frame_location(session *ses, frame_data *f) {
    if (!f->loc || list_empty(ses->history)) return nullptr;
    // Done before clear_frame_data, which sets f->loc to NULL; here it still names the entry to
    // leave blank.
    location *l = copy_location(ses, f->loc);
    if (!l) return nullptr;
    clear_frame_data(f);
    f->loc = l;
    f->vs = l->vs;
    return f;
}

char *current_page_url(session *ses, char *buffer, int size) {
    if (list_empty(ses->history) || size <= 0) return nullptr;
    location *l = reinterpret_cast<location *>(ses->history.next);
    const char *url = l->url ? l->url : "";
    // Stops at byte 0x01, so POST data is not shown. An entry without a URL gives an empty string,
    // whereas an empty history gives NULL.
    size_t n = std::strcspn(url, "\x01");
    // Leaves room for the final zero: a size of 8 keeps at most 7 bytes.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, url, n);
    buffer[n] = 0;
    return buffer;
}

char *current_page_title(session *ses, char *buffer, int size) {
    frame_data *f = active_frame(ses);
    if (!f || !f->document || size <= 0) return nullptr;
    return bounded_copy(buffer, f->document->title ? f->document->title : "", static_cast<size_t>(size));
}

char *current_link_url(session *ses, char *buffer, int size) {
    frame_data *f = active_frame(ses);
    if (!f || !f->document || !f->vs || size <= 0) return nullptr;
    int link = f->vs->cursor_link;
    // Covers a cursor that is on no link as well as a number beyond the present document's links.
    if (link < 0 || link >= f->document->link_count) return nullptr;
    document_link *dl = &f->document->links[link];
    if (dl->kind != link_hyperlink || !dl->url) return nullptr;
    return bounded_copy(buffer, dl->url, static_cast<size_t>(size));
}

// The programs started for mailto and the like run on the session's terminal.
static int install_terminal_hook() {
    session_terminal_hook = terminal_of_session;
    return 0;
}
// Exists for its initializer, which sets the hook during static initialization, before main runs.
static int terminal_hook_installed = install_terminal_hook();
