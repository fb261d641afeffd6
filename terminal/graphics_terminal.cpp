#include "terminal/graphics_terminal.h"

#include "core/event_loop.h"
#include "core/zivra.h"

// Windows come from the current display driver, and none can start yet.
terminal *open_graphics_terminal(void (*)(window *, event *, int), char *, int) {
    if (!graphics_mode) internal_error("call to graphics-only function");
    return nullptr;
}
