// The bookmarks and their file.
#ifndef ZIVRA_MENUS_BOOKMARKS_H
#define ZIVRA_MENUS_BOOKMARKS_H

// Names the bookmarks file when the option leaves it empty.
void bookmarks_init(void);
void bookmarks_save_and_free(void);
// Writes the file when the list changed and saving is allowed.
void bookmarks_save(void);
// Drops the list and reads it again from the bookmarks file.
void bookmarks_reload(void);

#endif
