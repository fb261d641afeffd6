// The hook list; the LRU list of the font cache joins this unit later.
#include "core/memory_release.h"

#include "core/zivra.h"

namespace {
list_head hooks = {&hooks, &hooks};
}

void add_memory_release_hook(memory_release_fn function, const char *name) {
    size_t n = std::strlen(name);
    memory_release_hook *h =
        static_cast<memory_release_hook *>(mem_alloc(static_cast<long>(sizeof(memory_release_hook) + n)));
    h->function = function;
    std::memcpy(h->name, name, n + 1);
    add_to_list(hooks, h);
}

int release_memory(int kind) {
    int result = 0;
    memory_release_hook *h;
    foreach (memory_release_hook, h, hooks)
        result |= h->function(kind);
    return result;
}

void release_all_memory(void) {
    int any, all;
    do {
        any = 0;
        all = ~0;
        memory_release_hook *h;
        foreach (memory_release_hook, h, hooks) {
            int r = h->function(release_everything);
            any |= r;
            all &= r;
        }
    } while (any & released_something);
    if (!(all & released_cache_empty)) {
        char *names = new_growing_string();
        int l = 0;
        memory_release_hook *h;
        foreach (memory_release_hook, h, hooks) {
            if (h->function(release_everything) & released_cache_empty) continue;
            if (l) append_text(&names, &l, ", ");
            append_text(&names, &l, h->name);
        }
        internal_error("could not release entries from caches: %s", names);
    }
    free_list(memory_release_hook, hooks);
}

void reset_memory_release_for_tests(void) { free_list(memory_release_hook, hooks); }
