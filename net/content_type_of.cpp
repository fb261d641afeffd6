// The content type of a document, from its header and the name in its URL.
#include <cstring>

#include "core/options.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/content_types.h"
#include "net/http_response.h"
#include "net/url.h"
#include "terminal/terminal.h"

// Looks for a whole item in a comma-separated list, ignoring case and blanks around the list's
// items: "jpg , JPEG" contains "jpeg" but not "jpe". The item needs no terminator, as only length
// bytes of it are read.
int type_list_contains(const char *list, const char *item, int length) {
    // An empty item would otherwise match the gap in a list such as "a,,b".
    if (!length) return 0;
    const char *p = list;
    while (*p) {
        while (*p && static_cast<unsigned char>(*p) <= 0x20) p++;
        const char *start = p;
        while (*p && *p != ',') p++;
        const char *end = p;
        while (end > start && static_cast<unsigned char>(end[-1]) <= 0x20) end--;
        if (end - start == length && !compare_bytes_nocase(start, item, static_cast<size_t>(length))) return 1;
        if (*p == ',') p++;
    }
    return 0;
}

int url_path_ends_at(const char *url, int c) {
    if (c == 1 || c == '#') return 1;
    if (c == ';' || c == '?') return !url || !compare_prefix_nocase(url, "http://");
    return 0;
}

static bool extension_is(const char *ext, int length, const char *name) {
    return static_cast<int>(std::strlen(name)) == length && !compare_bytes_nocase(ext, name, static_cast<size_t>(length));
}

// Tries the HTML names first, then the extension list, then the fixed picture types, and last an
// "application/x-" name that some association must list. Null means that none of them knew the
// name.
char *content_type_by_extension(const char *url) {
    const char *path = get_url_data(url);
    if (!path) path = url;
    int path_length = 0;
    while (path[path_length] && !url_path_ends_at(url, static_cast<unsigned char>(path[path_length]))) path_length++;
    int last_separator = -1;
    // A backslash separates directories as well, so dots in directory names are not taken for
    // extensions.
    for (int i = 0; i < path_length; i++)
        if (path[i] == '/' || path[i] == '\\') last_separator = i;
    const char *ext = nullptr;
    // The last dot wins, so "x.tar.gz" leaves "gz" in ext.
    for (int i = last_separator + 1; i < path_length; i++)
        if (path[i] == '.') ext = path + i + 1;
    if (!ext) return nullptr;
    int ext_length = static_cast<int>(path + path_length - ext);
    if (extension_is(ext, ext_length, "htm") || extension_is(ext, ext_length, "html")) return copy_text("text/html");
    list_entry *le;
    foreach (list_entry, le, extension_list) {
        extension_entry *e = reinterpret_cast<extension_entry *>(le);
        // When the path has a separator, the text after each dot of the file name is tried,
        // longest first: "docs/x.tar.gz" offers "tar.gz" and then "gz". This lets an entry name a
        // double extension. An earlier list entry still wins, even with the shorter one.
        if (last_separator >= 0) {
            for (int i = last_separator + 1; i < path_length; i++) {
                if (path[i] != '.') continue;
                if (type_list_contains(e->extensions, path + i + 1, path_length - i - 1)) return copy_text(e->content_type);
            }
        } else if (type_list_contains(e->extensions, ext, ext_length)) {
            return copy_text(e->content_type);
        }
    }
    // Consulted only after the extension list, so a configured type for these names takes
    // precedence.
    static const char *const images[][2] = {{"jpg", "image/jpeg"},  {"pjpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
                                            {"pjpeg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},
                                            {"xbm", "image/x-xbitmap"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}};
    for (const auto &pair : images)
        if (extension_is(ext, ext_length, pair[0])) return copy_text(pair[1]);
    char *guess = copy_text("application/x-");
    // The extension is not terminated at ext_length, so the text is enlarged by that much and
    // strncat copies just those bytes and adds the terminator.
    extend_text(&guess, ext_length);
    std::strncat(guess, ext, static_cast<size_t>(ext_length));
    foreach (list_entry, le, association_list) {
        association *a = reinterpret_cast<association *>(le);
        // For "x.foo" the guess is "application/x-foo"; it counts only if an association names
        // that type, whichever system or terminal the association is for.
        if (a->content_types && type_list_contains(a->content_types, guess, static_cast<int>(std::strlen(guess))))
            return guess;
    }
    mem_free(guess);
    return nullptr;
}

char *content_type_of(const char *header, const char *url) {
    // A compressed body is no page and no picture, whatever the type under
    // the coding: it is offered as the compressed file it is.
    if (char *encoded = header ? encoded_body_type(header) : nullptr) return encoded;
    char *value = header ? find_header_field(header, "Content-Type", nullptr) : nullptr;
    if (value) {
        // Parameters are cut off and then trailing blanks, so "text/html ; charset=utf-8" becomes
        // "text/html" and later comparisons can be exact.
        value[std::strcspn(value, ";")] = 0;
        size_t n = std::strlen(value);
        while (n && static_cast<unsigned char>(value[n - 1]) <= 0x20) value[--n] = 0;
        // Both comparisons are nonzero when the header names a specific type, which is then final.
        // The two generic types give way to the extension, and stay when the extension tells
        // nothing.
        if (compare_texts_nocase(value, "text/plain") && compare_texts_nocase(value, "application/octet-stream"))
            return value;
        char *guess = url ? content_type_by_extension(url) : nullptr;
        if (guess) {
            mem_free(value);
            return guess;
        }
        return value;
    }
    char *guess = url ? content_type_by_extension(url) : nullptr;
    if (guess) return guess;
    return copy_text(force_html ? "text/html" : "text/plain");
}

// The second test is a prefix test, so "application/xhtml+xml" counts as HTML too.
int type_is_html(const char *type) {
    return !compare_texts_nocase(type, "text/html") || !compare_prefix_nocase(type, "application/xhtml");
}

int text_contains_nocase(const char *text, const char *pattern) {
    size_t n = std::strlen(pattern);
    size_t length = std::strlen(text);
    // After this test at least one start position exists, and i + n <= length keeps each
    // comparison inside the text.
    if (!n || n > length) return 0;
    for (size_t i = 0; i + n <= length; i++)
        if (!compare_bytes_nocase(text + i, pattern, n)) return 1;
    return 0;
}

// A terminal in a window system (an X terminal, every graphics window) runs
// the window programs; any other runs the terminal programs.
static bool association_allowed(const association *a, const terminal *term) {
    // Without a terminal the test falls through to the text-terminal flag.
    if (term && (term->environment & ENV_XWIN)) return a->run_in_xwindow != 0;
    return a->run_on_terminal != 0;
}

static bool association_usable(const association *a, const terminal *term, const char *type, int length) {
    return a->system_id == this_system_id && association_allowed(a, term) &&
           type_list_contains(a->content_types, type, length);
}

// Counts first and copies second. Both passes use association_usable with the same arguments, so
// the second cannot write more entries than the array holds.
association *associations_for_type(terminal *term, const char *type, int *count) {
    int length = static_cast<int>(std::strlen(type));
    int n = 0;
    list_entry *le;
    foreach (list_entry, le, association_list)
        if (association_usable(reinterpret_cast<association *>(le), term, type, length)) n++;
    *count = n;
    if (!n) return nullptr;
    // Divides instead of multiplying, so the check on the array's byte size cannot itself
    // overflow.
    if (static_cast<long>(n) > 0x7fffffffL / static_cast<long>(sizeof(association))) too_large_block(__FILE__, __LINE__);
    association *found = mem_alloc_array(association, n);
    int i = 0;
    foreach (list_entry, le, association_list) {
        association *a = reinterpret_cast<association *>(le);
        if (association_usable(a, term, type, length)) found[i++] = *a;
    }
    return found;
}
