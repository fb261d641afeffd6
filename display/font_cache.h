// The built-in fonts: finding a letter, making it at a style's size and
// colours, and the least-recently-used cache of finished device bitmaps.
#ifndef ZIVRA_DISPLAY_FONT_CACHE_H
#define ZIVRA_DISPLAY_FONT_CACHE_H

#include <cstdint>

#include "core/memory_release.h"
#include "display/display_driver.h"
#include "display/text_styles.h"

struct font_cache_entry {
    int32_t background_red, background_green, background_blue;
    int32_t foreground_red, foreground_green, foreground_blue;
    bitmap bmp; // width: the letter's advance; height: the style's
    int32_t mono_width, mono_height;
};

constexpr int font_cache_limit = 2000000;
// What an entry counts beyond its pixels.
constexpr int font_cache_entry_overhead = 84;

// Fonts in a priority list: every font except the blotch's.
int font_priority_count(void);

// The index of the letter in the letter table; the blotch (0) when no font
// of the list has the code.
int find_letter(const int *font_list, int code);
void letter_size(int code, const int *font_list, int *width, int *height);
int letter_width(text_style *style, int code);
int scaled_letter_width(uint32_t w, uint32_t h, uint32_t height);
int print_letter(display_driver *d, drawing_surface *s, int x, int y, text_style *style, int code);

// The pattern to use in place of p: a copy the caller frees.
char *normalize_font_pattern(const char *p);
int font_field_matches(const char *field, const char *text);
// Fills list (font_priority_count entries); 1 for a monospaced pattern.
int build_font_priority_list(int *list, const char *pattern);

// The letter's grey image (decoded, scaled to the style at that height and
// sharpened), and its width; the caller frees it.
unsigned char *load_letter_image(int height, int letter, text_style *style, int *width);
// Decodes a letter's PNG file into a grey image; the caller frees it.
unsigned char *decode_letter_png(const unsigned char *png, uint32_t length, int *width, int *height);

void compute_display_aspect(void);
void font_cache_init(void);
void font_cache_flush(void);
void font_cache_shutdown(void);
void font_cache_trim(display_driver *d);

#endif
