// The connection handler of file URLs: a local file is loaded into the
// document cache, a local directory becomes a generated HTML listing.
#ifndef ZIVRA_NET_LOCAL_FILE_H
#define ZIVRA_NET_LOCAL_FILE_H

#include <sys/stat.h>

struct connection;

void file_connection_handler(connection *c);
// The local path of a file URL, percent-decoded; null when there is none.
char *local_path_of_url(const char *url);

// The columns of one listing line; status null when stat failed.
void append_type_letter(char **line, int *length, const struct stat *status);
void append_size_column(char **line, int *length, const struct stat *status);
void append_date_column(char **line, int *length, const struct stat *status);

struct listing_entry {
    char *line;
    char *name;
};
int compare_listing_entries(const void *a, const void *b);

#endif
