#include "menus/image_blocking.h"

// The user's pattern list is not built yet; with no patterns nothing matches.
int is_url_blocked(const char *) { return 0; }
