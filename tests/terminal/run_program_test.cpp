// Run requests: the bytes a terminal sends down its output stream, and what
// an input terminal does with the master stream it receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/event_loop.h"
#include "terminal/input_terminal.h"
#include "terminal/run_program.h"
#include "terminal_fixture.h"

namespace {

using namespace std::string_literals;

// The handler draws nothing, so what the tests read from the pipe comes from the calls they make.
void ignore_events(window *, event *, int) {}

// A file that cannot be opened gives an empty string, the same as an empty file; callers compare
// with known contents to tell them apart.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

class RunRequests : public TerminalTest {
  protected:
    piped_terminal pt;
    void SetUp() override {
        TerminalTest::SetUp();
        pt.open(ignore_events);
        // Long requests go out whole, without the loop's write handler.
        fcntl(pt.t->output_fd, F_SETFL, O_NONBLOCK);
    }
};

TEST_F(RunRequests, ATerminalOfAnotherConsoleGetsByteExactRequests) {
    // A request is a zero byte, a foreground byte, the command and the parameter, the last two
    // each ended by a zero. A null command leaves its field empty, as in the first case, where the
    // third zero ends it. Of the foreground values tried, 1 is sent as \001, while 0 and 2 both go
    // out as zero. The s suffix keeps the zeros inside the expected strings, which a plain literal
    // would end at.
    const struct {
        const char *command;
        const char *parameter;
        int foreground;
        std::string bytes;
    } cases[] = {
        {nullptr, "\001Abc", 0, "\0\0\0\001Abc\0"s},
        {"viewer 'a b'", "/tmp/f", 0, "\0\0viewer 'a b'\0/tmp/f\0"s},
        {"telnet host", "", 1, "\0\001telnet host\0\0"s},
        {"xterm -e x", "", 2, "\0\0xterm -e x\0\0"s},
        {"", "/tmp/f", 1, ""},
    };
    for (auto &c : cases) {
        run_program_on_terminal(pt.t, c.command, c.parameter, c.foreground);
        EXPECT_EQ(pt.screen_bytes(), c.bytes) << (c.command ? c.command : "(terminal command)");
    }
    // A terminal command is a request without a command string: its code, here \002, is the first
    // byte of the parameter, and the argument follows directly.
    send_terminal_command(pt.t, TERM_CMD_RESIZE, "100,40");
    EXPECT_EQ(pt.screen_bytes(), "\0\0\0\002100,40\0"s);
}

TEST_F(RunRequests, TitlesAreCleanedCutAndSentOnlyWhenTheyChange) {
    update_terminal_title(pt.t, copy_text("Abc"));
    EXPECT_EQ(pt.screen_bytes(), "\0\0\0\001Abc\0"s);
    update_terminal_title(pt.t, copy_text("Abc"));
    EXPECT_EQ(pt.screen_bytes(), "") << "the same title twice";

    // Control bytes are dropped from the title before it is stored and sent, not replaced, so four
    // bytes become two.
    update_terminal_title(pt.t, copy_text("A\001b\001"));
    EXPECT_STREQ(pt.t->title, "Ab");
    EXPECT_EQ(pt.screen_bytes(), "\0\0\0\001Ab\0"s);

    std::string huge(12000, 'x');
    update_terminal_title(pt.t, copy_text(huge.c_str()));
    EXPECT_EQ(strlen(pt.t->title), static_cast<size_t>(terminal_title_limit));
    EXPECT_TRUE(pt.screen_bytes() == "\0\0\0\001"s + std::string(terminal_title_limit, 'x') + "\0"s)
        << "the title is cut to its limit";
    // The comparison with the current title is made after the cut. This index is the first one
    // that is dropped, so both titles are equal once shortened and nothing goes out.
    huge[terminal_title_limit] = 'y'; // differs only beyond the cut
    update_terminal_title(pt.t, copy_text(huge.c_str()));
    EXPECT_EQ(pt.screen_bytes(), "");
}

// A second instance's input terminal: keys from a pty, the link on a
// socket pair, the console's output on a pipe.
class MasterStream : public TerminalTest {
  protected:
    // The tests look at the mode and the handlers of tty, the side the input terminal reads. A
    // value of -1 marks a descriptor that is not open, which TearDown skips.
    int pty = -1, tty = -1;
    int link[2] = {-1, -1}; // [0] the input terminal's, [1] the first instance's
    int out[2] = {-1, -1};
    std::string dir;
    void SetUp() override {
        TerminalTest::SetUp();
        struct winsize ws = {};
        ws.ws_col = 90;
        ws.ws_row = 33;
        ASSERT_EQ(openpty(&pty, &tty, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
        ASSERT_EQ(pipe(out), 0);
        // Room for the largest screen writes below without a reader.
        fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
        int sz = 1 << 20;
        setsockopt(link[1], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
        setsockopt(link[0], SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
        // link[0] is given twice because the socket serves both directions: the master stream
        // comes in on it and events go out on it. The screen output goes to the pipe instead, so
        // the tests can read screen bytes and events separately.
        open_input_terminal(tty, out[1], link[0], link[0], tty, "", 0);
        ASSERT_NE(current_input_terminal, nullptr);
        // Bytes written while the terminal was being opened are discarded on both sides, so that
        // later comparisons see only what a test caused.
        drain_fd(out[0]);
        drain_fd(link[1]);
        char tmpl[] = "/tmp/zivra-run-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        // The input terminal goes first, while the descriptors it uses are still open. The call is
        // also made when the end of the stream has already ended the instance and
        // current_input_terminal is null.
        free_input_terminal();
        for (int fd : {pty, tty, link[1], out[0], out[1]})
            if (fd >= 0) close(fd);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        TerminalTest::TearDown();
    }
    void feed(const std::string &bytes) {
        // A short write would leave a truncated request and a misleading failure later, so the
        // full length is required. A failed ASSERT returns from this helper only; the calling test
        // goes on.
        ASSERT_EQ(write(link[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void read_stream() {
        while (current_input_terminal && fd_readable_now(link[0]) > 0) read_master_stream(current_input_terminal);
    }
    std::string screen() { return drain_fd(out[0]); }
    std::string events() { return drain_fd(link[1]); }
    // Waits for the program started last and runs its completion handler.
    bool finish_program() {
        // No event loop runs in these tests. The program is found by scanning the handler table
        // for one of the two completion handlers; the function then waits up to 30 seconds for
        // that descriptor and calls the handler with its registered data, as the loop would. It
        // returns false when no program is registered or the wait fails.
        for (int fd = 0; fd < fd_table_size; fd++) {
            void *h = get_handler(fd, H_READ);
            if (h != reinterpret_cast<void *>(program_done) && h != reinterpret_cast<void *>(foreground_program_done))
                continue;
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) return false;
            reinterpret_cast<loop_callback>(h)(get_handler(fd, H_DATA));
            return true;
        }
        return false;
    }
    bool program_pending() {
        // The same scan as in finish_program, but it neither waits nor runs the handler, so it can
        // show that no program was started.
        for (int fd = 0; fd < fd_table_size; fd++) {
            void *h = get_handler(fd, H_READ);
            if (h == reinterpret_cast<void *>(program_done) || h == reinterpret_cast<void *>(foreground_program_done))
                return true;
        }
        return false;
    }
    bool tty_cooked() {
        struct termios t;
        // ICANON is the line-by-line input mode a shell's programs expect. The input terminal
        // switches it off for itself, so the flag tells who has the console. A failed tcgetattr
        // also gives false.
        return tcgetattr(tty, &t) == 0 && (t.c_lflag & ICANON);
    }
};

TEST_F(MasterStream, ScreenBytesArriveInOrderAcrossReads) {
    feed("\033[1;1Hhel");
    read_stream();
    feed("lo");
    read_stream();
    EXPECT_EQ(screen(), "\033[1;1Hhello");
}

TEST_F(MasterStream, ARequestSplitAtTheBufferEndIsFinishedFromTheStream) {
    // The first read ends right after the request's zero byte; the rest of
    // the request comes byte by byte, and the screen bytes behind it follow.
    std::string before(master_stream_buffer_size - 1, 'x');
    // One byte less than the buffer size, plus the request's first zero, fills the buffer exactly.
    // Everything after that zero, from the foreground byte on, has to come from further reads.
    feed(before + "\0\0\0\002100,40\0tail"s);
    read_stream();
    EXPECT_EQ(screen(), before + "tail");
    std::string ev = events();
    ASSERT_EQ(ev.size(), 16u) << "a resize event follows the resize command";
    stream_event e;
    // The event is copied out because the bytes of a string need not be aligned for a
    // stream_event.
    memcpy(&e, ev.data(), 16);
    EXPECT_EQ(e.kind, EV_RESIZE);

    // Without a comma the command does nothing.
    feed("\0\0\0\002100\0"s);
    read_stream();
    EXPECT_EQ(events(), "");
}

TEST_F(MasterStream, AProgramRunsAndTheFileItNamesIsDeletedAfterwards) {
    std::string mark = dir + "/mark", file = dir + "/temporary";
    std::ofstream(file) << "data";
    // The two zeros start a background request. The command creates the mark only if the named
    // file exists at that moment, so the mark proves that the deletion came after the program and
    // not before it.
    feed("before\0\0"s + "test -f '" + file + "' && echo ran > '" + mark + "'\0"s + file + "\0after"s);
    read_stream();
    EXPECT_EQ(screen(), "beforeafter");
    ASSERT_TRUE(finish_program());
    EXPECT_EQ(read_file(mark), "ran\n") << "the file was there while the program ran";
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(tty_cooked()) << "a background program leaves the console to the browser";
}

TEST_F(MasterStream, AForegroundProgramHasTheConsoleInItsOldModeUntilItEnds) {
    feed("\0\001true\0\0"s);
    read_stream();
    EXPECT_EQ(input_terminal_is_blocked(), 1);
    EXPECT_TRUE(tty_cooked());
    EXPECT_EQ(get_handler(tty, H_READ), nullptr) << "the browser does not read the program's keys";
    feed("hidden");
    read_stream();
    EXPECT_EQ(screen().find("hidden"), std::string::npos) << "screen bytes while blocked are dropped";
    // Events collected so far are thrown away, so the 16 bytes read after the program's end can
    // only be the one event its completion sends.
    events();
    ASSERT_TRUE(finish_program());
    EXPECT_EQ(input_terminal_is_blocked(), 0);
    EXPECT_FALSE(tty_cooked());
    std::string ev = events();
    ASSERT_EQ(ev.size(), 16u) << "the first instance repaints the whole screen";
    stream_event e;
    memcpy(&e, ev.data(), 16);
    EXPECT_EQ(e.kind, EV_RESIZE);
}

TEST_F(MasterStream, AForegroundRequestWhileBlockedOnlyDeletesItsFile) {
    std::string mark = dir + "/mark", file = dir + "/temporary";
    std::ofstream(file) << "data";
    // Blocking by hand gives the state of a running foreground program without starting one, so a
    // pending program found below could only come from the request.
    block_input_terminal(0);
    feed("\0\001touch '"s + mark + "'\0"s + file + "\0"s);
    read_stream();
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(program_pending());
    EXPECT_FALSE(exists(mark));
    EXPECT_EQ(unblock_input_terminal(0), 0);
}

TEST_F(MasterStream, TheEndOfTheStreamEndsTheSecondInstance) {
    feed("\0\0tr"s); // a request cut short by the first instance's end
    close(link[1]);
    // The number is forgotten because TearDown would otherwise close it a second time. The two
    // unread letters are still delivered before the end of the stream, so the reader is inside a
    // request when the data stops.
    link[1] = -1;
    read_stream();
    EXPECT_EQ(current_input_terminal, nullptr);
    EXPECT_EQ(loop_stop_requested, 1);
    EXPECT_FALSE(program_pending());
}

// The first instance's own console runs programs at once, in a worker.
TEST_F(RunRequests, TheOwnConsoleRunsAProgramAndHandsItTheTtyWhenItNeedsIt) {
    int pty, tty, events[2];
    struct winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&pty, &tty, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(pipe(events), 0);
    fcntl(events[1], F_SETFL, O_NONBLOCK);
    // Here the tty serves for keys and output alike, and events go to a pipe, unlike the second
    // instance above with its socket link.
    open_input_terminal(tty, tty, tty, events[1], tty, "", 0);
    ASSERT_NE(current_input_terminal, nullptr);
    // The flag is set by hand since this terminal really writes to a pipe. It makes
    // run_program_on_terminal start the program itself rather than send a request, and it is set
    // back to 0 before the fixture closes the terminal.
    pt.t->master = 1; // as the terminal on the console's own output
    run_program_on_terminal(pt.t, "true", "", 1);
    EXPECT_EQ(input_terminal_is_blocked(), 1);
    struct termios t;
    ASSERT_EQ(tcgetattr(tty, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_EQ(pt.screen_bytes(), "") << "nothing goes down the terminal's own stream";
    int done = -1;
    // The completion descriptor is known only to the handler table, so it is searched for there;
    // the loop stops at the first match.
    for (int fd = 0; fd < fd_table_size && done < 0; fd++)
        if (get_handler(fd, H_READ) == reinterpret_cast<void *>(foreground_program_done)) done = fd;
    ASSERT_GE(done, 0);
    pollfd p = {done, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    foreground_program_done(get_handler(done, H_DATA));
    EXPECT_EQ(input_terminal_is_blocked(), 0);
    ASSERT_EQ(tcgetattr(tty, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
    pt.t->master = 0;
    free_input_terminal();
    close(pty);
    close(tty);
    close(events[0]);
}

} // namespace
