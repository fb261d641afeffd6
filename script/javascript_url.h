// The browser bindings' handler of "javascript:" URLs.
#ifndef ZIVRA_SCRIPT_JAVASCRIPT_URL_H
#define ZIVRA_SCRIPT_JAVASCRIPT_URL_H

struct session;

// Queues the URL's data part as a script for the session's current frame.
void javascript_url_handler(session *ses, const char *url);
// Puts the handler into the "javascript" row of the protocol table.
void register_javascript_url_scheme(void);

#endif
