// The Setup dialogs in the real program on a real terminal, reached through
// the main menu: Html options numbers the links of the page shown, Network
// options changes a limit and "Save options" writes it to the configuration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string first_line(const std::string &screen) { return screen.substr(0, screen.find('\n')); }

TEST(SetupDialogsInTmux, HtmlAndNetworkOptionsApplyAndSave) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    zivra_tmux v("setup");
    v.write("page.html", "<title>Options</title><p><a href=second.html>go second</a></p><p>plain text</p>");
    std::string s;
    v.start_on("page.html");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "go second"); }, &s)) << s;

    v.keys("Escape");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(first_line(x), "Setup"); }, &s)) << s;

    // View, Html options: number the links.
    v.text("v");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Html options"); }, &s)) << s;
    v.text("o");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Links are numbered"); }, &s)) << s;
    for (int i = 0; i < 5; i++) v.keys("Tab");
    v.text(" ");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "[1]go second") && !has(x, "Html options"); }, &s))
        << "the page is formatted again with numbered links:\n" << s;

    // Setup, Network options: a refused value first, then one that fits.
    v.keys("Escape");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(first_line(x), "Setup"); }, &s)) << s;
    v.text("s");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Network options"); }, &s)) << s;
    v.text("n");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Max connections to one host"); }, &s)) << s;
    v.keys("Tab");
    v.keys("Tab");
    v.keys("C-u");
    v.text("0");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Number out of range"); }, &s)) << s;
    v.keys("Enter");
    v.keys("C-u");
    v.text("20");
    v.keys("Enter");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return !has(x, "Max connections"); }, &s)) << s;

    // Setup, Save options.
    v.keys("Escape");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(first_line(x), "Setup"); }, &s)) << s;
    v.text("s");
    ASSERT_TRUE(v.wait_for([](const std::string &x) { return has(x, "Save options"); }, &s)) << s;
    v.text("s");
    std::string cfg = v.dir + "/.zivra/zivra.cfg";
    ASSERT_TRUE(v.wait_for([&](const std::string &) { return has(read_file(cfg), "max_connections 20"); }, &s))
        << read_file(cfg);

    ASSERT_NO_FATAL_FAILURE(v.quit(&s));
    EXPECT_EQ(v.err(), "") << "nothing on standard error, no leak report";
}

} // namespace
