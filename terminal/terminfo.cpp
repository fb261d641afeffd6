// Reads the one number of a compiled terminfo entry that the terminal
// profiles want, without the curses library.
#include "terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Finds how many colours a terminal type has by reading its compiled terminfo entry directly.
// terminfo_colors goes through the candidate directories in order, colors_in_directory tries two
// spellings of the subfolder, and colors_in_file checks the header and picks out the number. At
// each level -1 means "no answer here", so an entry that is missing, malformed or without the
// number lets the search go on to the next place.
constexpr int colors_index = 13; // "colors" among the numeric capabilities
constexpr int entry_size_limit = 1 << 16;

int read_short(const unsigned char *p) { return p[0] | (p[1] << 8); }

// The colours of one entry file, or -1.
int colors_in_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    static unsigned char data[entry_size_limit];
    ssize_t n = read(fd, data, sizeof data);
    close(fd);
    if (n < 12) return -1;
    int magic = read_short(data);
    // 0432: numbers of 16 bits; 01036: of 32 bits.
    int number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (!number_size) return -1;
    long names = read_short(data + 2), bools = read_short(data + 4), numbers = read_short(data + 6);
    // read_short gives unsigned values, so a negative count shows up as 0x8000 or more. An entry
    // may also store fewer numbers than colors_index needs, as trailing absent ones are left out.
    if (names >= 0x8000 || bools >= 0x8000 || numbers >= 0x8000 || numbers <= colors_index) return -1;
    long at = 12 + names + bools;
    // The numbers start on an even offset. With 15 bytes of names and 38 flags, 12 + 15 + 38 = 65
    // becomes 66, and the 16-bit colour count lies at 66 + 13 * 2 = 92.
    if (at & 1) at++;
    at += colors_index * number_size;
    if (at + number_size > n) return -1;
    long value = number_size == 2 ? read_short(data + at)
                                  : static_cast<long>(static_cast<int32_t>(read_short(data + at) |
                                                                           (read_short(data + at + 2) << 16)));
    // In 16-bit entries 0xFFFF marks an absent number and 0xFFFE a cancelled one.
    if (number_size == 2 && value >= 0x8000) return -1;
    return value < 0 ? -1 : static_cast<int>(value);
}

int colors_in_directory(const std::string &dir, const char *term) {
    if (dir.empty()) return -1;
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    int c = colors_in_file(dir + "/" + term[0] + "/" + term);
    return c >= 0 ? c : colors_in_file(dir + "/" + hex + "/" + term);
}

} // namespace

int terminfo_colors(const char *term) {
    // A type name is one path component; anything else names no entry.
    if (!term || !*term || *term == '.' || std::strchr(term, '/')) return -1;
    int c;
    if (const char *dir = getenv("TERMINFO"))
        if ((c = colors_in_directory(dir, term)) >= 0) return c;
    if (const char *home = getenv("HOME"))
        if ((c = colors_in_directory(std::string(home) + "/.terminfo", term)) >= 0) return c;
    if (const char *dirs = getenv("TERMINFO_DIRS")) {
        std::string list = dirs;
        // The bound is inclusive so that an empty last item counts: "/a:" gives "/a" and then the
        // empty name, which stands for /usr/share/terminfo.
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string dir = list.substr(start, end - start);
            if ((c = colors_in_directory(dir.empty() ? "/usr/share/terminfo" : dir, term)) >= 0) return c;
            start = end + 1;
        }
    }
    for (const char *dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        if ((c = colors_in_directory(dir, term)) >= 0) return c;
    return -1;
}
