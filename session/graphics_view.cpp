#include "session/graphics_view.h"

#include "core/event_loop.h"
#include "core/zivra.h"

// Graphics mode needs a display driver, and none can start yet, so start-up
// never gets here in a running program.
void init_graphics_view(void) {
    if (!graphics_mode) internal_error("call to graphics-only function");
}
