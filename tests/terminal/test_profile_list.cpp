// Terminal profiles: lookup by TERM name and the default profile.
#include <gtest/gtest.h>

#include "terminal/terminal_profile.h"

namespace {

int resolves;
void count_resolve(void) { resolves++; }

TEST(TerminalProfile, FoundIgnoringCaseElseTheDefault) {
    resolve_terminal_profiles_hook = count_resolve;
    resolves = 0;
    const terminal_profile *none = find_terminal_profile("xterm");
    EXPECT_EQ(none, &default_terminal_profile);
    EXPECT_EQ(none->use_11m, 1);
    EXPECT_EQ(none->frame_mode, 0);
    EXPECT_EQ(none->charset, 0);

    terminal_profile *xterm = find_or_add_terminal_profile("xterm");
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(xterm->use_11m, 1);
    xterm->color = 1;
    EXPECT_EQ(find_or_add_terminal_profile("XTERM"), xterm);
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(find_terminal_profile("XTerm"), xterm);

    terminal_profile *linux_profile = find_or_add_terminal_profile("linux");
    EXPECT_EQ(terminal_profiles.next, linux_profile) << "new profiles go to the head";
    free_terminal_profiles();
    EXPECT_TRUE(list_empty(terminal_profiles));
    resolve_terminal_profiles_hook = nullptr;
}

TEST(TerminalProfile, NameIsCutTo31Bytes) {
    std::string long_name(40, 'v');
    terminal_profile *p = find_or_add_terminal_profile(long_name.c_str());
    EXPECT_EQ(std::string(p->name), long_name.substr(0, 31));
    free_terminal_profiles();
}

} // namespace
