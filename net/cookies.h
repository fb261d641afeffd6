// The cookie store of the run: cookies set by replies and scripts, sent back
// as one Cookie line.
//
// Not built yet: the store stays empty, so no Cookie line is ever sent.
#ifndef ZIVRA_NET_COOKIES_H
#define ZIVRA_NET_COOKIES_H

int store_cookie_from_header(const char *url, const char *value);
void append_cookie_header(char **text, int *length, const char *url);
void setup_cookie_store(void);
void free_cookie_store(void);

#endif
