// The real binary from the shell: usage text, version, lookup, rejected
// command lines, and a configuration directory under a temporary HOME.
#include <gtest/gtest.h>

#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Binary = TempHomeTest;

TEST_F(Binary, HelpAndVersionSucceed) {
    run_result help = run({"-help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("zivra [options] URL\nOptions are:\n\n", 0), 0u);
    EXPECT_NE(help.out.find("\n -version\n  Prints the zivra version number and exit.\n"), std::string::npos);
    EXPECT_EQ(run({"--help"}).out, help.out);

    run_result version = run({"-version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Zivra 0.1.0\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Binary, LookupPrintsTheAddress) {
    run_result ok = run({"-lookup", "127.0.0.1"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "127.0.0.1\n");
    EXPECT_EQ(ok.err, "");
    ok = run({"-lookup", "::1"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "::1\n");

    run_result bad = run({"-lookup", ""});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "error: Unknown host\n");
}

TEST_F(Binary, RejectedCommandLinesExitWith3) {
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"-bogus"}, "Unknown option -bogus\n"},
        {{"-max-connections"}, "Error parsing option -max-connections: Parameter expected\n"},
        {{"-dump", "-source", "x"}, "Error parsing option -source: Can't use both -dump and -source\n"},
        {{"-lookup", "a", "b"}, "Error parsing option -lookup: Too many parameters\n"},
        {{"one", "two"}, "Unknown option two\n"},
    };
    for (auto &c : cases) {
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Binary, ConfigurationIsReadWithMessagesAndTheCommandLineWins) {
    ASSERT_EQ(mkdir((home + "/.zivra").c_str(), 0755), 0);
    {
        std::ofstream cfg(home + "/.zivra/zivra.cfg", std::ios::binary);
        cfg << "max_connections 5\r\n\r\nno_such_key 1\r\nretries 99\r\n";
    }
    run_result r = run({"-max-connections", "300", "http://example.com/"});
    EXPECT_EQ(r.status, 3) << "a value out of range is refused";

    r = run({"http://example.com/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Unknown option in config file " + home + "/.zivra/zivra.cfg, line 3\n" +
                         "Error parsing config file " + home + "/.zivra/zivra.cfg, line 4: Out of range\n\a");
    struct stat st;
    ASSERT_EQ(stat((home + "/.zivra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
