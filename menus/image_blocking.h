// Image blocking by URL pattern: documents whose URL matches one of the
// user's patterns are never fetched.
#ifndef ZIVRA_MENUS_IMAGE_BLOCKING_H
#define ZIVRA_MENUS_IMAGE_BLOCKING_H

#include "menus/list_editor.h"
#include "core/list_entry.h"

struct terminal;

struct image_block_pattern {
    list_entry head;
    char *pattern; // '*' any run of bytes (also none), '?' exactly one byte
};

extern list_entry image_block_list;
extern list_manager image_block_manager;

// 1 when the whole text matches the pattern; bytes compare exactly.
int wildcard_match(const char *text, const char *pattern);
// 1 when the URL matches one of the user's blocking patterns as a whole.
int is_url_blocked(const char *url);

// A copy of the pattern goes to the front of the list; returns 0.
int image_block_add(void *ignored, const char *pattern);
// At shutdown.
void image_blocks_free(void);

// The Setup menu's action: opens the manager window.
void image_block_manager_open(terminal *term, void *ignored, void *ses);
// The link menu's "Block image": asks for the pattern, filled with the image
// URL of the current link; nothing without one.
void image_block_dialog(terminal *term, void *ignored, void *ses);

// The list editor's callbacks.
list_entry *image_block_new(void *ignored);
void image_block_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void image_block_delete(list_entry *item);
void image_block_copy(list_entry *source, list_entry *destination);
char *image_block_text(terminal *term, list_entry *item, unsigned char for_list);
list_entry *image_block_search(list_entry *start, const char *text, int direction);

#endif
