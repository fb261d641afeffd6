/*
 * Builds the text styles and converted colours that dialogs and menus draw with in graphics mode,
 * from the global colour and font size settings. The settings must be in place before
 * bfu_init_fonts runs, since later changes to them do not reach styles already built. In text mode
 * the styles stay null.
 */
#include "terminal/dialog_colors.h"

#include "core/event_loop.h"
#include "core/options.h"
#include "display/display_helpers.h"
#include "core/zivra.h"
#include "display/text_styles.h"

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

// Changes only the settings; bfu_fg_color, bfu_bg_color and the styles keep their old values until
// bfu_init_fonts runs again.
void bfu_default_colors(void) {
    foreground_color = 0;
    background_color = 0xdddddd;
    scroll_bar_area_color = 0xaaaaaa;
    scroll_bar_bar_color = 0;
    scroll_bar_frame_color = 0;
}

namespace {

constexpr const char *proportional_font = "century-medium-roman-serif-vari";
constexpr const char *monospaced_font = "monospaced";

// Takes the slot's address so that it can null the global itself, which makes a second release do
// nothing.
void release_style(text_style **slot) {
    if (*slot) text_style_release(*slot);
    *slot = nullptr;
}

} // namespace

// Overwrites the slots without releasing them, so bfu_free_fonts has to come before a rebuild.
void bfu_init_fonts(void) {
    if (!graphics_mode) return;
    bfu_bg_color = display_color(background_color);
    bfu_fg_color = display_color(foreground_color);
    int h = menu_font_size;
    // Passing the two colours in swapped order gives the inverse look.
    bfu_style_inverse = text_style_create(background_color, foreground_color, h, proportional_font, 0);
    bfu_style_button_selected = text_style_create(background_color, foreground_color, h, proportional_font, 0);
    bfu_style_normal = text_style_create(foreground_color, background_color, h, proportional_font, 0);
    bfu_style_underlined = text_style_create(foreground_color, background_color, h, proportional_font, 1);
    bfu_style_mono = text_style_create(foreground_color, background_color, h, monospaced_font, 0);
    bfu_style_field = text_style_create(background_color, foreground_color, h, monospaced_font, 0);
    bfu_style_field_cursor = text_style_create(background_color, foreground_color, h, monospaced_font, 1);
    // The font is monospaced, so the width of a space serves for other characters too.
    bfu_field_char_width = bfu_style_field ? styled_char_width(bfu_style_field, ' ') : 0;
}

void bfu_free_fonts(void) {
    if (!graphics_mode) return;
    release_style(&bfu_style_inverse);
    release_style(&bfu_style_button_selected);
    release_style(&bfu_style_normal);
    release_style(&bfu_style_underlined);
    release_style(&bfu_style_mono);
    release_style(&bfu_style_field);
    release_style(&bfu_style_field_cursor);
}
