// Keep-alive sockets, host flags and transfer statistics.
#include "net/keepalive.h"

#include <unistd.h>

#include "core/event_loop.h"
#include "net/net_options.h"

// Keeps the sockets of finished connections for later requests to the same server, remembers flag
// bits per host, and measures connections while they transfer. A finished connection hands its
// socket and TLS session to a record in the idle list; a later connection with the same port,
// handler and host takes both over, and the record is freed. Until then the record owns them, and
// a repeated check drops records that expired or whose socket became readable. The transfer
// figures live in the connection itself and are renewed by a timer of its own.
list_head keepalive_connections = {&keepalive_connections, &keepalive_connections};
list_head host_flags_list = {&host_flags_list, &host_flags_list};

namespace {

// Id of the pending check, or -1 when none is set.
int keepalive_timer = -1;

// Unlinks the record and gives up what it owns, the session before the socket it runs over. A
// record whose socket passes to a connection must not come here, since the socket is closed.
void drop_keepalive(keepalive_connection *k) {
    del_from_list(k);
    if (k->tls && free_tls_session_hook) free_tls_session_hook(k->tls);
    close(k->socket);
    mem_free(k->host);
    mem_free(k);
}

// This timer has already run out, so its id is cleared first; the check would otherwise try to
// remove it.
void keepalive_timer_fired(void *) {
    keepalive_timer = -1;
    check_keepalive_sockets();
}

} // namespace

// The record found stays in the list and still owns its socket. Null means no match, or a URL
// without a port, handler or host.
keepalive_connection *find_keepalive_socket(connection *c) {
    int port = url_port(c->url);
    if (port == -1) return nullptr;
    connection_handler_fn handler = url_connection_handler(c->url);
    if (!handler) return nullptr;
    char *host = url_host_and_port(c->url);
    if (!host) return nullptr;
    keepalive_connection *k, *found = nullptr;
    foreach (keepalive_connection, k, keepalive_connections)
        if (k->port == port && k->handler == handler && !std::strcmp(k->host, host)) {
            found = k;
            break;
        }
    mem_free(host);
    return found;
}

// Returns 0 once the socket and session belong to the connection, or -1 with the connection
// unchanged. The record is freed piece by piece because drop_keepalive would close the socket now
// in use.
int take_keepalive_socket(connection *c) {
    keepalive_connection *k = find_keepalive_socket(c);
    if (!k) return -1;
    c->first_socket = k->socket;
    c->reused_socket = 1;
    // An https socket goes on with its session; the handler's marker that
    // asked for a new handshake is replaced.
    if (k->tls) c->tls = k->tls;
    del_from_list(k);
    mem_free(k->host);
    mem_free(k);
    return 0;
}

// Consumes the connection: it is freed here, and the caller must not touch it afterwards. If the
// URL gives no complete key for a later search, the socket is closed instead of kept.
void add_keepalive_socket(connection *c, int timeout_ms) {
    release_connection_resources(c);
    if (c->first_socket == -1) internal_error("keepalive connection not connected");
    int port = url_port(c->url);
    connection_handler_fn handler = url_connection_handler(c->url);
    char *host = url_host_and_port(c->url);
    if (port == -1 || !handler || !host) {
        if (host) mem_free(host);
        if (c->tls && c->tls != &tls_wanted_marker && free_tls_session_hook) free_tls_session_hook(c->tls);
        c->tls = nullptr;
        close(c->first_socket);
    } else {
        keepalive_connection *k = mem_calloc_record(keepalive_connection);
        k->handler = handler;
        k->host = host;
        k->port = port;
        k->socket = c->first_socket;
        k->timeout = timeout_ms;
        k->added = current_time_ms();
        // The marker is a request for a handshake, not a session, so it must never be stored here
        // or passed to the free hook.
        if (c->tls != &tls_wanted_marker) k->tls = c->tls;
        c->tls = nullptr;
        add_to_list(keepalive_connections, k);
    }
    // The socket is now closed or owned by the record, so the connection lets go of its number
    // before it is freed.
    c->first_socket = -1;
    free_connection(c);
    check_connection_queue();
    queue_scheduler();
}

// Also called outside the timer, so a pending one is removed first; otherwise two would run side
// by side.
void check_keepalive_sockets(void) {
    if (keepalive_timer != -1) {
        remove_timer(keepalive_timer);
        keepalive_timer = -1;
    }
    int32_t now = current_time_ms();
    keepalive_connection *k = static_cast<keepalive_connection *>(keepalive_connections.next);
    while (static_cast<void *>(k) != &keepalive_connections) {
        // The successor is read now because drop_keepalive may free k.
        keepalive_connection *n = k->next;
        // Unsigned subtraction keeps the age right when the clock wraps: added at 2147483000 and
        // checked at -2147483296, a socket is 1000 ms old.
        int32_t age = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(k->added));
        // A readable idle socket was closed by the server or holds bytes
        // nobody asked for; either way it cannot carry a new request.
        if (fd_readable_now(k->socket) != 0 || k->timeout < age) drop_keepalive(k);
        k = n;
    }
    while (list_size(keepalive_connections) > keepalive_limit) {
        if (list_empty(keepalive_connections)) internal_error("keepalive list empty");
        drop_keepalive(static_cast<keepalive_connection *>(keepalive_connections.prev));
    }
    if (!list_empty(keepalive_connections))
        keepalive_timer = add_timer(keepalive_check_interval_ms, keepalive_timer_fired, nullptr);
}

void close_all_keepalive_sockets(void) {
    while (!list_empty(keepalive_connections))
        drop_keepalive(static_cast<keepalive_connection *>(keepalive_connections.next));
    // With the list empty, this just cancels the pending timer and sets no new one.
    check_keepalive_sockets();
}

// ---------------------------------------------------------------------------
// Host flags

void add_host_flags(const char *host, int bits) {
    host_flags_entry *h;
    foreach (host_flags_entry, h, host_flags_list)
        if (!compare_texts_nocase(h->host, host)) {
            h->flags |= bits;
            return;
        }
    size_t n = std::strlen(host);
    // The one byte of host[1] already counts in the size and holds the terminator, so adding n is
    // enough.
    h = static_cast<host_flags_entry *>(mem_alloc(static_cast<long>(sizeof(host_flags_entry) + n)));
    h->flags = bits;
    std::memcpy(h->host, host, n + 1);
    add_to_list(host_flags_list, h);
}

// An entry left without bits is removed: flags 3 less bit 1 leaves 2 and stays, less bit 2 as well
// it goes. The return must follow, as the loop would step on from freed memory.
void clear_host_flags(const char *host, int bits) {
    host_flags_entry *h;
    foreach (host_flags_entry, h, host_flags_list)
        if (!compare_texts_nocase(h->host, host)) {
            h->flags &= ~bits;
            if (!h->flags) {
                del_from_list(h);
                mem_free(h);
            }
            return;
        }
}

int get_host_flags(const char *host) {
    host_flags_entry *h;
    foreach (host_flags_entry, h, host_flags_list)
        if (!compare_texts_nocase(h->host, host)) return h->flags;
    return 0;
}

void clear_host_blacklist(void) { free_list(host_flags_entry, host_flags_list); }

intptr_t connection_info(int query) {
    intptr_t n = 0;
    connection *c;
    switch (query) {
    case 2: return list_size(connection_queue);
    case 6:
        foreach (connection, c, connection_queue)
            if (c->state == state_transferring) n++;
        return n;
    case 7:
        foreach (connection, c, connection_queue)
            if (c->state >= state_looking_up && c->state <= state_processing) n++;
        return n;
    case 8: return list_size(keepalive_connections);
    case 9: return reinterpret_cast<intptr_t>(&connection_queue);
    }
    internal_error("cache_info: bad request");
}

// ---------------------------------------------------------------------------
// Transfer statistics

namespace {

// One step of the statistics; it sets the timer for the next step itself.
void progress_tick(connection *c, bool at_start) {
    transfer_progress &p = c->progress;
    int32_t now = current_time_ms();
    int dt = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(p.last_tick));
    int64_t limit = net_memory_cache_size() / 4;
    if (connection_priority(c) == priority_cancelled && (c->expected_length > limit || c->position > limit))
        queue_scheduler();
    if (c->state > 0) {
        p.loaded = c->received;
        p.size = c->expected_length;
        // A body that outgrows its announced length raises the size to the position reached. A
        // negative length is left as it is.
        if (c->expected_length >= 0 && c->expected_length < c->position) p.size = c->position;
        p.position = c->position;
        p.window_time += dt;
        // Keeps the window below ten seconds by dropping the oldest slot and its bytes. At 9900
        // ms, a step of 450 gives 10350, so two slots go and 9950 remains.
        while (p.window_time > 9999) {
            p.window_bytes -= p.slots[0];
            std::memmove(p.slots, p.slots + 1, sizeof p.slots[0] * (progress_slots - 1));
            p.slots[progress_slots - 1] = 0;
            p.window_time -= statistics_tick_ms;
        }
        p.slots[progress_slots - 1] += p.loaded - p.last_loaded;
        p.window_bytes += p.loaded - p.last_loaded;
        p.last_loaded = p.loaded;
        p.elapsed += dt;
    }
    p.last_tick = static_cast<int32_t>(static_cast<uint32_t>(p.last_tick) + static_cast<uint32_t>(dt));
    p.statistics_timer = add_timer(statistics_tick_ms, update_transfer_progress, c);
    // Listeners come last, when the new timer id is stored, so one that stops the transfer can
    // remove that timer.
    if (!at_start) notify_listeners(c);
}

} // namespace

void start_transfer_progress(connection *c) {
    transfer_progress &p = c->progress;
    // Figures are cleared on the first start only; a later start continues the totals. The timer
    // id must be -1 here, the value that means no timer.
    if (!p.valid) {
        p = transfer_progress();
        p.valid = 1;
        p.statistics_timer = -1;
    }
    // Time spent between transfers must not count as transfer time, so the clock starts afresh.
    p.last_tick = current_time_ms();
    p.last_loaded = p.loaded;
    progress_tick(c, true);
}

void stop_transfer_progress(connection *c) {
    if (c->progress.statistics_timer == -1) return;
    remove_timer(c->progress.statistics_timer);
    c->progress.statistics_timer = -1;
}

void update_transfer_progress(void *data) {
    connection *c = static_cast<connection *>(data);
    // The fired timer's id is void; progress_tick stores the next one.
    c->progress.statistics_timer = -1;
    progress_tick(c, false);
}
