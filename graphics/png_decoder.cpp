// PNG through libpng's progressive reader: rows arrive as the download
// does, interlaced passes filling in over the background.
#include <png.h>

#include "core/zivra.h"
#include "display/image_processing.h"
#include "graphics/cached_image.h"
#include "graphics/image_decoders.h"

namespace {

// Decodes a PNG picture as its bytes arrive. png_restart hands each block to libpng, which calls
// back once for the header, then for rows, then for the end. The header callback fixes the pixel
// layout and the row callback merges rows into image->buffer. Callbacks reach the picture through
// current_cached_image, which must name it before png_restart is called. Errors, including those
// raised by the callbacks, jump back to the entry function, which ends the image.
struct png_decoder {
    png_structp png;
    png_infop info;
};

png_decoder *record(cached_image *image) { return static_cast<png_decoder *>(image->decoder); }

[[noreturn]] void png_error_exit(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_warning_ignored(png_structp, png_const_charp) {}

// Asks libpng to turn every colour type into RGB or RGBA with 8 or 16 bits a sample, and counts
// the bytes to match. A palette picture with transparency gives 4 bytes; 16-bit grey with alpha
// gives (3 + 1) * 2 = 8.
void png_info_callback(png_structp png, png_infop info) {
    cached_image *image = current_cached_image;
    int depth = png_get_bit_depth(png, info);
    int colour = png_get_color_type(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(png);
    int bytes = 3;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
        bytes = 4;
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colour & PNG_COLOR_MASK_ALPHA) bytes++;
    if (depth == 16) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // PNG stores 16-bit samples high byte first, while the pixel code reads them in the
        // machine's own order.
        png_set_swap(png);
#endif
        bytes *= 2;
    }
    // Lets libpng deliver interlaced passes as full-width rows that the row callback can combine.
    png_set_interlace_handling(png);
    image->bytes_per_pixel = static_cast<unsigned char>(bytes);
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    int intent;
    double gamma;
    float g = srgb_gamma;
    // An sRGB chunk overrides a gAMA chunk, and a gamma of zero or less is ignored; both cases
    // keep the default.
    if (!png_get_sRGB(png, info, &intent) && png_get_gAMA(png, info, &gamma) && gamma > 0) g = static_cast<float>(gamma);
    image->red_gamma = image->green_gamma = image->blue_gamma = g;
    // The transformations take effect on the row size only after this call, so it must follow all
    // the png_set calls and precede the png_get_rowbytes check.
    png_read_update_info(png, info);
    image->strip_optimized = 0;
    if (image->width <= 0 || image->height <= 0 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(image->width) * image->bytes_per_pixel)
        png_error(png, "unexpected row layout");
    // Rows come with their numbers: the bitmap takes only the new ones,
    // and the buffer gets the background only as far as they reach.
    image->rows_tracked = 1;
    if (header_dimensions_known(image) < 0) png_error(png, "image too large");
}

void png_row_callback(png_structp png, png_bytep row, png_uint_32 number, int) {
    cached_image *image = current_cached_image;
    // In an interlaced picture libpng passes a null row when the pass brings nothing new for it.
    if (!row || number >= static_cast<png_uint_32>(image->height)) return;
    // An interlaced pass brings some pixels of its rows, over the
    // background; otherwise each row comes whole.
    image_rows_to_write(image, static_cast<int>(number), 1,
                        png_get_interlace_type(png, record(image)->info) == PNG_INTERLACE_NONE);
    png_progressive_combine_row(png, image->buffer + static_cast<size_t>(number) * image->width * image->bytes_per_pixel,
                                row);
    image_rows_changed(image, static_cast<int>(number), 1);
}

// Only notes the end. libpng is still running at this point, so png_restart ends the image after
// png_process_data has returned.
void png_end_callback(png_structp, png_infop) { decoder_finished = 1; }

} // namespace

void open_png_decoder(cached_image *image) {
    png_decoder *d = mem_calloc_record(png_decoder);
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_exit, png_warning_ignored);
    if (!d->png) internal_error("png_create_read_struct failed\n");
    d->info = png_create_info_struct(d->png);
    if (!d->info) internal_error("png_create_info_struct failed\n");
    // An error while setting up the reader lands here, before image->decoder is set, so both
    // libpng structures and the record are released on the spot.
    if (setjmp(png_jmpbuf(d->png))) {
        png_destroy_read_struct(&d->png, &d->info, nullptr);
        mem_free(d);
        end(image);
        return;
    }
    png_set_progressive_read_fn(d->png, nullptr, png_info_callback, png_row_callback, png_end_callback);
    image->decoder = d;
}

void png_restart(cached_image *image, const unsigned char *bytes, int count) {
    png_decoder *d = record(image);
    if (!d) internal_error("decoder NULL in png_restart\n");
    decoder_finished = 0;
    // Renewed for each block, since the target set in open_png_decoder is no longer valid once
    // that function has returned.
    if (setjmp(png_jmpbuf(d->png))) {
        end(image);
        return;
    }
    png_process_data(d->png, d->info, const_cast<png_bytep>(bytes), static_cast<size_t>(count));
    if (decoder_finished) end(image);
}

void close_png_decoder(cached_image *image) {
    png_decoder *d = record(image);
    png_destroy_read_struct(&d->png, &d->info, nullptr);
}
