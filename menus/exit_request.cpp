/*
 * Queues the terminal's close as a deferred call; a non-null session is an internal error.
 */
#include "menus/exit_request.h"

#include "core/event_loop.h"
#include "core/zivra.h"
#include "terminal/terminal.h"

void request_exit(terminal *t, int, session *ses) {
    if (ses) internal_error("request_exit: sessions are not available");
    queue_deferred_call(close_terminal_handler, t);
}
