// The cached-image state machine fed from a document-cache entry, the image
// cache's release hook, and the drawing of image objects.
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/subresources.h"
#include "terminal/terminal.h"
#include "tests/graphics/image_fixture.h"

namespace {

// Feeds GIF and PNG bytes into cached images and checks their state, the bytes consumed, the
// pixels and the cache's counts. In the download tests serve stores a header and body in a
// document-cache entry and looks up the image; img_process_download or img_draw_image then takes
// the data a slice at a time, so unfinished states can be looked at between calls. Other tests
// decode a picture in one go, or change the cache limit and see which entries imgcache_shrink
// frees. References decide that, so entries are unlocked first where they should go.
constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff, black = 0;

// Makes a picture of one colour, picked by index. The padding goes into a comment ahead of the
// picture, so a decoder must read through it before the first pixel appears.
bytes gif_of(int w, int h, int index, size_t padding = 0) {
    gif_builder g;
    g.screen({red, green, blue, white});
    if (padding) g.comment(padding);
    g.descriptor(w, h);
    g.pixels(std::vector<int>(static_cast<size_t>(w) * h, index));
    g.trailer();
    return g.out;
}

// An image object whose request reads from a real document-cache entry.
class ImageDownloadTest : public ImageTest {
  protected:
    cached_document *document = nullptr;
    objreq request{};
    subresource af{};
    image_object object{};
    char url[16] = "http://h/p.gif";

    void SetUp() override {
        ImageTest::SetUp();
        ASSERT_EQ(get_or_create_cached_document(url, &document), 0);
        request.document = document;
        request.url = url;
        request.state = objreq_loading;
        af.request = &request;
        object.af = &af;
        object.head.width = object.head.height = -1;
        object.bg_color = black;
    }
    void TearDown() override {
        // Gives back the reference taken in serve before the base class cleans up; cimg is null
        // when a test served nothing.
        if (object.cimg) object.cimg->refcount--;
        drop_cached_document(document);
        ImageTest::TearDown();
    }
    void serve(const char *content_type, const bytes &data) {
        if (document->header) mem_free(document->header);
        document->header = copy_text((std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + content_type + "\r\n\r\n").c_str());
        store_fragment(document, 0, reinterpret_cast<const char *>(data.data()), static_cast<int>(data.size()));
        find_or_make_cached_image(&object, url, 100);
    }
};

TEST_F(ImageDownloadTest, ALargeDownloadIsFedInSlices) {
    bytes data = gif_of(2, 2, 2, 19000);
    ASSERT_LT(data.size(), 20000u);
    // Fills up to 20000 bytes behind the trailer, giving slices of 8192, 8192 and 3616. A return
    // of 1 says that data still waits. The padding of 19000 keeps the picture out of the first two
    // slices.
    data.resize(20000, 0x3b);
    serve("image/gif", data);
    int fed[3], results[3];
    for (int i = 0; i < 3; i++) {
        results[i] = img_process_download(&object, nullptr);
        fed[i] = object.cimg->bytes_fed;
    }
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(fed[0], 8192);
    EXPECT_EQ(fed[1], 16384);
    EXPECT_EQ(fed[2], 20000);
    EXPECT_EQ(object.cimg->state, 13);
    EXPECT_EQ(pixel(object.cimg, 1, 1), blue);
}

TEST_F(ImageDownloadTest, AnUnknownTypeEndsWithoutADecoder) {
    serve("text/html", text_bytes("<html>"));
    img_process_download(&object, nullptr);
    EXPECT_EQ(object.cimg->state, 1);
    EXPECT_EQ(object.cimg->bytes_fed, 0);
}

TEST_F(ImageDownloadTest, ADownloadThatEndsEarlyFinishesTheImage) {
    bytes data = gif_of(4, 4, 1);
    // Twenty bytes end inside the colour table: a GIF header and screen descriptor take 13, and
    // four colours 12 more. The image waits in state 8 while the request loads; the same data with
    // an incomplete request moves it to 9.
    data.resize(20);
    serve("image/gif", data);
    img_process_download(&object, nullptr);
    EXPECT_EQ(object.cimg->state, 8);
    request.state = objreq_incomplete;
    img_process_download(&object, nullptr);
    EXPECT_EQ(object.cimg->state, 9);
}

TEST_F(ImageDownloadTest, AGammaChangeDecodesTheSameBytesAgain) {
    serve("image/gif", gif_of(2, 2, 0));
    request.state = objreq_finished;
    img_process_download(&object, nullptr);
    ASSERT_EQ(object.cimg->state, 13);
    // The stamp is global, so the test puts it back at its end. The checks in between are EXPECTs,
    // which do not leave the test on failure and so cannot skip that.
    image_gamma_stamp++;
    img_process_download(&object, nullptr);
    EXPECT_EQ(object.cimg->state, 13);
    EXPECT_EQ(object.cimg->gamma_stamp, image_gamma_stamp);
    EXPECT_EQ(pixel(object.cimg, 0, 0), red);
    image_gamma_stamp--;
}

// The request stays finished throughout; refilling the entry alone makes the next call start over,
// and the width goes from 2 to 3.
TEST_F(ImageDownloadTest, ANewCopyOfTheDocumentResetsTheImage) {
    serve("image/gif", gif_of(2, 2, 0));
    request.state = objreq_finished;
    img_process_download(&object, nullptr);
    ASSERT_EQ(pixel(object.cimg, 0, 0), red);
    clear_cached_document(document);
    bytes again = gif_of(3, 3, 3);
    store_fragment(document, 0, reinterpret_cast<const char *>(again.data()), static_cast<int>(again.size()));
    img_process_download(&object, nullptr);
    EXPECT_EQ(object.cimg->width, 3);
    EXPECT_EQ(pixel(object.cimg, 2, 2), white);
}

// While a large picture is still being fed its box is drawn all the same, so
// a scrolled view never keeps the old pixels there: the loading frame until
// a bitmap exists, then the picture as it last stood.
TEST_F(ImageDownloadTest, APictureStillBeingFedCoversItsBox) {
    terminal term{};
    session ses{};
    frame_data frame{};
    term.drawing_surface = surface;
    ses.term = &term;
    frame.session = &ses;
    object.head.width = 200;
    object.head.height = 100;
    auto corner = [&] {
        std::string s;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                long p = memory_surface_pixel(surface, x, y);
                s += p == white ? 'w' : p == black ? 'k' : p == red ? 'r' : '?';
            }
        return s;
    };
    auto draw = [&] {
        // Painted over before each drawing, so a pixel the drawing leaves uncovered shows up as a
        // question mark in corner.
        memory_driver.fill_rect(surface, 0, 0, 400, 400, 0x123456);
        img_draw_image(&frame, &object, 0, 0);
    };
    gif_builder head, rows;
    head.screen({red, green, blue, white});
    head.comment(19000);
    serve("image/gif", head.out);
    // Drawing feeds one slice itself, and the comment alone is longer than that, so no bitmap can
    // exist yet. The frame shows as a white top row and left column, "www" and then "wkk".
    draw();
    ASSERT_EQ(object.cimg->bytes_fed, 8192);
    EXPECT_EQ(corner(), "wwwwkk") << "the loading frame: white lines on the black background";

    while (object.cimg->bytes_fed < static_cast<int>(head.out.size())) img_process_download(&object, nullptr);
    rows.descriptor(200, 100);
    rows.pixels(std::vector<int>(200 * 100, 0));
    // The first rows come and are drawn; then more than a slice waits.
    int at = static_cast<int>(head.out.size()), first = 2000;
    ASSERT_GT(rows.out.size(), static_cast<size_t>(first + image_feed_slice));
    store_fragment(document, at, reinterpret_cast<const char *>(rows.out.data()), first);
    draw();
    ASSERT_EQ(corner(), "rrrrrr");
    store_fragment(document, at + first, reinterpret_cast<const char *>(rows.out.data() + first),
                   static_cast<int>(rows.out.size()) - first);
    // This drawing takes one more slice and stops, so the box is painted from a picture that is
    // not complete.
    draw();
    EXPECT_EQ(corner(), "rrrrrr") << "the picture as it stood";
    EXPECT_EQ(object.cimg->bytes_fed, at + first + image_feed_slice) << "data still waits";
}

// A flat picture packs thousands of rows into a slice of bytes; its slices
// shrink until each gives a round's worth of pixels, and the picture still
// comes out whole.
TEST_F(ImageDownloadTest, SlicesOfAFlatPictureHoldARoundsWorthOfPixels) {
    constexpr int w = 2000, h = 2000;
    std::vector<bytes> rows;
    // The rows repeat every 13 pixels and compress strongly, so one slice of the file can hold a
    // great many of the 12 million bytes of pixels.
    for (int y = 0; y < h; y++) {
        bytes row;
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) row.push_back(static_cast<unsigned char>(y * 7 + (x + k) % 13));
        rows.push_back(row);
    }
    bytes png = write_png(w, h, rows, {});
    ASSERT_GT(png.size(), 4u * image_feed_slice) << "more than a few slices";
    drop_cached_document(document);
    strcpy(url, "http://h/p.png");
    ASSERT_EQ(get_or_create_cached_document(url, &document), 0);
    request.document = document;
    serve("image/png", png);
    request.state = objreq_finished;
    std::vector<int64_t> pixels;
    for (int calls = 0; calls < 100000 && !(object.cimg->state & image_finished); calls++) {
        int64_t before = object.cimg->rows_reported;
        img_process_download(&object, nullptr);
        pixels.push_back((object.cimg->rows_reported - before) * w);
    }
    ASSERT_EQ(object.cimg->state, 13);
    ASSERT_GT(pixels.size(), 8u);
    // The first four calls are left out, as the slices are still shrinking there. The check for
    // more than 8 calls keeps begin() + 4 inside the vector.
    int64_t most = *std::max_element(pixels.begin() + 4, pixels.end());
    EXPECT_LE(most, 3 * image_slice_pixels) << "after the first slices";
    // The last row is the picture's, not the background still.
    memory_driver.fill_rect(surface, 0, 0, 400, 400, 0x123456);
    // Shifts the picture up by 1999 rows, so its last row lands on row 0. The first pixel there
    // has the bytes 1999 * 7 + k modulo 256, which are 169, 170 and 171.
    memory_driver.blit_bitmap(surface, &object.cimg->bmp, 0, 1 - h);
    EXPECT_NE(memory_surface_pixel(surface, 0, 0), static_cast<long>(black));
}

class CachedImageTest : public ImageTest {};

TEST_F(CachedImageTest, PageSizesToDisplaySizes) {
    // Zero and minus one come back unchanged. A real size does not shrink to nothing: 1 at 1
    // percent stays 1, and 3 at 50 percent gives 2.
    struct {
        int scale, size, width, height;
    } cases[] = {{100, 32, 32, 32}, {150, 32, 48, 48}, {100, 0, 0, 0}, {100, -1, -1, -1}, {1, 1, 1, 1}, {50, 3, 2, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(scaled_image_width(c.scale, c.size), c.width) << c.scale << " " << c.size;
        EXPECT_EQ(scaled_image_height(c.scale, c.size), c.height) << c.scale << " " << c.size;
    }
}

// Four calls leave three entries: b finds a's and raises its count, while another background or a
// missing size makes a new one.
TEST_F(CachedImageTest, TheSameUrlBackgroundAndSizeShareAnEntry) {
    cached_image *a = make_image(black, 10, 20);
    cached_image *b = make_image(black, 10, 20);
    cached_image *c = make_image(white, 10, 20);
    cached_image *d = make_image(black);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(a->state, 2) << "both sizes given";
    EXPECT_EQ(d->state, 0);
    EXPECT_EQ(d->display_width, 32);
    EXPECT_EQ(imgcache_info(2), 3);
    EXPECT_EQ(imgcache_info(3), 3);
}

// A width of 100 for a picture 50 wide doubles it, so the height of 20 becomes 40.
TEST_F(CachedImageTest, OneGivenSideTakesTheOtherFromThePicture) {
    cached_image *image = make_image(black, 100, -1);
    decode(image, "image/gif", gif_of(50, 20, 2));
    EXPECT_EQ(image->display_height, 40);
    EXPECT_EQ(image->bmp.width, 100);
    EXPECT_EQ(image->bmp.height, 40);
    EXPECT_EQ(pixel(image, 0, 0), blue);
    EXPECT_EQ(pixel(image, 99, 39), blue);
}

// The box would need 3.6 billion pixels, more than a signed 32-bit number can count, so no bitmap
// is made and user_marker stays null.
TEST_F(CachedImageTest, APictureTooLargeForItsBoxEndsBroken) {
    cached_image *image = make_image(black, 60000, 60000);
    decode(image, "image/gif", gif_of(2, 2, 1));
    EXPECT_EQ(image->state, 11);
    EXPECT_EQ(image->bmp.user_marker, nullptr);
}

class ImageCacheTest : public ImageTest {
  protected:
    // The limit is global, so its value is read before a test changes it and put back afterwards.
    int saved_limit = image_cache_size;
    void TearDown() override {
        image_cache_size = saved_limit;
        ImageTest::TearDown();
    }
    // n unused entries of 100 bytes each, the first made the oldest.
    std::vector<cached_image *> unused(int n) {
        std::vector<cached_image *> v;
        for (int i = 0; i < n; i++) {
            // The names differ, or the calls would share one entry. An entry comes back locked and
            // can be released only once unlocked.
            cached_image *c = make_image(black, -1, -1, ("u" + std::to_string(i)).c_str());
            unlock(c);
            v.push_back(c);
        }
        return v;
    }
    // Compares addresses without looking into c, so it can be asked about an entry that has been
    // freed.
    bool cached(cached_image *c) {
        cached_image *e;
        foreach (cached_image, e, image_cache_list)
            if (e == c) return true;
        return false;
    }
};

TEST_F(ImageCacheTest, SomeReleaseFreesTheOldestQuarter) {
    std::vector<cached_image *> v = unused(4);
    // Four entries of 100 bytes make 400. Freeing the oldest alone would meet the limit of 300,
    // but this release goes on to 200.
    image_cache_size = 300;
    EXPECT_EQ(imgcache_info(1), 400);
    EXPECT_EQ(imgcache_shrink(1), 1);
    EXPECT_FALSE(cached(v[0]));
    EXPECT_FALSE(cached(v[1]));
    EXPECT_TRUE(cached(v[2]));
    EXPECT_EQ(imgcache_info(2), 2);
}

TEST_F(ImageCacheTest, LockedEntriesAreNeverFreed) {
    cached_image *locked = make_image(black, -1, -1, "locked");
    image_cache_size = 0;
    EXPECT_EQ(imgcache_shrink(2), 0);
    EXPECT_EQ(imgcache_shrink(0), 0);
    EXPECT_TRUE(cached(locked));
}

TEST_F(ImageCacheTest, ALimitOfZeroFreesEveryUnusedEntry) {
    cached_image *locked = make_image(black, -1, -1, "locked");
    cached_image *done = make_image(black, -1, -1, "decoded");
    decode(done, "image/gif", gif_of(4, 4, 0));
    // The bitmap adds 4 by 4 pixels of 4 bytes to an entry's fixed 100, which makes 164.
    EXPECT_EQ(image_size(done), 100 + 4 * 4 * 4);
    unlock(done);
    image_cache_size = 0;
    EXPECT_EQ(imgcache_shrink(0), 1);
    EXPECT_TRUE(cached(locked));
    EXPECT_EQ(imgcache_info(2), 1);
    EXPECT_EQ(memory_driver_bitmap_count(), 0) << "the picture's bitmap went with it";
}

} // namespace
