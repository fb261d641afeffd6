// Key and mouse decoding: byte sequences in, events out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/event_loop.h"
#include "terminal/console_charset.h"
#include "terminal/input_terminal.h"
#include "terminal/key_decoder.h"

namespace {

std::vector<stream_event> captured;

void capture_events(input_terminal *, const void *bytes, int count) {
    const char *p = static_cast<const char *>(bytes);
    for (int i = 0; i + 16 <= count; i += 16) {
        stream_event e;
        memcpy(&e, p + i, 16);
        captured.push_back(e);
    }
}

std::string show(const std::vector<stream_event> &v) {
    std::string s;
    for (const auto &e : v)
        s += "{" + std::to_string(e.kind) + "," + std::to_string(e.x) + "," + std::to_string(e.y) + "," +
             std::to_string(e.b) + "}";
    return s;
}

class KeyDecoder : public testing::Test {
  protected:
    input_terminal it = {};
    int keys[2] = {-1, -1};
    void SetUp() override {
        reset_event_loop_for_tests();
        ASSERT_EQ(pipe(keys), 0);
        fcntl(keys[0], F_SETFL, O_NONBLOCK);
        it.keyboard_fd = keys[0];
        it.output_fd = it.master_fd = it.event_fd = it.ctl_fd = -1;
        it.escape_timer = -1;
        it.queue_event = capture_events;
        it.free = [](void *) { FAIL() << "the input terminal was destroyed"; };
        current_input_terminal = &it;
        captured.clear();
        last_mouse_buttons = -1;
        console_utf8_override = 0;
    }
    void TearDown() override {
        if (it.escape_timer != -1) remove_timer(it.escape_timer);
        if (it.paste_timer != -1) remove_timer(it.paste_timer);
        current_input_terminal = nullptr;
        console_utf8_override = -1;
        close(keys[0]);
        close(keys[1]);
        reset_event_loop_for_tests();
    }
    // One read's worth of bytes, as the keyboard handler gets them.
    void type(const std::string &bytes) {
        ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        read_keyboard_bytes(&it);
    }
    // What the escape timer does when no more bytes come.
    void let_timer_run_out() {
        ASSERT_NE(it.escape_timer, -1) << "the decoder is not waiting";
        int id = it.escape_timer;
        remove_timer(id);
        escape_timeout(&it);
    }
};

stream_event key(int x, int flags = 0) { return {EV_KBD, x, flags, 0}; }
stream_event mouse(int x, int y, int b) { return {EV_MOUSE, x, y, b}; }

TEST_F(KeyDecoder, OneReadGivesTheseEvents) {
    const struct {
        std::string bytes;
        std::vector<stream_event> events;
    } cases[] = {
        {"x", {key('x')}},
        {"\r\n", {key(KBD_ENTER), key(KBD_ENTER)}},
        {"\b\x7f\t", {key(KBD_BS), key(KBD_BS), key(KBD_TAB)}},
        {"\x0c", {key('L', KBD_CTRL)}},
        {"\033x", {key('x', KBD_ALT)}},
        {"\033\x01", {key('A', KBD_CTRL | KBD_ALT)}},
        {"\033\033[A", {key(KBD_ESC), key(KBD_UP)}},
        {"\033\033x", {key(KBD_ESC), key('x')}},
        {"\033[[A\033[[L", {key(KBD_F1), key(KBD_F12)}},
        {"\033[5~\033[17~\033[24~", {key(KBD_PAGE_UP), key(kbd_function_key(6)), key(KBD_F12)}},
        {"\033[11~\033[15~", {}},
        {"\033[1234567~", {key('~')}},
        {"\033OA\033[D\033[H\033[e\033[G", {key(KBD_UP), key(KBD_LEFT), key(KBD_HOME), key(KBD_END), key(KBD_PAGE_DOWN)}},
        {"\033[214z\033[249z", {key(KBD_HOME), key(KBD_DEL)}},
        {"\033[200z", {}},
        {"\033[Q", {}},
        // Modifiers as current terminals send them.
        {"\033[1;5A", {key(KBD_UP, KBD_CTRL)}},
        {"\033[1;3C", {key(KBD_RIGHT, KBD_ALT)}},
        {"\033[1;2B", {key(KBD_DOWN)}}, // keys carry no Shift flag
        {"\033[Z\033[1;5Z", {key(KBD_TAB, KBD_SHIFT), key(KBD_TAB, KBD_SHIFT | KBD_CTRL)}}, // Shift-Tab
        {"\033[1;6D", {key(KBD_LEFT, KBD_CTRL)}},
        {"\033[3;5~", {key(KBD_DEL, KBD_CTRL)}},
        // but Shift-Insert and Shift-Delete are the paste and cut keys.
        {"\033[2;2~\033[3;2~", {key(KBD_INS, KBD_SHIFT), key(KBD_DEL, KBD_SHIFT)}},
        {"\033[2;6~", {key(KBD_INS, KBD_SHIFT | KBD_CTRL)}},
        {"\033[1;7H", {key(KBD_HOME, KBD_CTRL | KBD_ALT)}},
        {"\033[1;5Px", {key('x')}},
        {"\033[15;2~", {}},
        // The OS/2 console's extended keys.
        {std::string("\0;", 2), {key(KBD_F1)}},
        {std::string("\0\x01", 2) + "y", {key('y')}},
        {std::string("\0\x94", 2), {key(KBD_TAB, KBD_CTRL)}},
        // Mouse reports.
        {"\033[M\x20\x21\x21\033[M\x23\x21\x21", {mouse(0, 0, B_LEFT | B_DOWN), mouse(0, 0, B_LEFT | B_UP)}},
        {"\033[M\x22\x2a\x30\033[M\x23\x2a\x30", {mouse(9, 15, B_RIGHT), mouse(9, 15, B_RIGHT | B_UP)}},
        {"\033[M\x20\x20\x21", {}},
        // The wheel: presses without releases, in X10 and SGR reports.
        {"\033[M\x60\x21\x22\033[M\x61\x21\x22", {mouse(0, 1, B_WHEEL_UP), mouse(0, 1, B_WHEEL_DOWN)}},
        {"\033[<64;1;2M", {mouse(0, 1, B_WHEEL_UP)}},
        {"\033[<65;3;4M", {mouse(2, 3, B_WHEEL_DOWN)}},
        {"\033[<66;1;1M", {mouse(0, 0, B_WHEEL_LEFT)}},
        {"\033[<67;1;1M", {mouse(0, 0, B_WHEEL_RIGHT)}},
        // SGR presses and releases, beyond column 223.
        {"\033[<0;300;2M", {mouse(299, 1, B_LEFT | B_DOWN)}},
        {"\033[<2;5;6m", {mouse(4, 5, B_RIGHT | B_UP)}},
        {"\033[<32;5;6M", {mouse(4, 5, B_LEFT | B_DRAG)}},
        {"\033[<0;0;1M", {}}, // malformed reports go
        {"\033[<0;1Mx", {key('x')}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ASSERT_LE(c.bytes.size(), 16u) << "one read takes 16 bytes at most";
        captured.clear();
        type(c.bytes);
        EXPECT_EQ(show(captured), show(c.events));
        EXPECT_EQ(it.key_queue_length, 0);
        EXPECT_EQ(it.escape_timer, -1);
    }
}

// Bracketed paste: the bytes between the marks are pasted text, never
// commands; a CR LF pair is one line break, and control bytes go.
TEST_F(KeyDecoder, PastedBytesComeAsPastedText) {
    stream_event p = key('q', KBD_PASTE);
    type("\033[200~q\tA\x01");
    type("\r\n\n\033[B\033[");
    type("201~z");
    EXPECT_EQ(show(captured), show({p, key(' ', KBD_PASTE), key('A', KBD_PASTE), key(KBD_ENTER, KBD_PASTE),
                                    key(KBD_ENTER, KBD_PASTE), key('[', KBD_PASTE), key('B', KBD_PASTE), key('z')}));
    EXPECT_EQ(it.pasting, 0);
    // Typed UTF-8 in a paste is converted as typed text is.
    console_utf8_override = 1;
    captured.clear();
    type("\033[200~\xc3\xa9\033[201~");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].y, KBD_PASTE);
}

// A paste whose end mark never comes ends when no byte follows for a while,
// or once it is larger than any paste, and the keys after it are typed keys
// again: Escape, Ctrl-L and q work.
TEST_F(KeyDecoder, APasteWithoutItsEndMarkEndsAndLaterKeysAreTypedAgain) {
    type("\033[200~ab");
    ASSERT_NE(it.paste_timer, -1) << "a paste is timed";
    int id = it.paste_timer;
    type("c");
    EXPECT_NE(it.paste_timer, id) << "every read starts the wait again";
    remove_timer(it.paste_timer);
    paste_timeout(&it);
    EXPECT_EQ(it.pasting, 0);
    EXPECT_EQ(it.paste_timer, -1);
    type("\x0cq");
    EXPECT_EQ(show(captured), show({key('a', KBD_PASTE), key('b', KBD_PASTE), key('c', KBD_PASTE), key('L', KBD_CTRL),
                                    key('q')}));

    captured.clear();
    type("\033[200~x");
    it.paste_bytes = paste_byte_cap;
    type("yz");
    EXPECT_EQ(it.pasting, 0) << "past the cap the paste is over";
    EXPECT_EQ(it.paste_timer, -1);
    EXPECT_EQ(show(captured), show({key('x', KBD_PASTE), key('y'), key('z')}));
}

TEST_F(KeyDecoder, ALoneEscapeIsTheEscapeKeyOnceTheTimerRunsOut) {
    // A zero byte whose scan code never comes is Escape too, never a key 0.
    for (const std::string &lone : {std::string("\033"), std::string("\0", 1)}) {
        SCOPED_TRACE(static_cast<int>(lone[0]));
        captured.clear();
        type(lone);
        EXPECT_TRUE(captured.empty());
        let_timer_run_out();
        EXPECT_EQ(show(captured), show({key(KBD_ESC)}));
        EXPECT_EQ(it.key_queue_length, 0);
    }
}

TEST_F(KeyDecoder, SequencesSplitAcrossReadsAreJoined) {
    type("\033");
    type("[");
    type("1");
    EXPECT_TRUE(captured.empty());
    type("7~");
    EXPECT_EQ(show(captured), show({key(kbd_function_key(6))}));
    EXPECT_EQ(it.escape_timer, -1) << "the new bytes ended the wait";

    captured.clear();
    type("\033[1;");
    type("5");
    type("D");
    EXPECT_EQ(show(captured), show({key(KBD_LEFT, KBD_CTRL)}));

    captured.clear();
    type("\033[M\x20");
    type("\x21\x21");
    EXPECT_EQ(show(captured), show({mouse(0, 0, 0)}));
}

TEST_F(KeyDecoder, AnEscapeSequenceCutShortBecomesEscapeAndCharacters) {
    type("\033[[");
    EXPECT_TRUE(captured.empty()) << "ESC [ [ alone is a whole sequence and dropped";
    type("A");
    EXPECT_EQ(show(captured), show({key('A')}));

    captured.clear();
    type("\033[[x");
    let_timer_run_out();
    EXPECT_EQ(show(captured), show({key(KBD_ESC), key('['), key('['), key('x')}));
}

TEST_F(KeyDecoder, AWaitWithAFullQueueEndsWhileMoreBytesArePending) {
    // ESC [ [ and a byte that names no key waits for more; with the queue
    // full and the rest of the bytes still unread, the wait must still end.
    type("\033[[x0123456789ab" "tail");
    EXPECT_TRUE(captured.empty());
    let_timer_run_out();
    std::vector<stream_event> expected = {key(KBD_ESC)};
    for (char c : std::string("[[x0123456789ab")) expected.push_back(key(c));
    EXPECT_EQ(show(captured), show(expected));
    captured.clear();
    read_keyboard_bytes(&it);
    EXPECT_EQ(show(captured), show({key('t'), key('a'), key('i'), key('l')}));
}

TEST_F(KeyDecoder, FiveByteMouseReports) {
    // ESC [ 5 M, buttons, then column and row in two bytes each.
    type("\033[5M\x21\x21\x21\x22\x21"); // left down at 0, 1
    type("\033[5M\x21\x25\x21\x22\x21"); // still down: drag
    type("\033[5M\x20\x25\x21\x22\x21"); // released
    EXPECT_EQ(show(captured), show({mouse(0, 1, 0), mouse(4, 1, 32), mouse(4, 1, 16)}));
}

TEST_F(KeyDecoder, ASizeReportSendsAResizeEvent) {
    type("\033[R\033[24;80R");
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].kind, EV_RESIZE);
    EXPECT_EQ(captured[1].kind, EV_RESIZE);
}

TEST_F(KeyDecoder, AFullQueueStopsReadingUntilItHasRoom) {
    // Sixteen bytes of an unfinished parameter list fill the queue; the
    // sequence is dropped whole and reading goes on.
    type("\033[1;111111111111");
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(it.key_queue_length, 0);
    EXPECT_EQ(get_handler(keys[0], H_READ), reinterpret_cast<void *>(read_keyboard_bytes));
    type("z");
    EXPECT_EQ(show(captured), show({key('z')}));
}

TEST_F(KeyDecoder, ReadsThatWouldBlockAreNotTheEndOfTheConsole) {
    read_keyboard_bytes(&it); // nothing there: the handler just returns
    type("k");
    EXPECT_EQ(show(captured), show({key('k')}));
}

} // namespace
