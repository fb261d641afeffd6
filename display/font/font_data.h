// The built-in fonts: letter images (PNG files back to back), the letter
// table and the font table.
#ifndef ZIVRA_DISPLAY_FONT_FONT_DATA_H
#define ZIVRA_DISPLAY_FONT_FONT_DATA_H

#include <cstdint>

// Words of a letter record.
enum {
    LETTER_OFFSET = 0,
    LETTER_LENGTH = 1,
    LETTER_CODE = 2,
    LETTER_WIDTH = 3,
    LETTER_HEIGHT = 4,
};

struct font_entry {
    const char *family; // alternatives separated by '-'
    const char *weight;
    const char *slant;
    const char *adstyl;
    const char *spacing;
    int first_letter;
    int letter_count; // sorted by code point, no duplicates
};

extern const unsigned char font_blob[];
extern const uint32_t font_blob_size;
extern const uint32_t font_letter_table[][7];
extern const font_entry font_table[];
extern const int font_count;
extern const int font_letter_count;

#endif
