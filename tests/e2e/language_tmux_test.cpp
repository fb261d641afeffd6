// The UI in German on a real terminal: the menu bar, the File menu and a
// question box, on a UTF-8 console (the profile's code page converted on
// the way out) and on a terminal that takes German's own code page,
// ISO-8859-1, byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

struct console_case {
    const char *name;
    const char *locale;  // LANG of the program
    const char *charset; // the xterm profile's code page
};

struct LanguageTmux : testing::TestWithParam<console_case> {
    zivra_tmux tm{"lang"};
};

TEST_P(LanguageTmux, GermanMenusAndMessages) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    const console_case &c = GetParam();
    bool utf8 = std::string(c.locale) == "C.UTF-8";
    tm.write(".zivra/zivra.cfg", std::string("terminal xterm 0 1 0 ") + c.charset + "\n");
    tm.write("page.html", "<title>Seite</title><p>Eine Seite</p>");
    // Every byte the program writes, for the terminal that is not UTF-8.
    run_command(tm.tmux() + " pipe-pane -t main " + shell_word("cat > " + tm.dir + "/raw"));
    std::string s;
    tm.type_line("TERM=xterm LANG=" + std::string(c.locale) + " " + shell_word(zivra_binary()) +
                 " -language german file://" + tm.dir + "/page.html 2>err; echo rc=$?");
    ASSERT_TRUE(tm.shows("Eine Seite", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows("Datei    Ansicht    Link    Downloads    Einstellungen    Hilfe", &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Hintergrundverbindungen beenden", &s)) << s;
    EXPECT_TRUE(has(s, "Beenden")) << s;
    if (utf8) {
        EXPECT_TRUE(has(s, "Zur\u00fcck")) << s;
    }
    // The German hotkey of Exit is E.
    tm.keys("e");
    ASSERT_TRUE(tm.shows("Sie Zivra wirklich beenden?", &s)) << s;
    if (utf8) {
        EXPECT_TRUE(has(s, "M\u00f6chten Sie Zivra wirklich beenden?")) << s;
    }
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
    if (!utf8) {
        // The Z of "Zurück" is the highlighted hotkey, written apart.
        std::string raw = read_whole_file(tm.dir + "/raw");
        EXPECT_NE(raw.find("ur\xfc" "ck"), std::string::npos);
        EXPECT_NE(raw.find("M\xf6" "chten Sie Zivra wirklich beenden?"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Consoles, LanguageTmux,
                         testing::Values(console_case{"Utf8Latin1", "C.UTF-8", "iso-8859-1"},
                                         console_case{"Utf8Cp850", "C.UTF-8", "cp850"},
                                         console_case{"Latin1", "C", "iso-8859-1"}),
                         [](const testing::TestParamInfo<console_case> &info) { return std::string(info.param.name); });

// Upper Sorbian, in ISO-8859-2, on a UTF-8 console: the bar, the File menu
// and its Exit question in the language, Exit on its own hotkey.
TEST(LanguageInTmux, UpperSorbianMenusAndMessages) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("hsb");
    tm.write("page.html", "<p>Jedna strona</p>");
    std::string s;
    tm.type_line("TERM=xterm LANG=C.UTF-8 " + shell_word(zivra_binary()) + " -language '\"Upper Sorbian\"' file://" +
                 tm.dir + "/page.html 2>err; echo rc=$?");
    ASSERT_TRUE(tm.shows("Jedna strona", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows("Dataja    Napohlad    Wotkaz    S\u0107ehnjenja    Nastajenja    Pomoc", &s)) << s;
    tm.keys("Enter");
    ASSERT_TRUE(tm.shows("Zapo\u0142o\u017eki sk\u0142adowa\u0107", &s)) << s;
    EXPECT_TRUE(has(s, "Sk\u00f3n\u010di\u0107")) << s;
    tm.keys("s");
    ASSERT_TRUE(tm.shows("Chce\u0107e Zivra woprawd\u017ae sk\u00f3n\u010di\u0107?", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}

} // namespace

// Russian on a small UTF-8 terminal: the menu bar closes up to show every
// entry whole, and the network options keep their title and buttons on the
// screen.
TEST(LanguageInTmux, RussianFitsASixtyColumnTerminal) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux tm("ru60");
    tm.resize(60, 20);
    tm.write("page.html", "<p>Page</p>");
    std::string s;
    tm.type_line("TERM=xterm LANG=C.UTF-8 " + shell_word(zivra_binary()) + " -language russian file://" + tm.dir +
                 "/page.html 2>err; echo rc=$?");
    ASSERT_TRUE(tm.shows("Page", &s)) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.shows(" \u0424\u0430\u0439\u043b  \u0412\u0438\u0434", &s)) << s;
    EXPECT_TRUE(has(s, "\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438  \u0421\u043f\u0440\u0430\u0432\u043a\u0430"))
        << "Setup and Help whole:\n" << s;
    // Setup, the fourth entry: Network options.
    tm.keys("Right Right Right Right Enter Down Down Down Enter");
    ASSERT_TRUE(tm.shows("\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 \u0441\u0435\u0442\u0438", &s)) << s;
    EXPECT_TRUE(has(s, "[ OK ]")) << s;
    tm.keys("Escape");
    ASSERT_TRUE(tm.lacks("[ OK ]", &s)) << s;
    tm.keys("q");
    ASSERT_TRUE(tm.shows("Действительно выйти из Zivra?", &s)) << s;
    ASSERT_NO_FATAL_FAILURE(tm.confirm_exit(&s));
    EXPECT_EQ(tm.err(), "");
}
