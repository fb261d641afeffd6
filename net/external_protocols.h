// mailto, telnet, tn3270 and mms URLs: nothing is fetched; the program the
// user configured for the scheme runs on the session's terminal with what
// it needs from the URL, quoted for the shell.
#ifndef ZIVRA_NET_EXTERNAL_PROTOCOLS_H
#define ZIVRA_NET_EXTERNAL_PROTOCOLS_H

#include "core/zivra.h"

struct session;
struct terminal;

// The sessions name the terminal a session lives on.  Until they do, a
// hand-off has no terminal to run on and does nothing.
extern terminal *(*session_terminal_hook)(session *ses);

// The argument is put in place of every '%' of the program text as it
// stands, so it must already be quoted for the shell.
void run_protocol_program(terminal *term, list_head *programs, const char *argument, const char *protocol_word);

void mailto_handler(session *ses, const char *url);
void telnet_style_handler(session *ses, const char *url, list_head *programs, const char *protocol_word,
                          const char *error_text);
void telnet_handler(session *ses, const char *url);
void tn3270_handler(session *ses, const char *url);
void mms_handler(session *ses, const char *url);

#endif
