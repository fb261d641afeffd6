// Image objects: made by the graphics formatter for each IMG, drawn by the
// graphics view, given a new source by scripts.
#include "graphics/image_object.h"

#include <cstdio>
#include <initializer_list>

#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/format_entry.h"
#include "format/graphics_format.h"
#include "format/graphics_part.h"
#include "display/text_styles.h"
#include "html/element_stack.h"
#include "graphics/cached_image.h"
#include "html/images.h"
#include "net/object_request.h"
#include "session/frames.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/subresources.h"
#include "session/view_state.h"
#include "terminal/terminal.h"

namespace {

// Builds, draws and frees the object that stands for one image on a page. Creation settles the box
// size, running the decoder on data already at hand until the header is known; drawing then feeds
// more data and shows a frame mark, alt text or the bitmap. The object shares its cached image
// with others and counts itself in refcount, which creation, a change of source and destruction
// keep in step. The casts between placed_object and image_object work because head is the first
// member.
void destroy_operation(placed_object *p) { destroy_image_object(reinterpret_cast<image_object *>(p)); }

int mouse_operation(frame_data *frame, placed_object *p, int x, int y, int buttons) {
    return text_run_mouse(frame, p, x, y, buttons);
}

// The mask drops whatever lies above the 24 colour bits, so the driver gets a non-negative int.
device_color device_of(uint32_t rgb) {
    return current_display_driver->map_color(static_cast<int>(rgb & 0xffffff));
}

// Draws a horizontal edge whose middle is in the fill colour, leaving only the corners visible.
// The right end is exclusive: with w = 100 the line colour covers 0 to 25 and 75 to 100. Below 4
// pixels w / 4 is 0 and the entire edge takes the fill colour.
void three_pieces_h(display_driver *d, drawing_surface *s, int x, int y, int w, device_color fill, device_color line) {
    d->hline(s, x, y, x + w / 4, line);
    d->hline(s, x + w / 4, y, x + w - w / 4, fill);
    d->hline(s, x + w - w / 4, y, x + w, line);
}

void three_pieces_v(display_driver *d, drawing_surface *s, int x, int y, int h, device_color fill, device_color line) {
    d->vline(s, x, y + 1, y + h / 4, line);
    d->vline(s, x, y + h / 4, y + h - h / 4, fill);
    d->vline(s, x, y + h - h / 4, y + h - 1, line);
}

// The gap between the box of a missing picture and its alt text.
constexpr int alt_padding = 3;

// States up to 11 have no picture to draw, and the finished bit says that none will follow. The
// same state without that bit means the picture is still loading.
bool no_picture(const cached_image *c) { return c->state <= 11 && (c->state & image_finished); }

void draw_alt_text(drawing_surface *s, image_object *o, int x, int y) {
    if (!o->alt_style || !o->alt || !*o->alt) return;
    int w = o->head.width, h = o->head.height;
    gfx_rect saved;
    // The clip leaves out the outermost pixel on each side, so long text is cut off inside the
    // frame mark instead of running over it.
    if (narrow_clip_area(s, &saved, x + 1, y + 1, x + w - 1, y + h - 1)) {
        int ty = y + (h - o->alt_style->height) / 2;
        // Text taller than the box would start above it: height 10 with a style height of 16 gives
        // y - 3. Starting at y + 1 keeps the top of the letters visible.
        if (ty < y + 1) ty = y + 1;
        draw_styled_text(current_display_driver, s, x + alt_padding, ty, o->alt_style, o->alt, nullptr);
    }
    // The clip is put back on both paths, also when nothing was left to draw in.
    current_display_driver->clip_to(s, &saved);
}

} // namespace

// Picks 0 or 255 for each channel, whichever is farther from the given value. Each subtraction
// clears exactly one byte and cannot borrow from its neighbour: 0x2080ff keeps red and loses green
// and blue, giving 0xff0000.
uint32_t contrast_color(uint32_t color) {
    uint32_t c = 0xffffff;
    if (color & 0x800000) c -= 0xff0000;
    if (color & 0x8000) c -= 0xff00;
    if (color & 0x80) c -= 0xff;
    return c;
}

int image_type_supported(const char *content_type) {
    static const char *const types[] = {"image/png",  "image/x-png", "image/gif",  "image/x-xbitmap",
                                        "image/jpeg", "image/jpg",   "image/jpe",  "image/pjpe",
                                        "image/pjpeg", "image/pjpg", "image/tiff", "image/tif"};
    if (!content_type) return 0;
    for (const char *t : types)
        if (!compare_texts_nocase(t, content_type)) return 1;
    return 0;
}

// Needs current_document and, when a picture is requested, the element stack of the text being
// formatted, since background and alt text style come from its top. The caller gets an object
// whose box is never negative on the path without a request, and whose cimg stays null there.
image_object *create_image_object(graphics_part *, const image_spec *spec) {
    // Measuring passes have no target document of their own: the object
    // always belongs to the document being formatted.
    formatted_document *document = current_document;
    if (!document) internal_error("create_image_object: no document");
    image_object *o = mem_calloc_record(image_object);
    current_image_object = o;
    o->head.ops.mouse = mouse_operation;
    o->head.ops.draw = image_object_draw;
    o->head.ops.destroy = destroy_operation;
    o->link_number = spec->link_index;
    o->link_position = spec->ordinal;
    // Until the line is laid out, y carries a marker for the alignment and not a position.
    if (spec->align == image_align_middle) o->head.y = layout_align_middle_marker;
    if (spec->align == image_align_top) o->head.y = layout_align_top_marker;
    int scale = document->options.image_scale;
    o->head.width = scaled_image_width(scale, spec->width);
    o->head.height = scaled_image_height(scale, spec->height);
    o->id = document->image_counter++;
    o->name = copy_text(spec->name);
    o->alt = copy_text(spec->alt);
    o->src = copy_text(spec->source);
    o->url = copy_text(spec->url);
    o->border = spec->border;
    o->vspace = spec->vspace;
    o->hspace = spec->hspace;
    // A document outside any frame cannot load pictures: its images keep
    // the size the page gave and show nothing.
    if (o->head.width && o->head.height) o->af = request_subresource(document, spec->url);
    if (o->af) {
        // A negative size means that the page gave none, so the layout depends on the size of the
        // picture.
        if (o->head.width < 0 || o->head.height < 0) o->af->size_dependence = 1;
        const unsigned char *bg = top_element()->background_color;
        o->bg_color = static_cast<uint32_t>(bg[0] << 16 | bg[1] << 8 | bg[2]);
        find_or_make_cached_image(o, spec->url, scale);
        // Runs the decoder without a frame while more data waits, and stops as soon as the header
        // gives the size. Pixels are left for drawing, so formatting does not wait for a whole
        // picture.
        while (img_process_download(o, nullptr) == 1 && !(o->cimg->state & image_header_known)) {
        }
        // From here the box follows the cached image, which knows the size after scaling, and no
        // longer the numbers of the spec.
        o->head.width = o->cimg->display_width;
        o->head.height = o->cimg->display_height;
        cached_image *c = o->cimg;
        bool unsized = c->wanted_width < 0 || c->wanted_height < 0;
        if ((o->alt && *o->alt) || (no_picture(c) && unsized)) {
            // A picture that cannot be shown shows its alt text instead,
            // in the look of the text around it.
            o->alt_style = style_from_attributes(top_element());
            // What it declared it would be means nothing once it failed:
            // without a size of the page's own, the box is as large as
            // its alt text, which sits on the line's baseline.
            if (no_picture(c) && unsized) {
                // With a style height of 16 and text 50 wide the box is 56 by 22. Without alt text
                // the width copies the height and gives a 22 by 22 square.
                bool text = o->alt && *o->alt;
                o->head.height = o->alt_style->height + 2 * alt_padding;
                o->head.width = text ? styled_text_width(o->alt_style, o->alt) + 2 * alt_padding : o->head.height;
                // Values from layout_marker_floor up are alignment markers and must survive for
                // the line layout. Other boxes shift by the padding, so that the text inside and
                // not the box edge meets the baseline.
                if (o->head.y < layout_marker_floor) o->head.y = -alt_padding;
            }
        }
        int st = o->cimg->state;
        bool no_document = !o->af->request || !o->af->request->document;
        // The value -1 marks a picture whose source was set later, and it must not be overwritten
        // by an object made afterwards for the same subresource.
        if ((st == 0 || st == 8 || (no_document && o->af->size_dependence)) && o->af->content_dependence != -1)
            o->af->content_dependence = 1;
    } else {
        if (o->head.width < 0) o->head.width = 0;
        if (o->head.height < 0) o->head.height = 0;
    }
    // destroy_image_object looks at links.next to learn whether the object is in a list, so an
    // unlisted one needs a null there.
    if (spec->listed)
        add_to_list(document->images, &o->links);
    else
        o->links.next = o->links.prev = nullptr;
    return o;
}

void image_object_draw(frame_data *frame, placed_object *object, int x, int y) {
    img_draw_image(frame, reinterpret_cast<image_object *>(object), x, y);
}

// Swaps the picture but keeps the box, so no new layout is needed. The old strings are freed
// before the new ones are copied, therefore url and src must not point into the object itself.
void set_image_object_source(image_object *o, const char *url, const char *src, formatted_document *document) {
    current_image_object = o;
    if (o->url) mem_free(o->url);
    o->url = copy_text(url);
    if (o->src) mem_free(o->src);
    o->src = copy_text(src);
    // A box with a zero side never shows or counts a cached image, so only the strings change.
    if (!o->head.width || !o->head.height) return;
    // The old image loses this user before the pointer is cleared. If the request then fails, af
    // and cimg are both null and drawing skips the object.
    if (o->cimg) o->cimg->refcount--;
    o->cimg = nullptr;
    o->af = request_subresource(document, url);
    if (!o->af) return;
    o->af->content_dependence = -1;
    find_or_make_cached_image(o, url, document->options.image_scale);
    if (document->frame) schedule_object_redraw(document->frame, &o->head, 1);
}

// Draws the box outline for each kind. Loading fills the inside, a missing picture gets broken
// edges and a filled inside, and the link kinds leave the inside alone so the picture stays
// visible.
void draw_frame_mark(display_driver *d, drawing_surface *s, int x, int y, int w, int h, device_color fill,
                     device_color line, int kind) {
    if (w <= 0 || h <= 0) internal_error("zero dimension in draw_frame_mark");
    if (kind == frame_mark_no_picture) {
        three_pieces_h(d, s, x, y, w, fill, line);
        if (h > 1) {
            three_pieces_v(d, s, x, y, h, fill, line);
            if (w > 1) d->fill_rect(s, x + 1, y + 1, x + w - 1, y + h - 1, fill);
            three_pieces_v(d, s, x + w - 1, y, h, fill, line);
        }
        three_pieces_h(d, s, x, y + h - 1, w, fill, line);
        return;
    }
    d->hline(s, x, y, x + w, line);
    if (h > 1) {
        d->vline(s, x, y + 1, y + h - 1, line);
        if (w > 1 && kind == frame_mark_loading) d->fill_rect(s, x + 1, y + 1, x + w - 1, y + h - 1, fill);
        d->vline(s, x + w - 1, y + 1, y + h - 1, line);
    }
    d->hline(s, x, y + h - 1, x + w, line);
    // The second ring, one pixel further in, makes the link outline two pixels thick. Its own kind
    // ends the recursion, and the size test keeps w - 2 and h - 2 above zero.
    if (kind == frame_mark_link && w > 2 && h > 2)
        draw_frame_mark(d, s, x + 1, y + 1, w - 2, h - 2, fill, line, frame_mark_link_inner);
}

// Brings the bitmap up to date with newly decoded rows, and does nothing when no rows were added
// or the image is finished or strip_optimized.
void update_bitmap(cached_image *image) {
    if (image->state < 12 || image->state > 15) internal_error("Invalid state in update_bitmap");
    if ((image->state & image_finished) || image->strip_optimized || !image->rows_added) return;
    buffer_to_bitmap(image);
}

void draw_picture(frame_data *frame, image_object *o, int x, int y, device_color fill) {
    cached_image *image = o->cimg;
    if (image->state < 12 || image->state > 15) internal_error("Invalid cimg->state in draw_picture");
    // A null user_marker means that no bitmap exists yet. While decoding goes on it can be made
    // from the buffer; a finished image must already have one.
    if (!image->bmp.user_marker) {
        if (image->state & image_finished) internal_error("Nonexistent bitmap in said cimg->state in draw_picture");
        buffer_to_bitmap(image);
    }
    drawing_surface *s = frame->session->term->drawing_surface;
    display_driver *d = current_display_driver;
    gfx_rect saved;
    if (narrow_clip_area(s, &saved, x, y, x + o->head.width, y + o->head.height)) {
        d->blit_bitmap(s, &image->bmp, x, y);
        // A bitmap smaller than the box leaves two strips. For a 100 by 80 box and a 60 by 50
        // bitmap, this fills x 60 to 100 beside it and the next call the full width from y 50 to
        // 80.
        d->fill_rect(s, x + image->bmp.width, y, x + o->head.width, y + image->bmp.height, fill);
        d->fill_rect(s, x, y + image->bmp.height, x + o->head.width, y + o->head.height, fill);
    }
    d->clip_to(s, &saved);
}

void img_draw_image(frame_data *frame, image_object *o, int x, int y) {
    device_color fill = device_of(o->bg_color);
    device_color line = device_of(contrast_color(o->bg_color));
    if (!o->head.width || !o->head.height || !o->af) return;
    drawing_surface *s = frame->session->term->drawing_surface;
    display_driver *d = current_display_driver;
    current_image_object = o;
    // Decoder callbacks find their image through this global, so it is set before
    // img_process_download runs.
    current_cached_image = o->cimg;
    if (img_process_download(o, frame)) {
        // More data waits and a redraw is scheduled, but the box must still
        // cover what was under it (a scrolled view leaves old pixels there):
        // it shows the picture as it last stood, or the loading frame,
        // without the costly update of a whole bitmap.
        cached_image *image = o->cimg;
        // A picture at its own size takes in the rows of each slice as it
        // goes, so that no step converts the whole picture.
        if (image->state >= 12 && image->state <= 15 && image_rows_update_cheaply(image)) update_bitmap(image);
        if (image->state >= 12 && image->state <= 15 && image->bmp.user_marker)
            draw_picture(frame, o, x, y, fill);
        else
            draw_frame_mark(d, s, x, y, o->head.width, o->head.height, fill, line, frame_mark_loading);
    } else {
        cached_image *image = o->cimg;
        if (image->state <= 11) {
            // The masked bit itself serves as the mark kind: clear gives frame_mark_loading, and
            // set has to equal frame_mark_no_picture.
            draw_frame_mark(d, s, x, y, o->head.width, o->head.height, fill, line, image->state & image_finished);
            if (no_picture(image)) draw_alt_text(s, o, x, y);
        } else if (image->state <= 15) {
            update_bitmap(image);
            draw_picture(frame, o, x, y, fill);
        } else {
            fprintf(stderr, "cimg->state%d\n", image->state);
            internal_error("Invalid state in img_draw_image");
        }
    }
    view_state *vs = frame->vs;
    if (vs && vs->keyboard_highlight && frame->active && vs->cursor_link == o->link_number)
        draw_frame_mark(d, s, x, y, o->head.width, o->head.height, fill, line, frame_mark_link);
    // An area of the image's map chosen by the keys shows its outline.
    if (vs && vs->keyboard_highlight && frame->active && o->image_map && vs->cursor_link >= 0)
        for (int i = 0; i < o->image_map->area_count; i++) {
            const image_map_area &a = o->image_map->areas[i];
            int x1, y1, x2, y2;
            // Area bounds are relative to the box, hence the added x and y. draw_frame_mark
            // rejects an empty rectangle, so area_bounds has to answer false for one.
            if (a.link_index == vs->cursor_link && area_bounds(&a, o->head.width, o->head.height, &x1, &y1, &x2, &y2))
                draw_frame_mark(d, s, x + x1, y + y1, x2 - x1, y2 - y1, fill, line, frame_mark_link);
        }
}

void destroy_image_object(image_object *o) {
    for (char *text : {o->src, o->alt, o->name, o->url})
        if (text) mem_free(text);
    if (o->alt_style) text_style_release(o->alt_style);
    free_image_map_areas(o->image_map);
    if (o->links.next) del_from_list(&o->links);
    // The same test on the box as in set_image_object_source decides whether the object counts as
    // a user of the cached image.
    if (o->head.width && o->head.height && o->cimg) o->cimg->refcount--;
    // Clears the global so that it does not keep pointing at freed memory.
    if (current_image_object == o) current_image_object = nullptr;
    mem_free(o);
}

void img_draw_background(drawing_surface *, void *, int, int, int, int, int, int) {}

void img_free_background(void *image) {
    if (image) mem_free(image);
}
