// URL syntax, the protocol table and the accessors on URL text.
#include "net/url.h"

#include <climits>

#include "core/zivra.h"
#include "net/external_protocols.h"
#include "net/finger.h"
#include "net/ftp.h"
#include "net/http_request.h"
#include "net/local_file.h"
#include "net/smb.h"

// The order matters: a scheme matches the first row whose name begins with it.
protocol_descriptor protocol_table[protocol_count + 1] = {
    {"file", 0, file_connection_handler, nullptr, 1, 1, 0, 0},
    {"https", 443, start_https_connection, nullptr, 0, 1, 1, 1},
    {"http", 80, start_http_connection, nullptr, 0, 1, 1, 1},
    {"proxy", 3128, start_proxy_connection, nullptr, 0, 1, 1, 1},
    {"ftp", 21, ftp_connection_handler, nullptr, 0, 1, 1, 0},
    {"finger", 79, finger_connection_handler, nullptr, 0, 1, 1, 0},
    {"smb", 139, smb_connection_handler, nullptr, 0, 1, 1, 0},
    {"mailto", 0, nullptr, mailto_handler, 0, 0, 0, 0},
    {"telnet", 0, nullptr, telnet_handler, 0, 0, 0, 0},
    {"tn3270", 0, nullptr, tn3270_handler, 0, 0, 0, 0},
    {"mms", 0, nullptr, mms_handler, 1, 0, 1, 0},
    // The script bindings put their handler in at start-up.
    {"javascript", 0, nullptr, nullptr, 1, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0},
};

// Matches by prefix, not by whole name: "http" has four bytes, the row "https" begins with them
// and stands first, so the index is that of "https". That is enough for the syntax flags, which
// those two rows share, but not for ports or handlers; code that needs the row itself goes through
// exact_row or protocol_by_name.
int find_protocol_by_scheme(const char *text, int length) {
    for (int i = 0; protocol_table[i].name; i++) {
        const char *name = protocol_table[i].name;
        // A name shorter than the text cannot begin with it; skipping it here also keeps the
        // comparison inside the name.
        if (std::strlen(name) < static_cast<size_t>(length)) continue;
        if (!compare_bytes_nocase(name, text, static_cast<size_t>(length))) return i;
    }
    return -1;
}

// Unlike find_protocol_by_scheme this compares whole names, so "http" gives port 80 and not 443.
// Each out-pointer may be null, and on -1 none of them has been written.
int protocol_by_name(const char *name, int *default_port, connection_handler_fn *connection_handler,
                     external_handler_fn *external_handler, int *accepts_post) {
    for (int i = 0; protocol_table[i].name; i++) {
        const protocol_descriptor &p = protocol_table[i];
        if (compare_texts_nocase(p.name, name)) continue;
        if (default_port) *default_port = p.default_port;
        if (connection_handler) *connection_handler = p.connection_handler;
        if (external_handler) *external_handler = p.external_handler;
        if (accepts_post) *accepts_post = p.accepts_post;
        return 0;
    }
    return -1;
}

namespace {

// strchr also finds the terminating NUL of the set, so without the test of c the scans in
// split_url would run past the end of the URL.
inline bool one_of(char c, const char *set) { return c && std::strchr(set, c); }

// The row whose whole name is the scheme of the URL (which must parse).
const protocol_descriptor *exact_row(const char *url, int scheme_length) {
    // The length test comes first because a comparison of scheme_length bytes alone would accept
    // "https" for "http". A shortened scheme such as "htt" gets through split_url but finds no row
    // here.
    for (int i = 0; protocol_table[i].name; i++)
        if (std::strlen(protocol_table[i].name) == static_cast<size_t>(scheme_length) &&
            !compare_bytes_nocase(protocol_table[i].name, url, static_cast<size_t>(scheme_length)))
            return &protocol_table[i];
    return nullptr;
}

} // namespace

int split_url(const char *url, int *scheme_length, const char **user, int *user_length, const char **password,
              int *password_length, const char **host, int *host_length, const char **port, int *port_length,
              const char **data, int *data_length, const char **post) {
    // Everything is cleared before the first failure return, so a caller that passes pointers
    // never reads uninitialized values. A failure further down can still leave a scheme length or
    // user set, so only a return of 0 makes the results meaningful.
    if (scheme_length) *scheme_length = 0;
    if (user) *user = nullptr;
    if (user_length) *user_length = 0;
    if (password) *password = nullptr;
    if (password_length) *password_length = 0;
    if (host) *host = nullptr;
    if (host_length) *host_length = 0;
    if (port) *port = nullptr;
    if (port_length) *port_length = 0;
    if (data) *data = nullptr;
    if (data_length) *data_length = 0;
    if (post) *post = nullptr;
    if (!url) return -1;

    const char *colon = std::strchr(url, ':');
    if (!colon) return -1;
    int slen = static_cast<int>(colon - url);
    // The row is used only for its syntax flags, which is why a prefix match will do.
    int row = find_protocol_by_scheme(url, slen);
    if (row < 0) return -1;
    const protocol_descriptor &pd = protocol_table[row];
    if (scheme_length) *scheme_length = slen;

    const char *start = colon + 1;
    if (start[0] == '/' && start[1] == '/')
        start += 2;
    else if (pd.requires_authority)
        return -1;

    if (pd.opaque) {
        if (data) *data = start;
        if (data_length) *data_length = static_cast<int>(std::strlen(start));
        return 0;
    }

    const char *q = start;
    while (*q && !one_of(*q, "@/?")) q++;
    if (!*q && pd.requires_path_slash) return -1;

    const char *host_start = start;
    if (*q == '@') {
        const char *at = q;
        for (;;) {
            const char *n = at + 1;
            while (*n && !one_of(*n, "@/?")) n++;
            if (*n != '@') break;
            at = n;
        }
        // The first colon separates user and password, so later colons belong to the password. The
        // colon must lie before the '@', or it is the one in front of the port.
        const char *pc = std::strchr(start, ':');
        if (pc && pc < at) {
            if (user) *user = start;
            if (user_length) *user_length = static_cast<int>(pc - start);
            if (password) *password = pc + 1;
            if (password_length) *password_length = static_cast<int>(at - pc - 1);
        } else {
            if (user) *user = start;
            if (user_length) *user_length = static_cast<int>(at - start);
        }
        host_start = at + 1;
    }

    q = host_start;
    if (*q == '[') {
        // An IPv6 address in brackets: its colons are not the port's, and
        // the host keeps the brackets (the Host line carries them).
        while (*q && !one_of(*q, "]/?")) q++;
        // A '/', a '?' or the end of the text before the closing bracket means the address is
        // incomplete. For "[::1]:8080/" the scan stops at ']', the host is the five bytes "[::1]",
        // and the colon behind it starts the port.
        if (*q != ']') return -1;
        q++;
        if (*q && !one_of(*q, ":/?")) return -1;
    } else {
        while (*q && !one_of(*q, ":/?")) q++;
    }
    if (!*q && pd.requires_path_slash) return -1;
    if (host) *host = host_start;
    if (host_length) *host_length = static_cast<int>(q - host_start);

    if (*q == ':') {
        const char *ps = q + 1;
        const char *pe = ps;
        while (*pe && *pe != '/') pe++;
        if (*pe != '/' && pd.requires_path_slash) return -1;
        for (const char *d = ps; d < pe; d++)
            if (*d < '0' || *d > '9') return -1;
        if (port) *port = ps;
        if (port_length) *port_length = static_cast<int>(pe - ps);
        q = pe;
    }
    if (*q && *q != '?') q++;

    // The data length stops at the marker, but the data pointer is not terminated there, so a
    // caller that takes only the pointer sees the POST part as well.
    const char *pm = std::strchr(q, post_marker);
    if (data) *data = q;
    if (data_length) *data_length = static_cast<int>(pm ? pm - q : static_cast<long>(std::strlen(q)));
    if (post && pm) *post = pm + 1;
    return 0;
}

char *url_scheme(const char *url) {
    int sl;
    if (split_url(url, &sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr))
        return nullptr;
    return copy_bytes(url, static_cast<size_t>(sl));
}

char *url_host_and_port(const char *url) {
    const char *user, *host, *port;
    int ul, hl, pl;
    if (split_url(url, nullptr, &user, &ul, nullptr, nullptr, &host, &hl, &port, &pl, nullptr, nullptr, nullptr))
        return nullptr;
    const char *from = user ? user : host;
    const char *to = port ? port + pl : host ? host + hl : nullptr;
    if (!from || !to) return copy_bytes("", 0);
    return copy_bytes(from, static_cast<size_t>(to - from));
}

// Gives an empty text, not null, when the URL does not parse or has no host; url_host_for_lookup
// relies on that and measures the result unchecked.
char *url_host(const char *url) {
    const char *host;
    int hl;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, &host, &hl, nullptr, nullptr, nullptr, nullptr,
                  nullptr) ||
        !host)
        return copy_bytes("", 0);
    return copy_bytes(host, static_cast<size_t>(hl));
}

char *url_host_for_lookup(const char *url) {
    char *host = url_host(url);
    size_t n = std::strlen(host);
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') {
        // For "[::1]" n is 5: three bytes move to the front and the NUL goes to index 3.
        std::memmove(host, host + 1, n - 2);
        host[n - 2] = 0;
    }
    return host;
}

// Null means that the URL does not parse; an absent user and an empty one both give an empty text.
char *url_user(const char *url) {
    const char *user;
    int ul;
    if (split_url(url, nullptr, &user, &ul, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr))
        return nullptr;
    return copy_bytes(user ? user : "", static_cast<size_t>(ul));
}

char *url_password(const char *url) {
    const char *password;
    int pl;
    if (split_url(url, nullptr, nullptr, nullptr, &password, &pl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr))
        return nullptr;
    return copy_bytes(password ? password : "", static_cast<size_t>(pl));
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rewrites the text in place and returns the same pointer, so ownership passes through. The output
// never grows, so the write position cannot overtake the read position. A null from url_user or
// url_password is handed on.
char *percent_decoded(char *text) {
    if (!text) return nullptr;
    char *out = text;
    for (const char *p = text; *p;) {
        int high = *p == '%' ? hex_digit(p[1]) : -1;
        // The second digit is read only if the first one was a digit, so a '%' at the very end
        // never leads to a read behind the NUL.
        int low = high >= 0 ? hex_digit(p[2]) : -1;
        // Both digits 0 would write a NUL and cut the text short, so "%00" is copied as written.
        // Decoded bytes are not looked at again: "%2541" becomes "%41" and not "A".
        if (low >= 0 && (high | low)) {
            *out++ = static_cast<char>(high * 16 + low);
            p += 3;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
    return text;
}

} // namespace

char *percent_decoded_copy(const char *text, size_t length) { return percent_decoded(copy_bytes(text, length)); }

char *url_user_decoded(const char *url) { return percent_decoded(url_user(url)); }

char *url_password_decoded(const char *url) { return percent_decoded(url_password(url)); }

char *url_without_password(const char *url) {
    const char *password;
    int pl;
    if (!split_url(url, nullptr, nullptr, nullptr, &password, &pl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr)) {
        if (!password) return copy_text(url);
        char *result = copy_bytes(url, static_cast<size_t>(password - 1 - url));
        concat_text(&result, password + pl);
        return result;
    }
    // Not a URL of a known scheme: behind "://" starts the authority; a text
    // without one is what a user typed, and is completed with a scheme in
    // front, so its user information stands at its start.
    const char *authority = std::strstr(url, "://");
    authority = authority ? authority + 3 : url;
    // An '@' behind the first '/', '?' or '#' belongs to the path, so the search is limited to the
    // bytes before it. As in split_url the last '@' and the first colon count: "u:p@h" becomes
    // "u@h".
    size_t extent = std::strcspn(authority, "/?#");
    const char *at = nullptr;
    for (const char *p = authority; p < authority + extent; p++)
        if (*p == '@') at = p;
    if (!at) return copy_text(url);
    const char *colon = static_cast<const char *>(std::memchr(authority, ':', static_cast<size_t>(at - authority)));
    if (!colon) return copy_text(url);
    char *result = copy_bytes(url, static_cast<size_t>(colon - url));
    concat_text(&result, at);
    return result;
}

// A null document URL counts as not local, so a file URL is refused for it; a null url is never
// refused.
bool remote_loads_local_file(const char *document_url, const char *url) {
    auto local = [](const char *u) { return u && !compare_prefix_nocase(u, "file:"); };
    return local(url) && !local(document_url);
}

char *url_port_text(const char *url) {
    const char *port;
    int pl;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &port, &pl, nullptr, nullptr,
                  nullptr) ||
        !port)
        return nullptr;
    return copy_bytes(port, static_cast<size_t>(pl));
}

int url_port(const char *url) {
    const char *port;
    int sl, pl;
    if (split_url(url, &sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &port, &pl, nullptr, nullptr,
                  nullptr))
        return -1;
    if (port && pl) {
        long v = 0;
        int i;
        for (i = 0; i < pl && v <= INT_MAX; i++) v = v * 10 + (port[i] - '0');
        if (i == pl && v >= 1 && v <= 2147483646) return static_cast<int>(v);
    }
    const protocol_descriptor *row = exact_row(url, sl);
    return row ? row->default_port : -1;
}

namespace {
const protocol_descriptor *handler_row(const char *url) {
    int sl;
    if (split_url(url, &sl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr))
        return nullptr;
    const protocol_descriptor *row = exact_row(url, sl);
    // A URL with a POST part gets no handler when its protocol cannot send one, so both handler
    // accessors return null for it.
    if (row && !row->accepts_post && std::strchr(url, post_marker)) return nullptr;
    return row;
}
} // namespace

connection_handler_fn url_connection_handler(const char *url) {
    const protocol_descriptor *row = handler_row(url);
    return row ? row->connection_handler : nullptr;
}

external_handler_fn url_external_handler(const char *url) {
    const protocol_descriptor *row = handler_row(url);
    return row ? row->external_handler : nullptr;
}

// The result points into url and lives only as long as it does. It runs to the end of the string,
// POST part included, and is null when the URL does not parse.
const char *get_url_data(const char *url) {
    const char *data;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, nullptr,
                  nullptr))
        return nullptr;
    return data;
}

// The post marker and '#' end the path whatever the URL is; for ';' and '?' the answer depends on
// the URL's prefix, and with a null url they end it too.
int is_path_end_char(const char *url, int c) {
    if (c == post_marker || c == '#') return 1;
    if (c == ';' || c == '?') return !url || !compare_prefix_nocase(url, "http://");
    return 0;
}
