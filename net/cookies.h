// The cookie store of the run: cookies set by replies and scripts, kept in
// memory only, and sent back as one Cookie line to the hosts and paths they
// were set for.
#ifndef ZIVRA_NET_COOKIES_H
#define ZIVRA_NET_COOKIES_H

#include "core/zivra.h"

struct cookie {
    cookie *next;
    cookie *prev;
    char *name;
    char *value;  // null for a cookie written without '='
    char *server; // host that set it
    char *path;   // begins and ends with '/'
    char *domain; // without a leading '.'
    long expires; // seconds since 1970, 0 for none
    int secure;
    int http_only; // kept from page scripts: neither shown to nor replaced by them
    int id;
};

// One entry for every distinct domain of the stored cookies, kept until
// the store is freed: the first test of the sender.
struct cookie_domain {
    cookie_domain *next;
    cookie_domain *prev;
    char domain[1]; // the text, allocated with the record
};

// Newest first.
extern list_head cookie_list;
extern list_head cookie_domain_list;

// The URL is the requested one, without a proxy prefix.  Always 0.
int store_cookie_from_header(const char *url, const char *value);
// The same for a cookie a page's script assigns: one marked HttpOnly, or
// one that would replace an HttpOnly cookie, is dropped.
int store_cookie_from_script(const char *url, const char *value);
void append_cookie_header(char **text, int *length, const char *url);
// A new text: the "name=value" pairs that a request for the URL would
// send, joined by "; ", without the HttpOnly ones; "" when there are none.
char *cookie_pairs_for_script(const char *url);
int cookie_domain_matches(const char *domain, const char *host);
int cookie_path_matches(const char *cookie_path, const char *url_path);
int cookie_is_stale(const cookie *c);
int cookie_domain_is_bad(const char *host, const char *domain);
void free_cookie_fields(cookie *c);
void setup_cookie_store(void);
void free_cookie_store(void);

#endif
