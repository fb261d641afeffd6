#include "session/event_handlers.h"

#include "core/zivra.h"

namespace {

char **texts_of(event_handlers *e) { return &e->onmousemove; }
char *const *texts_of(const event_handlers *e) { return &e->onmousemove; }

} // namespace

static_assert(sizeof(event_handlers) == event_handler_count * sizeof(char *));

void ensure_event_handlers(event_handlers **slot) {
    if (!*slot) *slot = mem_calloc_record(event_handlers);
}

void free_event_handlers(event_handlers *record) {
    if (!record) return;
    char **t = texts_of(record);
    for (int i = 0; i < event_handler_count; i++)
        if (t[i]) mem_free(t[i]);
    mem_free(record);
}

int compare_event_handlers(const event_handlers *a, const event_handlers *b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    char *const *x = texts_of(a);
    char *const *y = texts_of(b);
    for (int i = 0; i < event_handler_count; i++) {
        if (!x[i] && !y[i]) continue;
        if (!x[i] || !y[i] || std::strcmp(x[i], y[i])) return 1;
    }
    return 0;
}

void copy_event_handlers(event_handlers **slot, const event_handlers *source) {
    *slot = nullptr;
    if (!source) return;
    event_handlers *e = mem_calloc_record(event_handlers);
    char *const *from = texts_of(source);
    char **to = texts_of(e);
    for (int i = 0; i < event_handler_count; i++) to[i] = copy_text(from[i]);
    *slot = e;
}
