/*
 * Runs commands and reads files into strings, and quotes text for use inside a command. A command
 * that cannot be started or a file that cannot be opened gives an empty string.
 */
#include "tests/support/shell_helpers.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

std::string run_command(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string read_whole_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string shell_word(const std::string &text) {
    std::string q = "'";
    // An apostrophe closes the quotes, adds an escaped one and reopens them: it's becomes
    // 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
