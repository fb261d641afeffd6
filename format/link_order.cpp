/*
 * Sorts a text document's links by number, removes those without positions unless numbered links
 * are on, and then fills two per-line tables with the first and last link touching each line. The
 * tables point into the links array, so they can be built only after sorting and compaction have
 * fixed each link's place.
 */
#include "format/link_order.h"

#include <algorithm>
#include <climits>

#include "core/event_loop.h"
#include "format/formatted_document.h"

void order_links_by_line(formatted_document *d) {
    if (graphics_mode) return;
    std::sort(d->links, d->links + d->link_count,
              [](const document_link &a, const document_link &b) { return a.number < b.number; });
    if (static_cast<long long>(d->height) * static_cast<long long>(sizeof(document_link *)) > INT_MAX) {
        print_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
        restore_terminal_mode();
        std::exit(4);
    }
    if (d->line_first_link) mem_free(d->line_first_link);
    if (d->line_last_link) mem_free(d->line_last_link);
    d->line_first_link = mem_calloc_array(document_link *, d->height);
    d->line_last_link = mem_calloc_array(document_link *, d->height);
    int kept = 0;
    for (int i = 0; i < d->link_count; i++) {
        document_link &l = d->links[i];
        if (!l.position_count && !d->options.numbered_links) {
            free_document_link(&l);
            continue;
        }
        if (kept != i) d->links[kept] = l;
        kept++;
    }
    d->link_count = kept;
    for (int i = 0; i < d->link_count; i++) {
        document_link *l = &d->links[i];
        if (!l->position_count) continue;
        int lo, hi;
        link_line_span(l, &lo, &hi);
        int top = std::min(d->height - 1, lo), bottom = std::max(0, hi);
        for (int y = std::min(top, bottom); y <= std::max(top, bottom); y++) {
            if (y >= d->height || y < 0) internal_error("link out of screen");
            d->line_last_link[y] = l;
            // Links are visited in number order, so the last slot is overwritten while the first
            // is kept: if links 3 and 5 touch a line, they become its first and last.
            if (!d->line_first_link[y]) d->line_first_link[y] = l;
        }
    }
}
