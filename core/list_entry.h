// The head of every item of an editable list (associations, extensions,
// image-blocking patterns, bookmarks).
#ifndef ZIVRA_CORE_LIST_ENTRY_H
#define ZIVRA_CORE_LIST_ENTRY_H

#include <cstdint>

struct list_entry {
    list_entry *next;
    list_entry *prev;
    uint8_t flags; // 1 folder, 2 open, 4 selected for Move
    int32_t depth; // -1 for the head
    list_entry *parent;
};

// A list's own head: depth -1, flags 0, no parent.
#define LIST_ENTRY_HEAD_INIT(name) {&(name), &(name), 0, -1, nullptr}

#endif
