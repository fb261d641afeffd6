// Basic authentication: the credentials typed into the login dialog, kept in
// memory for the run, the realm of a 401 or 407 reply, and the request lines
// that carry them.  A user and password written into the URL itself are
// sent with that URL's requests and never stored.
#ifndef ZIVRA_NET_BASIC_AUTH_H
#define ZIVRA_NET_BASIC_AUTH_H

#include "core/zivra.h"

struct credential {
    credential *next;
    credential *prev;
    char *host;     // the proxy's host for a proxy credential
    int port;
    char *realm;    // compared byte for byte
    char *user;
    char *password;
    char *directory; // data-part prefix up to its last '/'; null for a proxy
    char *encoded;   // Base64 of user ":" password
    int proxy;
    // A server credential goes back only over the scheme it was given for,
    // so one typed for https never travels in the clear to the same port.
    char *scheme;
};

// Newest and most recently reused first.
extern list_head credential_list;

char *to_base64(const char *text);
char *basic_credential_text(const char *user, const char *password);
// A new text, or null when the server offers no Basic authentication.
char *auth_realm_of_reply(const char *url, const char *header, int proxy);
// A new text of complete header lines, or null when there is nothing to send.
char *credential_header_lines(const char *connection_url);
// The Proxy-Authorization line alone for a proxy URL (what a tunnel's
// CONNECT carries), or null.
char *proxy_credential_line(const char *connection_url);
void remember_credential(const char *url, const char *realm, const char *user, const char *password, int proxy);
// 0 when a stored credential was prepared for another try, -1 when not.
int reuse_credential(const char *url, const char *realm);
void free_credential(credential *c);
void free_all_credentials(void);

#endif
