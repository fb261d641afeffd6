// Sockets and TLS for the protocol handlers.
#include "net/sockets.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/host_lookup.h"
#include "net/net_options.h"
#include "net/scheduler.h"
#include "net/url.h"

namespace {

SSL_CTX *tls_context;

SSL *tls_of(connection *c) {
    if (!c->tls || c->tls == &tls_wanted_marker) return nullptr;
    return static_cast<SSL *>(c->tls);
}

void free_tls_session(void *tls) { SSL_free(static_cast<SSL *>(tls)); }

void cancel_pending_lookup(void *lookup) {
    lookup_request *r = static_cast<lookup_request *>(lookup);
    cancel_lookup(&r);
}

// A socket taken from the idle list may have been dropped by its server
// just as it was reused: a reset, or a torn TLS record or an alert where
// the reply should be.  Until it has brought something back, its failure
// says nothing about the request, which goes again on a new connection
// without spending one of its tries.  A request that must not be repeated
// (a POST the server may have acted on) still ends here, by may_retry.
bool retried_past_dead_idle_socket(connection *c, int state) {
    if (!c->reused_socket) return false;
    c->reused_socket = 0;
    set_connection_state(c, state);
    c->tries--;
    retry_connection(c);
    return true;
}

void fail_and_retry(connection *c, int state) {
    if (retried_past_dead_idle_socket(c, state)) return;
    set_connection_state(c, state);
    retry_connection(c);
}

void fail_and_abort(connection *c, int state) {
    if (retried_past_dead_idle_socket(c, state)) return;
    set_connection_state(c, state);
    abort_connection(c);
}

// The connect record leaves the slot before the continuation runs, since
// the continuation puts its own record there.
void finish_connecting(connection *c) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    set_handlers(*ci->socket_field, nullptr, nullptr, nullptr, nullptr);
    connection_step fn = ci->fn;
    c->io_buffer = nullptr;
    mem_free(ci);
    fn(c);
}

bool is_ip_literal(const char *host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

void continue_tls_handshake(void *data);

void run_tls_handshake(connection *c) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    SSL *ssl = tls_of(c);
    if (c->tls_failures) SSL_set_options(ssl, SSL_OP_NO_TLSv1);
    ERR_clear_error();
    int r = SSL_connect(ssl);
    if (r == 1) {
        finish_connecting(c);
        return;
    }
    int socket = *ci->socket_field;
    switch (SSL_get_error(ssl, r)) {
    // A server that accepts the connection and then says nothing must not
    // hold it for ever: the wait is a receive like any other.
    case SSL_ERROR_WANT_READ:
        set_connection_timeout(c);
        set_handlers(socket, continue_tls_handshake, nullptr, socket_exception_handler, c);
        set_connection_state(c, state_tls_negotiation);
        return;
    case SSL_ERROR_WANT_WRITE:
        // A full send queue is no failure: go on once there is room.
        set_connection_timeout(c);
        set_handlers(socket, nullptr, continue_tls_handshake, socket_exception_handler, c);
        set_connection_state(c, state_tls_negotiation);
        return;
    default: {
        // The state names the certificate's fault when verification failed.
        long verified = SSL_get_verify_result(ssl);
        int state = verified > 0 && verified < 100 ? state_tls_error - static_cast<int>(verified) : state_tls_error;
        // The retry negotiates without TLS 1.0; a failed handshake is tried
        // once more, never again after that.
        if (++c->tls_failures >= 2)
            fail_and_abort(c, state);
        else
            fail_and_retry(c, state);
    }
    }
}

void continue_tls_handshake(void *data) { run_tls_handshake(static_cast<connection *>(data)); }

void start_tls(connection *c) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    SSL *ssl = static_cast<SSL *>(new_tls_session());
    if (!ssl) {
        fail_and_abort(c, state_tls_error);
        return;
    }
    c->tls = ssl;
    // Through a proxy's tunnel the certificate is the origin server's.
    const char *named = c->url;
    if (!compare_prefix_nocase(named, "proxy:"))
        if (const char *inner = get_url_data(named)) named = inner;
    char *host = url_host_for_lookup(named);
    bool ok = SSL_set_fd(ssl, *ci->socket_field) == 1 && SSL_set1_host(ssl, host) == 1;
    if (ok && *host && !is_ip_literal(host)) ok = SSL_set_tlsext_host_name(ssl, host) == 1;
    mem_free(host);
    if (!ok) {
        fail_and_abort(c, state_tls_error);
        return;
    }
    run_tls_handshake(c);
}

void connected(connection *c) {
    if (c->tls == &tls_wanted_marker)
        start_tls(c);
    else
        finish_connecting(c);
}

} // namespace

void start_tls_on_socket(connection *c, int *socket_field, connection_step fn) {
    connect_info *ci = mem_calloc_record(connect_info);
    ci->fn = fn;
    ci->socket_field = socket_field;
    if (c->io_buffer) mem_free(c->io_buffer);
    c->io_buffer = ci;
    set_handlers(*socket_field, nullptr, nullptr, nullptr, nullptr);
    start_tls(c);
}

namespace {

void try_next_address(connection *c);

// The attempt under way gives way to the next address; the socket goes.
void attempt_failed(connection *c, int state) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    close_and_clear_socket(ci->socket_field);
    ci->last_error = state;
    ci->attempt++;
    try_next_address(c);
}

// The attempt's own timer lives in the connection's receive-timer slot, so
// that closing the connection removes it with everything else.
void stop_attempt_timer(connection *c) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    if (!ci->attempt_timer) return;
    ci->attempt_timer = 0;
    if (c->receive_timer != -1) remove_timer(c->receive_timer);
    c->receive_timer = -1;
}

void attempt_timed_out(void *data) {
    connection *c = static_cast<connection *>(data);
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    c->receive_timer = -1;
    ci->attempt_timer = 0;
    attempt_failed(c, -ETIMEDOUT);
}

void connect_completed(void *data) {
    connection *c = static_cast<connection *>(data);
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(*ci->socket_field, SOL_SOCKET, SO_ERROR, &error, &length)) {
        error = errno;
        if (!error) error = -state_socket_state_unknown;
    }
    if (error > 9999) error -= 10000;
    stop_attempt_timer(c);
    if (error > 0) {
        attempt_failed(c, -error);
        return;
    }
    set_handlers(*ci->socket_field, nullptr, nullptr, nullptr, nullptr);
    connected(c);
}

// Each address in the resolver's order; a refusal, an unreachable network
// or an attempt that outlasts half the receive timeout while another
// address waits moves on to the next.  When every one failed, the last
// failure is the connection's.
void try_next_address(connection *c) {
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    for (; ci->attempt < ci->addresses.count; ci->attempt++) {
        const host_address &address = ci->addresses.address[ci->attempt];
        int s = socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            ci->last_error = -errno;
            continue;
        }
        if (s >= fd_table_size) {
            close(s);
            ci->last_error = -EMFILE;
            continue;
        }
        *ci->socket_field = s;
        set_nonblocking(s);
        sockaddr_storage &a = ci->address_being_connected;
        a = sockaddr_storage();
        socklen_t length;
        if (address.family == AF_INET6) {
            sockaddr_in6 *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(static_cast<uint16_t>(ci->port));
            std::memcpy(&a6->sin6_addr, address.bytes, 16);
            length = sizeof *a6;
        } else {
            sockaddr_in *a4 = reinterpret_cast<sockaddr_in *>(&a);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(static_cast<uint16_t>(ci->port));
            std::memcpy(&a4->sin_addr.s_addr, address.bytes, 4);
            length = sizeof *a4;
        }
        int r;
        do r = connect(s, reinterpret_cast<sockaddr *>(&a), length);
        while (r < 0 && errno == EINTR);
        if (!r) {
            connected(c);
            return;
        }
        if (errno == EINPROGRESS) {
            set_handlers(s, nullptr, connect_completed, socket_exception_handler, c);
            set_connection_state(c, state_connecting);
            if (ci->attempt + 1 < ci->addresses.count) {
                int t = c->unrestartable ? net_unrestartable_receive_timeout() : net_receive_timeout();
                if (c->receive_timer != -1) remove_timer(c->receive_timer);
                c->receive_timer = add_timer(t * 500, attempt_timed_out, c);
                ci->attempt_timer = 1;
            }
            return;
        }
        ci->last_error = -errno;
        close_and_clear_socket(ci->socket_field);
    }
    fail_and_retry(c, ci->last_error);
}

void connect_after_lookup(void *data, int error) {
    connection *c = static_cast<connection *>(data);
    connect_info *ci = static_cast<connect_info *>(c->io_buffer);
    if (error || ci->addresses.count < 1) {
        fail_and_abort(c, state_host_not_found);
        return;
    }
    ci->attempt = 0;
    ci->last_error = state_socket_state_unknown;
    try_next_address(c);
}

void socket_write_ready(void *data) {
    connection *c = static_cast<connection *>(data);
    send_buffer *b = static_cast<send_buffer *>(c->io_buffer);
    if (!b) internal_error("write socket has no buffer");
    set_connection_timeout(c);
    int rest = b->length - b->written;
    SSL *ssl = tls_of(c);
    int r;
    if (ssl) {
        ERR_clear_error();
        errno = 0;
        r = SSL_write(ssl, b->data + b->written, rest);
        if (r <= 0) {
            switch (SSL_get_error(ssl, r)) {
            case SSL_ERROR_WANT_WRITE: return;
            case SSL_ERROR_WANT_READ:
                set_handlers(b->socket, socket_write_ready, nullptr, socket_exception_handler, c);
                return;
            case SSL_ERROR_SYSCALL:
                if (errno) {
                    fail_and_retry(c, -errno);
                    return;
                }
                fail_and_retry(c, state_write_error);
                return;
            case SSL_ERROR_ZERO_RETURN: fail_and_retry(c, state_write_error); return;
            default: fail_and_abort(c, state_tls_error); return;
            }
        }
    } else {
        do r = static_cast<int>(send(b->socket, b->data + b->written, static_cast<size_t>(rest), MSG_NOSIGNAL));
        while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (r <= 0) {
            fail_and_retry(c, r < 0 ? -errno : state_write_error);
            return;
        }
    }
    // Back on the write side after a read the library wanted.
    set_handlers(b->socket, nullptr, socket_write_ready, socket_exception_handler, c);
    b->written += r;
    if (b->written < b->length) return;
    set_handlers(b->socket, nullptr, nullptr, nullptr, nullptr);
    connection_step fn = b->fn;
    c->io_buffer = nullptr;
    mem_free(b);
    fn(c);
}

void socket_read_ready(void *data);

void wait_for_read(connection *c, receive_buffer *b) {
    // A close_notify read together with the last data leaves nothing on the
    // socket to wake us, and the server may wait for ours: the end is
    // reported on the next turn of the loop instead (the socket is writable).
    SSL *ssl = tls_of(c);
    if (ssl && (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN)) {
        set_handlers(b->socket, nullptr, socket_read_ready, socket_exception_handler, c);
        return;
    }
    set_handlers(b->socket, socket_read_ready, nullptr, socket_exception_handler, c);
}

void end_of_stream(connection *c, receive_buffer *b) {
    if (b->close_flag) {
        b->close_flag = 2;
        b->fn(c, b);
        return;
    }
    fail_and_retry(c, state_read_error);
}

void socket_read_ready(void *data) {
    connection *c = static_cast<connection *>(data);
    receive_buffer *b = static_cast<receive_buffer *>(c->io_buffer);
    if (!b) internal_error("read socket has no buffer");
    set_handlers(b->socket, nullptr, nullptr, nullptr, nullptr);
    if (b->length > 2147483647 - 64260) too_large_block(__FILE__, __LINE__);
    if (b->capacity - b->length < receive_read_size) {
        int capacity = b->length + receive_read_size;
        b = static_cast<receive_buffer *>(mem_realloc(b, static_cast<long>(sizeof(receive_buffer)) + capacity));
        b->capacity = capacity;
        c->io_buffer = b;
    }
    SSL *ssl = tls_of(c);
    if (!ssl) {
        ssize_t r;
        do r = read(b->socket, b->data + b->length, receive_read_size);
        while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_for_read(c, b);
            return;
        }
        if (r == 0) {
            end_of_stream(c, b);
            return;
        }
        if (r < 0) {
            fail_and_retry(c, -errno);
            return;
        }
        c->reused_socket = 0;
        b->length += static_cast<int>(r);
        b->fn(c, b);
        return;
    }
    // Records are at most 16 KiB: take what has arrived, up to one read's
    // worth, before the continuation sees it. Bytes the library has already
    // decrypted never make the socket readable again, so a record cut by the
    // end of the buffer is taken whole: otherwise the rest of a body can sit
    // in the library while we wait on a quiet socket for ever.
    int got = 0;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int room = b->capacity - b->length - got;
        int r = SSL_read(ssl, b->data + b->length + got, room);
        if (r > 0) {
            got += r;
            if (got < receive_read_size) continue;
            int pending = SSL_pending(ssl);
            if (pending <= 0) break;
            if (b->capacity - b->length - got < pending) {
                int capacity = b->length + got + pending;
                b = static_cast<receive_buffer *>(
                    mem_realloc(b, static_cast<long>(sizeof(receive_buffer)) + capacity));
                b->capacity = capacity;
                c->io_buffer = b;
            }
            continue;
        }
        if (got) break;
        switch (SSL_get_error(ssl, r)) {
        case SSL_ERROR_WANT_READ: wait_for_read(c, b); return;
        case SSL_ERROR_WANT_WRITE: set_handlers(b->socket, nullptr, socket_read_ready, socket_exception_handler, c); return;
        case SSL_ERROR_ZERO_RETURN: end_of_stream(c, b); return;
        case SSL_ERROR_SYSCALL:
            if (errno) {
                fail_and_retry(c, -errno);
                return;
            }
            end_of_stream(c, b);
            return;
        default: fail_and_abort(c, state_tls_error); return;
        }
    }
    c->reused_socket = 0;
    b->length += got;
    b->fn(c, b);
}

} // namespace

void socket_exception_handler(void *data) { fail_and_retry(static_cast<connection *>(data), state_socket_exception); }

void close_and_clear_socket(int *field) {
    if (*field == -1) return;
    set_handlers(*field, nullptr, nullptr, nullptr, nullptr);
    close(*field);
    *field = -1;
}

void connect_to_host(connection *c, int port, int *socket_field, connection_step fn) {
    free_tls_session_hook = free_tls_session;
    cancel_lookup_hook = cancel_pending_lookup;
    connect_info *ci = mem_calloc_record(connect_info);
    ci->fn = fn;
    ci->port = port;
    ci->socket_field = socket_field;
    if (c->io_buffer) mem_free(c->io_buffer);
    c->io_buffer = ci;
    char *bracketed = url_host(c->url);
    if (*bracketed == '[') {
        // An address in brackets is an IPv6 one, used as it stands, with no
        // lookup and nothing in the name cache.
        char *host = url_host_for_lookup(c->url);
        ci->addresses.count = 0;
        unsigned char bytes[16];
        if (inet_pton(AF_INET6, host, bytes) == 1) {
            ci->addresses.count = 1;
            ci->addresses.address[0].family = AF_INET6;
            std::memcpy(ci->addresses.address[0].bytes, bytes, 16);
        }
        mem_free(host);
        mem_free(bracketed);
        connect_after_lookup(c, ci->addresses.count ? 0 : -1);
        return;
    }
    mem_free(bracketed);
    char *host = url_host(c->url);
    lookup_request **holder = reinterpret_cast<lookup_request **>(&c->lookup);
    int pending = c->cache_mode < 3 ? lookup_host_cached(host, &ci->addresses, holder, connect_after_lookup, c)
                                    : lookup_host_fresh(host, &ci->addresses, holder, connect_after_lookup, c);
    mem_free(host);
    // When the answer came at once the connection may be gone already.
    if (pending) set_connection_state(c, state_looking_up);
}

int open_ftp_data_listener(connection *c, int control_socket, int *socket_field, unsigned char out[6]) {
    sockaddr_storage a;
    socklen_t length = sizeof a;
    int s = -1;
    if (getsockname(control_socket, reinterpret_cast<sockaddr *>(&a), &length)) goto failed;
    if (a.ss_family != AF_INET && a.ss_family != AF_INET6) {
        errno = EAFNOSUPPORT;
        goto failed;
    }
    s = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) goto failed;
    if (s >= fd_table_size) {
        close(s);
        errno = EMFILE;
        goto failed;
    }
    *socket_field = s;
    set_nonblocking(s);
    if (a.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port = 0;
    else
        reinterpret_cast<sockaddr_in *>(&a)->sin_port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), length)) goto failed;
    length = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &length)) goto failed;
    if (listen(s, 1)) goto failed;
    std::memset(out, 0, 6);
    if (a.ss_family == AF_INET6) {
        std::memcpy(out + 4, &reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port, 2);
    } else {
        std::memcpy(out, &reinterpret_cast<sockaddr_in *>(&a)->sin_addr.s_addr, 4);
        std::memcpy(out + 4, &reinterpret_cast<sockaddr_in *>(&a)->sin_port, 2);
    }
    return 0;
failed:
    fail_and_retry(c, -errno);
    return -1;
}

void send_on_socket(connection *c, int socket, const char *bytes, int length, connection_step fn) {
    if (length < 0 || length > 0x7fffffeb) too_large_block(__FILE__, __LINE__);
    send_buffer *b = static_cast<send_buffer *>(mem_alloc(static_cast<long>(sizeof(send_buffer)) + length));
    b->socket = socket;
    b->length = length;
    b->written = 0;
    b->fn = fn;
    std::memcpy(b->data, bytes, static_cast<size_t>(length));
    if (c->io_buffer) mem_free(c->io_buffer);
    c->io_buffer = b;
    set_handlers(socket, nullptr, socket_write_ready, socket_exception_handler, c);
}

receive_buffer *new_receive_buffer(connection *) {
    receive_buffer *b =
        static_cast<receive_buffer *>(mem_calloc(static_cast<long>(sizeof(receive_buffer)) + receive_read_size));
    b->capacity = receive_read_size;
    return b;
}

void receive_on_socket(connection *c, int socket, receive_buffer *b, receive_step fn) {
    b->socket = socket;
    b->fn = fn;
    if (c->io_buffer && c->io_buffer != b) mem_free(c->io_buffer);
    c->io_buffer = b;
    wait_for_read(c, b);
}

void kill_buffer_data(receive_buffer *b, int n) {
    if (n > b->length || n < 0) {
        b->length = 0;
        internal_error("called kill_buffer_data with bad value");
    }
    std::memmove(b->data, b->data + n, static_cast<size_t>(b->length - n));
    b->length -= n;
}

const char *tls_certificate_reason(int state) {
    if (state > state_tls_certificate_first || state < state_tls_certificate_last) return nullptr;
    return X509_verify_cert_error_string(state_tls_error - state);
}

void *new_tls_session(void) {
    if (!tls_context) {
        char seed[256];
        if (RAND_file_name(seed, sizeof seed) && RAND_load_file(seed, -1) > 0) RAND_write_file(seed);
        tls_context = SSL_CTX_new(TLS_client_method());
        if (!tls_context) return nullptr;
        // Unexpected ends of stream are judged by the HTTP framing, which
        // knows whether the body was complete.
        SSL_CTX_set_options(tls_context, SSL_OP_ALL | SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_mode(tls_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_default_verify_paths(tls_context);
        SSL_CTX_set_verify(tls_context, SSL_VERIFY_PEER, nullptr);
    }
    return SSL_new(tls_context);
}

void free_tls_context(void) {
    if (tls_context) SSL_CTX_free(tls_context);
    tls_context = nullptr;
}

char *tls_cipher_text(void *session) {
    const SSL_CIPHER *cipher = SSL_get_current_cipher(static_cast<SSL *>(session));
    char *t = new_growing_string();
    int l = 0;
    if (!cipher) return t;
    append_number(&t, &l, SSL_CIPHER_get_bits(cipher, nullptr));
    append_text(&t, &l, "-bit ");
    append_text(&t, &l, SSL_CIPHER_get_version(cipher));
    append_char(&t, &l, ' ');
    append_text(&t, &l, SSL_CIPHER_get_name(cipher));
    return t;
}
