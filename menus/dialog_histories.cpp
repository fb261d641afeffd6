// The input histories of the menu dialogs.
#include "menus/dialog_histories.h"

#include <cstring>

#include "core/config_files.h"
#include "core/options.h"
#include "net/url.h"

#include "script/script_prompt_history.h"

history_list url_history = HISTORY_LIST_INIT(url_history);
history_list download_history = HISTORY_LIST_INIT(download_history);
history_list text_search_history = HISTORY_LIST_INIT(text_search_history);

void free_dialog_histories(void) {
    history_free(&url_history);
    history_free(&download_history);
    history_free(&text_search_history);
    history_free(&script_prompt_history);
}

// ---------------------------------------------------------------------------
// The input history

static char *history_path(void) {
    char *path = copy_text(config_dir);
    concat_text(&path, "zivra.his");
    return path;
}

void read_input_history(void) {
    if (anonymous || !config_dir) return;
    char *path = history_path();
    char *text = read_whole_file(path);
    mem_free(path);
    if (!text) return;
    char *p = text;
    while (*p) {
        size_t n = std::strcspn(p, "\r\n");
        char saved = p[n];
        p[n] = 0;
        if (n) {
            char *clean = url_without_password(p);
            history_add(&url_history, clean);
            mem_free(clean);
        }
        p[n] = saved;
        p += n;
        p += std::strspn(p, "\r\n");
    }
    mem_free(text);
}

void write_input_history(void) {
    if (anonymous || !config_dir) return;
    char *text = new_growing_string();
    int length = 0;
    history_entry *e;
    foreachback(history_entry, e, url_history.entries) {
        if (!e->text[0] || std::strpbrk(e->text, "\r\n")) continue;
        char *clean = url_without_password(e->text);
        append_text(&text, &length, clean);
        append_text(&text, &length, "\r\n");
        mem_free(clean);
    }
    char *path = history_path();
    write_file_atomic(path, text);
    mem_free(path);
    mem_free(text);
}
