// The root window of every terminal.
#ifndef ZIVRA_SESSION_SESSION_WINDOW_H
#define ZIVRA_SESSION_SESSION_WINDOW_H

#include "terminal/terminal.h"

void session_window_handler(window *win, event *ev, int forward);

#endif
