// The FTP data connection and the conversion of LIST output into a page.
#include "net/ftp_listing.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/event_loop.h"
#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/ftp.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"

namespace {

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_century(const unsigned char *p) { return (p[0] == '1' && p[1] == '9') || (p[0] == '2' && p[1] == '0'); }

// The six bytes before the whitespace at k end a date column: a year
// ("  2003", "5 2003"), a year and a second blank (" 2003 "), or a time
// (" 12:34", "  1:05").
bool date_ends_at(const unsigned char *s, int k) {
    const unsigned char *p = s + k - 6;
    if ((p[0] == ' ' || is_digit(p[0])) && p[1] == ' ' && is_century(p + 2) && is_digit(p[4]) && is_digit(p[5]))
        return true;
    if (p[0] == ' ' && is_century(p + 1) && is_digit(p[3]) && is_digit(p[4]) && p[5] == ' ') return true;
    return p[0] == ' ' && ((p[1] >= '0' && p[1] <= '2') || p[1] == ' ') && is_digit(p[2]) && p[3] == ':' &&
           p[4] >= '0' && p[4] <= '5' && is_digit(p[5]);
}

bool arrow_at(const unsigned char *s, int n, int i) {
    return i >= 0 && i + 4 <= n && s[i] == ' ' && s[i + 1] == '-' && s[i + 2] == '>' && s[i + 3] == ' ';
}

// Where the name of a line begins when the column of the lines before does
// not fit it; -1 for a line that is copied as it is.
int detect_name_column(const unsigned char *s, int n) {
    int last = n - 1;
    while (last >= 0 && is_space(s[last])) last--;
    if (last < 0 || (n > 5 && !compare_bytes_nocase(s, "total", 5))) return -1;

    for (int k = last - 1; k > 5; k--)
        if (is_space(s[k]) && date_ends_at(s, k)) return k + 1;

    for (int i = 0; i + 5 <= n; i++)
        if (!compare_bytes_nocase(s + i, "<DIR>", 5)) {
            int j = i + 5;
            while (j < n && is_space(s[j])) j++;
            if (j < n) return j;
            break;
        }

    int best_end = -1, best_length = 0;
    for (int i = 0; i < n;) {
        while (i < n && is_space(s[i])) i++;
        int start = i;
        bool digits = true;
        for (; i < n && !is_space(s[i]); i++)
            if (!is_digit(s[i])) digits = false;
        if (i > start && digits && i < n && i - start > best_length) {
            best_length = i - start;
            best_end = i;
        }
    }
    if (best_end >= 0) {
        int j = best_end;
        while (j < n && is_space(s[j])) j++;
        if (j < n) return j;
    }

    for (int k = last - 1; k >= 0; k--)
        if (is_space(s[k]) && !arrow_at(s, n, k) && !arrow_at(s, n, k - 3)) return k + 1;
    return 0;
}

void append_converted(char **t, int *l, const unsigned char *bytes, int length, int mode) {
    convert_url_text(t, l, reinterpret_cast<const char *>(bytes), length, mode);
}

void convert_line(cached_document *e, int64_t *position, int *column, const unsigned char *s, int n, int *tries) {
    char *out = new_growing_string();
    int l = 0;
    int c0 = *column, c = c0;
    if (!(c && n > c && is_space(s[c - 1]))) c = detect_name_column(s, n);
    if (c < 0) {
        append_converted(&out, &l, s, n, 0);
    } else {
        *column = c;
        int name_end = n;
        for (int i = c; i + 4 <= n; i++)
            if (arrow_at(s, n, i)) {
                name_end = i;
                break;
            }
        const unsigned char *name = s + c;
        int name_length = name_end - c;
        bool dot = (name_length == 1 && name[0] == '.') || (name_length == 2 && name[0] == '.' && name[1] == '.');
        if (!c0 && !dot) {
            for (int i = 0; i < c; i++) append_char(&out, &l, ' ');
            append_text(&out, &l, "<a href=\"../\">..</a>\n");
        }
        append_converted(&out, &l, s, c, 0);
        append_text(&out, &l, "<a href=\"");
        // A name like "javascript:x" must stay a link to the file, not
        // become a URL of another protocol.
        if (std::memchr(name, ':', static_cast<size_t>(name_length))) append_text(&out, &l, "./");
        append_converted(&out, &l, name, name_length, 1);
        if (s[0] == 'd') append_char(&out, &l, '/');
        append_text(&out, &l, "\">");
        append_converted(&out, &l, name, name_length, 0);
        append_text(&out, &l, "</a>");
        append_converted(&out, &l, s + name_end, n - name_end, 0);
    }
    append_char(&out, &l, '\n');
    if (store_fragment(e, *position, out, l) == 1) *tries = 0;
    *position += l;
    mem_free(out);
}

void store_text(connection *c, const char *text) {
    int n = static_cast<int>(std::strlen(text));
    store_fragment(c->cached, c->position, text, n);
    c->position += n;
}

void store_listing_head(connection *c) {
    const char *data = get_url_data(c->url);
    char *title = new_growing_string();
    int tl = 0;
    if (data) convert_url_text(&title, &tl, data, static_cast<int>(std::strcspn(data, "\001")), -1);
    store_text(c, "<html><head><title>/");
    store_text(c, title);
    store_text(c, "</title></head><body><h2>Directory /");
    store_text(c, title);
    store_text(c, "</h2><pre>");
    mem_free(title);
    cached_document *e = c->cached;
    if (!e->header) e->header = copy_text("\r\n");
    // A retried or reloaded listing finds the line there already.
    if (!std::strstr(e->header, "Content-Type: text/html\r\n")) concat_text(&e->header, "Content-Type: text/html\r\n");
}

// Converts the buffered listing lines.  The connection's tries are earned
// back only by getting beyond what earlier tries stored, as for a file:
// a listing cut at the same place at every try is not tried for ever.
int convert_listing(connection *c, ftp_session_state *s, int length, int final) {
    int tries = c->tries;
    int used = ftp_listing_to_html(c->cached, &c->position, &s->name_column, s->data_buffer, length, final, &tries);
    note_stored_data(c, c->position);
    return used;
}

// A file that has given nothing yet while its control reply is still to
// come: the reply decides (a 550 may turn the name into a directory).
void data_failed(connection *c, ftp_session_state *s, int error) {
    // A data connection that could not be made carries nothing, whatever
    // the control connection says next: that is known at once.
    bool never_made = error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == ETIMEDOUT;
    if (!never_made && s->end_state != 1 && !s->directory && !c->position) {
        close_and_clear_socket(&c->second_socket);
        s->end_state = 2;
        return;
    }
    set_connection_state(c, -error);
    retry_connection(c);
}

// Keeps the document's first bytes while they pass.
void note_first_bytes(connection *c, const unsigned char *bytes, int n) {
    if (c->position != c->resume_check_length) return;
    int room = static_cast<int>(sizeof c->resume_check) - c->resume_check_length;
    int k = n < room ? n : room;
    std::memcpy(c->resume_check + c->resume_check_length, bytes, static_cast<size_t>(k));
    c->resume_check_length += k;
}

// A server that answered REST as if it would resume and then sent the file
// from its start: the data repeats the document's first bytes.  (A file
// whose later part repeats them is fetched again whole: never spliced.)
bool restarted_from_the_start(connection *c, const unsigned char *bytes, int n) {
    const unsigned char *head = c->resume_check;
    int length = c->resume_check_length;
    // A copy cached before this transfer began holds the start itself.
    if (!length && c->cached && !list_empty(c->cached->fragments)) {
        fragment *f = static_cast<fragment *>(c->cached->fragments.next);
        if (!f->offset) {
            head = reinterpret_cast<const unsigned char *>(f->data);
            length = f->length < static_cast<int>(sizeof c->resume_check) ? f->length
                                                                          : static_cast<int>(sizeof c->resume_check);
        }
    }
    int k = n < length ? n : length;
    if (k < 16 && k < length) return false;
    return k > 0 && !std::memcmp(bytes, head, static_cast<size_t>(k));
}

// Only the server of the control connection may connect to the listener:
// anyone else who reaches the port first is turned away.
bool from_control_peer(connection *c, const sockaddr_storage &from, socklen_t length) {
    sockaddr_storage peer{};
    socklen_t pl = sizeof peer;
    if (getpeername(c->first_socket, reinterpret_cast<sockaddr *>(&peer), &pl) || pl != length ||
        peer.ss_family != from.ss_family)
        return false;
    if (from.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in &>(peer).sin_addr.s_addr;
    if (from.ss_family == AF_INET6)
        return !std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(from).sin6_addr,
                            &reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr, sizeof(in6_addr));
    return false;
}

void accept_data_connection(connection *c, ftp_session_state *s) {
    s->data_connected = 1;
    set_handlers(c->second_socket, nullptr, nullptr, nullptr, nullptr);
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int d = accept4(c->second_socket, reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (d < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)) d = -2;
    if (d >= fd_table_size) {
        close(d);
        errno = EMFILE;
        d = -1;
    }
    if (d >= 0 && !from_control_peer(c, from, length)) {
        close(d);
        d = -2;
    }
    if (d == -2) {
        s->data_connected = 0;
        set_handlers(c->second_socket, ftp_data_ready, nullptr, socket_exception_handler, c);
        return;
    }
    if (d < 0) return data_failed(c, s, errno);
    close_and_clear_socket(&c->second_socket);
    c->second_socket = d;
    set_handlers(d, ftp_data_ready, nullptr, socket_exception_handler, c);
}

} // namespace

void ftp_data_ready(void *data) {
    connection *c = static_cast<connection *>(data);
    ftp_session_state *s = static_cast<ftp_session_state *>(c->protocol_data);
    set_connection_timeout(c);
    if (!s->data_connected) return accept_data_connection(c, s);
    // A file's entry waits for its data (or its end): a data connection
    // that fails leaves no empty document behind.
    if (s->directory && !c->cached && get_or_create_cached_document(c->url, &c->cached))
        return abort_connection_with(c, state_out_of_memory);
    if (s->directory && !c->position) store_listing_head(c);
    // A file's bytes go straight to the cache, in blocks large enough that
    // a fast peer costs few reads, wake-ups and cache fragments; a listing is
    // converted line by line from the session's own buffer.
    static unsigned char file_block[262144];
    unsigned char *into = s->directory ? s->data_buffer + s->buffered : file_block;
    size_t room = s->directory ? static_cast<size_t>(ftp_data_buffer_size - s->buffered) : sizeof file_block;
    ssize_t n;
    do n = read(c->second_socket, into, room);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) return data_failed(c, s, errno);
    if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) return abort_connection_with(c, state_out_of_memory);
    if (n == 0) {
        if (s->directory)
            convert_listing(c, s, s->buffered, 1);
        s->buffered = 0;
        close_and_clear_socket(&c->second_socket);
        if (s->end_state == 1) {
            set_connection_state(c, state_ok);
            ftp_end_transfer(c);
            return;
        }
        s->end_state = 2;
        return;
    }
    int got = static_cast<int>(n);
    c->received += got;
    if (!s->directory) {
        if (s->resumed_from && c->position == s->resumed_from) {
            s->resumed_from = 0;
            if (restarted_from_the_start(c, file_block, got)) {
                // Never joined to what came before.  What a detached
                // transfer had has been handed on and cannot be taken back.
                if (c->detached) return abort_connection_with(c, state_data_modified);
                clear_cached_document(c->cached);
                c->position = 0;
                return retry_connection_with(c, state_data_modified);
            }
        }
        note_first_bytes(c, file_block, got);
        if (c->position > INT64_MAX - got) return abort_connection_with(c, state_too_large_file);
        store_fragment(c->cached, c->position, reinterpret_cast<const char *>(file_block), got);
        c->position += got;
        note_stored_data(c, c->position);
    } else {
        int total = s->buffered + got;
        int used = convert_listing(c, s, total, 0);
        std::memmove(s->data_buffer, s->data_buffer + used, static_cast<size_t>(total - used));
        s->buffered = total - used;
    }
    set_connection_state(c, state_transferring);
}

int ftp_listing_to_html(cached_document *entry, int64_t *position, int *name_column, const unsigned char *bytes,
                        int length, int final, int *tries) {
    int consumed = 0;
    for (;;) {
        const unsigned char *line = bytes + consumed;
        int rest = length - consumed;
        const unsigned char *lf = static_cast<const unsigned char *>(std::memchr(line, '\n', static_cast<size_t>(rest)));
        int n;
        if (lf) {
            n = static_cast<int>(lf - line);
            consumed += n + 1;
            if (n && line[n - 1] == '\r') n--;
        } else {
            if (!rest || (!final && rest < ftp_data_buffer_size)) return consumed;
            n = rest;
            consumed += rest;
        }
        convert_line(entry, position, name_column, line, n, tries);
    }
}
