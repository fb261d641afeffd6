#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
    lookup_request **holder;
    unsigned char *address;
    char name[1];
};

namespace {

constexpr int32_t dns_cache_lifetime_ms = 3600000;

struct name_cache_entry {
    name_cache_entry *next;
    name_cache_entry *prev;
    int32_t stored;
    unsigned char address[4];
    char name[1];
};

list_head name_cache = {&name_cache, &name_cache};
lookup_request *running;  // the queue's head
lookup_request *queue_tail;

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

void lookup_finished(lookup_request *r, int error);
int start_lookup(lookup_request *r, int force_thread);

void lookup_worker(void *data, int fd) {
    unsigned char address[4];
    if (resolve_name_now(static_cast<const char *>(data), address) == 0) {
        ssize_t w;
        do w = write(fd, address, 4);
        while (w < 0 && errno == EINTR);
    }
}

void close_lookup_pipe(lookup_request *r) {
    set_handlers(r->pipe_fd, nullptr, nullptr, nullptr, nullptr);
    close(r->pipe_fd);
    r->pipe_fd = -1;
}

// A new entry at the front; an older one for the name goes.
void cache_store(const char *name, const unsigned char address[4]) {
    name_cache_entry *old = find_cached(name);
    if (old) {
        del_from_list(old);
        mem_free(old);
    }
    size_t len = strlen(name);
    name_cache_entry *e = static_cast<name_cache_entry *>(mem_alloc(static_cast<long>(sizeof(name_cache_entry) + len)));
    e->stored = current_time_ms();
    memcpy(e->address, address, 4);
    memcpy(e->name, name, len + 1);
    add_to_list(name_cache, e);
}

void lookup_pipe_readable(void *data) {
    lookup_request *r = static_cast<lookup_request *>(data);
    unsigned char buf[4];
    ssize_t n;
    do n = read(r->pipe_fd, buf, 4);
    while (n < 0 && errno == EINTR);
    int error = n != 4;
    if (!error && r->address) memcpy(r->address, buf, 4);
    // A cancelled lookup's answer still refreshes the cache.
    if (!error && !r->address) cache_store(r->name, buf);
    close_lookup_pipe(r);
    lookup_finished(r, error);
}

void lookup_pipe_error(void *data) {
    lookup_request *r = static_cast<lookup_request *>(data);
    close_lookup_pipe(r);
    lookup_finished(r, 1);
}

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
    unsigned char address[4];
    int error = resolve_name_now(r->name, address) != 0;
    if (!error && r->address) memcpy(r->address, address, 4);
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
    running = queue_tail = r;
    return start_lookup(r, 0);
}

void lookup_finished(lookup_request *r, int error) {
    if (r->next) {
        running = r->next;
        start_lookup(running, 1);
    } else {
        running = queue_tail = nullptr;
    }
    if (!r->fn || !r->address) {
        free(r);
        return;
    }
    // A name the cache still knows survives a failed lookup.
    name_cache_entry *old = find_cached(r->name);
    if (error && old) {
        memcpy(r->address, old->address, 4);
        error = 0;
    } else if (!error) {
        cache_store(r->name, r->address);
    }
    if (r->holder) *r->holder = nullptr;
    lookup_continuation fn = r->fn;
    void *data = r->data;
    free(r);
    fn(data, error ? -1 : 0);
}

} // namespace

static int ask_system_resolver(const char *name, unsigned char address[4]) {
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return -1;
    int r = -1;
    for (struct addrinfo *a = res; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            const struct sockaddr_in *sin = reinterpret_cast<const struct sockaddr_in *>(a->ai_addr);
            memcpy(address, &sin->sin_addr.s_addr, 4);
            r = 0;
            break;
        }
    freeaddrinfo(res);
    return r;
}

int (*system_name_lookup)(const char *name, unsigned char address[4]) = ask_system_resolver;

int resolve_name_now(const char *name, unsigned char address[4]) {
    if (!name || !*name) return -1;
    if (strspn(name, "0123456789.") == strlen(name) && is_dotted_quad(name, address)) return 0;
    return system_name_lookup(name, address);
}

int lookup_host_cached(const char *name, unsigned char *address, lookup_request **holder, lookup_continuation fn,
                       void *data) {
    if (holder) *holder = nullptr;
    name_cache_entry *e = find_cached(name);
    if (e && static_cast<int32_t>(static_cast<uint32_t>(current_time_ms()) - static_cast<uint32_t>(e->stored)) <=
                 dns_cache_lifetime_ms) {
        move_to_front(name_cache, e);
        memcpy(address, e->address, 4);
        fn(data, 0);
        return 0;
    }
    return lookup_host_fresh(name, address, holder, fn, data);
}

int lookup_host_fresh(const char *name, unsigned char *address, lookup_request **holder, lookup_continuation fn,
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
    r->address = address;
    memcpy(r->name, name, len + 1);
    if (holder) *holder = r;
    return queue_lookup(r);
}

void cancel_lookup(lookup_request **holder) {
    if (!holder || !*holder) return;
    (*holder)->fn = nullptr;
    (*holder)->address = nullptr;
    (*holder)->holder = nullptr;
    *holder = nullptr;
}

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
