// Session functions the view calls that the sessions work has declared but
// not yet defined.  Temporary: removed when the sessions land.
#ifndef ZIVRA_SESSION_SESSION_CALLS_H
#define ZIVRA_SESSION_SESSION_CALLS_H

#include "session/frame_loading.h"
#include "session/navigation.h"

struct session;

// As in the status line unit (whose header does not build yet).
void update_status_text(session *ses);
void redraw_title_and_status(session *ses);

#endif
