// Navigation: the one request a session waits for, and what happens to its
// content once the headers are in.
#include "session/navigation.h"

#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "core/ui_texts.h"
#include "html/neighbours.h"
#include "net/content_types.h"
#include "net/object_request.h"
#include "net/url.h"
#include "session/downloads.h"
#include "session/frame_loading.h"
#include "session/status_line.h"
#include "session/view_calls.h"
#include "core/translations.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"
#include "terminal/menu.h"
#include "session/subresources.h"
#include "session/key_dispatch.h"
#include "session/session_hooks.h"
#include "html/image_maps.h"


namespace {

// Nulls the pointer after freeing it, so a slot can be cleared any number of times and a later
// test for null tells whether it holds anything.
void free_slot(char **slot) {
    if (*slot) mem_free(*slot);
    *slot = nullptr;
}

// Two absent targets are equal, but an absent one differs from any string, so strcmp is reached
// only with two real strings.
bool same_target(const char *a, const char *b) {
    if (!a || !b) return a == b;
    return !std::strcmp(a, b);
}

// The address (with the form's data) of the page that a form sent and the
// frame shows whole, when url is that page's address without the data; else
// null.  An anchor of such a page is a place in it: loading its bare address
// would fetch another page, and loading it afresh would send the form again.
char *posted_page_shown(frame_data *f, const char *url) {
    objreq *r = f ? f->loading_request : nullptr;
    // Only a page that arrived whole qualifies, since its stored copy is shown again instead of a
    // new load.
    if (!r || r->state != objreq_finished || !r->document || r->document->incomplete) return nullptr;
    const char *post = std::strchr(r->url, post_marker);
    if (!post || std::strchr(url, post_marker)) return nullptr;
    size_t n = static_cast<size_t>(post - r->url);
    if (std::strlen(url) != n || std::strncmp(url, r->url, n)) return nullptr;
    return copy_text(r->url);
}

// Case is ignored, and a frame without a location or a name matches nothing.
bool name_matches(frame_data *f, const char *name) {
    return f->loc && f->loc->frame_name && !compare_texts_nocase(f->loc->frame_name, name);
}

// Tests the direct children first and only then descends, so a child of f wins over a deeper frame
// of the same name inside an earlier sibling. f itself is not tested; find_target_frame checks the
// top frame before calling this.
frame_data *find_named_frame(frame_data *f, const char *name) {
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (name_matches(sub, name)) return sub;
    foreach (frame_data, sub, f->subframes) {
        frame_data *found = find_named_frame(sub, name);
        if (found) return found;
    }
    return nullptr;
}

void drop_query_request(void *data) { drop_objreq(&static_cast<session *>(data)->query_request); }

// Puts the held request back in the pending slot, because accept_loaded_request takes its request
// from there. The cancel has to come before the move, or it would drop the very request to be
// shown. It also clears the pending target and source frame, so the text opens in the top frame.
void display_query_request(void *data) {
    session *ses = static_cast<session *>(data);
    if (!ses->query_request) return;
    cancel_pending_navigation(ses);
    ses->pending_request = ses->query_request;
    ses->query_request = nullptr;
    accept_loaded_request(ses, kind_plain_text, 0);
}

void ask_query_file_name(void *data) {
    session *ses = static_cast<session *>(data);
    if (!ses->query_request) return;
    // With a single association, ask_content_type has already stored its program in the session
    // before the user answers. Saving must not carry that program along.
    free_slot(&ses->open_with_command);
    menu_hooks.ask_download_file_name(ses, ses->query_request->url, start_query_download,
                                      [](session *s) { drop_objreq(&s->query_request); });
}

// The program is not an argument but is read from the session, so take_association has to run
// first.
void open_query_with_program(void *data) { start_query_download(static_cast<session *>(data), ""); }

// Copies the program into the session and keeps no pointer to the association, so callers may free
// the array straight afterwards.
void take_association(session *ses, const association *a) {
    free_slot(&ses->open_with_command);
    ses->open_with_command = copy_text(a->program ? a->program : "");
    ses->open_with_block = a->block_terminal;
}

// The several-programs question: one button per program, then the rest.
int type_dialog_button(dialog_window *dlg, dialog_item_state *item) {
    session *ses = static_cast<session *>(dlg->spec->user_data2);
    // The value is the index of a program, or -1 for Save, Display and Cancel, which carry their
    // answer function in user_data instead.
    int which = item->spec->value;
    association *programs = static_cast<association *>(dlg->spec->refresh_data);
    if (which >= 0) {
        if (!programs) internal_error("This should not happen.\n");
        take_association(ses, &programs[which]);
        open_query_with_program(ses);
    } else {
        void (*answer)(void *) = reinterpret_cast<void (*)(void *)>(item->spec->user_data);
        answer(ses);
    }
    // Closing comes last: the programs array is among the blocks handed to the dialog and is still
    // read above.
    close_window(dlg->win);
    return 0;
}

// Takes over type and programs: both go into the dialog's owned blocks along with the spec and the
// text pieces, so the caller must not free or use them afterwards.
void open_type_dialog(session *ses, char *type, association *programs, int count) {
    strip_control_chars(type);
    // Counts the buttons besides the programs: Display and Cancel, plus Save unless anonymous. It
    // must agree with the entries shown from the table below, or the items array is sized wrongly.
    int extra = anonymous ? 2 : 3;
    // The items lie directly behind the spec in one block, so a single free releases both. One
    // entry more than the buttons stays zeroed to end the list: 2 programs with Save, Display and
    // Cancel need 2 + 3 + 1 = 6.
    long size = static_cast<long>(sizeof(dialog_spec)) +
                (count + extra + 1L) * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    // Five pieces are filled in; the sixth stays null and ends the text.
    const char **pieces = static_cast<const char **>(mem_calloc(6 * static_cast<long>(sizeof(char *))));
    pieces[0] = text_ref(T_CONTENT_TYPE_IS);
    pieces[1] = " ";
    pieces[2] = type;
    pieces[3] = ".\n";
    pieces[4] = text_ref(anonymous ? T_DO_YOU_WANT_TO_OPEN_OR_DISPLAY_THIS_FILE : T_DO_YOU_WANT_TO_OPEN_SAVE_OR_DISPLAY_THIS);
    spec->title = text_ref(T_WHAT_TO_DO);
    spec->layout = message_box_layout;
    spec->user_data = pieces;
    spec->user_data2 = ses;
    spec->refresh_data = programs;
    owned_blocks *blocks = owned_blocks_make(spec, pieces, type, programs, nullptr);
    int n = 0;
    for (int i = 0; i < count; i++) {
        char *label = copy_text(translate_text(text_ref(T_OPEN_WITH), ses->term));
        concat_text(&label, " ");
        concat_text(&label, translate_text(programs[i].label ? programs[i].label : "", ses->term));
        // Each label is built here and has to live as long as the dialog, so it joins the owned
        // blocks.
        owned_blocks_add(&blocks, label, nullptr);
        dialog_item_spec *b = &spec->items[n++];
        b->kind = DIALOG_BUTTON;
        // The first program answers to Enter; the others have to be chosen.
        b->group = i ? 0 : BUTTON_ENTER;
        b->value = i;
        b->function = type_dialog_button;
        b->label = label;
    }
    struct {
        int text;
        void (*answer)(void *);
        int flags;
        bool shown;
    } rest[] = {{T_SAVE, ask_query_file_name, 0, !anonymous},
                {T_DISPLAY, display_query_request, 0, true},
                {T_CANCEL, drop_query_request, BUTTON_ESCAPE, true}};
    for (auto &r : rest) {
        if (!r.shown) continue;
        dialog_item_spec *b = &spec->items[n++];
        b->kind = DIALOG_BUTTON;
        b->group = r.flags;
        // Marks a button that stands for no program, which makes type_dialog_button call the
        // answer stored in user_data.
        b->value = -1;
        b->function = type_dialog_button;
        b->user_data = reinterpret_cast<void *>(r.answer);
        b->label = text_ref(r.text);
    }
    open_dialog(ses->term, spec, blocks);
}

// The question: open with the associated program, save, or show as text.
void ask_content_type(session *ses, char *type, association *programs, int count) {
    // This function owns type and programs from here on: each path below either frees them or
    // hands them to the dialog. The stored command is cleared so that a program from an earlier
    // question cannot be used for this document.
    free_slot(&ses->open_with_command);
    if (count >= 2) {
        open_type_dialog(ses, type, programs, count);
        return;
    }
    // The cleaned copy is what the message box shows and later frees; the original type is not
    // needed after this.
    char *shown = copy_text(type);
    strip_control_chars(shown);
    mem_free(type);
    if (count == 1) {
        take_association(ses, &programs[0]);
        // An association that does not ask opens its program at once, with no window shown.
        if (!programs[0].ask) {
            mem_free(programs);
            mem_free(shown);
            open_query_with_program(ses);
            return;
        }
        // The label is copied before the array is freed, because the message box outlives this
        // call.
        char *label = copy_text(translate_text(programs[0].label ? programs[0].label : "", ses->term));
        mem_free(programs);
        message_box(ses->term, owned_blocks_make(shown, label, nullptr), text_ref(T_WHAT_TO_DO), 0x81,
                    text_ref(T_CONTENT_TYPE_IS), " ", shown, ".\n", text_ref(T_DO_YOU_WANT_TO_OPEN_FILE_WITH), " ",
                    label, ", ", text_ref(T_SAVE_IT_OR_DISPLAY_IT), nullptr, ses, 4, text_ref(T_OPEN),
                    open_query_with_program, BUTTON_ENTER, anonymous ? nullptr : text_ref(T_SAVE), ask_query_file_name,
                    0, text_ref(T_DISPLAY), display_query_request, 0, text_ref(T_CANCEL), drop_query_request,
                    BUTTON_ESCAPE);
        return;
    }
    if (programs) mem_free(programs);
    // No program is known here. Anonymous users are offered no Save, so Enter falls to Display for
    // them and to Save for the others.
    if (anonymous)
        message_box(ses->term, owned_blocks_make(shown, nullptr), text_ref(T_UNKNOWN_TYPE), 0x81,
                    text_ref(T_CONTENT_TYPE_IS), " ", shown, ".\n", text_ref(T_DO_YOU_WANT_TO_SAVE_OR_DISPLAY_THIS_FILE),
                    nullptr, ses, 2, text_ref(T_DISPLAY), display_query_request, BUTTON_ENTER, text_ref(T_CANCEL),
                    drop_query_request, BUTTON_ESCAPE);
    else
        message_box(ses->term, owned_blocks_make(shown, nullptr), text_ref(T_UNKNOWN_TYPE), 0x81,
                    text_ref(T_CONTENT_TYPE_IS), " ", shown, ".\n", text_ref(T_DO_YOU_WANT_TO_SAVE_OR_DISPLAY_THIS_FILE),
                    nullptr, ses, 3, text_ref(T_SAVE), ask_query_file_name, BUTTON_ENTER, text_ref(T_DISPLAY),
                    display_query_request, 0, text_ref(T_CANCEL), drop_query_request, BUTTON_ESCAPE);
}

// A link, form or refresh of a page from the network that leads to a file
// of this computer waits for the user's yes: the page may not read or show
// the user's own files behind the user's back.
struct local_link_question {
    // Not owned. The session may be gone by the time the user answers, so open_local_link looks it
    // up before using it.
    session *ses;
    char *target;  // owned or NULL
    char url[1];
};

// Tells whether the user must be asked first. Without a source frame no page is behind the
// request, and an address that does not begin with "file:" needs no question. The page is judged
// by the address of its request or, failing that, of its location, and redirect_allowed decides
// whether the one may lead to the other.
bool leads_to_local_file(frame_data *source, const char *url) {
    if (!source || compare_prefix_nocase(url, "file:")) return false;
    const char *page = source->loading_request ? source->loading_request->url
                       : source->loc                ? source->loc->url
                                                    : nullptr;
    return page && !redirect_allowed(page, url);
}

// Navigates only if the session is still in the list. The source frame is passed as null, which
// keeps leads_to_local_file from asking the same question again; it also means that no referrer is
// sent and that a link without a target opens in the top frame.
void open_local_link(void *data) {
    local_link_question *q = static_cast<local_link_question *>(data);
    session *s;
    foreach (session, s, sessions)
        if (s == q->ses) navigate_to_target(s, nullptr, q->url, q->target, nullptr, -1, 0, 1, 0);
}

void ask_before_local_file(session *ses, const char *url, const char *target) {
    size_t n = std::strlen(url);
    // The structure already counts one character of url, which leaves room for the terminator:
    // adding n makes space for the whole address.
    local_link_question *q =
        static_cast<local_link_question *>(mem_calloc(static_cast<long>(sizeof(local_link_question) + n)));
    q->ses = ses;
    q->target = target ? copy_text(target) : nullptr;
    std::memcpy(q->url, url, n + 1);
    // The question shows a readable form of the address: without the password, cut at the first
    // \x01 byte and stripped of control characters. q->url keeps the full address, which is what
    // gets opened.
    char *shown = url_without_password(url);
    shown[std::strcspn(shown, "\x01")] = 0;
    strip_control_chars(shown);
    // The target goes last: when there is none it ends the list.
    message_box(ses->term, owned_blocks_make(q, shown, q->target, nullptr), text_ref(T_WARNING),
                ALIGN_CENTER | ALIGN_PIECES,
                "A page from the network wants to open a file of this computer:\n\n", shown,
                "\n\nOpen it?", nullptr, q, 2, text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE, text_ref(T_OPEN),
                open_local_link, 0);
}

} // namespace

// Names the frame whose queued code a navigation waits for: the one it comes from, or the top
// frame when it has none.
frame_data *deferral_frame(session *ses, frame_data *source) { return source ? source : ses->top_frame; }

// A waiting navigation is recognised by deferred_url being set, so the form number and serial may
// keep their old values.
void clear_deferred_goto(session *ses) {
    free_slot(&ses->deferred_url);
    free_slot(&ses->deferred_target);
    ses->deferred_source_frame = nullptr;
}

// Returns whether a request was waiting, which has to be noted before the drop. history_back
// relies on this to stop a load instead of going back. The query request, held while the user
// answers a question, is not touched.
int cancel_pending_navigation(session *ses) {
    int was = ses->pending_request != nullptr;
    drop_objreq(&ses->pending_request);
    ses->pending_handler = nullptr;
    free_slot(&ses->pending_target);
    ses->pending_source_frame = nullptr;
    free_slot(&ses->pending_fragment);
    // The status line is redrawn only once the session has a top frame.
    if (ses->top_frame) {
        update_status_text(ses);
        redraw_title_and_status(ses);
    }
    return was;
}

// Returns null for "_blank" and for a name that no frame bears; accept_loaded_request then uses
// the top frame. An empty or missing target and "_self" mean the source frame, or the top frame
// without one. Special names and frame names are compared without regard to case.
frame_data *find_target_frame(session *ses, const char *target, frame_data *source) {
    frame_data *fallback = source ? source : ses->top_frame;
    if (!target || !*target) return fallback;
    if (!compare_texts_nocase(target, "_blank")) return nullptr;
    if (!compare_texts_nocase(target, "_top")) return ses->top_frame;
    if (!compare_texts_nocase(target, "_self")) return fallback;
    if (!compare_texts_nocase(target, "_parent")) {
        // Ancestors that have no request of their own are passed over; if none has one, the top
        // frame serves as the parent.
        for (frame_data *f = source ? source->parent : nullptr; f; f = f->parent)
            if (f->loading_request) return f;
        return ses->top_frame;
    }
    if (name_matches(ses->top_frame, target)) return ses->top_frame;
    return find_named_frame(ses->top_frame, target);
}

// Starts a navigation, or settles it earlier: an external handler may take the address, code in
// the source frame may put it off, a local file may need the user's yes, and a load already under
// way may be kept. Otherwise the request goes into the session's pending slot, and the handler is
// called from pending_request_callback once there is something to act on.
void navigate_to_target(session *ses, pending_handler_fn handler, const char *text, const char *target,
                        frame_data *source, int form_number, int defer, int no_referrer, int refresh) {
    if (!handler) handler = decide_after_headers;
    // While one navigation waits for queued code, further ones that could wait are ignored, so the
    // first wins. One that does not wait replaces it.
    if (defer && ses->deferred_url) return;
    clear_deferred_goto(ses);
    if (external_handler_fn external = url_external_handler(text)) {
        external(ses, text);
        return;
    }
    // Each navigation sets the mode back to 1, from which reload_session counts upwards.
    ses->next_cache_mode = 1;
    char *url = guess_url(text, ses->term->cwd);
    if (!url) {
        // No request exists yet, so a bare listener is filled in just to give show_load_error a
        // state to report.
        connection_listener failed{};
        failed.state = -1009;
        show_load_error(ses, &failed, text);
        return;
    }
    // Links and submissions wait for the code queued before them, which is
    // in the frame they come from: in a frameset the top frame's queue is
    // not the link's, and the handler would be dropped with the frame's page.
    if (defer && script_hooks.script_busy(deferral_frame(ses, source))) {
        // The session takes over url here, which is why it is not freed on this path.
        ses->deferred_url = url;
        ses->deferred_target = target ? copy_text(target) : nullptr;
        ses->deferred_source_frame = source;
        ses->deferred_form_number = form_number;
        ses->deferred_serial = static_cast<int>(script_request_serial++);
        return;
    }
    // Tests the address as completed by guess_url, not the text as given. The question copies what
    // it needs, so url can be freed.
    if (leads_to_local_file(source, url)) {
        ask_before_local_file(ses, url, target);
        mem_free(url);
        return;
    }
    // The fragment comes off first, so the comparisons below and the request itself use the
    // address without it.
    char *fragment = take_url_fragment(url);
    // -1 means that no mode was chosen here and next_cache_mode applies.
    int cache_mode = -1;
    if (fragment && handler == decide_after_headers && !refresh) {
        if (char *posted = posted_page_shown(find_target_frame(ses, target, source), url)) {
            mem_free(url);
            url = posted;
            // The page as it came, however old.
            cache_mode = 0;
        }
    }
    // Following the same link again while it loads keeps the running request and only replaces the
    // fragment. Handler, address, target and source frame must all agree; otherwise the old load
    // is dropped and a new one begins.
    objreq *p = ses->pending_request;
    if (p && ses->pending_handler == handler && p->requested_url && !std::strcmp(p->requested_url, url) &&
        same_target(ses->pending_target, target) && ses->pending_source_frame == source) {
        free_slot(&ses->pending_fragment);
        ses->pending_fragment = fragment;
        mem_free(url);
        return;
    }
    // Must come before the pending fields are filled in, since it frees and clears them.
    cancel_pending_navigation(ses);
    ses->pending_handler = handler;
    ses->pending_target = target ? copy_text(target) : nullptr;
    ses->pending_source_frame = source;
    ses->pending_refresh = refresh;
    ses->pending_fragment = fragment;
    const char *referrer = nullptr;
    if (!no_referrer && source && source->loading_request) referrer = source->loading_request->url;
    // A page refreshing to the address its frame already shows is requested with mode 3 instead of
    // 1.
    if (refresh && handler == decide_after_headers) {
        frame_data *f = find_target_frame(ses, target, source);
        if (f && f->loc && f->loc->url && !std::strcmp(f->loc->url, url)) ses->next_cache_mode = 3;
    }
    start_objreq(ses->term, url, referrer, 0, cache_mode != -1 ? cache_mode : ses->next_cache_mode,
                 pending_request_callback, ses, &ses->pending_request);
    mem_free(url);
}

// Loads into the top frame at once. With no source frame there is no referrer, no wait for queued
// code and no question about local files.
void navigate_to(session *ses, const char *url) {
    navigate_to_target(ses, nullptr, url, nullptr, nullptr, -1, 0, 1, 0);
}

void navigate_to_keep_referrer(session *ses, const char *url) {
    navigate_to_target(ses, nullptr, url, nullptr, nullptr, -1, 0, 0, 0);
}

void pending_request_callback(objreq *r, void *data) {
    session *ses = static_cast<session *>(data);
    // Once the refresh request has got beyond waiting, the source frame's timer is removed so that
    // it cannot fire for a refresh already being carried out. -1 stands for no timer.
    if (r->state != objreq_waiting && ses->pending_refresh && ses->pending_source_frame &&
        ses->pending_source_frame->refresh_timer != -1) {
        remove_timer(ses->pending_source_frame->refresh_timer);
        ses->pending_source_frame->refresh_timer = -1;
    }
    switch (r->state) {
    case objreq_waiting:
        update_status_text(ses);
        redraw_title_and_status(ses);
        break;
    case objreq_failed:
        // The error is shown before the cancel, which drops the request that the state and address
        // are read from.
        show_load_error(ses, &r->listener, r->url);
        cancel_pending_navigation(ses);
        break;
    default:
        // The fragment of the link itself takes precedence; the one the request carries is used
        // only when the link had none.
        if (!ses->pending_fragment && r->fragment) ses->pending_fragment = copy_text(r->fragment);
        if (ses->pending_handler) ses->pending_handler(ses);
        break;
    }
}

// Picks how to show a document: HTML when no type is known, plain text when there is no document
// at all, and undecided for types that decide_after_headers has to look up. When content_type is
// given, the caller receives the type, possibly null, and must free it.
int classify_document(session *, objreq *r, char **content_type) {
    if (content_type) *content_type = nullptr;
    if (!r || !r->document) return kind_plain_text;
    char *type = content_type_of(r->document->header, r->url);
    int kind;
    if (!type) kind = kind_html;
    else if (type_is_html(type)) kind = kind_html;
    else if (!compare_texts_nocase(type, "text/plain")) kind = kind_plain_text;
    // A picture on its own is a page holding it, where pictures are drawn.
    else if (graphics_mode && image_type_supported_hook(type)) kind = kind_image;
    else kind = kind_undecided;
    if (content_type) *content_type = type;
    else if (type) mem_free(type);
    return kind;
}

void decide_after_headers(session *ses) {
    char *type = nullptr;
    int kind = classify_document(ses, ses->pending_request, &type);
    if (kind == kind_undecided) {
        int count = 0;
        association *programs = type ? associations_for_type(ses->term, type, &count) : nullptr;
        // A text type without an associated program is shown as plain text, so "text/x-log" raises
        // no question.
        if (!programs && type && !compare_prefix_nocase(type, "text")) {
            kind = kind_plain_text;
        } else if (!ses->query_request) {
            // The request moves to a slot of its own, so that the session can navigate elsewhere
            // while the question is open. Its upcall is cleared because it is no longer the
            // pending request, and pending_request is emptied before the cancel, which would
            // otherwise drop it.
            ses->query_request = ses->pending_request;
            ses->query_request->upcall = nullptr;
            ses->pending_request = nullptr;
            cancel_pending_navigation(ses);
            ask_content_type(ses, type ? type : copy_text(""), programs, count);
            return;
        } else {
            // Only one document can await an answer at a time; a second one is given up while the
            // first question is open.
            cancel_pending_navigation(ses);
            if (programs) mem_free(programs);
            if (type) mem_free(type);
            return;
        }
    }
    accept_loaded_request(ses, kind, ses->pending_refresh);
    if (type) mem_free(type);
}

// Hands the pending request over to a frame. A new location is pushed for the target frame, the
// request and fragment change owner from session to frame, and from then on frame_load_callback
// receives the progress.
void accept_loaded_request(session *ses, int kind, int refresh) {
    free_slot(&ses->highlighted_search_word);
    free_slot(&ses->script_status);
    free_slot(&ses->window_status);
    objreq *r = ses->pending_request;
    frame_data *f = find_target_frame(ses, ses->pending_target, ses->pending_source_frame);
    if (!f || f == ses->top_frame) {
        f = push_top_location(ses);
    } else {
        // When a subframe refreshes to its own address, the newest location is remembered before
        // the push and freed after it, so repeated refreshes do not pile up in the history.
        location *replaced = nullptr;
        if (refresh && f->loc && f->loc->url && !std::strcmp(f->loc->url, r->url))
            replaced = reinterpret_cast<location *>(ses->history.next);
        f = push_frame_location(ses, f);
        if (replaced) free_location(replaced);
    }
    if (!f) return;
    f->vs->display_kind = kind;
    ses->pending_handler = nullptr;
    f->loading_request = r;
    // Emptied without a drop, because the frame now owns the request; a later cancel must not
    // reach it.
    ses->pending_request = nullptr;
    free_slot(&f->fragment_to_apply);
    f->fragment_to_apply = ses->pending_fragment;
    ses->pending_fragment = nullptr;
    free_slot(&f->loc->url);
    free_slot(&f->loc->referrer);
    free_slot(&f->loc->fragment);
    // The location keeps copies of its own, since history_back needs the address and referrer
    // after the request is gone.
    f->loc->url = copy_text(r->url);
    f->loc->fragment = f->fragment_to_apply ? copy_text(f->fragment_to_apply) : nullptr;
    f->loc->referrer = r->referrer ? copy_text(r->referrer) : nullptr;
    r->upcall = frame_load_callback;
    r->upcall_data = f;
    ses->field_editing = 0;
    // The state that led here was already reported to pending_request_callback, so the frame's
    // callback is called by hand to act on it.
    frame_load_callback(r, f);
    redraw_session(ses);
}

// Runs once the previous page has arrived, so the current page stays in place until then. The
// frame is cleared before its location is freed, as it refers to that location. With history C, B,
// A, newest first, C is freed and B becomes the frame's location; nothing is pushed.
void history_back_handler(session *ses) {
    free_slot(&ses->highlighted_search_word);
    free_slot(&ses->script_status);
    free_slot(&ses->window_status);
    frame_data *f = ses->top_frame;
    clear_frame_data(f);
    free_location(reinterpret_cast<location *>(ses->history.next));
    ses->field_editing = 0;
    location *l = reinterpret_cast<location *>(ses->history.next);
    f->loc = l;
    f->vs = l->vs;
    objreq *r = ses->pending_request;
    ses->pending_request = nullptr;
    ses->pending_handler = nullptr;
    free_slot(&ses->pending_fragment);
    f->loading_request = r;
    r->upcall = frame_load_callback;
    r->upcall_data = f;
    frame_load_callback(r, f);
    redraw_session(ses);
}

void history_back(session *ses) {
    ses->next_cache_mode = 1;
    clear_deferred_goto(ses);
    // If something is still loading, going back only stops it and the page shown stays.
    if (cancel_pending_navigation(ses)) return;
    if (list_empty(ses->history)) return;
    location *previous = static_cast<location *>(ses->history.next)->next;
    // The list is circular: when the second entry is the list head, the current page is the only
    // one.
    if (reinterpret_cast<list_head *>(previous) == &ses->history) return;
    if (!previous->url) return;
    ses->pending_handler = history_back_handler;
    free_slot(&ses->script_status);
    free_slot(&ses->window_status);
    start_objreq(ses->term, previous->url, previous->referrer, 0, 0, pending_request_callback, ses,
                 &ses->pending_request);
}

// Reloads the innermost frames only: a frame with subframes passes the call down and does not
// fetch its own page again. A frame without a request or whose document is not fully loaded is
// left alone.
void reload_frames(frame_data *f, int mode) {
    if (!list_empty(f->subframes)) {
        frame_data *sub;
        foreach (frame_data, sub, f->subframes) reload_frames(sub, mode);
        return;
    }
    if (!f->loading_request || !document_fully_loaded(f->document)) return;
    // Copied because the address belongs to the request dropped next.
    char *url = copy_text(f->loading_request->url);
    drop_objreq(&f->loading_request);
    drop_objreq(&f->document->request);
    start_objreq(f->session->term, url, nullptr, 0, mode, frame_load_callback, f, &f->loading_request);
    mem_free(url);
    // The frame and its document each hold a reference to the request, so both old ones were
    // dropped and both must be set again.
    if (f->loading_request) share_objreq(f->loading_request, &f->document->request);
    f->done = f->partial = 0;
    script_hooks.jsint_destroy_state(f);
}

void reload_session(session *ses, int mode) {
    clear_deferred_goto(ses);
    // With -1 each reload goes one mode further: after a navigation, which sets 1, the first
    // reload uses 2 and the second 3. An explicit mode is stored too, and later steps count from
    // it.
    if (mode == -1) mode = ++ses->next_cache_mode;
    else ses->next_cache_mode = mode;
    reload_frames(ses->top_frame, mode);
}

// ---------------------------------------------------------------------------
// Client-side image maps in text mode: the map's document is fetched, the
// named map scanned, and its areas offered as a menu.

void show_image_map_menu(session *ses) {
    objreq *r = ses->pending_request;
    // The callback calls this handler for every state past waiting except failure, so states that
    // come too early return and leave the request pending for the next call.
    if (!r || (r->state != objreq_finished && r->state != objreq_incomplete)) return;
    frame_data *f = active_frame(ses);
    if (!f || !f->document || !ses->term) return;
    parse_options = &f->document->options;
    const char *start = nullptr, *end = nullptr;
    menu_entry *menu = nullptr;
    owned_blocks *blocks = nullptr;
    // Zero means that the map was found. Starting from -1 keeps the menu closed when there is no
    // data to scan.
    int found = -1;
    if (!get_received_data(r, &start, &end)) {
        const char *header = r->document && r->document->header ? r->document->header : "";
        int display = ses->term->profile ? ses->term->profile->charset : 0;
        // The fragment is the name of the map: for "page.html#nav" the map "nav" is looked for.
        found = scan_image_map(header, start, end, ses->pending_fragment, &menu, &blocks, ses->image_map_base,
                               ses->image_map_target ? ses->image_map_target : "", display,
                               ses->html.assume_codepage, ses->html.hard_assume, 0);
    }
    if (!found) {
        // The menu's memory is tied to a cleanup window, because the menu stays open after this
        // function returns.
        add_cleanup_window(ses->term, [](void *b) { owned_blocks_free(static_cast<owned_blocks *>(b)); }, blocks);
        popup_menu_open_first(ses->term, menu, ses);
    }
    // Comes last, since it frees the fragment and drops the data that were scanned. The page on
    // display is left as it was.
    cancel_pending_navigation(ses);
}

// Takes over base and target: they are stored without copying and freed by the next call, so the
// caller must pass allocated strings or null. They are set before the navigation starts because
// show_image_map_menu reads them.
void navigate_to_image_map(session *ses, const char *map_url, char *base, char *target) {
    free_slot(&ses->image_map_base);
    free_slot(&ses->image_map_target);
    ses->image_map_base = base;
    ses->image_map_target = target;
    navigate_to_target(ses, show_image_map_menu, map_url, nullptr, nullptr, -1, 0, 0, 0);
}

void go_back_steps(terminal *, void *data, void *ses) {
    session *s = static_cast<session *>(ses);
    // The number of steps travels in the data pointer itself.
    int n = static_cast<int>(reinterpret_cast<intptr_t>(data));
    while (n > 1) {
        // The oldest page stays to go back to, however far the count reaches.
        if (list_size(s->history) < 3) break;
        // Frees the page just behind the current one, so that the final history_back lands further
        // back. With history D, C, B, A and 3 steps, C and B are freed and history_back goes to A.
        // With 10 steps the loop stops at two entries, and A is again the page reached.
        free_location(static_cast<location *>(static_cast<location *>(s->history.next)->next));
        n--;
    }
    if (n) history_back(s);
}
