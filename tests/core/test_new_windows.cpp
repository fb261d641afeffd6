// The ways to open another window, per environment word, and the command
// they run.
#include <gtest/gtest.h>

#include <string>

#include "core/new_windows.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/zivra.h"

namespace {

// Joins the offers as label/hotkey pairs, or gives "none" for a null result. The array ends at the
// row whose open is null, and the caller has to free it.
std::string offered(int environment) {
    new_window_offer *offers = new_window_methods(environment);
    if (!offers) return "none";
    std::string s;
    for (new_window_offer *o = offers; o->open; o++)
        s += std::string(english_text(o->label)) + "/" + english_text(o->hotkey) + ";";
    mem_free(offers);
    return s;
}

TEST(NewWindows, RowsPerEnvironmentWord) {
    EXPECT_EQ(offered(ENV_XWIN), "Xterm/X;");
    EXPECT_EQ(offered(ENV_XWIN | ENV_SCREEN), "Xterm/X;Screen/S;");
    EXPECT_EQ(offered(ENV_TWIN), "Twterm/T;");
    // The graphics bit decides alone: the X and screen bits are set too, yet neither adds a row.
    EXPECT_EQ(offered(ENV_GRAPHICS | ENV_XWIN | ENV_SCREEN), "Window/W;");
    EXPECT_EQ(offered(0), "none");
    // The OS/2 console bit alone offers nothing here.
    EXPECT_EQ(offered(ENV_OS2VIO), "none");
    anonymous = 1;
    EXPECT_EQ(offered(ENV_XWIN), "none");
    // The flag is global, so leaving it set would hide the offers from later tests.
    anonymous = 0;
}

TEST(NewWindows, CommandQuotesEveryPartAndRefusesOptionLikeValues) {
    // A null command marks a refusal. Parameters are split at blanks and each word is quoted by
    // itself, so the semicolon stays plain text; an apostrophe closes the quotes, follows escaped,
    // and reopens them.
    const struct {
        const char *program, *parameters, *command;
    } cases[] = {
        {"/opt/my zivra/zivra", "-base-session 3", "xterm -e '/opt/my zivra/zivra' '-base-session' '3'"},
        {"zivra", "-target f http://h/a;rm", "xterm -e 'zivra' '-target' 'f' 'http://h/a;rm'"},
        {"zivra", "it's", "xterm -e 'zivra' 'it'\\''s'"},
        {"zivra", "-target -exec x", nullptr},
        {"zivra", "-dump http://h/", nullptr},
    };
    for (auto c : cases) {
        char *cmd = new_terminal_command("xterm -e", c.program, c.parameters);
        if (!c.command) {
            EXPECT_EQ(cmd, nullptr) << c.parameters;
            continue;
        }
        ASSERT_NE(cmd, nullptr) << c.parameters;
        EXPECT_STREQ(cmd, c.command);
        mem_free(cmd);
    }
}

} // namespace
