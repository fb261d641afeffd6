// What start-up and shutdown need of object requests, TLS, cookies and
// credentials, in their least form until those units exist.
#ifndef ZIVRA_NET_PENDING_HTTP_H
#define ZIVRA_NET_PENDING_HTTP_H

void start_dump_request(const char *url_text);
void drop_dump_request(void);
void free_tls_context(void);
void setup_cookie_store(void);
void free_cookie_store(void);
void free_all_credentials(void);

#endif
