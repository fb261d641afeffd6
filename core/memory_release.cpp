/*
 * Asks caches to give memory back through registered hooks and combines their result bits;
 * shutdown repeats the request until nothing more comes free, then forgets the hooks. Separately,
 * the lru functions keep items in age order from top (newest) to bottom (oldest), each also linked
 * into a lookup chain whose head the caller holds. Items only point at the caller's data and never
 * free it.
 */
#include "core/memory_release.h"

#include "core/zivra.h"

namespace {

// name runs on past the struct. The one byte declared here pays for the terminator, so a
// three-letter name needs sizeof plus 3.
struct memory_release_hook {
    memory_release_hook *next;
    memory_release_hook *prev;
    memory_release_fn fn;
    char name[1];
};

list_head hooks = {&hooks, &hooks};

} // namespace

void add_memory_release_hook(memory_release_fn fn, const char *name) {
    size_t n = strlen(name);
    memory_release_hook *h =
        static_cast<memory_release_hook *>(mem_alloc(static_cast<long>(sizeof(memory_release_hook) + n)));
    h->fn = fn;
    memcpy(h->name, name, n + 1);
    add_to_list(hooks, h);
}

// MR_EMPTY in the result means that at least one cache is empty, not that all are.
int release_memory(int kind) {
    int r = 0;
    memory_release_hook *h;
    foreach (memory_release_hook, h, hooks) r |= h->fn(kind);
    return r;
}

int memory_release_hook_count(void) { return list_size(hooks); }

void release_all_memory(void) {
    int any, all;
    // Emptying one cache may release entries of another, so the passes go on until no hook reports
    // MR_FREED.
    do {
        any = 0;
        all = MR_EMPTY | MR_FREED;
        memory_release_hook *h;
        foreach (memory_release_hook, h, hooks) {
            int r = h->fn(MR_ALL);
            any |= r;
            all &= r;
        }
    } while (any & MR_FREED);
    if (!(all & MR_EMPTY) && !list_empty(hooks)) {
        char *names = new_growing_string();
        int l = 0;
        memory_release_hook *h;
        foreach (memory_release_hook, h, hooks)
            if (!(h->fn(MR_ALL) & MR_EMPTY)) {
                if (l) append_text(&names, &l, ", ");
                append_text(&names, &l, h->name);
            }
        internal_error("could not release entries from caches: %s", names);
    }
    free_list(memory_release_hook, hooks);
}

void lru_setup(lru_cache *list, int (*compare)(void *, void *), int byte_limit) {
    list->compare = compare;
    list->top = list->bottom = nullptr;
    list->bytes = 0;
    list->byte_limit = byte_limit;
    list->items = 0;
}

void lru_add(lru_cache *list, void *data, lru_item **chain_head, int bytes) {
    lru_item *e = mem_alloc_array(lru_item, 1);
    e->newer = nullptr;
    e->older = list->top;
    if (list->top)
        list->top->newer = e;
    else
        list->bottom = e;
    list->top = e;
    e->chain_next = *chain_head;
    if (e->chain_next) e->chain_next->chain_back = &e->chain_next;
    // chain_back is the address of the pointer that leads to this item, either the chain head or
    // the previous chain_next, so removal needs no walk. The head must not move while items hang
    // from it.
    e->chain_back = chain_head;
    *chain_head = e;
    e->data = data;
    e->bytes = bytes;
    list->bytes += bytes;
    list->items++;
}

void *lru_oldest(lru_cache *list) { return list->bottom ? list->bottom->data : nullptr; }

// Only the item is freed, so the data must be fetched with lru_oldest beforehand.
void lru_drop_oldest(lru_cache *list) {
    lru_item *e = list->bottom;
    if (!e) internal_error("lru_drop_oldest: empty list");
    list->bytes -= e->bytes;
    list->items--;
    list->bottom = e->newer;
    if (list->bottom)
        list->bottom->older = nullptr;
    else
        list->top = nullptr;
    *e->chain_back = e->chain_next;
    if (e->chain_next) e->chain_next->chain_back = e->chain_back;
    mem_free(e);
}

void *lru_find(lru_cache *list, void *key, lru_item *chain) {
    for (lru_item *e = chain; e; e = e->chain_next) {
        if (list->compare(e->data, key)) continue;
        // Every item but the top has a newer neighbour, so e->newer is not null here.
        if (e != list->top) {
            // Unlink from its place in the age order...
            e->newer->older = e->older;
            if (e->older)
                e->older->newer = e->newer;
            else
                list->bottom = e->newer;
            // ...and make it the newest.
            e->newer = nullptr;
            e->older = list->top;
            list->top->newer = e;
            list->top = e;
        }
        return e->data;
    }
    return nullptr;
}
