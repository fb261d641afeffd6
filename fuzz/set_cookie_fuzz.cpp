// Set-Cookie values from replies: the input is the URL of the reply, then
// one value a line; each is stored, then the Cookie line is built for that
// URL and for a few neighbours.  The store must free everything it took.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "net/cookies.h"
#include "net/url.h"

namespace {

void cookie_line_for(const char *url) {
    char *text = new_growing_string();
    int length = 0;
    append_cookie_header(&text, &length, url);
    mem_free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    std::string url = "http://" + in.piece();
    if (split_url(url.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr))
        url = "http://www.example.com/a/b/c.html";
    setup_cookie_store();
    while (in.left()) {
        std::string value = in.piece();
        store_cookie_from_header(url.c_str(), value.c_str());
    }
    cookie_line_for(url.c_str());
    cookie_line_for("http://www.example.com/");
    cookie_line_for("https://example.com/a/b/c.html");
    cookie_line_for("http://other.org/");
    free_cookie_store();
    leaks.verify("a Set-Cookie value");
    return 0;
}
