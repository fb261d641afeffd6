#include "terminal/dialog_colors.h"

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"

long bfu_fg_color;
long bfu_bg_color;
text_style *bfu_style_inverse;
text_style *bfu_style_button_selected;
text_style *bfu_style_normal;
text_style *bfu_style_underlined;
text_style *bfu_style_mono;
text_style *bfu_style_field;
text_style *bfu_style_field_cursor;
int bfu_field_char_width;

void bfu_default_colors(void) {
    foreground_color = 0;
    background_color = 0xdddddd;
    scroll_bar_area_color = 0xaaaaaa;
    scroll_bar_bar_color = 0;
    scroll_bar_frame_color = 0;
}

// The styles come from the graphics fonts, and graphics mode needs a display
// driver, which this build does not have yet: text mode has nothing to make
// or free, and graphics mode cannot have started.
void bfu_init_fonts(void) {
    if (graphics_mode) internal_error("call to graphics-only function");
}

void bfu_free_fonts(void) {
    if (graphics_mode) internal_error("call to graphics-only function");
}
