// Cached images: the bytes of one URL decoded for one background and one
// display size into a device bitmap, through a small state machine that the
// decoders plug into.  The image cache owns every entry.
#ifndef ZIVRA_GRAPHICS_CACHED_IMAGE_H
#define ZIVRA_GRAPHICS_CACHED_IMAGE_H

#include <cstdint>

#include "display/display_driver.h"

struct image_object;
struct frame_data;

// State bits.
enum {
    image_finished = 1,
    image_size_given = 2,
    image_header_known = 4,
    image_decoding = 8,
};

// Decoders by image_type.
enum {
    image_type_png = 0,
    image_type_jpeg = 2,
    image_type_gif = 6,
    image_type_xbm = 7,
    image_type_tiff = 8,
};

constexpr int image_feed_slice = 8192;
// A slice of a picture whose rows are counted gives about this many
// pixels: a few bytes of a flat picture can hold thousands of rows, and
// each slice is decoded and converted within one round of the loop.
constexpr int64_t image_slice_pixels = int64_t{1} << 18;
constexpr int image_min_feed_slice = 256;

// The most pixels a picture may hold, as decoded and as scaled for display.
// At the widest layout (eight bytes a pixel) that is 512 MiB, well inside
// what the image cache counts, and far above any picture a page shows; a
// few bytes of a file declaring more end as a broken image before anything
// of that size is allocated.
constexpr int64_t max_image_pixels = int64_t{64} << 20;
bool image_pixels_allowed(int64_t width, int64_t height);

struct cached_image {
    cached_image *next, *prev;
    int refcount;
    uint32_t bg_color;
    char *url;
    int wanted_width, wanted_height;
    uint32_t scale;
    uint32_t aspect;
    int display_width, display_height;
    int width, height;
    unsigned char image_type;
    unsigned char *buffer;
    unsigned char bytes_per_pixel;
    float red_gamma, green_gamma, blue_gamma;
    uint32_t gamma_stamp;
    bitmap bmp;
    int bytes_fed;
    int cache_count;
    void *decoder;
    int rows_added;
    // The rows the decoder changed since the bitmap last took them (top >=
    // bottom: none), kept by decoders that report every row they write
    // (they set rows_tracked after the header); the row the last
    // conversion stopped at and the dither error it leaves for the row
    // after it.  With these a picture shown at its own size takes only its
    // new rows into the bitmap, not all of them at each step.
    int dirty_top, dirty_bottom;
    unsigned char rows_tracked;
    // With rows_tracked: the rows from here down have not been written and
    // hold the background still.
    int rows_bottom;
    // With rows_tracked: the rows of the buffer above this one hold what
    // was written or the background; the rest hold nothing yet, and are
    // never read (see image_rows_to_write).
    int rows_prepared;
    int rows_converted;
    int32_t *convert_error_row;
    // The dither error as it was before the last row converted, when that
    // row was the last one written so far (before_last_valid): a row a
    // slice ended in is converted again from it when the rest of the row
    // comes, as if it had been converted once.
    int32_t *convert_error_before_last;
    unsigned char before_last_valid;
    // Rows reported so far, and the bytes of the next slice (0: the
    // usual slice).
    int64_t rows_reported;
    int feed_slice;
    unsigned char state;
    unsigned char strip_optimized;
    int32_t *dither_error_row;
    uint16_t *gamma_table;
};

// The image being fed and the object feeding it; the GIF decoder and the
// library callbacks reach their image only through these.
extern cached_image *current_cached_image;
extern image_object *current_image_object;

void find_or_make_cached_image(image_object *object, const char *url, int scale);
int img_process_download(image_object *object, frame_data *frame);
void buffer_to_bitmap(cached_image *image);
int scaled_image_width(int scale, int size);
int scaled_image_height(int scale, int size);
void background_to_image_rgb8(unsigned char out[3], cached_image *image);
void img_destruct_cached_image(cached_image *image);

// The decoder protocol.
// A decoder that reports its rows sets rows_tracked before the header is
// known: the buffer then starts empty, and the decoder calls this for
// rows first .. first + count - 1 before it writes them, or after it wrote
// them whole.  The rows between the last ones prepared and these take the
// background, and so do these unless the decoder writes them whole.
void image_rows_to_write(cached_image *image, int first, int count, bool whole);
// The decoder wrote rows first .. first + count - 1 of the buffer.
void image_rows_changed(cached_image *image, int first, int count);
// Non-zero when bringing the bitmap up to date costs no more than the
// rows changed since the last time.
int image_rows_update_cheaply(const cached_image *image);
// -1 when the picture is too large to hold: the decoder then stops and
// the image ends without a picture.
int header_dimensions_known(cached_image *image);
void buffer_to_bitmap_incremental(cached_image *image, const unsigned char *source, int rows, int first_row,
                                  int32_t *error_row, int use_row_access);
void end(cached_image *image);

// Used by the image objects and the tests.
void type(cached_image *image, char *content_type);
void r3l0ad(cached_image *image, image_object *object);
void destroy_image_decoder(cached_image *image);
void buffer_to_16(uint16_t *destination, cached_image *image, const unsigned char *source, int rows);
// The picture's gamma table (see gamma_table_block) from its bytes per pixel
// and channel gammas, stored in the image.
void build_image_gamma_table(cached_image *image);
int consume_type_match(const char *literal, char *content_type);
// Feeds bytes to the decoder of image_type.
void feed_image_decoder(cached_image *image, const unsigned char *bytes, int count);

#endif
