// Object requests: sharing, redirects and the owner's progress calls.
#include "net/object_request.h"

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "net/basic_auth.h"
#include "net/document_cache.h"
#include "net/login_dialog.h"
#include "net/url.h"
#include "terminal/terminal.h"

list_head objreq_list = {&objreq_list, &objreq_list};

namespace {

int next_objreq_id = 1;

void objreq_tick(void *data);

void set_tick_now(objreq *r) {
    if (r->timer != -1) remove_timer(r->timer);
    r->timer = add_timer(0, objreq_tick, r);
}

void attach_document(objreq *r) {
    if (r->document || !r->listener.cached) return;
    r->document = r->listener.cached;
    r->document->lock_count++;
}

bool is_auth_reply(const cached_document *e) { return e->http_code == 401 || e->http_code == 407; }

// A redirect this request will not follow ends it like too many redirects.
bool ends_redirects(int state) {
    return state == state_cyclic_redirect || state == state_bad_url || state == state_redirect_refused;
}

// A proxy refused the https tunnel: what it sent is no document of the URL.
bool refused_tunnel(int state) { return proxy_refused_status(state) != 0; }

bool network_scheme(const char *url, size_t n) {
    static const char *const schemes[] = {"http", "https", "ftp"};
    for (const char *s : schemes)
        if (std::strlen(s) == n && !compare_bytes_nocase(url, s, n)) return true;
    return false;
}

// 0 when the redirect was followed (a new load runs), -1 when the request
// goes on to its end handling.
int follow_redirect(objreq *r, cached_document *e) {
    if (r->redirect_count++ >= max_redirects) {
        r->listener.state = state_cyclic_redirect;
        return -1;
    }
    change_connection(&r->listener, nullptr, priority_cancelled);
    char *target = resolve_relative_url(r->url, e->redirect);
    if (!target || !redirect_allowed(r->url, target)) {
        r->listener.state = target ? state_redirect_refused : state_bad_url;
        if (target) mem_free(target);
        return -1;
    }
    if (char *fragment = take_url_fragment(target)) {
        if (r->fragment) mem_free(r->fragment);
        r->fragment = fragment;
    }
    if (redirect_keeps_post(e)) {
        if (const char *post = std::strchr(r->url, post_marker)) concat_text(&target, post);
    }
    int mode = r->cache_mode;
    if (mode <= 2 && (!std::strcmp(target, r->url) || r->redirect_count > 4)) mode = 3;
    mem_free(r->url);
    r->url = target;
    queue_url_load(r->url, r->referrer, &r->listener, r->priority, mode);
    return 0;
}

bool url_names_user(const char *url) {
    char *user = url_user(url);
    bool named = user && *user;
    if (user) mem_free(user);
    return named;
}

// 0 when the URL is being loaded again with a stored credential, 1 when the
// login dialog asks the user, -1 when the request goes on to its end
// handling.
int answer_login(objreq *r, cached_document *e) {
    char *realm = auth_realm_of_reply(r->url, e->header, e->http_code == 407);
    if (!realm) return -1;
    // A stored proxy credential already goes with every request through
    // that proxy: a 407 is answered by the user alone.
    int reuse = e->http_code == 401 ? reuse_credential(r->url, realm) : -1;
    if (reuse) {
        // The URL's own user was refused: asking would only override it.
        int opened = url_names_user(r->url) ? -1 : open_login_dialog(r, realm);
        mem_free(realm);
        if (opened) return -1;
        r->redirect_count = 0;
        return 1;
    }
    mem_free(realm);
    if (r->redirect_count++ >= max_redirects) {
        r->listener.state = state_cyclic_redirect;
        return -1;
    }
    change_connection(&r->listener, nullptr, priority_cancelled);
    queue_url_load(r->url, r->referrer, &r->listener, r->priority, 3);
    return 0;
}

void objreq_state_changed(connection_listener *l, void *data) {
    objreq *r = static_cast<objreq *>(data);
    cached_document *e = l->cached;
    if (refused_tunnel(l->state) && r->state == objreq_waiting) {
        // Only the proxy's login (a 407 that kept its header) may go on.
        if (!(l->state == proxy_refused_state(407) && e && e->http_code == 407 && answer_login(r, e) == 1))
            r->state = objreq_failed;
        set_tick_now(r);
        return;
    }
    if (l->state < 0 && e && r->state == objreq_waiting && e->redirect) {
        if (!follow_redirect(r, e)) return;
    } else if (l->state < 0 && e && r->state == objreq_waiting && is_auth_reply(e)) {
        int answer = answer_login(r, e);
        if (!answer) return;
        if (answer == 1 || l->state == state_cyclic_redirect) {
            set_tick_now(r);
            return;
        }
        // Unanswered, the 401 or 407 page is the result.
        r->state = objreq_loading;
        attach_document(r);
        set_tick_now(r);
        return;
    }
    if ((l->state < 0 || l->state == state_transferring) && e && !e->redirect && !is_auth_reply(e)) {
        r->state = objreq_loading;
        attach_document(r);
    }
    set_tick_now(r);
}

void call_owner(objreq *r) {
    if (r->document) r->upcall_length = r->document->length;
    if (r->upcall) r->upcall(r, r->upcall_data);
}

void objreq_tick(void *data) {
    objreq *r = static_cast<objreq *>(data);
    int64_t previous_length = r->last_length;
    if (r->document) r->last_length = r->document->length;
    r->timer = -1;
    connection_listener &l = r->listener;
    if (l.state < 0) {
        cached_document *e = l.cached;
        // A document the request has taken is final; one still waiting is a
        // redirect being followed.
        bool final = !e || ends_redirects(l.state) || r->state != objreq_waiting || (!e->redirect && !is_auth_reply(e));
        if (final) {
            if (!e || ends_redirects(l.state) || (refused_tunnel(l.state) && !r->document))
                r->state = objreq_failed;
            else
                r->state = l.state == state_ok ? objreq_finished : objreq_incomplete;
        }
    }
    int32_t now = current_time_ms();
    if (l.state == state_transferring) {
        r->timer = add_timer(100, objreq_tick, r);
        int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(r->last_upcall_time));
        bool detached = l.conn && l.conn->detached && r->document &&
                        r->document->length - r->upcall_length >= detached_upcall_bytes;
        // The first bytes go up at once, and again once the body is long
        // enough to be detached: an owner that writes the body out detaches
        // it then, before megabytes pile up in the cache in between upcalls.
        bool first_bytes = r->document && !r->upcall_length && r->document->length > 0;
        bool may_detach = l.conn && !l.conn->detached && r->document && r->upcall_length < cancel_size_limit() &&
                          r->document->length >= cancel_size_limit();
        if (elapsed >= 1000 || (elapsed >= 100 && r->document && r->last_length > previous_length) || detached ||
            first_bytes || may_detach) {
            r->last_upcall_time = now;
            call_owner(r);
        }
        return;
    }
    if (l.state >= 0) r->timer = add_timer(1000, objreq_tick, r);
    r->last_upcall_time = r->time_origin;
    call_owner(r);
}

} // namespace

void objreq_login_cancelled(objreq *r) {
    set_tick_now(r);
    // Without the proxy's login the tunnel stays refused: there is no page.
    if (proxy_refused_status(r->listener.state)) {
        r->state = objreq_failed;
        return;
    }
    r->state = objreq_finished;
    attach_document(r);
}

bool redirect_keeps_post(const cached_document *e) {
    if (e->redirect_get) return false;
    // 307 and 308 promise the same method and body; the GET that old
    // servers expect after a POST is the custom of 301 and 302 alone.
    if (e->http_code == 307 || e->http_code == 308) return true;
    return !http_bugs.bug_302_redirect;
}

bool redirect_allowed(const char *from, const char *to) {
    size_t fn = std::strcspn(from, ":"), tn = std::strcspn(to, ":");
    if (!from[fn] || !network_scheme(from, fn)) return true;
    return to[tn] && network_scheme(to, tn);
}

int start_objreq(terminal *term, const char *url, const char *referrer, int priority, int cache_mode,
                 objreq_upcall upcall, void *upcall_data, objreq **out) {
    objreq *r = mem_calloc_record(objreq);
    r->refcount = 1;
    r->terminal_id = term ? term->id : 0;
    r->has_terminal = term != nullptr;
    r->listener.end_callback = objreq_state_changed;
    r->listener.data = r;
    r->requested_url = copy_text(url);
    r->url = copy_text(url);
    r->referrer = referrer ? copy_text(referrer) : nullptr;
    r->priority = priority;
    r->cache_mode = cache_mode;
    r->upcall = upcall;
    r->upcall_data = upcall_data;
    r->timer = -1;
    r->time_origin = r->last_upcall_time =
        static_cast<int32_t>(static_cast<uint32_t>(current_time_ms()) - 1000u);
    if (out) *out = r;
    r->id = next_objreq_id++;
    add_to_list(objreq_list, r);
    return queue_url_load(r->url, r->referrer, &r->listener, priority, cache_mode);
}

void share_objreq(objreq *r, objreq **out) {
    *out = r;
    r->refcount++;
}

void release_objreq(objreq **slot, connection_listener *new_listener, int new_priority) {
    objreq *r = *slot;
    if (!r) return;
    *slot = nullptr;
    if (--r->refcount) return;
    change_connection(&r->listener, new_listener, new_priority);
    if (r->timer != -1) remove_timer(r->timer);
    if (r->document) r->document->lock_count--;
    mem_free(r->requested_url);
    mem_free(r->url);
    if (r->referrer) mem_free(r->referrer);
    if (r->fragment) mem_free(r->fragment);
    del_from_list(r);
    mem_free(r);
}

void drop_objreq(objreq **slot) { release_objreq(slot, nullptr, priority_cancelled); }

void detach_object_connection(objreq *r, int64_t position) {
    if (r->state == objreq_waiting || r->state == objreq_failed)
        internal_error("detach_object_connection: no data received");
    if (r->refcount != 1) return;
    // The request's own lock keeps the data for its owner, who is the one
    // saying it is no longer needed.
    if (r->document) r->document->lock_count--;
    detach_connection_from_cache(&r->listener, position);
    if (r->document) r->document->lock_count++;
}

objreq *find_objreq(int id) {
    objreq *r;
    foreach (objreq, r, objreq_list)
        if (r->id == id) return r;
    return nullptr;
}

int get_received_data(objreq *r, const char **start, const char **end) {
    *start = *end = nullptr;
    cached_document *cd = r ? r->document : nullptr;
    if (!cd) return 1;
    join_leading_fragments(cd);
    if (list_empty(cd->fragments)) return 1;
    fragment *first = reinterpret_cast<fragment *>(cd->fragments.next);
    if (first->offset != 0 || first->length <= 0) return 1;
    first->data[first->length] = 0;
    *start = first->data;
    *end = first->data + first->length;
    return 0;
}
