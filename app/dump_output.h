// Dump mode: the one URL of "-dump" or "-source" is loaded through an
// object request whose callback writes it to standard output.
#ifndef ZIVRA_APP_DUMP_OUTPUT_H
#define ZIVRA_APP_DUMP_OUTPUT_H

#include <cstdint>

struct objreq;

extern objreq *dump_request;
// Bytes of the source already written.
extern int64_t dump_position;

void dump_request_callback(objreq *r, void *data);
// Guesses the URL from the text and the working directory and starts its
// request (a reload, never an old cached copy).
void start_dump_request(const char *url_text);
// Drops the dump's object request, if there is one (shutdown).
void drop_dump_request(void);

#endif
