// Memory-release hooks: each cache registers one function through which the
// rest of the program asks it to shrink, give up an entry or empty itself.
#ifndef ZIVRA_CORE_MEMORY_RELEASE_H
#define ZIVRA_CORE_MEMORY_RELEASE_H

// Release kinds.
enum {
    release_to_limits = 0, // bring the cache back within its configured limits
    release_one_entry = 1,
    release_everything = 2, // every entry that is not in use
};

// Result bits.
enum {
    released_something = 1,
    released_cache_empty = 2,
};

typedef int (*memory_release_fn)(int kind);

struct memory_release_hook {
    memory_release_hook *next;
    memory_release_hook *prev;
    memory_release_fn function;
    char name[1]; // held inline, as long as the registration's text
};

void add_memory_release_hook(memory_release_fn function, const char *name);
// Calls every hook, newest first; the OR of their results.  0 with no hook.
int release_memory(int kind);
// Shutdown: empties every cache until no hook frees anything, then frees the
// hooks.  A cache that keeps entries is an internal error naming it.
void release_all_memory(void);

// Forgets every hook without calling it (tests only).
void reset_memory_release_for_tests(void);

#endif
