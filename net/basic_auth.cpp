#include "net/basic_auth.h"

char *auth_realm_of_reply(const char *, const char *, int) { return nullptr; }

char *credential_header_lines(const char *) { return nullptr; }

int reuse_credential(const char *, const char *) { return -1; }

void free_all_credentials(void) {}
