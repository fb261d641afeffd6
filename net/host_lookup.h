// Host-name lookup: one IPv4 address per name, resolved in a worker thread
// one lookup at a time, with a name cache of one hour.
#ifndef ZIVRA_NET_HOST_LOOKUP_H
#define ZIVRA_NET_HOST_LOOKUP_H

struct lookup_request;

typedef void (*lookup_continuation)(void *data, int error);

// Synchronous: a dotted quad is read directly, anything else asks the
// system resolver.  0 with the four address bytes, or -1.
int resolve_name_now(const char *name, unsigned char address[4]);
// The system resolver behind it; tests point it at names of their own so
// that no query leaves the machine.
extern int (*system_name_lookup)(const char *name, unsigned char address[4]);

// Answer from the cache when the name was found within the hour, else as
// lookup_host_fresh.  1 while the lookup is pending (the continuation comes
// later), 0 when the continuation has already been called.
int lookup_host_cached(const char *name, unsigned char *address, lookup_request **holder, lookup_continuation fn,
                       void *data);
int lookup_host_fresh(const char *name, unsigned char *address, lookup_request **holder, lookup_continuation fn,
                      void *data);
// The lookup goes on but only updates the cache.
void cancel_lookup(lookup_request **holder);

void register_dns_cache(void);
int shrink_dns_cache(int kind);

// For tests: how many names the cache holds; and whether a lookup runs.
int dns_cache_entries(void);
int dns_lookup_running(void);

#endif
