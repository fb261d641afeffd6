// HTTP date texts in their three forms.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "net/http_date.h"

namespace {

// Checks that date texts become seconds since 1970 in GMT, with 0 for a text that is refused, and
// that the process's time zone has no part in it.
TEST(HttpDate, ThreeFormsAndTheirEdges) {
    const long rfc_example = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    // Two-digit years turn over between 69 and 70: 70 is 1970, 69 is 2069. The zone may be absent,
    // but not stuck to the seconds.
    const struct {
        const char *text;
        long time;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", rfc_example},
        {"Sunday, 06-Nov-94 08:49:37 GMT", rfc_example},
        {"Sun Nov  6 08:49:37 1994", rfc_example},
        {"Sun, 06 NOV 1994 08:49:37 GMT", rfc_example},
        {"Sun nov  6 08:49:37 1994", rfc_example},
        {"Sun, 06 Nov 1994 08:49:37", rfc_example},
        {"Thu, 01-Jan-70 00:00:01 GMT", 1},
        {"Tue, 01-Jan-69 00:00:00 GMT", 3124224000},
        {"Sun, 6 Nov 1994 08:49:37 GMT", 0},
        {"Sun November  6 08:49:37 1994", 0},
        {"Sun, 06 Nov 1994 08:49:37GMT", 0},
        {"Sun,06-Nov-94", 0},
        {"", 0},
        {"Sun, 06 Nov 1994 08:49", 0},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0},
    };
    for (auto c : cases) EXPECT_EQ(http_date_to_time(c.text), c.time) << c.text;
}

TEST(HttpDate, TheLocalTimeZoneDoesNotShiftTheResult) {
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    // New York is five hours behind GMT in November, so a local-time reading would come out 18000
    // seconds too high.
    setenv("TZ", "America/New_York", 1);
    tzset();
    long t = http_date_to_time("Sun, 06 Nov 1994 08:49:37 GMT");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(t, 784111777);
}

} // namespace
