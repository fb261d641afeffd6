// The socket layer of the protocol handlers: non-blocking connect (with the
// TLS handshake when wanted), whole-request writes, and reads into a growing
// receive buffer.  Every step runs from the event loop, keeps its record in
// the connection's I/O buffer slot and ends in the continuation it was given;
// failures set a connection state and retry or abort through the scheduler.
#ifndef ZIVRA_NET_SOCKETS_H
#define ZIVRA_NET_SOCKETS_H

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/host_lookup.h"

struct connection;
struct receive_buffer;

typedef void (*connection_step)(connection *c);
typedef void (*receive_step)(connection *c, receive_buffer *b);

struct connect_info {
    connection_step fn;
    struct sockaddr_storage address_being_connected;
    host_address_list addresses; // filled by the lookup, tried in turn
    int attempt;                 // the index of the address being tried
    int last_error;              // the state the last failed attempt gave
    int attempt_timer;           // set while another address waits behind
    int port;
    int *socket_field;
};

struct send_buffer {
    int socket;
    int length;
    int written;
    connection_step fn;
    char data[];
};

// One read brings at most this much; the buffer always has room for it.
constexpr int receive_read_size = 64240;

struct receive_buffer {
    int socket;
    int length;
    // 0: an end of stream is a read error; 1 (set by the reader): it is a
    // normal end; 2: it came.
    int close_flag;
    receive_step fn;
    int capacity; // data bytes the block holds
    unsigned char data[];
};

void close_and_clear_socket(int *socket_field);
// The TLS handshake on a socket that is already connected (a proxy's
// tunnel); fn follows as after connect_to_host.
void start_tls_on_socket(connection *c, int *socket_field, connection_step fn);
void connect_to_host(connection *c, int port, int *socket_field, connection_step fn);
// Listens next to the control socket's local address; writes the address and
// port (network order) into out (the address bytes are 0 for an IPv6
// socket, which the caller names by its own local address).  0, or -1 after
// the connection was retried.
int open_ftp_data_listener(connection *c, int control_socket, int *socket_field, unsigned char out[6]);
void send_on_socket(connection *c, int socket, const char *bytes, int length, connection_step fn);
receive_buffer *new_receive_buffer(connection *c);
void receive_on_socket(connection *c, int socket, receive_buffer *b, receive_step fn);
void kill_buffer_data(receive_buffer *b, int n);
void socket_exception_handler(void *connection);

// TLS: one client context for the run, one session per connection.
void *new_tls_session(void);
void free_tls_context(void);
// The library's reason for a certificate failure state (between
// state_tls_certificate_last and _first), or null for any other state.
const char *tls_certificate_reason(int state);
// The negotiated cipher as "<bits>-bit <version> <name>", a new text.
char *tls_cipher_text(void *session);

#endif
