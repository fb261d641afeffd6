/*
 * Creates, fills and frees formatted documents and what hangs off them: options, links, anchors,
 * subresources and framesets. A new document starts with marker blocks in place of arrays, is
 * filled by the adding functions during layout, and is taken apart by
 * free_formatted_document_data. Framesets form a tree, filled cell by cell through a cursor kept
 * in each layout, and cloned and freed recursively. Strings are copied on the way in, so each
 * record frees its own. A block too large for the allocator ends the program instead of returning
 * an error.
 */
#include "format/formatted_document.h"

#include <climits>
#include <cmath>

#include "format/placed_object.h"
#include "net/object_request.h"
#include "html/forms.h"
#include "html/event_handlers.h"
#include "format/subresources.h"

namespace {

// new_document_link must use the same step in both of its doubling_room calls, because the
// capacity is computed and not stored.
constexpr int link_growth_step = 64;

// The allocator's limit for one block: a byte size that fits a signed int.
void check_block_size(long long bytes, const char *file, int line) {
    // A negative size is refused too, which lets a caller pass -1 for a count that is already out
    // of range.
    if (bytes < 0 || bytes > INT_MAX) {
        print_error("ERROR: attempting to allocate too large block at %s:%d", file, line);
        restore_terminal_mode();
        std::exit(4);
    }
}

// Frees what the entries own, including nested framesets, but not the block that holds them.
void free_frameset_entries(frameset_layout *f) {
    for (int i = 0; i < f->count; i++) {
        frameset_entry &e = f->entries[i];
        if (e.subframe) free_frameset_description(e.subframe);
        if (e.name) mem_free(e.name);
        if (e.url) mem_free(e.url);
    }
}

// The layout struct already contains one entry, so only count - 1 more are added.
long frameset_bytes(int count) {
    return static_cast<long>(sizeof(frameset_layout)) + static_cast<long>(count - 1) * sizeof(frameset_entry);
}

} // namespace

// Does not return: the terminal is restored first, then the program exits with status 4.
void block_too_large(const char *file, int line) {
    print_error("ERROR: attempting to allocate too large block at %s:%d", file, line);
    restore_terminal_mode();
    std::exit(4);
}

// Works for one document: new_formatted_document takes the sink and clears this, so the next
// document does not inherit it.
settled_line_sink *next_document_line_sink;

formatted_document *new_formatted_document(const format_options *options) {
    formatted_document *d = mem_calloc_record(formatted_document);
    d->line_sink = next_document_line_sink;
    next_document_line_sink = nullptr;
    copy_format_options(&d->options, options);
    // The markers stand for empty arrays, so the code that grows or frees them needs no null test.
    // Replacing one with null would break that.
    d->lines = static_cast<text_line *>(empty_block_marker);
    d->links = static_cast<document_link *>(empty_block_marker);
    d->saved_link_events = static_cast<event_handlers **>(empty_block_marker);
    d->match_positions = static_cast<int *>(empty_block_marker);
    d->match_lengths = static_cast<int *>(empty_block_marker);
    d->selection_start = -1;
    d->press_x = -1;
    d->press_y = -1;
    init_list(d->regions);
    init_list(d->form_fields);
    init_list(d->anchors);
    init_list(d->images);
    init_list(d->redraw_queue);
    return d;
}

// A document still attached to a frame must be detached first.
void free_formatted_document(formatted_document *document) {
    if (document->frame) internal_error("trying to free locked formatted data");
    free_formatted_document_data(document);
    mem_free(document);
}

// Frees what the link owns but not the link itself, which is an element of the document's array.
void free_document_link(document_link *l) {
    if (l->url) mem_free(l->url);
    if (l->target) mem_free(l->target);
    if (l->image_url) mem_free(l->image_url);
    if (l->image_alt) mem_free(l->image_alt);
    // Only two or more runs have a block of their own; with fewer, runs.block must not be passed
    // to mem_free.
    if (l->run_count > 1) mem_free(l->runs.block);
    l->run_count = l->position_count = 0;
    free_event_handlers(l->event_handlers);
}

// Optional: while it is null, teardown skips it.
void (*free_document_script_data_hook)(formatted_document *document) = nullptr;

// Frees the contents and leaves the record to the caller. Members such as title keep their old
// pointers, so this must run only once per document. Null is accepted.
void free_formatted_document_data(formatted_document *d) {
    if (!d) return;
    // The object tree is destroyed first, while the links, fields and lists of the document still
    // exist.
    if (d->root && d->root->ops.destroy) d->root->ops.destroy(d->root);
    d->root = nullptr;
    drop_objreq(&d->request);
    release_subresource_list(&d->subresources);
    if (d->title) mem_free(d->title);
    if (d->frameset) free_frameset_description(d->frameset);
    for (int i = 0; i < d->link_count; i++) free_document_link(&d->links[i]);
    mem_free(d->links);
    for (int i = 0; i < d->saved_link_event_count; i++) free_event_handlers(d->saved_link_events[i]);
    mem_free(d->saved_link_events);
    // Only text mode fills the lines with cells, so graphics mode has none to free.
    if (!graphics_mode) {
        for (int i = 0; i < d->height; i++) free_line_cells(&d->lines[i]);
    }
    mem_free(d->lines);
    forget_open_lines(d);
    free_packed_lines(d);
    if (d->line_first_link) mem_free(d->line_first_link);
    if (d->line_last_link) mem_free(d->line_last_link);
    if (d->options.frame_name) mem_free(d->options.frame_name);
    while (!list_empty(d->form_fields)) {
        list_head *n = static_cast<list_head *>(d->form_fields.next);
        // Each field is unlinked before it is freed, as the list links lie inside the field; the
        // loop then takes the new head.
        del_from_list(n);
        free_form_field(reinterpret_cast<form_field *>(n));
    }
    free_form_field_store(d->field_store);
    d->field_store = nullptr;
    free_list(named_anchor, d->anchors);
    free_line_position_index(d);
    free_list(text_region, d->regions);
    if (d->search_entries) mem_free(d->search_entries);
    if (d->search_line_first) mem_free(d->search_line_first);
    if (d->search_line_last) mem_free(d->search_line_last);
    while (!list_empty(d->redraw_queue)) {
        list_head *n = static_cast<list_head *>(d->redraw_queue.next);
        del_from_list(n);
        mem_free(n);
    }
    if (d->search_text) mem_free(d->search_text);
    if (d->search_line_ends) mem_free(d->search_line_ends);
    if (d->last_search) mem_free(d->last_search);
    mem_free(d->match_positions);
    mem_free(d->match_lengths);
    if (d->refresh_url) mem_free(d->refresh_url);
    if (free_document_script_data_hook) free_document_script_data_hook(d);
    if (d->base_url) mem_free(d->base_url);
    free_event_handlers(d->body_events);
}

subresource *(*request_subresource_hook)(formatted_document *document, const char *url) = nullptr;

// Drops one reference and clears the caller's slot, so a second call on that slot does nothing.
// The entries and their requests go only with the last reference.
void release_subresource_list(subresource_list **slot) {
    subresource_list *l = *slot;
    if (!l) return;
    *slot = nullptr;
    if (--l->reference_count > 0) return;
    while (!list_empty(l->entries)) {
        subresource *s = reinterpret_cast<subresource *>(l->entries.next);
        del_from_list(s);
        drop_objreq(&s->request);
        if (s->url) mem_free(s->url);
        mem_free(s);
    }
    mem_free(l);
}

void copy_format_options(format_options *destination, const format_options *source) {
    *destination = *source;
    // The plain struct copy would leave both sides sharing one name and freeing it twice. The
    // destination's former name is not freed, so it must not own one.
    destination->frame_name = copy_text(source->frame_name);
}

// Returns 0 for equal options and 1 for any difference. Frame names are compared without regard to
// case.
int compare_format_options(const format_options *a, const format_options *b) {
    // Every int from the size up to the refresh switch decides.
    const int *x = &a->width, *y = &b->width;
    // This treats the members from width to auto_refresh as one array of ints. They have to stay
    // adjacent and of type int: a member of another type placed between them would be compared
    // wrongly.
    int n = static_cast<int>(&a->auto_refresh - &a->width) + 1;
    for (int i = 0; i < n; i++)
        if (x[i] != y[i]) return 1;
    if (a->text_color != b->text_color || a->background_color != b->background_color ||
        a->link_color != b->link_color || a->visited_color != b->visited_color)
        return 1;
    if (a->font_size != b->font_size || a->display_images != b->display_images ||
        a->image_scale != b->image_scale || a->aspect_on != b->aspect_on)
        return 1;
    double diff = a->aspect - b->aspect;
    // Aspects within 0.0001 count as equal, so 1.00005 matches 1 and 1.001 does not. The negated
    // test also makes NaN count as different.
    if (!(diff <= 0.0001 && diff >= -0.0001)) return 1;
    if (!a->frame_name && !b->frame_name) return 0;
    if (!a->frame_name || !b->frame_name) return 1;
    return compare_texts_nocase(a->frame_name, b->frame_name) ? 1 : 0;
}

// Returns a cleared link at the end of the array, or null without a document. The pointer is good
// only until a later call grows the array, which may move it.
document_link *new_document_link(formatted_document *d) {
    if (!d) return nullptr;
    // The array is full when the count equals the room computed for it, so the block is enlarged
    // before the new entry is used.
    if (d->link_count == doubling_room(d->link_count, link_growth_step)) {
        long long entries = doubling_room(d->link_count + 1, link_growth_step);
        check_block_size(entries * static_cast<long long>(sizeof(document_link)), __FILE__, __LINE__);
        d->links = static_cast<document_link *>(
            mem_realloc(d->links, static_cast<long>(entries * static_cast<long long>(sizeof(document_link)))));
    }
    document_link *l = &d->links[d->link_count++];
    // Memory from mem_realloc is not assumed to be zero, and free_document_link relies on unused
    // pointers being null.
    std::memset(static_cast<void *>(l), 0, sizeof(*l));
    l->left = INT_MAX;
    l->top = INT_MAX;
    return l;
}

list_head *anchor_marker;

void add_named_anchor(formatted_document *d, const char *name, int x, int y) {
    if (!d) return;
    // The name is stored in the tail of the anchor's own block, so it needs no allocation of its
    // own.
    size_t n = std::strlen(name);
    named_anchor *a = static_cast<named_anchor *>(mem_alloc(static_cast<long>(sizeof(named_anchor) + n)));
    a->x = x;
    a->y = y;
    std::memcpy(a->name, name, n + 1);
    add_to_list(d->anchors, a);
    note_anchor_line(d, a);
    // A marker set to the list head moves to the next anchor added. Later anchors leave it alone,
    // as it no longer equals the head.
    if (anchor_marker == &d->anchors) anchor_marker = reinterpret_cast<list_head *>(a);
}

// With a parent, the new frameset goes into the parent's next free cell; without one it becomes
// the document's root. Null comes back when the parent is full, there is no document, or the
// document already has a root.
frameset_layout *create_frameset_description(formatted_document *d, const frameset_params *spec) {
    frameset_layout *parent = spec->parent;
    int columns = spec->columns, rows = spec->rows;
    const int *column_widths = spec->column_widths, *row_heights = spec->row_heights;
    if (columns <= 0 || rows <= 0) internal_error("zero size of frameset");
    // The product is taken in 64 bits, so large counts do not wrap. A count beyond INT_MAX is
    // passed on as -1, because the byte size could itself overflow.
    long long count = static_cast<long long>(columns) * rows;
    long long bytes = static_cast<long long>(sizeof(frameset_layout)) + (count - 1) * sizeof(frameset_entry);
    check_block_size(count > INT_MAX ? -1 : bytes, __FILE__, __LINE__);
    frameset_layout *f = static_cast<frameset_layout *>(mem_calloc(static_cast<long>(bytes)));
    f->count = static_cast<int>(count);
    f->columns = columns;
    f->rows = rows;
    // Cells are stored row by row: with 3 columns, entry 4 is column 1 of row 1. Missing size
    // lists leave 0.
    for (int i = 0; i < f->count; i++) {
        f->entries[i].width = column_widths ? column_widths[i % columns] : 0;
        f->entries[i].height = row_heights ? row_heights[i / columns] : 0;
    }
    if (parent) {
        add_frameset_entry(parent, f, nullptr, nullptr, -1, -1);
        // A full parent drops the entry; it must not leak then.
        bool placed = false;
        // add_frameset_entry does not report whether it stored anything, so the parent is searched
        // for the new frameset.
        for (int i = 0; i < parent->count; i++)
            if (parent->entries[i].subframe == f) placed = true;
        if (!placed) {
            mem_free(f);
            return nullptr;
        }
        return f;
    }
    if (!d || d->frameset) {
        mem_free(f);
        return nullptr;
    }
    d->frameset = f;
    return f;
}

void add_frame_entry(const frame_params *spec) {
    add_frameset_entry(spec->frameset, nullptr, spec->name, spec->url, spec->margin_width, spec->margin_height);
}

// Fills cells in reading order. With 2 columns and 2 rows, the fourth entry moves fill_row to 2
// and a fifth is dropped without notice. The strings are copied, but the subframe is taken over
// and later freed with this frameset.
void add_frameset_entry(frameset_layout *f, frameset_layout *subframe, const char *name, const char *url,
                        int margin_width, int margin_height) {
    if (f->fill_row >= f->rows) return;
    frameset_entry &e = f->entries[f->fill_row * f->columns + f->fill_column];
    e.subframe = subframe;
    e.name = copy_text(name);
    e.url = copy_text(url);
    e.margin_width = margin_width;
    e.margin_height = margin_height;
    if (++f->fill_column >= f->columns) {
        f->fill_column = 0;
        f->fill_row++;
    }
}

// Copies the whole block, then replaces each owned pointer with a copy of its own, so both trees
// can be freed separately. The fill cursor comes along, and null ends the recursion.
frameset_layout *clone_frameset_description(const frameset_layout *f) {
    if (!f) return nullptr;
    long bytes = frameset_bytes(f->count);
    frameset_layout *c = static_cast<frameset_layout *>(mem_alloc(bytes));
    std::memcpy(static_cast<void *>(c), f, static_cast<size_t>(bytes));
    c->onload = copy_text(f->onload);
    for (int i = 0; i < c->count; i++) {
        frameset_entry &e = c->entries[i];
        e.subframe = clone_frameset_description(f->entries[i].subframe);
        e.name = copy_text(f->entries[i].name);
        e.url = copy_text(f->entries[i].url);
    }
    return c;
}

// Takes null, and frees nested framesets through free_frameset_entries before the block that holds
// them.
void free_frameset_description(frameset_layout *f) {
    if (!f) return;
    free_frameset_entries(f);
    if (f->onload) mem_free(f->onload);
    mem_free(f);
}
