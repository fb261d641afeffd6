/*
 * Returns a constant without reading the text, so null is accepted too.
 */
#include "session/http_date.h"

long http_date_to_time(const char *) { return 0; }
