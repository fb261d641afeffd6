/*
 * A range of HTML is laid out as a graphics part, either to measure it or to build the objects of
 * a document. Both go through format_graphics_part, which sets up the element stack and the
 * layout's global memory, parses with the layout callbacks and trims the result to its sizes.
 * Without a document the objects are thrown away and the sizes may be cached for nested tables.
 * format_graphics_root lays out the whole document, hands the finished area to it and then decides
 * on scrollbars. Formatting can nest, so the margin is restored and the remembered link and
 * attributes are forgotten at the end.
 */
#include <cstring>

#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/part_format.h"
#include "format/text_layout.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"

namespace {

constexpr int scrollbar_width = 12;

// Measured parts of cells inside nested tables, newest first.
struct part_cache_entry {
    part_cache_entry *next;
    // The range is matched by address, not by content, so an entry holds good only while that
    // source text stays in place.
    const char *start, *end;
    int align, margin, width, link_number;
    graphics_part part;
};
part_cache_entry *part_cache;

int max_of(int a, int b) { return a > b ? a : b; }

// The caller gets its own record to free. It carries sizes and counters but no objects, and the
// list head is set up anew because a copied one would still point into the cached record.
graphics_part *copy_of_sizes(const graphics_part *cached) {
    graphics_part *p = mem_calloc_record(graphics_part);
    *p = *cached;
    p->root = nullptr;
    p->line = nullptr;
    p->pending_run = nullptr;
    p->style = nullptr;
    p->wrap = text_wrap_state{};
    init_list(p->form_controls);
    return p;
}

area_object *new_area(background *bg) {
    area_object *a = mem_calloc_record(area_object);
    a->head.ops = area_object_ops;
    a->bg = bg;
    a->lines = static_cast<line_object **>(empty_block_marker);
    return a;
}

} // namespace

background *make_background(const char *color_text) {
    unsigned char rgb[3];
    int color = parse_options->background_color;
    // parse_color returns 0 on success; a missing or unreadable colour falls back to the
    // configured background.
    if (color_text && parse_color(color_text, rgb) == 0) color = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    return new_color_background(color);
}

void free_graphics_part_cache(void) {
    while (part_cache) {
        part_cache_entry *e = part_cache;
        part_cache = e->next;
        // Freeing the record is enough, since its objects and style were released before it was
        // stored.
        mem_free(e);
    }
}

int area_right_edge(const area_object *a) {
    int edge = 0;
    for (int i = 0; i < a->count; i++) {
        const line_object *l = a->lines[i];
        if (!l->count) continue;
        // flush_line places objects from left to right, so the last one marks the line's right
        // end.
        const placed_object *last = l->objects[l->count - 1];
        edge = max_of(edge, l->head.x + last->x + last->width);
    }
    return edge;
}

void pad_area(area_object *a, int width, int minimum_height) {
    a->head.width = width;
    for (int i = 0; i < a->count; i++) a->lines[i]->head.width = width;
    // Empty lines at the end are removed, including a filler from an earlier call, so padding
    // twice does not pile them up. A height of 300 with a minimum of 480 then gets a filler at y =
    // 300, 180 high.
    while (a->count > 0 && a->lines[a->count - 1]->count == 0) {
        line_object *l = a->lines[--a->count];
        a->head.height -= l->head.height;
        l->head.ops.destroy(&l->head);
    }
    if (a->head.height < minimum_height) {
        line_object *l = new_line_object(a->bg);
        l->head.x = 0;
        l->head.y = a->head.height;
        l->head.width = width;
        l->head.height = minimum_height - a->head.height;
        append_line_to_area(a, l);
    }
}

void parse_graphics_part(const char *start, const char *end, graphics_part *p, const char *header) {
    parse_html_range(start, end, graphics_text_callback, graphics_line_break, graphics_html_special, p, header);
    // The pending run's width enters cx here, so this has to come before xmax is taken.
    flush_text_run(p);
    // The unwrapped width of the last line counts like that of every other.
    p->xmax = max_of(p->xmax, p->cx);
    flush_line(p, 0);
}

void release_graphics_part(graphics_part *p) {
    if (p->pending_run) p->pending_run->head.ops.destroy(&p->pending_run->head);
    if (p->line) p->line->head.ops.destroy(&p->line->head);
    if (p->root) p->root->head.ops.destroy(&p->root->head);
    // Cleared pointers make a second call harmless. The part record itself stays with the caller.
    p->pending_run = nullptr;
    p->line = nullptr;
    p->root = nullptr;
    if (p->style) text_style_release(p->style);
    p->style = nullptr;
}

// The caller owns the returned part. With a document it contains the laid-out area; without one
// its root is null and only the sizes and counters are of use.
graphics_part *format_graphics_part(const char *start, const char *end, int align, int margin, int width,
                                    const char *header, int link_number, const char *background_color,
                                    formatted_document *d) {
    if (!d)
        for (part_cache_entry *e = part_cache; e; e = e->next)
            if (e->start == start && e->end == end && e->align == align && e->margin == margin &&
                e->width == width && e->link_number == link_number)
                return copy_of_sizes(&e->part);

    int saved_margin = part_margin;
    part_margin = margin;
    // Nothing may carry over from the text around this part, or its first text could join a
    // foreign link entry or go without a new style.
    forget_last_link();
    forget_last_text_attributes();

    graphics_part *p = mem_calloc_record(graphics_part);
    p->cx = -1;
    p->document = d;
    p->link_counter = link_number;
    init_list(p->form_controls);
    p->root = new_area(make_background(background_color));

    unsigned char rgb[3];
    // Text contrast is worked out from the element's background, so the colour goes onto the
    // element stack as well as into the area, before the part's own element is opened.
    if (background_color && parse_color(background_color, rgb) == 0) {
        open_element *top = top_element();
        std::memcpy(top->background_color, rgb, 3);
        std::memcpy(top->para.background, rgb, 3);
    }

    open_element *own = open_part_element(align, margin, width);

    // A line break before any content would otherwise put a blank line at the top of the part.
    ignore_next_line_break = 1;
    parse_graphics_part(start, end, p, header);
    ignore_next_line_break = 0;
    line_breaks_done = 1;

    // Elements the source left open are closed down to the part's own, so the caller finds its
    // stack as it was.
    while (top_element() != own) {
        if (list_empty(html_stack)) {
            internal_error("html stack trashed");
            break;
        }
        remove_open_element(top_element());
    }
    own->stop_mark = stop_none;

    // The order matters: padding needs the final width, and it can lower the height by dropping
    // empty lines, so y is read after it.
    p->x = max_of(p->x, area_right_edge(p->root));
    pad_area(p->root, p->x, 0);
    p->xmax = max_of(p->xmax, p->x);
    p->y = p->root->head.height;
    remove_open_element(own);

    if (!d) release_graphics_part(p);
    forget_last_text_attributes();
    while (!list_empty(p->form_controls)) {
        form_field *f = static_cast<form_field *>(p->form_controls.next);
        // The field is unlinked before it is freed, because the loop reads the list again.
        del_from_list(f);
        free_form_field(f);
    }
    part_margin = saved_margin;
    forget_last_link();

    if (table_nesting_level > 1 && !d) {
        part_cache_entry *e = mem_calloc_record(part_cache_entry);
        e->start = start;
        e->end = end;
        e->align = align;
        e->margin = margin;
        e->width = width;
        e->link_number = link_number;
        // The copy is taken after the release above, so its object and style pointers are null.
        e->part = *p;
        init_list(e->part.form_controls);
        e->next = part_cache;
        part_cache = e;
    }
    return p;
}

void format_graphics_root(formatted_document *d, const char *start, const char *end, const char *header,
                          const char *bgcolor) {
    int W = d->options.width, H = d->options.height;
    open_element *bottom = bottom_element();
    graphics_part *p = format_graphics_part(start, end, bottom->para.align, bottom->para.left_margin,
                                            W - scrollbar_width, header, 1, bgcolor, d);
    // The sizes are stored before the area is padded to the window, so the scrollbars below go by
    // the content.
    d->width = p->x;
    d->height = p->root->head.height;
    pad_area(p->root, max_of(W, d->width), max_of(H, d->height));
    d->root = &p->root->head;
    // The document owns the area from here on, so it is detached before the rest of the part is
    // released.
    p->root = nullptr;
    release_graphics_part(p);
    mem_free(p);

    d->hscrollbar = d->vscrollbar = 0;
    d->hscrollbar_length = d->vscrollbar_length = 0;
    // One bar takes room and can make the other necessary, hence the repetition. In a 640 by 480
    // window, content of 635 by 500 first needs a vertical bar; that leaves 628 pixels of width,
    // so a horizontal one follows. Bars are only ever switched on, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        if (!d->hscrollbar && d->width > W - scrollbar_width * d->vscrollbar) {
            d->hscrollbar = 1;
            changed = true;
            continue;
        }
        if (!d->vscrollbar && d->height > H - scrollbar_width * d->hscrollbar) {
            d->vscrollbar = 1;
            changed = true;
        }
    }
    // With both bars shown, the corner where they meet belongs to neither: 628 and 468 in the
    // example.
    if (d->hscrollbar) d->hscrollbar_length = W - scrollbar_width * d->vscrollbar;
    if (d->vscrollbar) d->vscrollbar_length = H - scrollbar_width * d->hscrollbar;
    // Parents are set last, when padding has added or removed lines for the final time.
    set_object_parents(d);
}
