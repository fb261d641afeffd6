// Remembered inputs of one kind (URLs, searches, file names ...), newest
// first, which input boxes offer and extend.
#ifndef ZIVRA_TERMINAL_INPUT_HISTORY_H
#define ZIVRA_TERMINAL_INPUT_HISTORY_H

#include "core/zivra.h"

constexpr int history_limit = 4096;

struct history_entry {
    history_entry *next;
    history_entry *prev;
    char text[1]; // inline, allocated to its length
};

struct history_list {
    int count;
    list_head entries; // of history_entry, newest first
};

// An empty list; lists are static records of their owners.
#define HISTORY_LIST_INIT(name) {0, {&(name).entries, &(name).entries}}

// Puts a text at the head; an equal older entry goes, and past the limit the
// oldest entries go.  A null list, a null text or an empty text does nothing.
void history_add(history_list *list, const char *text);

// Frees every entry; the list is empty afterwards.
void history_free(history_list *list);

#endif
