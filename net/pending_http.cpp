#include "net/pending_http.h"

#include <stdio.h>

#include "core/event_loop.h"

// Object requests are not built yet, so a dump cannot load its document:
// it says so and fails.
void start_dump_request(const char *) {
    fprintf(stderr, "Loading documents is not available yet.\n");
    exit_value = 1;
    loop_stop_requested = 1;
}

void drop_dump_request(void) {}

// No TLS context, cookie or credential is ever made yet.
void free_tls_context(void) {}
void setup_cookie_store(void) {}
void free_cookie_store(void) {}
void free_all_credentials(void) {}
