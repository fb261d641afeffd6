// Cached images and their decoding state machine: type detection, the
// decoder start, the header, the rows and the end, with the downloaded bytes
// fed in slices so that a large picture never stalls the loop.
#include "graphics/cached_image.h"

#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/zivra.h"
#include "display/dither.h"
#include "display/image_processing.h"
#include "graphics/image_cache.h"
#include "graphics/image_decoders.h"
#include "graphics/image_object.h"
#include "html/neighbours.h"
#include "net/content_types.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/scheduler.h"
#include "session/frame_loading.h"
#include "session/frames.h"
#include "session/subresources.h"

// Raised after a gamma change (the Video options) so that every image is
// converted again.
unsigned image_gamma_stamp;

// img_process_download sets both globals before it calls r3l0ad, type or a decoder. The GIF feed
// is handed bytes and a count but no image, so a new path that feeds decoders has to set them
// first as well.
cached_image *current_cached_image;
image_object *current_image_object;

namespace {

// The largest value of a signed 32-bit int. image_fits measures pixel counts and row lengths
// against it, and header_dimensions_known clamps computed display sizes to it before they are cast
// back to int.
constexpr int64_t block_limit = 0x7fffffff;

// A non-null user_marker means that bmp holds a bitmap the display driver has to free. The marker
// is the image's own address, but here it is tested for presence alone.
bool bitmap_registered(const cached_image *image) { return image->bmp.user_marker != nullptr; }

void mark_registered(cached_image *image, bool on) {
    image->bmp.user_marker = on ? static_cast<void *>(image) : nullptr;
}

// The dither error carried between conversions belongs to the bitmap.
void forget_conversion(cached_image *image) {
    // With both rows gone and rows_converted at zero, the next convert_changed_rows allocates new
    // error rows and starts with no carried error.
    if (image->convert_error_row) mem_free(image->convert_error_row);
    image->convert_error_row = nullptr;
    if (image->convert_error_before_last) mem_free(image->convert_error_before_last);
    image->convert_error_before_last = nullptr;
    image->rows_converted = 0;
}

void free_registered_bitmap(cached_image *image) {
    // This comes before the test for a bitmap, so carried error is dropped even when no bitmap is
    // registered. Clearing the marker at the end makes a second call leave the driver alone.
    forget_conversion(image);
    if (!bitmap_registered(image)) return;
    current_display_driver->free_bitmap(&image->bmp);
    mark_registered(image, false);
}

void forget_changed_rows(cached_image *image) {
    // An empty range is written upside down, top at the height and bottom at zero, so that the
    // plain minimum and maximum in image_rows_changed give the right range from the first row
    // reported.
    image->dirty_top = image->height;
    image->dirty_bottom = 0;
}

void free_gamma_table(cached_image *image) {
    if (image->gamma_table) mem_free(image->gamma_table);
    image->gamma_table = nullptr;
}

void free_picture_buffer(cached_image *image) {
    // A strip-optimized picture is written straight into its bitmap and owns a dither error row;
    // other pictures own a pixel buffer. The flag picks which one is freed, so it must still have
    // its decoding value when this runs.
    if (image->strip_optimized) {
        if (image->dither_error_row) mem_free(image->dither_error_row);
        image->dither_error_row = nullptr;
    } else {
        if (image->buffer) mem_free(image->buffer);
        image->buffer = nullptr;
    }
}

void reset_display_size(cached_image *image) {
    // A negative wanted size means none was given. Until the header is known, a picture of 32 by
    // 32 pixels stands in, scaled like a real one; header_dimensions_known replaces the guess.
    image->display_width =
        image->wanted_width >= 0 ? image->wanted_width : scaled_image_width(static_cast<int>(image->scale), 32);
    image->display_height =
        image->wanted_height >= 0 ? image->wanted_height : scaled_image_height(static_cast<int>(image->scale), 32);
}

// Page data may ask for any size; a picture whose blocks would not fit the
// allocator, or that holds more pixels than any page needs, is refused here
// and ends as a broken image instead of ending (or swamping) the program
// that serves every terminal.
bool image_fits(const cached_image *image) {
    int64_t w = image->width, h = image->height;
    int64_t dw = image->display_width, dh = image->display_height;
    // The positive test comes first because the lines below divide by both heights.
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return false;
    if (!image_pixels_allowed(w, h) || !image_pixels_allowed(dw, dh)) return false;
    // Comparing with a quotient first keeps the product within range. The 8 is the widest pixel
    // the buffer can hold, 16 bits in four channels, so the limit is 268435455 pixels.
    if (w > block_limit / h || w * h > block_limit / 8) return false;
    if (dw > block_limit / dh || dw * dh > block_limit / 8) return false;
    // Dither error rows take 12 bytes a column, three 32-bit values, so the width has a limit of
    // its own besides the one on the pixel count.
    return dw <= block_limit / 12 && w <= block_limit / 12;
}

void background16(const cached_image *image, uint16_t out[3]) {
    srgb_to_display16(&out[0], &out[1], &out[2], static_cast<int>(image->bg_color));
}

// Halves the next slice while one gave far more pixels than a round should
// take, and lets it grow back to the usual size while they are few.
void fit_feed_slice(cached_image *image, int64_t pixels, int slice) {
    if (!image->rows_tracked) return;
    // The slice passed in is the size this round worked with, which is the default while
    // feed_slice is still zero. Between half and twice the target nothing changes, so the size
    // does not swing back and forth.
    if (pixels > 2 * image_slice_pixels && slice > image_min_feed_slice)
        image->feed_slice = slice / 2 > image_min_feed_slice ? slice / 2 : image_min_feed_slice;
    else if (pixels < image_slice_pixels / 2 && slice < image_feed_slice)
        image->feed_slice = slice * 2 < image_feed_slice ? slice * 2 : image_feed_slice;
}

// A null error row means plain rounding. Otherwise dither_continue leaves the error for the next
// row in error_row, which is how strips converted by separate calls join without a seam.
void write_rows(const uint16_t *rows, bitmap *b, int32_t *error_row) {
    if (error_row)
        dither_continue(rows, b, error_row);
    else
        round_rows(rows, b);
}

} // namespace

bool image_pixels_allowed(int64_t width, int64_t height) {
    // Dividing the limit by the height avoids a product that could overflow, and the tests before
    // it rule out a division by zero.
    return width > 0 && height > 0 && width <= max_image_pixels / height;
}

int scaled_image_width(int scale, int size) {
    // Zero and negative sizes pass through unscaled, so a marker such as -1 survives. Positive
    // sizes give at least 1.
    if (size <= 0) return size;
    uint32_t a = display_aspect;
    // The aspect is fixed point with 0x10000 as square. Up to that value the width follows the
    // scale alone: size 32 at scale 150 gives f = 38400 and (1228800 + 12800) / 25600 = 48. Above
    // it the width stretches: aspect 0x20000 at scale 100 gives f = 51200, and 32 becomes 64.
    uint32_t f = a <= 0xFFFF ? static_cast<uint32_t>(scale) * 256 : (static_cast<uint32_t>(scale) * a + 128) >> 8;
    uint32_t r = (static_cast<uint32_t>(size) * f + 12800) / 25600;
    return r < 1 ? 1 : static_cast<int>(r);
}

int scaled_image_height(int scale, int size) {
    if (size <= 0) return size;
    uint32_t a = display_aspect;
    // The counterpart of scaled_image_width: the height stretches when the aspect is below
    // 0x10000. At 0x8000, d is 12800, so size 32 at scale 100 gives (819200 + 6400) / 12800 = 64.
    // From 0x10000 up, d stays 25600 and the height follows the scale alone.
    uint32_t d = a > 0xFFFF ? 25600 : (a * 100 + 128) >> 8;
    // A tiny aspect rounds d down to zero, which would divide by zero below.
    if (!d) d = 1;
    uint32_t r = (static_cast<uint32_t>(size) * 256 * static_cast<uint32_t>(scale) + d / 2) / d;
    return r < 1 ? 1 : static_cast<int>(r);
}

void find_or_make_cached_image(image_object *object, const char *url, int scale) {
    if (!url) internal_error("NULL url as argument offind_or_make_cached_image");
    int ww = object->head.width, wh = object->head.height;
    cached_image *image;
    foreach (cached_image, image, image_cache_list) {
        // Background and wanted size belong to the key because the finished bitmap has both worked
        // into it; the same address on another background needs its own image.
        if (image->bg_color != object->bg_color || strcmp(image->url, url) || image->wanted_width != ww ||
            image->wanted_height != wh)
            continue;
        // Scale and aspect matter only where a dimension has to be derived from them. With both
        // given, one image serves all scales.
        if ((ww < 0 || wh < 0) && (image->scale != static_cast<uint32_t>(scale) || image->aspect != display_aspect))
            continue;
        image->refcount++;
        move_to_front(image_cache_list, image);
        goto done;
    }
    image = mem_calloc_record(cached_image);
    image->refcount = 1;
    image->bg_color = object->bg_color;
    image->url = copy_text(url);
    image->scale = static_cast<uint32_t>(scale);
    image->aspect = display_aspect;
    image->wanted_width = ww;
    image->wanted_height = wh;
    reset_display_size(image);
    // Stands for no document yet. img_process_download finds it different from the document's
    // rewrite_count and goes through r3l0ad, which stores the real count.
    image->cache_count = -1;
    // The state is a set of bits: 8 while a decoder is chosen, 4 once the header is known, 2 when
    // both sizes were given, 1 when finished. So 12 and 14 are pictures being decoded with a known
    // header, and odd values are finished. One given size is not enough for the 2.
    image->state = ww >= 0 && wh >= 0 ? image_size_given : 0;
    add_to_list(image_cache_list, image);
done:
    current_cached_image = image;
    object->cimg = image;
}

// On a match the text is freed and 1 returned; on 0 it still belongs to the caller. A caller must
// not touch content_type after a 1.
int consume_type_match(const char *literal, char *content_type) {
    if (compare_texts_nocase(literal, content_type)) return 0;
    mem_free(content_type);
    return 1;
}

// Takes ownership of content_type: a matching entry frees it through consume_type_match, otherwise
// it is freed at the bottom. It runs in state 0 or 2 and leaves a decoder open, or the image
// ended.
void type(cached_image *image, char *content_type) {
    if (image->state != 0 && image->state != 2) internal_error("Invalid state encountered in type()");
    static const struct {
        const char *name;
        unsigned char kind;
    } types[] = {
        {"image/jpeg", image_type_jpeg}, {"image/jpg", image_type_jpeg},   {"image/jpe", image_type_jpeg},
        {"image/pjpe", image_type_jpeg}, {"image/pjpeg", image_type_jpeg}, {"image/pjpg", image_type_jpeg},
        {"image/png", image_type_png},   {"image/x-png", image_type_png},  {"image/gif", image_type_gif},
        {"image/x-xbitmap", image_type_xbm}, {"image/tiff", image_type_tiff}, {"image/tif", image_type_tiff},
    };
    for (const auto &t : types) {
        if (!consume_type_match(t.name, content_type)) continue;
        image->image_type = t.kind;
        image->state |= image_decoding;
        image->bytes_fed = 0;
        // An open that fails ends the image itself, so the state must say
        // a decoder was chosen before it runs.
        switch (t.kind) {
        case image_type_jpeg: open_jpeg_decoder(image); break;
        case image_type_png: open_png_decoder(image); break;
        case image_type_gif: open_gif_decoder(image); break;
        case image_type_xbm: open_xbm_decoder(image); break;
        case image_type_tiff: open_tiff_decoder(image); break;
        }
        // Nothing may follow the open: it can already have ended the image.
        return;
    }
    // An unknown type ends the image from state 0 or 2, giving 1 or 3: finished, with no header
    // and no bitmap.
    mem_free(content_type);
    end(image);
}

void feed_image_decoder(cached_image *image, const unsigned char *bytes, int count) {
    switch (image->image_type) {
    case image_type_png: png_restart(image, bytes, count); break;
    case image_type_jpeg: jpeg_restart(image, bytes, count); break;
    case image_type_gif: gif_restart(bytes, count); break;
    case image_type_xbm: feed_xbm(image, bytes, count); break;
    // TIFF bytes are merely gathered here; decode_tiff_file does the decoding once
    // img_process_download sees that the download is over.
    case image_type_tiff: collect_tiff_data(image, bytes, count); break;
    default: internal_error("Invalid image_type encountered when processing data inimg_process_download.\n");
    }
}

// Does one round of work: restarts a stale image, picks a decoder, feeds one slice, and ends the
// image when the download is over. Returns 1 when bytes already here are still waiting for another
// round, otherwise 0. The frame may be null, in which case no redraw is scheduled and the caller
// has to go by the result.
int img_process_download(image_object *object, frame_data *frame) {
    if (!object->af) internal_error("NULL goi->af in process_download\n");
    cached_image *image = object->cimg;
    if (image->state > 15) internal_error("Invalid cimg->state in img_process_download\n");
    objreq *request = object->af->request;
    if (!request) return 0;
    current_cached_image = image;
    current_image_object = object;
    int result = 0;
    cached_document *document = request->document;
    if (document) {
        // A rewritten document makes the decoded bytes stale at any state. A gamma change matters
        // once the header is known, from state 12 up, since before that nothing was converted.
        // r3l0ad returns the state to 0 or 2, so the block below picks a decoder again in this
        // same call.
        if (document->rewrite_count != image->cache_count ||
            (image->state >= 12 && image_gamma_stamp != image->gamma_stamp))
            r3l0ad(image, object);
        if (image->state == 0 || image->state == 2) {
            char *ctype = content_type_of(document->header, request->url);
            if (!ctype) internal_error("NULL ctype in process_download()");
            type(image, ctype);
        }
        if ((image->state & image_decoding) && !(image->state & image_finished) &&
            (request->state == objreq_loading || request->state == objreq_incomplete ||
             request->state == objreq_finished)) {
            // Bytes are fed strictly in order, with bytes_fed as an offset from the start of the
            // document. Joining makes the first fragment the longest unbroken beginning, and one
            // that does not start at offset 0 has to wait.
            join_leading_fragments(document);
            if (!list_empty(document->fragments)) {
                fragment *first = static_cast<fragment *>(document->fragments.next);
                if (first->offset == 0 && image->bytes_fed < first->length) {
                    int n = first->length - image->bytes_fed;
                    // Zero means that fit_feed_slice has not chosen a size yet. With two and a
                    // half slices waiting and the size unchanged, two rounds feed a full slice and
                    // return 1, and the third feeds the half and returns 0.
                    int slice = image->feed_slice ? image->feed_slice : image_feed_slice;
                    if (n > slice) {
                        n = slice;
                        result = 1;
                        if (frame) schedule_object_redraw(frame, &object->head, 1);
                    }
                    int offset = image->bytes_fed;
                    image->bytes_fed += n;
                    int64_t rows_before = image->rows_reported;
                    feed_image_decoder(image, reinterpret_cast<unsigned char *>(first->data) + offset, n);
                    // The rows reported during this feed, times the width, tell how much picture
                    // the slice produced; compressed data can yield far more than its byte count
                    // suggests.
                    fit_feed_slice(image, (image->rows_reported - rows_before) * image->width, slice);
                }
            }
        }
    }
    if (!(document && cached_document_is_loading(document)) &&
        (request->state == objreq_failed || request->state == objreq_incomplete ||
         request->state == objreq_finished || (document && request->listener.state < 0))) {
        // The download is over but unfed bytes remain, so ending now would cut the picture short.
        // A later call finishes it.
        if (result == 1) return 1;
        if (image->image_type == image_type_tiff && (image->state & image_decoding) &&
            !(image->state & image_finished))
            decode_tiff_file(image);
        // Ending again does no harm to the result: a finished image has an odd state, for which
        // end frees nothing and sets a bit already set.
        end(image);
        return 0;
    }
    if (!result && frame && frame->document && document_fully_loaded(frame->document))
        schedule_object_redraw(frame, &object->head, 2000);
    return result;
}

void background_to_image_rgb8(unsigned char out[3], cached_image *image) {
    uint16_t b[3];
    background16(image, b);
    // The exponents are the inverse of those in buffer_to_16, so background stored in the
    // picture's own gamma comes out as the page's colour. With a red gamma of 0.5 and a user gamma
    // of 1, it is 0.5 here and 2 there.
    out[0] = gamma_16_to_8(b[0], static_cast<float>(image->red_gamma / user_gamma));
    out[1] = gamma_16_to_8(b[1], static_cast<float>(image->green_gamma / user_gamma));
    out[2] = gamma_16_to_8(b[2], static_cast<float>(image->blue_gamma / user_gamma));
}

namespace {

// The buffer's bytes for pixels of background, as the picture starts.
void fill_background_pixels(cached_image *image, unsigned char *to, int64_t pixels) {
    // In the layouts with alpha, 4 and 8 bytes, zero is transparent and buffer_to_16 blends the
    // background in. The other two have no alpha and must hold the actual colour, in the picture's
    // gamma.
    switch (image->bytes_per_pixel) {
    case 4:
    case 8: memset(to, 0, static_cast<size_t>(pixels * image->bytes_per_pixel)); break;
    case 3: {
        unsigned char rgb[3];
        background_to_image_rgb8(rgb, image);
        fill_rgb24(to, static_cast<int>(pixels), rgb[0], rgb[1], rgb[2]);
        break;
    }
    case 6: {
        uint16_t b[3];
        background16(image, b);
        fill_rgb48(reinterpret_cast<uint16_t *>(to), static_cast<int>(pixels),
                   gamma_16_to_16(b[0], static_cast<float>(image->red_gamma / user_gamma)),
                   gamma_16_to_16(b[1], static_cast<float>(image->green_gamma / user_gamma)),
                   gamma_16_to_16(b[2], static_cast<float>(image->blue_gamma / user_gamma)));
        break;
    }
    default: internal_error("buffer_to_16: unknown mem organization");
    }
}

// One row of background as the conversion makes it, into row (width
// pixels of working colour).
void converted_background_row(cached_image *image, uint16_t *row) {
    unsigned char *pixels =
        static_cast<unsigned char *>(mem_alloc(static_cast<size_t>(image->width) * image->bytes_per_pixel));
    // Going through the buffer's own layout gives the same rounding as background stored in the
    // picture buffer, so both look alike on the display. buffer_to_16 requires the header to be
    // known by now.
    fill_background_pixels(image, pixels, image->width);
    buffer_to_16(row, image, pixels, 1);
    mem_free(pixels);
}

} // namespace

// Called by a decoder once it has set the dimensions, pixel layout, gammas and the strip_optimized
// and rows_tracked flags, all of which are read here. It settles the display size and allocates
// the bitmap or buffer. On -1 nothing was allocated and the state stays 8 or 10, so end has just
// the decoder to free.
int header_dimensions_known(cached_image *image) {
    if (image->state != 8 && image->state != 10) {
        fprintf(stderr, "cimg->state=%d\n", image->state);
        internal_error("Invalid state in header_dimensions_known");
    }
    if (image->width <= 0 || image->height <= 0) {
        fprintf(stderr, "width=%d height=%d\n", image->width, image->height);
        internal_error("Zero dimensions in header_dimensions_known");
    }
    if (image->wanted_width < 0 && image->wanted_height < 0) {
        image->display_width = scaled_image_width(static_cast<int>(image->scale), image->width);
        image->display_height = scaled_image_height(static_cast<int>(image->scale), image->height);
    } else if (image->wanted_width < 0) {
        // The missing side keeps the picture's proportions, rounded to nearest. A 300 by 200
        // picture with a wanted height of 50 gets (15000 + 100) / 200 = 75. A result too large for
        // an int is clamped, and image_fits then refuses it.
        int64_t w = (static_cast<int64_t>(image->display_height) * image->width + image->height / 2) / image->height;
        image->display_width = w < 1 ? 1 : w > block_limit ? static_cast<int>(block_limit) : static_cast<int>(w);
    } else if (image->wanted_height < 0) {
        int64_t h = (static_cast<int64_t>(image->display_width) * image->height + image->width / 2) / image->width;
        image->display_height = h < 1 ? 1 : h > block_limit ? static_cast<int>(block_limit) : static_cast<int>(h);
    }
    if (!image_fits(image)) return -1;
    // The first lookup of a background colour builds the tables that
    // dithering uses too; start-up does so for the window, and this keeps
    // a picture decoded before anything was drawn (a fuzzer, a test) from
    // dithering without them.
    uint16_t background[3];
    background16(image, background);
    // Strips go into the bitmap as they are decoded, with no step that could resample them, so any
    // difference in size forces the buffered way.
    if (image->display_width != image->width || image->display_height != image->height) image->strip_optimized = 0;
    image->gamma_stamp = image_gamma_stamp;
    if (image->strip_optimized) {
        image->bmp.width = image->width;
        image->bmp.height = image->height;
        current_display_driver->new_bitmap_buffer(&image->bmp);
        uint16_t b[3];
        background16(image, b);
        uint16_t *row = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(image->width) * 6));
        fill_rgb48(row, image->width, b[0], b[1], b[2]);
        // Until its rows come the picture shows the background: one row of
        // it is converted and copied down, so that a few bytes declaring a
        // large picture cost one fill of it, not a conversion of every row.
        bitmap one = image->bmp;
        // The copy shares its pixels with the real bitmap; a height of 1 confines the conversion
        // to the first row.
        one.height = 1;
        one.data = image->bmp.data;
        if (!dither_images)
            round_rows(row, &one);
        else
            image->dither_error_row = dither_start(row, &one);
        for (int y = 1; y < image->height; y++)
            memcpy(image->bmp.data + static_cast<int64_t>(y) * image->bmp.row_step, image->bmp.data,
                   static_cast<size_t>(image->bmp.row_step));
        mem_free(row);
        current_display_driver->upload_bitmap(&image->bmp);
        // The filling row left its error behind. Clearing it lets the first decoded row start
        // clean; the row itself stays, as the carrier of error between the decoder's strips.
        if (image->dither_error_row) memset(image->dither_error_row, 0, static_cast<size_t>(image->width) * 12);
        mark_registered(image, true);
        image->rows_tracked = 0;
    } else {
        // Set before any row has come, so that the first buffer_to_bitmap makes a bitmap showing
        // the background.
        image->rows_added = 1;
        image->rows_bottom = 0;
        forget_changed_rows(image);
        mark_registered(image, false);
        int64_t pixels = static_cast<int64_t>(image->width) * image->height;
        size_t size = static_cast<size_t>(pixels * image->bytes_per_pixel);
        // Rows that have not come show the background.  Transparent is
        // zero, which a large block has without being written; rows of
        // another background are written when a decoder that says which
        // rows it has comes to them (image_rows_to_write), so a few bytes
        // declaring a large picture cost no fill of it.
        if (image->bytes_per_pixel == 4 || image->bytes_per_pixel == 8) {
            // All rows count as prepared, which makes image_rows_to_write return at once.
            image->buffer = static_cast<unsigned char *>(mem_calloc(size));
            image->rows_prepared = image->height;
        } else if (image->rows_tracked) {
            // This memory is uninitialised. Rows from rows_prepared downward must not be read
            // until image_rows_to_write has covered them.
            image->buffer = static_cast<unsigned char *>(mem_alloc(size));
            image->rows_prepared = 0;
        } else {
            image->buffer = static_cast<unsigned char *>(mem_alloc(size));
            fill_background_pixels(image, image->buffer, pixels);
            image->rows_prepared = image->height;
        }
    }
    int64_t pixels = static_cast<int64_t>(image->width) * image->height;
    // A table pays off on larger pictures: from 1024 pixels, such as 32 by 32, at 8 bits a
    // channel, and from 262144, such as 512 by 512, at 16 bits. Below that the exact conversion
    // computes each pixel.
    if ((image->bytes_per_pixel <= 4 && pixels >= 1024) || (image->bytes_per_pixel >= 6 && pixels >= 0x40000))
        build_image_gamma_table(image);
    else
        image->gamma_table = nullptr;
    // Comes last: from here on the conversion functions accept the image, and end, r3l0ad and
    // img_destruct_cached_image take the states 12 and 14 to mean that the blocks above exist.
    image->state |= image_header_known;
    return 0;
}

void buffer_to_16(uint16_t *d, cached_image *image, const unsigned char *s, int rows) {
    // The finished bit is refused as well as a missing header, so the last conversion has to
    // happen before end sets that bit.
    if (image->state != 12 && image->state != 14) internal_error("invalid state in buffer_to_16");
    int n = rows * image->width;
    const uint16_t *t = image->gamma_table;
    float er = static_cast<float>(user_gamma / image->red_gamma);
    float eg = static_cast<float>(user_gamma / image->green_gamma);
    float eb = static_cast<float>(user_gamma / image->blue_gamma);
    uint16_t b[3] = {0, 0, 0};
    if (image->bytes_per_pixel == 4 || image->bytes_per_pixel == 8) background16(image, b);
    switch (image->bytes_per_pixel) {
    case 3: t ? rgb8_to_48_table(d, s, n, t) : rgb8_to_48_exact(d, s, n, er, eg, eb); break;
    case 4: t ? rgba8_to_48_table(d, s, n, t, b[0], b[1], b[2]) : rgba8_to_48_exact(d, s, n, er, eg, eb, b[0], b[1], b[2]); break;
    case 6: t ? rgb16_to_48_table(d, s, n, t) : rgb16_to_48_exact(d, s, n, er, eg, eb); break;
    case 8: t ? rgba16_to_48_table(d, s, n, t, b[0], b[1], b[2]) : rgba16_to_48_exact(d, s, n, er, eg, eb, b[0], b[1], b[2]); break;
    default: internal_error("buffer_to_16: unknown mem organization");
    }
}

// source points at the first row to convert, not at the start of the buffer, while first_row says
// where it lands in the bitmap. Work goes in strips of 16 to bound the working memory: 40 rows are
// done as 16, 16 and 8. With use_row_access the driver opens and closes each strip of an existing
// bitmap; without it the rows are written to bmp.data and the whole bitmap is uploaded once at the
// end.
void buffer_to_bitmap_incremental(cached_image *image, const unsigned char *source, int rows, int first_row,
                                  int32_t *error_row, int use_row_access) {
    if (image->state != 12 && image->state != 14) internal_error("Invalid state in buffer_to_bitmap_incremental\n");
    if (rows <= 0) internal_error("Invalid height in buffer_to_bitmap_incremental\n");
    if (image->width <= 0 || image->height <= 0)
        internal_error("Invalid cimg->width x cimg->height inbuffer_to_bitmap_incremental");
    constexpr int strip = 16;
    uint16_t *work = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(image->width) * 6 * strip));
    size_t source_row = static_cast<size_t>(image->width) * image->bytes_per_pixel;
    for (int done = 0; done < rows; done += strip) {
        int n = rows - done < strip ? rows - done : strip;
        int row = first_row + done;
        bitmap part = image->bmp;
        part.height = n;
        if (use_row_access)
            part.data = current_display_driver->begin_rows(&image->bmp, row, n);
        else
            part.data = image->bmp.data + static_cast<int64_t>(row) * image->bmp.row_step;
        buffer_to_16(work, image, source + done * source_row, n);
        write_rows(work, &part, error_row);
        if (use_row_access) current_display_driver->end_rows(&image->bmp, row, n);
    }
    mem_free(work);
    if (!use_row_access) current_display_driver->upload_bitmap(&image->bmp);
}

// A tracking decoder calls this before it writes rows. With whole set it promises to overwrite
// them completely, so just the gap above is filled; otherwise the rows themselves are filled too.
// With 10 rows prepared, first 20 and count 5, whole fills rows 10 to 19, the other case 10 to 24,
// and both leave 25 prepared.
void image_rows_to_write(cached_image *image, int first, int count, bool whole) {
    int bottom = first + count < image->height ? first + count : image->height;
    if (!image->buffer || bottom <= image->rows_prepared) return;
    int fill_to = !whole ? bottom : first > image->rows_prepared ? first : image->rows_prepared;
    size_t row_bytes = static_cast<size_t>(image->width) * image->bytes_per_pixel;
    if (fill_to > image->rows_prepared)
        fill_background_pixels(image, image->buffer + static_cast<size_t>(image->rows_prepared) * row_bytes,
                               static_cast<int64_t>(fill_to - image->rows_prepared) * image->width);
    image->rows_prepared = bottom;
}

// Called after rows are written. The changes are kept as one range: reporting rows 5 to 6 and then
// row 20 makes 5 to 20 convert again. A count of zero still asks buffer_to_bitmap to run.
void image_rows_changed(cached_image *image, int first, int count) {
    image->rows_added = 1;
    if (count <= 0) return;
    // The rows below are read as written: they must hold something.
    if (image->buffer && first + count > image->rows_prepared)
        internal_error("rows %d-%d written before they were prepared (%d)", first, first + count - 1,
                       image->rows_prepared);
    // Repeated passes over the same rows count again, because this measures work for
    // fit_feed_slice. rows_bottom instead marks how far down the picture has been reached.
    image->rows_reported += count;
    if (first < image->dirty_top) image->dirty_top = first;
    if (first + count > image->dirty_bottom) image->dirty_bottom = first + count;
    if (first + count > image->rows_bottom) image->rows_bottom = first + count;
}

int image_rows_update_cheaply(const cached_image *image) {
    // Updating in place needs a decoder that reports its rows and a display of the same size, so
    // that one buffer row is one bitmap row.
    return image->rows_tracked && !image->strip_optimized && image->display_width == image->width &&
           image->display_height == image->height;
}

namespace {

// Takes the changed rows into the bitmap.  Rows that follow the last ones
// taken go on with their dither error; rows above them (a pass of an
// interlaced picture) start it afresh.
void convert_changed_rows(cached_image *image) {
    int top = image->dirty_top < 0 ? 0 : image->dirty_top;
    int bottom = image->dirty_bottom > image->height ? image->height : image->dirty_bottom;
    forget_changed_rows(image);
    if (top >= bottom) return;
    int32_t *error_row = nullptr;
    size_t error_bytes = static_cast<size_t>(image->width) * 12;
    if (dither_images) {
        // before_last can stay uninitialised here: it is filled below before the final row is
        // converted, and so before anything reads it.
        if (!image->convert_error_row || !image->convert_error_before_last) {
            forget_conversion(image);
            image->convert_error_row = static_cast<int32_t *>(mem_calloc(error_bytes));
            image->convert_error_before_last = static_cast<int32_t *>(mem_alloc(error_bytes));
        } else if (top == image->rows_converted - 1 && image->before_last_valid) {
            // The last converted row has changed again, as when it was only partly decoded. With
            // rows 0 to 9 converted and a change starting at row 9, the error left after row 8 is
            // put back, so the row is dithered again as if for the first time.
            memcpy(image->convert_error_row, image->convert_error_before_last, error_bytes);
        } else if (top != image->rows_converted) {
            memset(image->convert_error_row, 0, error_bytes);
        }
        error_row = image->convert_error_row;
    }
    size_t row_bytes = static_cast<size_t>(image->width) * image->bytes_per_pixel;
    // All but the last row go first, then the error is saved, then the last row is done by itself.
    // That saved copy is what lets a later call redo the last row.
    if (bottom - top > 1)
        buffer_to_bitmap_incremental(image, image->buffer + static_cast<size_t>(top) * row_bytes, bottom - 1 - top,
                                     top, error_row, 1);
    if (error_row) memcpy(image->convert_error_before_last, error_row, error_bytes);
    buffer_to_bitmap_incremental(image, image->buffer + static_cast<size_t>(bottom - 1) * row_bytes, 1, bottom - 1,
                                 error_row, 1);
    image->rows_converted = bottom;
    // The saved error is of use if the last row converted is also the lowest one written. After a
    // pass that ended higher up, a change there starts with fresh error instead.
    image->before_last_valid = bottom == image->rows_bottom;
}

// A new bitmap of a picture whose decoder says which rows it wrote: the
// rows down to the last one written are converted, the rest still show the
// background, copied from one converted row of it.
void first_bitmap_of_tracked_rows(cached_image *image) {
    // The top of the changed range is ignored: the bitmap is new, so everything from row 0 down
    // has to be converted.
    int bottom = image->dirty_bottom > image->height ? image->height : image->dirty_bottom;
    forget_changed_rows(image);
    size_t error_bytes = static_cast<size_t>(image->width) * 12;
    int32_t *error_row = dither_images ? static_cast<int32_t *>(mem_calloc(error_bytes)) : nullptr;
    int32_t *before_last = dither_images ? static_cast<int32_t *>(mem_alloc(error_bytes)) : nullptr;
    size_t row_bytes = static_cast<size_t>(image->width) * image->bytes_per_pixel;
    constexpr int strip = 16;
    uint16_t *work = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(image->width) * 6 * strip));
    for (int done = 0, n; done < bottom; done += n) {
        // The last row goes on its own, with the error before it kept.
        n = bottom - 1 - done < strip ? bottom - 1 - done : strip;
        // For 35 rows the strips are 16, 16, 2 and then 1. The count reaches zero just before the
        // last row, and the error at that point is saved for convert_changed_rows.
        if (!n) {
            n = 1;
            if (before_last) memcpy(before_last, error_row, error_bytes);
        }
        bitmap part = image->bmp;
        part.height = n;
        part.data = image->bmp.data + static_cast<int64_t>(done) * image->bmp.row_step;
        buffer_to_16(work, image, image->buffer + static_cast<size_t>(done) * row_bytes, n);
        write_rows(work, &part, error_row);
    }
    if (bottom < image->height) {
        bitmap part = image->bmp;
        part.height = 1;
        part.data = image->bmp.data + static_cast<int64_t>(bottom) * image->bmp.row_step;
        // Not the buffer's row: a decoder may have written part of it.
        converted_background_row(image, work);
        // The background row gets an error row of its own, so that error_row still holds what the
        // last decoded row left and the next rows can continue from it.
        int32_t *fresh =
            dither_images ? static_cast<int32_t *>(mem_calloc(static_cast<size_t>(image->width) * 12)) : nullptr;
        write_rows(work, &part, fresh);
        if (fresh) mem_free(fresh);
        for (int y = bottom + 1; y < image->height; y++)
            memcpy(image->bmp.data + static_cast<int64_t>(y) * image->bmp.row_step, part.data,
                   static_cast<size_t>(image->bmp.row_step));
    }
    mem_free(work);
    current_display_driver->upload_bitmap(&image->bmp);
    // Has to precede the assignments below: it frees whatever rows the image still holds and sets
    // rows_converted to zero.
    forget_conversion(image);
    image->convert_error_row = error_row;
    image->convert_error_before_last = before_last;
    image->rows_converted = bottom;
    image->before_last_valid = bottom == image->rows_bottom;
}

} // namespace

// Brings the bitmap up to date with the buffer, in one of three ways: changed rows converted in
// place, a new bitmap for tracked rows at their natural size, or a complete rebuild, resampled
// where the sizes differ. It can run many times during a decode and returns at once when no rows
// were added.
void buffer_to_bitmap(cached_image *image) {
    if (image->state != 12 && image->state != 14) internal_error("buffer_to_bitmap called in invalid state");
    if (image->strip_optimized) internal_error("strip_optimized in buffer_to_bitmap");
    if (image->width <= 0 || image->height <= 0)
        internal_error("Invalid cimg->width x cimg->height inbuffer_to_bitmap");
    if (!image->rows_added) return;
    image->rows_added = 0;
    if (image_rows_update_cheaply(image)) {
        if (bitmap_registered(image) && image->bmp.width == image->width && image->bmp.height == image->height) {
            convert_changed_rows(image);
            return;
        }
        free_registered_bitmap(image);
        image->bmp.width = image->width;
        image->bmp.height = image->height;
        current_display_driver->new_bitmap_buffer(&image->bmp);
        first_bitmap_of_tracked_rows(image);
        mark_registered(image, true);
        return;
    }
    bool scaled = image->display_width != image->width || image->display_height != image->height;
    uint16_t *work = nullptr;
    if (scaled) {
        if (image->display_width <= 0 || image->display_height <= 0)
            internal_error("ox or oy <=0 before resampling image");
        // Trusting rows_bottom requires a tracking decoder. For others the full height is used,
        // since their buffer was filled with background at the start.
        int filled = image->rows_tracked && image->rows_bottom < image->height ? image->rows_bottom : image->height;
        if (filled < image->height) {
            // The rows still to come are background: only the rows of the
            // display that those written reach are computed.
            uint16_t *top = static_cast<uint16_t *>(
                mem_alloc(static_cast<size_t>(filled > 0 ? filled : 1) * static_cast<size_t>(image->width) * 6));
            if (filled) buffer_to_16(top, image, image->buffer, filled);
            uint16_t *row = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(image->width) * 6));
            converted_background_row(image, row);
            // The row is one plain colour, so its first pixel stands for all the missing rows.
            uint16_t colour[3] = {row[0], row[1], row[2]};
            mem_free(row);
            resample_rgb48_filled(top, image->width, image->height, filled, colour, &work, image->display_width,
                                  image->display_height);
        } else {
            int64_t pixels = static_cast<int64_t>(image->width) * image->height;
            uint16_t *whole = static_cast<uint16_t *>(mem_alloc(static_cast<size_t>(pixels) * 6));
            buffer_to_16(whole, image, image->buffer, image->height);
            resample_rgb48(whole, image->width, image->height, &work, image->display_width, image->display_height);
        }
    }
    // Runs before bmp gets its new size, so the driver frees the old bitmap with the dimensions it
    // was made with.
    free_registered_bitmap(image);
    image->bmp.width = image->display_width;
    image->bmp.height = image->display_height;
    current_display_driver->new_bitmap_buffer(&image->bmp);
    if (scaled) {
        if (dither_images)
            dither_to_bitmap(work, &image->bmp);
        else
            round_rows(work, &image->bmp);
        mem_free(work);
        current_display_driver->upload_bitmap(&image->bmp);
    } else {
        int32_t *error_row =
            dither_images ? static_cast<int32_t *>(mem_calloc(static_cast<size_t>(image->width) * 12)) : nullptr;
        // The bitmap is new and not yet uploaded, so the rows are written directly and uploaded in
        // one go. The error row lasts for this call, as a rebuild starts again from row 0.
        buffer_to_bitmap_incremental(image, image->buffer, image->height, 0, error_row, 0);
        if (error_row) mem_free(error_row);
    }
    mark_registered(image, true);
    image->rows_added = 0;
}

// Each close function runs while the decoder record still exists, and the record is freed after
// it. XBM has nothing to close beyond the record. Clearing the pointer makes repeated calls
// harmless, as when end follows a failed open.
void destroy_image_decoder(cached_image *image) {
    if (!image->decoder) return;
    switch (image->image_type) {
    case image_type_png: close_png_decoder(image); break;
    case image_type_jpeg: close_jpeg_decoder(image); break;
    case image_type_gif: close_gif_decoder(image); break;
    case image_type_xbm: break;
    case image_type_tiff: close_tiff_decoder(image); break;
    }
    mem_free(image->decoder);
    image->decoder = nullptr;
}

void end(cached_image *image) {
    switch (image->state) {
    case 8:
    case 10: destroy_image_decoder(image); break;
    case 12:
    case 14:
        if (!image->strip_optimized) {
            // The last rows are converted while the buffer and the gamma table still exist; both
            // are freed afterwards. The bitmap stays registered, for r3l0ad or
            // img_destruct_cached_image to free.
            buffer_to_bitmap(image);
            forget_conversion(image);
            mem_free(image->buffer);
            image->buffer = nullptr;
        } else if (image->dither_error_row) {
            mem_free(image->dither_error_row);
            image->dither_error_row = nullptr;
        }
        free_gamma_table(image);
        destroy_image_decoder(image);
        break;
    case 0: case 1: case 2: case 3: case 9: case 11: case 13: case 15: break;
    default:
        fprintf(stderr, "state=%d\n", image->state);
        internal_error("Invalid state encountered in end");
    }
    image->state |= image_finished;
}

// Throws away all decoded data and returns the image to state 0 or 2, so that img_process_download
// decodes it from the first byte. Without an object that leads to a document, cache_count keeps
// its old value.
void r3l0ad(cached_image *image, image_object *object) {
    cached_document *document =
        object && object->af && object->af->request ? object->af->request->document : nullptr;
    if (document) image->cache_count = document->rewrite_count;
    image->gamma_stamp = image_gamma_stamp;
    switch (image->state) {
    case 0: case 1: case 2: case 3: case 9: case 11: break;
    case 8:
    case 10: destroy_image_decoder(image); break;
    case 12:
    case 14:
        free_gamma_table(image);
        destroy_image_decoder(image);
        // Must run before strip_optimized is cleared below, since that flag decides which block is
        // freed.
        free_picture_buffer(image);
        free_registered_bitmap(image);
        // State 12 lacks the size-given bit, so its display size came from the old header and goes
        // back to the guess. In state 14 both sizes were given and still hold.
        if (image->state == 12) reset_display_size(image);
        break;
    case 13:
    case 15:
        free_registered_bitmap(image);
        if (image->state == 13) reset_display_size(image);
        break;
    default: internal_error("Invalid state in r3l0ad()");
    }
    image->strip_optimized = 0;
    image->rows_added = 0;
    image->rows_tracked = 0;
    image->rows_bottom = 0;
    image->rows_reported = 0;
    image->feed_slice = 0;
    forget_conversion(image);
    // Keeps nothing but the size-given bit, which comes from the page and not from the data.
    image->state &= image_size_given;
}

// Frees what the state says exists, then the record. It does not unlink the image from
// image_cache_list, so the caller has to see to that.
void img_destruct_cached_image(cached_image *image) {
    switch (image->state) {
    case 12:
    case 14:
        free_gamma_table(image);
        free_registered_bitmap(image);
        free_picture_buffer(image);
        destroy_image_decoder(image);
        break;
    case 8:
    case 10: destroy_image_decoder(image); break;
    case 13:
    // After end the bitmap is the one large block left: the buffer, gamma table and decoder went
    // there.
    case 15: free_registered_bitmap(image); break;
    case 0: case 1: case 2: case 3: case 9: case 11: break;
    default:
        fprintf(stderr, "img_destruct_cached_image: state=%d\n", image->state);
        internal_error("Invalid state in struct cached_image");
    }
    mem_free(image->url);
    mem_free(image);
}

void build_image_gamma_table(cached_image *image) {
    // The pointer is overwritten without freeing an earlier table, so none may be held at this
    // point; free_gamma_table releases the new one at the end of the decode.
    image->gamma_table =
        gamma_table_block(image->bytes_per_pixel, image->red_gamma, image->green_gamma, image->blue_gamma);
}
