// Basic authentication: the credentials typed into the login dialog, the
// realm of a 401 or 407 reply, and the request lines that carry them.
//
// Not built yet: the store is always empty and no reply offers a realm, so
// no Authorization line is sent and a 401 or 407 page is the result.
#ifndef ZIVRA_NET_BASIC_AUTH_H
#define ZIVRA_NET_BASIC_AUTH_H

// A new text, or null when the server offers no Basic authentication.
char *auth_realm_of_reply(const char *url, const char *header, int proxy);
// A new text of complete header lines, or null when there is nothing to send.
char *credential_header_lines(const char *connection_url);
// 0 when a stored credential was prepared for another try, -1 when not.
int reuse_credential(const char *url, const char *realm);
void free_all_credentials(void);

#endif
