// Converts 10 MB of Latin-1 text to UTF-8 and back and prints the speed of
// each direction in MB/s (the median of five runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/zivra.h"

namespace {

// Fills a buffer by repeating an accented sample, then converts it forth and back, timing the two
// directions separately on a clock that changes to the system time cannot disturb. The returned
// text is compared with the original, and a difference makes the exit status 1.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const int size = 10 * 1024 * 1024;
    const int runs = 5;
    // Mostly ASCII words with accented letters mixed in, like a real page.
    const char sample[] = "Les \xE9l\xE8ves de l'\xE9""cole fran\xE7""aise \xE0 Z\xFCrich \xF1 \xD8re ";
    char *latin1 = static_cast<char *>(mem_alloc(size + 1));
    // The minus one leaves out the sample's closing zero, which would otherwise end the text early
    // for strlen and strcmp.
    for (int i = 0; i < size; i++) latin1[i] = sample[i % (sizeof sample - 1)];
    latin1[size] = 0;
    int one = find_codepage("ISO-8859-1"), utf8 = find_codepage("UTF-8");

    double to_utf8[runs], from_utf8[runs];
    long utf8_length = 0;
    bool same = true;
    for (int r = 0; r < runs; r++) {
        auto start = std::chrono::steady_clock::now();
        // The table lookup is inside the timed span, so any cost of a first lookup falls on the
        // first run and the median hides it.
        char *u = convert_text(xlat_table_for(one, utf8), latin1, size, nullptr);
        to_utf8[r] = seconds_since(start);
        utf8_length = static_cast<long>(std::strlen(u));
        start = std::chrono::steady_clock::now();
        char *back = convert_text(xlat_table_for(utf8, one), u, static_cast<int>(utf8_length), nullptr);
        from_utf8[r] = seconds_since(start);
        same = same && !std::strcmp(back, latin1);
        mem_free(back);
        mem_free(u);
    }
    std::sort(to_utf8, to_utf8 + runs);
    std::sort(from_utf8, from_utf8 + runs);
    double mb = size / 1e6;
    // Megabytes are decimal: 10485760 bytes count as 10.5 MB, and a median of 0.020 s prints as
    // 524 MB/s.
    std::printf("charsets: Latin-1 -> UTF-8: %.0f MB/s (%.1f MB in %.3f s)\n", mb / to_utf8[runs / 2], mb,
                to_utf8[runs / 2]);
    std::printf("charsets: UTF-8 -> Latin-1: %.0f MB/s (%.1f MB in %.3f s)\n", utf8_length / 1e6 / from_utf8[runs / 2],
                utf8_length / 1e6, from_utf8[runs / 2]);
    mem_free(latin1);
    free_xlat_tables();
    if (!same) {
        std::printf("charsets: round trip changed the text\n");
        return 1;
    }
    return 0;
}
