// The input terminal on a pseudo-terminal: raw mode and its restoration,
// the start and restore sequences, the init record and the event queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "core/event_loop.h"
#include "terminal/input_terminal.h"
#include "terminal/key_decoder.h"
#include "terminal_fixture.h"

namespace {

// Runs the input terminal on the slave side of a pseudo-terminal, while the test plays screen and
// keyboard on the master side and reads the events from a pipe. The open() helper hands the slave
// and the pipe's write end to the terminal, which closes that write end when it is freed. TERM has
// to be set before open(), because the start sequences depend on it. The tests call the read and
// flush handlers directly instead of waiting for an event loop, and look up the registered
// handlers to see what a loop would call.
class InputTerminal : public TerminalTest {
  protected:
    int master = -1, slave = -1, events[2] = {-1, -1};
    struct termios before = {};
    std::string saved_term;
    bool had_term = false;
    void SetUp() override {
        TerminalTest::SetUp();
        if (const char *t = getenv("TERM")) had_term = true, saved_term = t;
        struct winsize ws = {};
        ws.ws_col = 90;
        ws.ws_row = 33;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_EQ(pipe(events), 0);
        // The write end must not block: the queue test fills the pipe until a write fails, and
        // would hang there otherwise.
        fcntl(events[1], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        if (had_term) setenv("TERM", saved_term.c_str(), 1);
        else unsetenv("TERM");
        // Freed while the slave is still open, because freeing writes the restore sequence and the
        // old mode to it. This also closes events[1], so only the read end is closed below.
        free_input_terminal();
        close(master);
        close(slave);
        close(events[0]);
        TerminalTest::TearDown();
    }
    void open(const char *info = "", int info_length = 0) {
        open_input_terminal(slave, slave, slave, events[1], slave, info, info_length);
        ASSERT_NE(current_input_terminal, nullptr);
    }
};

TEST_F(InputTerminal, RawModeWhileOpenAndTheOldModeAfterwards) {
    setenv("TERM", "vt100", 1);
    open();
    struct termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C still raises the interrupt signal";
    EXPECT_TRUE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    std::string started = drain_fd(master);
    // The expected tail is 13 bytes long: 3 for the character set, 2 for saving the cursor (ESC 7)
    // and 8 for the mouse mode.
    EXPECT_EQ(started.substr(started.size() - 13), "\033)0\0337\033[?1000h");

    free_input_terminal();
    EXPECT_EQ(current_input_terminal, nullptr);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    std::string restored = drain_fd(master);
    EXPECT_NE(restored.find("\033[2J\0338\r \b\033[?1000l\r       \r"), std::string::npos);
    EXPECT_EQ(fcntl(events[1], F_GETFD), -1) << "the terminal's end of the pipe is closed: its stream ends";
    events[1] = -1;
}

// xterm and its kin get the alternate screen (left at exit, so the shell's
// text comes back), SGR mouse reports and bracketed paste; other terminals
// only the mouse.
TEST_F(InputTerminal, XtermKinDrawInTheAlternateScreen) {
    struct {
        const char *term;
        bool xterm;
    } cases[] = {
        {"xterm", true},  {"xterm-256color", true}, {"screen", true},  {"screen.xterm-256color", true},
        {"tmux-256color", true}, {"rxvt-unicode", true}, {"vt100", false}, {"linux", false},
        {"dumb", false},  {"xtermish", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.term);
        setenv("TERM", c.term, 1);
        open();
        std::string started = drain_fd(master);
        free_input_terminal();
        std::string restored = drain_fd(master);
        if (c.xterm) {
            EXPECT_NE(started.find("\033[?1049h\033)0\0337\033[?1000h\033[?1006h\033[?2004h"), std::string::npos);
            EXPECT_NE(restored.find("\033[2J\0338\r \b\033[?1049l\033[?2004l\033[?1006l\033[?1000l\r       \r"),
                      std::string::npos);
        } else {
            EXPECT_EQ(started.substr(started.size() - 13), "\033)0\0337\033[?1000h");
            EXPECT_EQ(restored.find("1049"), std::string::npos);
            EXPECT_EQ(restored.find("2004"), std::string::npos);
        }
        // Freeing the terminal closed the write end, so the next round needs a whole new pipe.
        close(events[0]);
        ASSERT_EQ(pipe(events), 0);
        fcntl(events[1], F_SETFL, O_NONBLOCK);
    }
}

TEST_F(InputTerminal, AFatalExitPutsTheTtyBack) {
    open();
    // Only the mode is put back here; the terminal object stays and is freed by TearDown.
    restore_terminal_mode();
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
}

TEST_F(InputTerminal, TheStreamOpensWithTheInitRecord) {
    setenv("TERM", "xterm-256color", 1);
    open("abc", 3);
    std::string r = drain_fd(events[0]);
    // 16 bytes of event, TERM from 16, the directory from 48, the length of the info at 308 and
    // the info itself from 312: 312 + 3 = 315.
    ASSERT_EQ(r.size(), 315u);
    stream_event ev;
    memcpy(&ev, r.data(), 16);
    EXPECT_EQ(ev.kind, EV_INIT);
    EXPECT_EQ(ev.x, 90);
    EXPECT_EQ(ev.y, 33);
    EXPECT_EQ(ev.b, 0);
    EXPECT_EQ(r.substr(16, 32), std::string("xterm-256color") + std::string(18, '\0'));
    char cwd[256];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(r.data() + 48), cwd);
    int32_t n;
    memcpy(&n, r.data() + 308, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(r.substr(312), "abc");
}

// The TERM field is 32 bytes wide. An unset TERM gives 32 zero bytes, a name of exactly 32
// characters fills the field and leaves no terminating zero, and one of 35 loses its last three.
// Readers must therefore go by the width, not by a terminator.
TEST_F(InputTerminal, InitRecordFieldsAreCutOrPadded) {
    const struct {
        const char *term;
        std::string field;
    } cases[] = {
        {nullptr, std::string(32, '\0')},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef"},
    };
    for (const auto &c : cases) {
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        int length;
        char *r = build_terminal_init_record(80, 24, nullptr, 0, &length);
        EXPECT_EQ(length, 312);
        EXPECT_EQ(std::string(r + 16, 32), c.field);
        mem_free(r);
    }
    setenv("TERM", "xterm", 1);
}

TEST_F(InputTerminal, EventsWaitInTheQueueWhileThePeerDoesNotRead) {
    open();
    drain_fd(events[0]);
    // Fill the pipe so that nothing more goes in.
    std::string filler(4096, 'f');
    // Each write is 4096 bytes, which a Linux pipe takes whole or not at all, so at the end no gap
    // is left for a 16-byte event to slip into.
    while (write(events[1], filler.data(), filler.size()) > 0) {
    }
    for (int i = 0; i < 20; i++) queue_stream_event(current_input_terminal, EV_KBD, 'a' + i, 0, 0);
    EXPECT_EQ(current_input_terminal->output_queue_length, 320);
    EXPECT_EQ(get_handler(events[1], H_WRITE), reinterpret_cast<void *>(flush_event_queue));
    while (drain_fd(events[0]).size()) {
    }
    // Twenty events of 16 bytes make 320. The three flushes leave 192, 64 and 0, and the write
    // handler is removed once the queue is empty.
    flush_event_queue(current_input_terminal);
    EXPECT_EQ(current_input_terminal->output_queue_length, 320 - 128) << "128 bytes a call";
    flush_event_queue(current_input_terminal);
    flush_event_queue(current_input_terminal);
    EXPECT_EQ(get_handler(events[1], H_WRITE), nullptr);
    std::string r = drain_fd(events[0]);
    ASSERT_EQ(r.size(), 320u);
    for (int i = 0; i < 20; i++) {
        stream_event ev;
        memcpy(&ev, r.data() + 16 * i, 16);
        EXPECT_EQ(ev.x, 'a' + i);
    }
}

TEST_F(InputTerminal, KeysTypedOnTheTtyArriveAsEvents) {
    open();
    drain_fd(events[0]);
    // No newline follows, so the bytes become readable only because the terminal has turned line
    // mode off.
    ASSERT_EQ(write(master, "q\033[A", 4), 4);
    while (fd_readable_now(slave) <= 0) usleep(1000);
    read_keyboard_bytes(current_input_terminal);
    std::string r = drain_fd(events[0]);
    ASSERT_EQ(r.size(), 32u);
    stream_event a, b;
    memcpy(&a, r.data(), 16);
    memcpy(&b, r.data() + 16, 16);
    EXPECT_EQ(a.x, 'q');
    EXPECT_EQ(b.x, KBD_UP);
    // Ctrl-C needs its own way into the stream: with ISIG on, the tty turns the typed byte into a
    // signal and it is never read.
    queue_ctrl_c_event();
    r = drain_fd(events[0]);
    ASSERT_EQ(r.size(), 16u);
    memcpy(&a, r.data(), 16);
    EXPECT_EQ(a.kind, EV_KBD);
    EXPECT_EQ(a.x, KBD_CTRL_C);
}

TEST_F(InputTerminal, BlockingHandsTheTtyBackAndUnblockingTakesItAgain) {
    open();
    drain_fd(master);
    drain_fd(events[0]);
    // The number is a key: only an unblock with the same one takes effect, so the call with 4
    // changes nothing.
    block_input_terminal(3);
    EXPECT_EQ(input_terminal_is_blocked(), 1);
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_EQ(get_handler(slave, H_READ), nullptr);
    EXPECT_EQ(unblock_input_terminal(4), -1) << "another key";
    EXPECT_EQ(input_terminal_is_blocked(), 1);
    EXPECT_EQ(unblock_input_terminal(3), 0);
    EXPECT_EQ(input_terminal_is_blocked(), 0);
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_FALSE(now.c_lflag & ICANON);
    std::string r = drain_fd(events[0]);
    ASSERT_EQ(r.size(), 16u) << "a resize event repaints everything";
    stream_event ev;
    memcpy(&ev, r.data(), 16);
    EXPECT_EQ(ev.kind, EV_RESIZE);
}

} // namespace
