// Operations above the URL syntax: joining a link with its page's URL,
// cleaning "." and ".." out of paths, guessing typed text, fragments, file
// names and the text conversions of generated listings.
#include <cctype>

#include "core/zivra.h"
#include "net/url.h"

namespace {

bool is_file_url(const char *url) { return !compare_prefix_nocase(url, "file://"); }

// A backslash separates path parts only in file URLs; in other URLs it is an ordinary byte.
bool separator_in(const char *url, int c) { return c == '/' || (c == '\\' && is_file_url(url)); }

bool path_end(const char *url, const char *p) { return !*p || is_path_end_char(url, static_cast<unsigned char>(*p)); }

// A new string of the first n bytes of a, then b, with one spare byte for
// normalize_url_path.
char *join_texts(const char *a, size_t n, const char *b) {
    size_t bl = std::strlen(b);
    // One byte is for the NUL and one is the spare. The callers must make sure that a really holds
    // n bytes.
    char *r = static_cast<char *>(mem_alloc(static_cast<long>(n + bl + 2)));
    std::memcpy(r, a, n);
    std::memcpy(r + n, b, bl + 1);
    return r;
}

// For texts that are complete already but go on to normalize_url_path, which may insert a '/'.
char *copy_with_room(const char *text) { return join_texts(text, std::strlen(text), ""); }

bool parses(const char *url) {
    return !split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
}

// A copy without trailing bytes below '!' and with '/' in front of the
// fragment (at the end when there is no '#' or a '/' follows it): "http://h"
// and "http://h#x" become URLs that parse.
char *with_slash_before_fragment(const char *text) {
    size_t n = std::strlen(text);
    while (n && static_cast<unsigned char>(text[n - 1]) < '!') n--;
    // Room for the added '/', the NUL and one spare byte.
    char *r = static_cast<char *>(mem_alloc(static_cast<long>(n + 3)));
    std::memcpy(r, text, n);
    r[n] = 0;
    char *hash = std::strchr(r, '#');
    if (!hash || std::strchr(hash, '/')) {
        r[n] = '/';
        r[n + 1] = 0;
    } else {
        std::memmove(hash + 1, hash, std::strlen(hash) + 1);
        *hash = '/';
    }
    return r;
}

// Does not return, so code behind a check that calls it may use the data pointer. A caller of
// resolve_relative_url must pass a base that parses.
[[noreturn]] void bad_base(const char *base) { internal_error("bad base url: %s", base); }

} // namespace

void normalize_url_path(char *url) {
    if (!compare_prefix_nocase(url, "javascript:")) return;
    // A mail address has no path: a '/' put in would end up in the address.
    if (!compare_prefix_nocase(url, "mailto:")) return;
    // A text that does not parse has no path to find and is left as it is.
    const char *cdata = get_url_data(url);
    if (!cdata || cdata == url) return;
    char *data = url + (cdata - url);
    char *start;
    if (separator_in(url, static_cast<unsigned char>(*data)))
        start = data;
    else if (separator_in(url, static_cast<unsigned char>(data[-1])))
        start = data - 1;
    else {
        std::memmove(data + 1, data, std::strlen(data) + 1);
        *data = '/';
        start = data;
    }
    // q reads and p writes in the same buffer, and p never passes q. For "/a/./b/../c" the "/." is
    // skipped, the "/.." takes p back to the '/' before "b", and "/a/c" remains.
    char *p = start, *q = start;
    auto sep = [url](char c) { return separator_in(url, static_cast<unsigned char>(c)); };
    while (!path_end(url, q)) {
        // Only a "." with a separator behind it is dropped, so a final "/." stays, and so does a
        // path that is just "/./".
        if (sep(q[0]) && q[1] == '.' && sep(q[2]) && !(q == start && !q[3])) {
            q += 2;
        } else if (sep(q[0]) && q[1] == '.' && q[2] == '.' && (sep(q[3]) || path_end(url, q + 3))) {
            bool final_segment = !sep(q[3]);
            // Takes p back over the last part written, down to its separator. At the start of the
            // path there is nothing to remove, so "/../x" becomes "/x" and never reaches into the
            // host.
            while (p > start && !sep(*--p)) {
            }
            // A ".." at the end names a directory, so its separator is written back: "/a/b/.."
            // becomes "/a/".
            if (final_segment) *p++ = q[0];
            q += 3;
        } else {
            *p++ = *q++;
        }
    }
    // The query, fragment or POST part was not examined; it is moved up unchanged together with
    // the NUL.
    std::memmove(p, q, std::strlen(q) + 1);
}

void prefix_current_directory(char **url, const char *directory) {
    if (!url || !*url || !directory || !*directory) return;
    char *u = *url;
    if (compare_prefix_nocase(u, "file://")) return;
    if (separator_in(u, static_cast<unsigned char>(u[7]))) return;
    // No drive letters here: "file://c:/x" is as relative as "file://x".
    char *r = new_growing_string();
    int l = 0;
    append_bytes(&r, &l, u, 7);
    append_text(&r, &l, directory);
    if (!is_path_separator(static_cast<unsigned char>(directory[std::strlen(directory) - 1]))) append_char(&r, &l, '/');
    append_text(&r, &l, u + 7);
    mem_free(u);
    *url = r;
}

char *resolve_relative_url(const char *base, const char *r) {
    char *result;
    if (r[0] == '#') {
        // A link to a fragment keeps the page's URL but drops its old fragment and its POST part.
        size_t n = std::strcspn(base, "#\001");
        result = join_texts(base, n, r);
        normalize_url_path(result);
        return result;
    }
    if (r[0] == '?' || r[0] == '&') {
        const char *data = get_url_data(base);
        if (!data) bad_base(base);
        const char *e = data;
        while (*e && *e != r[0] && *e != post_marker) e++;
        result = join_texts(base, static_cast<size_t>(e - base), r);
        normalize_url_path(result);
        return result;
    }
    if (r[0] == '/' && r[1] == '/') {
        const char *s = std::strstr(base, "//");
        size_t n;
        if (s)
            n = static_cast<size_t>(s - base);
        else {
            const char *c = std::strchr(base, ':');
            if (!c) bad_base(base);
            n = static_cast<size_t>(c - base) + 1;
        }
        result = join_texts(base, n, r);
        if (parses(result)) {
            normalize_url_path(result);
            return result;
        }
        // "//host" alone names that host's root, as a typed "http://host"
        // does; it is no path below the base.
        char *rooted = with_slash_before_fragment(result);
        mem_free(result);
        if (parses(rooted)) {
            result = copy_with_room(rooted);
            mem_free(rooted);
            normalize_url_path(result);
            return result;
        }
        mem_free(rooted);
    }
    if (compare_prefix_nocase(r, "proxy://")) {
        if (parses(r)) {
            result = copy_with_room(r);
            normalize_url_path(result);
            return result;
        }
        char *t = with_slash_before_fragment(r);
        if (parses(t)) {
            result = copy_with_room(t);
            mem_free(t);
            normalize_url_path(result);
            return result;
        }
        mem_free(t);
    }

    const char *data = get_url_data(base);
    if (!data) bad_base(base);
    // A base like "http://h?x" has no separator in front of its data: join
    // against "http://h/?x" instead, as its path is "/".
    char *fixed = nullptr;
    if (!separator_in(base, static_cast<unsigned char>(*data)) &&
        (data == base || !separator_in(base, static_cast<unsigned char>(data[-1])))) {
        // The offset is taken before base changes, because data points into the old text and has
        // to be set again in the new one. One past the inserted '/' it has a separator in front,
        // as the next step needs.
        size_t at = static_cast<size_t>(data - base);
        fixed = join_texts(base, at, "/");
        concat_text(&fixed, data);
        base = fixed;
        data = base + at + 1;
    }
    const char *b = separator_in(base, static_cast<unsigned char>(*data)) ? data : data - 1;
    size_t n;
    // A link that starts with a byte ending the path keeps the base's whole path and replaces what
    // follows it. An empty link is excluded here and gives the base's directory in the next
    // branch.
    if (path_end(base, r) && *r) {
        const char *e = b;
        while (!path_end(base, e)) e++;
        n = static_cast<size_t>(e - base);
    } else if (!separator_in(base, static_cast<unsigned char>(r[0]))) {
        const char *last = b;
        for (const char *e = b; !path_end(base, e); e++)
            if (separator_in(base, static_cast<unsigned char>(*e))) last = e;
        n = static_cast<size_t>(last + 1 - base);
    } else {
        n = static_cast<size_t>(b - base);
    }
    // The join must come before the free, since base may point into fixed.
    result = join_texts(base, n, r);
    if (fixed) mem_free(fixed);
    normalize_url_path(result);
    return result;
}

namespace {

const char *const top_level_domains[] = {"com", "edu", "net",  "org", "gov",    "mil",  "int", "arpa",
                                         "aero", "biz", "coop", "info", "museum", "name", "pro"};

bool names_web_host(const char *label, size_t n) {
    bool letters = n == 2;
    for (size_t i = 0; i < n; i++) {
        if (std::isdigit(static_cast<unsigned char>(label[i]))) return true;
        if (!std::isalpha(static_cast<unsigned char>(label[i]))) letters = false;
    }
    if (letters) return true;
    for (const char *tld : top_level_domains)
        if (std::strlen(tld) == n && !compare_bytes_nocase(tld, label, n)) return true;
    return false;
}

char *finish_guess(char *url, const char *directory) {
    prefix_current_directory(&url, directory);
    extend_text(&url, 1);
    normalize_url_path(url);
    return url;
}

} // namespace

// Tries the readings from the most to the least explicit: a complete URL, one that lacks its '/',
// a bracketed address, a scheme without "//", then a bare host or file name. The result is a new
// text, or null when no reading parses.
char *guess_url(const char *text, const char *directory) {
    while (*text == ' ') text++;
    if (!compare_prefix_nocase(text, "proxy://")) return nullptr;
    if (parses(text)) return finish_guess(copy_text(text), directory);
    if (std::strchr(text, post_marker)) return nullptr;
    if (std::strstr(text, "://")) {
        char *t = with_slash_before_fragment(text);
        if (parses(t)) return finish_guess(t, directory);
        mem_free(t);
    }
    // An IPv6 address in brackets, typed alone, is a web server's.
    if (text[0] == '[' && std::strchr(text, ']')) {
        char *u = join_texts("http://", 7, text);
        if (!std::strchr(text, '/')) concat_text(&u, "/");
        if (parses(u)) return finish_guess(u, directory);
        mem_free(u);
        return nullptr;
    }
    // Which of these four bytes comes first decides how the text is read; a name without any of
    // them is a file unless something below says otherwise.
    const char *first = std::strpbrk(text, ".:/@");
    if (first && *first == ':') {
        const char *slash = std::strchr(text, '/');
        const char *at = std::strchr(text, '@');
        if (!at || (slash && at > slash)) {
            char *u = join_texts(text, static_cast<size_t>(first - text) + 1, "//");
            concat_text(&u, first + 1);
            if (!parses(u)) {
                concat_text(&u, "/");
                if (!parses(u)) {
                    mem_free(u);
                    return nullptr;
                }
            }
            return finish_guess(u, directory);
        }
    }
    const char *prefix = "file://";
    bool web = false;
    if (first && text[0] != '.' && *first == '.') {
        size_t name_length = std::strcspn(text, ":/");
        const char *label = text + name_length;
        while (label > text && label[-1] != '.') label--;
        if (names_web_host(label, static_cast<size_t>(text + name_length - label))) prefix = "http://", web = true;
    }
    // Runs after the web test and overrides it, so "ftp.example.org" becomes an ftp URL although
    // its last part names a web host.
    if ((first && (*first == '@' || *first == ':')) || !compare_prefix_nocase(text, "ftp.")) prefix = "ftp://", web = true;
    char *u = join_texts(prefix, std::strlen(prefix), text);
    // The web and ftp rows need a '/' after the host; a file URL parses without it, and adding one
    // would change the name.
    if (web && !std::strchr(text, '/')) concat_text(&u, "/");
    if (!parses(u)) {
        mem_free(u);
        return nullptr;
    }
    return finish_guess(u, directory);
}

// Cuts the fragment out of url in place and returns it without the '#'. Null means there was none,
// while a bare '#' gives an empty text. A '#' inside the POST part is not a fragment.
char *take_url_fragment(char *url) {
    size_t n = std::strcspn(url, "#\001");
    if (url[n] != '#') return nullptr;
    char *hash = url + n;
    size_t fl = std::strcspn(hash + 1, "\001");
    char *fragment = copy_bytes(hash + 1, fl);
    // Closes the gap with whatever follows the fragment, so a POST part stays attached to the URL.
    std::memmove(hash, hash + 1 + fl, std::strlen(hash + 1 + fl) + 1);
    return fragment;
}

void url_file_name(const char *url, const char **start, int *length) {
    const char *data = get_url_data(url);
    if (!data) data = url;
    const char *s = data, *e = data;
    for (; !path_end(url, e); e++)
        if (separator_in(url, static_cast<unsigned char>(*e))) s = e + 1;
    *start = s;
    *length = static_cast<int>(e - s);
}

namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_upcase(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_escaped(char **s, int *l, unsigned char c, int mode) {
    // Writes these bytes as decimal character references, so '/' becomes "&#47;". Mode -2 wants
    // plain text and leaves them alone.
    if (mode != -2 && (c == '"' || c == '&' || c == '/' || c == '<' || c == '>')) {
        append_text(s, l, "&#");
        append_number(s, l, c);
        append_char(s, l, ';');
    } else {
        append_char(s, l, c);
    }
}

} // namespace

// Appends to the string s and its length l. The length argument bounds the text, so no NUL is
// needed behind it. Bytes below 0x20 are dropped in every mode.
void convert_url_text(char **s, int *l, const char *text, int length, int mode) {
    static const char hex_digits[] = "0123456789ABCDEF";
    // Blanks at either end of a link would be trimmed from the attribute;
    // those inside it reach the server escaped like any other.
    int first_kept = 0, last_kept = length - 1;
    while (first_kept < length && text[first_kept] == ' ') first_kept++;
    while (last_kept >= 0 && text[last_kept] == ' ') last_kept--;
    for (int i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) continue;
        // A link keeps every byte that would end or change a URL as an
        // escape: '?' or ';' would end the path of a non-HTTP URL, and '\\'
        // would become a '/'.
        bool edge_blank = c == ' ' && (i < first_kept || i > last_kept);
        // '?' is 0x3F and becomes "%3F". In a text of blanks only, first_kept ends up at length,
        // so each blank counts as an edge and is encoded.
        if (mode == 1 && (c == '%' || c == '#' || edge_blank || c == '?' || c == ';' || c == '\\' || c == 0x7f)) {
            append_char(s, l, '%');
            append_char(s, l, hex_digits[c >> 4]);
            append_char(s, l, hex_digits[c & 15]);
            continue;
        }
        // At least three bytes must be left, so both digits lie inside the text. A '%' that is too
        // near the end or has no digit behind it is copied as it stands.
        if (mode < 0 && c == '%' && length - i >= 3 && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0) {
            int v = hex_value(static_cast<unsigned char>(text[i + 1])) * 16;
            int low = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (low >= 0) v += low;
            // With the loop's own step this passes all three bytes, so a decoded '%' is not
            // decoded again. A decoded control byte is dropped like a literal one: "%0A" leaves
            // nothing.
            i += 2;
            // A decoded byte is page text like any other: it is escaped too,
            // so "%3C" cannot open a tag in a generated listing.
            if (v >= 0x20) append_escaped(s, l, static_cast<unsigned char>(v), mode);
            continue;
        }
        append_escaped(s, l, c, mode);
    }
}
