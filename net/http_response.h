// Reading an HTTP reply: the header with its status line, what the fields
// say about expiry, redirects, ranges, length and keep-alive, then the body
// (counted, to the end of the stream, or chunked) into the document cache.
#ifndef ZIVRA_NET_HTTP_RESPONSE_H
#define ZIVRA_NET_HTTP_RESPONSE_H

struct connection;
struct receive_buffer;
struct http_transfer_state;

// Replies whose header grows beyond this are refused rather than held.
constexpr int max_reply_header_length = 1 << 20;

struct server_quirk {
    const char *server;
    int flags;
};
extern const server_quirk server_quirk_table[];

// The value of a header field as a new text, or null.  *position, when
// given, gets where the value stands in the header, to pass as the header
// of the next search for a field of the same name.
char *find_header_field(const char *header, const char *name, const char **position);
// The value of a "name=value" parameter after a ';', as a new text, or null.
char *find_header_param(const char *value, const char *name);
// The program asks for no content coding and decodes none.  A body that a
// server compressed anyway (Content-Encoding other than identity) is not of
// its Content-Type but of the outermost coding's type ("application/gzip"
// for gzip), as a new text; null for a body as its Content-Type says.
char *encoded_body_type(const char *header);
int parse_status_line(const char *text, int *code, int *version);
int find_http_header_end(receive_buffer *b);
int find_chunk_line_end(receive_buffer *b);
void process_http_reply(connection *c, receive_buffer *b);
void receive_http_body(connection *c, receive_buffer *b);
void finish_http_transfer(connection *c, int keep_tail);
int apply_server_quirks(const char *request_url, http_transfer_state *h, const char *header);

#endif
