// Start-up and shutdown of the real binary: the exit values and messages of
// each mode, and a text-mode run on a terminal ended by a hang-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/run_binary.h"

namespace {

using Startup = TempHomeTest;

TEST_F(Startup, ExitValuesAndMessagesOfEachMode) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        // The message ends in a full stop after the newline, as it always has.
        {{"-dump"}, 3, "URL expected after -dump\n."},
        {{"-source"}, 3, "URL expected after -source\n."},
        // A dump mode clears the wish for graphics.
        {{"-g", "-dump"}, 3, "URL expected after -dump\n."},
        {{"-driver", "x", "-source"}, 3, "URL expected after -source\n."},
        // No X display in this environment.
        {{"-g"}, 3, "Could not initialize any graphics driver. Tried the following drivers:\npmshell:\n"
                    "Could not open the X display: DISPLAY is not set.\n"},
        {{"-driver", "pmshell"}, 3, "Could not initialize graphics driver pmshell:\n"
                                    "Could not open the X display: DISPLAY is not set.\n"},
        {{"-driver", "x"}, 3, "Unknown graphics driver x.\nThe following graphics drivers are supported:\npmshell\n"},
        {{"-version"}, 0, ""},
        {{"-no-such-option"}, 3, nullptr},
    };
    for (const auto &c : cases) {
        run_result r = run(c.args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, c.err) << what;
        }
        EXPECT_EQ(r.err.find("Memory leak"), std::string::npos) << what;
    }
}

TEST_F(Startup, MakesTheConfigurationDirectoryPrivate) {
    run_result r = run({"-dump"});
    EXPECT_EQ(r.status, 3);
    struct stat st;
    ASSERT_EQ(stat((home + "/.zivra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Reads what the program writes to its terminal until the text shows, the
// terminal closes or a minute passes (a machine under load can be slow, and
// a hang-up that comes before the program is set up would end it by signal).
std::string read_until(int fd, const std::string &text) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) < 0) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

TEST_F(Startup, TextModeEndsOnHangUpWithoutLeaks) {
    const char *binary = getenv("ZIVRA_BINARY");
    ASSERT_NE(binary, nullptr);
    std::string err_path = home + "/err";
    int master;
    struct winsize ws = {24, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(binary, binary, static_cast<char *>(nullptr));
        _exit(127);
    }
    // The first start greets the user once the terminal is set up.
    std::string screen = read_until(master, "Welcome");
    EXPECT_NE(screen.find("Welcome"), std::string::npos) << "the program took no screen";
    kill(pid, SIGHUP);
    // Read on, so that the program never blocks writing, until it ends.
    read_until(master, std::string(1, '\0') + "never");
    int status = 0;
    for (int i = 0; i < 2400 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running after the hang-up";
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    FILE *f = fopen(err_path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(n, 0u) << "standard error: " << buf;
}

} // namespace
