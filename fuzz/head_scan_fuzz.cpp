// The pass over a page's head before formatting: its title, the META lines
// it adds to the header (charset, refresh and the rest) and the body's
// colours and events, and the whitespace cleaning the title gets.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "html/head_scan.h"
#include "html/event_handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    std::string page(reinterpret_cast<const char *>(data), size);
    char *header = new_growing_string();
    int header_length = 0;
    char *title = nullptr, *background = nullptr, *bgcolor = nullptr;
    event_handlers *events = nullptr;
    scan_html_head(page.data(), page.data() + page.size(), &header, &header_length, &title, &background, &bgcolor,
                   &events);
    if (static_cast<int>(std::strlen(header)) > header_length) std::abort();
    if (title) {
        whitespace_to_spaces(title);
        collapse_whitespace(title);
        mem_free(title);
    }
    mem_free(header);
    if (background) mem_free(background);
    if (bgcolor) mem_free(bgcolor);
    if (events) free_event_handlers(events);
    leaks.verify("a page head");
    return 0;
}
