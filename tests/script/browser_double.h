// What the browser side of scripts' objects was asked, and what it answers.
#ifndef ZIVRA_TESTS_SCRIPT_BROWSER_DOUBLE_H
#define ZIVRA_TESTS_SCRIPT_BROWSER_DOUBLE_H

#include <map>
#include <string>
#include <vector>

#include "script/builtin_browser_upcalls.h"

struct browser_double {
    struct option {
        int default_selected, selected;
        std::string text, value;
    };
    struct named {
        int32_t window, id;
        std::string name;  // empty for none
    };
    // Each call as "name(arguments)", without the frame.
    std::vector<std::string> calls;
    // Answers by the call's name; a text that is not set is none, a number
    // that is not set is -1.
    std::map<std::string, std::string> texts;
    std::map<std::string, int> numbers;
    std::map<std::string, std::vector<int32_t>> ids;
    std::vector<option> options;
    std::vector<named> all;

    void reset() { *this = browser_double(); }
};

extern browser_double browser;

#endif
