// What the image targets share: a cached image at the displayed size the
// input asks for (as a page's WIDTH and HEIGHT would), fed in slices, then
// ended and released; every block and bitmap must go with it.
#ifndef ZIVRA_FUZZ_IMAGE_FEED_H
#define ZIVRA_FUZZ_IMAGE_FEED_H

#include <cstdint>
#include <cstdlib>

#include "display/memory_driver.h"
#include "fuzz/fuzz_support.h"
#include "graphics/cached_image.h"
#include "graphics/image_cache.h"
#include "graphics/image_object.h"

namespace fuzz {

// Pictures larger than this, as decoded or as shown (a narrow picture
// given a width is shown tall), are left undecoded once their header is
// read: their cost is their size, and going through every pixel of a legal
// but huge picture would only slow the search down.  Until the size is known
// the bytes go one at a time, so that no slice carries the pixels along
// with the header.
constexpr int64_t pixel_cap = int64_t{1} << 22;

// The short runs of the unit tests (fuzz/run.sh --smoke) show every picture
// at a given size of at most 256x256: a picture shown at its own size is
// filled and dithered whole as soon as its header is read, which a build
// without optimization takes many seconds over for a large legal picture.
inline bool bounded_display() {
    static const bool bounded = std::getenv("ZIVRA_FUZZ_SHORT_RUN") != nullptr;
    return bounded;
}

inline void feed_image(const char *content_type, input &in) {
    unsigned sizing = in.byte();
    if (bounded_display()) sizing |= 3;
    int wanted_width = sizing & 1 ? static_cast<int>(in.pick(256)) + 1 : -1;
    int wanted_height = sizing & 2 ? static_cast<int>(in.pick(256)) + 1 : -1;
    size_t slice = (sizing >> 2) * 64 + 1;
    quiet_errors();
    long blocks = dbg_live_blocks();
    if (memory_driver.start(nullptr, nullptr)) std::abort();
    current_display_driver = &memory_driver;
    image_object holder{};
    holder.head.width = wanted_width;
    holder.head.height = wanted_height;
    find_or_make_cached_image(&holder, "fuzz:", 100);
    cached_image *image = holder.cimg;
    type(image, copy_text(content_type));
    bool ended = false;
    while (in.left() && !(image->state & image_finished)) {
        size_t n = image->width > 0 ? slice : 1;
        if (n > in.left()) n = in.left();
        current_cached_image = image;
        feed_image_decoder(image, in.data(), static_cast<int>(n));
        for (size_t i = 0; i < n; i++) in.byte();
        if (static_cast<int64_t>(image->width) * image->height > pixel_cap ||
            (image->width > 0 && static_cast<int64_t>(image->display_width) * image->display_height > pixel_cap)) {
            ended = true; // dropped with the cache below, undecoded
            break;
        }
    }
    if (!ended) end(image);
    image->refcount--;
    reset_image_cache_for_tests();
    memory_driver.stop();
    if (memory_driver_bitmap_count() || dbg_live_blocks() != blocks) {
        std::fprintf(stderr, "fuzz: an image left %ld blocks, %d bitmaps\n", dbg_live_blocks() - blocks,
                     memory_driver_bitmap_count());
        std::abort();
    }
}

} // namespace fuzz

#endif
