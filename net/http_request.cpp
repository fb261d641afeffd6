// The HTTP request writer and the handlers that get it a socket.
#include "net/http_request.h"

#include <cstdio>
#include <cstdlib>

#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "net/basic_auth.h"
#include "net/cookies.h"
#include "net/document_cache.h"
#include "net/http_response.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"
#include "terminal/terminal.h"

namespace {

// Null until accept_charset_line has built the line; from then on the same text serves all
// requests.
char *accept_charset;

// The version alone, without the program's name in front.
const char *version_string(void) {
    const char *v = std::strchr(zivra_version_text, ' ');
    return v ? v + 1 : zivra_version_text;
}

bool has_control_bytes(const char *text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // Through a signed char, bytes from 0x80 up would be negative and pass for control bytes.
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) return true;
    }
    return false;
}

// Appends a header value taken from a URL or a page; false when it holds
// bytes that would end the line or the header early.
bool append_header_value(char **t, int *l, const char *value, size_t n) {
    // Checked before anything is appended, so a refused value leaves the text as it was.
    if (has_control_bytes(value, n)) return false;
    append_bytes(t, l, value, static_cast<int>(n));
    return true;
}

// A URL as a header value: bytes from 0x80 up escaped as in the request
// line; false for control bytes, as append_header_value.
bool append_url_header_value(char **t, int *l, const char *value, size_t n) {
    if (has_control_bytes(value, n)) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(value[i]);
        if (b >= 0x80) {
            // Room for the percent sign, two hex digits and the NUL: 0xE9 becomes "%E9".
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", b);
            append_text(t, l, esc);
        } else {
            append_char(t, l, static_cast<char>(b));
        }
    }
    return true;
}

// Takes both cases: 'd' is upcased to 68, and 68 - 55 = 13. A byte that is no hex digit counts as
// 0 instead of failing, as 'G' does with 71 - 55 = 16.
int hex_digit_value(unsigned char b) {
    int v;
    if (b <= '9')
        v = b - '0';
    else if (b <= '@')
        v = 0;
    else
        v = ascii_upcase(b) - 55;
    return v < 0 || v > 15 ? 0 : v;
}

// The target with blanks, control bytes and bytes from 0x80 up escaped
// (a link to "caf\xC3\xA9.html" on a UTF-8 page asks for "caf%C3%A9.html":
// a URL on the wire is ASCII) and backslashes turned into slashes.
void append_clean_target(char **t, int *l, const char *target, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(target[i]);
        // A percent sign is not in these ranges, so a target that is already escaped is not
        // escaped twice.
        if ((b >= 0x01 && b <= 0x20) || b >= 0x7f) {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", b);
            append_text(t, l, esc);
        } else if (b == '\\') {
            append_char(t, l, '/');
        } else {
            append_char(t, l, b);
        }
    }
}

// The requested URL of a proxy request without its user and password: they
// are for the origin server, and the proxy has no business seeing them.
void append_proxy_target(char **t, int *l, const char *url, size_t n) {
    const char *user, *host;
    int user_length;
    if (!split_url(url, nullptr, &user, &user_length, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr) &&
        user && host && host > user && static_cast<size_t>(host - url) <= n) {
        append_clean_target(t, l, url, static_cast<size_t>(user - url));
        append_clean_target(t, l, host, n - static_cast<size_t>(host - url));
        return;
    }
    append_clean_target(t, l, url, n);
}

void append_user_agent(char **t, int *l) {
    append_text(t, l, "User-Agent: ");
    // A configured text replaces the whole value, so none of the details below are sent with it.
    if (*fake_useragent) {
        append_text(t, l, fake_useragent);
        append_text(t, l, "\r\n");
        return;
    }
    append_text(t, l, "Zivra (");
    append_text(t, l, version_string());
    append_text(t, l, "; ");
    append_text(t, l, system_description);
    // terminals.prev is taken for a terminal only once the list is known to have one. A braille
    // terminal is reported by that word in place of its size.
    if (!graphics_mode && !list_empty(terminals)) {
        terminal *oldest = static_cast<terminal *>(terminals.prev);
        if (oldest->profile && oldest->profile->braille) {
            append_text(t, l, "; braille");
        } else {
            append_text(t, l, "; ");
            append_number(t, l, oldest->width);
            append_char(t, l, 'x');
            append_number(t, l, oldest->height);
        }
    }
    append_text(t, l, ")\r\n");
}

// The referrer without the user information in front of its host: a
// password, or a name alone, never reaches another server's logs.
char *referrer_without_user(const char *referrer) {
    // The copy stops at a \001 byte, so nothing from there on gets into the Referer. The caller
    // frees the copy.
    char *copy = copy_bytes(referrer, std::strcspn(referrer, "\001"));
    const char *user, *host;
    int user_length;
    if (!split_url(copy, nullptr, &user, &user_length, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr) &&
        user && host) {
        size_t from = static_cast<size_t>(user - copy), to = static_cast<size_t>(host - copy);
        std::memmove(copy + from, copy + to, std::strlen(copy + to) + 1);
    }
    return copy;
}

// false when the Referer value would carry control bytes.
bool append_referer(char **t, int *l, connection *c, const char *request_url) {
    const char *value = nullptr;
    char *owned = nullptr;
    // Mode 1 sends the requested URL itself, 2 a configured text, 3 the real referrer and 4 the
    // real one only when both hosts match. Any other mode sends no line; that is a success too, so
    // the result is true.
    switch (http_referer) {
    case 1: owned = referrer_without_user(request_url); break;
    case 2: value = fake_referer; break;
    case 3:
    case 4:
        if (!c->referrer) return true;
        if (http_referer == 4) {
            char *a = url_host(request_url), *b = url_host(c->referrer);
            bool same = !compare_texts_nocase(a, b);
            mem_free(a);
            mem_free(b);
            if (!same) return true;
        }
        owned = referrer_without_user(c->referrer);
        break;
    default: return true;
    }
    if (owned) value = owned;
    append_text(t, l, "Referer: ");
    // The line is finished even when the value is refused, since write_request then drops the
    // whole text.
    bool ok = append_url_header_value(t, l, value, std::strlen(value));
    append_text(t, l, "\r\n");
    if (owned) mem_free(owned);
    return ok;
}

void append_accept_language(char **t, int *l) {
    append_text(t, l, "Accept-Language: ");
    // Kept as an offset because appending may move the buffer; the pointer is taken only after the
    // appends.
    int start = *l;
    append_text(t, l, translate_text(text_ref(T_ACCEPT_LANGUAGE), nullptr));
    append_text(t, l, ", ");
    const char *added = *t + start;
    // The search covers this header alone, so an "en;" in the User-Agent does not count. The ", "
    // appended before it lets a lone "en" match as "en,". A translation of "cs" ends up as "cs,
    // en;q=0.2, *;q=0.1".
    if (!std::strstr(added, "en,") && !std::strstr(added, "en;")) append_text(t, l, "en;q=0.2, ");
    append_text(t, l, "*;q=0.1\r\n");
}

// Makes the request conditional when a complete document is cached and the cache mode allows it. A
// 304 reply then makes process_http_reply finish with the stored data kept whole.
void append_if_modified_since(char **t, int *l, connection *c) {
    cached_document *e = c->cached;
    if (!e || e->incomplete || !e->header || c->cache_mode > 2) return;
    // The date comes from the stored last_modified, else from the old reply's Date, else from its
    // Expires. Each is a copy, freed below.
    char *value = e->last_modified ? copy_text(e->last_modified) : find_header_field(e->header, "Date", nullptr);
    if (!value) value = find_header_field(e->header, "Expires", nullptr);
    if (!value) return;
    // A bad value only costs this line, not the request, which is complete without it.
    if (!has_control_bytes(value, std::strlen(value))) {
        append_text(t, l, "If-Modified-Since: ");
        append_text(t, l, value);
        append_text(t, l, "\r\n");
    }
    mem_free(value);
}

// Content-Type and Content-Length of a POST part; *body is where its digits
// start.
void append_post_headers(char **t, int *l, const char *post, const char **body) {
    // The part is a content type, a line feed and the body in hex digits; without a line feed it
    // is digits alone and no Content-Type is sent.
    const char *lf = std::strchr(post, '\n');
    *body = post;
    if (lf) {
        append_text(t, l, "Content-Type: ");
        append_bytes(t, l, post, static_cast<int>(lf - post));
        append_text(t, l, "\r\n");
        *body = lf + 1;
    }
    append_text(t, l, "Content-Length: ");
    // Two digits make one byte: "613D31" has a length of 3. An odd last digit is not counted, just
    // as append_post_body leaves it out.
    append_number(t, l, static_cast<long>(std::strlen(*body) / 2));
    append_text(t, l, "\r\n");
}

void append_post_body(char **t, int *l, const char *digits) {
    // Each pair is one byte: "3D" gives 16 * 3 + 13 = 61, an equals sign.
    for (const char *p = digits; p[0] && p[1]; p += 2)
        append_char(t, l,
                    static_cast<unsigned char>(16 * hex_digit_value(static_cast<unsigned char>(p[0])) +
                                               hex_digit_value(static_cast<unsigned char>(p[1]))));
}

// Frees the unsent text. The state has to be set before finish_http_transfer, which would mark the
// cached document complete if it still found state_ok.
void refuse_request(connection *c, char *text) {
    mem_free(text);
    set_connection_state(c, state_bad_url);
    finish_http_transfer(c, 0);
}

// Builds the whole request in memory and sends it only if every value taken from outside passed
// its check. reused_socket is kept for early_close, which retries without blaming the server when
// an idle socket turns out to be closed.
void write_request(connection *c, int reused_socket) {
    // A detached entry has no key any more; its connection keeps it, since
    // the data still to come belongs in it.
    if (!c->detached) {
        c->cached = nullptr;
        find_cached_document(c->url, &c->cached);
    }
    set_connection_timeout(c);
    if (c->protocol_data) mem_free(c->protocol_data);
    http_transfer_state *h = mem_calloc_record(http_transfer_state);
    c->protocol_data = h;
    h->reused_socket = reused_socket;
    // For a proxy URL this is the URL behind the prefix. Host, port, referrer and cookies are
    // taken from it, so they belong to the origin server even when the socket leads to the proxy.
    const char *request_url = http_request_url(c->url);
    // Inside a tunnel the request is the origin server's, as if direct.
    bool tunnel = is_tunnel_url(c->url);
    bool proxy = is_proxy_url(c->url) && !tunnel;
    char *host = url_host(request_url);
    h->host_flags = get_host_flags(host);
    h->http10 = http_bugs.http10 || (h->host_flags & host_flag_http10);
    const char *post = request_url ? std::strchr(request_url, post_marker) : nullptr;
    if (post) post++;

    char *t = new_growing_string();
    int l = 0;
    const char *target = get_url_data(tunnel ? request_url : c->url);
    // There is nothing to ask for without a target, and a post marker ahead of the target means
    // the URL is not laid out as expected.
    if (!target || (post && post - 1 < target)) {
        mem_free(host);
        refuse_request(c, t);
        return;
    }
    if (post) {
        append_text(&t, &l, "POST ");
        // Stays 2 through the reply, since process_http_reply only changes a 0 to 1.
        c->unrestartable = 2;
    } else {
        append_text(&t, &l, "GET ");
    }
    size_t target_length = std::strcspn(target, "\001");
    // A proxy needs the full URL to find the server. An origin server gets the path, whose leading
    // slash is not part of the target.
    if (proxy) {
        append_proxy_target(&t, &l, target, target_length);
    } else {
        append_char(&t, &l, '/');
        append_clean_target(&t, &l, target, target_length);
    }
    append_text(&t, &l, h->http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");

    append_text(&t, &l, "Host: ");
    // A failed check is only noted here; the text is still completed and then judged once, before
    // the send.
    bool clean = append_header_value(&t, &l, host, std::strlen(host));
    mem_free(host);
    char *port = url_port_text(request_url);
    if (port) {
        append_char(&t, &l, ':');
        append_text(&t, &l, port);
        mem_free(port);
    }
    append_text(&t, &l, "\r\n");
    append_user_agent(&t, &l);
    if (!append_referer(&t, &l, c, request_url)) clean = false;
    append_text(&t, &l, "Accept: */*\r\n");
    if (!(h->host_flags & host_flag_no_accept_charset) && !http_bugs.no_accept_charset)
        append_text(&t, &l, accept_charset_line());
    if (!(h->host_flags & host_flag_no_accept_language)) append_accept_language(&t, &l);
    if (!h->http10) {
        append_text(&t, &l, proxy ? "Proxy-Connection: " : "Connection: ");
        // finish_http_transfer applies the same setting, so a socket announced as "close" is not
        // kept for reuse.
        append_text(&t, &l, post && http_bugs.bug_post_no_keepalive ? "close\r\n" : "Keep-Alive\r\n");
    }
    append_if_modified_since(&t, &l, c);
    // This needs a mode above 3 and If-Modified-Since one of at most 2, so the two never meet in
    // one request.
    if (c->cache_mode > 3) append_text(&t, &l, "Pragma: no-cache\r\nCache-Control: no-cache\r\n");
    if (may_resume(c)) {
        append_text(&t, &l, "Range: bytes=");
        // With 1000 bytes already stored this asks for "bytes=1000-". process_http_reply compares
        // the Content-Range with the same position and refuses a reply that starts beyond it,
        // which would leave a gap.
        append_number(&t, &l, static_cast<long>(c->position));
        append_text(&t, &l, "-\r\n");
    }
    // A proxy's own credential went with the CONNECT; the origin never sees it.
    if (char *credentials = credential_header_lines(tunnel ? request_url : c->url)) {
        append_text(&t, &l, credentials);
        mem_free(credentials);
    }
    const char *body = nullptr;
    if (post) append_post_headers(&t, &l, post, &body);
    int cookie_start = l;
    append_cookie_header(&t, &l, request_url);
    // The cookie line ends in its own CR LF; nothing before that may break it.
    if (l > cookie_start && has_control_bytes(t + cookie_start, static_cast<size_t>(l - cookie_start - 2)))
        clean = false;
    if (!clean) {
        refuse_request(c, t);
        return;
    }
    // The empty line ends the header. The body follows without a line end of its own, as
    // Content-Length counts only the decoded bytes.
    append_text(&t, &l, "\r\n");
    if (post) append_post_body(&t, &l, body);
    send_on_socket(c, c->first_socket, t, l, await_http_response);
    mem_free(t);
    set_connection_state(c, state_request_sent);
}

// First of two exchanges on the socket: this one asks the proxy to open the tunnel. After a 2xx
// answer process_http_reply calls start_tunnelled_tls, and write_http_request then sends the real
// request inside it.
void send_connect_request(connection *c) {
    set_connection_timeout(c);
    if (c->protocol_data) mem_free(c->protocol_data);
    http_transfer_state *h = mem_calloc_record(http_transfer_state);
    c->protocol_data = h;
    // Tells process_http_reply that the next answer is the proxy's own and must not be stored as
    // the page.
    h->tunnel = 1;
    const char *request_url = http_request_url(c->url);
    char *host = url_host(request_url);
    int port = url_port(request_url);
    char *authority = new_growing_string();
    int al = 0;
    // A missing host or port skips the append and leaves the text malformed, but clean is then
    // false and nothing is sent.
    bool clean = *host && port > 0 && append_header_value(&authority, &al, host, std::strlen(host));
    append_char(&authority, &al, ':');
    // The port is always written out, even when the URL names none, as in "example.org:443".
    append_number(&authority, &al, port);
    mem_free(host);
    char *t = new_growing_string();
    int l = 0;
    append_text(&t, &l, "CONNECT ");
    append_text(&t, &l, authority);
    append_text(&t, &l, " HTTP/1.1\r\nHost: ");
    append_text(&t, &l, authority);
    append_text(&t, &l, "\r\n");
    mem_free(authority);
    append_user_agent(&t, &l);
    if (char *line = proxy_credential_line(c->url)) {
        append_text(&t, &l, line);
        mem_free(line);
    }
    append_text(&t, &l, "\r\n");
    if (!clean) {
        // Nothing was sent on the socket; it goes with the connection.
        mem_free(t);
        set_connection_state(c, state_bad_url);
        abort_connection(c);
        return;
    }
    send_on_socket(c, c->first_socket, t, l, await_http_response);
    mem_free(t);
    set_connection_state(c, state_request_sent);
}

} // namespace

void start_tunnelled_tls(connection *c) {
    // The marker stands for TLS that is wanted but not yet set up; process_http_reply tells it
    // from a real session before asking for the cipher.
    c->tls = &tls_wanted_marker;
    start_tls_on_socket(c, &c->first_socket, write_http_request);
}

bool is_tunnel_url(const char *url) {
    return is_proxy_url(url) && !compare_prefix_nocase(http_request_url(url), "https:");
}

// Works in two passes over the codepage names, one to add up the length and one to write.
const char *accept_charset_line(void) {
    if (accept_charset) return accept_charset;
    size_t n = std::strlen("Accept-Charset: \r\n");
    // The list ends at a null name or at "none". Each name is counted with 2 bytes for ", ", which
    // the first one does not use, so the total is never too small.
    for (int i = 0; codepage_mime_name(i) && std::strcmp(codepage_mime_name(i), "none"); i++)
        n += std::strlen(codepage_mime_name(i)) + 2;
    char *line = static_cast<char *>(malloc(n + 1));
    // The static pointer stays null, so this request goes without the line and the next one tries
    // again.
    if (!line) return "";
    std::strcpy(line, "Accept-Charset: ");
    for (int i = 0; codepage_mime_name(i) && std::strcmp(codepage_mime_name(i), "none"); i++) {
        if (i) std::strcat(line, ", ");
        std::strcat(line, codepage_mime_name(i));
    }
    std::strcat(line, "\r\n");
    accept_charset = line;
    return accept_charset;
}

// Only the first letter is looked at, in either case; a null URL is no proxy URL.
bool is_proxy_url(const char *url) { return url && ascii_upcase(static_cast<unsigned char>(url[0])) == 'P'; }

const char *http_request_url(const char *url) {
    if (!is_proxy_url(url)) return url;
    const char *data = get_url_data(url);
    // A proxy URL with nothing behind its prefix is returned whole, so the result is null only for
    // a null argument.
    return data ? data : url;
}

// The step that follows a fresh connect or TLS start, so the socket counts as new.
void write_http_request(connection *c) { write_request(c, 0); }

void await_http_response(connection *c) {
    set_connection_timeout(c);
    receive_buffer *b = new_receive_buffer(c);
    // process_http_reply finds 2 here when the server closed before a full header came, and sets
    // it back to 0 once data has arrived.
    b->close_flag = 1;
    receive_on_socket(c, c->first_socket, b, process_http_reply);
}

// Connects to the URL's port, then goes on with `next`.
static void connect_to_url_port(connection *c, connection_step next) {
    // Taken from c->url and not from http_request_url, so a proxy URL leads to the proxy's port.
    int port = url_port(c->url);
    if (port == -1) {
        set_connection_state(c, state_internal_error);
        abort_connection(c);
        return;
    }
    connect_to_host(c, port, &c->first_socket, next);
}

void start_http_connection(connection *c) {
    // Zero means an idle socket was taken over: the request goes out on it at once, with no
    // connect step, and is marked as reused.
    if (!take_keepalive_socket(c)) {
        write_request(c, 1);
        return;
    }
    connect_to_url_port(c, write_http_request);
}

void start_proxy_connection(connection *c) {
    // Plain http through a proxy takes the ordinary path, idle sockets included; write_request
    // sees the proxy URL and adapts the request line.
    if (!is_tunnel_url(c->url)) {
        start_http_connection(c);
        return;
    }
    // A tunnel's socket carries TLS to one origin: it is never an idle
    // proxy socket, nor kept as one.
    connect_to_url_port(c, send_connect_request);
}

void start_https_connection(connection *c) {
    // Set before a socket is looked for or opened; from there on the path is that of plain HTTP.
    c->tls = &tls_wanted_marker;
    start_http_connection(c);
}
