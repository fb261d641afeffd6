// FTP servers that say anything: the control replies (the part of the
// input before the first NUL, one reply for each command; "{P}" in it
// stands for the data listener's address and port as a PASV reply gives
// them) and what comes on the data connection (the rest) go to a file or
// directory URL, so the reply reader,
// the passive-mode and size parsing and the listing conversion all see it.
// The listing conversion also gets the data alone, cut into calls.
#include <cstdint>

#include "core/options.h"
#include "fuzz/loopback_peer.h"
#include "net/ftp.h"
#include "net/ftp_listing.h"

namespace {

fuzz::loopback_listener *control, *data_peer;

std::string with_data_address(std::string replies) {
    int port = data_peer->port();
    std::string address = "127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
    for (size_t at; (at = replies.find("{P}")) != std::string::npos;) replies.replace(at, 3, address);
    return replies;
}

void listing_in_calls(const std::string &bytes, const std::vector<size_t> &cuts) {
    cached_document *entry = nullptr;
    if (get_or_create_cached_document("ftp://localhost/listing/", &entry)) return;
    int64_t position = 0;
    int name_column = 0, tries = 1;
    std::string pending;
    size_t at = 0, i = 0;
    while (at < bytes.size()) {
        size_t n = std::min(cuts[i++ % cuts.size()], bytes.size() - at);
        pending.append(bytes, at, n);
        at += n;
        // The data buffer's size bounds what one call may be handed.
        if (pending.size() > ftp_data_buffer_size) pending.erase(0, pending.size() - ftp_data_buffer_size);
        int used = ftp_listing_to_html(entry, &position, &name_column, reinterpret_cast<const unsigned char *>(pending.data()),
                                       static_cast<int>(pending.size()), at == bytes.size(), &tries);
        if (used < 0 || static_cast<size_t>(used) > pending.size()) std::abort();
        pending.erase(0, static_cast<size_t>(used));
    }
    drop_cached_document(entry);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!control) control = new fuzz::loopback_listener, data_peer = new fuzz::loopback_listener;
    fuzz::prepare_network();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    unsigned mode = in.byte();
    net_retries() = 1 + static_cast<int>(mode % 3);
    ftp_options.use_passive = 1;
    ftp_options.fast = mode >> 2 & 1;
    std::vector<size_t> slices = fuzz::slices_from(in, 3);
    std::string replies = with_data_address(in.piece('\0'));
    std::string listing = in.rest();

    std::string url = "ftp://localhost:" + std::to_string(control->port()) + (mode & 8 ? "/pub/" : "/pub/file.txt");
    control->serve(replies, slices, 4, true);
    data_peer->serve(listing, slices, 4);
    fuzz::run_request(url.c_str(), [](objreq *) {});
    control->stop();
    data_peer->stop();
    // Only the announced size and the PASV address, as the reader hands
    // them their reply.
    ftp_announced_size(reinterpret_cast<const unsigned char *>(replies.data()), static_cast<int>(replies.size()));
    unsigned char address[6];
    parse_ftp_passive_reply(reinterpret_cast<const unsigned char *>(replies.data()), static_cast<int>(replies.size()), -1,
                            address);
    listing_in_calls(listing, slices);
    fuzz::tear_down_network();
    reset_options_for_tests();
    leaks.verify("an FTP server");
    return 0;
}
