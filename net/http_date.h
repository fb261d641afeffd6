// HTTP dates ("Expires", "Last-Modified", cookie expiry) as seconds since
// 1970.
#ifndef ZIVRA_NET_HTTP_DATE_H
#define ZIVRA_NET_HTTP_DATE_H

// Reads the RFC 1123, RFC 850 and asctime forms; 0 when the text is no date.
long http_date_to_time(const char *text);
// false when the text is no date; else the time, which may be 0 or before.
bool parse_http_date(const char *text, long *when);

#endif
