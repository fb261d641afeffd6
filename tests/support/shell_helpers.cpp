#include "tests/support/shell_helpers.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool make_tools_dir(const std::string &dir, const std::vector<std::string> &programs) {
    if (mkdir(dir.c_str(), 0700) && errno != EEXIST) return false;
    for (const std::string &name : programs) {
        std::string target;
        for (const char *folder : {"/usr/bin/", "/bin/"})
            if (target.empty() && access((folder + name).c_str(), X_OK) == 0) target = folder + name;
        if (target.empty() || symlink(target.c_str(), (dir + "/" + name).c_str())) return false;
    }
    return true;
}
