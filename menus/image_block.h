// URL patterns whose documents are never fetched.
#ifndef ZIVRA_MENUS_IMAGE_BLOCK_H
#define ZIVRA_MENUS_IMAGE_BLOCK_H

#include "menus/list_entry.h"

struct image_block_pattern {
    list_entry head;
    char *pattern; // '*' any run of bytes, '?' one byte
};

extern list_entry image_block_list;

// A copy of the pattern goes to the front of the list; returns 0.
int image_block_add(void *ignored, const char *pattern);
// At shutdown.
void image_blocks_free(void);

#endif
