// URL text from pages and the user: the accessors on a URL, joining a
// reference to a base (a base must parse, as every caller ensures), typed
// text guessed into a URL, and the text conversions for listings.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "net/url.h"

namespace {

void take(char *text) {
    if (text) mem_free(text);
}

void read_parts(const char *url) {
    int scheme = 0, ul = 0, pl = 0, hl = 0, portl = 0, dl = 0;
    const char *user, *password, *host, *port, *data, *post;
    if (split_url(url, &scheme, &user, &ul, &password, &pl, &host, &hl, &port, &portl, &data, &dl, &post)) return;
    take(url_scheme(url));
    take(url_host_and_port(url));
    take(url_host(url));
    take(url_user(url));
    take(url_password(url));
    take(url_port_text(url));
    url_port(url);
    url_connection_handler(url);
    url_external_handler(url);
    get_url_data(url);
    const char *name;
    int name_length;
    url_file_name(url, &name, &name_length);
}

void convert_all_ways(const std::string &text) {
    for (int mode : {1, 0, -1, -2}) {
        char *out = new_growing_string();
        int length = 0;
        convert_url_text(&out, &length, text.data(), static_cast<int>(text.size()), mode);
        mem_free(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    std::string base = in.piece('\0');
    std::string reference = in.piece('\0');
    std::string rest = in.rest();

    read_parts(base.c_str());
    read_parts(reference.c_str());
    if (!split_url(base.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr)) {
        char *joined = resolve_relative_url(base.c_str(), reference.c_str());
        if (joined) {
            read_parts(joined);
            take(take_url_fragment(joined));
            mem_free(joined);
        }
    }
    char *guessed = guess_url(reference.c_str(), "/home/user/");
    if (guessed) {
        read_parts(guessed);
        mem_free(guessed);
    }
    char *local = copy_text(reference.c_str());
    prefix_current_directory(&local, rest.empty() ? "/" : rest.c_str());
    mem_free(local);
    // Room for the one byte the cleaning may add.
    char *path = static_cast<char *>(mem_alloc(static_cast<long>(base.size()) + 2));
    std::memcpy(path, base.c_str(), base.size() + 1);
    normalize_url_path(path);
    mem_free(path);
    convert_all_ways(rest);
    leaks.verify("a URL");
    return 0;
}
