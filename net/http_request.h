// HTTP and HTTPS requests, direct or through a proxy: the connection
// handlers of the "http", "https" and "proxy" rows and the request writer.
#ifndef ZIVRA_NET_HTTP_REQUEST_H
#define ZIVRA_NET_HTTP_REQUEST_H

#include <cstdint>

struct connection;

// One request and the framing of its reply; kept in the connection's
// protocol data, so a retry starts with a fresh one.
struct http_transfer_state {
    int host_flags;       // the host's flags at request time
    int http10;           // sent as HTTP/1.0
    int close_flag;       // close the socket after the reply
    int64_t remaining_length; // body bytes still expected; -1 to the end, -2 chunked
    int server_version;   // 10 * major + minor, 0 without one
    int chunk_remaining;  // -1 a size line is next, -2 the trailer
    int reused_socket;    // the request went out on an idle keep-alive socket
    int tunnel;           // the reply is the proxy's answer to CONNECT
};

void start_http_connection(connection *c);
void start_proxy_connection(connection *c);
void start_https_connection(connection *c);
void write_http_request(connection *c);
void await_http_response(connection *c);

// The requested URL: behind the proxy prefix of a proxy URL, else the URL.
const char *http_request_url(const char *connection_url);
bool is_proxy_url(const char *connection_url);
// A proxy URL for an https URL: the proxy carries a tunnel (CONNECT) and
// TLS runs inside it, to the origin server.
bool is_tunnel_url(const char *connection_url);
// The tunnel is open: TLS to the origin, then the request.
void start_tunnelled_tls(connection *c);

// The process-wide Accept-Charset line (built on first use, never freed).
const char *accept_charset_line(void);

#endif
