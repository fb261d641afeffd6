/*
 * Reads the date text of a header or cookie into seconds since 1970. A single cursor runs from
 * left to right: the weekday is skipped up to the first blank, and the character after it picks
 * the layout, a digit for day first and anything else for asctime's month first. Each step gives
 * up at the first mismatch. http_date_to_time wraps the same parser and folds failure into 0.
 */
#include "net/http_date.h"

#include <string.h>
#include <time.h>

#include "core/zivra.h"

namespace {

const char *const http_date_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 11, as tm_mon counts months. It compares three bytes blindly, so callers check with
// strnlen that they exist.
int read_month(const char *p) {
    for (int m = 0; m < 12; m++)
        if (!compare_bytes_nocase(p, http_date_month_names[m], 3)) return m;
    return -1;
}

// Exactly n digits; -1 when one is missing.
int read_digits(const char *&p, int n) {
    int v = 0;
    for (int i = 0; i < n; i++, p++) {
        // The closing NUL is no digit either, so the cursor never runs past the text.
        if (!is_digit(*p)) return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

} // namespace

bool parse_http_date(const char *text, long *when) {
    struct tm tm = {};
    const char *p = text ? strchr(text, ' ') : nullptr;
    if (!p) return false;
    p++;
    int day, month, year = 0;
    bool asctime_form = !is_digit(*p);
    if (asctime_form) {
        if (strnlen(p, 3) < 3 || (month = read_month(p)) < 0) return false;
        p += 3;
        if (*p == ' ') p++;
        while (*p == ' ') p++;
        if (!is_digit(*p)) return false;
        day = *p++ - '0';
        // One or two digits: "6 " gives 6, "16 " gives 1 * 10 + 6 = 16.
        if (*p != ' ') {
            if (!is_digit(*p)) return false;
            day = day * 10 + (*p++ - '0');
        }
        if (*p++ != ' ') return false;
    } else {
        if ((day = read_digits(p, 2)) < 0) return false;
        if (*p != ' ' && *p != '-') return false;
        p++;
        if (strnlen(p, 3) < 3 || (month = read_month(p)) < 0) return false;
        p += 3;
        if (*p == ' ') {
            p++;
            if ((year = read_digits(p, 4)) < 0) return false;
        } else if (*p == '-') {
            p++;
            char first = *p;
            if ((year = read_digits(p, 2)) < 0) return false;
            // The first digit picks the century: "69" becomes 2069, "70" becomes 1970.
            year += first <= '6' ? 2000 : 1900;
        } else {
            return false;
        }
        if (*p++ != ' ') return false;
    }
    int hour, minute, second;
    if ((hour = read_digits(p, 2)) < 0 || *p++ != ':') return false;
    if ((minute = read_digits(p, 2)) < 0 || *p++ != ':') return false;
    if ((second = read_digits(p, 2)) < 0) return false;
    // asctime puts its year after the time, so only now can it be read.
    if (asctime_form) {
        if (*p++ != ' ') return false;
        if ((year = read_digits(p, 4)) < 0) return false;
    }
    if (*p && *p != ' ') return false;
    tm.tm_mday = day;
    tm.tm_mon = month;
    tm.tm_year = year - 1900;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // HTTP dates are in GMT whatever the zone word says; the process's own
    // time zone must not shift them.
    time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    *when = static_cast<long>(t);
    return true;
}

long http_date_to_time(const char *text) {
    long when;
    return parse_http_date(text, &when) ? when : 0;
}
