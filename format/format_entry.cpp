/*
 * Runs the formatter once over a source range and leaves the result in the document. The order of
 * steps matters: the head scan completes the header, the header decides the character set, the
 * title is converted with that set, and the root element must be on the stack before layout
 * starts. Layout then goes either to text lines or to the graphics formatter. The run works
 * through globals such as current_document, parse_options and document_xlat, which are reset at
 * the end, and the element stack must be empty before and after, so one run cannot start inside
 * another.
 */
#include "format/format_entry.h"

#include "core/charsets.h"
#include "core/document_charset.h"
#include "format/graphics_format.h"
#include "format/part_format.h"
#include "format/table_model.h"
#include "format/text_layout.h"
#include "format/text_lines.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/head_scan.h"
#include "html/neighbours.h"
#include "net/document_cache.h"
#include "format/link_order.h"

formatted_document *current_document;

namespace {

void set_rgb(unsigned char out[3], int rgb) {
    out[0] = static_cast<unsigned char>(rgb >> 16);
    out[1] = static_cast<unsigned char>(rgb >> 8);
    out[2] = static_cast<unsigned char>(rgb);
}

} // namespace

// Pushes the root element, from which layout takes its alignment, margins and colours. Plain text
// becomes fixed, preformatted and without margins.
void init_element_stack_from_options(const char *url, const format_options *o, int in_subframe) {
    if (!list_empty(html_stack)) internal_error("something on html stack");
    open_element *e = mem_calloc_record(open_element);
    bool plain = o->kind == format_kind_plain_text;
    e->text_flags = plain ? text_fixed : 0;
    e->font_size = 3;
    set_rgb(e->text_color, o->text_color);
    set_rgb(e->background_color, o->background_color);
    set_rgb(e->link_color, o->link_color);
    set_rgb(e->visited_color, o->visited_color);
    e->base_url = new_shared_text(url);
    e->base_target = copy_text(o->frame_name);
    e->para.align = plain ? align_preformatted : align_left;
    int margin = plain ? 0 : o->margin;
    // A frame in a frameset keeps only a margin of 1, while a margin of 0 stays 0. The definition
    // margin below still takes the full option.
    if (in_subframe && margin) margin = 1;
    e->para.left_margin = e->para.right_margin = margin;
    e->para.width = o->width;
    e->para.definition_margin = o->margin;
    set_rgb(e->para.background, o->background_color);
    e->line_breaks = 1;
    e->stop_mark = stop_here;
    add_to_list(html_stack, e);
}

void format_document_source(cached_document *cd, const char *start, const char *end, formatted_document *d,
                            int in_subframe) {
    current_document = d;
    table_layout_hook = layout_html_table;
    reset_table_part_cache();
    parse_options = &d->options;
    d->source_change_counter = cd ? cd->data_change_count : 0;
    document_source_start = start;
    document_source_end = end;

    char *header = new_growing_string();
    int header_length = 0;
    // The cached header goes in first, and the head scan is then handed the same string to extend.
    if (cd && cd->header) append_text(&header, &header_length, cd->header);

    char *title = nullptr, *background = nullptr, *bgcolor = nullptr;
    bool html = d->options.kind == format_kind_html;
    // Only HTML asks for the body's background and colour; for other kinds the null slots tell the
    // scan not to deliver them.
    scan_html_head(start, end, &header, &header_length, &title, html ? &background : nullptr,
                   html ? &bgcolor : nullptr, &d->body_events);

    // A page that names no charset and is valid UTF-8 beyond ASCII is UTF-8:
    // no 8-bit text of any length is likely to be that by chance.
    // (The first call only asks whether one is named: with no terminal code
    // page it builds no table.)
    int assumed = d->options.assumed_code_page, status;
    select_document_charset(header, -1, assumed, nullptr, &status, d->options.hard_assume);
    // A hard assumption by the user switches the guess off. The guess changes only the assumed
    // page, and the call below still reads the header.
    if (status == 1 && !d->options.hard_assume && text_is_utf8(start, static_cast<size_t>(end - start)))
        assumed = codepage_utf8;
    document_xlat = select_document_charset(header, d->options.terminal_code_page, assumed, &d->code_page,
                                            &d->code_page_status, d->options.hard_assume);
    d->options.used_code_page = d->code_page;

    int kind = d->options.kind;
    // The title is converted as HTML whatever the document's kind, so the kind is swapped for this
    // one call and then put back.
    d->options.kind = format_kind_html;
    d->title = title ? convert_text(document_xlat, title, static_cast<int>(std::strlen(title)), &d->options)
                     : copy_text("");
    d->options.kind = kind;
    if (title) mem_free(title);

    init_element_stack_from_options(cd ? cd->url : "", &d->options, in_subframe);
    table_nesting_level = 0;
    form_control_counter = 0;
    reset_form_lookup();

    if (!graphics_mode) {
        open_element *bottom = bottom_element();
        // The returned part is not needed: the lines to keep are in d and are packed further down.
        text_part *p = format_html_part(start, end, bottom->para.align, bottom->para.left_margin, d->options.width,
                                        d, 0, 0, header, 1);
        free_text_part(p);
    }
    if (graphics_mode) format_graphics_root(d, start, end, header, bgcolor);

    mem_free(header);
    if (background) mem_free(background);
    if (bgcolor) mem_free(bgcolor);

    if (!graphics_mode) {
        pack_document_lines(d);
        // Lines the sink took are empty now, but they were written out.
        while (d->height > d->lines_taken && d->lines[d->height - 1].length == 0) {
            free_line_cells(&d->lines[d->height - 1]);
            d->height--;
        }
        // Width is the longest line left after trimming. Lengths 12, 0, 40, 0, 0 with no lines
        // taken give height 3 and width 40; with four lines taken the height stops at 4.
        d->width = 0;
        for (int i = 0; i < d->height; i++)
            if (d->lines[i].length > d->width) d->width = d->lines[i].length;
    }

    free_form_context();
    // Only the root should be left now, so anything remaining after its removal means that layout
    // pushed and removed elements unevenly.
    remove_open_element(bottom_element());
    if (!list_empty(html_stack)) internal_error("html stack not empty after operation");
    d->fill_cell = 7 << 8;
    free_line_position_index(d);
    order_links_by_line(d);
    current_document = nullptr;
    // Pointing back to the defaults keeps parse_options from outliving the document whose options
    // it used.
    parse_options = &default_format_options;
    document_xlat = nullptr;
}
