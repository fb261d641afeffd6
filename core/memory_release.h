// How the caches give memory back: each registers one hook that can trim
// it, drop one entry or empty it; and the generic least-recently-used list.
#ifndef ZIVRA_CORE_MEMORY_RELEASE_H
#define ZIVRA_CORE_MEMORY_RELEASE_H

// Release kinds.
enum {
    MR_TRIM = 0,    // back within the configured limits
    MR_ONE = 1,     // one entry
    MR_ALL = 2,     // every entry not in use
};
// Result bits.
enum {
    MR_FREED = 1,
    MR_EMPTY = 2,
};

typedef int (*memory_release_fn)(int kind);

void add_memory_release_hook(memory_release_fn fn, const char *name);
int release_memory(int kind);
// At shutdown: empties every cache, and stops with an internal error naming
// the caches that keep entries.
void release_all_memory(void);
int memory_release_hook_count(void);

struct lru_item {
    lru_item *newer;
    lru_item *older;
    lru_item *chain_next;
    lru_item **chain_back;
    void *data;
    int bytes;
};

struct lru_cache {
    int (*compare)(void *data, void *key);
    lru_item *top;
    lru_item *bottom;
    int bytes;
    int byte_limit;
    int items;
};

void lru_setup(lru_cache *list, int (*compare)(void *data, void *key), int byte_limit);
void lru_add(lru_cache *list, void *data, lru_item **chain_head, int bytes);
void *lru_oldest(lru_cache *list);
void lru_drop_oldest(lru_cache *list);
void *lru_find(lru_cache *list, void *key, lru_item *chain);

#endif
