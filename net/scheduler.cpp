// The connection queue and the deferred scheduler.
#include "net/scheduler.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "net/document_cache.h"
#include "net/keepalive.h"
#include "net/net_options.h"
#include "net/url.h"

// Sorted by connection_priority, the most urgent first, and in order of arrival within one
// priority. A connection in a negative, ended state may not stay on it once a change is complete.
list_head connection_queue = {&connection_queue, &connection_queue};
int active_connections;
list_head host_connection_counts = {&host_connection_counts, &host_connection_counts};
// Only its address is used: in c->tls it marks that there is no session to free, so
// close_connection keeps it from the hook.
char tls_wanted_marker;
void (*free_tls_session_hook)(void *tls);
void (*cancel_lookup_hook)(void *lookup);
int (*url_blocked_hook)(const char *url);

namespace {

int next_connection_id;

// c may already be freed, so it is compared as a pointer and not read; the id tells it from a new
// record at the same address.
bool on_queue(connection *c, int id) {
    connection *e;
    foreach (connection, e, connection_queue)
        if (e == c && e->id == id) return true;
    return false;
}

bool in_list(list_head &head, void *x) {
    for (void *p = head.next; p != &head; p = static_cast<list_head *>(p)->next)
        if (p == x) return true;
    return false;
}

host_connection_count *find_host_count(const char *host) {
    host_connection_count *h;
    foreach (host_connection_count, h, host_connection_counts)
        if (!std::strcmp(h->host, host)) return h;
    return nullptr;
}


// An unknown length is -1 and does not count as too large; then the position alone decides.
bool too_large_to_finish(connection *c) {
    return c->expected_length > cancel_size_limit() || c->position > cancel_size_limit();
}

void insert_connection_by_priority(connection *c) {
    int p = connection_priority(c);
    connection *e;
    // The loop stops at the first less urgent connection or runs out to the list head. Going in
    // just before that point puts c behind its equals.
    foreach (connection, e, connection_queue)
        if (connection_priority(e) > p) break;
    list_insert_after(c, e->prev);
}

void remove_timers(connection *c) {
    if (c->receive_timer != -1) {
        remove_timer(c->receive_timer);
        c->receive_timer = -1;
    }
    stop_transfer_progress(c);
}

void receive_timeout_expired(void *data) {
    connection *c = static_cast<connection *>(data);
    // The timer has fired, so its id is cleared first; otherwise close_connection would try to
    // remove it again.
    c->receive_timer = -1;
    set_connection_state(c, state_receive_timeout);
    if (c->lookup)
        abort_connection(c);
    else
        retry_connection(c);
}

void receive_timeout_halfway(void *data) {
    connection *c = static_cast<connection *>(data);
    int t = c->unrestartable ? net_unrestartable_receive_timeout() : net_receive_timeout();
    // The second half of the wait: with a timeout of 120 seconds, 60000 ms have passed and 60000
    // ms follow.
    c->receive_timer = add_timer(t * 500, receive_timeout_expired, c);
}

// -1 when it pushed a running connection back to waiting, 0 when none could be.
int preempt_lower_priority(connection *c, const char *host) {
    int p = connection_priority(c);
    connection *e;
    // Walks from the least urgent end and stops at c's own priority, so equals are not pushed out.
    // A connection with unrestartable 2 is spared unless it is cancelled. When a host is given,
    // only its connections qualify, since stopping others would not free a place there.
    foreachback (connection, e, connection_queue) {
        int ep = connection_priority(e);
        if (ep <= p) break;
        if (e->state == state_waiting) continue;
        if (e->unrestartable == 2 && ep != priority_cancelled) continue;
        if (host) {
            char *eh = url_host(e->url);
            bool same = !std::strcmp(eh, host);
            mem_free(eh);
            if (!same) continue;
        }
        restart_connection(e);
        return 0;
    }
    return -1;
}

// 1 started, -1 pushed another connection back, 0 nothing could be done.
int try_start_connection(connection *c) {
    // The host's limit is tested before the total one. preempt_lower_priority gives 0 when it
    // restarted a connection and -1 when it found none, which turn into -1 and 0 here. After an
    // answer of 1 the handler may already have freed c.
    char *host = url_host(c->url);
    host_connection_count *h = find_host_count(host);
    int answer;
    if (h && h->count >= net_max_connections_to_host())
        answer = preempt_lower_priority(c, host) ? 0 : -1;
    else if (active_connections >= net_max_connections())
        answer = preempt_lower_priority(c, nullptr) ? 0 : -1;
    else {
        launch_connection(c);
        answer = 1;
    }
    mem_free(host);
    return answer;
}

// Takes one priority group at a time, and within it first the connections that find a kept socket
// to reuse. It returns after the first success, because starting a connection or pushing one back
// may have changed the queue under the loop.
bool start_some_connection(void) {
    connection *c = static_cast<connection *>(connection_queue.next);
    while (static_cast<void *>(c) != &connection_queue) {
        int p = connection_priority(c);
        connection *group_end = c;
        while (static_cast<void *>(group_end) != &connection_queue && connection_priority(group_end) == p)
            group_end = group_end->next;
        for (int pass = 0; pass < 2; pass++)
            for (connection *e = c; e != group_end; e = e->next) {
                if (e->state != state_waiting) continue;
                if (pass == 0 && !find_keepalive_socket(e)) continue;
                if (try_start_connection(e)) return true;
            }
        c = group_end;
    }
    return false;
}

void scheduler_deferred(void *) { schedule_connections(nullptr); }

} // namespace

// With a memory cache of 1048576 bytes the limit is 262144.
int64_t cancel_size_limit(void) { return net_memory_cache_size() / 4; }

// The smallest index with an owner wins, so smaller numbers are more urgent. An owner that leaves
// is still counted, under the priority it left behind.
int connection_priority(connection *c) {
    for (int i = 0; i < priority_levels; i++)
        if (c->owner_counts[i]) return i;
    internal_error("connection has no owner");
}

// Bubble sort on the links; equal priorities keep their order. Going on from n compares the old c
// with its next neighbour, so priorities 3, 1, 2 become 1, 3, 2 and then 1, 2, 3 in one pass, and
// a second pass finds nothing to swap.
void sort_queue(void) {
    bool swapped;
    do {
        swapped = false;
        connection *c;
        foreach (connection, c, connection_queue) {
            connection *n = c->next;
            if (static_cast<void *>(n) == &connection_queue) break;
            if (connection_priority(n) < connection_priority(c)) {
                del_from_list(n);
                list_insert_after(n, c->prev);
                swapped = true;
                c = n;
            }
        }
    } while (swapped);
}

// Deferred, so that code running inside a callback does not have connections started or freed
// beneath it.
void queue_scheduler(void) { queue_deferred_call(scheduler_deferred, nullptr); }

// Call it only when a change is complete: between setting a negative state and free_connection the
// queue would fail this check.
void check_connection_queue(void) {
    int last_priority = 0, running = 0;
    connection *c;
    foreach (connection, c, connection_queue) {
        int p = connection_priority(c);
        if (p < last_priority) internal_error("queue is not sorted");
        last_priority = p;
        if (c->state < 0) internal_error("interrupted connection on queue (conn %s, state %d)", c->url, c->state);
        if (c->running) running++;
    }
    if (running != active_connections) {
        internal_error("bad number of active connections (counted %d, stored %d)", running, active_connections);
    }
}

char *proxy_url(const char *url) {
    const char *proxy = nullptr;
    // https goes through the same proxy, in a tunnel (CONNECT).
    if (*net_http_proxy() && (!compare_prefix_nocase(url, "http://") || !compare_prefix_nocase(url, "https://")))
        proxy = net_http_proxy();
    if (*net_ftp_proxy() && !compare_prefix_nocase(url, "ftp://")) proxy = net_ftp_proxy();
    if (!proxy) return copy_text(url);
    char *r = new_growing_string();
    int l = 0;
    append_text(&r, &l, "proxy://");
    char *address = proxy_host_and_port(proxy);
    append_text(&r, &l, address);
    mem_free(address);
    append_char(&r, &l, '/');
    append_text(&r, &l, url);
    return r;
}

// The listener's callback can run before this returns, at once for a cached document and through
// set_connection_state for a queued one, so the caller's own records must be complete beforehand.
int queue_url_load(const char *url, const char *referrer, connection_listener *l, int p, int m) {
    if (l) {
        l->conn = nullptr;
        l->cached = nullptr;
        l->priority = p;
        connection *c;
        foreach (connection, c, connection_queue)
            if (in_list(c->listeners, l)) internal_error("status already assigned to '%s'", c->url);
        l->state = state_out_of_memory;
        l->previous_error = 0;
    }
    // A form sent again is sent again: the cached reply to a POST serves
    // only the history and Back, which ask with mode 0.
    if (m == 1 && std::strchr(url, post_marker)) m = 2;
    cached_document *e;
    // Mode 0 takes a complete cached document whatever its age. Mode 1 does too, unless the
    // aggressive cache is off and the document has expired; then it becomes mode 2. An expires of
    // 0 counts as not expired.
    if (m <= 1 && !find_cached_document(url, &e) && !e->incomplete) {
        if (net_aggressive_cache() || m <= 0 || !e->expires || e->expires >= static_cast<long>(time(nullptr))) {
            if (l) {
                l->cached = e;
                l->state = state_ok;
                l->end_callback(l, l->data);
            }
            return 0;
        }
        m = 2;
    }
    char *u = proxy_url(url);
    connection *c;
    foreach (connection, c, connection_queue) {
        // A detached connection may have dropped the start of its data, so a newcomer cannot join
        // it.
        if (c->detached || std::strcmp(c->url, u)) continue;
        mem_free(u);
        int old_priority = connection_priority(c);
        c->owner_counts[p]++;
        if (p < old_priority) {
            del_from_list(c);
            insert_connection_by_priority(c);
            queue_scheduler();
        }
        if (l) {
            l->conn = c;
            l->cached = c->cached;
            l->progress = &c->progress;
            add_to_list(c->listeners, l);
        }
        // Setting the same state again tells the listeners where the transfer stands. A callback
        // may free c, so it is not used afterwards.
        set_connection_state(c, c->state);
        check_connection_queue();
        return 0;
    }
    c = mem_calloc_record(connection);
    c->id = next_connection_id++;
    c->url = u;
    c->referrer = referrer ? copy_text(referrer) : nullptr;
    // Bytes cached from offset 0 on give a point to resume from: a first fragment of 5000 bytes
    // sets the position to 5000. Modes 2 and above start at 0.
    if (m <= 1 && !find_cached_document(u, &e) && !list_empty(e->fragments) &&
        static_cast<fragment *>(e->fragments.next)->offset == 0)
        c->position = static_cast<fragment *>(e->fragments.next)->length;
    c->owner_counts[p] = 1;
    c->cache_mode = m;
    c->first_socket = c->second_socket = -1;
    init_list(c->listeners);
    c->expected_length = -1;
    c->progress.statistics_timer = -1;
    c->receive_timer = -1;
    if (l) {
        l->conn = c;
        l->progress = &c->progress;
        add_to_list(c->listeners, l);
    }
    insert_connection_by_priority(c);
    set_connection_state(c, state_waiting);
    check_connection_queue();
    queue_scheduler();
    return 0;
}

void change_connection(connection_listener *old_l, connection_listener *new_l, int new_priority) {
    if (!old_l) internal_error("change_connection: oldstat == NULL");
    // A negative state means the transfer is over and there is no connection to move: new_l gets
    // the result at once through its callback.
    if (old_l->state < 0) {
        if (new_l) {
            new_l->cached = old_l->cached;
            new_l->state = old_l->state;
            new_l->previous_error = old_l->previous_error;
            new_l->end_callback(new_l, new_l->data);
        }
        return;
    }
    connection *c = old_l->conn;
    // The count moves to another priority and is not taken away, even when new_l is null, so
    // connection_priority still finds an owner. Under priority_cancelled a transfer that is not
    // detached may run on until schedule_connections decides about it.
    if (--c->owner_counts[old_l->priority] < 0) {
        internal_error("priority counter underflow");
    }
    c->owner_counts[new_priority]++;
    del_from_list(old_l);
    old_l->state = state_interrupted;
    old_l->conn = nullptr;
    if (new_l) {
        new_l->conn = c;
        new_l->state = c->state;
        new_l->previous_error = c->previous_error;
        new_l->cached = c->cached;
        new_l->progress = &c->progress;
        new_l->priority = new_priority;
        add_to_list(c->listeners, new_l);
    } else if (c->detached) {
        set_connection_state(c, state_interrupted);
        abort_connection(c);
    }
    sort_queue();
    check_connection_queue();
    queue_scheduler();
}

// Returns without a word when the body is small, has several owners or its document is locked, so
// callers must take off their own lock first, as detach_object_connection does. Once detached,
// later calls only drop the data before position.
void detach_connection_from_cache(connection_listener *l, int64_t position) {
    if (l->state < 0) return;
    connection *c = l->conn;
    if (!c->detached) {
        if (!c->cached) return;
        int64_t size = c->expected_length >= 0 ? c->expected_length : position;
        if (size < cancel_size_limit()) return;
        int owners = 0;
        for (int i = 0; i < priority_cancelled; i++) owners += c->owner_counts[i];
        if (!owners) internal_error("detaching free connection");
        if (owners != 1 || c->cached->lock_count) return;
        release_memory(MR_TRIM);
        // Without its URL the document is no longer found in the cache, where it would be served
        // with its start missing.
        c->cached->url[0] = 0;
        c->detached = 1;
    }
    drop_cached_data_before(c->cached, position);
}

namespace {
// Ends the given connections with "Interrupted"; owners called back from
// here may free or queue others, so each is looked up again first.
void kill_matching(bool only_cancelled) {
    std::vector<std::pair<connection *, int>> victims;
    connection *c;
    foreach (connection, c, connection_queue)
        if (!only_cancelled || connection_priority(c) == priority_cancelled) victims.push_back({c, c->id});
    for (auto &v : victims) {
        if (!on_queue(v.first, v.second)) continue;
        set_connection_state(v.first, state_interrupted);
        abort_connection(v.first);
    }
}
} // namespace

void kill_all_connections(void) {
    kill_matching(false);
    close_all_keepalive_sockets();
}

void kill_background_connections(void) { kill_matching(true); }

int cached_document_is_loading(cached_document *entry) {
    connection *c;
    foreach (connection, c, connection_queue)
        if (c->cached == entry) return 1;
    return 0;
}

void schedule_connections(void *) {
restart:
    check_connection_queue();
    check_keepalive_sockets();
    // A start or a push-back may change the queue and free places, so the scan begins anew until
    // nothing more can be started.
    if (start_some_connection()) goto restart;
    for (;;) {
        bool removed = false;
        connection *c;
        // Cancelled connections stand at the end of the queue. Waiting ones are freed and those
        // too large are stopped, while smaller running ones may finish for the cache. Each removal
        // ends the walk, since c is gone and callbacks may have changed its neighbours.
        foreachback (connection, c, connection_queue) {
            if (connection_priority(c) != priority_cancelled) break;
            if (c->state == state_waiting) {
                set_connection_state(c, state_interrupted);
                free_connection(c);
                removed = true;
                break;
            }
            if (too_large_to_finish(c)) {
                set_connection_state(c, state_interrupted);
                abort_connection(c);
                removed = true;
                break;
            }
        }
        if (!removed) break;
    }
    check_connection_queue();
}

void launch_connection(connection *c) {
    if (c->running) internal_error("connection already running");
    if (url_blocked_hook && url_blocked_hook(c->url)) {
        // Nothing is running or counted yet, so free_connection is enough here.
        set_connection_state(c, state_url_blocked);
        free_connection(c);
        return;
    }
    connection_handler_fn handler = url_connection_handler(c->url);
    if (!handler) {
        set_connection_state(c, state_bad_url);
        free_connection(c);
        return;
    }
    char *host = url_host(c->url);
    host_connection_count *h = find_host_count(host);
    if (!h) {
        h = mem_calloc_record(host_connection_count);
        h->host = host;
        add_to_list(host_connection_counts, h);
    } else {
        mem_free(host);
    }
    // The counts must be in place before the handler runs, as it may fail and close the connection
    // at once, which lowers them again.
    h->count++;
    active_connections++;
    c->running = 1;
    handler(c);
}

// States of 0 and above are announced to the listeners here. A negative one is only written into
// them; their callbacks come from free_connection, which has to follow.
void set_connection_state(connection *c, int state) {
    if (c->state < 0 && state >= 0) c->previous_error = c->state;
    c->state = state;
    if (state == state_transferring) {
        if (c->progress.statistics_timer == -1) {
            int id = c->id;
            start_transfer_progress(c);
            if (!on_queue(c, id)) return;
        }
    } else {
        stop_transfer_progress(c);
    }
    connection_listener *l;
    foreach (connection_listener, l, c->listeners) {
        l->state = state;
        l->previous_error = c->previous_error;
    }
    if (state >= 0) notify_listeners(c);
}

void notify_listeners(connection *c) {
    // Callbacks can add or remove listeners, so a copy of the list is walked and each one is
    // looked up again before it is called.
    std::vector<connection_listener *> snapshot;
    connection_listener *l;
    foreach (connection_listener, l, c->listeners) snapshot.push_back(l);
    int id = c->id;
    bool ending = c->state < 0;
    for (connection_listener *s : snapshot) {
        if (!in_list(c->listeners, s)) continue;
        s->cached = c->cached;
        s->end_callback(s, s->data);
        // A callback may have freed the connection; ids are never reused,
        // so a new record at the same address does not pass for it.
        if (!ending && !on_queue(c, id)) return;
    }
}

void free_connection(connection *c) {
    // Off the queue first, so a callback that asks for the same URL gets a new connection and does
    // not join this one. The final state must be set beforehand, and a running connection closed,
    // because only its timers are dealt with here.
    del_from_list(c);
    remove_timers(c);
    // Each owner leaves the list before it is told, so it may queue its
    // listener again from inside the callback.
    while (!list_empty(c->listeners)) {
        connection_listener *l = static_cast<connection_listener *>(c->listeners.next);
        del_from_list(l);
        l->conn = nullptr;
        l->cached = c->cached;
        l->progress = nullptr;
        l->state = c->state;
        l->previous_error = c->previous_error;
        l->end_callback(l, l->data);
    }
    mem_free(c->url);
    if (c->referrer) mem_free(c->referrer);
    mem_free(c);
}

void close_connection(connection *c) {
    if (c->tls == &tls_wanted_marker)
        c->tls = nullptr;
    else if (c->tls) {
        if (free_tls_session_hook) free_tls_session_hook(c->tls);
        c->tls = nullptr;
    }
    if (c->first_socket != -1) {
        // The handlers go before the descriptor is closed, as the system may hand out the same
        // number again.
        set_handlers(c->first_socket, nullptr, nullptr, nullptr, nullptr);
        close(c->first_socket);
        c->first_socket = -1;
    }
    release_connection_resources(c);
}

// Called directly, this leaves first_socket open with its handlers removed, so the caller still
// has to deal with it; close_connection has already closed it and set it to -1. The connection
// must be running.
void release_connection_resources(connection *c) {
    c->reused_socket = 0;
    if (c->first_socket != -1) set_handlers(c->first_socket, nullptr, nullptr, nullptr, nullptr);
    if (c->second_socket != -1) {
        set_handlers(c->second_socket, nullptr, nullptr, nullptr, nullptr);
        close(c->second_socket);
        c->second_socket = -1;
    }
    if (c->child_process) {
        kill(c->child_process, SIGINT);
        kill(c->child_process, SIGTERM);
        kill(c->child_process, SIGKILL);
        c->child_process = 0;
    }
    if (!c->running) internal_error("connection already suspended");
    c->running = 0;
    if (c->lookup) {
        if (cancel_lookup_hook) cancel_lookup_hook(c->lookup);
        c->lookup = nullptr;
    }
    if (c->protocol_data) {
        mem_free(c->protocol_data);
        c->protocol_data = nullptr;
    }
    if (c->io_buffer) {
        mem_free(c->io_buffer);
        c->io_buffer = nullptr;
    }
    if (c->receive_timer != -1) {
        remove_timer(c->receive_timer);
        c->receive_timer = -1;
    }
    if (--active_connections < 0) {
        active_connections = 0;
        internal_error("active connections underflow");
    }
    // Every launch counted the host, whatever state the handler reached.
    char *host = url_host(c->url);
    host_connection_count *h = find_host_count(host);
    mem_free(host);
    if (!h) internal_error("suspending connection that is not on the list (state %d)", c->state);
    if (--h->count <= 0) {
        del_from_list(h);
        mem_free(h->host);
        mem_free(h);
    }
}

// The connection keeps its place in the queue, and tries is not raised.
void restart_connection(connection *c) {
    close_connection(c);
    set_connection_state(c, state_waiting);
}

int may_retry(connection *c) {
    // A setting of 0 stands for 1000. With 3, tries of 0 and 1 allow another launch and 2 does
    // not, so a connection that gets no new data is launched three times.
    int retries = net_retries() ? net_retries() : 1000;
    return c->unrestartable <= 1 && c->tries + 1 < retries;
}

void retry_connection(connection *c) {
    // Closing gives back the places that launch_connection takes again. The state must already
    // hold the error, which goes to previous_error or, when no try is left, to the listeners.
    close_connection(c);
    if (may_retry(c)) {
        c->tries++;
        c->previous_error = c->state;
        launch_connection(c);
        return;
    }
    free_connection(c);
    check_connection_queue();
    queue_scheduler();
}

// Only bytes beyond the furthest point count as progress: after 5000, an attempt that ends at 4000
// leaves tries alone, while one that reaches 5001 sets it back to 0.
void note_stored_data(connection *c, int64_t end) {
    if (end <= c->furthest_position) return;
    c->furthest_position = end;
    c->tries = 0;
}

// In modes 2 and above, a connection may resume only once it has stored data itself, not from
// bytes cached earlier.
bool may_resume(connection *c) { return c->position && (c->cache_mode <= 1 || c->furthest_position); }

void abort_connection(connection *c) {
    // A waiting connection has nothing to close, and release_connection_resources raises an error
    // for one that is not running.
    if (c->running) close_connection(c);
    free_connection(c);
    check_connection_queue();
    queue_scheduler();
}

void set_connection_timeout(connection *c) {
    if (c->receive_timer != -1) remove_timer(c->receive_timer);
    int t = c->unrestartable ? net_unrestartable_receive_timeout() : net_receive_timeout();
    c->receive_timer = add_timer(t * 500, receive_timeout_halfway, c);
}

void reset_scheduler_for_tests(void) {
    kill_all_connections();
    // Ending connections queues the scheduler, so the pending call is dropped after that.
    drop_deferred_call(scheduler_deferred, nullptr);
    next_connection_id = 0;
}

void abort_connection_with(connection *c, int state) {
    set_connection_state(c, state);
    abort_connection(c);
}

void retry_connection_with(connection *c, int state) {
    set_connection_state(c, state);
    retry_connection(c);
}

int connection_stats(int query) {
    int n = 0;
    connection *c;
    switch (query) {
    case 2: foreach (connection, c, connection_queue) n++; break;
    case 6:
        foreach (connection, c, connection_queue) n += c->state == state_transferring;
        break;
    case 7:
        // Depends on the numeric order of the state constants from state_looking_up to
        // state_processing.
        foreach (connection, c, connection_queue) n += c->state >= state_looking_up && c->state <= state_processing;
        break;
    case 8: n = list_size(keepalive_connections); break;
    default: internal_error("connection_stats: bad request %d", query);
    }
    return n;
}
