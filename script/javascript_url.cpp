#include "script/javascript_url.h"

#include "net/url.h"

// Sessions and their frames' script queues do not exist yet, so there is no
// frame to run the script in: the URL is taken apart and nothing is run.
void javascript_url_handler(session *, const char *url) { (void)get_url_data(url); }
