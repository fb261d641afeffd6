// The input histories of the menu dialogs.
#include "menus/dialog_histories.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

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

// Only the newest entries stay (history_add drops the oldest past the limit
// and every older copy of a text), so the file is read from its end and
// only what would stay is added: a file of a million lines costs one pass.
void read_input_history(void) {
    if (anonymous || !config_dir) return;
    char *path = history_path();
    char *text = read_whole_file(path);
    mem_free(path);
    if (!text) return;
    std::vector<char *> lines;
    for (char *p = text; *p;) {
        size_t n = std::strcspn(p, "\r\n");
        char *end = p + n;
        p = end + std::strspn(end, "\r\n");
        if (n) lines.push_back(end - n);
        *end = 0;
    }
    std::vector<char *> kept;
    std::unordered_set<std::string> seen;
    for (size_t i = lines.size(); i-- > 0 && kept.size() < static_cast<size_t>(history_limit);) {
        char *clean = url_without_password(lines[i]);
        if (*clean && seen.insert(clean).second)
            kept.push_back(clean);
        else
            mem_free(clean);
    }
    for (size_t i = kept.size(); i-- > 0;) {
        history_add(&url_history, kept[i]);
        mem_free(kept[i]);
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
