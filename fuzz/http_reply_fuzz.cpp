// HTTP replies from a peer that says anything: the input's first bytes
// choose how the reply is cut into sends, the rest is what the peer sends
// to every connection (so retries and restarts see it again).  The reply
// parser, the chunked and counted framing and the cache must end every
// load, keep what they store within what was sent, and free it all.
#include <cstdint>

#include "fuzz/loopback_peer.h"

namespace {

fuzz::loopback_listener *peer;

int64_t stored_bytes(cached_document *e) {
    int64_t n = 0;
    fragment *f;
    foreach (fragment, f, e->fragments) n += f->length;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!peer) peer = new fuzz::loopback_listener;
    fuzz::prepare_network();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    net_retries() = 1 + static_cast<int>(in.pick(3));
    std::vector<size_t> slices = fuzz::slices_from(in, 4);
    std::string reply = in.rest();
    peer->serve(reply, slices, 4);
    std::string url = "http://localhost:" + std::to_string(peer->port()) + "/dir/page.html";
    fuzz::run_request(url.c_str(), [&](objreq *r) {
        // A body is never larger than every byte the peer sent, over all
        // its connections.
        if (r->document && stored_bytes(r->document) > static_cast<int64_t>(4 * reply.size())) {
            std::fprintf(stderr, "fuzz: more body stored than sent\n");
            std::abort();
        }
    });
    peer->stop();
    fuzz::tear_down_network();
    leaks.verify("an HTTP reply");
    return 0;
}
