// The bytes that flush_screen_diff writes, for each frame mode and colour
// mode, and the drawing operations that fill the screen buffer.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/charsets.h"

#include "core/console.h"
#include "terminal/screen_output.h"
#include "terminal_fixture.h"

namespace {

// A handler that draws nothing, so the cells on the screen are the ones a test puts there.
void ignore_events(window *, event *, int) {}

class ScreenOutput : public TerminalTest {
  protected:
    std::unique_ptr<piped_terminal> pt = std::make_unique<piped_terminal>();
    // The terminal gets a pointer to this copy, not the values, so a test can change a field
    // between two flushes and the next one follows it. The defaults stay untouched for other
    // tests.
    terminal_profile profile = default_terminal_profile;

    // A screen of blanks whose first flush has gone out; the cursor stands
    // at the top left.
    void open_screen(int width, int height) {
        pt->open(ignore_events);
        pt->t->profile = &profile;
        ASSERT_EQ(resize_screen_buffers(pt->t, width, height), 0);
        clear_screen_buffer(pt->t);
        // The first flush writes the whole screen. Sending it here and discarding its bytes leaves
        // a known state, so later flushes contain only differences.
        flush_screen_diff(pt->t);
        pt->screen_bytes();
    }
    // Closes the terminal and puts a new, unopened one in its place, so that a loop can call
    // open_screen again for its next case.
    void restart() {
        close_terminal(pt->t);
        pt = std::make_unique<piped_terminal>();
    }
    std::string flush() {
        flush_screen_diff(pt->t);
        return pt->screen_bytes();
    }
};

TEST_F(ScreenOutput, FirstFlushWritesEveryCellButTheBottomRight) {
    pt->open(ignore_events);
    pt->t->profile = &profile;
    ASSERT_EQ(resize_screen_buffers(pt->t, 3, 2), 0);
    clear_screen_buffer(pt->t);
    // Three blanks fill row 1, but row 2 gets two of its three, the last being the bottom right
    // cell. The flush ends by resetting the attributes and putting the cursor back at the top
    // left.
    EXPECT_EQ(flush(), "\033[1;1H\033[0m   \033[2;1H  \033[0m\033[1;1H");
    EXPECT_EQ(flush(), "") << "a flush with no change writes nothing";
    screen_put_cell(pt->t, 0, 0, blank_cell);
    EXPECT_EQ(flush(), "") << "drawing the same cell again writes nothing";
}

TEST_F(ScreenOutput, GapsUpToNineColumnsAreReprintedLongerOnesMoveTheCursor) {
    for (int gap = 1; gap <= 10; gap++) {
        SCOPED_TRACE(gap);
        open_screen(20, 2);
        screen_put_cell(pt->t, 0, 0, 'A' | 0x0700);
        // B stands at column 1 + gap, counted from 0. With a gap of 10 that is column 11, which
        // the escape sequence counts as 12; up to 9 the blanks between are simply printed again.
        screen_put_cell(pt->t, 1 + gap, 0, 'B' | 0x0700);
        std::string expected = "\033[0mA";
        if (gap <= 9)
            expected += std::string(static_cast<size_t>(gap), ' ');
        else
            expected += "\033[1;12H";
        expected += "B\033[0m\033[1;1H";
        EXPECT_EQ(flush(), expected);
        restart();
    }
}

TEST_F(ScreenOutput, TheBottomRightCellIsNeverWritten) {
    open_screen(4, 3);
    // Column 3, row 2 is the last cell of a 4 by 3 screen. Printing there can make a terminal
    // scroll, which would shift every row, so a change to it produces no output at all.
    screen_put_cell(pt->t, 3, 2, 'Z' | 0x0700);
    EXPECT_EQ(flush(), "");
    screen_put_cell(pt->t, 2, 2, 'Y' | 0x0700);
    EXPECT_EQ(flush(), "\033[3;3H\033[0mY\033[0m\033[1;1H");
}

TEST_F(ScreenOutput, CursorMovesAloneWhenNoCellChanged) {
    open_screen(10, 5);
    // The first pair is the real position, the second the alternative one. Both count from 0 and
    // escape sequences from 1 with the row first, so (4, 2) becomes 3;5 and (9, 4) becomes 5;10.
    screen_set_cursor(pt->t, 4, 2, 9, 4);
    EXPECT_EQ(flush(), "\033[3;5H");
    profile.block_cursor = 1;
    screen_set_cursor(pt->t, 4, 2, 9, 4);
    EXPECT_EQ(flush(), "\033[5;10H") << "a block cursor stands at the alternative position";
    profile.braille = 1;
    screen_set_cursor(pt->t, 4, 2, 9, 4);
    EXPECT_EQ(flush(), "\033[3;5H") << "a braille terminal keeps the real position";
    // On a screen 10 wide, column 50 becomes 9 and row -3 becomes 0, sent as 1;10.
    screen_set_cursor(pt->t, 50, -3, 0, 0);
    EXPECT_EQ(flush(), "\033[1;10H") << "clamped into the screen";
}

TEST_F(ScreenOutput, Vt100FramesSwitchCharacterSetsWithShiftOutAndShiftIn) {
    profile.frame_mode = frame_mode_vt100;
    open_screen(10, 2);
    screen_put_cell(pt->t, 0, 0, 0xC4 | 0x0700 | cell_frame);
    screen_put_cell(pt->t, 1, 0, 0xB3 | 0x0700 | cell_frame);
    screen_put_cell(pt->t, 2, 0, 'x' | 0x0700);
    // \016 selects the line drawing set, where q is the horizontal and x the vertical line. The
    // real letter x has to wait for \017, or it would appear as a line. The closing \017 is sent
    // even though the normal set is already active.
    EXPECT_EQ(flush(), "\016\033[0mqx\017x\033[0m\017\033[1;1H");
}

TEST_F(ScreenOutput, AVerticalLineInEachFrameMode) {
    // 0xB3 is the vertical line in the PC character set. Linux mode sends that byte unchanged,
    // between \033[11m and \033[10m if use_11m is set; the other modes translate it and ignore
    // use_11m.
    const struct {
        int mode;
        int use_11m;
        const char *expected;
    } cases[] = {
        {frame_mode_none, 1, "\033[0m|\033[0m\033[1;1H"},
        {frame_mode_vt100, 1, "\016\033[0mx\033[0m\017\033[1;1H"},
        {frame_mode_linux, 1, "\033[11m\033[0m\xB3\033[0m\033[10m\033[1;1H"},
        {frame_mode_linux, 0, "\033[0m\xB3\033[0m\033[1;1H"},
        {frame_mode_koi8r, 1, "\033[0m\x81\033[0m\033[1;1H"},
        {frame_mode_freebsd, 1, "\033[0m\x99\033[0m\033[1;1H"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The profile is reset first, so that no setting of one case reaches the next.
        profile = default_terminal_profile;
        profile.frame_mode = c.mode;
        profile.use_11m = c.use_11m;
        open_screen(5, 2);
        screen_put_cell(pt->t, 0, 0, 0xB3 | 0x0700 | cell_frame);
        EXPECT_EQ(flush(), c.expected);
        restart();
    }
}

TEST_F(ScreenOutput, RestrictedFramesReplaceMixedLines) {
    profile.frame_mode = frame_mode_linux;
    profile.use_11m = 0;
    profile.restrict_frames = 1;
    open_screen(5, 2);
    screen_put_cell(pt->t, 0, 0, 0xB5 | 0x0700 | cell_frame); // single/double tee
    screen_put_cell(pt->t, 1, 0, 0xB5 | 0x0700);              // not a frame cell: kept
    EXPECT_EQ(flush(), "\033[0m\xB3\xB5\033[0m\033[1;1H");
}

// A UTF-8 profile: cells hold code points and go out as UTF-8; a wide
// character is written once for its two cells, and half of one that lost its
// other half shows as a blank.
TEST_F(ScreenOutput, Utf8CellsWideAndCombiningCharacters) {
    profile.charset = find_codepage("UTF-8");
    // The letter and its accent share one cell value. On output they separate again: the plain e,
    // then U+0301 as the two bytes CC 81.
    const uint32_t e_acute = join_combining('e', 0x301);
    // U+0436 needs two bytes: its upper five bits, 10000, give D0 and its lower six, 110110, give
    // B6. A wide character occupies a head cell and a cell_wide_tail cell, and its three bytes are
    // sent once, after which the cursor is already past both.
    const struct {
        std::vector<uint32_t> row;
        const char *expected;
    } cases[] = {
        {{0x0436, 'x'}, "\033[0m\xD0\xB6x\033[0m\033[1;1H"},
        {{0x4E2D, cell_wide_tail, 'x'}, "\033[0m\xE4\xB8\xADx\033[0m\033[1;1H"},
        {{e_acute, 't'}, "\033[0me\xCC\x81t\033[0m\033[1;1H"},
        {{'a', cell_wide_tail}, "\033[0ma \033[0m\033[1;1H"},                 // a tail alone
        {{'a', 0x4E2D, 'b'}, "\033[0ma b\033[0m\033[1;1H"},                  // a head alone
        {{0x9B, 0x41}, "\033[0m.A\033[0m\033[1;1H"},                           // C1 controls never reach the tty
        {{0xC4 | 0, 0xB3}, "\033[0m\xC3\x84\xC2\xB3\033[0m\033[1;1H"},     // not frame cells: Latin-1 letters
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        open_screen(8, 2);
        for (size_t i = 0; i < c.row.size(); i++)
            screen_put_cell(pt->t, static_cast<int>(i), 0, cell_char_bits(c.row[i]) | 0x0700);
        EXPECT_EQ(flush(), c.expected);
        restart();
    }
    open_screen(8, 2);
    screen_put_cell(pt->t, 2, 0, cell_char_bits(0x4E2D) | 0x0700);
    screen_put_cell(pt->t, 3, 0, cell_char_bits(cell_wide_tail) | 0x0700);
    EXPECT_EQ(flush(), "\033[0m  \xE4\xB8\xAD\033[0m\033[1;1H");
    // Only the attribute of the tail cell changes. The two blanks in front of the character are
    // the reprinted gap from the cursor at column 0 to the head at column 2.
    screen_put_cell(pt->t, 3, 0, cell_char_bits(cell_wide_tail) | 0x0100);
    EXPECT_EQ(flush(), "\033[0m  \xE4\xB8\xAD\033[0m\033[1;1H")
        << "a changed right half rewrites the whole character from its left half";
    // The text needs 1 + 2 + 2 = 5 cells and the limit is 3. The letter and the first wide
    // character fill columns 0 to 2; the second one has no room, so column 3 stays blank.
    EXPECT_EQ(screen_put_text(pt->t, 0, 1, 3, "a\xE4\xB8\xAD\xE6\x96\x87", 0x0700), 3)
        << "a wide character that would be cut at the limit is left out";
    EXPECT_EQ(cell_char(screen_get_cell(pt->t, 2, 1)), cell_wide_tail);
    EXPECT_EQ(cell_char(screen_get_cell(pt->t, 3, 1)), static_cast<uint32_t>(' '));
}

TEST_F(ScreenOutput, Utf8FramesAreBoxDrawingCharacters) {
    profile.charset = find_codepage("UTF-8");
    // With a UTF-8 charset the line becomes U+2502, bytes E2 94 82, in the linux and koi8r modes,
    // while vt100 still switches sets and sends x. Linux mode ends with \033[10m although no
    // \033[11m went out.
    const struct {
        int mode;
        const char *expected;
    } cases[] = {
        {frame_mode_none, "\033[0m|\033[0m\033[1;1H"},
        {frame_mode_vt100, "\016\033[0mx\033[0m\017\033[1;1H"},
        {frame_mode_linux, "\033[0m\xE2\x94\x82\033[0m\033[10m\033[1;1H"},
        {frame_mode_koi8r, "\033[0m\xE2\x94\x82\033[0m\033[1;1H"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Just the frame mode changes from case to case; resetting the whole profile here would
        // lose the charset chosen above.
        profile.frame_mode = c.mode;
        open_screen(5, 2);
        screen_put_cell(pt->t, 0, 0, 0xB3 | 0x0700 | cell_frame);
        EXPECT_EQ(flush(), c.expected);
        restart();
    }
}

TEST_F(ScreenOutput, AttributesInColourAndMonochrome) {
    // The attribute byte holds the foreground in its low three bits, the background in the next
    // three and bold above them. 0x27 is 100 111 in binary: background 4, foreground 7, sent as
    // 37;44. 0x12 has 2 in both places and 0x24 has 4, so the text would be invisible and the
    // foreground is replaced. 0x64 also has 4 twice, but its bold bit keeps the foreground as it
    // is.
    const struct {
        int color;
        screen_cell attribute;
        const char *sequence;
    } cases[] = {
        {0, 0x3800, "\033[0;7m"},    // black on white: reverse
        {0, 0x2700, "\033[0m"},      // white on blue: white is the brighter
        {0, 0x4700, "\033[0;1m"},    // bold
        {1, 0x2700, "\033[0;37;44m"},
        {1, 0x1200, "\033[0;30;42m"}, // invisible on green: black
        {1, 0x2400, "\033[0;37;44m"}, // invisible on blue: white
        {1, 0x6400, "\033[0;34;44;1m"}, // bold text stays as it is
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attribute);
        profile = default_terminal_profile;
        profile.color = c.color;
        open_screen(5, 2);
        screen_put_cell(pt->t, 0, 0, 'a' | c.attribute);
        // In colour the flush first returns to white on black with \033[37;40m and then resets; in
        // monochrome the reset is enough.
        std::string expected = std::string(c.sequence) + "a" + (c.color ? "\033[37;40m" : "") + "\033[0m\033[1;1H";
        EXPECT_EQ(flush(), expected);
        restart();
    }
}

TEST_F(ScreenOutput, ControlBytesShowAsDotsExceptZeroAndOne) {
    open_screen(6, 2);
    // Bytes 0 and 1 look like the blanks already on the screen, so those cells are unchanged. The
    // two spaces in the output are the short gap printed on the way to column 2, where 5 and 127
    // appear as dots.
    const screen_cell row[4] = {0x0700 | 0, 0x0700 | 1, 0x0700 | 5, 0x0700 | 127};
    screen_put_row(pt->t, 0, 0, 4, row);
    EXPECT_EQ(flush(), "\033[0m  ..\033[0m\033[1;1H");
}

TEST_F(ScreenOutput, BlanksThatLookTheSameAreNotResent) {
    open_screen(6, 2);
    screen_put_cell(pt->t, 3, 0, 0 | 0x0700); // byte 0 for a blank 32, same look
    EXPECT_EQ(flush(), "");
}

TEST_F(ScreenOutput, MonochromeBlankLosingReverseVideoIsRewritten) {
    // Black on blue is reverse video in monochrome, white on blue is not;
    // both have the same background, so only the written look tells them
    // apart.
    open_screen(6, 2);
    screen_put_cell(pt->t, 3, 0, ' ' | 0x2000);
    // The three blanks lead from the cursor's place at column 0 to the changed cell at column 3.
    // They are sent with plain attributes, and reverse video is switched on just for the cell.
    EXPECT_EQ(flush(), "\033[0m   \033[0;7m \033[0m\033[1;1H");
    screen_put_cell(pt->t, 3, 0, ' ' | 0x2700);
    EXPECT_EQ(flush(), "\033[0m   \033[0m \033[0m\033[1;1H");

    profile.color = 1;
    // The foreground of a blank cannot be seen in colour, and the background is 4 before and
    // after, so the look that was last written still holds.
    screen_put_cell(pt->t, 3, 0, ' ' | 0x2000);
    EXPECT_EQ(flush(), "") << "in colour both are a blue blank";
}

TEST_F(ScreenOutput, DrawingIsClippedToTheScreen) {
    open_screen(4, 3);
    // The rectangle reaches from -2 to 1 in both directions, so four cells are visible. The frame
    // then covers columns 1 to 3 of rows 0 and 1, which leaves x in column 0. Of the text,
    // starting at column 2 of 4, only "ab" fits. The b lies in the bottom right cell: the buffer
    // holds it, though a flush would not write it.
    screen_fill_rect(pt->t, -2, -2, 4, 4, 'x' | 0x0700);
    screen_put_text(pt->t, 2, 2, -1, "abc", 0x0700);
    screen_draw_frame(pt->t, 1, 0, 3, 2, 0x0700, 2);
    const char *rows[3] = {"x\xC9\xCD\xBB", "x\xC8\xCD\xBC", "  ab"};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            SCOPED_TRACE(x + 10 * y);
            screen_cell c = screen_get_cell(pt->t, x, y);
            // The cast is needed because plain char can be signed, which would turn a byte such as
            // 0xC9 into a negative number that never equals the masked cell.
            EXPECT_EQ(c & 0xFF, static_cast<unsigned char>(rows[y][x]));
            EXPECT_EQ((c & cell_frame) != 0, x >= 1 && y < 2);
        }
    EXPECT_EQ(screen_get_cell(pt->t, 99, 99) & 0xFF, 'b') << "reads clamp to the last cell";
    // The q in the attribute argument must be ignored: this call replaces the attribute bits and
    // keeps the character, and the next one does the reverse.
    screen_set_cell_attr(pt->t, 0, 0, 0x3800 | 'q');
    screen_set_cell_char(pt->t, 2, 0, 'q');
    EXPECT_EQ(screen_get_cell(pt->t, 0, 0), 'x' | 0x3800u);
    EXPECT_EQ(screen_get_cell(pt->t, 2, 0), 'q' | 0x0700u) << "the frame bit goes with the character";
}

TEST_F(ScreenOutput, AStalledPeerDelaysOnlyItsOwnTerminal) {
    // The screen goes to a socket nobody reads: the flush returns at once
    // and everything arrives, in order, once the peer reads again.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The send buffer is kept small so that a screen of 160000 cells cannot fit and part of it
    // must stay in the terminal's output queue.
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    int ev[2];
    ASSERT_EQ(pipe(ev), 0);
    terminal *t = open_text_terminal(ev[0], sv[0], ignore_events);
    t->profile = &profile;
    ASSERT_EQ(resize_screen_buffers(t, 400, 400), 0);
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 400; x++) screen_put_cell(t, x, y, ('a' + (x + y) % 26) | 0x0700);
    flush_screen_diff(t);
    ASSERT_GT(t->output_queue_length, 0) << "the socket buffer cannot take a whole screen";
    std::string got;
    // The test plays both the peer and the event loop: it empties the socket, then calls the write
    // handler to send more from the queue. The handler must stay registered for as long as bytes
    // are queued, and it must be gone afterwards, or a loop would keep waking for nothing.
    while (t->output_queue_length) {
        got += drain_fd(sv[1]);
        ASSERT_EQ(get_handler(sv[0], H_WRITE), reinterpret_cast<void *>(write_terminal_output));
        write_terminal_output(t);
    }
    got += drain_fd(sv[1]);
    EXPECT_EQ(get_handler(sv[0], H_WRITE), nullptr);
    EXPECT_EQ(got.substr(0, 12), "\033[1;1H\033[0mab");
    size_t letters = 0;
    for (char c : got) letters += c >= 'a' && c <= 'z';
    EXPECT_EQ(letters, 400u * 400u - 1u + 2u) << "no cell lost (and the m of two attribute resets)";
    // The letter in a cell is (x + y) % 26 places after a. Row 400 has y = 399, and 399 % 26 = 9,
    // so it must start with j. Finding it right behind its cursor move shows that the last row
    // arrived in place.
    EXPECT_NE(got.find("\033[400;1Hjkl"), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 10), "\033[0m\033[1;1H");
    close_terminal(t);
    close(ev[1]);
    close(sv[1]);
}

} // namespace

namespace {

// A copy reaches the terminal's own clipboard as OSC 52 with the text in
// base64, on the terminal types that have it; the program's clipboard gets
// it everywhere.
TEST_F(ScreenOutput, CopiesGoToTheTerminalsClipboardWhereItHasOne) {
    // Base64 turns 3 bytes into 4 characters: "a\nb" and "abc" come out without padding, while the
    // 5 bytes of "hello" and the 2 of "ab" need one equals sign. A type matches by its whole name
    // or by the name followed by a hyphen, so xterm-256color counts and xtermish does not.
    struct {
        const char *term_type, *text, *bytes;
    } cases[] = {
        {"xterm-256color", "hello", "\033]52;c;aGVsbG8=\a"},
        {"tmux-256color", "a\nb", "\033]52;c;YQpi\a"},
        {"screen", "ab", "\033]52;c;YWI=\a"},
        {"xterm", "abc", "\033]52;c;YWJj\a"},
        {"linux", "hello", ""},
        {"vt100", "hello", ""},
        {"xtermish", "hello", ""},
        {"xterm", "", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.term_type);
        open_screen(10, 2);
        std::strncpy(pt->t->term_type, c.term_type, sizeof pt->t->term_type - 1);
        copy_text_to_clipboard(pt->t, c.text);
        EXPECT_EQ(pt->screen_bytes(), c.bytes) << c.text;
        // The text comes back as a block that the caller must free. It is checked for the types
        // without a clipboard of their own as well.
        char *held = clipboard_read_text();
        EXPECT_STREQ(held, c.text);
        mem_free(held);
        restart();
    }
    // The program's clipboard belongs to no terminal and outlives each restart, so it is released
    // once, after the last case.
    free_clipboard();
}

}  // namespace
