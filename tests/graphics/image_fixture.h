// Shared by the image tests: the in-memory driver, a surface to blit onto,
// cached images made without a page, and small pictures built by hand.
#ifndef ZIVRA_TESTS_GRAPHICS_IMAGE_FIXTURE_H
#define ZIVRA_TESTS_GRAPHICS_IMAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/zivra.h"
#include "display/memory_driver.h"
#include "graphics/cached_image.h"
#include "graphics/image_cache.h"
#include "graphics/image_decoders.h"
#include "graphics/image_object.h"

using bytes = std::vector<unsigned char>;

// Each test starts the in-memory driver, makes cached images with make_image, feeds them encoded
// bytes through decode or decode_drawing, and reads colours back by blitting the bitmap onto a 400
// by 400 surface. The image objects in holders keep a reference on their cache entries until
// unlock or TearDown. A derived fixture that overrides SetUp must call this one first, because it
// opens the surface and takes the block count that TearDown compares.
class ImageTest : public testing::Test {
  protected:
    long blocks = 0;
    drawing_surface *surface = nullptr;
    std::vector<image_object *> holders;

    void SetUp() override {
        blocks = dbg_live_blocks();
        reset_display_driver_for_tests();
        ASSERT_EQ(memory_driver.start(nullptr, nullptr), nullptr);
        current_display_driver = &memory_driver;
        memory_driver_set_surface_size(400, 400);
        surface = memory_driver.open_surface();
    }
    void TearDown() override {
        // References go first, then the cache, then the surface and driver, so that the bitmap and
        // block counts below are taken after everything has been released.
        for (image_object *o : holders) {
            o->cimg->refcount--;
            mem_free(o);
        }
        reset_image_cache_for_tests();
        memory_driver.close_surface(surface);
        memory_driver.stop();
        EXPECT_EQ(memory_driver_bitmap_count(), 0);
        reset_display_driver_for_tests();
        EXPECT_EQ(dbg_live_blocks(), blocks) << "every block is freed";
    }

    // An entry as an IMG with these page sizes (-1 none) would make.
    cached_image *make_image(uint32_t background, int width = -1, int height = -1,
                             const char *url = "http://h/i") {
        // Belongs to holders from here on; unlock or TearDown frees it. Tests that want several
        // separate pictures pass different urls.
        image_object *o = mem_calloc_record(image_object);
        o->head.width = width;
        o->head.height = height;
        o->bg_color = background;
        find_or_make_cached_image(o, url, 100);
        holders.push_back(o);
        return o->cimg;
    }

    // Drops the reference that make_image took.
    void unlock(cached_image *image) {
        // Erasing the holder as well keeps TearDown from lowering the count and freeing the object
        // a second time. Only the first holder of this image is dropped.
        for (size_t i = 0; i < holders.size(); i++)
            if (holders[i]->cimg == image) {
                image->refcount--;
                mem_free(holders[i]);
                holders.erase(holders.begin() + static_cast<long>(i));
                return;
            }
    }

    // Types the image and feeds the data in slices, then ends the download.
    void decode(cached_image *image, const char *content_type, const bytes &data, size_t slice = 8192,
                bool complete = true) {
        type(image, copy_text(content_type));
        current_cached_image = image;
        // Stops early once the image is finished or no longer decoding, so broken data is not fed
        // further. With 10 bytes and a slice of 7 the decoder gets 7 and then 3; with no data it
        // gets nothing and only the end of the download follows.
        for (size_t at = 0; at < data.size() && (image->state & image_decoding) && !(image->state & image_finished);
             at += slice) {
            size_t n = std::min(slice, data.size() - at);
            current_cached_image = image;
            feed_image_decoder(image, data.data() + at, static_cast<int>(n));
        }
        // Leaves the download open, so that a test can look at the image part way.
        if (!complete) return;
        // TIFF data is decoded in one go once all of it has been fed, and before end.
        if (image->image_type == image_type_tiff && (image->state & image_decoding) &&
            !(image->state & image_finished))
            decode_tiff_file(image);
        end(image);
    }

    // Every pixel of the bitmap, row by row, read back through a blit.
    std::vector<long> bitmap_pixels(cached_image *image) {
        std::vector<long> out;
        if (!image->bmp.user_marker) return out;
        // A known colour under the blit, so that nothing from an earlier drawing is read as part
        // of this picture. This wipes whatever a test had drawn on the surface.
        memory_driver.fill_rect(surface, 0, 0, 400, 400, 0x123456);
        memory_driver.blit_bitmap(surface, &image->bmp, 0, 0);
        // Bitmaps larger than the surface are cut to its 400 by 400 pixels.
        for (int y = 0; y < image->bmp.height && y < 400; y++)
            for (int x = 0; x < image->bmp.width && x < 400; x++) out.push_back(memory_surface_pixel(surface, x, y));
        return out;
    }

    // As decode, drawing after each slice as a page would; with garbage,
    // writing it after each slice into the buffer's rows that the decoder
    // has not come to, so that a picture that ever reads them shows it.
    void decode_drawing(cached_image *image, const char *content_type, const bytes &data, size_t slice,
                        bool garbage) {
        type(image, copy_text(content_type));
        for (size_t at = 0; at < data.size() && !(image->state & image_finished); at += slice) {
            current_cached_image = image;
            feed_image_decoder(image, data.data() + at, static_cast<int>(std::min(slice, data.size() - at)));
            // Without a picture buffer, as on the row-by-row path, there is nothing to spoil or
            // redraw.
            if (image->state != 12 || !image->buffer) continue;
            size_t row = static_cast<size_t>(image->width) * image->bytes_per_pixel;
            // With 90 rows and rows_prepared at 31, rows 31 to 89 are overwritten. This has to
            // come before buffer_to_bitmap, so that the drawing runs with the garbage in place.
            if (garbage && image->rows_prepared < image->height)
                memset(image->buffer + row * static_cast<size_t>(image->rows_prepared), 0x5a,
                       row * static_cast<size_t>(image->height - image->rows_prepared));
            if (image->rows_added) buffer_to_bitmap(image);
        }
        if (image->image_type == image_type_tiff && !(image->state & image_finished)) decode_tiff_file(image);
        if (!(image->state & image_finished)) end(image);
    }

    // The colour of a bitmap pixel, read back through a blit.
    long pixel(cached_image *image, int x, int y) {
        // Both failures are negative and so cannot equal a colour: -2 means there is no bitmap, -1
        // that the point lies right of or below it. The point must also lie on the 400 by 400
        // surface.
        if (!image->bmp.user_marker) return -2;
        memory_driver.fill_rect(surface, 0, 0, 400, 400, 0x123456);
        memory_driver.blit_bitmap(surface, &image->bmp, 0, 0);
        if (x >= image->bmp.width || y >= image->bmp.height) return -1;
        return memory_surface_pixel(surface, x, y);
    }
};

// GIF files built by hand.  Codes are kept at min_code_size + 1 bits by a
// clear code before the table would grow.
struct gif_builder {
    // Grows in call order, which must be file order: screen, transparent if wanted, descriptor,
    // pixels, trailer. Leaving out or changing a step gives a broken file.
    bytes out;
    // Sets both the length of the colour table and the code size in pixels. Changing it between
    // the two calls makes indices that lie outside the table.
    int table_bits = 2; // 4 colours

    void screen(const std::vector<uint32_t> &colours, bool global = true) {
        const char *sig = "GIF89a";
        out.insert(out.end(), sig, sig + 6);
        put16(1);
        put16(1);
        // The top bit announces a global table, and the low bits hold the table size less one: 4
        // colours give 0x81.
        out.push_back(static_cast<unsigned char>((global ? 0x80 : 0) | (table_bits - 1)));
        out.push_back(0);
        out.push_back(0);
        if (global) table(colours);
    }
    void table(const std::vector<uint32_t> &colours) {
        for (int i = 0; i < 1 << table_bits; i++) {
            // The table has to have its full declared length, so missing colours become black and
            // surplus ones are dropped.
            uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
            out.push_back(static_cast<unsigned char>(c >> 16));
            out.push_back(static_cast<unsigned char>(c >> 8));
            out.push_back(static_cast<unsigned char>(c));
        }
    }
    void transparent(int index) {
        // A graphic control block applies to the image after it, so this comes before descriptor.
        // The 1 is the flag that makes the index count as transparent.
        unsigned char g[] = {0x21, 0xf9, 4, 1, 0, 0, static_cast<unsigned char>(index), 0};
        out.insert(out.end(), g, g + sizeof g);
    }
    void comment(size_t length) {
        out.push_back(0x21);
        out.push_back(0xfe);
        while (length) {
            // A sub-block holds at most 255 bytes: a length of 300 gives blocks of 255 and 45, and
            // the zero below ends the chain.
            size_t n = std::min<size_t>(length, 255);
            out.push_back(static_cast<unsigned char>(n));
            out.insert(out.end(), n, 'c');
            length -= n;
        }
        out.push_back(0);
    }
    void descriptor(int w, int h, bool interlaced = false) {
        out.push_back(0x2c);
        put16(0);
        put16(0);
        put16(w);
        put16(h);
        // No local colour table is declared. The interlace flag does not reorder anything: the
        // caller passes the indices to pixels in pass order.
        out.push_back(interlaced ? 0x40 : 0);
    }
    // LZW data of the indices, min code size table_bits.
    void pixels(const std::vector<int> &indices, bool end_code = true) {
        // GIF has no code size below 2, even for a two-colour table.
        int m = table_bits < 2 ? 2 : table_bits;
        out.push_back(static_cast<unsigned char>(m));
        std::vector<int> codes;
        int since_clear = 0;
        codes.push_back(1 << m);
        for (int i : indices) {
            // The first code after a clear adds no table entry and each later one adds one. For m
            // = 2 the free entries are 6 and 7, so a third code would fill the table and widen the
            // next code to 4 bits. Indices 0, 1, 2, 3 thus become codes 4, 0, 1, 4, 2, 3, 5.
            if (since_clear == (1 << m) - 2) {
                codes.push_back(1 << m);
                since_clear = 0;
            }
            codes.push_back(i);
            since_clear++;
        }
        if (end_code) codes.push_back((1 << m) + 1);
        data(codes, m + 1);
    }
    // Packs codes of one fixed width, lowest bits first, and cuts the result into sub-blocks.
    // Tests call it directly to write code streams that pixels would not make.
    void data(const std::vector<int> &codes, int width) {
        bytes packed;
        uint32_t buffer = 0;
        int count = 0;
        for (int c : codes) {
            // Codes 4, 0, 1 at width 3 give the byte 0x44 with one bit left over. At most 7 bits
            // wait here, so even 12-bit codes fit the 32-bit buffer.
            buffer |= static_cast<uint32_t>(c) << count;
            count += width;
            while (count >= 8) {
                packed.push_back(static_cast<unsigned char>(buffer));
                buffer >>= 8;
                count -= 8;
            }
        }
        // The last byte is filled up with zero bits.
        if (count) packed.push_back(static_cast<unsigned char>(buffer));
        for (size_t at = 0; at < packed.size(); at += 255) {
            size_t n = std::min<size_t>(255, packed.size() - at);
            out.push_back(static_cast<unsigned char>(n));
            out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
        }
        out.push_back(0);
    }
    void trailer() { out.push_back(0x3b); }
    // Low byte first, as GIF stores its numbers: 400 becomes 0x90, 0x01.
    void put16(int v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    }
};

// PNG files written with libpng.
struct png_options {
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    bool srgb = false;
    double gamma = 0; // 0 none
    // Makes palette entry 0 transparent, or for grey and RGB pictures the colour black.
    bool trns = false;
};

inline void png_to_vector(png_structp png, png_bytep data, size_t n) {
    auto *out = static_cast<bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Passed because libpng, given no flush function, would fall back to one that treats the io
// pointer as a FILE.
inline void png_no_flush(png_structp) {}

// rows hold samples in the colour type's layout, 16-bit ones big-endian.
inline bytes write_png(int w, int h, const std::vector<bytes> &rows, const png_options &o,
                const std::vector<uint32_t> &palette = {}) {
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng jumps back here on failure; the test is marked failed
    // and the caller gets no bytes.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the sample";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_to_vector, png_no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), o.depth, o.colour,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (uint32_t c : palette)
        colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (o.trns) {
        png_byte alpha[1] = {0};
        png_color_16 grey = {};
        if (o.colour == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alpha, 1, nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    // These only record the settings; png_write_info below writes the chunks, so they must come
    // before it.
    if (o.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (o.gamma > 0) png_set_gAMA(png, info, o.gamma);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // There must be h rows, each long enough for w pixels. png_write_image makes the interlace
    // passes itself, so rows stay in top-to-bottom order.
    for (const bytes &r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The bytes of the text without a closing zero.
inline bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

#endif
