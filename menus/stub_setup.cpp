// Least forms of what the Setup dialogs call before its owners exist.
#include "menus/bookmarks.h"
#include "menus/main_menu.h"

// No code-page popup yet: the value stays as it was.
void codepage_chooser(terminal *, void *, int *, int) {}

// No bookmark list is read yet, so nothing can have changed and there is
// nothing to read again.
void bookmarks_save(void) {}
void bookmarks_reload(void) {}
