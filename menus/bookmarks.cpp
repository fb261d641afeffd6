#include "menus/bookmarks.h"

#include <stdio.h>

#include "core/config_files.h"
#include "core/options.h"

void bookmarks_init(void) {
    if (!bookmarks_file[0])
        snprintf(bookmarks_file, sizeof bookmarks_file, "%sbookmarks.html", config_dir ? config_dir : "");
    // The bookmark list itself is not read yet: nothing is loaded, so
    // nothing can change and the file is never rewritten.
}

void bookmarks_save_and_free(void) {}
