// Two zivra processes on two terminals of tmux: the second one becomes a
// terminal of the first, shows what the first draws for it and sends it its
// keys; "-no-connect" keeps a process on its own.
#include <gtest/gtest.h>

#include "tests/support/shell_helpers.h"
#include "tests/support/zivra_tmux.h"
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

// A tmux server with two windows, 0 and 1, each a shell in a temporary
// home whose runtime directory holds the instance socket.
class TwoTerminals {
  public:
    std::string dir, runtime;
    TwoTerminals() {
        char tmpl[] = "/tmp/zivra-link-e2e-XXXXXX";
        dir = mkdtemp(tmpl);
        runtime = dir + "/run";
        mkdir(runtime.c_str(), 0700);
        // An existing configuration directory: no first-start greeting.
        mkdir((dir + "/.zivra").c_str(), 0700);
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir + " XDG_RUNTIME_DIR=" + runtime + " TERM=xterm sh";
        std::string start = shell_word("cd " + dir + " && exec " + shell);
        run_command(tmux() + " new-session -d -s main -x 80 -y 24 " + start);
        run_command(tmux() + " new-window -d -t main:1 " + start);
    }
    ~TwoTerminals() {
        run_command(tmux() + " kill-server 2>/dev/null");
        run_command("rm -rf " + shell_word(dir));
    }
    std::string tmux() const { return "tmux -u -S " + shell_word(dir + "/socket") + " -f /dev/null"; }
    std::string target(int w) const { return " -t main:" + std::to_string(w); }
    void type_line(int w, const std::string &line) {
        run_command(tmux() + " send-keys" + target(w) + " -l " + shell_word(line) + " \\; send-keys" + target(w) + " Enter");
    }
    void keys(int w, const std::string &k) { run_command(tmux() + " send-keys" + target(w) + " " + k); }
    std::string screen(int w) const { return run_command(tmux() + " capture-pane -p" + target(w)); }
    std::string cursor(int w) const { return run_command(tmux() + " display -p" + target(w) + " '#{cursor_x},#{cursor_y}'"); }
    // Waits until the check holds; false after ten seconds.
    bool wait_for(const std::function<bool()> &ok) {
        for (int i = 0; i < 200 && !ok(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ok();
    }
    bool wait_screen(int w, const std::function<bool(const std::string &)> &ok, std::string *last) {
        bool r = wait_for([&] { return ok(*last = screen(w)); });
        return r;
    }
    // Puts text on the window, so that a blank screen later means that a
    // program cleared it.
    bool ready(int w) {
        std::string mark = "READY-" + std::to_string(w);
        type_line(w, "echo " + mark);
        return wait_for([&] { return has(screen(w), "\n" + mark); });
    }
    std::string endpoint() const { return runtime + "/zivra/instance"; }
    bool endpoint_exists() const {
        struct stat st;
        return lstat(endpoint().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    // The second instances that the first one serves: the kernel lists the
    // listening socket and each accepted one under the socket's path.
    int served() const {
        std::ifstream f("/proc/net/unix");
        std::string line;
        int n = 0;
        while (std::getline(f, line))
            if (line.size() > endpoint().size() && line.compare(line.size() - endpoint().size(), std::string::npos, endpoint()) == 0) n++;
        return n - 1;
    }
    // Starts zivra in a window; its pid goes to pid<tag>, its standard error
    // to err<tag>, its exit value is shown as rc<tag>=.
    void start(int w, const std::string &tag, const std::string &args = "") {
        type_line(w, "sh -c 'echo $$ > pid" + tag + "; exec \"$0\" \"$@\" 2>err" + tag + "' " + shell_word(zivra_binary()) + " " +
                         args + "; echo rc" + tag + "=$?");
    }
    pid_t pid(const std::string &tag) {
        pid_t p = 0;
        wait_for([&] { return (p = static_cast<pid_t>(atoi(read_whole_file(dir + "/pid" + tag).c_str()))) > 0; });
        return p;
    }
    std::string err(const std::string &tag) const { return read_whole_file(dir + "/err" + tag); }
    // Both shells ready, and a first instance in window 0 that has taken
    // its screen and listens.
    void start_first(std::string *s) {
        ASSERT_TRUE(ready(0));
        ASSERT_TRUE(ready(1));
        start(0, "1");
        ASSERT_TRUE(wait_screen(0, blank, s)) << *s;
        ASSERT_TRUE(wait_for([&] { return endpoint_exists(); }));
    }
    // The instance of the tag, in window w, has ended with status 0: its
    // status starts a line (the command that echoes it may show again).
    void wait_ended(int w, const std::string &tag, std::string *s) {
        std::string rc = "rc" + tag + "=";
        ASSERT_TRUE(wait_screen(w, [&](const std::string &x) { return has_status_line(x, "rc" + tag); }, s)) << *s;
        EXPECT_TRUE(has(*s, rc + "0")) << *s;
    }
    // The tty of window 1 has the settings written to "before" again; the
    // first line (speed, rows and columns) is left out.
    void expect_settings_kept() {
        type_line(1, "stty -a > after");
        ASSERT_TRUE(wait_for([&] { return !read_whole_file(dir + "/after").empty(); }));
        auto settings = [](const std::string &x) { return x.substr(x.find('\n')); };
        EXPECT_EQ(settings(read_whole_file(dir + "/after")), settings(read_whole_file(dir + "/before")));
    }
};

TEST(InstanceLinkInTmux, ASecondProcessIsATerminalOfTheFirstUntilEitherEnds) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    TwoTerminals tm;
    std::string s;

    ASSERT_TRUE(tm.ready(0));
    tm.start(0, "1");
    ASSERT_TRUE(tm.wait_screen(0, blank, &s)) << "the first took no screen:\n" << s;
    ASSERT_TRUE(tm.wait_for([&] { return tm.endpoint_exists(); })) << "the first does not listen";
    pid_t first = tm.pid("1");

    // The second one's screen is what the first draws for it: its own start
    // sequences neither clear the screen nor move the cursor.
    tm.type_line(1, "stty -a > before; echo OLD-TEXT");
    ASSERT_TRUE(tm.wait_screen(1, [](const std::string &x) { return has(x, "\nOLD-TEXT"); }, &s)) << s;
    tm.start(1, "2");
    ASSERT_TRUE(tm.wait_screen(1, blank, &s)) << "the first instance's screen did not arrive:\n" << s;
    EXPECT_TRUE(tm.wait_for([&] { return tm.cursor(1) == "0,0\n"; })) << tm.cursor(1);
    EXPECT_EQ(tm.served(), 1);
    tm.type_line(1, "typed");
    EXPECT_TRUE(tm.wait_screen(1, blank, &s)) << "keys reach the first, not the shell:\n" << s;

    // q in the second closes its terminal in the first; the second ends and
    // gives its tty back, and the first runs on.
    tm.keys(1, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "2", &s));
    EXPECT_FALSE(has(s, "typed")) << s;
    ASSERT_NO_FATAL_FAILURE(tm.expect_settings_kept());
    EXPECT_EQ(tm.err("2"), "") << "nothing on standard error, no leak report";
    EXPECT_TRUE(blank(tm.screen(0)));
    EXPECT_EQ(kill(first, 0), 0) << "the first ended with the second's terminal";
    EXPECT_TRUE(tm.wait_for([&] { return tm.served() == 0; }));

    // Another second instance; now the first's own console closes first.
    // The user is told that the program goes on, and the first's shell
    // gets its terminal back while the program serves the second from the
    // background, to end with it.
    tm.start(1, "3");
    ASSERT_TRUE(tm.wait_screen(1, blank, &s)) << s;
    tm.keys(0, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(0, "1", &s));
    EXPECT_TRUE(has(s, "Zivra goes on for its other terminals and ends with the last of them.\nrc1=0")) << s;
    tm.type_line(0, "echo shell-is-back");
    EXPECT_TRUE(tm.wait_screen(0, [](const std::string &x) { return has(x, "\nshell-is-back"); }, &s)) << s;
    EXPECT_TRUE(blank(tm.screen(1)));
    EXPECT_EQ(tm.served(), 1) << "the second is still served";
    tm.type_line(1, "typed");
    EXPECT_TRUE(tm.wait_screen(1, blank, &s)) << "keys still reach the program:\n" << s;
    // Ctrl-C asks there as on the first's own console.
    tm.keys(1, "C-c");
    ASSERT_TRUE(tm.wait_screen(1, [](const std::string &x) { return has(x, "Do you really want to exit"); }, &s)) << s;
    tm.keys(1, "Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "3", &s));
    EXPECT_TRUE(tm.wait_for([&] { return !tm.endpoint_exists(); })) << "the socket outlived the first instance";
    EXPECT_EQ(tm.err("1"), "") << "nothing on standard error, no leak report";
    EXPECT_EQ(tm.err("3"), "");
}

TEST(InstanceLinkInTmux, NoConnectRunsOnItsOwnBesideAFirstInstance) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    TwoTerminals tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.start_first(&s));
    struct stat before;
    ASSERT_EQ(lstat(tm.endpoint().c_str(), &before), 0);

    tm.start(1, "2", "-no-connect");
    ASSERT_TRUE(tm.wait_screen(1, blank, &s)) << s;
    pid_t own = tm.pid("2");
    EXPECT_EQ(tm.served(), 0);
    // Were it a terminal of the first, the first would not end on its own q.
    tm.keys(0, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(0, "1", &s));
    EXPECT_EQ(kill(own, 0), 0) << "-no-connect ended with the first instance";
    EXPECT_TRUE(blank(tm.screen(1)));
    tm.keys(1, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "2", &s));
    EXPECT_EQ(tm.err("1"), "");
    EXPECT_EQ(tm.err("2"), "");
    EXPECT_FALSE(tm.endpoint_exists()) << "the first removes its socket; -no-connect never made one";
}

// A second instance on a UTF-8 terminal tells the first so, whatever the
// first's own locale: the page and a typed Cyrillic letter show as
// themselves on its screen.
TEST(InstanceLinkInTmux, ASecondInstanceOnAUtf8TerminalIsDrawnInUtf8) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    TwoTerminals tm;
    std::string s;
    std::ofstream(tm.dir + "/page.html") << "<meta charset=utf-8><p>caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88"
                                            "\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87</p>";
    ASSERT_TRUE(tm.ready(0));
    ASSERT_TRUE(tm.ready(1));
    tm.type_line(0, "export LANG=C");
    tm.type_line(1, "export LANG=C.UTF-8");
    tm.start(0, "1");
    ASSERT_TRUE(tm.wait_screen(0, blank, &s)) << s;
    ASSERT_TRUE(tm.wait_for([&] { return tm.endpoint_exists(); }));
    tm.start(1, "2", "file://" + tm.dir + "/page.html");
    ASSERT_TRUE(tm.wait_screen(
        1, [](const std::string &x) { return has(x, "caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87"); },
        &s))
        << s;
    EXPECT_EQ(tm.served(), 1);
    tm.keys(1, "g");
    tm.keys(1, "-l \xD0\x96");
    ASSERT_TRUE(tm.wait_screen(1, [](const std::string &x) { return has(x, "\u2551  \xD0\x96  "); }, &s)) << s;
    tm.keys(1, "Escape");
    ASSERT_TRUE(tm.wait_screen(1, [](const std::string &x) { return !has(x, "Go to URL"); }, &s)) << s;
    tm.keys(1, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "2", &s));
    tm.keys(0, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(0, "1", &s));
    EXPECT_EQ(tm.err("1"), "");
    EXPECT_EQ(tm.err("2"), "");
}

// The second ends cleanly when its first instance is gone, and the next
// process takes the dead instance's socket over.
TEST(InstanceLinkInTmux, TheSecondEndsWithItsLinkAndADeadInstancesSocketIsTakenOver) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    TwoTerminals tm;
    std::string s;
    ASSERT_NO_FATAL_FAILURE(tm.start_first(&s));
    tm.type_line(1, "stty -a > before");
    tm.start(1, "2");
    ASSERT_TRUE(tm.wait_screen(1, blank, &s)) << s;
    ASSERT_TRUE(tm.wait_for([&] { return tm.served() == 1; }));
    kill(tm.pid("1"), SIGKILL);
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "2", &s));
    EXPECT_EQ(tm.err("2"), "");
    ASSERT_NO_FATAL_FAILURE(tm.expect_settings_kept());

    ASSERT_TRUE(tm.endpoint_exists()) << "a killed instance leaves its socket file";
    tm.start(1, "3");
    ASSERT_TRUE(tm.wait_screen(1, blank, &s)) << s;
    ASSERT_TRUE(tm.wait_for([&] { return tm.served() == 0; })) << "the stale socket is not listened on";
    // The killed instance left its tty raw: a newline ends the line there.
    run_command(tm.tmux() + " send-keys" + tm.target(0) + " -l 'stty sane; clear; echo CLEARED' \\; send-keys" +
        tm.target(0) + " C-j");
    ASSERT_TRUE(tm.wait_screen(0, [](const std::string &x) { return has(x, "CLEARED"); }, &s)) << s;
    tm.start(0, "4");
    ASSERT_TRUE(tm.wait_for([&] { return tm.served() == 1; })) << "the new first instance does not serve the next one";
    tm.keys(0, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(0, "4", &s));
    tm.keys(1, "q Enter");
    ASSERT_NO_FATAL_FAILURE(tm.wait_ended(1, "3", &s));
    EXPECT_EQ(tm.err("3"), "");
    EXPECT_EQ(tm.err("4"), "");
    EXPECT_FALSE(tm.endpoint_exists());
}

// A first instance that ends as the second one connects (it was shutting
// down) never takes the second one's window: the second says so and fails
// instead of ending as if the user had quit.
TEST(InstanceLinkInTmux, AFirstInstanceThatEndsUnseenIsAFailureOfTheSecond) {
    ASSERT_FALSE(zivra_binary().empty()) << "ZIVRA_BINARY is not set";
    TwoTerminals tm;
    std::string s;
    ASSERT_TRUE(tm.ready(0));
    ASSERT_TRUE(tm.ready(1));
    mkdir((tm.runtime + "/zivra").c_str(), 0700);
    tm.type_line(0, "python3 -c " + shell_word("import socket, sys\n"
                                               "s = socket.socket(socket.AF_UNIX)\n"
                                               "s.bind(sys.argv[1]); s.listen(1); print('LISTENING', flush=True)\n"
                                               "s.accept()[0].close()") +
                        " " + shell_word(tm.endpoint()));
    ASSERT_TRUE(tm.wait_screen(0, [](const std::string &x) { return has(x, "LISTENING\n"); }, &s)) << s;
    tm.type_line(1, "stty -a > before");
    tm.start(1, "2");
    ASSERT_TRUE(tm.wait_screen(1, [](const std::string &x) { return has_status_line(x, "rc2"); }, &s)) << s;
    EXPECT_TRUE(has(s, "rc2=1")) << s;
    EXPECT_TRUE(has(tm.err("2"), "The running zivra ended before it opened this window")) << tm.err("2");
    ASSERT_NO_FATAL_FAILURE(tm.expect_settings_kept());
}

} // namespace
