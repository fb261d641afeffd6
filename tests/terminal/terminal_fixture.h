// Shared set-up of the terminal tests: terminals on pipes, with the bytes
// they write read back, and a leak check after every test.
#ifndef ZIVRA_TESTS_TERMINAL_FIXTURE_H
#define ZIVRA_TESTS_TERMINAL_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/zivra.h"
#include "terminal/dialog.h"
#include "terminal/event.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

// Everything written to a descriptor so far, without waiting.
inline std::string drain_fd(int fd) {
    std::string out;
    char buf[4096];
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    fcntl(fd, F_SETFL, flags);
    return out;
}

class TerminalTest : public testing::Test {
  protected:
    long blocks_at_start = 0;
    void SetUp() override {
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
        loop_stop_requested = 0;
        graphics_mode = 0;
        blocks_at_start = dbg_live_blocks();
    }
    void TearDown() override {
        close_all_terminals();
        run_deferred_calls();
        reset_event_loop_for_tests();
        loop_stop_requested = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
    }
};

// A terminal reading events from one pipe and writing its screen to another.
struct piped_terminal {
    terminal *t = nullptr;
    int events_w = -1; // write events here
    int screen_r = -1; // read the screen bytes here

    void open(window_handler root) {
        // A test that opens a terminal again lets go of the last one's ends.
        if (events_w >= 0) close(events_w);
        if (screen_r >= 0) close(screen_r);
        events_w = screen_r = -1;
        int ev[2], sc[2];
        ASSERT_EQ(pipe(ev), 0);
        ASSERT_EQ(pipe(sc), 0);
        fcntl(ev[0], F_SETFL, O_NONBLOCK);
        t = open_text_terminal(ev[0], sc[1], root);
        events_w = ev[1];
        screen_r = sc[0];
    }
    // Sends bytes and lets the terminal read until the pipe is empty.
    void send(const void *bytes, size_t n) {
        ASSERT_EQ(write(events_w, bytes, n), static_cast<ssize_t>(n));
        pump();
    }
    bool alive() const {
        terminal *e;
        foreach (terminal, e, terminals)
            if (e == t) return true;
        return false;
    }
    void pump() {
        while (alive() && fd_readable_now(t->input_fd) > 0) read_terminal_events(t);
    }
    void send_event(int kind, int x, int y) {
        stream_event e = {kind, x, y, 0};
        send(&e, sizeof e);
    }
    void send_mouse(int x, int y, int b) {
        stream_event e = {EV_MOUSE, x, y, b};
        send(&e, sizeof e);
    }
    // The init record that opens the stream, with an empty session info.
    void send_init(int width, int height, const char *term_type = "xterm") {
        std::string r(312, '\0');
        stream_event ev = {EV_INIT, width, height, 0};
        memcpy(&r[0], &ev, 16);
        memcpy(&r[16], term_type, strlen(term_type));
        send(r.data(), r.size());
    }
    std::string screen_bytes() { return drain_fd(screen_r); }
    // The screen as text, a line a row; control characters (and, if asked,
    // frame characters) stand as blanks.
    std::string screen_text(bool blank_frames = false) const {
        std::string s;
        for (int y = 0; y < t->height; y++) {
            for (int x = 0; x < t->width; x++) {
                screen_cell c = screen_get_cell(t, x, y);
                unsigned char ch = c & cell_char_mask;
                s += ch < 32 || (blank_frames && (c & cell_frame)) ? ' ' : static_cast<char>(ch);
            }
            s += '\n';
        }
        return s;
    }
    // The dialog in the top window, if that is one.
    dialog_window *top_dialog() const {
        window *w = top_window(t);
        return w && w->handler == dialog_event ? static_cast<dialog_window *>(w->data) : nullptr;
    }
    // The terminal closes its own ends; the test's ends are closed here.
    ~piped_terminal() {
        if (events_w >= 0) close(events_w);
        if (screen_r >= 0) close(screen_r);
    }
};

#endif
