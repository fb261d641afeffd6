// A small client of the list editor for the tests: items that hold only a
// name, a manager record over them, and readers of the list's shape.
#ifndef ZIVRA_TESTS_MENUS_LIST_FIXTURE_H
#define ZIVRA_TESTS_MENUS_LIST_FIXTURE_H

#include <cstring>
#include <string>

#include "core/zivra.h"
#include "menus/list_editor.h"

struct named_item {
    list_entry head;
    char *name;
};

inline list_entry named_head = LIST_ENTRY_HEAD_INIT(named_head);

inline list_entry *named_new(void *data) {
    named_item *n = mem_calloc_record(named_item);
    n->name = copy_text(data ? static_cast<const char *>(data) : "");
    return &n->head;
}
inline void named_delete(list_entry *e) {
    if (e == &named_head) return;
    named_item *n = reinterpret_cast<named_item *>(e);
    if (e->next && e->prev) del_from_list(e);
    mem_free(n->name);
    mem_free(n);
}
inline void named_copy(list_entry *s, list_entry *d) {
    d->flags = s->flags;
    d->depth = s->depth;
    named_item *dn = reinterpret_cast<named_item *>(d);
    mem_free(dn->name);
    dn->name = copy_text(reinterpret_cast<named_item *>(s)->name);
}
inline char *named_text(terminal *, list_entry *e, unsigned char) {
    return copy_text(e == &named_head ? "Things" : reinterpret_cast<named_item *>(e)->name);
}
inline list_entry *named_find(list_entry *start, const char *text, int direction) {
    list_entry *e = start;
    do {
        e = direction == 1 ? e->next : e->prev;
        if (e != &named_head && std::strstr(reinterpret_cast<named_item *>(e)->name, text)) return e;
    } while (e != start);
    return nullptr;
}

// Appends at the end; the parent is the nearest earlier item one level up.
inline named_item *named_append(list_manager *lm, const char *name, int depth, int flags) {
    named_item *n = reinterpret_cast<named_item *>(named_new(const_cast<char *>(name)));
    n->head.depth = depth;
    n->head.flags = static_cast<uint8_t>(flags);
    list_entry *x = lm->head->prev;
    while (x->depth >= depth) x = x->parent;
    n->head.parent = x;
    add_to_list_end(*lm->head, &n->head);
    return n;
}

inline void named_free_all(void) {
    while (named_head.next != &named_head) named_delete(named_head.next);
}

inline named_item *named(list_manager *lm, const char *name) {
    for (list_entry *e = lm->head->next; e != lm->head; e = e->next)
        if (!std::strcmp(reinterpret_cast<named_item *>(e)->name, name)) return reinterpret_cast<named_item *>(e);
    return nullptr;
}

// "name/depth" per item in list order, with F for a folder, o when open and
// * when selected.
inline std::string shape(list_manager *lm) {
    std::string s;
    for (list_entry *e = lm->head->next; e != lm->head; e = e->next) {
        if (!s.empty()) s += ' ';
        s += reinterpret_cast<named_item *>(e)->name;
        s += '/' + std::to_string(e->depth);
        if (e->flags & list_item_folder) s += 'F';
        if (e->flags & list_item_open) s += 'o';
        if (e->flags & list_item_selected) s += '*';
    }
    return s;
}

// Empty when every link, depth and parent agrees with the list's rules.
inline std::string shape_faults(list_manager *lm) {
    std::string faults;
    for (list_entry *e = lm->head->next; e != lm->head; e = e->next) {
        std::string name = reinterpret_cast<named_item *>(e)->name;
        if (e->next->prev != e || e->prev->next != e) faults += name + ": broken links; ";
        if (e->depth > e->prev->depth + 1 || (e->depth == e->prev->depth + 1 && e->prev != lm->head &&
                                               !(e->prev->flags & list_item_folder)))
            faults += name + ": deeper than allowed; ";
        list_entry *p = e->prev;
        while (p != lm->head && p->depth >= e->depth) p = p->prev;
        if (e->parent != (e->depth == 0 ? lm->head : p)) faults += name + ": wrong parent; ";
    }
    return faults;
}

// The names of the shown items from the head on, "." for the head.
inline std::string shown(list_manager *lm) {
    std::string s = ".";
    for (list_entry *e = next_visible_item(lm, lm->head); e != lm->head; e = next_visible_item(lm, e))
        s += std::string(" ") + reinterpret_cast<named_item *>(e)->name;
    return s;
}

inline const char *name_of(list_manager *lm, list_entry *e) {
    return e == lm->head ? "." : reinterpret_cast<named_item *>(e)->name;
}

#endif
