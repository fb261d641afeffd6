// The root window of every terminal: its session.
#ifndef ZIVRA_SESSION_SESSION_WINDOW_H
#define ZIVRA_SESSION_SESSION_WINDOW_H

#include "session/session.h"
#include "terminal/terminal.h"

#endif
