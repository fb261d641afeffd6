/*
 * Turns host names into address lists, answering from a cache where it can and otherwise queueing
 * a request, of which only the head is being resolved. A worker thread resolves the head's name
 * and writes the result to a pipe; the event loop reads it and hands the request to the finishing
 * step. That step starts the next request, updates the cache, frees the request and calls the
 * continuation last. Without a thread the same steps run synchronously, so a continuation may run
 * before the call that asked for it returns.
 */
#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/zivra.h"

// Plain heap, not the debug allocator: a request outlives whoever cancelled
// it until its worker's answer arrives.
struct lookup_request {
    lookup_request *next;
    lookup_continuation fn;
    void *data;
    void (*finish)(lookup_request *r, int error);
    int pipe_fd;
    // The caller's handle variable, or null. It is cleared when the request finishes, so a caller
    // never keeps a pointer to a freed request.
    lookup_request **holder;
    host_address_list *address;
    char name[1];
};

namespace {

constexpr int32_t dns_cache_lifetime_ms = 3600000;

struct name_cache_entry {
    name_cache_entry *next;
    name_cache_entry *prev;
    // Time of the lookup, not of the last use: a hit moves the entry forward but does not lengthen
    // its life.
    int32_t stored;
    host_address_list addresses;
    char name[1];
};

// Most recently used first; the tail is the first to be evicted.
list_head name_cache = {&name_cache, &name_cache};
lookup_request *running;  // the queue's head
lookup_request *queue_tail;

// Takes exactly four decimal parts: "127.1" fails at the missing dot, "1.2.3.4." at the final
// check, and "010" counts as 10. The range test inside the loop stops long digit runs before v can
// overflow. On failure the address may be partly written.
int is_dotted_quad(const char *name, unsigned char address[4]) {
    const char *p = name;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9') return 0;
        int v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > 255) return 0;
        }
        address[part] = static_cast<unsigned char>(v);
        if (part < 3 && *p++ != '.') return 0;
    }
    return *p == 0;
}

name_cache_entry *find_cached(const char *name) {
    name_cache_entry *e;
    foreach (name_cache_entry, e, name_cache)
        if (!compare_texts_nocase(e->name, name)) return e;
    return nullptr;
}

// Declared ahead because the two call each other: finishing one request starts the next, and a
// synchronous start finishes at once.
void lookup_finished(lookup_request *r, int error);
int start_lookup(lookup_request *r, int force_thread);

// The whole list goes in one write, which a pipe keeps in one piece.
static_assert(sizeof(host_address_list) <= PIPE_BUF);

// Runs off the main thread, so it touches neither queue nor cache. A failed lookup writes nothing,
// and the reader takes any read that is not a whole list as an error.
void lookup_worker(void *data, int fd) {
    host_address_list found;
    if (resolve_name_now(static_cast<const char *>(data), &found) == 0) {
        ssize_t w;
        do w = write(fd, &found, sizeof found);
        while (w < 0 && errno == EINTR);
    }
}

// The handlers go before the descriptor does, and both before the next lookup starts, since its
// pipe may get the same number.
void close_lookup_pipe(lookup_request *r) {
    set_handlers(r->pipe_fd, nullptr, nullptr, nullptr, nullptr);
    close(r->pipe_fd);
    r->pipe_fd = -1;
}

// A new entry at the front; an older one for the name goes.
void cache_store(const char *name, const host_address_list *addresses) {
    name_cache_entry *old = find_cached(name);
    if (old) {
        del_from_list(old);
        mem_free(old);
    }
    size_t len = strlen(name);
    // The struct's name[1] already has room for the NUL, so len more bytes are enough.
    name_cache_entry *e = static_cast<name_cache_entry *>(mem_alloc(static_cast<long>(sizeof(name_cache_entry) + len)));
    e->stored = current_time_ms();
    e->addresses = *addresses;
    memcpy(e->name, name, len + 1);
    add_to_list(name_cache, e);
}

void lookup_pipe_readable(void *data) {
    lookup_request *r = static_cast<lookup_request *>(data);
    host_address_list buf;
    ssize_t n;
    do n = read(r->pipe_fd, &buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    int error = n != static_cast<ssize_t>(sizeof buf) || buf.count < 1 || buf.count > max_host_addresses;
    if (!error && r->address) *r->address = buf;
    // A cancelled lookup's answer still refreshes the cache.
    if (!error && !r->address) cache_store(r->name, &buf);
    close_lookup_pipe(r);
    lookup_finished(r, error);
}

void lookup_pipe_error(void *data) {
    lookup_request *r = static_cast<lookup_request *>(data);
    close_lookup_pipe(r);
    lookup_finished(r, 1);
}

// Returns 1 while a worker is pending. On 0 the request has already been finished and freed, so r
// must not be touched afterwards. Failure to get a usable descriptor falls back to resolving here,
// which blocks.
int start_lookup(lookup_request *r, int force_thread) {
    if (async_dns || force_thread) {
        int fd = run_in_thread(lookup_worker, r->name, static_cast<int>(strlen(r->name)) + 1);
        if (fd >= 0 && fd < fd_table_size) {
            r->pipe_fd = fd;
            set_handlers(fd, lookup_pipe_readable, nullptr, lookup_pipe_error, r);
            return 1;
        }
        if (fd >= 0) close(fd);
    }
    host_address_list found;
    int error = resolve_name_now(r->name, &found) != 0;
    if (!error && r->address) *r->address = found;
    lookup_finished(r, error);
    return 0;
}

int queue_lookup(lookup_request *r) {
    if (running) {
        if (queue_tail->next) internal_error("DNS queue corrupted");
        queue_tail->next = r;
        queue_tail = r;
        return 1;
    }
    // Set before starting, because a synchronous lookup clears both pointers again before it
    // returns.
    running = queue_tail = r;
    return start_lookup(r, 0);
}

// The queue is put in order before the continuation runs, so the continuation may itself ask for
// another lookup.
void lookup_finished(lookup_request *r, int error) {
    if (r->next) {
        running = r->next;
        // A thread is asked for even when async_dns is off: resolving here would hold up r's own
        // continuation.
        start_lookup(running, 1);
    } else {
        running = queue_tail = nullptr;
    }
    // Cancelled: nobody is waiting, so the request is only freed.
    if (!r->fn || !r->address) {
        free(r);
        return;
    }
    // A name the cache still knows survives a failed lookup.
    name_cache_entry *old = find_cached(r->name);
    // Age does not matter here. If a two-hour-old entry fails to refresh, its addresses are still
    // delivered as success, but its time stays old, so the next request asks again.
    if (error && old) {
        *r->address = old->addresses;
        error = 0;
    } else if (!error) {
        cache_store(r->name, r->address);
    }
    if (r->holder) *r->holder = nullptr;
    // Copied out because r is freed before the call.
    lookup_continuation fn = r->fn;
    void *data = r->data;
    free(r);
    fn(data, error ? -1 : 0);
}

} // namespace

namespace {

void add_address(host_address_list *out, int family, const void *bytes) {
    size_t size = family == AF_INET6 ? 16 : 4;
    // Repeats are dropped before the limit is tested, so they use up no slots; later addresses
    // beyond the limit are lost, keeping the resolver's preferred ones.
    for (int i = 0; i < out->count; i++)
        if (out->address[i].family == family && !memcmp(out->address[i].bytes, bytes, size)) return;
    if (out->count >= max_host_addresses) return;
    host_address &a = out->address[out->count++];
    memset(&a, 0, sizeof a);
    a.family = family;
    memcpy(a.bytes, bytes, size);
}

// Both families, in the order of the system's address selection (its
// gai.conf), each address once.  No AI_ADDRCONFIG: it would drop ::1 on a
// machine whose only IPv6 address is the loopback one, and a server there
// listening on ::1 alone could not be reached by name; an address this
// machine has no route to fails its connect at once and the next is tried.
int ask_system_resolver(const char *name, host_address_list *out) {
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    // One socket type, or the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return -1;
    out->count = 0;
    for (struct addrinfo *a = res; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            add_address(out, AF_INET, &reinterpret_cast<const struct sockaddr_in *>(a->ai_addr)->sin_addr);
        else if (a->ai_family == AF_INET6)
            add_address(out, AF_INET6, &reinterpret_cast<const struct sockaddr_in6 *>(a->ai_addr)->sin6_addr);
    freeaddrinfo(res);
    return out->count ? 0 : -1;
}

} // namespace

int (*system_name_lookup)(const char *name, host_address_list *out) = ask_system_resolver;

int resolve_name_now(const char *name, host_address_list *out) {
    if (!name || !*name) return -1;
    unsigned char bytes[16];
    out->count = 0;
    if (strspn(name, "0123456789.") == strlen(name) && is_dotted_quad(name, bytes)) {
        add_address(out, AF_INET, bytes);
        return 0;
    }
    if (strchr(name, ':') && inet_pton(AF_INET6, name, bytes) == 1) {
        add_address(out, AF_INET6, bytes);
        return 0;
    }
    out->count = 0;
    // The count is checked as well because the resolver is a replaceable pointer.
    if (system_name_lookup(name, out) || out->count < 1 || out->count > max_host_addresses) {
        out->count = 0;
        return -1;
    }
    return 0;
}

int resolve_name_to_text(const char *name, char *text, int size) {
    host_address_list found;
    if (resolve_name_now(name, &found)) return -1;
    const host_address &a = found.address[0];
    if (!inet_ntop(a.family, a.bytes, text, static_cast<socklen_t>(size))) return -1;
    return 0;
}

int lookup_host_cached(const char *name, host_address_list *out, lookup_request **holder, lookup_continuation fn,
                       void *data) {
    if (holder) *holder = nullptr;
    name_cache_entry *e = find_cached(name);
    // Unsigned subtraction keeps the age right when the clock wraps: stored 2147483000 and now
    // -2147483296 give 1000 ms.
    if (e && static_cast<int32_t>(static_cast<uint32_t>(current_time_ms()) - static_cast<uint32_t>(e->stored)) <=
                 dns_cache_lifetime_ms) {
        move_to_front(name_cache, e);
        *out = e->addresses;
        fn(data, 0);
        return 0;
    }
    return lookup_host_fresh(name, out, holder, fn, data);
}

int lookup_host_fresh(const char *name, host_address_list *out, lookup_request **holder, lookup_continuation fn,
                      void *data) {
    size_t len = strlen(name);
    lookup_request *r = static_cast<lookup_request *>(malloc(sizeof(lookup_request) + len));
    if (!r) {
        fn(data, -1);
        return 0;
    }
    r->next = nullptr;
    r->fn = fn;
    r->data = data;
    r->finish = lookup_finished;
    r->pipe_fd = -1;
    r->holder = holder;
    r->address = out;
    memcpy(r->name, name, len + 1);
    // Set before queueing, since a synchronous finish clears it; afterwards it would be left
    // pointing at freed memory.
    if (holder) *holder = r;
    return queue_lookup(r);
}

// The request stays in the queue and is freed when it finishes. Clearing its address as well lets
// the caller release the result buffer at once.
void cancel_lookup(lookup_request **holder) {
    if (!holder || !*holder) return;
    (*holder)->fn = nullptr;
    (*holder)->address = nullptr;
    (*holder)->holder = nullptr;
    *holder = nullptr;
}

// MR_ONE drops the least recently used entry, MR_ALL drops all, and other kinds only those past
// their lifetime.
int shrink_dns_cache(int kind) {
    int freed = 0;
    if (kind == MR_ONE) {
        if (!list_empty(name_cache)) {
            name_cache_entry *e = static_cast<name_cache_entry *>(name_cache.prev);
            del_from_list(e);
            mem_free(e);
            freed = 1;
        }
    } else {
        int32_t now = current_time_ms();
        name_cache_entry *e = static_cast<name_cache_entry *>(name_cache.next);
        while (e != static_cast<void *>(&name_cache)) {
            // Read before e may be freed.
            name_cache_entry *n = e->next;
            if (kind == MR_ALL ||
                static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(e->stored)) >
                    dns_cache_lifetime_ms) {
                del_from_list(e);
                mem_free(e);
                freed = 1;
            }
            e = n;
        }
    }
    return (freed ? MR_FREED : 0) | (list_empty(name_cache) ? MR_EMPTY : 0);
}

void register_dns_cache(void) { add_memory_release_hook(shrink_dns_cache, "dns"); }

int dns_cache_entries(void) { return list_size(name_cache); }
int dns_lookup_running(void) { return running != nullptr; }
