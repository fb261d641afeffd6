// The exit request of a terminal.
#ifndef ZIVRA_MENUS_EXIT_REQUEST_H
#define ZIVRA_MENUS_EXIT_REQUEST_H

struct terminal;
struct session;

// Without a session the terminal is closed in a deferred call.  Sessions,
// with the exit question they may ask, are not built yet.
void request_exit(terminal *t, int quick, session *ses);

#endif
