// The root window.  Sessions (frames, documents, history) are not built
// yet: the window keeps the cleared screen that the terminal gives it and
// answers only the exit keys.
#include "session/session_window.h"

#include "menus/exit_request.h"

void session_window_handler(window *win, event *ev, int) {
    if (ev->kind != EV_KBD) return;
    if (ev->x == KBD_CTRL_C)
        request_exit(win->term, 1, nullptr);
    else if ((ev->x == 'q' || ev->x == 'Q') && !(ev->y & (KBD_CTRL | KBD_ALT)))
        request_exit(win->term, 0, nullptr);
}
