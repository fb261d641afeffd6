/*
 * Turns the special items reported while a page is laid out in graphics mode into objects on the
 * current line: anchors, images and rules; form fields are registered instead. One dispatcher
 * picks the handler by code and passes codes it does not handle on to the document. An image with
 * a client-side map also has its map document requested and, when data is there, scanned into
 * areas whose coordinates are fitted to the image and which refer to document links by index. Hit
 * tests and bounding boxes are later computed from these areas, and both treat their edges alike.
 */
#include <algorithm>
#include <cstring>

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/part_format.h"
#include "format/text_layout.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/image_maps.h"
#include "html/images.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "html/event_handlers.h"
#include "format/subresources.h"
#include "terminal/message_box.h"
#include "terminal/menu.h"

namespace {

// The name lives in the object's own block: n extra bytes on top of the struct, whose name array
// provides the place for the NUL. Pending text is flushed first so that the anchor comes after it
// on the line.
void place_anchor(graphics_part *p, const char *name) {
    size_t n = std::strlen(name);
    anchor_object *a = static_cast<anchor_object *>(mem_calloc(static_cast<long>(sizeof(anchor_object) + n)));
    a->head.ops = anchor_object_ops;
    std::memcpy(a->name, name, n + 1);
    flush_text_run(p);
    add_to_line(p, &p->line, &a->head);
}

// The seven event texts of an area; NULL when it has none.
event_handlers *map_area_events(const map_link *l) {
    struct {
        const char *text;
        char *event_handlers::*slot;
    } texts[] = {{l->onclick, &event_handlers::onclick},         {l->ondblclick, &event_handlers::ondblclick},
                 {l->onmousedown, &event_handlers::onmousedown}, {l->onmouseup, &event_handlers::onmouseup},
                 {l->onmouseover, &event_handlers::onmouseover}, {l->onmouseout, &event_handlers::onmouseout},
                 {l->onmousemove, &event_handlers::onmousemove}};
    event_handlers *h = nullptr;
    for (auto &t : texts)
        if (t.text) {
            // Reached only for a text that exists, so an area without events leaves h null. The
            // texts are copied because read_image_map frees the scan's blocks before it returns.
            ensure_event_handlers(&h);
            h->*t.slot = copy_text(t.text);
        }
    return h;
}

void append_area(image_map *map, const image_map_area &area) {
    int n = map->area_count;
    // No capacity is stored: n & (n - 1) is zero just for 0 and powers of two, and there the room
    // doubles. The third area (n = 2) makes room for 4, the fourth (n = 3) finds it ready.
    if ((n & (n - 1)) == 0) {
        long want = n ? 2L * n : 1;
        if (want > 0x1FFFFFFE / static_cast<long>(sizeof(image_map_area))) block_too_large(__FILE__, __LINE__);
        map->areas = static_cast<image_map_area *>(
            mem_realloc(map->areas ? map->areas : empty_block_marker, want * static_cast<long>(sizeof(image_map_area))));
    }
    // The coordinates pointer is copied with the struct, so from here on the map owns that array.
    map->areas[map->area_count++] = area;
}

// The client-side map of an image from the map document, when that has
// arrived; NULL otherwise.
image_map *read_image_map(graphics_part *p, image_spec *spec, placed_object *image) {
    formatted_document *d = p->document;
    char *name = take_url_fragment(spec->map_url);
    // Gives name a block of its own in either case, so that it can be freed at the end without a
    // test.
    if (!name) name = copy_text("");
    image_map *map = nullptr;
    subresource *sub = request_subresource_hook(d, spec->map_url);
    objreq *rq = sub ? sub->request : nullptr;
    const char *start, *end;
    if (rq && rq->document && (rq->state == 1 || rq->state == -2 || rq->state == -3) &&
        !get_received_data(rq, &start, &end) && start != end) {
        // Records the change count of the data about to be read, for comparison with a later
        // count.
        sub->content_dependence = 1;
        sub->content_counter = rq->document->data_change_count;
        menu_entry *menu = nullptr;
        owned_blocks *blocks = nullptr;
        open_element *top = top_element();
        if (!scan_image_map(rq->document->header, start, end, name, &menu, &blocks, top->base_url, top->base_target,
                            d->options.terminal_code_page, d->options.assumed_code_page, d->options.hard_assume, 1)) {
            map = mem_calloc_record(image_map);
            for (const menu_entry *m = menu; m && m->text; m++) {
                const map_link *l = static_cast<const map_link *>(m->action_data);
                int shape = area_shape_of(l->shape);
                // Skipped before a link is made, so an unknown shape leaves no link without an
                // area.
                if (shape < 0) continue;
                image_map_area area{};
                area.shape = shape;
                area.coordinates = parse_area_coordinates(l->coords, image->width, image->height,
                                                          d->options.image_scale, &area.coordinate_count);
                // Stays -1, meaning no link, when new_document_link gives none. Otherwise the new
                // link is the last in the document, so with a link_count of 7 the index is 6.
                area.link_index = -1;
                document_link *link = new_document_link(d);
                if (link) {
                    link->kind = link_hyperlink;
                    link->url = copy_text(l->url);
                    link->target = copy_text(l->target);
                    link->image_alt = copy_text(l->label);
                    link->image_url = copy_text(spec->url);
                    link->event_handlers = map_area_events(l);
                    area.link_index = d->link_count - 1;
                }
                append_area(map, area);
                // Text after the image never continues an area's link.
                clear_current_link_state();
            }
        }
        // Freed whether or not the scan succeeded, and only after the links have their own copies
        // of the texts.
        if (blocks) owned_blocks_free(blocks);
    }
    mem_free(name);
    return map;
}

} // namespace

void *graphics_html_special(void *state, int code, void *argument) {
    graphics_part *p = static_cast<graphics_part *>(state);
    formatted_document *d = p->document;
    switch (code) {
    case special_anchor:
        place_anchor(p, static_cast<const char *>(argument));
        return nullptr;
    case special_form_field:
        graphics_form_control(p, static_cast<form_field *>(argument));
        return nullptr;
    case special_image:
        place_image(p, static_cast<image_spec *>(argument));
        return nullptr;
    // Ignored in graphics mode, but listed so that the code does not reach document_special.
    case special_nowrap:
        return nullptr;
    case special_rule:
        place_rule(p, static_cast<const horizontal_rule *>(argument));
        return nullptr;
    default:
        return document_special(d, code, argument);
    }
}

void graphics_form_control(graphics_part *p, form_field *f) { register_form_field(p->document, p->form_controls, f); }

void place_image(graphics_part *p, image_spec *spec) {
    document_link *entry = nullptr;
    // While the slot is set, adding an empty text reports the link the current text belongs to, if
    // there is one. The slot points at a local variable and must be cleared before this function
    // returns.
    link_query_slot = &entry;
    add_text_to_run(p, nullptr, 0);
    link_query_slot = nullptr;
    spec->link_index = -1;
    if (entry && p->document) {
        spec->link_index = static_cast<int>(entry - p->document->links);
        // Numbers the pieces of one link from 0: its first piece gets 0, the next 1. This and
        // link_index are set before the hook is called, so the image object can be made from a
        // complete spec.
        spec->ordinal = entry->piece_count++;
        // With several images in one link, the alternative text of the last one replaces the
        // earlier ones.
        if (entry->image_alt) mem_free(entry->image_alt);
        entry->image_alt = copy_text(spec->alt);
    }
    placed_object *image = create_image_object_hook(p, spec);
    if (image) {
        // Text runs and image objects share their layout up to the
        // server-map flag.
        text_run *head = reinterpret_cast<text_run *>(image);
        head->server_map = spec->server_map;
        place_object(p, &head->head);
        // The map is read only now because percentages in its coordinates need the object's width
        // and height. Reading it adds links to the document, so entry must not be used after this.
        if (spec->map_url && p->document) head->image_map = read_image_map(p, spec, &head->head);
    }
    // The address is released even when no object was made, and set to null so that nobody uses or
    // frees it again through spec.
    if (spec->map_url) {
        mem_free(spec->map_url);
        spec->map_url = nullptr;
    }
}

void place_rule(graphics_part *p, const horizontal_rule *rule) {
    line_object *r = new_line_object(nullptr);
    r->head.ops = rule_object_ops;
    r->head.width = rule->width < 0 ? 0 : rule->width;
    r->head.height = rule->size < 0 ? 0 : rule->size;
    open_element *top = top_element();
    const unsigned char *bg = top->background_color, *fg = top->text_color;
    int color;
    // The weighted sum reaches 2295 for white, and 1152 is that of the grey 128, 128, 128. That
    // grey still gets a light rule, while 129, 129, 129 gives 1161 and a black one.
    if (bg[0] + 3 * bg[1] + 5 * bg[2] > 1152) {
        color = 0x000000;
    } else {
        int level = 224;
        // The light grey is 224 unless all three parts of the text colour are brighter; then the
        // largest is used, so text of 230, 240, 250 gives a rule of 250, 250, 250.
        if (fg[0] > 224 && fg[1] > 224 && fg[2] > 224) {
            level = fg[0];
            if (fg[1] > level) level = fg[1];
            if (fg[2] > level) level = fg[2];
        }
        color = level << 16 | level << 8 | level;
    }
    r->bg = new_color_background(color);
    flush_text_run(p);
    add_to_line(p, &p->line, &r->head);
    line_breaks_done = 0;
    p->cx = -1;
}

// Case is ignored. A missing or empty shape counts as a rectangle, and an unknown one gives -1,
// which makes the caller drop the area.
int area_shape_of(const char *text) {
    if (!text || !*text) return area_shape_rect;
    if (!compare_texts_nocase(text, "default")) return area_shape_default;
    if (!compare_texts_nocase(text, "rect")) return area_shape_rect;
    if (!compare_texts_nocase(text, "circle")) return area_shape_circle;
    if (!compare_texts_nocase(text, "poly") || !compare_texts_nocase(text, "polygon")) return area_shape_poly;
    return -1;
}

// Anything that is not a digit separates numbers, so a minus sign is lost, and a fraction is read
// past and dropped. The caller owns the result; without numbers it is the empty marker, which
// mem_free is given like any block.
int *parse_area_coordinates(const char *text, int width, int height, int scale, int *count) {
    int *values = static_cast<int *>(empty_block_marker);
    int n = 0;
    const char *s = text ? text : "";
    for (;;) {
        while (*s && !(*s >= '0' && *s <= '9')) s++;
        if (!*s) break;
        long v = 0;
        while (*s >= '0' && *s <= '9' && v < 10000000) v = v * 10 + (*s++ - '0');
        if (*s == '.') {
            s++;
            while (*s >= '0' && *s <= '9') s++;
        }
        // A percentage is taken of the shorter side and not scaled again: 50% of a 300 by 200
        // image is 100. Plain numbers follow the image scale, so 25 at a scale of 200 becomes 50.
        if (*s == '%' && v < 1000) {
            v = v * (width < height ? width : height) / 100;
            s++;
        } else {
            v = v * scale / 100;
        }
        if ((n & (n - 1)) == 0) {
            long want = n ? 2L * n : 1;
            if (want > 0x1FFFFFFE) block_too_large(__FILE__, __LINE__);
            values = static_cast<int *>(mem_realloc(values, want * static_cast<long>(sizeof(int))));
        }
        values[n++] = static_cast<int>(v);
    }
    *count = n;
    return values;
}

// An area with too few coordinates for its shape contains no point. Rectangles leave out their
// right and bottom edges, while circles include their rim: with radius 5, a point 3 and 4 away
// gives 25 <= 25 and is inside.
int is_in_area(const image_map_area *a, int x, int y) {
    const int *c = a->coordinates;
    int n = a->coordinate_count;
    switch (a->shape) {
    case area_shape_default:
        return 1;
    case area_shape_rect:
        return n >= 4 && x >= c[0] && x < c[2] && y >= c[1] && y < c[3];
    case area_shape_circle: {
        if (n < 3) return 0;
        long dx = c[0] - x, dy = c[1] - y;
        return dx * dx + dy * dy <= static_cast<long>(c[2]) * c[2];
    }
    case area_shape_poly: {
        if (n < 4) return 0;
        int vertices = n / 2, crossings = 0;
        for (int i = 0; i < vertices; i++) {
            long x1 = c[2 * i], y1 = c[2 * i + 1];
            // The last vertex joins the first, so the list need not repeat it. An odd coordinate
            // at the end is ignored.
            int j = (i + 1) % vertices;
            long x2 = c[2 * j], y2 = c[2 * j + 1];
            if (y1 > y2) {
                long t = x1;
                x1 = x2;
                x2 = t;
                t = y1;
                y1 = y2;
                y2 = t;
            }
            // The upper end counts and the lower does not, so a vertex between two edges going
            // down is met once. Level edges never pass, which also keeps the division below from
            // dividing by zero.
            if (y1 <= y && y < y2) {
                // Finds the edge's x at this y in steps of 1/10000. From (0, 0) to (10, 20) at y =
                // 5 the share is 2500 and x is 2. An odd number of edges at or right of the point
                // means inside.
                long cross = x1 + ((y - y1) * 10000 / (y2 - y1)) * (x2 - x1) / 10000;
                if (cross >= x) crossings++;
            }
        }
        return crossings & 1;
    }
    default:
        internal_error("is_in_area: bad shape: %d", a->shape);
    }
    return 0;
}

// Gives the area's box clipped to the image, right and bottom exclusive. The outputs are written
// only when the result is true; a box left empty, such as a rectangle with swapped corners, gives
// false.
bool area_bounds(const image_map_area *a, int width, int height, int *x1, int *y1, int *x2, int *y2) {
    const int *c = a->coordinates;
    int n = a->coordinate_count;
    long left = 0, top = 0, right = width, bottom = height;
    switch (a->shape) {
    case area_shape_default: break;
    case area_shape_rect:
        if (n < 4) return false;
        left = c[0], top = c[1], right = c[2], bottom = c[3];
        break;
    case area_shape_circle:
        if (n < 3) return false;
        left = static_cast<long>(c[0]) - c[2], top = static_cast<long>(c[1]) - c[2];
        // One more because is_in_area counts the rim: centre 10 and radius 5 span 5 to 16
        // exclusive. The polygon case adds one for the same reason.
        right = static_cast<long>(c[0]) + c[2] + 1, bottom = static_cast<long>(c[1]) + c[2] + 1;
        break;
    case area_shape_poly:
        if (n < 4) return false;
        left = right = c[0], top = bottom = c[1];
        for (int i = 0; i + 1 < n; i += 2) {
            left = std::min<long>(left, c[i]), right = std::max<long>(right, c[i]);
            top = std::min<long>(top, c[i + 1]), bottom = std::max<long>(bottom, c[i + 1]);
        }
        right++, bottom++;
        break;
    default: return false;
    }
    left = std::max<long>(left, 0), top = std::max<long>(top, 0);
    right = std::min<long>(right, width), bottom = std::min<long>(bottom, height);
    if (left >= right || top >= bottom) return false;
    *x1 = static_cast<int>(left), *y1 = static_cast<int>(top), *x2 = static_cast<int>(right), *y2 = static_cast<int>(bottom);
    return true;
}

// The links the areas refer to belong to the document and are left alone.
void free_image_map_areas(image_map *map) {
    if (!map) return;
    for (int i = 0; i < map->area_count; i++) mem_free(map->areas[i].coordinates);
    if (map->areas) mem_free(map->areas);
    mem_free(map);
}
