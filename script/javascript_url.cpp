/*
 * Registration stores a callback in the protocol table; it passes session and URL on unchanged.
 */
#include "script/javascript_url.h"

#include <cstring>

#include "net/url.h"
#include "script/frame_scripts.h"

void javascript_url_handler(session *ses, const char *url) { jsint_run_javascript_url(ses, url); }

void register_javascript_url_scheme(void) {
    // A row with a null name ends the table.
    for (protocol_descriptor *p = protocol_table; p->name; p++)
        if (!std::strcmp(p->name, "javascript")) p->external_handler = javascript_url_handler;
}
