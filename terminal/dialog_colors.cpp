#include "terminal/dialog_colors.h"

#include "core/event_loop.h"
#include "core/options.h"

void bfu_default_colors(void) {
    foreground_color = 0;
    background_color = 0xdddddd;
    scroll_bar_area_color = 0xaaaaaa;
    scroll_bar_bar_color = 0;
    scroll_bar_frame_color = 0;
}

// The dialog fonts exist only in graphics mode, and graphics mode needs a
// display driver, which none can start yet: there is nothing to make or
// free.
void bfu_init_fonts(void) {}
void bfu_free_fonts(void) {}
