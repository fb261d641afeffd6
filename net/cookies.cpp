// The cookie store: parsing Set-Cookie values, the domain and path rules,
// and the Cookie line of a request.
#include "net/cookies.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "net/http_response.h"
#include "net/url.h"
#include "net/http_date.h"

list_head cookie_list = {&cookie_list, &cookie_list};
list_head cookie_domain_list = {&cookie_domain_list, &cookie_domain_list};

namespace {

int next_cookie_id;

// A byte that could end the Cookie line or the request header early.
bool has_control_bytes(const char *text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) return true;
    }
    return false;
}

// An address rather than a name: its "domain" is itself, since the labels
// of an address are no hierarchy that other hosts share.
bool is_address(const char *host) {
    if (std::strchr(host, ':') || *host == '[') return true;
    bool digit = false;
    for (const char *p = host; *p; p++) {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if (*p != '.')
            return false;
    }
    return digit;
}

void free_cookie(cookie *c) {
    free_cookie_fields(c);
    mem_free(c);
}

void remember_domain(const char *domain) {
    cookie_domain *d;
    foreach (cookie_domain, d, cookie_domain_list)
        if (!compare_texts_nocase(d->domain, domain)) return;
    size_t n = std::strlen(domain);
    d = static_cast<cookie_domain *>(mem_alloc(static_cast<long>(offsetof(cookie_domain, domain) + n + 1)));
    std::memcpy(d->domain, domain, n + 1);
    add_to_list(cookie_domain_list, d);
}

char *cookie_path_of(const char *value) {
    char *path = find_header_param(value, "path");
    if (!path) return copy_text("/");
    size_t n = std::strlen(path);
    if (!n || path[n - 1] != '/') concat_text(&path, "/");
    if (path[0] != '/') {
        char *slashed = copy_text("/");
        concat_text(&slashed, path);
        mem_free(path);
        path = slashed;
    }
    return path;
}

char *cookie_domain_of(const char *value, const char *host) {
    char *domain = find_header_param(value, "domain");
    if (!domain) return copy_text(host);
    if (domain[0] == '.') std::memmove(domain, domain + 1, std::strlen(domain));
    return domain;
}

// Max-Age as a whole number of seconds (a sign allowed); false when absent
// or not a number, and the attribute is then ignored.
bool max_age_of(const char *value, long *seconds) {
    char *text = find_header_param(value, "max-age");
    if (!text) return false;
    const char *p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    bool ok = *p >= '0' && *p <= '9';
    long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (*p - '0');
    while (*p == ' ') p++;
    ok = ok && !*p;
    mem_free(text);
    if (!ok) return false;
    *seconds = negative ? -v : v;
    return true;
}

// The host is the domain or a name within it (ASCII case ignored).
bool host_within(const char *host, const char *domain) {
    size_t hl = std::strlen(host), dl = std::strlen(domain);
    if (hl == dl) return !compare_texts_nocase(host, domain);
    return dl && hl > dl && host[hl - dl - 1] == '.' && !compare_texts_nocase(host + hl - dl, domain);
}

// A cookie from plain http may neither replace (nor take back) a Secure
// cookie of the same name, nor stand beside one for the same hosts and
// paths, where the https site would read it as its own: anyone on the path
// of a plain request could otherwise overwrite an https session.
bool shadows_secure_cookie(const cookie *c) {
    cookie *old;
    foreach (cookie, old, cookie_list) {
        if (!old->secure || cookie_is_stale(old) || compare_texts_nocase(old->name, c->name)) continue;
        // Same domain: storing would remove the old cookie, whatever the path.
        if (!compare_texts_nocase(old->domain, c->domain)) return true;
        if ((cookie_domain_matches(old->domain, c->domain) || cookie_domain_matches(c->domain, old->domain)) &&
            cookie_path_matches(old->path, c->path))
            return true;
    }
    return false;
}

// A script may not put its own value over a cookie the server kept from it.
bool replaces_http_only_cookie(const cookie *c) {
    cookie *old;
    foreach (cookie, old, cookie_list)
        if (old->http_only && !compare_texts_nocase(old->name, c->name) &&
            !compare_texts_nocase(old->domain, c->domain))
            return true;
    return false;
}

bool has_flag(const char *value, const char *name) {
    char *flag = find_header_param(value, name);
    if (!flag) return false;
    mem_free(flag);
    return true;
}

int store_cookie(const char *url, const char *value, bool from_script) {
    size_t end = std::strcspn(value, ";");
    const char *eq = static_cast<const char *>(std::memchr(value, '=', end));
    size_t name_length = eq ? static_cast<size_t>(eq - value) : end;
    if (!name_length) return 0;
    // An empty value stores nothing; it still takes a cookie back below
    // when its expiry has passed ("sid=; Max-Age=0", the usual logout).
    bool empty_value = eq && eq + 1 == value + end;
    // A page's text must not slip a line of its own into the request.
    if (has_control_bytes(value, end)) return 0;
    char *host = url_host(url);
    if (!*host) {
        mem_free(host);
        return 0;
    }
    cookie *c = mem_calloc_record(cookie);
    c->name = copy_bytes(value, name_length);
    c->value = eq ? copy_bytes(eq + 1, end - name_length - 1) : nullptr;
    c->server = host;
    // The server takes a cookie back by giving it an expiry that has passed:
    // Max-Age 0 or below, or an Expires date in the past.  Max-Age wins.
    bool taken_back = false;
    long now = static_cast<long>(time(nullptr));
    long max_age;
    if (max_age_of(value, &max_age)) {
        taken_back = max_age <= 0;
        c->expires = max_age > LONG_MAX - now ? 0 : now + max_age;
    } else if (char *expires = find_header_param(value, "expires")) {
        long when;
        if (parse_http_date(expires, &when)) {
            taken_back = when <= now;
            c->expires = when;
        }
        mem_free(expires);
    }
    c->path = cookie_path_of(value);
    c->domain = cookie_domain_of(value, host);
    if (empty_value && !taken_back) {
        free_cookie(c);
        return 0;
    }
    c->secure = has_flag(value, "secure");
    c->http_only = has_flag(value, "httponly");
    if (from_script && c->http_only) {
        free_cookie(c);
        return 0;
    }
    // A Secure cookie from plain http would let anyone on the path plant
    // cookies that the https site then trusts; such a cookie is dropped
    // before it can replace one of the same name.
    bool https_reply = !compare_prefix_nocase(url, "https://");
    if (c->secure && !https_reply) {
        free_cookie(c);
        return 0;
    }
    // A host may not place a cookie with a domain it does not belong to.
    if (!host_within(host, c->domain)) {
        free_cookie(c);
        return 0;
    }
    if (cookie_domain_is_bad(host, c->domain)) {
        mem_free(c->domain);
        c->domain = copy_text(host);
    }
    if ((!https_reply && shadows_secure_cookie(c)) || (from_script && replaces_http_only_cookie(c))) {
        free_cookie(c);
        return 0;
    }
    c->id = next_cookie_id++;
    for (void *p = cookie_list.next; p != &cookie_list;) {
        cookie *old = static_cast<cookie *>(p);
        p = old->next;
        if (!compare_texts_nocase(old->name, c->name) && !compare_texts_nocase(old->domain, c->domain)) {
            del_from_list(old);
            free_cookie(old);
        }
    }
    if (taken_back || (c->value && !compare_texts_nocase(c->value, "deleted"))) {
        free_cookie(c);
        return 0;
    }
    add_to_list(cookie_list, c);
    remember_domain(c->domain);
    return 0;
}

// Calls add(name, value or null) for each cookie a request for the URL
// sends, in the order it sends them; taken-back cookies leave the store.
template <typename Add> void for_each_sent_cookie(const char *url, bool for_script, Add add) {
    const char *data = get_url_data(url);
    if (!data) return;
    char *host = url_host(url);
    bool known = false;
    cookie_domain *d;
    foreach (cookie_domain, d, cookie_domain_list) {
        if (cookie_domain_matches(d->domain, host)) {
            known = true;
            break;
        }
    }
    if (!known) {
        mem_free(host);
        return;
    }
    char *path = copy_text("/");
    concat_text(&path, data);
    path[std::strcspn(path, "\001")] = 0;
    bool https = !compare_prefix_nocase(url, "https://");
    for (void *p = cookie_list.next; p != &cookie_list;) {
        cookie *c = static_cast<cookie *>(p);
        p = c->next;
        if (!cookie_domain_matches(c->domain, host) || !cookie_path_matches(c->path, path)) continue;
        if (cookie_is_stale(c)) {
            del_from_list(c);
            free_cookie(c);
            continue;
        }
        if ((c->secure && !https) || (for_script && c->http_only)) continue;
        add(c->name, c->value);
    }
    mem_free(path);
    mem_free(host);
}

} // namespace

int store_cookie_from_header(const char *url, const char *value) { return store_cookie(url, value, false); }

int store_cookie_from_script(const char *url, const char *value) { return store_cookie(url, value, true); }

int cookie_domain_is_bad(const char *host, const char *domain) {
    if (*domain == '.') domain++;
    size_t hl = std::strlen(host), dl = std::strlen(domain);
    if (is_address(host)) return compare_texts_nocase(host, domain) != 0;
    bool inside = hl == dl ? !compare_texts_nocase(host, domain)
                           : hl > dl && host[hl - dl - 1] == '.' && !compare_texts_nocase(host + hl - dl, domain);
    if (!inside) return 1;
    int dots = 0;
    for (const char *p = domain; *p; p++) dots += *p == '.';
    if (dots >= 2) return 0;
    static const char *const generic[] = {".com", ".edu", ".net", ".org", ".gov", ".mil", ".int"};
    if (dots == 1 && dl > 4)
        for (const char *g : generic)
            if (!compare_texts_nocase(domain + dl - 4, g)) return 0;
    return 1;
}

int cookie_domain_matches(const char *domain, const char *host) {
    size_t dl = std::strlen(domain), hl = std::strlen(host);
    if (hl < dl) return 0;
    if (hl == dl) return !compare_texts_nocase(domain, host);
    if (is_address(host)) return 0;
    return host[hl - dl - 1] == '.' && !compare_texts_nocase(host + hl - dl, domain);
}

int cookie_path_matches(const char *cookie_path, const char *url_path) {
    return !std::strncmp(cookie_path, url_path, std::strlen(cookie_path));
}

// A cookie whose expiry date has passed is one the server (or a script)
// has taken back.
int cookie_is_stale(const cookie *c) { return c->expires && c->expires <= static_cast<long>(time(nullptr)); }

void append_cookie_header(char **text, int *length, const char *url) {
    int sent = 0;
    for_each_sent_cookie(url, false, [&](const char *name, const char *value) {
        append_text(text, length, sent++ ? "; " : "Cookie: ");
        append_text(text, length, name);
        if (value) {
            append_char(text, length, '=');
            append_text(text, length, value);
        }
    });
    if (sent) append_text(text, length, "\r\n");
}

char *cookie_pairs_for_script(const char *url) {
    char *text = copy_text("");
    for_each_sent_cookie(url, true, [&](const char *name, const char *value) {
        if (*text) concat_text(&text, "; ");
        concat_text(&text, name);
        if (value) {
            concat_text(&text, "=");
            concat_text(&text, value);
        }
    });
    return text;
}

void free_cookie_fields(cookie *c) {
    mem_free(c->name);
    if (c->value) mem_free(c->value);
    mem_free(c->server);
    mem_free(c->path);
    mem_free(c->domain);
}

void setup_cookie_store(void) {}

void free_cookie_store(void) {
    while (!list_empty(cookie_domain_list)) {
        cookie_domain *d = static_cast<cookie_domain *>(cookie_domain_list.next);
        del_from_list(d);
        mem_free(d);
    }
    while (!list_empty(cookie_list)) {
        cookie *c = static_cast<cookie *>(cookie_list.next);
        del_from_list(c);
        free_cookie(c);
    }
}
