/*
 * Lays out a stretch of HTML by running the parser with callbacks that write into a text part, and
 * answers the parser's special items on the way. Without a document the run only measures, and
 * results from nested tables are cached under their source range and layout arguments. The current
 * link, margin and pending line break are global state, so a run resets them on entry and restores
 * the margin and first link on exit. Cache keys are pointers into the source text, so the cache
 * must be emptied before that text goes away.
 */
#include "format/part_format.h"

#include "core/charsets.h"
#include "format/table_model.h"
#include "format/text_layout.h"
#include "format/text_lines.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "net/object_request.h"
#include "net/url.h"
#include "format/subresources.h"

int form_control_counter;

namespace {

constexpr int cache_buckets = 4096;

// One measured part with the arguments it was measured for. The entry is linked twice, through
// chain for lookup and through next_all for freeing. y_offset is not kept, so a hit may come from
// a part measured at another height.
struct part_cache_entry {
    part_cache_entry *chain;  // next in the bucket
    part_cache_entry *next_all, *prev_all;
    const char *start, *end;
    int alignment, margin, width, x_offset, first_link_number;
    text_part part;
};

part_cache_entry *cache_bucket[cache_buckets];
part_cache_entry *cache_all;  // every entry, newest first

// Adds the offset to the source address, so one cell tried at several offsets spreads over
// neighbouring buckets: address 8190 with offset 5 gives 8195 % 4096 = 3.
size_t bucket_of(const char *start, int x_offset) {
    return (reinterpret_cast<uintptr_t>(start) + static_cast<uintptr_t>(static_cast<intptr_t>(x_offset))) %
           cache_buckets;
}

} // namespace

// A control met while only measuring waits in the part's own list (freed with
// the part); in a real document it gets its number and its default text in the
// document's code page, a text area's line ends made plain.
void register_form_field(formatted_document *d, list_head &measured, form_field *f) {
    if (!d) {
        add_to_list(measured, f);
        return;
    }
    f->document_number = form_control_counter++;
    if ((f->type == field_text || f->type == field_password || f->type == field_textarea) && f->default_value) {
        char *converted = convert_text(document_xlat, f->default_value,
                                       static_cast<int>(std::strlen(f->default_value)), parse_options);
        // The converted text is a growing one with room to spare: a value
        // the conversion leaves as it was keeps its own block.
        if (converted && !std::strcmp(converted, f->default_value)) {
            mem_free(converted);
        } else if (converted) {
            set_field_text(f, &form_field::default_value, converted);
        }
        if (f->type == field_textarea) {
            // The rewrite works in place because out never gets ahead of in. The text "a\r\nb\rc"
            // becomes "a\nb\nc": a pair shrinks to one character and a lone return is replaced.
            char *out = f->default_value;
            for (const char *in = f->default_value; *in; in++) {
                if (*in == '\r') {
                    *out++ = '\n';
                    if (in[1] == '\n') in++;
                } else {
                    *out++ = *in;
                }
            }
            *out = 0;
        }
    }
    add_to_list(d->form_fields, f);
}

open_element *open_part_element(int alignment, int margin, int width) {
    push_open_element();
    open_element *own = top_element();
    // The mark stays on while the part's HTML is parsed; format_html_part sets it back to
    // stop_none just before it removes the element.
    own->stop_mark = stop_part_base;
    own->tag_name_length = 0;
    own->para.align = alignment;
    own->para.left_margin = margin;
    own->para.right_margin = margin;
    own->para.width = width;
    own->para.list_level = 0;
    own->para.list_counter = 0;
    own->para.list_style &= ~list_style_ordered_from_zero;
    own->para.definition_margin = 0;
    return own;
}

// Accepts null. Each control is unlinked before it is freed, because the list links lie inside the
// control itself.
void free_text_part(text_part *p) {
    if (!p) return;
    if (p->spaces) mem_free(p->spaces);
    while (!list_empty(p->measured_fields)) {
        form_field *f = static_cast<form_field *>(p->measured_fields.next);
        del_from_list(f);
        free_form_field(f);
    }
    mem_free(p);
}

text_part *copy_text_part(const text_part *p) {
    // The plain struct copy also takes over the spaces pointer and the list head. Both are reset
    // at once, or two parts would free the same buffer and the copy's list would still lead into
    // the original's.
    text_part *c = mem_calloc_record(text_part);
    *c = *p;
    c->spaces = nullptr;
    c->spaces_length = 0;
    c->spaces_capacity = 0;
    init_list(c->measured_fields);
    return c;
}

void reset_table_part_cache(void) {
    for (auto &b : cache_bucket) b = nullptr;
    cache_all = nullptr;
    forget_table_ends();
}

// Frees the entries through the list of all entries, so the buckets can simply be emptied first.
// The remembered table ends and scans go too, as they are keyed by the same source addresses.
void clear_table_part_cache(void) {
    forget_table_ends();
    for (auto &b : cache_bucket) b = nullptr;
    while (cache_all) {
        part_cache_entry *e = cache_all;
        cache_all = e->next_all;
        mem_free(e);
    }
}

namespace {

// The result points into the cache entry: it holds until the cache is cleared and is not the
// caller's to free. Callers take the sizes or a copy.
const text_part *cached_part(const char *start, const char *end, int alignment, int margin, int width,
                             int x_offset, int first_link_number) {
    for (part_cache_entry *e = cache_bucket[bucket_of(start, x_offset)]; e; e = e->chain)
        if (e->start == start && e->end == end && e->alignment == alignment && e->margin == margin &&
            e->width == width && e->x_offset == x_offset && e->first_link_number == first_link_number)
            return &e->part;
    return nullptr;
}

void take_sizes(const text_part *p, part_sizes *s) {
    *s = {p->widest, p->natural_width, p->lines_used, p->link_counter, p->met_table};
}

} // namespace

int measure_html_part(const char *start, const char *end, int alignment, int margin, int width, int x_offset,
                      int y_offset, int first_link_number, part_sizes *sizes) {
    if (const text_part *c = cached_part(start, end, alignment, margin, width, x_offset, first_link_number)) {
        take_sizes(c, sizes);
        return 1;
    }
    // A part laid out here is stored in the cache by format_html_part itself when the nesting is
    // deep enough, so the next call with the same arguments ends at the lookup above.
    text_part *p = format_html_part(start, end, alignment, margin, width, nullptr, x_offset, y_offset, nullptr,
                                    first_link_number);
    if (!p) return 0;
    take_sizes(p, sizes);
    free_text_part(p);
    return 1;
}

// The returned part belongs to the caller and is freed with free_text_part, also after a cache
// hit, which yields a copy. A run with a document skips the cache, since it has to write its text,
// links and fields.
text_part *format_html_part(const char *start, const char *end, int alignment, int margin, int width,
                            formatted_document *d, int x_offset, int y_offset, const char *header,
                            int first_link_number) {
    // Tables make parts nest, so the enclosing part's values are saved here and put back at the
    // end. The cached return below comes before either one is changed and needs no restoring.
    int saved_first_link = first_link_to_check;
    int saved_margin = part_margin;
    if (!d) {
        if (const text_part *c = cached_part(start, end, alignment, margin, width, x_offset, first_link_number))
            return copy_text_part(c);
    }
    if (y_offset < 0) internal_error("format_html_part: ys == %d", y_offset);
    if (d) {
        text_region *r = mem_calloc_record(text_region);
        r->x = x_offset;
        r->y = y_offset;
        // Outside tables the region has no right limit. Inside one it ends with the cell, which
        // keeps the search index from reading on into the next column.
        r->width = table_nesting_level > 0 ? width : 2147483647;
        add_to_list(d->regions, r);
    }
    first_link_to_check = d ? d->link_count : 0;
    anchor_marker = d ? &d->anchors : nullptr;
    part_margin = margin;
    clear_current_link_state();
    pending_line_break_absorbed = 1;

    text_part *p = mem_calloc_record(text_part);
    p->document = d;
    p->x_offset = x_offset;
    p->y_offset = y_offset;
    const unsigned char *bg = top_element()->para.background;
    // The colour bytes are packed with the first one highest: 255, 128, 0 becomes 0xFF8000.
    p->background = static_cast<uint16_t>(nearest_terminal_color(bg[0] << 16 | bg[1] << 8 | bg[2], 8));
    p->link_counter = first_link_number;
    init_list(p->measured_fields);

    open_element *own = open_part_element(alignment, margin, width);
    p->cursor_x = -1;
    p->cursor_y = 0;

    // Only a run with a document outside any table sets flow_part. Cells laid out during it leave
    // the pointer alone, so it keeps naming the enclosing part.
    bool flow = d && !table_nesting_level;
    if (flow) d->flow_part = p;
    parse_part_html(start, end, p, header);
    if (flow) d->flow_part = nullptr;

    // Readers of the sizes can rely on natural_width being at least widest.
    if (p->natural_width < p->widest) p->natural_width = p->widest;
    pending_line_break_absorbed = 0;
    line_breaks_done = 1;
    clear_current_link_state();

    // Elements the HTML left open are removed down to the part's own one. If the stack runs empty
    // first, that element is already gone and the loop has nothing to stop at.
    while (top_element() != own) {
        if (list_empty(html_stack)) internal_error("html stack trashed");
        remove_open_element(top_element());
    }
    own->stop_mark = stop_none;
    remove_open_element(own);

    // The spaces buffer and the measured fields are released before the cache stores its struct
    // copy, so the entry and the returned part share neither.
    if (p->spaces) mem_free(p->spaces);
    p->spaces = nullptr;
    p->spaces_length = p->spaces_capacity = 0;
    if (d && !list_empty(d->regions)) {
        text_region *r = static_cast<text_region *>(d->regions.next);
        r->height = y_offset + p->lines_used - r->y;
    }
    while (!list_empty(p->measured_fields)) {
        form_field *f = static_cast<form_field *>(p->measured_fields.next);
        del_from_list(f);
        free_form_field(f);
    }
    first_link_to_check = saved_first_link;
    part_margin = saved_margin;
    clear_current_link_state();

    // Only measuring runs at nesting level 2 or deeper are kept. At level 1 each pass parses the
    // cell again.
    if (!d && table_nesting_level >= 2) {
        part_cache_entry *e = mem_calloc_record(part_cache_entry);
        e->start = start;
        e->end = end;
        e->alignment = alignment;
        e->margin = margin;
        e->width = width;
        e->x_offset = x_offset;
        e->first_link_number = first_link_number;
        e->part = *p;
        // The copied list head would otherwise still refer to the list head inside p.
        init_list(e->part.measured_fields);
        size_t b = bucket_of(start, x_offset);
        e->chain = cache_bucket[b];
        cache_bucket[b] = e;
        e->next_all = cache_all;
        cache_all = e;
    }
    return p;
}

void parse_part_html(const char *start, const char *end, text_part *p, const char *header) {
    parse_html_range(start, end, text_callback, line_break_callback, html_special, p, header);
}

void *html_special(void *state, int code, void *argument) {
    text_part *p = static_cast<text_part *>(state);
    formatted_document *d = p->document;
    switch (code) {
    case special_anchor:
        // Part coordinates become document coordinates: cursor column 4 in a part at offset 10
        // gives column 14.
        add_named_anchor(d, static_cast<const char *>(argument), p->x_offset + p->cursor_x,
                         p->y_offset + p->cursor_y);
        return nullptr;
    case special_form_field:
        register_form_field(d, p->measured_fields, static_cast<form_field *>(argument));
        return nullptr;
    case special_nowrap:
        // The argument is a number carried in the pointer itself, not an address.
        no_wrap = static_cast<int>(reinterpret_cast<intptr_t>(argument));
        return nullptr;
    default:
        return document_special(d, code, argument);
    }
}

void *document_special(formatted_document *d, int code, void *argument) {
    switch (code) {
    case special_xlat_table:
        return document_xlat;
    case special_real_document:
        return reinterpret_cast<void *>(static_cast<intptr_t>(d ? 1 : 0));
    case special_field_store:
        if (!d) return nullptr;
        // The store is created at the first request and kept in the document, so later requests
        // get the same one. A measuring run gets null.
        if (!d->field_store) d->field_store = new_form_field_store();
        return d->field_store;
    case special_frameset:
        return create_frameset_description(d, static_cast<frameset_params *>(argument));
    case special_frame:
        add_frame_entry(static_cast<frame_params *>(argument));
        return nullptr;
    case special_script:
        if (d) note_script_element(d, static_cast<const char *>(argument));
        return nullptr;
    case special_refresh: {
        refresh_request *r = static_cast<refresh_request *>(argument);
        set_document_refresh(d, r->url, r->delay);
        return nullptr;
    }
    case special_base:
        if (d) set_document_base(d);
        return nullptr;
    default:
        internal_error("html_special: unknown code %d", code);
    }
    return nullptr;
}

// The base address is recorded even when scripts are off. The resolved URL is freed as soon as the
// hook returns, so that pointer is good only during the call. A script without src still sets
// has_scripts.
void note_script_element(formatted_document *d, const char *src) {
    if (!d->base_url) d->base_url = copy_text(top_element()->base_url);
    if (!d->options.scripts) return;
    if (src && d->base_url) {
        char *url = resolve_relative_url(d->base_url, src);
        if (url) {
            request_subresource_hook(d, url);
            mem_free(url);
        }
    }
    d->has_scripts = 1;
}

void set_document_base(formatted_document *d) {
    // The first base address wins; later calls change nothing.
    if (!d->base_url) d->base_url = copy_text(top_element()->base_url);
}

void set_document_refresh(formatted_document *d, const char *url, int delay) {
    // The first refresh that yields an address wins. Without a URL the document's own request
    // address is used; without a request there is no base, and refresh_url stays null.
    if (!d || d->refresh_url) return;
    const char *base = d->request ? d->request->url : nullptr;
    if (url)
        d->refresh_url = base ? resolve_relative_url(base, url) : nullptr;
    else
        d->refresh_url = copy_text(base);
    d->refresh_delay = delay;
}
