// The FTP data connection: a file's bytes go into the cache as they come; a
// LIST reply becomes, line by line, an HTML page whose names are links.
#ifndef ZIVRA_NET_FTP_LISTING_H
#define ZIVRA_NET_FTP_LISTING_H

#include <cstdint>

struct cached_document;

// The read handler of the data socket (or, in active mode, of the
// listening socket until the server has connected).
void ftp_data_ready(void *connection);

// Converts every complete line of the bytes and answers how many were
// consumed; with final set (or when the bytes fill the whole data buffer
// without a line end) the rest is taken as a last line.  The name column
// is kept between lines and calls; a line that adds data sets *tries to 0.
int ftp_listing_to_html(cached_document *entry, int64_t *position, int *name_column, const unsigned char *bytes,
                        int length, int final, int *tries);

#endif
