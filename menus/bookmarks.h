// The bookmarks: one tree of folders and bookmarks (a title and a URL) kept
// for the whole run, edited in the list editor and stored in an HTML file
// of nested definition lists.
#ifndef ZIVRA_MENUS_BOOKMARKS_H
#define ZIVRA_MENUS_BOOKMARKS_H

#include "menus/list_editor.h"

struct terminal;
struct session;

struct bookmark {
    list_entry head;
    char *title; // UTF-8; a folder's name
    char *url;   // UTF-8; empty for a folder
};

extern list_entry bookmark_list;
extern list_manager bookmark_manager;
// 1 when the file was read or did not exist; an existing file that could
// not be read is never overwritten.
extern int bookmarks_save_allowed;

// After the configuration files: names the file when the option leaves it
// empty and loads it.
void bookmarks_init(void);
// Forgets the list and reads the file named by the options again.
void bookmarks_reload(void);
// Writes the file when the list changed and saving is allowed: 0, or the
// error number of a failed write (the list then stays marked as changed).
int bookmarks_save(void);
void bookmarks_free(void);
// At shutdown; a failed write is reported on standard error.
void bookmarks_save_and_free(void);

// The menu action and the session's key: opens the manager window.
void bookmark_manager_open(terminal *term, void *ignored, void *ses);

// Appends an entry at the end of the list: a bookmark with a URL, a closed
// folder without.  No title: nothing.  The texts are in the code page of
// the option bookmarks_codepage; bookmark_append_in names another.
void bookmark_append(const char *title, const char *url, int depth);
void bookmark_append_in(const char *title, const char *url, int depth, int codepage);

// The list editor's callbacks.
list_entry *bookmark_new(void *data);
void bookmark_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void *bookmark_default(session *ses, unsigned char flag);
void bookmark_delete(list_entry *item);
void bookmark_copy(list_entry *source, list_entry *destination);
char *bookmark_text(terminal *term, list_entry *item, unsigned char for_list);
list_entry *bookmark_search(list_entry *start, const char *text, int direction);
void bookmark_goto(session *ses, list_entry *item);

// The tree shown when there is no file, in ISO 8859-2.
void bookmarks_build_default_tree(void);

// The file (bookmarks_file.cpp).
void bookmarks_load(void);
// The whole file text of the list, in the file's code page.
char *bookmarks_to_text(void);
// A new text with '"', '&', '<' and '>' written as character references.
char *bookmark_escape_title(const char *text);

#endif
