// A function run on a stack of its own inside the program's one thread: the
// caller resumes it, it runs until it yields or returns, and the caller goes
// on where it left off.  Long work (the layout of a big page) uses it to give
// way to the event loop without keeping its state in records.
#ifndef ZIVRA_CORE_COROUTINE_H
#define ZIVRA_CORE_COROUTINE_H

#include <cstddef>

struct coroutine;

// Enough for the deepest layout the formatter allows; only the pages touched
// cost memory.
constexpr size_t coroutine_default_stack = 16u << 20;

// Null when no stack can be had.  The function starts at the first resume.
coroutine *coroutine_create(void (*fn)(void *data), void *data, size_t stack_bytes = coroutine_default_stack);
// Runs it until it yields (1) or returns (0).  Refused (-1) from inside a
// coroutine (one level only: a coroutine never starts another) and once it
// has returned.
int coroutine_resume(coroutine *c);
// From inside a coroutine: back to the one who resumed it; returns when it
// is resumed again.  Refused (-1) outside a coroutine.
int coroutine_yield(void);
// The coroutine running now, or null on the main stack.
coroutine *current_coroutine(void);
int coroutine_finished(const coroutine *c);
// For one that has returned or never started: its stack holds no frames.
// Freeing one stopped inside its function is an internal error, since the
// objects on its stack would never be released.
void coroutine_free(coroutine *c);

#endif
