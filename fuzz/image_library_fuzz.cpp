// Feeds arbitrary bytes to the PNG, JPEG and TIFF decoders, which hand them
// to their libraries.  The first byte picks the decoder; then come the
// displayed size and the slice size (fuzz/image_feed.h).
#include "fuzz/image_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const types[] = {"image/png", "image/jpeg", "image/tiff"};
    fuzz::input in(data, size);
    fuzz::feed_image(types[in.pick(3)], in);
    return 0;
}
