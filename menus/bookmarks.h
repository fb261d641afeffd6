// The bookmarks and their file.
#ifndef ZIVRA_MENUS_BOOKMARKS_H
#define ZIVRA_MENUS_BOOKMARKS_H

// Names the bookmarks file when the option leaves it empty.
void bookmarks_init(void);
void bookmarks_save_and_free(void);

#endif
