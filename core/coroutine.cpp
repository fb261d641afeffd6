/*
 * Runs a function on its own mapped stack and switches between it and the main stack with
 * ucontext. coroutine_create prepares the context, coroutine_resume swaps into it, and that swap
 * comes back when the function yields or ends; the record's finished flag tells which. The shared
 * running pointer is cleared on every way out of a coroutine, so a resume from inside one and a
 * yield outside one can both be refused.
 */
#include "core/coroutine.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/zivra.h"

#if ZIVRA_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

struct coroutine {
    ucontext_t context;
    ucontext_t caller;
    void (*fn)(void *);
    void *data;
    char *mapping;  // the guard page, then the stack
    size_t mapping_size;
    int started;
    int finished;
    // The address sanitizer follows each switch between stacks.
    void *fake_stack;
    const void *caller_bottom;
    size_t caller_size;
};

namespace {

coroutine *running;

void start_switch(void **fake_stack, const void *bottom, size_t size) {
#if ZIVRA_ASAN
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

void finish_switch(void *fake_stack, const void **bottom, size_t *size) {
#if ZIVRA_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

// makecontext passes only ints: the pointer goes in two halves.
void trampoline(unsigned high, unsigned low) {
    // The pointer 0x7f1234567890 arrives as 0x7f12 and 0x34567890.
    coroutine *c = reinterpret_cast<coroutine *>((static_cast<uintptr_t>(high) << 32) | low);
    finish_switch(nullptr, &c->caller_bottom, &c->caller_size);
    c->fn(c->data);
    // Set before leaving, because coroutine_resume reads it right after its swap to choose between
    // 0 and 1.
    c->finished = 1;
    running = nullptr;
    // A null save tells the sanitizer this stack is done with.
    start_switch(nullptr, c->caller_bottom, c->caller_size);
    // Does not come back. Returning from here instead would end the thread, since uc_link is null.
    setcontext(&c->caller);
}

}  // namespace

coroutine *coroutine_create(void (*fn)(void *), void *data, size_t stack_bytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages, and at least 16 of them: with 4096-byte pages, 100000 becomes 102400 and 5000
    // becomes 65536. The guard page comes on top.
    size_t stack = (stack_bytes + page - 1) / page * page;
    if (stack < 16 * page) stack = 16 * page;
    size_t size = stack + page;
    void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                   -1, 0);
    if (m == MAP_FAILED) return nullptr;
    // Running off the end of the stack faults instead of writing over
    // whatever lies below it.
    if (mprotect(m, page, PROT_NONE)) {
        munmap(m, size);
        return nullptr;
    }
    coroutine *c = mem_calloc_record(coroutine);
    c->fn = fn;
    c->data = data;
    c->mapping = static_cast<char *>(m);
    c->mapping_size = size;
    // makecontext only alters a context that getcontext has already filled in.
    getcontext(&c->context);
    // The usable stack begins one page into the mapping, so that growing down too far runs into
    // the guard page.
    c->context.uc_stack.ss_sp = c->mapping + page;
    c->context.uc_stack.ss_size = stack;
    c->context.uc_link = nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(c);
    makecontext(&c->context, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<unsigned>(p >> 32),
                static_cast<unsigned>(p & 0xffffffffu));
    return c;
}

int coroutine_resume(coroutine *c) {
    if (!c || running || c->finished) return -1;
    c->started = 1;
    running = c;
    void *fake_stack = nullptr;
    start_switch(&fake_stack, c->context.uc_stack.ss_sp, c->context.uc_stack.ss_size);
    swapcontext(&c->caller, &c->context);
    finish_switch(fake_stack, nullptr, nullptr);
    running = nullptr;
    return c->finished ? 0 : 1;
}

int coroutine_yield(void) {
    coroutine *c = running;
    if (!c) return -1;
    running = nullptr;
    start_switch(&c->fake_stack, c->caller_bottom, c->caller_size);
    // Stops here until the next resume. c is still good then, as it lives on the coroutine's own
    // stack.
    swapcontext(&c->context, &c->caller);
    finish_switch(c->fake_stack, &c->caller_bottom, &c->caller_size);
    running = c;
    return 0;
}

coroutine *current_coroutine(void) { return running; }

int coroutine_finished(const coroutine *c) { return c->finished; }

void coroutine_free(coroutine *c) {
    if (!c) return;
    if (c == running) internal_error("freeing the running coroutine");
    if (c->started && !c->finished) internal_error("freeing a coroutine stopped inside its function");
    munmap(c->mapping, c->mapping_size);
    mem_free(c);
}
