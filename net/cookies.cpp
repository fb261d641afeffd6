#include "net/cookies.h"

int store_cookie_from_header(const char *, const char *) { return 0; }

void append_cookie_header(char **, int *, const char *) {}

void setup_cookie_store(void) {}

void free_cookie_store(void) {}
