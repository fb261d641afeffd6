/*
 * Queues script code for a frame, runs one request at a time and applies what it leaves behind:
 * written text, a new page, a title and image sources. Queued requests become active one by one;
 * when a run ends, jsint_done_execution rescans or reformats the page, then follows a deferred
 * navigation or starts the next request. The state hangs on the frame and may be replaced during
 * scanning or reformatting, so its pointer is compared again after those steps. Written bytes are
 * counted in written_charged and js_memory_used together.
 */
#include "script/frame_scripts.h"

#include <cstring>

#include "core/options.h"
#include "net/object_request.h"
#include "net/url.h"
#include "format/formatted_document.h"
#include "graphics/image_object.h"
#include "script/script_bindings.h"
#include "script/script_cookies.h"
#include "script/builtin_browser.h"
#include "script/script_context.h"
#include "script/script_ids.h"
#include "script/script_run.h"
#include "script/script_text.h"
#include "session/frame_loading.h"
#include "session/frames.h"
#include "session/key_dispatch.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/subresources.h"


// Room for at least length bytes, half as much again as before: written
// text grows by many small pieces.
static int grown_capacity(int capacity, int length) {
    // Capacity 100 grows to 166 and capacity 1 to 16; a length beyond that wins. Very large
    // capacities grow just to the length asked for.
    int grown = capacity > 0x7FFFFFFF / 3 * 2 ? length : capacity / 2 * 3 + 16;
    return grown < length ? length : grown;
}

// Leaves an empty list behind, so it may be called again and new sources can be remembered
// afterwards.
static void forget_image_sources(script_state *s) {
    for (int i = 0; i < s->kept_image_count; i++) {
        mem_free(s->kept_images[i].url);
        mem_free(s->kept_images[i].src);
    }
    if (s->kept_images) mem_free(s->kept_images);
    s->kept_images = nullptr;
    s->kept_image_count = 0;
}

// Gives 0 on success and 1 when no context could be made, in which case the frame is left without
// a state. A state already present is an internal error, so callers test f->script first.
int jsint_create_state(frame_data *f) {
    if (f->script) internal_error("javascript state present");
    script_state *s = mem_calloc_record(script_state);
    // The frame's number sits above the low byte, which is 1 here: frame 5 gives 1281. Link ids
    // are built the same way with a low byte of 3.
    s->context = script_context_new(f, (f->id << 8) | 1);
    if (!s->context) {
        mem_free(s);
        return 1;
    }
    init_list(s->queue);
    f->script = s;
    return 0;
}

void jsint_destroy_state(frame_data *f) {
    f->script_scan_position = 0;
    script_state *s = f->script;
    if (!s) return;
    // The frame lets go of the state before its parts are freed, so code reached from there finds
    // a frame without scripts and not a half-freed state.
    f->script = nullptr;
    script_context_free(s->context);
    if (s->written_source) mem_free(s->written_source);
    if (s->new_page) mem_free(s->new_page);
    if (s->assigned_title) mem_free(s->assigned_title);
    forget_image_sources(s);
    if (s->active) mem_free(s->active);
    // Gives back the bytes that this frame's writes still had on the common count.
    js_memory_used -= s->written_charged;
    free_list(script_request, s->queue);
    mem_free(s);
}

// The context must have an owner. The context itself is freed along with the frame's state, so the
// caller may not use it afterwards.
void jsint_kill_script(script_context *context) {
    frame_data *f = context->owner;
    if (f->session && f->session->script_status) {
        mem_free(f->session->script_status);
        f->session->script_status = nullptr;
    }
    jsint_destroy_state(f);
}

script_context *frame_script_context(frame_data *f) { return f && f->script ? f->script->context : nullptr; }

int script_busy(frame_data *f) { return f && f->script && (f->script->active || !list_empty(f->script->queue)); }

// Hands a saved event back to the session's key handling, when no script could be queued for it or
// the script let it through.
void jsint_redispatch_event(frame_data *f, event *ev) {
    if (ev && ev->b && f->session) session_key_dispatch(f->session, ev);
}

// Cleans the code, copies it into a request, places the request and starts it when the frame is
// idle. A write_position of -1 means code outside the document's text; other values belong to
// document scripts and tell where their writes go.
static void enqueue(frame_data *f, const char *code, int length, int write_position, int guarded_form,
                    int onsubmit_tag, event *saved_event, int32_t element_id, int engine_text = 0) {
    // A context of no frame (one made for checking code) has no queue.
    if (!f) return;
    // For "  javascript:f()" the length goes from 16 to 14 here and to 3 once the scheme is taken
    // off.
    while (code && length && *code && (*code == ' ' || *code == '\t' || *code == '\r' || *code == '\n')) {
        code++;
        length--;
    }
    if (code && length >= 11 && !compare_prefix_nocase(code, "javascript:")) {
        code += 11;
        length -= 11;
    }
    // With scripts off or no state to be had, the event goes on to its default action and is not
    // lost with the code.
    if (!enable_javascript || (!f->script && jsint_create_state(f))) {
        jsint_redispatch_event(f, saved_event);
        return;
    }
    if (length < 0) length = 0;
    if (static_cast<size_t>(length) > 0x7FFFFFFFu - sizeof(script_request) - 4)
        internal_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
    // The request and its code share one block; the spare zero bytes at the end keep the code
    // terminated.
    script_request *r = static_cast<script_request *>(mem_calloc(sizeof(script_request) + length + 4));
    r->guarded_form = guarded_form;
    r->onsubmit_tag = onsubmit_tag;
    r->write_pos = write_position;
    r->length = length;
    // Tells jsint_done_execution whether a request came before or after a deferred navigation.
    r->serial = script_request_serial++;
    r->element_id = element_id;
    r->engine_text = engine_text;
    if (length) std::memcpy(r->code, code, length);
    if (saved_event) r->saved_event = *saved_event;
    script_state *s = f->script;
    if (write_position == -1) {
        add_to_list_end(s->queue, r);
    } else {
        // Document scripts keep their arrival order ahead of all other code.
        script_request *at;
        // Adding to the end of a list headed by an element puts the request right before that
        // element. With document script D1 and handlers H1 and H2 waiting, a new D2 gives D1, D2,
        // H1, H2. When no other code waits, the request goes last.
        list_head *before = &s->queue;
        foreach (script_request, at, s->queue)
            if (at->write_pos == -1) {
                // This cast, like those from queue.next, needs the list links at the very start of
                // script_request.
                before = reinterpret_cast<list_head *>(at);
                break;
            }
        add_to_list_end(*before, r);
    }
    jsint_run_next_script(f);
}

void script_enqueue(frame_data *f, const char *code, int length, int write_position, int guarded_form,
                    int onsubmit_tag, event *saved_event) {
    enqueue(f, code, length, write_position, guarded_form, onsubmit_tag, saved_event, 0);
}

void script_enqueue_engine_code(frame_data *f, const char *code, int length) {
    // The code is in engine characters already, so the flag spares it the conversion from the
    // page's code page.
    enqueue(f, code, length, -1, -1, -1, nullptr, 0, 1);
}

void script_enqueue_handler(frame_data *f, const char *code, int guarded_form, int32_t element_id,
                            event *saved_event) {
    if (!code || !*code) return;
    enqueue(f, code, static_cast<int>(std::strlen(code)), -1, guarded_form, -1, saved_event, element_id);
}

int32_t jsint_control_element_id(const form_field *control) { return control ? jsint_element_id(control) : 0; }

// A link to a form control gets the control's id. A plain link gets its index above a low byte of
// 3, so the third link, index 2, gives 515. A pointer outside the document's link array gives 0.
int32_t jsint_link_element_id(const formatted_document *d, const document_link *l) {
    if (!d || !l) return 0;
    if (l->form_field) return jsint_element_id(l->form_field);
    if (l->kind != link_hyperlink || l < d->links || l >= d->links + d->link_count) return 0;
    return static_cast<int32_t>(((l - d->links) << 8) | 3);
}

void jsint_run_next_script(frame_data *f) {
    // A document that is not done holds the queue back. jsint_done_execution clears done for this
    // purpose while parts of the page are still to come.
    if (f->document && !f->done) return;
    script_state *s = f->script;
    if (!s || s->active || list_empty(s->queue)) return;
    script_request *r = reinterpret_cast<script_request *>(s->queue.next);
    del_from_list(r);
    // The request must be active before its code runs, since document.write looks there for the
    // write position. It stays active until jsint_done_execution.
    s->active = r;
    // An error in one script or handler is reported and ends that run only.
    script_context_recover(s->context);
    bind_handler_object(s->context, r->element_id);
    if (r->engine_text) {
        run_script_code(s->context, r->code, r->length, jsint_done_execution);
        return;
    }
    // The page's text becomes characters here, in the page's code page.
    char *code = engine_text_from_page(r->code, static_cast<size_t>(r->length),
                                       f->document ? f->document->code_page : -1);
    run_script_code(s->context, code, static_cast<int>(js_text_length(code)), jsint_done_execution);
    // The converted text goes at once, though the run may end later, so run_script_code must not
    // need it after returning.
    js_mem_free(code);
}

namespace {

// The page written after loading becomes the frame's source, formatted
// anew; its scripts do not run, as the page they would belong to is the
// one that wrote it.
void install_new_page(frame_data *f, script_state *s) {
    // What earlier writes inserted goes with the old text.
    js_memory_used -= s->written_charged - s->new_page_length;
    // With 100 bytes from earlier writes and a new page of 40, the charge was 140: 100 are given
    // back and 40 stay.
    s->written_charged = s->new_page_length;
    if (s->written_source) mem_free(s->written_source);
    // The buffer changes hands without a copy; the new_page fields are then cleared so that it has
    // one owner.
    s->written_source = s->new_page;
    s->written_length = s->new_page_length;
    s->written_capacity = s->new_page_capacity;
    s->new_page = nullptr;
    s->new_page_length = 0;
    s->new_page_capacity = 0;
    s->new_page_open = 0;
    if (s->assigned_title) {
        mem_free(s->assigned_title);
        s->assigned_title = nullptr;
    }
    forget_image_sources(s);
    // A position of -1 means that scanning is finished, which keeps the scripts in the new text
    // from running.
    f->script_scan_position = -1;
    f->done = f->partial = 0;
    // Must come last, as formatting may replace the frame's script state and s with it.
    if (f->loading_request) frame_load_callback(f->loading_request, f);
}

// Only code that runs once the page is complete writes a new page; a
// document script writes into its own page instead.
bool writes_new_page(frame_data *f) {
    script_state *s = f ? f->script : nullptr;
    // The loading request is needed because install_new_page formats the page anew through it.
    return s && s->active && s->active->write_pos == -1 && f->document && f->done && f->loading_request;
}

void add_to_new_page(script_state *s, const char *text, int n) {
    if (n <= 0) return;
    int length = s->new_page_length + n;
    // A sum beyond the int range shows up as a negative length.
    if (length < 0) internal_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
    if (length > s->new_page_capacity) {
        int capacity = grown_capacity(s->new_page_capacity, length);
        s->new_page = static_cast<char *>(mem_realloc(s->new_page, capacity));
        s->new_page_capacity = capacity;
    }
    std::memcpy(s->new_page + s->new_page_length, text, n);
    s->new_page_length = length;
    s->written_charged += n;
    js_memory_used += n;
}

} // namespace

// Opening again within one run throws away what was written so far, together with its charge. The
// frame keeps its old page until the run ends.
void js_upcall_document_open(frame_data *f) {
    if (!writes_new_page(f)) return;
    script_state *s = f->script;
    if (s->new_page) {
        js_memory_used -= s->new_page_length;
        s->written_charged -= s->new_page_length;
        mem_free(s->new_page);
    }
    // One byte is allocated even with nothing written, because a non-null new_page is what makes
    // jsint_done_execution install a page. An open without a write thus gives an empty page.
    s->new_page = static_cast<char *>(mem_alloc(1));
    s->new_page_length = 0;
    s->new_page_capacity = 1;
    s->new_page_open = 1;
}

// Only the flag falls here; the text waits for the end of the run. A write after this starts a
// fresh page in place of the closed one.
void js_upcall_document_close(frame_data *f) {
    if (f && f->script) f->script->new_page_open = 0;
}

// The document gets a copy and the state keeps its own, so the title can be set again on a
// document formatted later.
void jsint_keep_script_title(frame_data *f) {
    if (!f || !f->script || !f->script->assigned_title || !f->document) return;
    formatted_document *d = f->document;
    if (d->title) mem_free(d->title);
    d->title = copy_text(f->script->assigned_title);
    d->no_cache = 1;
}

// Keeps one entry per image id: a second source for the same image replaces the first, and a new
// image makes the array one longer. Both texts are copied.
void jsint_remember_image_source(frame_data *f, int32_t image, const char *url, const char *src) {
    script_state *s = f ? f->script : nullptr;
    if (!s) return;
    int i = 0;
    while (i < s->kept_image_count && s->kept_images[i].image != image) i++;
    if (i == s->kept_image_count) {
        long size = static_cast<long>((i + 1) * sizeof(kept_image_source));
        s->kept_images = static_cast<kept_image_source *>(s->kept_images ? mem_realloc(s->kept_images, size)
                                                                         : mem_alloc(size));
        s->kept_image_count++;
    } else {
        mem_free(s->kept_images[i].url);
        mem_free(s->kept_images[i].src);
    }
    s->kept_images[i] = {image, copy_text(url), copy_text(src)};
}

void jsint_keep_script_images(frame_data *f) {
    script_state *s = f ? f->script : nullptr;
    if (!s || !f->document) return;
    for (int i = 0; i < s->kept_image_count; i++) {
        const kept_image_source &k = s->kept_images[i];
        image_object *o = jsint_find_image(f->document, k.image);
        // Images that are gone, or that show the remembered URL already, are skipped, so no_cache
        // is set only when a source was really changed.
        if (!o || (o->url && !std::strcmp(o->url, k.url))) continue;
        set_image_object_source(o, k.url, k.src, f->document);
        f->document->no_cache = 1;
    }
}

// Called at the end of each run with the request still active. It settles the guarded form, the
// written text and the deferred navigation in that order, and frees the request on each way out.
void jsint_done_execution(frame_data *f) {
    script_state *s = f->script;
    if (!s) internal_error("no js in frame");
    script_request *r = s->active;
    if (!r) internal_error("jsint_done_execution: completion function called on inactive js");
    release_handler_object(s->context);
    session *ses = f->session;
    // Clear when the run's last value was false: the default action is off.
    int go_ahead = s->context->outcome;
    event kept{};
    // The event is copied because the request is freed before the event can be replayed. An
    // outcome of 0 drops it.
    if (r->saved_event.b && go_ahead) kept = r->saved_event;
    // A deferred navigation waits for one frame's queue; code of another
    // frame ending meanwhile neither cancels nor replays it.
    int waited_on = ses && ses->deferred_url && deferral_frame(ses, ses->deferred_source_frame) == f;
    // When the guard of form 7 says no and the deferred navigation submits form 7, the first
    // queued onsubmit request with tag 7 is removed and the navigation forgotten. A guarded_form
    // of -1 guards nothing.
    if (r->guarded_form != -1 && !go_ahead && waited_on && ses->deferred_form_number == r->guarded_form) {
        script_request *q;
        foreach (script_request, q, s->queue)
            if (q->onsubmit_tag == r->guarded_form) {
                del_from_list(q);
                mem_free(q);
                break;
            }
        clear_deferred_goto(ses);
    }
    // Must be cleared before the scan below, since jsint_run_next_script starts nothing while a
    // request is active. From here on only this function holds the request.
    s->active = nullptr;
    if (r->write_pos == -1 && s->new_page) {
        install_new_page(f, s);
        if (f->script != s) {
            mem_free(r);
            return;
        }
    }
    if (r->write_pos != -1) {
        // Writes of several document scripts are gathered: the page is formatted anew once, when
        // the scan has reached its end at -1, and not after each script.
        if (r->wrote) s->reformat_pending = 1;
        jsint_scan_scripts(f);
        if (f->script != s) {
            mem_free(r);
            return;
        }
        if (!document_fully_loaded(f->document)) f->done = f->partial = 0;
        if (s->reformat_pending && f->script_scan_position == -1) {
            f->done = f->partial = 0;
            s->reformat_pending = 0;
            if (f->loading_request) frame_load_callback(f->loading_request, f);
        }
    }
    mem_free(r);
    if (f->script != s) return;
    // The scan may have started the next script already; otherwise the first in the queue counts.
    script_request *n = s->active;
    if (!n && !list_empty(s->queue)) n = reinterpret_cast<script_request *>(s->queue.next);
    waited_on = ses && ses->deferred_url && deferral_frame(ses, ses->deferred_source_frame) == f;
    // Requests made before the navigation was deferred run first, and so do document scripts. With
    // a deferred serial of 5, a handler of serial 5 still goes ahead, while one of serial 6 does
    // not hold the navigation up.
    if (waited_on && (!n || (static_cast<uint32_t>(ses->deferred_serial) < n->serial && n->write_pos == -1))) {
        // Copies are passed because navigating may clear the session's deferred fields while they
        // are still in use.
        char *url = copy_text(ses->deferred_url);
        char *target = ses->deferred_target ? copy_text(ses->deferred_target) : nullptr;
        navigate_to_target(ses, nullptr, url, target, ses->deferred_source_frame, ses->deferred_form_number, 0, 0,
                           0);
        mem_free(url);
        if (target) mem_free(target);
    } else {
        jsint_run_next_script(f);
    }
    jsint_redispatch_event(f, kept.b ? &kept : nullptr);
}

// Gives pointers into the live buffer, not a copy, so they hold only until the next write or until
// the state goes. Either pointer may be left out.
int jsint_get_written_source(frame_data *f, char **start, char **end) {
    if (!f || !f->script || !f->script->written_source) return 0;
    if (start) *start = f->script->written_source;
    if (end) *end = f->script->written_source + f->script->written_length;
    return 1;
}

void jsint_run_javascript_url(session *ses, const char *url) {
    const char *data = get_url_data(url);
    frame_data *f = active_frame(ses);
    if (!data || !f) return;
    script_enqueue(f, data, static_cast<int>(std::strlen(data)), -1, -1, -1, nullptr);
}

// Where the text goes depends on the active request: a document script inserts into its own page's
// source, other code builds a new page.
void js_upcall_document_write(frame_data *f, const char *text, int n) {
    script_state *s = f ? f->script : nullptr;
    if (!s) return;
    if (!s->active) internal_error("js_upcall_document_write: no request active");
    if (s->active->write_pos == -1) {
        // Written after loading without document.open, or after
        // document.close: a new page all the same.
        if (!writes_new_page(f)) return;
        if (!s->new_page || !s->new_page_open) js_upcall_document_open(f);
        add_to_new_page(s, text, n);
        return;
    }
    if (s->active->write_pos < -1) internal_error("js_upcall_document_write: js->active trashed");
    // The first write makes a private copy of the received source, and later writes change only
    // that copy. When the data cannot be had, the write is dropped.
    if (!s->written_source) {
        const char *start, *end;
        if (!f->loading_request || !f->loading_request->document) return;
        if (get_received_data(f->loading_request, &start, &end)) return;
        s->written_length = static_cast<int>(end - start);
        s->written_capacity = s->written_length ? s->written_length : 1;
        s->written_source = static_cast<char *>(mem_alloc(s->written_capacity));
        std::memcpy(s->written_source, start, s->written_length);
    }
    if (n <= 0) return;
    int old = s->written_length;
    int length = old + n;
    if (length < 0 || length < n)
        internal_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
    // A write costs what it adds and what stands behind it, not a copy of
    // the whole text so far.
    if (length > s->written_capacity) {
        int capacity = grown_capacity(s->written_capacity, length);
        s->written_source = static_cast<char *>(mem_realloc(s->written_source, capacity));
        s->written_capacity = capacity;
    }
    // The write position counts from the end, so it stays right as the text grows. With 100 bytes
    // and a position of 30, five bytes go in at 70; the next write finds 105 bytes and goes in at
    // 75, right behind them.
    int at = old - s->active->write_pos;
    if (at < 0) at = 0;
    // The tail moves before the new text is copied over its old place, and the two ranges may
    // overlap.
    std::memmove(s->written_source + at + n, s->written_source + at, old - at);
    std::memcpy(s->written_source + at, text, n);
    s->written_length = length;
    s->written_charged += n;
    js_memory_used += n;
    // Tells jsint_done_execution that the page has to be formatted again.
    s->active->wrote = 1;
}
