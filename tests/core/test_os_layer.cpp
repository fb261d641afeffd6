// Worker threads, shell commands, shell safety and the console size.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/console.h"
#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"

namespace {

// Collects output until end of file or a real error. EAGAIN only means that nothing has arrived
// yet, so it waits a millisecond and tries again. It closes fd, so callers must not.
std::string read_to_end(int fd) {
    std::string out;
    char buf[256];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0)
            out.append(buf, r);
        else if (r == 0)
            break;
        else if (errno == EAGAIN || errno == EINTR)
            usleep(1000);
        else
            break;
    }
    close(fd);
    return out;
}

void write_data_twice(void *data, int fd) {
    const char *text = static_cast<const char *>(data);
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
}
void write_nothing(void *, int) {}

TEST(RunInThread, OutputThenTrailingByteThenEnd) {
    char data[] = "hello;";
    // The size is 7, counting the terminating null, which the worker's strlen needs in its copy.
    int fd = run_in_thread(write_data_twice, data, sizeof data);
    ASSERT_GE(fd, 0);
    data[0] = 'J';  // the worker has its own copy
    EXPECT_EQ(read_to_end(fd), "hello;hello;x");
    fd = run_in_thread(write_nothing, nullptr, 0);
    ASSERT_GE(fd, 0);
    // The worker wrote nothing, so the x comes from run_in_thread itself, after the worker
    // function has returned.
    EXPECT_EQ(read_to_end(fd), "x");
}

TEST(ShellSafety, Tables) {
    char t[] = "a b;c+,-.=@_Z9";
    make_shell_safe(t);
    EXPECT_STREQ(t, "a_b_c+,-.=@_Z9");
    // A result of 0 accepts the URL and -1 refuses it. Bytes above 127 pass, while a percent sign
    // is refused even in a plain %20.
    const struct {
        const char *url;
        int result;
    } cases[] = {
        {"http://example.com/a.b/c", 0}, {"http://h/\xC3\xA4", 0}, {"http://h/?q", -1}, {"http://h/a&b", -1},
        {"http://h/%20", -1},           {"http://h/'", -1},        {"http://h/a b", -1}, {"http://h/`id`", -1},
    };
    for (auto c : cases) EXPECT_EQ(url_is_shell_safe(c.url), c.result) << c.url;
    char *q = shell_quote("it's $HOME");
    EXPECT_STREQ(q, "'it'\\''s $HOME'");
    // Running the quoted text through a real shell shows that the quotes balance; an open quote
    // would give a nonzero status.
    std::string cmd = std::string("printf %s ") + q + " > /dev/null";
    EXPECT_EQ(run_shell_command(cmd.c_str(), 0), 0);
    mem_free(q);
}

TEST(RunShellCommand, WaitStatusSurvivesTheChildReaper) {
    reset_event_loop_for_tests();
    install_child_reaper();
    // A reaper that collected the child first would take the exit status away from
    // run_shell_command. That is a race, so one round could pass by luck.
    for (int i = 0; i < 20; i++) {
        int status = run_shell_command("exit 3", 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    reset_event_loop_for_tests();
}

// A foreground program works on the browser's console, so it stays in the
// browser's session; a background one gets a session of its own.
TEST(RunShellCommand, OnlyAForegroundProgramSharesTheBrowsersSession) {
    char tmpl[] = "/tmp/zivra-sid-XXXXXX";
    ASSERT_NE(mkstemp(tmpl), -1);
    // $$ is the process ID of the shell that runs the command, and the sixth field of its stat
    // file is the session ID. The redirection truncates the file, so the second run replaces the
    // first result.
    std::string cmd = std::string("cut -d' ' -f6 /proc/$$/stat > ") + tmpl;
    auto session_of_child = [&](int foreground) {
        EXPECT_EQ(run_shell_command(cmd.c_str(), foreground), 0);
        FILE *f = fopen(tmpl, "r");
        long sid = -1;
        if (f) {
            if (fscanf(f, "%ld", &sid) != 1) sid = -1;
            fclose(f);
        }
        return sid;
    };
    EXPECT_EQ(session_of_child(1), static_cast<long>(getsid(0)));
    long background = session_of_child(0);
    EXPECT_NE(background, static_cast<long>(getsid(0)));
    // A failed read gives -1, which also differs from the browser's session, so the inequality
    // alone would not prove that an ID was read.
    EXPECT_GT(background, 0);
    unlink(tmpl);
}

TEST(ConsoleSize, FallsBackToTheEnvironment) {
    // The test's descriptors are no terminal when run by CTest; use one that
    // never is.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int saved[3];
    // All three standard descriptors are replaced, so that none of them can supply a real
    // terminal's size. The saved copies put them back afterwards.
    for (int i = 0; i < 3; i++) {
        saved[i] = dup(i);
        dup2(p[0], i);
    }
    int cols = 0, rows = 0;
    unsetenv("COLUMNS");
    unsetenv("LINES");
    EXPECT_EQ(query_terminal_size(p[0], &cols, &rows), 0);
    // Results are kept and compared only after the descriptors are restored, because a failure
    // message printed now would go to the pipe.
    int c1 = cols, r1 = rows;
    setenv("COLUMNS", "132", 1);
    // The leading blank is skipped and reading stops at the x, which leaves 50.
    setenv("LINES", " 50x", 1);
    query_terminal_size(p[0], &cols, &rows);
    int c2 = cols, r2 = rows;
    for (int i = 0; i < 3; i++) {
        dup2(saved[i], i);
        close(saved[i]);
    }
    close(p[0]);
    close(p[1]);
    unsetenv("COLUMNS");
    unsetenv("LINES");
    EXPECT_EQ(c1, 80);
    EXPECT_EQ(r1, 24);
    EXPECT_EQ(c2, 132);
    EXPECT_EQ(r2, 50);
    EXPECT_EQ(query_terminal_size(0, nullptr, &rows), -1);
}

TEST(Clipboard, TextModeKeepsItsOwnAndDropsCarriageReturns) {
    EXPECT_EQ(clipboard_read_text(), nullptr);
    clipboard_write_text(0, "one\r\ntwo\r\n");
    char *t = clipboard_read_text();
    EXPECT_STREQ(t, "one\ntwo\n");
    // The text read is the caller's to free, separately from the clipboard's own contents, which
    // free_clipboard releases.
    mem_free(t);
    free_clipboard();
}

} // namespace
