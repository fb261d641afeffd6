// HTTP dates ("Expires", "Last-Modified", cookie expiry) as seconds since
// 1970.
//
// Not built yet: no date parses, so 0 is always the answer and an Expires
// field is as good as absent.
#ifndef ZIVRA_SESSION_HTTP_DATE_H
#define ZIVRA_SESSION_HTTP_DATE_H

// 0 when the text is no date.
long http_date_to_time(const char *text);

#endif
