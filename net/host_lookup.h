// Host-name lookup: every address of a name, IPv4 and IPv6 in the order the
// system resolver prefers them, resolved in a worker thread one lookup at a
// time, with a name cache of one hour.
#ifndef ZIVRA_NET_HOST_LOOKUP_H
#define ZIVRA_NET_HOST_LOOKUP_H

struct lookup_request;

typedef void (*lookup_continuation)(void *data, int error);

// Addresses beyond this many are dropped: connecting tries them in turn,
// and a name with more is a pool of equals.
constexpr int max_host_addresses = 16;

struct host_address {
    int family; // AF_INET (the first 4 bytes) or AF_INET6
    unsigned char bytes[16];
};

struct host_address_list {
    int count;
    host_address address[max_host_addresses];
};

// Synchronous: a dotted quad or an IPv6 address is read directly, anything
// else asks the system resolver.  0 with at least one address, or -1.
int resolve_name_now(const char *name, host_address_list *out);
// The system resolver behind it; tests point it at names of their own so
// that no query leaves the machine.
extern int (*system_name_lookup)(const char *name, host_address_list *out);
// The first address of the name as text ("127.0.0.1", "::1"), for -lookup.
int resolve_name_to_text(const char *name, char *text, int size);

// Answer from the cache when the name was found within the hour, else as
// lookup_host_fresh.  1 while the lookup is pending (the continuation comes
// later), 0 when the continuation has already been called.
int lookup_host_cached(const char *name, host_address_list *out, lookup_request **holder, lookup_continuation fn,
                       void *data);
int lookup_host_fresh(const char *name, host_address_list *out, lookup_request **holder, lookup_continuation fn,
                      void *data);
// The lookup goes on but only updates the cache.
void cancel_lookup(lookup_request **holder);

void register_dns_cache(void);
int shrink_dns_cache(int kind);

// For tests: how many names the cache holds; and whether a lookup runs.
int dns_cache_entries(void);
int dns_lookup_running(void);

#endif
