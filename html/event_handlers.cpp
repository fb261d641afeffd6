/*
 * Treats an event_handlers record as an array of its text pointers, so freeing, comparing, copying
 * and merging are plain loops up to event_handler_count. A record owns its texts, and copies and
 * merges duplicate them, so two records do not share a string. The listing goes through
 * event_attributes instead, which pairs names with texts in another order.
 */
#include "html/event_handlers.h"

#include "core/zivra.h"

void ensure_event_handlers(event_handlers **slot) {
    if (!*slot) *slot = mem_calloc_record(event_handlers);
}

void free_event_handlers(event_handlers *h) {
    if (!h) return;
    // The loop walks the fields from onmousemove on, so a field added to the record has to be a
    // char pointer and raise event_handler_count.
    char **t = event_handler_texts(h);
    for (int i = 0; i < event_handler_count; i++)
        if (t[i]) mem_free(t[i]);
    mem_free(h);
}

int compare_event_handlers(const event_handlers *a, const event_handlers *b) {
    if (!a && !b) return 0;
    // A NULL record differs from one whose texts are all NULL.
    if (!a || !b) return 1;
    char **x = event_handler_texts(const_cast<event_handlers *>(a));
    char **y = event_handler_texts(const_cast<event_handlers *>(b));
    for (int i = 0; i < event_handler_count; i++)
        if (compare_nullable_texts(x[i], y[i])) return 1;
    return 0;
}

void copy_event_handlers(event_handlers **slot, const event_handlers *source) {
    *slot = nullptr;
    if (!source) return;
    event_handlers *h = mem_calloc_record(event_handlers);
    char **from = event_handler_texts(const_cast<event_handlers *>(source));
    char **to = event_handler_texts(h);
    for (int i = 0; i < event_handler_count; i++) to[i] = copy_text(from[i]);
    *slot = h;
}

int merge_event_handlers(event_handlers **slot, const event_handlers *source) {
    if (!source) return 0;
    ensure_event_handlers(slot);
    int changed = 0;
    char **from = event_handler_texts(const_cast<event_handlers *>(source));
    char **to = event_handler_texts(*slot);
    for (int i = 0; i < event_handler_count; i++) {
        // A text the source lacks leaves the slot's own in place, and an equal one is no change.
        if (!from[i] || (to[i] && !std::strcmp(to[i], from[i]))) continue;
        if (to[i]) mem_free(to[i]);
        to[i] = copy_text(from[i]);
        changed = 1;
    }
    return changed;
}

const event_attribute event_attributes[event_handler_count] = {
    {"onclick", &event_handlers::onclick},         {"ondblclick", &event_handlers::ondblclick},
    {"onmousedown", &event_handlers::onmousedown}, {"onmouseup", &event_handlers::onmouseup},
    {"onmouseover", &event_handlers::onmouseover}, {"onmouseout", &event_handlers::onmouseout},
    {"onmousemove", &event_handlers::onmousemove}, {"onfocus", &event_handlers::onfocus},
    {"onblur", &event_handlers::onblur},           {"onchange", &event_handlers::onchange},
    {"onkeypress", &event_handlers::onkeypress},   {"onkeyup", &event_handlers::onkeyup},
    {"onkeydown", &event_handlers::onkeydown},
};

char *list_event_handlers(const event_handlers *h) {
    // Made before the NULL test, so a missing record gives an empty text.
    char *s = new_growing_string();
    int l = 0;
    if (!h) return s;
    for (const auto &o : event_attributes) {
        const char *t = h->*o.text;
        if (!t) continue;
        if (l) append_text(&s, &l, ", ");
        append_text(&s, &l, o.name);
        append_char(&s, &l, ':');
        append_text(&s, &l, t);
    }
    return s;
}
