// Input histories.
#include "terminal/input_history.h"

#include <cstring>

// Keeps each history free of duplicates and within its limit: history_add copies the text, frees
// any equal entry, puts the copy at the head and then trims from the tail, while count follows
// every change.
void history_add(history_list *list, const char *text) {
    if (!list || !text || !*text) return;
    size_t length = std::strlen(text);
    if (length > 0x7FFFFFF0u) too_large_block(__FILE__, __LINE__);
    history_entry *entry =
        static_cast<history_entry *>(mem_alloc(static_cast<long>(offsetof(history_entry, text) + length + 1)));
    // Copied before the search below, since text may point into the very entry that is about to be
    // freed.
    std::memcpy(entry->text, text, length + 1);

    history_entry *e, *next;
    for (e = static_cast<history_entry *>(list->entries.next); e != static_cast<void *>(&list->entries); e = next) {
        next = e->next;
        if (!std::strcmp(e->text, text)) {
            del_from_list(e);
            mem_free(e);
            list->count--;
        }
    }
    add_to_list(list->entries, entry);
    list->count++;
    while (list->count > history_limit) {
        if (list_empty(list->entries)) internal_error("history is empty");
        history_entry *oldest = static_cast<history_entry *>(list->entries.prev);
        del_from_list(oldest);
        mem_free(oldest);
        list->count--;
    }
}

void history_free(history_list *list) {
    free_list(history_entry, list->entries);
    list->count = 0;
}
