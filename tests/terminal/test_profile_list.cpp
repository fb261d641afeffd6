// Terminal profiles: lookup by TERM name and the default profile.
#include <gtest/gtest.h>

#include "core/charsets.h"
#include "terminal/terminal_profile.h"

namespace {

// Counts calls of the resolve hook, to show when adding a profile asks for terminals to be matched
// again.
int resolves;
void count_resolve(void) { resolves++; }

TEST(TerminalProfile, FoundIgnoringCaseElseTheDefault) {
    resolve_terminal_profiles_hook = count_resolve;
    resolves = 0;
    // A failed lookup returns the default object itself, not a copy, and adds nothing to the list.
    const terminal_profile *none = find_terminal_profile("vt220");
    EXPECT_EQ(none, &default_terminal_profile);
    EXPECT_EQ(none->use_11m, 1);
    EXPECT_EQ(none->frame_mode, 0);
    EXPECT_EQ(none->charset, 0);

    // Creating a profile runs the hook once and starts from the default's values. Asking for it
    // again in another letter case returns the same object and leaves the count at 1.
    terminal_profile *vt220 = find_or_add_terminal_profile("vt220");
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(vt220->use_11m, 1);
    vt220->color = 1;
    EXPECT_EQ(find_or_add_terminal_profile("VT220"), vt220);
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(find_terminal_profile("Vt220"), vt220);

    terminal_profile *linux_profile = find_or_add_terminal_profile("linux");
    EXPECT_EQ(terminal_profiles.next, linux_profile) << "new profiles go to the head";
    free_terminal_profiles();
    EXPECT_TRUE(list_empty(terminal_profiles));
    // The hook is global, so it is unset for the tests that follow.
    resolve_terminal_profiles_hook = nullptr;
}

// Today's terminal types draw colours and line-drawing frames (box-drawing
// characters on a UTF-8 terminal, the VT100 line set elsewhere); the vt100
// and types the system does not know keep the plain defaults, and a saved
// profile wins.
TEST(TerminalProfile, TodaysTerminalTypesStartWithColourAndFrames) {
    int utf8 = find_codepage("utf-8");
    // The console flag picks the charset in every row, even for types with plain defaults. It
    // picks the frame style only for types that draw frames: "xterm" with 1 gets frame_mode_linux,
    // "xterm-256color" with 0 gets frame_mode_vt100. "../xterm" must not be taken for "xterm", so
    // it gets the defaults.
    const struct {
        const char *term;
        int utf8_console, color, frames;
    } cases[] = {
        {"xterm", 1, 1, frame_mode_linux},
        {"xterm-256color", 0, 1, frame_mode_vt100},
        {"tmux-256color", 1, 1, frame_mode_linux},
        {"screen", 0, 1, frame_mode_vt100},
        {"rxvt-unicode", 1, 1, frame_mode_linux},
        {"linux", 0, 1, frame_mode_vt100},
        {"ansi", 1, 1, frame_mode_linux}, // eight colours in the terminal database
        {"vt100", 1, 0, frame_mode_none},
        {"dumb", 1, 0, frame_mode_none},
        {"no-such-terminal", 1, 0, frame_mode_none},
        {"../xterm", 1, 0, frame_mode_none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        const terminal_profile *p = terminal_profile_for(c.term, c.utf8_console);
        EXPECT_EQ(p->color, c.color);
        EXPECT_EQ(p->frame_mode, c.frames);
        EXPECT_EQ(p->charset, c.utf8_console ? utf8 : 0);
    }
    terminal_profile *saved = find_or_add_terminal_profile("xterm");
    EXPECT_EQ(saved->color, 1) << "a new profile starts from what the type draws";
    saved->color = 0;
    saved->frame_mode = frame_mode_none;
    // The saved profile is returned as it is, although the type alone would give colour and
    // frames.
    EXPECT_EQ(terminal_profile_for("xterm", 1), saved);
    EXPECT_EQ(terminal_profile_for("xterm", 1)->color, 0);
    free_terminal_profiles();
}

TEST(TerminalProfile, NameIsCutTo31Bytes) {
    // With 40 letters given, 31 are kept.
    std::string long_name(40, 'v');
    terminal_profile *p = find_or_add_terminal_profile(long_name.c_str());
    EXPECT_EQ(std::string(p->name), long_name.substr(0, 31));
    free_terminal_profiles();
}

} // namespace
