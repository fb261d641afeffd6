// The managers of the association and extension lists (the lists
// themselves are net's, in net/content_types.h).
#ifndef ZIVRA_MENUS_ASSOCIATION_MANAGERS_H
#define ZIVRA_MENUS_ASSOCIATION_MANAGERS_H

#include "menus/list_editor.h"
#include "net/content_types.h"

extern list_manager association_manager;
extern list_manager extension_manager;
// The Setup menu's actions: open the manager windows.
void association_manager_open(terminal *term, void *ignored, void *ses);
void extension_manager_open(terminal *term, void *ignored, void *ses);

// The list editor's callbacks.
list_entry *association_new(void *ignored);
list_entry *extension_new(void *ignored);
void association_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void extension_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void association_delete(list_entry *item);
void extension_delete(list_entry *item);
void association_copy(list_entry *source, list_entry *destination);
void extension_copy(list_entry *source, list_entry *destination);
char *association_text(terminal *term, list_entry *item, unsigned char for_list);
char *extension_text(terminal *term, list_entry *item, unsigned char for_list);
list_entry *association_search(list_entry *start, const char *text, int direction);
list_entry *extension_search(list_entry *start, const char *text, int direction);
// No list but the bookmarks starts a new entry from the page shown.
void *no_default_item(session *ses, unsigned char flag);
// The code page a terminal shows texts in.
int terminal_text_codepage(terminal *term);
// The lists keep 7-bit texts; what the user sees and types is in the
// terminal's code page.
char *convert_between(const char *text, int from, int to);
// Frees the two managers' search histories (types_free_all calls it
// through association_managers_free_hook).
void association_managers_free(void);

#endif
