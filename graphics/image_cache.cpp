// The image cache and its release hook.
#include "graphics/image_cache.h"

#include <cstdio>

#include "core/memory_release.h"
#include "core/options.h"
#include "graphics/cached_image.h"

list_head image_cache_list = {&image_cache_list, &image_cache_list};

namespace {

// Flat charge for an entry besides its pixels, so even one without a picture counts towards the
// cache limit.
constexpr int entry_overhead = 100;

int bitmap_bytes(cached_image *image) {
    if (!image->bmp.user_marker || !current_display_driver) return 0;
    return image->bmp.width * image->bmp.height * pixel_format_bytes(current_display_driver->pixel_format);
}

} // namespace

// The state bits decide what is counted. With the header known and decoding unfinished (12, 14)
// the working buffer is added, unless rows go straight to the bitmap; once finished (13, 15) only
// the bitmap counts. A header known without the decoding bit (4 to 7) is an internal error.
int image_size(cached_image *image) {
    switch (image->state) {
    case 12:
    case 14: {
        int64_t n = entry_overhead + bitmap_bytes(image);
        if (!image->strip_optimized) n += static_cast<int64_t>(image->width) * image->height * image->bytes_per_pixel;
        return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
    }
    case 13:
    case 15: return entry_overhead + bitmap_bytes(image);
    case 0: case 1: case 2: case 3: case 8: case 9: case 10: case 11: return entry_overhead;
    default:
        fprintf(stderr, "cimg->state=%d\n", image->state);
        internal_error("Invalid cimg->state in image_size\n");
    }
}

// Frees entries with no references, from the least recently used end, until their total is below
// image_cache_size; MR_ALL frees every one of them.
int imgcache_shrink(int kind) {
    int64_t unlocked = 0;
    cached_image *image;
    foreach (cached_image, image, image_cache_list)
        if (!image->refcount) unlocked += image_size(image);
    // Makes the loop free just over a quarter of the unlocked bytes. With 4000 unlocked and a
    // limit of 10000 it starts at 11000 and stops once more than 1000 are gone.
    if (kind == MR_ONE) unlocked = unlocked / 4 + image_cache_size;
    int result = 0;
    while ((unlocked >= image_cache_size || kind == MR_ALL) && !list_empty(image_cache_list)) {
        cached_image *victim = nullptr;
        foreachback (cached_image, image, image_cache_list)
            if (!image->refcount) {
                victim = image;
                break;
            }
        // Only entries in use are left, and the loop condition alone might never end.
        if (!victim) break;
        // The size is read while the entry is still whole.
        unlocked -= image_size(victim);
        del_from_list(victim);
        if (current_cached_image == victim) current_cached_image = nullptr;
        img_destruct_cached_image(victim);
        result |= MR_FREED;
    }
    if (list_empty(image_cache_list)) result |= MR_EMPTY;
    return result;
}

void imgcache_register_shrink(void) { add_memory_release_hook(imgcache_shrink, "imgcache"); }

int imgcache_info(int query) {
    int64_t n = 0;
    cached_image *image;
    switch (query) {
    case 1:
        foreach (cached_image, image, image_cache_list) n += image_size(image);
        break;
    case 2:
        foreach (cached_image, image, image_cache_list) n++;
        break;
    case 3:
        foreach (cached_image, image, image_cache_list)
            if (image->refcount) n++;
        break;
    default: internal_error("imgcache_info: query %d", query);
    }
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

// Entries still referenced survive the shrink, so image objects must be released first.
void reset_image_cache_for_tests(void) {
    imgcache_shrink(MR_ALL);
    current_cached_image = nullptr;
    current_image_object = nullptr;
}
