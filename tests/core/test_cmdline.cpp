// The command line: switches, value options, the URL and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/options.h"

namespace {

struct parse_result {
    bool stopped;
    std::string url, out, err;
    int exit_value;
};

parse_result parse(std::vector<std::string> words) {
    std::vector<char *> args;
    for (auto &w : words) args.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const char *url = parse_command_line(static_cast<int>(args.size()), args.data(), option_tables);
    parse_result r;
    r.stopped = !url;
    r.url = url ? url : "";
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.exit_value = command_line_exit_value;
    return r;
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override { reset_options_for_tests(); }
    void TearDown() override { reset_options_for_tests(); }
};

TEST_F(CommandLine, UrlSwitchesAndDumpModes) {
    auto r = parse({"-dump", "http://example.com/"});
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.url, "http://example.com/");
    EXPECT_EQ(dump_mode, 1);
    EXPECT_EQ(no_connect, 1);
    EXPECT_FALSE(parse({"-dump", "-DUMP"}).stopped) << "the same mode twice";
    EXPECT_EQ(parse({}).url, "");

    reset_options_for_tests();
    r = parse({"-dump", "-source", "u"});
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.err, "Error parsing option -source: Can't use both -dump and -source\n");
    EXPECT_EQ(r.exit_value, 3);

    EXPECT_FALSE(parse({"-G", "-anonymous", "-force-html", "-no-connect"}).stopped);
    EXPECT_EQ(graphics_wish, 1);
    EXPECT_EQ(anonymous, 1);
    EXPECT_EQ(force_html, 1);
    EXPECT_FALSE(parse({"-g", "-no-g"}).stopped);
    EXPECT_EQ(graphics_wish, 0);
}

TEST_F(CommandLine, RejectedCommandLines) {
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"-"}, "Unknown option -\n"},
        {{"-nonsense"}, "Unknown option -nonsense\n"},
        {{"a", "b"}, "Unknown option b\n"},
        {{"-max-connections"}, "Error parsing option -max-connections: Parameter expected\n"},
        {{"-max-connections", "0"}, "Error parsing option -max-connections: Out of range\n"},
        {{"-retries", "3x"}, "Error parsing option -retries: Number expected\n"},
        {{"-driver"}, "Error parsing option -driver: Parameter expected\n"},
        {{"-lookup"}, "Error parsing option -lookup: Parameter expected\n"},
        {{"-lookup", "a", "b"}, "Error parsing option -lookup: Too many parameters\n"},
        {{"-lookup", "localhost", "http://x/"}, "Error parsing option -lookup: Too many parameters\n"},
        {{"-language", "Klingon"}, "Error parsing option -language: Unknown language\n"},
        {{"-codepage", "nope"}, "Error parsing option -codepage: Unknown codepage\n"},
    };
    for (auto &c : cases) {
        auto r = parse(c.args);
        EXPECT_TRUE(r.stopped) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_value, 3) << c.err;
    }
}

TEST_F(CommandLine, ValueOptionsGoThroughTheTokenizer) {
    EXPECT_FALSE(parse({"-max-connections", "5", "-memory-cache-size", "4m", "u"}).stopped);
    EXPECT_EQ(max_connections, 5);
    EXPECT_EQ(memory_cache_size, 4194304);
    parse({"-memory-cache-size", "3000000k"});
    EXPECT_EQ(memory_cache_size, 2147483647);
    parse({"-memory-cache-size", "0x100000"});
    EXPECT_EQ(memory_cache_size, 1048576);

    parse({"-http-proxy", "a b", "-download-dir", "c\\d"});
    EXPECT_STREQ(http_proxy, "a") << "only the first word reaches the option";
    EXPECT_STREQ(download_dir, "cd");
    parse({"-html-margin", "8", "-base-session", "12", "-width", "132"});
    EXPECT_EQ(html_options.margin, 8);
    EXPECT_EQ(base_session, 12);
    EXPECT_EQ(dump_width, 132);

    std::string long_driver = "x \\y " + std::string(2000, 'z');
    parse({"-driver", long_driver});
    EXPECT_EQ(std::string(driver_name), long_driver.substr(0, 1023)) << "taken as it is, cut to 1023 bytes";
}

TEST_F(CommandLine, HelpVersionAndLookupEndTheRunSuccessfully) {
    auto help = parse({"-help"});
    EXPECT_TRUE(help.stopped);
    EXPECT_EQ(help.exit_value, 0);
    EXPECT_EQ(help.out.rfind("zivra [options] URL\nOptions are:\n\n -g\n", 0), 0u);
    EXPECT_NE(help.out.find("\n -max-connections-to-host <max>\n  Maximum number of concurrent connection to a given "
                            "host.\n    (default: 2)\n\n"),
              std::string::npos);
    EXPECT_NE(help.out.find("\n -lookup <hostname>\n"), std::string::npos);
    EXPECT_NE(help.out.find("\nKeys:\n\tESC\t  display menu\n"), std::string::npos);
    EXPECT_NE(help.out.find("\nKeys for braille terminal:\n       arrows\t  move the cursor\n"), std::string::npos);
    EXPECT_EQ(help.out.substr(help.out.size() - 2), "\n\n");
    EXPECT_EQ(help.err, "");
    for (const char *name : {"-h", "-?", "--help", "-HELP"}) EXPECT_EQ(parse({name}).out, help.out) << name;

    auto version = parse({"-version", "-nonsense"});
    EXPECT_TRUE(version.stopped);
    EXPECT_EQ(version.out, std::string(zivra_version_text) + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.exit_value, 0);

    auto lookup = parse({"-lookup", "127.0.0.1"});
    EXPECT_EQ(lookup.out, "127.0.0.1\n");
    EXPECT_EQ(lookup.exit_value, 0);
    lookup = parse({"-lookup", "localhost"});
    EXPECT_EQ(lookup.out, "127.0.0.1\n");
    lookup = parse({"-lookup", ""});
    EXPECT_EQ(lookup.out, "");
    EXPECT_EQ(lookup.err.rfind("error: ", 0), 0u);
    EXPECT_EQ(lookup.exit_value, 3);
}

} // namespace
