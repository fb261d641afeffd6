// A frame's document as its pieces arrive: formatted and drawn again now
// and then while it streams in, once more when it is complete, and kept in
// the session's cache when the frame lets it go.
#include "session/frame_loading.h"

#include <cstring>

#include "core/coroutine.h"
#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/option_helpers.h"
#include "core/options.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/text_layout.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "html/event_handlers.h"
#include "session/format_cache.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/subresources.h"
#include "session/view_calls.h"
#include "session/view_place.h"
#include "session/view_search.h"
#include "session/session_hooks.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

namespace {

int request_ended(objreq *r) { return r && r->state < 0; }

void free_slot(char **slot) {
    if (*slot) mem_free(*slot);
    *slot = nullptr;
}

// Once the page is complete the view jumps to its fragment again.
void reapply_fragment(frame_data *f) {
    if (!f->fragment_applied) return;
    if (!f->fragment_to_apply)
        f->fragment_to_apply = f->fragment_applied;
    else
        mem_free(f->fragment_applied);
    f->fragment_applied = nullptr;
}

void retarget_document_requests(formatted_document *d, frame_data *f) {
    if (d->request) {
        d->request->upcall = frame_load_callback;
        d->request->upcall_data = f;
    }
    if (!d->subresources) return;
    subresource *s;
    foreach (subresource, s, d->subresources->entries) {
        if (!s->request) continue;
        s->request->upcall = frame_load_callback;
        s->request->upcall_data = f;
    }
}

void show_error_of(objreq *r, frame_data *f) {
    session *ses = f->session;
    if (!ses || (r->state != objreq_failed && r->state != objreq_incomplete)) return;
    if (r == f->loading_request || r == ses->pending_request) show_load_error(ses, &r->listener, r->url);
}

int format_cache_rotation;

} // namespace

int document_fully_loaded(formatted_document *d) {
    if (!d || !request_ended(d->request)) return 0;
    if (d->frame && d->frame->loading_request && !request_ended(d->frame->loading_request)) return 0;
    if (d->subresources) {
        subresource *s;
        foreach (subresource, s, d->subresources->entries)
            if (s->request && !request_ended(s->request)) return 0;
    }
    return 1;
}

int document_has_changed_subresource(formatted_document *d) {
    if (!d || !request_ended(d->request)) return 1;
    if (d->subresources) {
        subresource *s;
        foreach (subresource, s, d->subresources->entries)
            if (s->content_dependence > 0) return 1;
    }
    return 0;
}

int frame_tree_complete(frame_data *f) {
    if (!f->done && f->loading_request) return 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (!frame_tree_complete(sub)) return 0;
    return 1;
}

namespace {

bool first_screen_wanted;
// Overrides a first screen staying one.
bool whole_page_wanted;
// The bytes of source laid out for a first screen (a page four times as long
// is laid out twice).
constexpr size_t first_screen_source = 65536;
// How long the whole page's layout runs before input is looked at again.
constexpr int32_t layout_slice_ms = 20;

// The whole page laid out behind its first screen, a slice at a time on a
// stack of its own.  One at a time: the formatter keeps its state in
// globals, so no other layout may start while it is stopped half-way; one
// that must finishes this one first.
struct whole_layout {
    coroutine *co;
    frame_data *frame;
    formatted_document *document;
    cached_document *source_document;
    int source_change_count;
    char *source;
    size_t length;
    int in_subframe;
    int background_id;  // -1 while no slice is due
    int no_pause;       // being finished at once
    int32_t slice_start;
    int32_t spent;
    // The formatter's globals as the layout left them at its last pause.
    format_options *parse_options;
    xlat_table *xlat;
    formatted_document *current;
    const char *source_start, *source_end;
};

whole_layout *layout_job;

void lay_out_whole_page(void *data) {
    whole_layout *j = static_cast<whole_layout *>(data);
    format_document_source(j->source_document, j->source, j->source + j->length, j->document, j->in_subframe);
}

void layout_pause(void) {
    whole_layout *j = layout_job;
    if (!j || current_coroutine() != j->co || j->no_pause) return;
    if (current_time_ms() - j->slice_start < layout_slice_ms) return;
    coroutine_yield();
}

// Runs the layout until its next pause, with the formatter's globals as it
// left them; what the rest of the program sees of them stays as it was.
void resume_layout(whole_layout *j) {
    format_options *o = parse_options;
    xlat_table *x = document_xlat;
    formatted_document *c = current_document;
    const char *s = document_source_start, *e = document_source_end;
    if (j->current) {
        parse_options = j->parse_options;
        document_xlat = j->xlat;
        current_document = j->current;
        document_source_start = j->source_start;
        document_source_end = j->source_end;
    }
    int32_t start = current_time_ms();
    coroutine_resume(j->co);
    j->spent += current_time_ms() - start;
    j->parse_options = parse_options;
    j->xlat = document_xlat;
    j->current = current_document;
    j->source_start = document_source_start;
    j->source_end = document_source_end;
    parse_options = o;
    document_xlat = x;
    current_document = c;
    document_source_start = s;
    document_source_end = e;
}

void finish_layout(whole_layout *j) {
    j->no_pause = 1;
    while (!coroutine_finished(j->co)) {
        coroutine *co = j->co;
        resume_layout(j);
        if (!coroutine_finished(co) && current_coroutine()) internal_error("layout resumed inside a coroutine");
    }
}

void free_layout(whole_layout *j) {
    if (layout_job == j) {
        layout_job = nullptr;
        parse_pause_hook = nullptr;
    }
    if (j->background_id != -1) remove_background_call(j->background_id);
    coroutine_free(j->co);
    if (j->document) {
        j->document->frame = nullptr;
        free_formatted_document(j->document);
    }
    mem_free(j->source);
    mem_free(j);
}

// The page is left before its layout is done: what is left of the source
// is skipped, and the layout is thrown away.
void drop_layout(whole_layout *j) {
    parse_stop = 1;
    finish_layout(j);
    parse_stop = 0;
    free_layout(j);
}

// What each subresource was when the layout used it, so a later change of
// it shows that the document is out of date.
static void note_subresource_counters(formatted_document *d) {
    if (!d->subresources) return;
    subresource *s;
    foreach (subresource, s, d->subresources->entries) {
        if (!s->request || !s->request->document) continue;
        s->content_counter = s->request->document->data_change_count;
        s->restart_counter = s->request->document->rewrite_count;
    }
}

formatted_document *take_layout(whole_layout *j) {
    formatted_document *d = j->document;
    j->document = nullptr;
    d->format_time = j->spent;
    note_subresource_counters(d);
    free_layout(j);
    return d;
}

int layout_matches(whole_layout *j, frame_data *f, cached_document *cd, const format_options *o) {
    return j->frame == f && j->source_document == cd && cd && j->source_change_count == cd->data_change_count &&
           j->in_subframe == (f && f->parent) && !compare_format_options(&j->document->options, o);
}

// The finished layout goes to its frame the way any layout does, in place
// of the first screen.
void complete_layout(whole_layout *j) {
    if (j->background_id != -1) {
        remove_background_call(j->background_id);
        j->background_id = -1;
    }
    frame_data *f = j->frame;
    session *ses = f ? f->session : nullptr;
    if (f && f->loading_request) frame_load_callback(f->loading_request, f);
    if (layout_job == j) drop_layout(j);
    if (ses && ses->top_frame) run_waiting_searches(ses->top_frame);
}

void layout_slice(void *) {
    whole_layout *j = layout_job;
    if (!j) return;
    if (!coroutine_finished(j->co)) {
        j->slice_start = current_time_ms();
        resume_layout(j);
    }
    if (coroutine_finished(j->co)) complete_layout(j);
}

// Null when there is no stack for it: the page is then laid out whole.
whole_layout *new_layout(frame_data *f, objreq *r, cached_document *cd, const char *start, size_t length,
                         const format_options *options) {
    whole_layout *j = mem_calloc_record(whole_layout);
    j->co = coroutine_create(lay_out_whole_page, j);
    if (!j->co) {
        mem_free(j);
        return nullptr;
    }
    j->frame = f;
    j->source_document = cd;
    j->source_change_count = cd->data_change_count;
    j->source = copy_bytes(start, length);
    j->length = length;
    j->in_subframe = f->parent != nullptr;
    j->background_id = -1;
    formatted_document *d = new_formatted_document(options);
    d->frame = f;
    d->session = f->session;
    share_objreq(r, &d->request);
    j->document = d;
    return j;
}

// Once the first screen is laid out: the layout reads what it needs of the
// cache entry before its first pause (which comes at once, so the first
// screen is drawn without waiting), and goes on from the loop.
void start_layout(whole_layout *j) {
    if (layout_job) internal_error("a second layout behind a first screen");
    layout_job = j;
    parse_pause_hook = layout_pause;
    j->slice_start = current_time_ms() - layout_slice_ms;
    resume_layout(j);
    j->background_id = add_background_call(layout_slice, nullptr);
}

// A long page is drawn from its start at once; the whole page is laid out
// while keys typed meanwhile are handled (a place to go to in it waits for
// the whole page).  Once a first screen is shown it stays one until the
// whole page replaces it.
bool wants_first_screen(frame_data *f) {
    if (f->fragment_to_apply || !f->vs) return false;
    if (f->document && f->document->first_screen_only) return true;
    return f->vs->scroll_y <= 0 && f->vs->requested_scroll_y <= 0;
}

} // namespace

int whole_layout_pending(frame_data *f) {
    return layout_job && layout_job->frame == f && !coroutine_finished(layout_job->co);
}

void finish_whole_layout(frame_data *f) {
    if (current_coroutine()) return;
    whole_layout *j = layout_job;
    if (j && j->frame == f) {
        finish_layout(j);
        complete_layout(j);
    } else if (f->document && f->document->first_screen_only) {
        // Still streaming in: all that is there so far.
        whole_page_wanted = true;
        format_frame(f);
        whole_page_wanted = false;
    }
}

void drop_whole_layout(frame_data *f) {
    if (layout_job && layout_job->frame == f && !current_coroutine()) drop_layout(layout_job);
}

void frame_load_callback(objreq *r, void *data) {
    frame_data *f = static_cast<frame_data *>(data);
    session *ses = f->session;
    if (f->done) {
        if (document_fully_loaded(f->document)) goto finish;
        f->done = 0;
        f->partial = 1;
    }
    if (f->partial && document_has_changed_subresource(f->document)) f->partial = 0;
    if (f->vs && f->vs->display_kind == kind_undecided && r->state != objreq_waiting) {
        int kind = classify_document(ses, f->loading_request, nullptr);
        if (kind != kind_undecided) f->vs->display_kind = kind;
    }
    if (request_ended(f->loading_request) && (!f->document || document_fully_loaded(f->document))) {
        if (!f->partial) {
            if (whole_layout_pending(f)) {
                // The first screen stays while the rest is laid out, unless
                // the page changed under it.
                cached_document *cd = f->loading_request ? f->loading_request->document : nullptr;
                if (cd && cd == layout_job->source_document && cd->data_change_count == layout_job->source_change_count) {
                    if (ses) {
                        update_status_text(ses);
                        redraw_title_and_status(ses);
                    }
                    goto finish;
                }
                drop_layout(layout_job);
            }
            first_screen_wanted = wants_first_screen(f);
            format_frame(f);
            first_screen_wanted = false;
            if (f->document && f->document->first_screen_only) {
                redraw_frame(f);
                goto finish;
            }
            reapply_fragment(f);
        }
        redraw_frame(f);
        if (document_fully_loaded(f->document)) goto complete;
    }
    for (;;) {
        if (current_time_ms() < f->next_redraw_time) {
            if (ses) {
                update_status_text(ses);
                redraw_title_and_status(ses);
            }
            goto finish;
        }
        {
            int had_document = f->document != nullptr;
            if (!f->partial) {
                // While a long page streams in only its start is laid out
                // again each time.
                first_screen_wanted = wants_first_screen(f) && !request_ended(f->loading_request);
                format_frame(f);
                first_screen_wanted = false;
                // A first screen (laid out again while its scripts came in)
                // is not the page: the whole page's layout still replaces it.
                if (request_ended(f->loading_request) && !document_has_changed_subresource(f->document) &&
                    !whole_layout_pending(f)) {
                    reapply_fragment(f);
                    f->partial = 1;
                }
            }
            redraw_frame(f);
            if (!request_ended(f->loading_request) || !document_fully_loaded(f->document) || whole_layout_pending(f)) {
                int delay = 0;
                if (f->document) {
                    delay = f->document->draw_time * 4;
                    if (!f->partial) delay += f->document->format_time * 15;
                }
                if (delay < 200) delay = 200;
                if (!had_document && delay > 1000) delay = 1000;
                f->next_redraw_time = current_time_ms() + delay;
                goto finish;
            }
        }
    complete:
        if (f->document && f->document->has_scripts) {
            script_hooks.jsint_scan_scripts(f);
            // The scan asked for a script file: wait for it.
            if (!document_fully_loaded(f->document)) goto finish;
        }
        f->done = 1;
        f->partial = 0;
        script_hooks.jsint_run_next_script(f);
        if (f->document && f->document->refresh_url) {
            if (f->refresh_timer != -1) remove_timer(f->refresh_timer);
            f->refresh_timer = add_timer(f->document->refresh_delay * 1000, refresh_timer, f);
        }
        break;
    }
finish:
    if (f->parent && f->parent->frameset_onload && frame_tree_complete(f->parent)) {
        frame_data *parent = f->parent;
        char *onload = parent->frameset_onload;
        parent->frameset_onload = nullptr;
        script_hooks.script_enqueue(parent, onload, static_cast<int>(std::strlen(onload)), -1, -1, -1, nullptr);
        mem_free(onload);
    }
    show_error_of(r, f);
}

void format_frame(frame_data *f) {
    if (!f->loc) return;
    int old_x = -1, old_y = -1, old_w = -1, old_h = -1;
    if (f->document) {
        old_x = f->document->options.x;
        old_y = f->document->options.y;
        old_w = f->document->options.width;
        old_h = f->document->options.height;
    }
    session *ses = f->session;
    format_options o{};
    o.width = f->width;
    o.height = f->height;
    o.x = f->x;
    o.y = f->y;
    const terminal_profile *profile = ses ? ses->term->profile : nullptr;
    if (profile) {
        o.color_mode = profile->color;
        o.terminal_code_page = profile->charset;
        o.braille = profile->braille;
    } else {
        o.color_mode = 3;
    }
    if (ses) copy_html_options(&ses->html, &o);
    o.scripts = enable_javascript;
    o.kind = f->vs ? f->vs->display_kind : 0;
    if (o.kind < 0) o.kind = 0;
    if (!graphics_mode) {
        o.text_color = text_mode_text_color;
        o.background_color = text_mode_background_color;
        o.link_color = text_mode_link_color;
        o.visited_color = text_mode_visited_color;
    } else {
        o.text_color = graphics_mode_text_color;
        o.background_color = graphics_mode_background_color;
        o.link_color = graphics_mode_link_color;
        o.visited_color = graphics_mode_visited_color;
    }
    o.frame_name = f->loc->frame_name;
    o.aspect = bfu_aspect;
    o.aspect_on = aspect_on;

    // Handlers that scripts attached to the page survive its formatting again.
    event_handlers *body = nullptr;
    event_handlers **links = nullptr;
    int link_slots = 0;
    if (f->document) {
        formatted_document *d = f->document;
        copy_event_handlers(&body, d->body_events);
        link_slots = d->link_count > d->saved_link_event_count ? d->link_count : d->saved_link_event_count;
        if (link_slots) {
            links = mem_alloc_array(event_handlers *, link_slots);
            for (int i = 0; i < link_slots; i++)
                copy_event_handlers(&links[i], i < d->link_count ? d->links[i].event_handlers
                                                                 : d->saved_link_events[i]);
        }
    }
    // Laid out again before the whole page is (a new size, say), a first
    // screen stays one.
    bool was_first_screen = f->document && f->document->first_screen_only && !whole_page_wanted;
    release_formatted_document(&f->document);
    int reused = 0;
    bool wanted = first_screen_wanted;
    if (was_first_screen) first_screen_wanted = true;
    formatted_document *d =
        f->loading_request ? get_formatted_document(f, f->loading_request, f->loading_request->url, &o, &reused)
                           : nullptr;
    first_screen_wanted = wanted;
    if (!d) {
        free_event_handlers(body);
        for (int i = 0; i < link_slots; i++) free_event_handlers(links[i]);
        if (links) mem_free(links);
        return;
    }
    script_hooks.jsint_keep_script_title(f);
    script_hooks.jsint_keep_script_images(f);
    int changed = merge_event_handlers(&d->body_events, body);
    free_event_handlers(body);
    for (int i = 0; i < link_slots && i < d->link_count; i++) {
        if (merge_event_handlers(&d->links[i].event_handlers, links[i])) changed = 1;
    }
    if (changed) d->no_cache = 1;
    for (int i = 0; i < d->saved_link_event_count; i++) free_event_handlers(d->saved_link_events[i]);
    mem_free(d->saved_link_events);
    d->saved_link_events = links ? links : static_cast<event_handlers **>(empty_block_marker);
    d->saved_link_event_count = link_slots;

    int n = 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) n++;
    bool rebuild = false;
    if ((!d->frameset && n > 0) || (d->frameset && d->frameset->count != n)) {
        if (document_fully_loaded(d) || !document_has_changed_subresource(d)) rebuild = true;
    }
    if (!rebuild) {
        if (!d->frameset) return;
        if (!request_ended(d->request)) return;
        if (old_w == d->options.width && old_h == d->options.height && old_x == d->options.x &&
            old_y == d->options.y)
            return;
    }
    while (!list_empty(f->subframes)) {
        sub = reinterpret_cast<frame_data *>(f->subframes.next);
        clear_frame_data(sub);
        del_from_list(sub);
        mem_free(sub);
    }
    if (d->frameset) create_subframes(f, d->frameset, &d->options);
}

static void reformat_frames(frame_data *f) {
    if (f->loading_request) format_frame(f);
    restore_view_place(f);
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) reformat_frames(sub);
}

void reformat_frame_tree(frame_data *f) {
    keep_view_places(f);
    reformat_frames(f);
    drop_view_places(f);
}

void create_subframes(frame_data *f, const frameset_layout *layout, const format_options *options) {
    session *ses = f->session;
    free_slot(&f->frameset_onload);
    if (layout->onload) f->frameset_onload = copy_text(layout->onload);
    int existing = 0;
    location *l;
    foreach (location, l, f->loc->sublocations) existing++;
    bool reuse = existing == layout->count;
    if (!reuse)
        while (!list_empty(f->loc->sublocations)) free_location(reinterpret_cast<location *>(f->loc->sublocations.next));
    location *next_reused = reinterpret_cast<location *>(f->loc->sublocations.next);
    int y = f->y;
    int index = 0;
    for (int row = 0; row < layout->rows; row++) {
        int x = f->x;
        int last_height = 0;
        for (int column = 0; column < layout->columns && index < layout->count; column++, index++) {
            const frameset_entry *e = &layout->entries[index];
            frame_data *sub = new_frame_data(ses, f);
            location *sl;
            if (reuse) {
                sl = next_reused;
                next_reused = sl->next;
            } else {
                sl = alloc_location();
                add_to_list_end(f->loc->sublocations, sl);
                sl->parent = f->loc;
                sl->frame_name = e->name ? copy_text(e->name) : nullptr;
                if (e->url) {
                    sl->url = copy_text(e->url);
                    char *fragment = take_url_fragment(sl->url);
                    sub->fragment_to_apply = fragment;
                }
            }
            sub->x = x;
            sub->y = y;
            sub->width = e->width;
            sub->height = e->height;
            if (graphics_mode) {
                // Cells in graphics mode fill the frameset whole; each frame
                // gives its right and bottom edges to the border next to it.
                if (column + 1 < layout->columns && sub->width > graphics_frame_border) sub->width -= graphics_frame_border;
                if (row + 1 < layout->rows && sub->height > graphics_frame_border) sub->height -= graphics_frame_border;
            }
            sub->loc = sl;
            sub->vs = sl->vs;
            sub->margin_width = e->margin_width != -1 ? e->margin_width : f->margin_width;
            sub->margin_height = e->margin_height != -1 ? e->margin_height : f->margin_height;
            add_to_list_end(f->subframes, sub);
            if (!e->subframe) {
                if (sub->depth < 7 && sl->url && *sl->url && !remote_loads_local_file(frame_source_url(f), sl->url))
                    start_objreq(ses->term, sl->url, f->loc->url, 1, 1, frame_load_callback, sub,
                                 &sub->loading_request);
            } else {
                create_subframes(sub, e->subframe, options);
                formatted_document *nd = new_formatted_document(options);
                nd->frameset = clone_frameset_description(e->subframe);
                nd->frameset_only = 1;
                nd->frame = sub;
                nd->session = ses;
                sub->document = nd;
            }
            x += e->width + (graphics_mode ? 0 : 1);
            last_height = e->height;
        }
        y += last_height + (graphics_mode ? 0 : 1);
    }
}

int formatted_document_is_current(formatted_document *d) {
    if (d->first_screen_only) return 0;
    cached_document *cd = d->request ? d->request->document : nullptr;
    if (!cd || cd->data_change_count != d->source_change_counter) return 0;
    if (d->subresources) {
        subresource *s;
        foreach (subresource, s, d->subresources->entries) {
            cached_document *scd = s->request ? s->request->document : nullptr;
            if (s->content_dependence && (!scd || scd->data_change_count != s->content_counter)) return 0;
            if (s->size_dependence && (!scd || scd->rewrite_count != s->restart_counter)) return 0;
        }
    }
    return 1;
}

formatted_document *format_new_document(frame_data *f, objreq *r, const char *url, const format_options *options,
                                        int *reused) {
    (void)url;
    if (reused) *reused = 0;
    cached_document *cd = r ? r->document : nullptr;
    if (!cd) return nullptr;
    if (layout_job && !current_coroutine()) {
        whole_layout *j = layout_job;
        bool same =
            f && layout_matches(j, f, cd, options) && !script_hooks.jsint_get_written_source(f, nullptr, nullptr);
        if (same && (!first_screen_wanted || coroutine_finished(j->co))) {
            // The whole page is wanted now: its layout is finished rather
            // than begun again.
            finish_layout(j);
            return take_layout(j);
        }
        if (j->frame == f)
            // A first screen laid out again (a script or style sheet came)
            // needs the formatter the paused layout holds, and that layout
            // was made without what came: it is begun again behind it.
            drop_layout(j);
        else {
            // Another frame (or the dump) needs the formatter: the page
            // laid out so far is finished and shown in its own frame.
            finish_layout(j);
            complete_layout(j);
        }
    }
    formatted_document *d = new_formatted_document(options);
    d->frame = f;
    d->session = f ? f->session : nullptr;
    d->format_time = -current_time_ms();
    share_objreq(r, &d->request);
    if (f && f->subresources) {
        subresource *s;
        foreach (subresource, s, f->subresources->entries)
            if (s->content_dependence > 0) s->content_dependence = 0;
    }
    const char *start = nullptr, *end = nullptr;
    char *source;
    size_t length = 0;
    whole_layout *later = nullptr;
    if (d->options.kind == format_kind_image) {
        // The address goes into the markup as one attribute value: the
        // characters that would end it or start a tag become entities.
        source = new_growing_string();
        int l = 0;
        append_text(&source, &l, "<img src=\"");
        for (const char *c = cd->url; *c; c++) {
            if (*c == '"') append_text(&source, &l, "&quot;");
            else if (*c == '&') append_text(&source, &l, "&amp;");
            else if (*c == '<') append_text(&source, &l, "&lt;");
            else if (*c == '>') append_text(&source, &l, "&gt;");
            else append_char(&source, &l, *c);
        }
        append_text(&source, &l, "\">");
        length = static_cast<size_t>(l);
    } else {
        char *ws, *we;
        if (f && script_hooks.jsint_get_written_source(f, &ws, &we)) {
            start = ws;
            end = we;
            d->no_cache = 1;
        } else if (get_received_data(r, &start, &end)) {
            start = end = "";
        }
        length = static_cast<size_t>(end - start);
        // A first screen needs only the start of a long page, up to a tag;
        // the whole page is laid out after it, in slices.
        if (first_screen_wanted && f && !d->no_cache && length > first_screen_source * 4) {
            const void *tag = std::memchr(start + first_screen_source, '<', length - first_screen_source);
            // The whole page once all of it is there.
            bool whole = request_ended(r);
            if (tag && whole) later = new_layout(f, r, cd, start, length, options);
            if (tag && (later || !whole)) {
                length = static_cast<size_t>(static_cast<const char *>(tag) - start);
                d->first_screen_only = 1;
            }
        }
        // The parser wants a NUL after the text: the cache's data has one
        // (a first screen's part and a script's text are copied).
        source = d->first_screen_only || d->no_cache ? copy_bytes(start, length) : nullptr;
    }
    const char *text = source ? source : start ? start : "";
    format_document_source(cd, text, text + length, d, f && f->parent);
    if (source) mem_free(source);
    d->source_change_counter = cd->data_change_count;
    note_subresource_counters(d);
    d->format_time += current_time_ms();
    if (later) start_layout(later);
    return d;
}

formatted_document *get_formatted_document(frame_data *f, objreq *r, const char *url, const format_options *given,
                                           int *reused) {
    format_options o = *given;
    if (f && f->margin_width != -1) {
        int margin = (f->margin_width + 7) / 8;
        if (margin >= 0 && margin <= 8) o.margin = margin;
    }
    if (o.kind == format_kind_image) {
        o.margin = 0;
        o.display_images = 1;
    }
    if (reused) *reused = 0;
    session *ses = f ? f->session : nullptr;
    // A page rewritten by its scripts is formatted from its new text each time.
    if (ses && url && !script_hooks.jsint_get_written_source(f, nullptr, nullptr)) {
        formatted_document *d = reinterpret_cast<formatted_document *>(ses->format_cache.next);
        while (reinterpret_cast<list_head *>(d) != &ses->format_cache) {
            formatted_document *next = d->next;
            if (d->request && d->request->url && !std::strcmp(d->request->url, url) &&
                !compare_format_options(&d->options, &o)) {
                del_from_list(d);
                if (formatted_document_is_current(d)) {
                    drop_whole_layout(f);
                    d->frame = f;
                    if (reused) *reused = 1;
                    retarget_document_requests(d, f);
                    f->document = d;
                    return d;
                }
                free_formatted_document(d);
            }
            d = next;
        }
    }
    formatted_document *d = format_new_document(f, r, url, &o, reused);
    if (!d) return nullptr;
    if (f) {
        if (f->document && f->document != d) release_formatted_document(&f->document);
        f->document = d;
        d->frame = f;
    }
    release_memory(0);
    return d;
}

void release_formatted_document(formatted_document **slot) {
    formatted_document *d = *slot;
    if (!d) return;
    d->selection_start = -1;
    d->selection_length = 0;
    d->press_x = d->press_y = -1;
    *slot = nullptr;
    if (d->frameset_only) {
        d->frame = nullptr;
        free_formatted_document(d);
        return;
    }
    d->frame = nullptr;
    d->edited_object = nullptr;
    while (!list_empty(d->redraw_queue)) {
        list_head *e = static_cast<list_head *>(d->redraw_queue.next);
        del_from_list(e);
        mem_free(e);
    }
    // A first screen is never worth keeping: the whole page replaces it.
    if (!d->no_cache && !d->first_screen_only && document_fully_loaded(d) && d->session)
        add_to_list(d->session->format_cache, d);
    else
        free_formatted_document(d);
}

int shrink_format_cache(int kind) {
    int count = 0;
    int freed = 0;
    session *ses;
    foreach (session, ses, sessions) {
        formatted_document *d = reinterpret_cast<formatted_document *>(ses->format_cache.next);
        while (reinterpret_cast<list_head *>(d) != &ses->format_cache) {
            formatted_document *next = d->next;
            if (kind == 2 || !formatted_document_is_current(d)) {
                del_from_list(d);
                free_formatted_document(d);
                freed = 1;
            } else {
                count++;
            }
            d = next;
        }
    }
    if (kind == 1) count = format_cache_size + 1;
    while (count > format_cache_size && !list_empty(sessions)) {
        session *s = nullptr;
        int i = 0;
        foreach (session, ses, sessions) {
            if (i++ == format_cache_rotation) {
                s = ses;
                break;
            }
        }
        if (!s) {
            format_cache_rotation = 0;
            s = reinterpret_cast<session *>(sessions.next);
        }
        format_cache_rotation++;
        while (count > format_cache_size && !list_empty(s->format_cache)) {
            formatted_document *oldest = reinterpret_cast<formatted_document *>(s->format_cache.prev);
            del_from_list(oldest);
            free_formatted_document(oldest);
            freed = 1;
            count--;
        }
        if (count > format_cache_size) break;
    }
    return (freed ? MR_FREED : 0) | (count == 0 ? MR_EMPTY : 0);
}

void init_format_cache(void) { add_memory_release_hook(shrink_format_cache, "format"); }

static int count_frame_documents(frame_data *f) {
    int n = f->document ? 1 : 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) n += count_frame_documents(sub);
    return n;
}

int formatted_info(int what) {
    int cached = 0, shown = 0;
    session *ses;
    foreach (session, ses, sessions) {
        formatted_document *d;
        foreach (formatted_document, d, ses->format_cache) cached++;
        shown += count_frame_documents(ses->top_frame);
    }
    if (what == 2) return cached + shown;
    if (what == 3) return shown;
    internal_error("formatted_info: bad request");
    return 0;
}
