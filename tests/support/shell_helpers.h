// Small helpers of the end-to-end tests that drive programs through a
// shell: run a command and read its output, read a file, quote a shell
// word, look into a captured screen.
#ifndef ZIVRA_TESTS_SUPPORT_SHELL_HELPERS_H
#define ZIVRA_TESTS_SUPPORT_SHELL_HELPERS_H

#include <string>

// The command's standard output (through /bin/sh).
std::string run_command(const std::string &command);
std::string read_whole_file(const std::string &path);
// One shell word, whatever the text holds.
std::string shell_word(const std::string &text);

inline bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }
// A line of the screen starts with "NAME=" and a digit: the status a shell
// echoed, not the command that echoes it (which may wrap so that "NAME=$?"
// starts a line).
inline bool has_status_line(const std::string &screen, const std::string &name) {
    const std::string lead = "\n" + name + "=";
    const std::string text = "\n" + screen;
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        size_t digit = at + lead.size();
        if (digit < text.size() && text[digit] >= '0' && text[digit] <= '9') return true;
    }
    return false;
}
inline bool blank(const std::string &s) { return s.find_first_not_of(" \n") == std::string::npos; }

#endif
