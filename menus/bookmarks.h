// The bookmarks and their file.
#ifndef ZIVRA_MENUS_BOOKMARKS_H
#define ZIVRA_MENUS_BOOKMARKS_H

// Names the bookmarks file when the option leaves it empty.
void bookmarks_init(void);
void bookmarks_save_and_free(void);

struct terminal;

// The bookmark manager window (data is not read).
void bookmark_manager_open(terminal *term, void *data, void *ses);
// Writes the file when the bookmarks changed.
void bookmarks_save(void);

#endif
