/*
 * Manages the owned script texts of an element by walking its record as an array of thirteen
 * pointers. Readers take either a NULL record or one with absent texts, while writers allocate the
 * record before filling it. Each stored text is a separate copy, so freeing one record leaves
 * another's texts intact.
 */
#include "session/event_handlers.h"

#include "core/zivra.h"

namespace {

char *const *texts_of(const event_handlers *e) { return &e->onmousemove; }

struct listed_handler {
    const char *name;
    int index;  // in record order
};
// The order in which descriptions list them.
constexpr listed_handler listing_order[event_handler_count] = {
    {"onclick", 5},   {"ondblclick", 6}, {"onmousedown", 3}, {"onmouseup", 4},   {"onmouseover", 1},
    {"onmouseout", 2}, {"onmousemove", 0}, {"onfocus", 8},    {"onblur", 7},      {"onchange", 9},
    {"onkeypress", 10}, {"onkeyup", 11},   {"onkeydown", 12}};

} // namespace

// Walking the record as an array relies on this: a field added without raising the count, or one
// that is not a pointer, stops the build.
static_assert(sizeof(event_handlers) == event_handler_count * sizeof(char *));

void ensure_event_handlers(event_handlers **slot) {
    if (!*slot) *slot = mem_calloc_record(event_handlers);
}

void free_event_handlers(event_handlers *h) {
    if (!h) return;
    char **t = event_handler_texts(h);
    for (int i = 0; i < event_handler_count; i++)
        if (t[i]) mem_free(t[i]);
    mem_free(h);
}

int compare_event_handlers(const event_handlers *a, const event_handlers *b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    char *const *x = texts_of(a);
    char *const *y = texts_of(b);
    for (int i = 0; i < event_handler_count; i++) {
        // Absent matches only absent, so a NULL text and an empty one differ.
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
    char **to = event_handler_texts(e);
    for (int i = 0; i < event_handler_count; i++) to[i] = copy_text(from[i]);
    *slot = e;
}

// Texts in the source replace those in the slot, and absent ones leave the slot's text alone. The
// result is 1 only if some text really changed, though an empty slot gains a record even when the
// source holds no texts.
int merge_event_handlers(event_handlers **slot, const event_handlers *source) {
    if (!source) return 0;
    ensure_event_handlers(slot);
    char *const *from = texts_of(source);
    char **to = event_handler_texts(*slot);
    int changed = 0;
    for (int i = 0; i < event_handler_count; i++) {
        if (!from[i] || (to[i] && !std::strcmp(to[i], from[i]))) continue;
        if (to[i]) mem_free(to[i]);
        to[i] = copy_text(from[i]);
        changed = 1;
    }
    return changed;
}

// The caller owns the result, which is an empty text for NULL. Clicking and key-up scripts a and b
// give "onclick:a, onkeyup:b".
char *list_event_handlers(const event_handlers *h) {
    char *s = new_growing_string();
    int l = 0;
    if (!h) return s;
    char *const *t = texts_of(h);
    for (const listed_handler &e : listing_order) {
        if (!t[e.index]) continue;
        if (l) append_text(&s, &l, ", ");
        append_text(&s, &l, e.name);
        append_char(&s, &l, ':');
        append_text(&s, &l, t[e.index]);
    }
    return s;
}
