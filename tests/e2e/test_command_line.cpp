// The real binary from the shell: usage text, version, lookup, rejected
// command lines, and a configuration directory under a temporary HOME.
#include <gtest/gtest.h>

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

struct run_result {
    int status = -1;
    std::string out, err;
};

class Binary : public ::testing::Test {
  protected:
    std::string home;
    void SetUp() override {
        char tmpl[] = "/tmp/zivra-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        home = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    run_result run(std::vector<std::string> args) {
        const char *binary = getenv("ZIVRA_BINARY");
        run_result r;
        if (!binary) {
            ADD_FAILURE() << "ZIVRA_BINARY is not set";
            return r;
        }
        std::vector<std::string> env_strings = {"HOME=" + home, "PATH=/usr/bin:/bin"};
        std::vector<char *> env;
        for (auto &e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<char *> argv;
        std::string name = binary;
        argv.push_back(name.data());
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2], err[2];
        if (pipe(out) || pipe(err)) return r;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid;
        int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (rc) {
            close(out[0]);
            close(err[0]);
            ADD_FAILURE() << "cannot start " << binary;
            return r;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        int open_fds = 2;
        while (open_fds) {
            if (poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; i++) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    open_fds--;
                } else {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                }
            }
        }
        int status;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
};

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

    struct stat st;
    EXPECT_NE(stat((home + "/.zivra").c_str(), &st), 0) << "switches that end the run read no configuration";
}

TEST_F(Binary, LookupPrintsTheAddress) {
    run_result ok = run({"-lookup", "127.0.0.1"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "127.0.0.1\n");
    EXPECT_EQ(ok.err, "");

    run_result bad = run({"-lookup", ""});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("error: ", 0), 0u);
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
