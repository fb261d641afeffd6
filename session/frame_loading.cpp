// A frame's document as its pieces arrive: formatted and drawn again now
// and then while it streams in, once more when it is complete, and kept in
// the session's cache when the frame lets it go.
#include "session/frame_loading.h"

#include <cstring>

#include "core/memory_release.h"
#include "core/option_helpers.h"
#include "core/options.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/frame_scripts.h"
#include "script/script_bindings.h"
#include "session/event_handlers.h"
#include "session/format_cache.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/subresources.h"
#include "session/view_calls.h"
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
// The bytes of source laid out for a first screen (a page four times as long
// is laid out twice).
constexpr size_t first_screen_source = 65536;

void format_after_first_screen(void *data) {
    frame_data *f = static_cast<frame_data *>(data);
    f->first_screen_timer = -1;
    // The first screen reaches the terminal before the long layout starts.
    flush_all_screens();
    if (f->loading_request) frame_load_callback(f->loading_request, f);
}

} // namespace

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
            // A long page shown for the first time is drawn from its start at
            // once; the whole page is laid out once keys typed meanwhile were
            // handled (a place to go to in it waits for the whole page).
            first_screen_wanted = !graphics_mode && !f->document && !f->fragment_to_apply && f->vs &&
                                  f->vs->scroll_y <= 0 && f->vs->requested_scroll_y <= 0 && f->first_screen_timer == -1;
            format_frame(f);
            first_screen_wanted = false;
            if (f->document && f->document->first_screen_only) {
                redraw_frame(f);
                f->first_screen_timer = add_timer(0, format_after_first_screen, f);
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
                format_frame(f);
                if (request_ended(f->loading_request) && !document_has_changed_subresource(f->document)) {
                    reapply_fragment(f);
                    f->partial = 1;
                }
            }
            redraw_frame(f);
            if (!request_ended(f->loading_request) || !document_fully_loaded(f->document)) {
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
            jsint_scan_scripts(f);
            // The scan asked for a script file: wait for it.
            if (!document_fully_loaded(f->document)) goto finish;
        }
        f->done = 1;
        f->partial = 0;
        jsint_run_next_script(f);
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
        script_enqueue(parent, onload, static_cast<int>(std::strlen(onload)), -1, -1, -1, nullptr);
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
    bool was_first_screen = f->first_screen_timer != -1 && f->document && f->document->first_screen_only;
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
    jsint_keep_script_title(f);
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

void reformat_frame_tree(frame_data *f) {
    if (f->loading_request) format_frame(f);
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) reformat_frame_tree(sub);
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
        if (f && jsint_get_written_source(f, &ws, &we)) {
            start = ws;
            end = we;
            d->no_cache = 1;
        } else if (get_received_data(r, &start, &end)) {
            start = end = "";
        }
        length = static_cast<size_t>(end - start);
        // A first screen needs only the start of a long page, up to a tag.
        if (first_screen_wanted && length > first_screen_source * 4) {
            const void *tag = std::memchr(start + first_screen_source, '<', length - first_screen_source);
            if (tag) {
                length = static_cast<size_t>(static_cast<const char *>(tag) - start);
                d->first_screen_only = 1;
            }
        }
        // The parser wants a NUL after the text.
        source = copy_bytes(start, length);
    }
    format_document_source(cd, source, source + length, d, f && f->parent);
    mem_free(source);
    d->source_change_counter = cd->data_change_count;
    if (d->subresources) {
        subresource *s;
        foreach (subresource, s, d->subresources->entries) {
            if (!s->request || !s->request->document) continue;
            s->content_counter = s->request->document->data_change_count;
            s->restart_counter = s->request->document->rewrite_count;
        }
    }
    d->format_time += current_time_ms();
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
    if (ses && url && !jsint_get_written_source(f, nullptr, nullptr)) {
        formatted_document *d = reinterpret_cast<formatted_document *>(ses->format_cache.next);
        while (reinterpret_cast<list_head *>(d) != &ses->format_cache) {
            formatted_document *next = d->next;
            if (d->request && d->request->url && !std::strcmp(d->request->url, url) &&
                !compare_format_options(&d->options, &o)) {
                del_from_list(d);
                if (formatted_document_is_current(d)) {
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
    if (!d->no_cache && document_fully_loaded(d) && d->session)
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
