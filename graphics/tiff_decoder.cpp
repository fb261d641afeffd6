// TIFF through libtiff: the file is collected whole and decoded once the
// download has ended, read from memory through our own client procedures.
#include <tiffio.h>

#include <cstring>
#include <utility>

#include "core/zivra.h"
#include "display/image_processing.h"
#include "graphics/cached_image.h"
#include "graphics/image_decoders.h"

namespace {

// The collected file and the read position libtiff sees in it. The record owns tiff_data until
// tiff_close or close_tiff_decoder frees it, and tiff_open is 1 only while libtiff may call the
// procedures below.
struct tiff_decoder {
    unsigned char *tiff_data;
    int tiff_size;
    int tiff_position;
    int tiff_open;
};

// The handle is the cached_image that decode_tiff_file gives to TIFFClientOpen, so the callbacks
// and the decoder's own functions reach the same record.
tiff_decoder *record(thandle_t handle) {
    return static_cast<tiff_decoder *>(static_cast<cached_image *>(handle)->decoder);
}

tiff_decoder *open_record(thandle_t handle, const char *procedure) {
    tiff_decoder *d = record(handle);
    if (!d->tiff_open)
        internal_error("BUG IN LIBTIFF: %s called on closed file. Contact the libtiff authors.\n", procedure);
    return d;
}

tmsize_t tiff_read(thandle_t handle, void *buffer, tmsize_t n) {
    tiff_decoder *d = open_record(handle, "readproc");
    if (n < 0) return 0;
    // A read at the end is shortened instead of failing: with 100 bytes, position 90 and a request
    // for 20, it copies 10 and returns 10.
    if (n > d->tiff_size - d->tiff_position) n = d->tiff_size - d->tiff_position;
    memcpy(buffer, d->tiff_data + d->tiff_position, static_cast<size_t>(n));
    d->tiff_position += static_cast<int>(n);
    return n;
}

tmsize_t tiff_write(thandle_t, void *, tmsize_t) {
    internal_error("BUG IN LIBTIFF: writeproc called on read-only file. Contact the libtiff authors.\n");
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    tiff_decoder *d = open_record(handle, "seekproc");
    int64_t o = static_cast<int64_t>(offset), p = d->tiff_position;
    if (whence == SEEK_SET) p = o;
    if (whence == SEEK_CUR) p += o;
    if (whence == SEEK_END) p = d->tiff_size - o;
    // The position has to stay within 0 and tiff_size, because tiff_read subtracts it from the
    // size. In a file of 100 bytes, SEEK_SET to 150 gives 100, and the next read returns 0 bytes.
    if (p < 0) p = 0;
    if (p > d->tiff_size) p = d->tiff_size;
    d->tiff_position = static_cast<int>(p);
    return static_cast<toff_t>(p);
}

int tiff_close(thandle_t handle) {
    tiff_decoder *d = open_record(handle, "closeproc");
    if (d->tiff_data) mem_free(d->tiff_data);
    // Cleared so that close_tiff_decoder, which runs later on the same record, does not free the
    // bytes a second time.
    d->tiff_data = nullptr;
    d->tiff_open = 0;
    return 0;
}

toff_t tiff_file_size(thandle_t handle) { return static_cast<toff_t>(open_record(handle, "sizeproc")->tiff_size); }

int tiff_map(thandle_t handle, void **base, toff_t *size) {
    tiff_decoder *d = open_record(handle, "mapproc");
    *base = d->tiff_data;
    *size = static_cast<toff_t>(d->tiff_size);
    // 0 tells libtiff that the file is not mapped, so it goes on reading through tiff_read and
    // tiff_seek.
    return 0;
}

void tiff_unmap(thandle_t handle, void *, toff_t) { open_record(handle, "unmapproc"); }

void tiff_silent(const char *, const char *, va_list) {}

// Raster rows from the first on that hold nothing (all zero, as the buffer
// starts: fully transparent).  The raster is bottom row first, so these
// are the picture's last rows: those of a file that ended early, which the
// library never reached.
int empty_raster_rows(const cached_image *image) {
    size_t row = static_cast<size_t>(image->width) * 4;
    // Counting stops at the first row with a non-zero byte, so transparent rows beyond it are not
    // included. If nothing at all was decoded the result is the full height.
    unsigned char *zero = static_cast<unsigned char *>(mem_calloc(row));
    int r = 0;
    while (r < image->height && !memcmp(image->buffer + row * static_cast<size_t>(r), zero, row)) r++;
    mem_free(zero);
    return r;
}

// The library's raster is bottom row first with red in each word's low byte;
// its first `empty` rows hold nothing.
void fix_raster(cached_image *image, int empty) {
    size_t row = static_cast<size_t>(image->width) * 4;
    unsigned char *swap = static_cast<unsigned char *>(mem_alloc(row));
    for (int r = 0; r < image->height / 2; r++) {
        // A pair is left alone only when both of its rows are empty. With height 10 and empty 8,
        // rows 0 and 1 change places with 9 and 8, while 2 and 7 are skipped; the picture then
        // fills rows 0 and 1.
        if (r < empty && image->height - 1 - r < empty) continue;
        unsigned char *a = image->buffer + r * row, *b = image->buffer + (image->height - 1 - r) * row;
        memcpy(swap, a, row);
        memcpy(a, b, row);
        memcpy(b, swap, row);
    }
    mem_free(swap);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // After the turn the filled rows come first, so the byte reversal can stop before the empty
    // ones. On a big-endian machine a word lies in memory as alpha, blue, green, red, and becomes
    // red, green, blue, alpha.
    for (size_t i = 0; i < row * static_cast<size_t>(image->height - empty); i += 4) {
        unsigned char *p = image->buffer + i;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
#endif
}

} // namespace

void open_tiff_decoder(cached_image *image) { image->decoder = mem_calloc_record(tiff_decoder); }

void collect_tiff_data(cached_image *image, const unsigned char *bytes, int count) {
    tiff_decoder *d = record(image);
    if (count <= 0) return;
    // Compared by subtraction, since adding first could overflow the int that holds the size.
    if (d->tiff_size > 0x7fffffff - count) too_large_block(__FILE__, __LINE__);
    d->tiff_data = static_cast<unsigned char *>(d->tiff_data ? mem_realloc(d->tiff_data, d->tiff_size + count)
                                                             : mem_alloc(count));
    memcpy(d->tiff_data + d->tiff_size, bytes, static_cast<size_t>(count));
    d->tiff_size += count;
}

void decode_tiff_file(cached_image *image) {
    tiff_decoder *d = record(image);
    if (!d->tiff_size) {
        end(image);
        return;
    }
    // Set before TIFFClientOpen, which already reads the header through the callbacks; they raise
    // an internal error on a closed record.
    d->tiff_open = 1;
    d->tiff_position = 0;
    TIFFSetErrorHandler(tiff_silent);
    TIFFSetWarningHandler(tiff_silent);
    TIFF *t = TIFFClientOpen("a picture held in memory", "r", image, tiff_read, tiff_write, tiff_seek, tiff_close,
                             tiff_file_size, tiff_map, tiff_unmap);
    if (t) {
        uint32_t w = 0, h = 0;
        // A missing tag or a zero size skips decoding, as does one above 0x7fffffff, because width
        // and height are stored as int.
        if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) && w >= 1 &&
            w <= 0x7fffffff && h >= 1 && h <= 0x7fffffff) {
            image->width = static_cast<int>(w);
            image->height = static_cast<int>(h);
            image->bytes_per_pixel = 4;
            image->red_gamma = image->green_gamma = image->blue_gamma = srgb_gamma;
            image->strip_optimized = 0;
            if (header_dimensions_known(image) == 0) {
                // The last argument makes libtiff stop at the first error and return 0. Rows
                // decoded before that stay in the buffer.
                int whole = TIFFReadRGBAImage(t, w, h, reinterpret_cast<uint32_t *>(image->buffer), 1);
                image->rows_added = 1;
                // The pixels are in image->buffer by now, so the file's bytes can go, through
                // tiff_close, before the rows are turned.
                TIFFClose(t);
                // A file that ends early leaves the picture's last rows
                // transparent: they are not turned round nor converted,
                // and show the background as the rows never written do.
                int empty = whole ? 0 : empty_raster_rows(image);
                fix_raster(image, empty);
                if (!whole) {
                    image->rows_tracked = 1;
                    // Must follow fix_raster: only then do the decoded rows begin at row 0. With
                    // height 10 and empty 8 this reports rows 0 and 1.
                    image_rows_changed(image, 0, image->height - empty);
                }
            } else {
                TIFFClose(t);
            }
        } else {
            TIFFClose(t);
        }
    }
    end(image);
}

void close_tiff_decoder(cached_image *image) {
    tiff_decoder *d = record(image);
    // Frees bytes that tiff_close never got to, such as those of a download that was collected but
    // not decoded.
    if (d->tiff_data) mem_free(d->tiff_data);
    d->tiff_data = nullptr;
    d->tiff_open = 0;
}
