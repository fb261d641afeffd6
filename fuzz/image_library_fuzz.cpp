// Feeds arbitrary bytes to the PNG, JPEG and TIFF decoders (which hand them
// to their libraries) in slices.  The first byte picks the decoder and the
// slice size; every block and bitmap must be released with the image.
#include <cstdint>
#include <cstdlib>

#include "core/zivra.h"
#include "graphics/cached_image.h"
#include "graphics/image_cache.h"
#include "graphics/image_object.h"
#include "graphics/memory_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const types[] = {"image/png", "image/jpeg", "image/tiff"};
    if (size < 1) return 0;
    error_pause_enabled = 0;
    long blocks = dbg_live_blocks();
    if (memory_driver.start(nullptr, nullptr)) abort();
    current_display_driver = &memory_driver;
    image_object holder{};
    holder.head.width = holder.head.height = -1;
    find_or_make_cached_image(&holder, "fuzz:", 100);
    cached_image *image = holder.cimg;
    type(image, copy_text(types[data[0] % 3]));
    size_t slice = static_cast<size_t>(data[0] / 3) * 64 + 1;
    for (size_t at = 1; at < size && !(image->state & image_finished); at += slice) {
        size_t n = size - at < slice ? size - at : slice;
        current_cached_image = image;
        feed_image_decoder(image, data + at, static_cast<int>(n));
    }
    end(image);
    image->refcount--;
    reset_image_cache_for_tests();
    memory_driver.stop();
    if (memory_driver_bitmap_count() || dbg_live_blocks() != blocks) abort();
    return 0;
}
