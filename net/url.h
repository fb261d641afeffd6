// URLs: the syntax, the protocol table and the operations on URL text
// (joining, cleaning paths, guessing typed text, text conversion).  A URL is
// a plain NUL-terminated string and is parsed afresh by every accessor.
#ifndef ZIVRA_NET_URL_H
#define ZIVRA_NET_URL_H

#include <cstddef>

struct connection;
struct session;

// Separates the POST part (content type, LF, hex body) from the URL proper.
constexpr char post_marker = '\001';

typedef void (*connection_handler_fn)(connection *c);
typedef void (*external_handler_fn)(session *ses, const char *url);

struct protocol_descriptor {
    const char *name;
    int default_port;
    connection_handler_fn connection_handler;
    external_handler_fn external_handler;
    int opaque;
    int requires_authority;
    int requires_path_slash;
    int accepts_post;
};

// Twelve rows and an end row whose name is null.
constexpr int protocol_count = 12;
// Writable: the handlers of later protocols go into their rows, and tests
// put a scripted handler into a row.
extern protocol_descriptor protocol_table[protocol_count + 1];

// 0, or -1 when the URL does not parse.  Every out-pointer may be null; the
// texts point into the URL.  An absent part reads as null with length 0; a
// user or port that is present but empty is a non-null pointer with length 0.
int split_url(const char *url, int *scheme_length, const char **user, int *user_length, const char **password,
              int *password_length, const char **host, int *host_length, const char **port, int *port_length,
              const char **data, int *data_length, const char **post);
int find_protocol_by_scheme(const char *text, int length);
int protocol_by_name(const char *name, int *default_port, connection_handler_fn *connection_handler,
                     external_handler_fn *external_handler, int *accepts_post);

char *url_scheme(const char *url);
char *url_host_and_port(const char *url);
char *url_host(const char *url);
// The host as the resolver and the certificate check take it: an IPv6
// address without its brackets.
char *url_host_for_lookup(const char *url);
char *url_user(const char *url);
char *url_password(const char *url);
// The user name and password with their %XX escapes decoded once: what goes
// to the server.  "%00" stays as written, since the texts end at a NUL.
char *url_user_decoded(const char *url);
char *url_password_decoded(const char *url);
// The first length bytes of text with their %XX escapes decoded, as a heap
// text (the same rule).
char *percent_decoded_copy(const char *text, size_t length);
// The URL, or the text a user typed for one, without the password of its
// user information, as a heap text.
char *url_without_password(const char *url);
// True when a document from document_url may not load url: a document that
// did not come from the local disk never reads the user's files.
bool remote_loads_local_file(const char *document_url, const char *url);
char *url_port_text(const char *url);
int url_port(const char *url);
connection_handler_fn url_connection_handler(const char *url);
external_handler_fn url_external_handler(const char *url);
const char *get_url_data(const char *url);
int is_path_end_char(const char *url, int c);

// Relative URLs, guessing and conversion.
void normalize_url_path(char *url); // needs room for one more byte
void prefix_current_directory(char **url, const char *directory);
char *resolve_relative_url(const char *base, const char *reference);
char *guess_url(const char *text, const char *directory);
char *take_url_fragment(char *url);
void url_file_name(const char *url, const char **start, int *length);
// mode 1: link target for listings ('%', '#', '?', ';', '\\', 0x7F and the
// blanks at either end encoded, HTML escapes);
// 0: HTML escapes only; -1: decode '%' sequences and escape; -2: decode only.
void convert_url_text(char **s, int *l, const char *text, int length, int mode);

#endif
