// Text styles of graphics mode and the string operations on them: drawing,
// measuring and finding line breaks by pixel width.
#ifndef ZIVRA_DISPLAY_TEXT_STYLES_H
#define ZIVRA_DISPLAY_TEXT_STYLES_H

#include <cstdint>

#include "display/display_driver.h"

struct text_style {
    int32_t refcount;
    unsigned char background[3]; // red, green, blue (sRGB)
    unsigned char foreground[3];
    int32_t height;
    int32_t underline;
    long underline_color; // device colour, set while underline is 1
    int *font_list;       // font priority list, one entry per font but the blotch's
    int32_t mono_width;   // -1 for a proportional style
    int32_t mono_height;
};

// Caller storage for a line-break scan over one or more pieces of text.
struct text_wrap_state {
    text_style *style;
    const char *text;
    int width;
    int max_width;
    void *current_object;
    void *break_object;
    const char *break_position;
};

enum { TEXT_STYLE_UNDERLINE = 1 };

text_style *text_style_create(int text_color, int background_color, int height, const char *font, int flags);
text_style *text_style_hold(text_style *style);
void text_style_release(text_style *style);
text_style *text_style_swapped(text_style *style);

void draw_styled_text(display_driver *d, drawing_surface *s, int x, int y, text_style *style, const char *text,
                      int *width);
int styled_text_width(text_style *style, const char *text);
int styled_char_width(text_style *style, int codepoint);
int wrap_text_scan(text_wrap_state *state);

// First row of the underline band and the row after it, for a letter height.
void underline_band(int height, int *top, int *end);

#endif
