// Image blocking by URL pattern: documents whose URL matches one of the
// user's patterns are never fetched.
#ifndef ZIVRA_MENUS_IMAGE_BLOCKING_H
#define ZIVRA_MENUS_IMAGE_BLOCKING_H

#include "menus/list_entry.h"

struct image_block_pattern {
    list_entry head;
    char *pattern; // '*' any run of bytes (also none), '?' exactly one byte
};

extern list_entry image_block_list;

// 1 when the URL matches one of the user's blocking patterns as a whole.
int is_url_blocked(const char *url);

// A copy of the pattern goes to the front of the list; returns 0.
int image_block_add(void *ignored, const char *pattern);
struct terminal;
// The link menu's "Block image": asks for the pattern, prefilled with the
// current link's image URL.
void image_block_dialog(terminal *term, void *ignored, void *ses);

// At shutdown.
void image_blocks_free(void);

struct terminal;

// The list window of the patterns (data is not read).
void image_block_manager_open(terminal *term, void *data, void *ses);

#endif
