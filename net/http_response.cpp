// The HTTP reply reader.
#include "net/http_response.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/options.h"
#include "core/zivra.h"
#include "net/cookies.h"
#include "net/document_cache.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"
#include "net/http_date.h"

const server_quirk server_quirk_table[] = {
    {"mod_czech/3.1.0", 1}, {"Purveyor", 1}, {"Netscape-Enterprise", 3}, {"Apache Coyote", 1}, {"lighttpd", 1},
    {nullptr, 0},
};

namespace {

http_transfer_state *transfer_of(connection *c) { return static_cast<http_transfer_state *>(c->protocol_data); }

// strtoll over the whole text; false when the text is not all digits.  A
// length too large to count stays the largest count, which no body reaches:
// taken for "unknown" it would let a body cut short pass for complete.
bool whole_number(const char *text, long long *out) {
    char *end;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end) return false;
    if (v == LLONG_MIN) v = -1;
    *out = v;
    return true;
}

// Whether the reply asks for the socket to be closed after it.
bool reply_closes(const char *header, int version) {
    char *v = find_header_field(header, "Connection", nullptr);
    if (!v) v = find_header_field(header, "Proxy-Connection", nullptr);
    if (!v) return version <= 10;
    bool close = !compare_texts_nocase(v, "close");
    mem_free(v);
    return close;
}

void read_expiry(cached_document *e, const char *header) {
    if (char *v = find_header_field(header, "Expires", nullptr)) {
        long t = http_date_to_time(v);
        if (t && e->expires != 1) e->expires = t;
        mem_free(v);
    }
    if (char *v = find_header_field(header, "Pragma", nullptr)) {
        if (!compare_prefix_nocase(v, "no-cache")) e->expires = 1;
        mem_free(v);
    }
    if (char *v = find_header_field(header, "Cache-Control", nullptr)) {
        const char *p = v;
        while (*p) {
            while (*p == ' ' || *p == ',') p++;
            if (!*p) break;
            if (!compare_prefix_nocase(p, "no-cache") || !compare_prefix_nocase(p, "must-revalidate")) {
                e->expires = 1;
            } else if (!compare_prefix_nocase(p, "max-age=")) {
                if (e->expires != 1) e->expires = static_cast<long>(time(nullptr)) + std::atoi(p + 8);
            }
            while (*p && *p != ',') p++;
        }
        mem_free(v);
    }
}

bool same_origin(const char *a, const char *b) {
    char *sa = url_scheme(a), *sb = url_scheme(b);
    char *ha = url_host(a), *hb = url_host(b);
    bool same = sa && sb && !compare_texts_nocase(sa, sb) && !compare_texts_nocase(ha, hb) && url_port(a) == url_port(b);
    if (sa) mem_free(sa);
    if (sb) mem_free(sb);
    mem_free(ha);
    mem_free(hb);
    return same;
}

// The Location as the redirect target; the user and password of the
// request go with it only to the very same scheme, host and port.
char *redirect_target(const char *request_url, const char *location) {
    const char *user, *host, *req_user, *req_password;
    int user_length, req_user_length, req_password_length;
    if (split_url(location, nullptr, &user, &user_length, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr) ||
        user || !host)
        return copy_text(location);
    if (split_url(request_url, nullptr, &req_user, &req_user_length, &req_password, &req_password_length, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
        !req_user || !req_user_length || !same_origin(request_url, location))
        return copy_text(location);
    char *t = new_growing_string();
    int l = 0;
    append_bytes(&t, &l, location, static_cast<int>(host - location));
    append_bytes(&t, &l, req_user, req_user_length);
    append_char(&t, &l, ':');
    if (req_password) append_bytes(&t, &l, req_password, req_password_length);
    append_char(&t, &l, '@');
    append_text(&t, &l, host);
    return t;
}

void read_body_more(connection *c, receive_buffer *b) {
    receive_on_socket(c, c->first_socket, b, receive_http_body);
    set_connection_state(c, state_transferring);
}

// Stores n body bytes from the front of the buffer; false when the
// connection has been ended.
bool take_body_bytes(connection *c, receive_buffer *b, int n) {
    if (c->position > INT64_MAX - n) {
        abort_connection_with(c, state_too_large_file);
        return false;
    }
    c->received += n;
    store_fragment(c->cached, c->position, reinterpret_cast<const char *>(b->data), n);
    c->position += n;
    note_stored_data(c, c->position);
    kill_buffer_data(b, n);
    return true;
}

void early_close(connection *c) {
    http_transfer_state *h = transfer_of(c);
    // An idle keep-alive socket that the server has closed says nothing
    // about what the server understands.
    if (c->tries == 0 && h->reused_socket) {
        c->tries = -1;
    } else if (c->tries == 0) {
        char *host = url_host(http_request_url(c->url));
        if (h->host_flags & host_flag_no_accept_charset) {
            clear_host_flags(host, host_flag_no_accept_charset);
        } else {
            add_host_flags(host, host_flag_no_accept_charset);
            c->tries = -1;
        }
        mem_free(host);
    }
    retry_connection_with(c, state_read_error);
}

} // namespace

char *find_header_field(const char *header, const char *name, const char **position) {
    if (!header) return nullptr;
    size_t n = std::strlen(name);
    for (const char *p = std::strchr(header, '\n'); p; p = std::strchr(p, '\n')) {
        p++;
        if (compare_bytes_nocase(p, name, n) || p[n] != ':') continue;
        const char *v = p + n + 1;
        while (*v == ' ') v++;
        const char *e = v;
        while (static_cast<unsigned char>(*e) >= 0x20) e++;
        const char *end = e;
        while (end > v && end[-1] == ' ') end--;
        if (position) *position = v;
        return copy_bytes(v, static_cast<size_t>(end - v));
    }
    return nullptr;
}

char *find_header_param(const char *value, const char *name) {
    size_t n = std::strlen(name);
    const char *p = value;
    for (;;) {
        p = std::strchr(p, ';');
        if (!p) return nullptr;
        while (*p == ';' || (*p && static_cast<unsigned char>(*p) <= 0x20)) p++;
        if (std::strlen(p) < n) return nullptr;
        if (compare_bytes_nocase(p, name, n)) continue;
        p += n;
        while (*p && (static_cast<unsigned char>(*p) <= 0x20 || *p == '=')) p++;
        const char *e = p;
        while (*e && *e != ';' && static_cast<unsigned char>(*e) >= 0x20) e++;
        return copy_bytes(p, static_cast<size_t>(e - p));
    }
}

char *encoded_body_type(const char *header) {
    // The codings are listed in the order they were applied: the last one
    // of the last field is the outermost, the one a file would be saved in.
    char *outermost = nullptr;
    const char *from = header;
    while (char *value = find_header_field(from, "Content-Encoding", &from)) {
        for (char *p = value; *p;) {
            while (*p == ',' || *p == ' ' || *p == '\t') p++;
            char *end = p + std::strcspn(p, ", \t;");
            size_t n = static_cast<size_t>(end - p);
            if (n && !(n == 8 && !compare_bytes_nocase(p, "identity", 8))) {
                if (outermost) mem_free(outermost);
                outermost = copy_bytes(p, n);
            }
            p = end;
            while (*p && *p != ',') p++;
        }
        mem_free(value);
    }
    if (!outermost) return nullptr;
    static const char *const known[][2] = {{"gzip", "application/gzip"},       {"x-gzip", "application/gzip"},
                                           {"deflate", "application/zlib"},     {"compress", "application/x-compress"},
                                           {"x-compress", "application/x-compress"}, {"br", "application/x-brotli"},
                                           {"zstd", "application/zstd"}};
    const char *type = "application/octet-stream";
    for (const auto &k : known)
        if (!compare_texts_nocase(outermost, k[0])) type = k[1];
    mem_free(outermost);
    return copy_text(type);
}

namespace {

// Two different lengths leave no way to tell where the body ends and the
// next reply begins: such a reply is refused, never cut to one of them.
bool lengths_disagree(const char *header) {
    const char *from = header;
    char *first = find_header_field(from, "Content-Length", &from);
    if (!first) return false;
    bool disagree = false;
    while (char *other = find_header_field(from, "Content-Length", &from)) {
        if (std::strcmp(first, other)) disagree = true;
        mem_free(other);
    }
    mem_free(first);
    return disagree;
}

} // namespace

int parse_status_line(const char *text, int *code, int *version) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ') p++;
    if (compare_bytes_nocase(p, "HTTP", 4)) return -1;
    p += 4;
    if (p[0] == '/' && p[1] >= '0' && p[1] <= '9' && p[2] == '.' && p[3] >= '0' && p[3] <= '9' && p[4] <= 0x20)
        *version = 10 * (p[1] - '0') + (p[3] - '0');
    else
        *version = 0;
    while (*p > 0x20) p++;
    if (*p != ' ') return -1;
    p++;
    if (p[0] < '1' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] < '0' || p[2] > '9' ||
        (p[3] >= '0' && p[3] <= '9'))
        return -1;
    int c = 100 * (p[0] - '0') + 10 * (p[1] - '0') + (p[2] - '0');
    // No class of replies lies beyond 5xx: what such a peer means is unknown.
    if (c > 599) return -1;
    *code = c;
    return 0;
}

namespace {

// Whether the buffered start of a reply may still be a status line: a peer
// that speaks something else (a bare body, an FTP or SMTP greeting) is
// known by its first bytes, without waiting for an end of header that may
// never come.
bool may_be_status_line(const receive_buffer *b) {
    const unsigned char *p = b->data, *end = b->data + b->length;
    while (p < end && *p == ' ') p++;
    size_t n = static_cast<size_t>(end - p) < 4 ? static_cast<size_t>(end - p) : 4;
    if (compare_bytes_nocase(p, "HTTP", n)) return false;
    const unsigned char *lf = static_cast<const unsigned char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lf) return true;
    char *line = copy_bytes(p, static_cast<size_t>(lf + 1 - p));
    int code, version;
    bool ok = !parse_status_line(line, &code, &version);
    mem_free(line);
    return ok;
}

} // namespace

int find_http_header_end(receive_buffer *b) {
    const unsigned char *d = b->data;
    int n = b->length;
    for (int i = 0; i < n; i++) {
        if (!d[i]) return -1;
        if (d[i] == '\n' && i + 1 < n && d[i + 1] == '\n') return i + 2;
        if (d[i] == '\r' && i + 3 < n) {
            if (d[i + 1] != '\n') return -1;
            if (d[i + 2] == '\r' && d[i + 3] == '\n') return i + 4;
            if (d[i + 2] == '\r') return -1;
        }
    }
    return 0;
}

int find_chunk_line_end(receive_buffer *b) {
    const unsigned char *d = b->data;
    int n = b->length;
    for (int i = 0; i < n; i++) {
        if (d[i] == '\n') return i + 1;
        if (d[i] == '\r') {
            if (i + 1 == n) return 0;
            if (d[i + 1] == '\n') return i + 2;
            return -1;
        }
        if (d[i] < 0x20) return -1;
    }
    return 0;
}

int apply_server_quirks(const char *request_url, http_transfer_state *h, const char *header) {
    if (!http_bugs.allow_blacklist || h->http10) return 0;
    char *server = find_header_field(header, "Server", nullptr);
    if (!server) return 0;
    int bits = 0;
    for (const server_quirk *q = server_quirk_table; q->server; q++)
        if (std::strstr(server, q->server)) bits |= q->flags;
    mem_free(server);
    if (!bits) return 0;
    char *host = url_host(request_url);
    add_host_flags(host, bits);
    mem_free(host);
    return 1;
}

void process_http_reply(connection *c, receive_buffer *b) {
    http_transfer_state *h = transfer_of(c);
    const char *request_url = http_request_url(c->url);
    int waiting = c->state == state_processing ? state_processing : state_getting_headers;
    set_connection_timeout(c);
    if (b->close_flag == 2) {
        early_close(c);
        return;
    }
    b->close_flag = 0;
    char *header;
    int code, version, n;
    for (;;) {
        n = find_http_header_end(b);
        if (n < 0 || (n == 0 && b->length > max_reply_header_length) || !may_be_status_line(b)) {
            abort_connection_with(c, state_bad_http_response);
            return;
        }
        if (n == 0) {
            receive_on_socket(c, c->first_socket, b, process_http_reply);
            set_connection_state(c, waiting);
            return;
        }
        header = copy_bytes(b->data, static_cast<size_t>(n));
        if (parse_status_line(header, &code, &version) || code == 101) {
            mem_free(header);
            abort_connection_with(c, state_bad_http_response);
            return;
        }
        if (h->tunnel) {
            h->tunnel = 0;
            if (code >= 200 && code < 300) {
                mem_free(header);
                kill_buffer_data(b, n);
                // The origin's TLS starts on a clean stream, or not at all.
                if (b->length) {
                    abort_connection_with(c, state_bad_http_response);
                    return;
                }
                start_tunnelled_tls(c);
                return;
            }
            // The proxy's refusal speaks for no origin: its page is never
            // shown as the https URL's (its scripts would run with the site's
            // address and cookies), and it sets no cookie.  A 407 leaves its
            // header alone on the document, for the proxy's login dialog.
            if (code == 407) {
                if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
                    mem_free(header);
                    abort_connection_with(c, state_out_of_memory);
                    return;
                }
                cached_document *e = c->cached;
                clear_cached_document(e);
                e->http_code = code;
                if (e->header) mem_free(e->header);
                e->header = header;
                if (e->redirect) mem_free(e->redirect);
                e->redirect = nullptr;
                e->expires = 1;
            } else {
                mem_free(header);
            }
            abort_connection_with(c, proxy_refused_state(code));
            return;
        }
        if (apply_server_quirks(request_url, h, header)) {
            mem_free(header);
            retry_connection_with(c, state_must_restart);
            return;
        }
        const char *from = header;
        while (char *cookie = find_header_field(from, "Set-Cookie", &from)) {
            store_cookie_from_header(request_url, cookie);
            mem_free(cookie);
        }
        // Every interim reply (100 Continue, 102 Processing, 103 Early
        // Hints, ...) comes before the real one and is passed over; 101 was
        // refused above.
        if (code >= 200) break;
        mem_free(header);
        waiting = state_processing;
        kill_buffer_data(b, n);
    }

    if (code == 204 || code == 304) {
        // These have no body, but a server that says it closes still does.
        h->close_flag = reply_closes(header, version);
        mem_free(header);
        kill_buffer_data(b, n);
        set_connection_state(c, code == 204 ? state_no_content : state_ok);
        finish_http_transfer(c, code == 304);
        return;
    }
    if ((code == 500 || code == 502 || code == 503 || code == 504) && http_bugs.retry_internal_errors &&
        may_retry(c)) {
        mem_free(header);
        retry_connection_with(c, state_must_restart);
        return;
    }

    // A transfer that has handed its first part on goes on only with the
    // same document: an error page or a redirect in its place would end it
    // as if it were complete.
    if (c->detached && code != 200 && code != 206) {
        mem_free(header);
        abort_connection_with(c, state_data_modified);
        return;
    }
    if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
        mem_free(header);
        abort_connection_with(c, state_out_of_memory);
        return;
    }
    cached_document *e = c->cached;
    e->http_code = code;
    if (e->header) mem_free(e->header);
    e->header = header;

    read_expiry(e, header);
    if (c->tls && c->tls != &tls_wanted_marker) {
        if (e->tls_cipher) mem_free(e->tls_cipher);
        e->tls_cipher = tls_cipher_text(c->tls);
    }
    if (e->redirect) mem_free(e->redirect);
    e->redirect = nullptr;
    // 308 is the permanent twin of 307: followed with the method and body
    // kept, and cached like a 301.
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
        if ((code == 302 || code == 307) && !e->expires) e->expires = 1;
        if (char *location = find_header_field(header, "Location", nullptr)) {
            e->redirect = redirect_target(request_url, location);
            e->redirect_get = code == 303;
            mem_free(location);
        }
    }
    if (std::strchr(request_url, post_marker) && !e->expires) e->expires = 1;

    kill_buffer_data(b, n);
    h->close_flag = 0;
    h->remaining_length = -1;
    h->server_version = version;
    if (reply_closes(header, version)) h->close_flag = 1;

    int64_t asked = c->position;
    c->position = 0;
    if (char *range = find_header_field(header, "Content-Range", nullptr)) {
        if (std::strlen(range) > 6 && !compare_bytes_nocase(range, "bytes", 5) && range[6] >= '0' &&
            range[6] <= '9') {
            long long v = std::strtoll(range + 6, nullptr, 10);
            if (v == LLONG_MAX) v = -1;
            if (v >= 0) c->position = v;
        }
        mem_free(range);
    }
    if (asked && !c->position && !c->unrestartable) c->unrestartable = 1;
    if (c->position > asked || c->position < 0) {
        abort_connection_with(c, state_bad_http_response);
        return;
    }
    if (lengths_disagree(header)) {
        abort_connection_with(c, state_bad_http_response);
        return;
    }
    if (char *length = find_header_field(header, "Content-Length", nullptr)) {
        long long v;
        // Kept even when the body also ends with the stream, so that a
        // body cut short is seen as such.
        if (whole_number(length, &v) && v >= 0) {
            h->remaining_length = v;
            if (v <= INT64_MAX - c->position) c->expected_length = v + c->position;
        }
        mem_free(length);
    }
    char *ranges = find_header_field(header, "Accept-Ranges", nullptr);
    if (ranges) {
        if (!compare_texts_nocase(ranges, "none") && !c->unrestartable) c->unrestartable = 1;
        mem_free(ranges);
    } else if (!c->unrestartable && !c->position) {
        c->unrestartable = 1;
    }
    if (char *encoding = find_header_field(header, "Transfer-Encoding", nullptr)) {
        if (!compare_texts_nocase(encoding, "chunked")) {
            h->remaining_length = -2;
            h->chunk_remaining = -1;
        }
        mem_free(encoding);
    }
    if (!h->close_flag && h->remaining_length == -1) h->close_flag = 1;

    if (char *modified = find_header_field(header, "Last-Modified", nullptr)) {
        if (e->last_modified && compare_texts_nocase(e->last_modified, modified)) {
            mem_free(modified);
            // What a detached transfer had has been handed on and cannot be
            // taken back: the new document must not be joined to it.
            if (c->detached) {
                abort_connection_with(c, state_data_modified);
                return;
            }
            clear_cached_document(e);
            if (c->position) {
                c->position = 0;
                retry_connection_with(c, state_data_modified);
                return;
            }
        } else if (!e->last_modified) {
            e->last_modified = modified;
        } else {
            mem_free(modified);
        }
    }
    if (!e->last_modified) e->last_modified = find_header_field(header, "Date", nullptr);

    if (h->remaining_length == -1 || (h->server_version <= 10 && h->close_flag)) b->close_flag = 1;
    receive_http_body(c, b);
}

void receive_http_body(connection *c, receive_buffer *b) {
    http_transfer_state *h = transfer_of(c);
    set_connection_timeout(c);
    if (b->close_flag == 2) {
        // Only a body that runs to the end of the stream may end with it; a
        // counted or chunked body that stops early is incomplete.
        if (h->remaining_length == -1 || (h->remaining_length == 0 && !b->length)) {
            set_connection_state(c, state_ok);
            finish_http_transfer(c, 0);
        } else {
            retry_connection_with(c, state_read_error);
        }
        return;
    }
    if (h->remaining_length != -2) {
        int n = b->length;
        if (h->remaining_length >= 0 && h->remaining_length < n) n = static_cast<int>(h->remaining_length);
        if (n && !take_body_bytes(c, b, n)) return;
        if (h->remaining_length >= 0) h->remaining_length -= n;
        if (h->remaining_length == 0) {
            set_connection_state(c, state_ok);
            finish_http_transfer(c, 0);
            return;
        }
        read_body_more(c, b);
        return;
    }
    for (;;) {
        if (h->chunk_remaining == -2) {
            int l = find_chunk_line_end(b);
            if (l == 0) {
                read_body_more(c, b);
                return;
            }
            if (l < 0) {
                abort_connection_with(c, state_bad_http_response);
                return;
            }
            kill_buffer_data(b, l);
            if (l <= 2) {
                set_connection_state(c, state_ok);
                finish_http_transfer(c, 0);
                return;
            }
            continue;
        }
        if (h->chunk_remaining == -1) {
            int l = find_chunk_line_end(b);
            if (l == 0) {
                if (b->length > max_reply_header_length) {
                    abort_connection_with(c, state_bad_http_response);
                    return;
                }
                read_body_more(c, b);
                return;
            }
            char *line = l > 0 ? copy_bytes(b->data, static_cast<size_t>(l)) : nullptr;
            char *end = nullptr;
            long size = line ? std::strtol(line, &end, 16) : -1;
            bool bad = !line || end == line || size < 0 || size > 2147483646;
            if (line) mem_free(line);
            if (bad) {
                abort_connection_with(c, state_bad_http_response);
                return;
            }
            kill_buffer_data(b, l);
            h->chunk_remaining = size ? static_cast<int>(size) : -2;
            continue;
        }
        int n = h->chunk_remaining < b->length ? h->chunk_remaining : b->length;
        if (n && !take_body_bytes(c, b, n)) return;
        h->chunk_remaining -= n;
        if (h->chunk_remaining || !b->length) {
            read_body_more(c, b);
            return;
        }
        if (b->data[0] == '\n') {
            kill_buffer_data(b, 1);
        } else if (b->data[0] == '\r' && b->length == 1) {
            read_body_more(c, b);
            return;
        } else if (b->data[0] == '\r' && b->data[1] == '\n') {
            kill_buffer_data(b, 2);
        } else {
            abort_connection_with(c, state_bad_http_response);
            return;
        }
        h->chunk_remaining = -1;
    }
}

void finish_http_transfer(connection *c, int keep_tail) {
    if (c->state == state_ok && c->cached) {
        if (!keep_tail) cut_cached_document(c->cached, c->position, 1);
        c->cached->incomplete = 0;
    }
    http_transfer_state *h = transfer_of(c);
    if (h && !h->close_flag && !is_tunnel_url(c->url) &&
        !(http_bugs.bug_post_no_keepalive && std::strchr(c->url, post_marker)))
        add_keepalive_socket(c, 60000);
    else
        abort_connection(c);
}
