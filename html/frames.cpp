/*
 * Turns frame markup into divisions of the window, or into lines of links where frames are not
 * used. A frameset's size lists are converted to window units against the room it fills, and the
 * layout that html_special returns is kept on the open element, where the FRAME handler looks for
 * it. The handlers work on top_element(), so a tag that has an element of its own must have it
 * pushed before its handler runs. Attribute texts and size arrays belong to the handler and are
 * freed after the last call that uses them.
 */
#include "html/frames.h"

#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/url.h"

#include <cstdlib>
#include <vector>

// Reads each entry as a size or, for "*", as a negative weight; then shares spare room among the
// weighted entries or scales all sizes to fit; then raises zeros. An empty list still gives one
// entry, since the loop stores before it looks for a comma.
void parse_frame_sizes(const char *list, int total, int pixel_unit, int **sizes, int *count) {
    int *a = static_cast<int *>(empty_block_marker);
    int n = 0;
    const char *p = list;
    for (;;) {
        while (is_html_space(static_cast<unsigned char>(*p))) p++;
        char *stop;
        unsigned long number = std::strtoul(p, &stop, 10);
        // The cap also catches a negative number, which strtoul wraps to a huge value: "-5"
        // becomes 10000.
        if (number > 10000) number = 10000;
        // A bare "*" weighs 1. Pixels round to the nearest unit, a half going down: at 10 pixels
        // to a column, 15 gives 1 and 16 gives 2.
        long v;
        if (*stop == '%')
            v = static_cast<long>(number) * total / 100;
        else if (*stop == '*')
            v = number ? -static_cast<long>(number) : -1;
        else
            v = (static_cast<long>(number) + (pixel_unit - 1) / 2) / pixel_unit;
        if (n >= 0x7FFFFFFF / static_cast<int>(sizeof(int)) - 1) too_large_block(__FILE__, __LINE__);
        a = static_cast<int *>(mem_realloc(a, static_cast<long>(sizeof(int)) * (n + 1)));
        a[n++] = static_cast<int>(v);
        const char *comma = std::strchr(stop, ',');
        if (!comma) break;
        p = comma + 1;
    }
    long needed = 0;
    int relative = 0;
    std::vector<long> weight(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++) {
        // Starred and zero entries claim one unit each, so the spare room is what remains after
        // every entry has something.
        needed += a[i] > 0 ? a[i] : 1;
        if (a[i] < 0) relative = 1, weight[static_cast<size_t>(i)] = -static_cast<long>(a[i]);
        if (a[i] <= 0) a[i] = 1;
    }
    // In text mode one unit is set aside between each two neighbours; the sizes themselves do not
    // include it.
    if (!graphics_mode) needed += n - 1;
    if (total > needed && relative) {
        // "100,*,2*" over 80 text columns starts as 10, 1, 1 and needs 14 with the two gaps; the
        // 66 spare are shared 22 to 44, giving 10, 23, 45.
        long extra = total - needed, sum = 0;
        for (long w : weight) sum += w;
        long left = extra;
        for (int i = 0; i < n; i++) {
            long add = weight[static_cast<size_t>(i)] * extra / sum;
            a[i] += static_cast<int>(add);
            left -= add;
        }
        // Division loses less than one unit per weighted entry, so one pass places the rest.
        for (int i = 0; i < n && left > 0; i++)
            if (weight[static_cast<size_t>(i)]) a[i]++, left--;
    } else {
        // Without weights, or without room, all sizes are scaled to fill the total: "100,100" over
        // 80 text columns starts as 10, 10, becomes 39, 39, and the missing unit makes it 40, 39.
        long s = 0;
        for (int i = 0; i < n; i++) s += a[i];
        long e = needed - total, after = 0;
        for (int i = 0; i < n; i++) {
            a[i] = static_cast<int>(a[i] * (s - e) / s);
            after += a[i];
        }
        long r = e - (s - after);
        // r is negative while units are missing and positive while there are too many. Shrinking
        // stops at 1, so a round that changes nothing must end the loop.
        while (r) {
            int changed = 0;
            for (int i = 0; i < n && r; i++) {
                if (r < 0) a[i]++, r++, changed = 1;
                if (r > 0 && a[i] > 1) a[i]--, r--, changed = 1;
            }
            if (!changed) break;
        }
    }
    for (int i = 0; i < n; i++) {
        // Scaling can round a small entry down to 0; the unit it gets comes from the largest
        // entry, which keeps the sum.
        if (a[i]) continue;
        a[i] = 1;
        int largest = -1;
        for (int j = 0; j < n; j++)
            if (a[j] > 0 && (largest < 0 || a[j] > a[largest])) largest = j;
        if (largest >= 0) a[largest]--;
    }
    *sizes = a;
    *count = n;
}

void handle_frameset_tag(const char *attributes) {
    if (!parse_options->frames || !html_special(special_real_document, nullptr)) return;
    open_element *e = top_element();
    frameset_layout *parent = e->frameset;
    int width = parse_options->width, height = parse_options->height;
    if (parent) {
        // A parent whose cells are all filled has no place for another frameset.
        if (parent->fill_row >= parent->rows) return;
        const frameset_entry &cell = parent->entries[parent->fill_row * parent->columns + parent->fill_column];
        width = cell.width;
        height = cell.height;
    }
    char *cols = attribute_value(attributes, "cols");
    char *rows = attribute_value(attributes, "rows");
    frameset_params params = {parent, 0, 0, nullptr, nullptr};
    // Text mode counts 10 pixels to a column and 16 to a row. A missing list means one entry with
    // all the room.
    parse_frame_sizes(cols ? cols : "100%", width, graphics_mode ? 1 : 10, &params.column_widths, &params.columns);
    parse_frame_sizes(rows ? rows : "100%", height, graphics_mode ? 1 : 16, &params.row_heights, &params.rows);
    frameset_layout *layout = static_cast<frameset_layout *>(html_special(special_frameset, &params));
    e->frameset = layout;
    if (layout) {
        if (layout->onload) mem_free(layout->onload);
        layout->onload = attribute_value(attributes, "onload");
    }
    mem_free(params.column_widths);
    mem_free(params.row_heights);
    if (cols) mem_free(cols);
    if (rows) mem_free(rows);
}

void handle_frame_tag(const char *attributes) {
    open_element *e = top_element();
    char *src = attribute_url_value(attributes, "src");
    char *url = src ? resolve_relative_url(e->base_url, src) : copy_text("");
    if (src) mem_free(src);
    if (!url) return;
    char *name = attribute_value(attributes, "name");
    if (!name || !*name) {
        if (name) mem_free(name);
        name = copy_text(url);
    }
    // Without a layout to fill, the frame stays reachable as a link.
    if (!parse_options->frames || !e->frameset) {
        put_link_line("Frame: ", name, url, "");
    } else if (html_special(special_real_document, nullptr)) {
        frame_params params = {e->frameset, name, url, number_attribute(attributes, "marginwidth"),
                               number_attribute(attributes, "marginheight")};
        html_special(special_frame, &params);
    }
    mem_free(name);
    mem_free(url);
}

void handle_iframe_tag(const char *attributes) {
    char *src = attribute_url_value(attributes, "src");
    if (!src) return;
    char *name = attribute_value(attributes, "name");
    if (name && *name)
        put_link_line("IFrame: ", name, src, parse_options->frame_name);
    else
        put_link_line("", "IFrame", src, parse_options->frame_name);
    if (name) mem_free(name);
    mem_free(src);
}

void handle_noframes_tag(const char *) {
    if (!parse_options->frames) return;
    open_element *e = top_element();
    // The content is for browsers without frames. The stop mark keeps end tags inside it from
    // closing elements outside.
    e->invisible = 1;
    e->stop_mark = stop_here;
}

void handle_link_tag(const char *attributes) {
    if (char *type = attribute_value(attributes, "type")) {
        // Style sheets are for the layout, not for the reader.
        int css = !compare_bytes_nocase(type, "text/css", std::strlen(type) < 8 ? std::strlen(type) + 1 : 8);
        mem_free(type);
        if (css) return;
    }
    char *href = attribute_url_value(attributes, "href");
    if (!href) return;
    char *label = attribute_value(attributes, "rel");
    if (!label) label = attribute_value(attributes, "rev");
    if (!label) label = copy_text(href);
    if (char *title = attribute_value(attributes, "title")) {
        concat_text(&label, ": ");
        concat_text(&label, title);
        mem_free(title);
    }
    if (compare_texts_nocase(label, "STYLESHEET") && compare_texts_nocase(label, "made") &&
        compare_texts_nocase(label, "SHORTCUT ICON"))
        put_link_line("Link: ", label, href, top_element()->base_target);
    mem_free(label);
    mem_free(href);
}
