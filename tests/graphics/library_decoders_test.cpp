// PNG, JPEG and TIFF pictures written with the same libraries in the test,
// decoded through the image state machine.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include "tests/graphics/image_fixture.h"

namespace {

constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff, black = 0;

// Takes colours as 0xRRGGBB and lays each out as red, green, blue: {red, green} becomes ff 00 00
// 00 ff 00. The casts keep the low byte of each shift, so the bits above it need no mask.
bytes rgb_row(std::initializer_list<uint32_t> colours) {
    bytes r;
    for (uint32_t c : colours) {
        r.push_back(static_cast<unsigned char>(c >> 16));
        r.push_back(static_cast<unsigned char>(c >> 8));
        r.push_back(static_cast<unsigned char>(c));
    }
    return r;
}

// Runs libjpeg's compressor into memory. The meaning of a pixel depends on components: 3 takes
// 0xRRGGBB, 4 takes 0xCCMMYYKK, and 1 takes the byte at bits 16 to 23 as the grey. pixels must
// hold w * h values, row by row from the top.
bytes write_jpeg(int w, int h, int components, const std::vector<uint32_t> &pixels, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and grows it as needed. buffer and size are final once
    // jpeg_finish_compress has run, and the memory then belongs to this function.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults are chosen from in_color_space, so that must be set first. The call also resets
    // the quality and the scan layout, so both are adjusted after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // A comment the decoder skips, so that feeding byte by byte skips past
    // the data received.
    std::string comment(300, 'z');
    // An extra marker has to go between jpeg_start_compress and the first scanline; libjpeg
    // reports an error at any other point.
    jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.data()),
                      static_cast<unsigned>(comment.size()));
    bytes row(static_cast<size_t>(w) * components);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t p = pixels[static_cast<size_t>(y) * w + x];
            // With four components 0xff000080 is shifted by 24, 16, 8 and 0 and gives 255, 0, 0,
            // 128. With three the shifts are 16, 8 and 0; with one, just 16.
            for (int k = 0; k < components; k++)
                row[static_cast<size_t>(x) * components + k] =
                    static_cast<unsigned char>(components == 4 ? p >> (24 - 8 * k) : p >> (16 - 8 * k));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the memory destination's buffer, so it is copied
    // here and then freed by hand.
    bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Goes through a temporary file because TIFFOpen takes a path. mkstemp reserves a unique name, its
// descriptor is closed at once, and the file is read back and unlinked before returning.
bytes write_tiff(int w, int h, const std::vector<uint32_t> &pixels) {
    char name[] = "/tmp/zivra-tiff-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    TIFF *t = TIFFOpen(name, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    for (int y = 0; y < h; y++) {
        bytes row;
        for (int x = 0; x < w; x++) {
            uint32_t p = pixels[static_cast<size_t>(y) * w + x];
            row.push_back(static_cast<unsigned char>(p >> 16));
            row.push_back(static_cast<unsigned char>(p >> 8));
            row.push_back(static_cast<unsigned char>(p));
        }
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Closing writes the directory that describes the strips, so the file can't be read back
    // before this.
    TIFFClose(t);
    bytes out;
    FILE *f = fopen(name, "rb");
    int ch;
    while ((ch = fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(ch));
    fclose(f);
    unlink(name);
    return out;
}

// JPEG is lossy: a channel within a few steps of the wanted value.
bool near_colour(long got, uint32_t want) {
    // A negative value is no colour; without this check its low 24 bits would be compared as if
    // they were one.
    if (got < 0) return false;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xff), b = static_cast<int>((want >> shift) & 0xff);
        // A difference of exactly 8 still passes: against white, 0xf7f7f7 is near and 0xf6f6f6 is
        // not.
        if (abs(a - b) > 8) return false;
    }
    return true;
}

class LibraryDecoderTest : public ImageTest {};

TEST_F(LibraryDecoderTest, PngRowsReachTheBitmap) {
    bytes png = write_png(2, 2, {rgb_row({red, green}), rgb_row({blue, white})}, {});
    // One byte at a time makes the decoder stop and resume everywhere; 8192 is more than the whole
    // file, so it arrives in one piece.
    for (size_t slice : {size_t(1), size_t(8192)}) {
        cached_image *image = make_image(black, -1, -1, std::to_string(slice).c_str());
        decode(image, "image/png", png, slice);
        ASSERT_EQ(image->state, 13) << slice;
        EXPECT_EQ(image->bytes_per_pixel, 3);
        EXPECT_EQ(pixel(image, 0, 0), red);
        EXPECT_EQ(pixel(image, 1, 0), green);
        EXPECT_EQ(pixel(image, 0, 1), blue);
        EXPECT_EQ(pixel(image, 1, 1), white);
    }
}

// A picture shown at its own size takes its rows into the bitmap as they
// are decoded (each step as a page draw would take them), and ends with
// the very pixels of a picture converted at once: the rows below the ones
// decoded show the background meanwhile, and the dither error runs on
// from one step into the next; a GIF or XBM row that a slice ended in is
// taken in again when the next one completes it.  A gamma that is not the
// display's makes the error matter.
TEST_F(LibraryDecoderTest, RowsTakenInAsTheyComeEndAsIfConvertedAtOnce) {
    constexpr int w = 120, h = 90;
    std::vector<bytes> rows;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; y++) {
        bytes row;
        for (int x = 0; x < w; x++) {
            // Each channel varies in its own way so that a misplaced row or column shows: x = 1, y
            // = 2 gives red 59, green 2, blue 106, that is 0x3b026a.
            uint32_t c = static_cast<uint32_t>((x * 37 + y * 11) & 0xff) << 16 | ((x * y) & 0xff) << 8 | ((y * 53) & 0xff);
            for (int k : {16, 8, 0}) row.push_back(static_cast<unsigned char>(c >> k));
            pixels.push_back(c);
        }
        rows.push_back(row);
    }
    png_options dark;
    dark.gamma = 0.3;
    // A GIF and an XBM whose rows slices end in are taken in twice.
    gif_builder g;
    g.screen({0x7f7f7f, 0x336699, 0xc0a080, 0x102030});
    g.descriptor(w, h);
    std::vector<int> indices;
    std::string bits;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            indices.push_back((x / 3 + y) % 4);
            // One number covers eight pixels, lowest bit leftmost, and stays below 256 so that it
            // counts as eight bits. A width of 120 takes 15 numbers a row with no padding. Setting
            // 0x20 sets pixel 5 of each group of eight, the column probed below, so a decoded row
            // differs there from the background.
            if (x % 8 == 0) bits += std::to_string(((x * 13 + y * 7) & 0xff) | 0x20) + ",";
        }
    g.pixels(indices);
    g.trailer();
    std::string xbm = "#define p_width " + std::to_string(w) + "\n#define p_height " + std::to_string(h) +
                      "\nstatic char p[] = {" + bits + "};";
    struct {
        const char *type;
        bytes data;
    } cases[] = {{"image/png", write_png(w, h, rows, dark)},
                 {"image/jpeg", write_jpeg(w, h, 3, pixels, false)},
                 {"image/gif", g.out},
                 {"image/x-xbitmap", text_bytes(xbm)}};
    // Compares what a blit shows, not the picture's buffers. The surface is shared by all the
    // pictures, so it is first filled with a colour of its own: a pixel the blit left out would
    // show 0x123456 and not the previous picture.
    auto snapshot = [&](cached_image *image) {
        std::vector<long> out;
        memory_driver.fill_rect(surface, 0, 0, 400, 400, 0x123456);
        memory_driver.blit_bitmap(surface, &image->bmp, 0, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) out.push_back(memory_surface_pixel(surface, x, y));
        return out;
    };
    for (const auto &c : cases) {
        cached_image *whole = make_image(green, -1, -1, (std::string(c.type) + "/whole").c_str());
        decode(whole, c.type, c.data);
        ASSERT_EQ(whole->state, 13) << c.type;
        // The reference is taken before the second picture is decoded, since each snapshot paints
        // over the surface.
        std::vector<long> want = snapshot(whole);

        cached_image *image = make_image(green, -1, -1, (std::string(c.type) + "/steps").c_str());
        type(image, copy_text(c.type));
        bool saw_part = false;
        // Feeds by hand what decode() would feed, so that the bitmap can be updated between
        // slices. 97 bytes do not line up with rows, and the last slice is whatever remains.
        for (size_t at = 0; at < c.data.size(); at += 97) {
            current_cached_image = image;
            feed_image_decoder(image, c.data.data() + at, static_cast<int>(std::min<size_t>(97, c.data.size() - at)));
            // Slices that brought no rows have nothing to convert, and once the state has left 12
            // the picture is no longer being decoded.
            if (image->state != 12 || !image->rows_added) continue;
            buffer_to_bitmap(image);
            // Row 0 decoded while row 89 is still green proves that a step really showed part of
            // the picture. Without that check, a decoder delivering all its rows at the end would
            // pass too.
            long top = pixel(image, 5, 0), bottom = pixel(image, 5, h - 1);
            if (top != green && bottom == green) saw_part = true;
        }
        EXPECT_TRUE(saw_part) << c.type << ": the picture's top over the background";
        end(image);
        ASSERT_EQ(image->state, 13) << c.type;
        EXPECT_TRUE(snapshot(image) == want) << c.type;
    }
}

// A picture whose data stops part way gets the background in its buffer
// only as far as its rows came (a few bytes declaring a large picture cost
// no fill of it), and never reads the rest: garbage written there after
// every slice, with the picture drawn after every slice as a page would,
// leaves it as it is without.  At its own size and scaled, in every format
// whose decoder says which rows it wrote.
TEST_F(LibraryDecoderTest, RowsThatNeverCameAreNeitherFilledNorRead) {
    constexpr int w = 120, h = 90;
    std::vector<bytes> rows;
    std::vector<uint32_t> pixels;
    std::vector<int> indices;
    std::string bits;
    for (int y = 0; y < h; y++) {
        bytes row;
        for (int x = 0; x < w; x++) {
            uint32_t c = static_cast<uint32_t>((x * 37 + y * 11) & 0xff) << 16 | ((x * y) & 0xff) << 8 | ((y * 53) & 0xff);
            for (int k : {16, 8, 0}) row.push_back(static_cast<unsigned char>(c >> k));
            pixels.push_back(c);
            // Uses the first three colours of the table. The fourth, white, is also the background
            // given to make_image below, so a white pixel in the GIF cases is one that never came.
            indices.push_back((x + y) % 3);
        }
        rows.push_back(row);
        for (int x = 0; x < w; x += 8) bits += std::to_string((x * 13 + y * 7) & 0xff) + ",";
    }
    auto gif = [&](bool interlaced) {
        gif_builder g;
        g.screen({red, green, blue, white});
        g.descriptor(w, h, interlaced);
        g.pixels(indices);
        g.trailer();
        return g.out;
    };
    png_options adam7;
    adam7.interlaced = true;
    std::string xbm =
        "#define p_width " + std::to_string(w) + "\n#define p_height " + std::to_string(h) + "\nstatic char p[] = {" + bits + "};";
    struct {
        const char *what, *type;
        bytes data;
    } cases[] = {
        {"gif", "image/gif", gif(false)},
        {"interlaced gif", "image/gif", gif(true)},
        {"png", "image/png", write_png(w, h, rows, {})},
        {"interlaced png", "image/png", write_png(w, h, rows, adam7)},
        {"jpeg", "image/jpeg", write_jpeg(w, h, 3, pixels, false)},
        {"xbm", "image/x-xbitmap", text_bytes(xbm)},
    };
    int n = 0;
    for (const auto &c : cases)
        for (auto size : {std::pair{-1, -1}, {100, 70}}) {
            SCOPED_TRACE(std::string(c.what) + (size.first < 0 ? " at its own size" : " scaled"));
            // Keeps two fifths of the file: of 1000 bytes, the first 400.
            bytes part(c.data.begin(), c.data.begin() + static_cast<long>(c.data.size() * 2 / 5));
            std::string url = "http://h/" + std::to_string(n++);
            cached_image *plain = make_image(white, size.first, size.second, (url + "a").c_str());
            // Both pictures get the same bytes in the same 61-byte slices and differ in the last
            // argument, so any difference between their bitmaps comes from it.
            decode_drawing(plain, c.type, part, 61, false);
            cached_image *image = make_image(white, size.first, size.second, (url + "b").c_str());
            decode_drawing(image, c.type, part, 61, true);
            // Masking out the bit of value 2 accepts 13 and 15 alike, as the loop runs both with
            // and without a requested size.
            ASSERT_EQ(image->state & ~2, 13);
            EXPECT_GT(image->rows_bottom, 0);
            // The bound of 67 rows holds for pictures sent from top to bottom. The first pass of
            // an interlaced GIF or PNG takes every eighth row and so reaches row 88 of 90 early
            // on.
            if (!strstr(c.what, "interlaced")) {
                EXPECT_LT(image->rows_bottom, h * 3 / 4);
            }
            // The background may run at most one row ahead of the lowest row written; filling the
            // whole picture at the start would break this.
            EXPECT_LE(image->rows_prepared, image->rows_bottom + 1) << "rows given the background";
            EXPECT_TRUE(bitmap_pixels(image) == bitmap_pixels(plain));
        }
}

// Checks how each PNG layout is widened: greys come out as three channels, alpha or palette
// transparency adds a fourth, and 16-bit samples double the size, hence 6 bytes for 16-bit grey.
// The gamma expected is 0.45455, about 1 / 2.2, except where the options set 1.0.
TEST_F(LibraryDecoderTest, PngLayoutsAndGammas) {
    png_options palette_trns;
    palette_trns.colour = PNG_COLOR_TYPE_PALETTE;
    palette_trns.trns = true;
    png_options grey16;
    grey16.colour = PNG_COLOR_TYPE_GRAY;
    grey16.depth = 16;
    png_options grey_alpha;
    grey_alpha.colour = PNG_COLOR_TYPE_GRAY_ALPHA;
    png_options srgb;
    srgb.srgb = true;
    png_options linear;
    linear.gamma = 1.0;
    struct {
        const char *what;
        bytes data;
        int bytes_per_pixel;
        float gamma;
    } cases[] = {
        {"palette with transparency", write_png(2, 1, {bytes{0, 1}}, palette_trns, {red, blue}), 4, 0.45455f},
        {"16-bit grey", write_png(1, 1, {bytes{0xff, 0xff}}, grey16), 6, 0.45455f},
        {"grey with alpha", write_png(1, 1, {bytes{0xff, 0xff}}, grey_alpha), 4, 0.45455f},
        {"sRGB", write_png(1, 1, {rgb_row({white})}, srgb), 3, 0.45455f},
        {"only gAMA 1.0", write_png(1, 1, {rgb_row({white})}, linear), 3, 1.0f},
    };
    for (const auto &c : cases) {
        cached_image *image = make_image(green, -1, -1, c.what);
        type(image, copy_text("image/png"));
        // IEND is 12 bytes long: length, type and CRC of four bytes each, and no data. Holding it
        // back keeps the state at 12 while the layout is checked, and end() then has to finish the
        // picture without it.
        feed_image_decoder(image, c.data.data(), static_cast<int>(c.data.size()) - 12); // before IEND
        ASSERT_EQ(image->state, 12) << c.what;
        EXPECT_EQ(image->bytes_per_pixel, c.bytes_per_pixel) << c.what;
        EXPECT_FLOAT_EQ(image->red_gamma, c.gamma) << c.what;
        end(image);
        // Palette entry 0 is transparent, so the background shows through instead of red. The
        // other cases are white, which stays white under any gamma.
        EXPECT_EQ(pixel(image, 0, 0), std::string(c.what) == "palette with transparency" ? green : white) << c.what;
    }
}

TEST_F(LibraryDecoderTest, InterlacedPngFillsInAndBrokenPngsEnd) {
    std::vector<bytes> rows;
    for (int y = 0; y < 8; y++) rows.push_back(rgb_row({red, red, red, red, blue, blue, blue, blue}));
    png_options adam7;
    adam7.interlaced = true;
    bytes png = write_png(8, 8, rows, adam7);
    cached_image *image = make_image(black);
    decode(image, "image/png", png, 3);
    ASSERT_EQ(image->state, 13);
    // Adam7 sends the odd rows in its seventh and last pass, so both probes on row 7 need every
    // pass to have been taken in.
    EXPECT_EQ(pixel(image, 0, 7), red);
    EXPECT_EQ(pixel(image, 7, 7), blue);

    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so the size is still declared and
    // the cut falls in what follows.
    bytes truncated(png.begin(), png.begin() + 60);
    bytes corrupt = png;
    // The header stays whole here too. Offset 40 is the last letter of the second chunk's type,
    // and the xor with a nonzero value changes every byte from there on.
    for (size_t i = 40; i < corrupt.size(); i++) corrupt[i] ^= 0x5a;
    bytes huge = write_png(1, 1, {rgb_row({white})}, {});
    // Offset 16 is the top byte of the big-endian width, so 1 turns into 0x7f000001. The chunk's
    // CRC is left alone and no longer matches.
    huge[16] = 0x7f; // the width becomes 2^31 - 1 or so
    struct {
        const char *what;
        bytes data;
    } broken[] = {{"truncated", truncated}, {"corrupt", corrupt}, {"huge", huge}, {"not a png", text_bytes("GIF89a")}};
    for (const auto &b : broken) {
        cached_image *bad = make_image(black, -1, -1, b.what);
        decode(bad, "image/png", b.data, 5);
        // Asks for no more than an end to the decoding; whether any rows were kept is left open.
        EXPECT_TRUE(bad->state & image_finished) << b.what;
    }
}

TEST_F(LibraryDecoderTest, JpegByteByByteAndProgressive) {
    // The edge between white and black lies at x = 8, on a border of JPEG's 8 x 8 blocks. Each
    // block is a flat colour, which keeps the loss small, and the probes stay away from the edge.
    std::vector<uint32_t> pixels(16 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) pixels[static_cast<size_t>(y) * 16 + x] = x < 8 ? white : black;
    for (bool progressive : {false, true}) {
        bytes jpeg = write_jpeg(16, 16, 3, pixels, progressive);
        cached_image *image = make_image(green, -1, -1, progressive ? "p" : "b");
        // With false as the last argument the picture has to reach 13 from its data alone.
        decode(image, "image/jpeg", jpeg, 1, false);
        ASSERT_EQ(image->state, 13) << "finishes with its last byte; progressive " << progressive;
        EXPECT_TRUE(near_colour(pixel(image, 2, 2), white)) << pixel(image, 2, 2);
        EXPECT_TRUE(near_colour(pixel(image, 13, 13), black)) << pixel(image, 13, 13);
    }
}

TEST_F(LibraryDecoderTest, JpegComponentLayouts) {
    cached_image *grey = make_image(green, -1, -1, "grey");
    // The writer takes one byte of each 0xffffff as the grey. The decoder is expected to widen it
    // to three equal channels.
    decode(grey, "image/jpeg", write_jpeg(8, 8, 1, std::vector<uint32_t>(64, 0xffffff), false));
    ASSERT_EQ(grey->state, 13);
    EXPECT_EQ(grey->bytes_per_pixel, 3);
    EXPECT_TRUE(near_colour(pixel(grey, 4, 4), white));
    // C, M, Y, K = 255, 0, 0, 128 becomes red 128 (the library keeps the
    // values as written).
    cached_image *cmyk = make_image(green, -1, -1, "cmyk");
    decode(cmyk, "image/jpeg", write_jpeg(8, 8, 4, std::vector<uint32_t>(64, 0xff000080u), false));
    ASSERT_EQ(cmyk->state, 13);
    EXPECT_EQ(cmyk->bytes_per_pixel, 4);
    long p = pixel(cmyk, 4, 4);
    // Loose bounds leave room for JPEG's loss around the expected red of 128 and green of 0.
    EXPECT_LT((p >> 8) & 0xff, 16);
    EXPECT_GT((p >> 16) & 0xff, 100);
}

TEST_F(LibraryDecoderTest, BrokenJpegsEndWithWhatWasDecoded) {
    std::vector<uint32_t> pixels(32 * 32, white);
    bytes jpeg = write_jpeg(32, 32, 3, pixels, false);
    bytes half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    bytes corrupt = jpeg;
    // The first 20 bytes, the start marker and the 18-byte JFIF segment, stay intact. The 180
    // bytes after them hit the comment segment, starting with its marker and length.
    for (size_t i = 20; i < 200 && i < corrupt.size(); i++) corrupt[i] = 0xff;
    for (const bytes &b : {half, corrupt, text_bytes("\xff\xd8\xff"), bytes{}}) {
        cached_image *image = make_image(black, -1, -1, std::to_string(b.size()).c_str());
        decode(image, "image/jpeg", b, 100);
        EXPECT_TRUE(image->state & image_finished) << b.size();
    }
}

TEST_F(LibraryDecoderTest, TiffIsDecodedWhenCompleteTopRowFirst) {
    // The top row is red, the middle green, and the bottom has two colours, so a picture turned
    // upside down or mirrored fails the probes below.
    bytes tiff = write_tiff(2, 3, {red, red, green, green, blue, white});
    cached_image *image = make_image(black);
    decode(image, "image/tiff", tiff, 10, false);
    // Feeding a TIFF just collects it; the decoding is a separate call, made on the next line by
    // hand because decode() was told not to end the picture.
    EXPECT_EQ(image->state, 8) << "nothing is shown before the download ends";
    decode_tiff_file(image);
    ASSERT_EQ(image->state, 13);
    EXPECT_EQ(pixel(image, 0, 0), red);
    EXPECT_EQ(pixel(image, 1, 1), green);
    EXPECT_EQ(pixel(image, 0, 2), blue);
    EXPECT_EQ(pixel(image, 1, 2), white);

    bytes broken = tiff;
    // libtiff appends the directory after the pixels, so 20 bytes hold the 8-byte header and 12 of
    // the 18 pixel bytes, with the directory gone.
    broken.resize(20);
    for (const bytes &b : {broken, bytes{}, text_bytes("II*\0garbage")}) {
        cached_image *bad = make_image(black, -1, -1, std::to_string(b.size()).c_str());
        decode(bad, "image/tiff", b, 7);
        EXPECT_EQ(bad->state & ~2, 9) << b.size();
    }
}

// An uncompressed RGBA TIFF, one row a strip, its directory first, so that
// cutting it short loses rows, not the header.
bytes rgba_tiff(int w, int h, const std::vector<uint32_t> &pixels, uint32_t alpha_of(int y)) {
    bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    constexpr int entries = 11;
    // The order in the file is header, directory, strip offsets, strip lengths, four bit depths,
    // pixels. With h = 40 the arrays start at 146, the bit depths at 466 and the pixels at 474.
    // These sums must match what is written below, byte for byte.
    uint32_t arrays = 8 + 2 + entries * 12 + 4, bits = arrays + 8u * h, data = bits + 8;
    uint32_t row = 4u * w;
    // Each entry is tag, type (3 short, 4 long), count, and the value, or its file offset when it
    // needs more than four bytes. TIFF wants the tags in ascending order. The four bit depths take
    // eight bytes, so 258 holds an offset.
    const uint32_t fields[entries][4] = {
        {256, 4, 1, static_cast<uint32_t>(w)}, {257, 4, 1, static_cast<uint32_t>(h)}, {258, 3, 4, bits},
        {259, 3, 1, 1},                       {262, 3, 1, 2},                       {273, 4, static_cast<uint32_t>(h), arrays},
        {277, 3, 1, 4},                       {278, 4, 1, 1},                       {279, 4, static_cast<uint32_t>(h), arrays + 4u * h},
        {284, 3, 1, 1},                       {338, 3, 1, 2}};
    put16(entries);
    for (const auto &f : fields) {
        put16(f[0]);
        put16(f[1]);
        put32(f[2]);
        put32(f[3]); // a single short sits in the low half, little-endian
    }
    // A zero offset to the next directory ends the list.
    put32(0);
    for (int y = 0; y < h; y++) put32(data + row * y);
    for (int y = 0; y < h; y++) put32(row);
    for (int i = 0; i < 4; i++) put16(8);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t p = pixels[static_cast<size_t>(y) * w + x], a = alpha_of(y);
            // A fully transparent row has zero colour bytes as well, so nothing of the original
            // pixels is left in it.
            for (int k : {16, 8, 0}) out.push_back(a ? static_cast<unsigned char>(p >> k) : 0);
            out.push_back(static_cast<unsigned char>(a));
        }
    return out;
}

// A TIFF that ends part way shows the rows that came over the background,
// as the picture whose other rows are fully transparent does, at its own
// size and scaled; the rows that never came are not converted one by one.
TEST_F(LibraryDecoderTest, ATiffCutShortShowsItsFirstRows) {
    constexpr int w = 60, h = 40, came = 13;
    std::vector<uint32_t> pixels;
    // The product wraps modulo 2^32 and scatters the colours: i = 1 gives 0x3779b1. Neighbouring
    // rows therefore differ, and a shifted row would be noticed.
    for (int i = 0; i < w * h; i++) pixels.push_back(static_cast<uint32_t>(i * 2654435761u) & 0xffffff);
    bytes cut = rgba_tiff(w, h, pixels, [](int) -> uint32_t { return 255; });
    // The pixels come last in the file, so dropping 60 * 4 * 27 = 6480 bytes removes exactly the
    // 27 lowest rows and leaves the directory whole.
    cut.resize(cut.size() - static_cast<size_t>(w) * 4 * (h - came));
    bytes clear = rgba_tiff(w, h, pixels, [](int y) -> uint32_t { return y < came ? 255 : 0; });
    int n = 0;
    // The picture's own size, then one smaller and one larger than 60 x 40.
    for (auto size : {std::pair{-1, -1}, {45, 30}, {150, 90}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        std::string url = "http://h/" + std::to_string(n++);
        cached_image *whole = make_image(green, size.first, size.second, (url + "w").c_str());
        decode(whole, "image/tiff", clear);
        cached_image *part = make_image(green, size.first, size.second, (url + "p").c_str());
        decode(part, "image/tiff", cut);
        ASSERT_EQ(whole->state & ~2, 13);
        ASSERT_EQ(part->state & ~2, 13);
        EXPECT_EQ(part->rows_bottom, came);
        EXPECT_TRUE(bitmap_pixels(part) == bitmap_pixels(whole));
        // Row 12 is the last that came and row 13 the first that did not. The border lies there
        // just at the picture's own size; scaling moves it.
        if (size.first < 0) {
            EXPECT_NE(pixel(part, 0, came - 1), green);
            EXPECT_EQ(pixel(part, 0, came), green);
        }
    }
}

// Files that declare any size, for the pixel limit: each decodes as a
// 2 x 2 picture at that size and carries the same few data bytes at any
// other.
uint32_t crc32_of(const unsigned char *p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put_be32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

bytes png_declaring(int w, int h) {
    bytes png = write_png(2, 2, {rgb_row({red, green}), rgb_row({blue, white})}, {});
    put_be32(&png[16], static_cast<uint32_t>(w));
    put_be32(&png[20], static_cast<uint32_t>(h));
    // The CRC covers the chunk's type and its 13 data bytes, 17 from offset 12, so it must be
    // computed after both sizes are patched. With the old one libpng would refuse the header for
    // its checksum and the declared size would go untested.
    put_be32(&png[29], crc32_of(&png[12], 17));
    return png;
}

// Looks for the baseline frame header, ff c0, which is why the sample must not be progressive.
// After the marker come two bytes of length and one of precision, then the height and then the
// width, 16 bits each, so neither can exceed 65535.
bytes jpeg_declaring(int w, int h) {
    bytes jpeg = write_jpeg(2, 2, 3, std::vector<uint32_t>(4, red), false);
    for (size_t i = 2; i + 9 < jpeg.size(); i++)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            jpeg[i + 5] = static_cast<unsigned char>(h >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(h);
            jpeg[i + 7] = static_cast<unsigned char>(w >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(w);
            return jpeg;
        }
    // Marks the test as failed but goes on, returning the sample with its real size.
    ADD_FAILURE() << "no frame header in the sample";
    return jpeg;
}

// One uncompressed RGB strip of 2 x 2 pixels, whatever size is declared.
bytes tiff_declaring(int w, int h) {
    bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) t.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, static_cast<uint32_t>(w)}, {257, 4, static_cast<uint32_t>(h)}, {258, 3, 8}, {259, 3, 1},
                   {262, 3, 2}, {273, 4, 8 + 2 + 10 * 12 + 4}, {277, 3, 3}, {278, 4, static_cast<uint32_t>(h)},
                   {279, 4, 12}, {284, 3, 1}};
    put(10, 2);
    for (auto e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, 4);
    }
    put(0, 4);
    // put writes the low byte first, so red and blue change places beforehand: 0xff0000 becomes
    // 0x0000ff and is stored as ff 00 00.
    for (uint32_t c : {red, green, blue, white}) put((c >> 16 & 0xff) | (c & 0xff00) | (c & 0xff) << 16, 3);
    return t;
}

bytes gif_declaring(int w, int h) {
    gif_builder g;
    g.screen({red, green, blue, white});
    g.descriptor(w, h, true);
    g.pixels({0, 1, 2, 3});
    g.trailer();
    return g.out;
}

bytes xbm_declaring(int w, int h) {
    return text_bytes("#define x_width " + std::to_string(w) + "\n#define x_height " + std::to_string(h) +
                      "\nstatic char x_bits[] = {0x01, 0x02};\n");
}

// The peak does not fall when memory is freed, so the difference between two calls is how far it
// rose in between. Linux counts it in kilobytes.
long peak_kilobytes() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A picture declaring more pixels than the limit ends broken in every
// format before its buffers are made: tens of bytes must not cost the
// program gigabytes.
TEST_F(LibraryDecoderTest, EveryFormatRefusesTooManyPixels) {
    const struct {
        const char *type;
        bytes (*make)(int, int);
    } formats[] = {{"image/gif", gif_declaring},
                   {"image/png", png_declaring},
                   {"image/jpeg", jpeg_declaring},
                   {"image/tiff", tiff_declaring},
                   {"image/x-xbitmap", xbm_declaring}};
    long peak = peak_kilobytes();
    for (auto &f : formats) {
        cached_image *fine = make_image(black, -1, -1, (std::string(f.type) + " fine").c_str());
        decode(fine, f.type, f.make(2, 2));
        EXPECT_EQ(fine->state, 13) << f.type << " at its real size";
        // The XBM sample sets its first bit, which shows as the contrast to the black background;
        // the other samples start with red. The comparison is a near one because of JPEG.
        EXPECT_TRUE(near_colour(pixel(fine, 0, 0), f.make == xbm_declaring ? white : red)) << f.type;
        const struct {
            int w, h;
        } sizes[] = {{16000, 16000}, {8192, 8193}, {65535, 1025}, {1025, 65535}};
        for (auto z : sizes) {
            std::string what = std::string(f.type) + " " + std::to_string(z.w) + "x" + std::to_string(z.h);
            bytes data = f.make(z.w, z.h);
            EXPECT_LT(data.size(), 1024u) << what;
            cached_image *image = make_image(black, -1, -1, what.c_str());
            decode(image, f.type, data);
            EXPECT_EQ(image->state & ~2, 9) << what;
            EXPECT_EQ(image->buffer, nullptr) << what;
            EXPECT_EQ(image->bmp.user_marker, nullptr) << what;
        }
    }
    // A small picture asked for at a size past the limit ends broken too.
    cached_image *stretched = make_image(black, 9000, 8000, "stretched");
    decode(stretched, "image/gif", gif_declaring(2, 2));
    EXPECT_EQ(stretched->state, 11);
    EXPECT_EQ(stretched->bmp.user_marker, nullptr);
    // Three bytes a pixel for the smallest refused size would come to about 200 megabytes, so even
    // one such buffer, once filled, would exceed these 64.
    EXPECT_LT(peak_kilobytes() - peak, 64 * 1024) << "kilobytes taken at the peak";
}

} // namespace
