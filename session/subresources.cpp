/*
 * Keeps the list of extra files a document asks for and runs two frame timers, one for page
 * refresh and one for delayed object redraws. A file is requested when its URL first enters the
 * list; later calls get the same entry. Both timers store their id in the frame, with -1 meaning
 * that none is running, and each handler resets or replaces that id when it fires.
 */
#include "session/subresources.h"
#include "session/graphics_view.h"

#include <cstring>

#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "session/frames.h"
#include "session/navigation.h"
#include "session/session.h"

subresource *request_subresource(formatted_document *d, const char *url_text) {
    frame_data *f = d->frame;
    if (!f || !f->session) return nullptr;
    char *url = copy_text(url_text);
    // The fragment is cut before the lookup, so "a.png#x" and "a.png#y" share one entry and one
    // request.
    url[std::strcspn(url, "#")] = 0;
    // The list is shared by reference count: the frame holds one reference from creation, and each
    // document that adopts the list adds another.
    if (!d->subresources) {
        if (!f->subresources) {
            f->subresources = mem_calloc_record(subresource_list);
            f->subresources->reference_count = 1;
            init_list(f->subresources->entries);
        }
        d->subresources = f->subresources;
        d->subresources->reference_count++;
    }
    subresource *s;
    foreach (subresource, s, d->subresources->entries) {
        if (!std::strcmp(s->url, url)) {
            mem_free(url);
            return s;
        }
    }
    s = mem_calloc_record(subresource);
    s->url = url;
    // From here the entry owns url. It is listed before any request starts, so a repeated call
    // finds it even when no request was made.
    add_to_list(d->subresources->entries, s);
    objreq *r = d->request;
    // The entry stays, without a request, like one whose URL is bad.
    if (remote_loads_local_file(r ? r->url : frame_source_url(f), url)) return s;
    start_objreq(f->session->term, url, r ? r->url : nullptr, 3, 1, r ? r->upcall : nullptr,
                 r ? r->upcall_data : nullptr, &s->request);
    return s;
}

void refresh_timer(void *data) {
    frame_data *f = static_cast<frame_data *>(data);
    session *ses = f->session;
    // While the session still has a request pending, the refresh is put off and tried again after
    // 500.
    if (ses->pending_request) {
        f->refresh_timer = add_timer(500, refresh_timer, f);
        return;
    }
    f->refresh_timer = -1;
    if (!f->document || !f->document->refresh_url) return;
    f->refresh_timer = add_timer(f->document->refresh_delay * 1000, refresh_timer, f);
    // Navigation gets its own copy, which stays valid even if the document holding refresh_url
    // goes away meanwhile.
    char *url = copy_text(f->document->refresh_url);
    navigate_to_target(ses, nullptr, url, "_self", f, -1, 0, 0, 1);
    mem_free(url);
}

// Objects are only drawn one by one in graphics mode, which has no view of
// its own yet: requests are queued and the queue is emptied by the timer.
namespace {
// The links must come first, because the queue is walked by casting list_head pointers to entries.
struct redraw_entry {
    redraw_entry *next, *prev;
    placed_object *object;
    int ticks;
};
} // namespace

void schedule_object_redraw(frame_data *f, placed_object *object, int ticks) {
    if (!f->document) return;
    redraw_entry *e;
    foreach (redraw_entry, e, f->document->redraw_queue) {
        if (e->object == object) {
            // The earlier deadline wins: an object queued with 5 ticks and asked for again with 2
            // is left with 2.
            if (ticks < e->ticks) e->ticks = ticks;
            return;
        }
    }
    e = mem_calloc_record(redraw_entry);
    e->object = object;
    e->ticks = ticks;
    add_to_list(f->document->redraw_queue, e);
    if (f->object_redraw_timer == -1) f->object_redraw_timer = add_timer(1, object_redraw_timer, f);
}

void object_redraw_timer(void *data) {
    frame_data *f = static_cast<frame_data *>(data);
    f->object_redraw_timer = -1;
    if (!f->document) return;
    // Due entries move to a list of their own before any drawing, so a redraw that schedules
    // another object does not disturb the walk over the queue.
    list_head due;
    init_list(due);
    redraw_entry *e = reinterpret_cast<redraw_entry *>(f->document->redraw_queue.next);
    while (reinterpret_cast<list_head *>(e) != &f->document->redraw_queue) {
        redraw_entry *next = e->next;
        // Ticks count timer firings: 0 and 1 are due at the first, while 3 drops to 2, then 1, and
        // is due at the third.
        if (e->ticks < 2) {
            del_from_list(e);
            add_to_list(due, e);
        } else {
            e->ticks--;
        }
        e = next;
    }
    while (!list_empty(due)) {
        e = reinterpret_cast<redraw_entry *>(due.next);
        del_from_list(e);
        if (graphics_mode) redraw_object(f, e->object);
        mem_free(e);
    }
    // A redraw above may have armed the timer already through schedule_object_redraw; the test
    // prevents a second one.
    if (!list_empty(f->document->redraw_queue) && f->object_redraw_timer == -1)
        f->object_redraw_timer = add_timer(1, object_redraw_timer, f);
}
