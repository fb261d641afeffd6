// Feeds arbitrary bytes to the GIF and XBM decoders.  The first byte picks
// the decoder; then come the displayed size and the slice size
// (fuzz/image_feed.h).
#include "fuzz/image_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::input in(data, size);
    fuzz::feed_image(in.byte() & 1 ? "image/x-xbitmap" : "image/gif", in);
    return 0;
}
