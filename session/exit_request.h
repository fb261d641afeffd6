// The exit request of a terminal and the question it may ask.
#ifndef ZIVRA_SESSION_EXIT_REQUEST_H
#define ZIVRA_SESSION_EXIT_REQUEST_H

struct terminal;
struct session;

// Without a session the terminal is closed in a deferred call; with one the
// user is asked unless quick is set and nothing would be lost.
void request_exit(terminal *t, int quick, session *ses);
void close_terminal_deferred(session *ses);
// Asks whether to close the session's terminal.
void ask_exit(session *ses);

#endif
