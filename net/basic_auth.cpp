// Basic authentication: the credential list, the realm of a reply and the
// Authorization lines of a request.
#include "net/basic_auth.h"

#include <cstring>

#include "net/http_request.h"
#include "net/http_response.h"
#include "net/net_options.h"
#include "net/scheduler.h"
#include "net/url.h"

// Both links point at the head itself, which is the empty ring; walks over the list stop on coming
// back to this address.
list_head credential_list = {&credential_list, &credential_list};

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The data part (without a POST part) up to and including its last '/',
// empty when it has none.
char *url_directory(const char *url) {
    const char *data;
    int length;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, &length,
                  nullptr) ||
        !data)
        return copy_bytes("", 0);
    // One past the last slash, so it is also the length to copy: data "docs/a/x.html" gives 7 and
    // the text "docs/a/". With no slash it stays 0.
    int end = 0;
    for (int i = 0; i < length; i++)
        if (data[i] == '/') end = i + 1;
    return copy_bytes(data, static_cast<size_t>(end));
}

// A missing scheme on either side counts as a mismatch, so such a credential is not sent.
bool same_scheme(const credential *c, const char *scheme) {
    return c->scheme && scheme && !compare_texts_nocase(c->scheme, scheme);
}

// The credential texts that give the secret away; wiped before the block is
// handed back, so a freed block holds no password.
void free_secret(char *text) {
    if (!text) return;
    // Unlike a plain memset before a free, explicit_bzero may not be optimized away. The length is
    // taken up to the terminator, so the text must still be whole here.
    explicit_bzero(text, std::strlen(text));
    mem_free(text);
}

// Starts the text when *t is null; otherwise *l must already be the length of *t, because
// appending continues from it.
void append_basic_line(char **t, int *l, const char *field, const char *encoded) {
    if (!*t) *t = new_growing_string();
    append_text(t, l, field);
    append_text(t, l, ": Basic ");
    append_text(t, l, encoded);
    append_text(t, l, "\r\n");
}

char *fallback_realm(const char *url, int proxy) {
    return proxy ? proxy_host_and_port(net_http_proxy()) : url_host(url);
}

// The first quoted string of the value, a backslash taking the next byte
// as it is.
char *quoted_realm(const char *value) {
    // The caller must have found a quote in the value first, since strchr would otherwise return
    // null.
    const char *p = std::strchr(value, '"') + 1;
    char *realm = new_growing_string();
    int l = 0;
    for (; *p && *p != '"'; p++) {
        // The byte after a backslash is taken even when it is a quote, so "a\"b" yields a"b. A
        // backslash at the very end stops the loop before it can step past the terminator; a
        // missing closing quote just ends the realm there.
        if (*p == '\\') {
            if (!*++p) break;
        }
        append_char(&realm, &l, static_cast<unsigned char>(*p));
    }
    return realm;
}

} // namespace

char *to_base64(const char *text) {
    size_t n = std::strlen(text);
    // Keeps the output size within a 32-bit long: at the limit of 536870911 bytes the block is
    // 715827885 bytes, terminator included.
    if (n > 0x1FFFFFFF) too_large_block(__FILE__, __LINE__);
    char *out = static_cast<char *>(mem_alloc(static_cast<long>((n + 2) / 3 * 4 + 1)));
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    char *o = out;
    size_t i = 0;
    // Written as i + 2 < n because n is unsigned and n - 2 would wrap for texts shorter than two
    // bytes. Three bytes make four digits of 6 bits: "Man" is 0x4D616E and becomes "TWFu".
    for (; i + 2 < n; i += 3) {
        unsigned v = static_cast<unsigned>(in[i]) << 16 | static_cast<unsigned>(in[i + 1]) << 8 | in[i + 2];
        *o++ = base64_alphabet[v >> 18];
        *o++ = base64_alphabet[(v >> 12) & 63];
        *o++ = base64_alphabet[(v >> 6) & 63];
        *o++ = base64_alphabet[v & 63];
    }
    // One or two bytes are left over and are padded to a full group of four: "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (i < n) {
        unsigned v = static_cast<unsigned>(in[i]) << 16 | (i + 1 < n ? static_cast<unsigned>(in[i + 1]) << 8 : 0);
        *o++ = base64_alphabet[v >> 18];
        *o++ = base64_alphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? base64_alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = 0;
    return out;
}

char *basic_credential_text(const char *user, const char *password) {
    char *joined = copy_text(user);
    concat_text(&joined, ":");
    concat_text(&joined, password);
    char *encoded = to_base64(joined);
    // The joined text holds the password in the clear, so it is wiped and not merely freed.
    free_secret(joined);
    return encoded;
}

// Null comes back only for a scheme other than Basic. A reply without the header, or a Basic one
// without a quoted string, gets the host as its realm (host and port for a proxy), so the login
// can still be keyed to something.
char *auth_realm_of_reply(const char *url, const char *header, int proxy) {
    char *value = find_header_field(header, proxy ? "Proxy-Authenticate" : "WWW-Authenticate", nullptr);
    if (!value) return fallback_realm(url, proxy);
    // Another scheme (Digest, Negotiate, Bearer...) is not ours to answer,
    // quoted parameters or not.
    if (compare_prefix_nocase(value, "Basic")) {
        mem_free(value);
        return nullptr;
    }
    char *realm = std::strchr(value, '"') ? quoted_realm(value) : fallback_realm(url, proxy);
    mem_free(value);
    return realm;
}

char *proxy_credential_line(const char *connection_url) {
    if (!is_proxy_url(connection_url)) return nullptr;
    char *t = nullptr;
    int l = 0;
    char *host = url_host(connection_url);
    int port = url_port(connection_url);
    credential *c;
    foreach (credential, c, credential_list) {
        // The scheme and the realm play no part for a proxy; port and host decide, and the first
        // match in the list wins.
        if (c->proxy && c->port == port && !compare_texts_nocase(c->host, host)) {
            append_basic_line(&t, &l, "Proxy-Authorization", c->encoded);
            break;
        }
    }
    mem_free(host);
    return t;
}

// Builds the proxy line first, then at most one Authorization line. A user in the URL takes
// precedence over the stored list; otherwise the first stored server credential whose port,
// scheme, host and directory fit is used.
char *credential_header_lines(const char *connection_url) {
    char *t = proxy_credential_line(connection_url);
    // The proxy line may already be in t, and the next append has to go on from its end.
    int l = t ? static_cast<int>(std::strlen(t)) : 0;
    const char *request_url = connection_url;
    // The Authorization line is meant for the server behind the proxy, so user, host and directory
    // are taken from the request's own URL.
    if (is_proxy_url(connection_url)) request_url = http_request_url(connection_url);
    char *user = url_user_decoded(request_url);
    // An empty user counts as none and falls through to the stored credentials.
    if (user && *user) {
        char *password = url_password_decoded(request_url);
        char *encoded = basic_credential_text(user, password ? password : "");
        append_basic_line(&t, &l, "Authorization", encoded);
        free_secret(password);
        free_secret(encoded);
        free_secret(user);
        return t;
    }
    if (user) mem_free(user);
    char *host = url_host(request_url);
    char *scheme = url_scheme(request_url);
    char *directory = url_directory(request_url);
    int port = url_port(request_url);
    size_t directory_length = std::strlen(directory);
    credential *c;
    foreach (credential, c, credential_list) {
        if (c->proxy || c->port != port || !same_scheme(c, scheme) || compare_texts_nocase(c->host, host)) continue;
        size_t n = std::strlen(c->directory);
        // The stored directory must be a prefix of the requested one: "docs/" covers "docs/a/",
        // and an empty one covers the whole server. The length is tested first so that memcmp does
        // not read past the shorter text.
        if (n > directory_length || std::memcmp(c->directory, directory, n)) continue;
        append_basic_line(&t, &l, "Authorization", c->encoded);
        break;
    }
    mem_free(host);
    if (scheme) mem_free(scheme);
    mem_free(directory);
    return t;
}

// Stores one login and drops those it replaces, so a corrected password does not leave the refused
// one behind. The texts passed in stay the caller's, as the record keeps its own copies.
void remember_credential(const char *url, const char *realm, const char *user, const char *password, int proxy) {
    char *where = proxy ? proxy_url(url) : copy_text(url);
    // A URL that goes to no proxy has no proxy to log in to.
    if (proxy && !is_proxy_url(where)) {
        mem_free(where);
        return;
    }
    char *host = url_host(where);
    int port = url_port(where);
    // Null for a proxy, which is why the checks below ask for a scheme only when proxy is 0.
    char *scheme = proxy ? nullptr : url_scheme(where);
    mem_free(where);
    // Without a host and a port the record could not be matched to a request, so nothing is stored
    // and the list stays unchanged.
    if (!*host || port < 0 || (!proxy && !scheme)) {
        mem_free(host);
        if (scheme) mem_free(scheme);
        return;
    }
    for (void *p = credential_list.next; p != &credential_list;) {
        credential *c = static_cast<credential *>(p);
        // The successor is read before the entry may be freed, since free_credential unlinks it
        // and releases its memory.
        p = c->next;
        // The stored flag is 0 or 1, so the argument is reduced to the same form before comparing.
        if (c->proxy == !!proxy && c->port == port && !compare_texts_nocase(c->host, host) &&
            !std::strcmp(c->realm, realm) && (proxy || same_scheme(c, scheme)))
            free_credential(c);
    }
    credential *c = mem_calloc_record(credential);
    // The record takes over host and scheme, so they are not freed on this path.
    c->host = host;
    c->port = port;
    c->realm = copy_text(realm);
    c->user = copy_text(user);
    c->password = copy_text(password);
    c->directory = proxy ? nullptr : url_directory(url);
    c->encoded = basic_credential_text(user, password);
    c->proxy = !!proxy;
    c->scheme = scheme;
    add_to_list(credential_list, c);
}

// Lets a known login serve another directory of the same server and realm. With "docs/a/" stored
// and a URL in "docs/b/", the directory becomes "docs/b/" and the result is 0;
// credential_header_lines then finds the entry for that URL.
int reuse_credential(const char *url, const char *realm) {
    char *host = url_host(url);
    char *scheme = url_scheme(url);
    int port = url_port(url);
    int result = -1;
    credential *c;
    foreach (credential, c, credential_list) {
        if (c->proxy || c->port != port || !same_scheme(c, scheme) || compare_texts_nocase(c->host, host) ||
            std::strcmp(c->realm, realm))
            continue;
        char *directory = url_directory(url);
        // The same directory has been sent already and refused.
        if (!std::strcmp(c->directory, directory)) {
            mem_free(directory);
            continue;
        }
        mem_free(c->directory);
        c->directory = directory;
        // credential_header_lines takes the first match, so the entry to be tried must come before
        // others that would fit too.
        move_to_front(credential_list, c);
        result = 0;
        break;
    }
    mem_free(host);
    if (scheme) mem_free(scheme);
    return result;
}

// Takes an entry that is linked into the list and complete: only directory and scheme are checked
// for null here, and free_secret checks its own argument.
void free_credential(credential *c) {
    mem_free(c->host);
    mem_free(c->realm);
    mem_free(c->user);
    free_secret(c->password);
    if (c->directory) mem_free(c->directory);
    free_secret(c->encoded);
    if (c->scheme) mem_free(c->scheme);
    del_from_list(c);
    mem_free(c);
}

void free_all_credentials(void) {
    while (!list_empty(credential_list)) free_credential(static_cast<credential *>(credential_list.next));
}
