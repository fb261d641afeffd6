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
inline bool blank(const std::string &s) { return s.find_first_not_of(" \n") == std::string::npos; }

#endif
