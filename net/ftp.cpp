// The FTP control connection: greeting, login, the command list of one
// transfer, and the replies that decide how it ends.
#include "net/ftp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/ftp_listing.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"

namespace {

ftp_session_state *session_of(connection *c) { return static_cast<ftp_session_state *>(c->protocol_data); }

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte that would end the command line early and start another one.
bool holds_line_breaks(const char *text) {
    for (const char *p = text; p && *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return true;
    return false;
}

bool login_is_safe(const char *url) {
    char *user = url_user_decoded(url), *password = url_password_decoded(url);
    bool safe = !holds_line_breaks(user) && !holds_line_breaks(password);
    if (user) mem_free(user);
    if (password) mem_free(password);
    return safe;
}

void append_user_command(char **t, int *l, connection *c) {
    char *user = url_user_decoded(c->url);
    append_text(t, l, "USER ");
    append_text(t, l, user && *user ? user : "anonymous");
    append_text(t, l, "\r\n");
    if (user) mem_free(user);
}

void append_password_command(char **t, int *l, connection *c) {
    char *password = url_password_decoded(c->url);
    append_text(t, l, "PASS ");
    append_text(t, l, password && *password ? password : ftp_options.anonymous_password);
    append_text(t, l, "\r\n");
    if (password) mem_free(password);
}

// The command text holds the password: it is wiped before it is freed.
void free_login_text(char *t, int l) {
    std::memset(t, 0, static_cast<size_t>(l));
    mem_free(t);
}

// How much of the command text fast mode sends in one write: all of it,
// except that nothing goes behind a PORT (or EPRT) before its reply.  A server answers
// PORT once it has connected to us, which it does while it goes on with the
// commands behind it (pyftpdlib does so), so their replies would come ahead
// of PORT's and be taken for it: a CWD's 550 as a failed PORT.
size_t fast_batch_length(const char *text) {
    for (const char *line = text; *line;) {
        const char *lf = std::strchr(line, '\n');
        if (!lf) break;
        if (!std::strncmp(line, "PORT ", 5) || !std::strncmp(line, "EPRT ", 5))
            return static_cast<size_t>(lf - text) + 1;
        line = lf + 1;
    }
    return std::strlen(text);
}

void receive_more(connection *c, receive_buffer *b, receive_step fn) { receive_on_socket(c, c->first_socket, b, fn); }

void command_replies(connection *c, receive_buffer *b);
void user_reply_plain(connection *c, receive_buffer *b);
void user_reply_fast(connection *c, receive_buffer *b);
void pass_reply_plain(connection *c, receive_buffer *b);
void pass_reply_fast(connection *c, receive_buffer *b);
void send_login(connection *c);

// 1 when the greeting has been read and the login may go on.
int take_greeting(connection *c, receive_buffer *b, receive_step again) {
    int g = read_ftp_reply(c, b, ftp_reply_consume);
    if (g == -1) {
        abort_connection_with(c, state_bad_ftp_response);
        return 0;
    }
    if (!g) {
        receive_more(c, b, again);
        return 0;
    }
    if (g >= 400) {
        retry_connection_with(c, state_ftp_unavailable);
        return 0;
    }
    return 1;
}

void greeting_plain(connection *c, receive_buffer *b) {
    if (take_greeting(c, b, greeting_plain)) send_login(c);
}

// With every command already out, the greeting is just the first reply of
// the stream; the USER reply may well be in the same buffer.
void greeting_fast(connection *c, receive_buffer *b) {
    if (take_greeting(c, b, greeting_fast)) user_reply_fast(c, b);
}

void wait_for_greeting(connection *c) {
    set_connection_timeout(c);
    receive_on_socket(c, c->first_socket, new_receive_buffer(c), greeting_plain);
    set_connection_state(c, state_request_sent);
}

void login_sent_plain(connection *c) { receive_on_socket(c, c->first_socket, new_receive_buffer(c), user_reply_plain); }
void login_sent_fast(connection *c) { receive_on_socket(c, c->first_socket, new_receive_buffer(c), greeting_fast); }

void send_login(connection *c) {
    set_connection_timeout(c);
    char *t = new_growing_string();
    int l = 0;
    append_user_command(&t, &l, c);
    bool fast = ftp_options.fast;
    if (fast) {
        append_password_command(&t, &l, c);
        if (c->protocol_data) {
            mem_free(c->protocol_data);
            c->protocol_data = nullptr;
        }
        ftp_session_state *s = build_ftp_commands(c);
        if (!s) {
            // The connection has been retried or ended meanwhile.
            free_login_text(t, l);
            return;
        }
        size_t n = fast_batch_length(s->command_text);
        append_bytes(&t, &l, s->command_text, static_cast<int>(n));
        std::memmove(s->command_text, s->command_text + n, std::strlen(s->command_text + n) + 1);
    }
    send_on_socket(c, c->first_socket, t, l, fast ? login_sent_fast : login_sent_plain);
    free_login_text(t, l);
    set_connection_state(c, state_request_sent);
}

void password_sent(connection *c) { receive_on_socket(c, c->first_socket, new_receive_buffer(c), pass_reply_plain); }

void pass_reply(connection *c, receive_buffer *b, bool fast) {
    int g = read_ftp_reply(c, b, ftp_reply_consume);
    if (g == -1) return abort_connection_with(c, state_bad_ftp_response);
    if (!g) {
        receive_more(c, b, fast ? pass_reply_fast : pass_reply_plain);
        set_connection_state(c, state_logging_in);
        return;
    }
    if (g >= 530 && g <= 539) return abort_connection_with(c, state_bad_ftp_login);
    if (g >= 400) return abort_connection_with(c, state_ftp_unavailable);
    if (fast) return command_replies(c, b);
    send_ftp_commands(c, state_getting_headers);
}

void pass_reply_plain(connection *c, receive_buffer *b) { pass_reply(c, b, false); }
void pass_reply_fast(connection *c, receive_buffer *b) { pass_reply(c, b, true); }

// Logged in without a password while PASS is already out: its reply is
// read and whatever it says is of no account.
void skip_pass_reply(connection *c, receive_buffer *b) {
    int g = read_ftp_reply(c, b, ftp_reply_consume);
    if (g == -1) return abort_connection_with(c, state_bad_ftp_response);
    if (!g) return receive_more(c, b, skip_pass_reply);
    command_replies(c, b);
}

void user_reply(connection *c, receive_buffer *b, bool fast) {
    int g = read_ftp_reply(c, b, ftp_reply_consume);
    if (g == -1) return abort_connection_with(c, state_bad_ftp_response);
    if (!g) return receive_more(c, b, fast ? user_reply_fast : user_reply_plain);
    if (g >= 530 && g <= 539) return retry_connection_with(c, state_bad_ftp_login);
    if (g >= 400) return retry_connection_with(c, state_ftp_unavailable);
    if (g >= 200 && g <= 299) {
        if (fast) return skip_pass_reply(c, b);
        return send_ftp_commands(c, state_getting_headers);
    }
    if (fast) return pass_reply(c, b, true);
    set_connection_timeout(c);
    char *t = new_growing_string();
    int l = 0;
    append_password_command(&t, &l, c);
    send_on_socket(c, c->first_socket, t, l, password_sent);
    free_login_text(t, l);
    set_connection_state(c, state_logging_in);
}

void user_reply_plain(connection *c, receive_buffer *b) { user_reply(c, b, false); }
void user_reply_fast(connection *c, receive_buffer *b) { user_reply(c, b, true); }

void commands_sent(connection *c) { receive_on_socket(c, c->first_socket, new_receive_buffer(c), command_replies); }

// Connects the data socket to the address of a PASV reply; false after the
// connection has been retried.
bool open_passive_data_connection(connection *c, ftp_session_state *s, const unsigned char a[6]) {
    static const unsigned char none[6] = {};
    if (!std::memcmp(a, none, 6)) {
        retry_connection_with(c, state_bad_ftp_response);
        return false;
    }
    // The address is the control connection's server's, of either family.
    sockaddr_storage address{};
    socklen_t address_length = sizeof address;
    if (getpeername(c->first_socket, reinterpret_cast<sockaddr *>(&address), &address_length) ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        retry_connection_with(c, state_bad_ftp_response);
        return false;
    }
    int d = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d < 0) {
        retry_connection_with(c, -errno);
        return false;
    }
    if (d >= fd_table_size) {
        close(d);
        retry_connection_with(c, -EMFILE);
        return false;
    }
    close_and_clear_socket(&c->second_socket);
    c->second_socket = d;
    set_nonblocking(d);
    if (address.ss_family == AF_INET6)
        std::memcpy(&reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port, a + 4, 2);
    else
        std::memcpy(&reinterpret_cast<sockaddr_in *>(&address)->sin_port, a + 4, 2);
    if (connect(d, reinterpret_cast<sockaddr *>(&address), address_length) &&
        errno != EINPROGRESS && errno != EALREADY && errno != EINTR) {
        retry_connection_with(c, -errno);
        return false;
    }
    s->data_connected = 1;
    set_handlers(d, ftp_data_ready, nullptr, socket_exception_handler, c);
    return true;
}

// Whether a listening socket holds a connection not yet accepted.
bool connection_waiting(int listener) {
    if (listener < 0) return false;
    pollfd p = {listener, POLLIN, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

bool url_ends_with_slash(const char *url) {
    size_t n = std::strlen(url);
    return n && url[n - 1] == '/';
}

void transfer_reply(connection *c, receive_buffer *b) {
    ftp_session_state *s = session_of(c);
    int g = read_ftp_reply(c, b, ftp_reply_consume);
    if (g == -1) return abort_connection_with(c, state_bad_ftp_response);
    if (!g) {
        receive_more(c, b, transfer_reply);
        if (c->state != state_transferring) set_connection_state(c, state_getting_headers);
        return;
    }
    if ((g == 425 || g == 500 || g == 501 || g == 550) && !url_ends_with_slash(c->url)) {
        // The name may be a directory: try it as one.
        cached_document *e;
        if (get_or_create_cached_document(c->url, &e)) return abort_connection_with(c, state_out_of_memory);
        c->cached = e;
        if (e->redirect) mem_free(e->redirect);
        e->redirect = copy_text(c->url);
        concat_text(&e->redirect, "/");
        e->redirect_get = 1;
        e->incomplete = 0;
        return abort_connection_with(c, state_ok);
    }
    // The transfer was cut off: tried again, resumed where it stopped, as a
    // cut HTTP body is.
    if (g == 426) return retry_connection_with(c, state_read_error);
    if (g >= 400) return abort_connection_with(c, state_ftp_file_error);
    // The server says it has sent the data, but in active mode it never
    // connected: nothing will come.
    if (!s->passive && !s->data_connected && s->end_state != 2 && !connection_waiting(c->second_socket))
        return retry_connection_with(c, state_ftp_port_failed);
    if (s->end_state == 2) {
        set_connection_state(c, state_ok);
        ftp_end_transfer(c);
        return;
    }
    s->end_state = 1;
    if (c->state != state_transferring) set_connection_state(c, state_getting_headers);
}

void command_replies(connection *c, receive_buffer *b) {
    ftp_session_state *s = session_of(c);
    while (s->pending > 1) {
        unsigned char a[6] = {};
        if (s->passive && s->pending == s->total - 1) parse_ftp_passive_reply(b->data, b->length, c->first_socket, a);
        int g = read_ftp_reply(c, b, ftp_reply_consume);
        if (g == -1) return abort_connection_with(c, state_bad_ftp_response);
        if (!g) {
            receive_more(c, b, command_replies);
            set_connection_state(c, state_getting_headers);
            return;
        }
        s->pending--;
        int k = s->total - s->pending;
        if (k == 1) {
            // TYPE: whatever the answer, the transfer is tried.
        } else if (k == 2) {
            if (g >= 400) return abort_connection_with(c, state_ftp_port_failed);
            if (s->passive && !open_passive_data_connection(c, s, a)) return;
            // The server may connect as soon as it has the PORT, and keep
            // even its preliminary reply until the data has been taken,
            // which would wait for ever on a listener nobody accepts from.
            if (!s->passive && !s->data_connected)
                set_handlers(c->second_socket, ftp_data_ready, nullptr, socket_exception_handler, c);
        } else if (k == 3) {
            if (g >= 400) {
                if (s->directory) return abort_connection_with(c, state_file_not_found);
                // REST refused: the whole file comes.
                c->position = 0;
            } else if (!s->directory) {
                s->resumed_from = c->position;
            }
        } else {
            internal_error("WHAT???");
        }
        // Commands still to be sent go one at a time (or, in fast mode, all
        // that were held behind the PORT); with all of them out the next
        // reply may already be in the buffer.
        if (s->command_text[0] && (!ftp_options.fast || k == 2)) return send_ftp_commands(c, state_getting_headers);
    }
    int g = read_ftp_reply(c, b, ftp_reply_peek);
    if (!g) {
        receive_more(c, b, command_replies);
        set_connection_state(c, state_getting_headers);
        return;
    }
    if (g >= 100 && g <= 199) {
        int64_t size = ftp_announced_size(b->data, b->length);
        // A size too large to count is one that no transfer reaches.
        if (size && !c->position) c->expected_length = size < 0 ? INT64_MAX : size;
    }
    if (!s->passive && !s->data_connected)
        set_handlers(c->second_socket, ftp_data_ready, nullptr, socket_exception_handler, c);
    transfer_reply(c, b);
}

} // namespace

int read_ftp_reply(connection *c, receive_buffer *b, int mode) {
    set_connection_timeout(c);
    for (;;) {
        const unsigned char *d = b->data;
        int n = b->length;
        const unsigned char *lf = static_cast<const unsigned char *>(std::memchr(d, '\n', static_cast<size_t>(n)));
        if (!lf) return 0;
        // A line feed is in the buffer, so three digits leave room for a
        // fourth byte.
        if (!is_digit(d[0]) || !is_digit(d[1]) || !is_digit(d[2]) || is_digit(d[3]) || d[0] == '0') return -1;
        int code = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
        int end = static_cast<int>(lf - d);
        if (d[3] == '-') {
            int found = -1;
            for (int j = 0; j < n - 5; j++)
                if (d[j] == '\n' && d[j + 1] == d[0] && d[j + 2] == d[1] && d[j + 3] == d[2] && d[j + 4] == ' ') {
                    found = j;
                    break;
                }
            if (found < 0) return 0;
            const unsigned char *last =
                static_cast<const unsigned char *>(std::memchr(d + found + 5, '\n', static_cast<size_t>(n - found - 5)));
            if (!last) return 0;
            end = static_cast<int>(last - d);
        }
        if (mode == ftp_reply_peek) return code;
        kill_buffer_data(b, end + 1);
        if (code >= 200) return code;
    }
}

ftp_session_state *build_ftp_commands(connection *c) {
    const char *d = get_url_data(c->url);
    if (!d) internal_error("get_url_data failed");
    char *path = new_growing_string();
    int pl = 0;
    convert_url_text(&path, &pl, d, static_cast<int>(std::strcspn(d, "\001")), -2);

    ftp_session_state *s =
        static_cast<ftp_session_state *>(mem_calloc(static_cast<long>(sizeof(ftp_session_state)) + 1));
    s->passive = ftp_options.use_passive != 0;
    c->protocol_data = s;
    unsigned char a[6];
    if (!s->passive && open_ftp_data_listener(c, c->first_socket, &c->second_socket, a)) {
        // Retried already; the record went with the connection's resources.
        mem_free(path);
        return nullptr;
    }
    s->directory = !pl || path[pl - 1] == '/';

    char *t = new_growing_string();
    int l = 0;
    append_text(&t, &l, s->directory ? "TYPE A\r\n" : "TYPE I\r\n");
    // PASV and PORT speak only of IPv4: over IPv6 their extended forms.
    sockaddr_in6 local{};
    socklen_t local_length = sizeof local;
    bool ipv6 = !getsockname(c->first_socket, reinterpret_cast<sockaddr *>(&local), &local_length) &&
                local.sin6_family == AF_INET6;
    if (s->passive) {
        append_text(&t, &l, ipv6 ? "EPSV\r\n" : "PASV\r\n");
    } else if (ipv6) {
        char address[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, &local.sin6_addr, address, sizeof address);
        append_text(&t, &l, "EPRT |2|");
        append_text(&t, &l, address);
        append_char(&t, &l, '|');
        append_number(&t, &l, a[4] * 256 + a[5]);
        append_text(&t, &l, "|\r\n");
    } else {
        append_text(&t, &l, "PORT ");
        for (int i = 0; i < 6; i++) {
            if (i) append_char(&t, &l, ',');
            append_number(&t, &l, a[i]);
        }
        append_text(&t, &l, "\r\n");
    }
    int count = 3;
    if (s->directory) {
        append_text(&t, &l, "CWD /");
        append_text(&t, &l, path);
        append_text(&t, &l, "\r\nLIST\r\n");
        count = 4;
        c->position = 0;
    } else {
        if (may_resume(c)) {
            append_text(&t, &l, "REST ");
            append_number(&t, &l, static_cast<long>(c->position));
            append_text(&t, &l, "\r\n");
            count = 4;
        } else {
            c->position = 0;
        }
        append_text(&t, &l, "RETR /");
        append_text(&t, &l, path);
        append_text(&t, &l, "\r\n");
    }
    mem_free(path);
    s = static_cast<ftp_session_state *>(mem_realloc(s, static_cast<long>(sizeof(ftp_session_state)) + l + 1));
    c->protocol_data = s;
    std::memcpy(s->command_text, t, static_cast<size_t>(l) + 1);
    mem_free(t);
    s->pending = s->total = count;
    return s;
}

void send_ftp_commands(connection *c, int state) {
    set_connection_timeout(c);
    ftp_session_state *s = session_of(c);
    if (!s && !(s = build_ftp_commands(c))) return;
    char *text = s->command_text;
    size_t n = fast_batch_length(text);
    if (!ftp_options.fast)
        if (const char *lf = std::strchr(text, '\n')) n = static_cast<size_t>(lf - text) + 1;
    send_on_socket(c, c->first_socket, text, static_cast<int>(n), commands_sent);
    std::memmove(text, text + n, std::strlen(text + n) + 1);
    set_connection_state(c, state);
}

void ftp_end_transfer(connection *c) {
    ftp_session_state *s = session_of(c);
    // A file that stops short of the size its 150 reply announced was cut
    // off, whatever the final reply says.
    if (c->state == state_ok && s && !s->directory && c->expected_length > c->position)
        return retry_connection_with(c, state_read_error);
    if (c->state == state_ok && c->cached) {
        cut_cached_document(c->cached, c->position, 1);
        c->cached->incomplete = 0;
    }
    add_keepalive_socket(c, ftp_keepalive_ms);
}

void ftp_connection_handler(connection *c) {
    // The user and password go into command lines as they stand.
    if (!login_is_safe(c->url)) return abort_connection_with(c, state_bad_url);
    if (!take_keepalive_socket(c)) {
        send_ftp_commands(c, state_request_sent);
        return;
    }
    int port = url_port(c->url);
    if (port == -1) return abort_connection_with(c, state_internal_error);
    connect_to_host(c, port, &c->first_socket, ftp_options.fast ? send_login : wait_for_greeting);
}

void parse_ftp_passive_reply(const unsigned char *reply, int length, int control_socket, unsigned char out[6]) {
    std::memset(out, 0, 6);
    // A reply of several lines names the address on its last one.
    if (length > 4 && reply[3] == '-') {
        for (int j = 0; j + 4 < length; j++)
            if (reply[j] == '\n' && !std::memcmp(reply + j + 1, reply, 3) && reply[j + 4] == ' ') {
                reply += j + 1;
                length -= j + 1;
                break;
            }
        if (reply[3] == '-') return;
    }
    const unsigned char *lf = static_cast<const unsigned char *>(std::memchr(reply, '\n', static_cast<size_t>(length)));
    int end = lf ? static_cast<int>(lf - reply) + 1 : length;
    int numbers[6], count = 0;
    if (end > 3 && !std::memcmp(reply, "229", 3)) {
        // The extended form names the port alone: "(|||port|)", the '|'
        // standing for whatever delimiter the server chose.
        const unsigned char *open = static_cast<const unsigned char *>(std::memchr(reply, '(', static_cast<size_t>(end)));
        int i = open ? static_cast<int>(open - reply) + 1 : end;
        if (i + 4 > end) return;
        unsigned char delimiter = reply[i];
        if (is_digit(delimiter) || reply[i + 1] != delimiter || reply[i + 2] != delimiter) return;
        i += 3;
        long port = 0;
        int digits = 0;
        while (i < end && is_digit(reply[i]) && port <= 65535) port = port * 10 + (reply[i++] - '0'), digits++;
        if (!digits || port < 1 || port > 65535 || i >= end || reply[i] != delimiter) return;
        numbers[0] = static_cast<int>(port >> 8);
        numbers[1] = static_cast<int>(port & 255);
        count = 2;
    } else {
        int i = 3;
        while (i < end && !is_digit(reply[i])) i++;
        while (count < 6 && i < end && is_digit(reply[i])) {
            int v = 0;
            while (i < end && is_digit(reply[i]) && v <= 255) v = v * 10 + (reply[i++] - '0');
            if (v > 255 || i >= end) break;
            numbers[count++] = v;
            if (reply[i] != ',') break;
            i++;
        }
        if (count != 6 && count != 2) return;
    }
    // The data connection goes to the server of the control connection
    // whatever address the reply names, so that no server can send the
    // browser to another host of its choice.  An IPv6 server's address does
    // not fit the four bytes; the data connection asks the socket for it.
    sockaddr_storage peer{};
    socklen_t pl = sizeof peer;
    if (getpeername(control_socket, reinterpret_cast<sockaddr *>(&peer), &pl)) return;
    if (peer.ss_family == AF_INET && pl == sizeof(sockaddr_in))
        std::memcpy(out, &reinterpret_cast<sockaddr_in *>(&peer)->sin_addr.s_addr, 4);
    else if (peer.ss_family != AF_INET6)
        return;
    out[4] = static_cast<unsigned char>(numbers[count - 2]);
    out[5] = static_cast<unsigned char>(numbers[count - 1]);
}

int64_t ftp_announced_size(const unsigned char *reply, int length) {
    const unsigned char *lf = static_cast<const unsigned char *>(std::memchr(reply, '\n', static_cast<size_t>(length)));
    int line = lf ? static_cast<int>(lf - reply) : length;
    int p = -1;
    for (int i = 0; i < line; i++)
        if (reply[i] == '(') p = i;
    if (p <= 0 || p + 1 >= length || !is_digit(reply[p + 1])) return 0;
    int i = p + 1;
    int64_t value = 0;
    bool overflow = false;
    for (; i < length && is_digit(reply[i]); i++) {
        int digit = reply[i] - '0';
        if (value > (INT64_MAX - digit) / 10) overflow = true;
        else value = value * 10 + digit;
    }
    if (i >= length) return 0;
    while (i < length && (reply[i] == ' ' || reply[i] == '\t')) i++;
    if (length - i < 4 || compare_bytes_nocase(reply + i, "byte", 4)) return 0;
    return overflow ? -1 : value;
}
