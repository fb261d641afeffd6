// The real binary in graphics mode on a private X server: it opens a
// window, paints it, and ends cleanly when the window is closed.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/net/http_peers.h"
#include "tests/support/run_binary.h"
#include "tests/support/shell_helpers.h"
#include "tests/support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class GraphicsWindow : public TempHomeTest {
  protected:
    xvfb_server server;
    Display *peer = nullptr;
    pid_t pid = -1;
    int err_fd = -1;
    std::string err;
    bool first_run = false;
    const char *screen = "1280x1024x24";

    void SetUp() override {
        TempHomeTest::SetUp();
        // A configuration directory of its own: not a first run, so no
        // greeting box unless a test asks for it.
        if (!first_run) {
            ASSERT_EQ(mkdir((home + "/.zivra").c_str(), 0700), 0);
        }
        ASSERT_EQ(server.start(screen), "");
        peer = XOpenDisplay(server.display.c_str());
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err_fd >= 0) close(err_fd);
        if (peer) XCloseDisplay(peer);
        server.stop();
        TempHomeTest::TearDown();
    }

    // Writes a file into the home directory and gives its path.
    std::string write_page(const char *name, const std::string &text) {
        std::string path = home + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        return path;
    }
    // Hangs the program up: it ends with 0 and reports no leak.
    void finish() {
        kill(pid, SIGHUP);
        EXPECT_EQ(wait_for_exit(), 0);
        EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
    }

    void start(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        ASSERT_NE(getenv("ZIVRA_BINARY"), nullptr);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Downloads land in the home directory, not the tests' own.
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        std::vector<std::string> full_env = {"DISPLAY=" + server.display};
        full_env.insert(full_env.end(), env.begin(), env.end());
        ASSERT_EQ(spawn_zivra(args, home, full_env, &actions, &pid), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_fd = fds[0];
        fcntl(err_fd, F_SETFL, O_NONBLOCK);
    }

    void collect_err() {
        char buf[4096];
        ssize_t n;
        while (err_fd >= 0 && (n = read(err_fd, buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    }

    // The colour of a pixel of the window as 0xRRGGBB, -1 when unreadable.
    virtual long shown_colour(Window w, int x, int y) { return x_window_pixel(peer, w, x, y); }
    // The program's top-level window once it is mapped and painted with
    // the colour at (x, y), or 0 after twenty seconds.
    Window wait_for_window(long colour, int x = 400, int y = 300) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            Window root_return, parent, *children = nullptr;
            unsigned int n = 0;
            Window found = 0;
            if (XQueryTree(peer, DefaultRootWindow(peer), &root_return, &parent, &children, &n)) {
                for (unsigned int i = 0; i < n && !found; i++) {
                    char *name = nullptr;
                    XWindowAttributes a;
                    if (XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable &&
                        XFetchName(peer, children[i], &name) && name) {
                        if (std::string(name) == "Zivra") found = children[i];
                        XFree(name);
                    }
                }
                if (children) XFree(children);
            }
            if (found && shown_colour(found, x, y) == colour) return found;
            collect_err();
            usleep(50000);
        }
        return 0;
    }

    // The exit status, or -1 when the program is still running after
    // twenty seconds.
    int wait_for_exit() {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            int status;
            collect_err();
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                collect_err();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }

    // A key press as the X server would send it; letters in upper case
    // come with Shift.
    void key(Window w, KeySym sym, unsigned int state = 0) {
        XEvent e = {};
        e.xkey.type = KeyPress;
        e.xkey.display = peer;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(peer);
        e.xkey.same_screen = True;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(peer, sym);
        XSendEvent(peer, w, False, KeyPressMask, &e);
        XFlush(peer);
    }
    // Printable ASCII, with Shift for the characters on a key's upper level.
    void keys(Window w, const std::string &text) {
        for (char c : text) {
            KeySym sym = static_cast<KeySym>(c);
            KeyCode code = XKeysymToKeycode(peer, sym);
            bool upper = code && XkbKeycodeToKeysym(peer, code, 0, 0) != sym;
            key(w, sym, upper ? ShiftMask : 0);
        }
    }

    // A click of the left button, as the X server would send it.
    void click(Window w, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e = {};
            e.xbutton.type = type;
            e.xbutton.window = w;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            XSendEvent(peer, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(peer);
    }
    // Waits up to twenty seconds for the pixel to satisfy the test.
    template <typename Test> bool wait_pixel(Window w, int x, int y, Test ok) {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (ok(x_window_pixel(peer, w, x, y))) return true;
            collect_err();
            usleep(50000);
        }
        return false;
    }

    bool still_running() {
        int status;
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }

    // The right end of the dark letters on the status line (the window's
    // bottom 16 pixels), or -1 when the line is not drawn in its light
    // background yet.  "OK" ends before x = 60; a transfer's state or
    // progress reaches further.
    static constexpr int status_line_height = 16;
    int status_text_end(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(peer, w, &a)) return -1;
        XImage *image =
            XGetImage(peer, w, 0, a.height - status_line_height, a.width, status_line_height, AllPlanes, ZPixmap);
        if (!image) return -1;
        int end = 0;
        bool light = (XGetPixel(image, a.width - 1, status_line_height - 1) & 0xffffff) == 0xdddddd;
        for (int y = 0; y < status_line_height; y++)
            for (int x = 0; x < a.width; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) < 0x808080) end = std::max(end, x + 1);
        XDestroyImage(image);
        return light ? end : -1;
    }
    // Waits up to twenty seconds for the status line's text end to pass
    // the test; gives the last one seen.
    template <typename Test> int wait_status_end(Window w, Test accept) {
        int end = -1;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && !accept(end = status_text_end(w))) {
            collect_err();
            usleep(50000);
        }
        return end;
    }
};

TEST_F(GraphicsWindow, OpensPaintsAndEndsWhenClosed) {
    start({"-g"});
    // Without a page, the page area shows the default page background.
    Window w = wait_for_window(0xc0c0c0);
    ASSERT_NE(w, 0u) << err;

    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    XSendEvent(peer, w, False, NoEventMask, &e);
    XFlush(peer);

    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err, "");
}

TEST_F(GraphicsWindow, RepaintsAfterAResize) {
    start({"-g"});
    Window w = wait_for_window(0xc0c0c0);
    ASSERT_NE(w, 0u) << err;
    XResizeWindow(peer, w, 1000, 700);
    XFlush(peer);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    long p = -1;
    while (Clock::now() < deadline && (p = x_window_pixel(peer, w, 900, 600)) != 0xc0c0c0) usleep(50000);
    EXPECT_EQ(p, 0xc0c0c0) << "the grown part is painted";
    finish();
}

TEST_F(GraphicsWindow, ShowsALaidOutPage) {
    std::string page = write_page("page.html",
        "<html><body bgcolor=\"#102030\"><p>Some text</p><hr size=20><p>more text</p>"
          "<table border=4 bordercolor=\"#ff0000\"><tr><td>a</td><td>b</td></tr></table></body></html>");
    start({"-g", page});
    // The page's own background fills the window, and the rule and the
    // table's frame are drawn in their colours somewhere down its middle.
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    bool rule = false, frame = false;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !(rule && frame)) {
        XImage *image = XGetImage(peer, w, 0, 0, 400, 400, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < 400; y++) {
            rule |= XGetPixel(image, 200, y) == 0xe0e0e0;
            for (int x = 0; x < 40; x++) frame |= XGetPixel(image, x, y) == 0xff0000;
        }
        XDestroyImage(image);
        if (!(rule && frame)) usleep(50000);
    }
    EXPECT_TRUE(rule) << "the rule in the light grey of a dark page";
    EXPECT_TRUE(frame) << "the table's frame in its bordercolor";
    finish();
}

class FirstRunGraphicsWindow : public GraphicsWindow {
  protected:
    void SetUp() override {
        first_run = true;
        GraphicsWindow::SetUp();
    }
};

// The first run greets with a message box, drawn in the window with the
// built-in fonts; Enter closes it and the page shows again.
TEST_F(FirstRunGraphicsWindow, GreetingBoxDrawsAndCloses) {
    start({"-g"});
    Window w = wait_for_window(0xc0c0c0, 5, 300);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    auto deadline = Clock::now() + std::chrono::seconds(20);
    long centre = -1;
    while (Clock::now() < deadline && (centre = x_window_pixel(peer, w, a.width / 2, a.height / 2)) == 0xc0c0c0)
        usleep(50000);
    // Inside the box: the dialog background, or the black of its letters.
    int box = 0, ink = 0;
    for (int x = a.width / 2 - 60; x < a.width / 2 + 60; x += 2) {
        long p = x_window_pixel(peer, w, x, a.height / 2);
        box += p == 0xdddddd;
        ink += p != 0xdddddd && p != 0xc0c0c0;
    }
    EXPECT_GT(box, 10) << "the box is there";
    EXPECT_GT(box + ink, 55) << "and covers the middle";

    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = peer;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(peer);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(peer, XK_Return);
    XSendEvent(peer, w, False, KeyPressMask, &e);
    XFlush(peer);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && x_window_pixel(peer, w, a.width / 2, a.height / 2) != 0xc0c0c0) usleep(50000);
    EXPECT_EQ(x_window_pixel(peer, w, a.width / 2, a.height / 2), 0xc0c0c0) << "the box closed";

    // Escape opens the main menu bar along the top of the window, and its
    // first menu below it.
    e.xkey.keycode = XKeysymToKeycode(peer, XK_Escape);
    XSendEvent(peer, w, False, KeyPressMask, &e);
    XFlush(peer);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && x_window_pixel(peer, w, a.width - 5, 3) != 0xdddddd) usleep(50000);
    EXPECT_EQ(x_window_pixel(peer, w, a.width - 5, 3), 0xdddddd) << "the bar";
    e.xkey.keycode = XKeysymToKeycode(peer, XK_Down);
    XSendEvent(peer, w, False, KeyPressMask, &e);
    XFlush(peer);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && x_window_pixel(peer, w, 20, 40) != 0xdddddd) usleep(50000);
    EXPECT_EQ(x_window_pixel(peer, w, 20, 40), 0xdddddd) << "the File menu";
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("internal"), std::string::npos) << err;
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

// The status line at the bottom of the window: "OK" once the page is in,
// the link's address while the pointer is over the link.  Text is told
// apart by how far its dark letters reach along the light line.
TEST_F(GraphicsWindow, StatusLineShowsTheStateAndTheLinkUnderThePointer) {
    std::string page = write_page("page.html",
        "<html><body bgcolor=\"#102030\"><a href=\"http://example.invalid/a/long/path/that/fills/the/line\">"
          "<font size=7>LINK LINK</font></a></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    const int line_height = status_line_height;
    auto wait_for_end = [&](auto accept) { return wait_status_end(w, accept); };
    int ok_end = wait_for_end([](int e) { return e > 0; });
    EXPECT_GT(ok_end, 5) << "some text";
    EXPECT_LT(ok_end, 60) << "a short word: OK";
    XWarpPointer(peer, None, w, 0, 0, 0, 0, 30, line_height + 20);
    XFlush(peer);
    int link_end = wait_for_end([&](int e) { return e > ok_end + 100; });
    EXPECT_GT(link_end, ok_end + 100) << "the link's address";
    XWarpPointer(peer, None, w, 0, 0, 0, 0, a.width / 2, a.height / 2);
    XFlush(peer);
    int back = wait_for_end([&](int e) { return e > 0 && e < 60; });
    EXPECT_EQ(back, ok_end) << "OK again away from the link";
    finish();
}

// Pictures hidden with "*" while one is still coming in: the page needs
// nothing more, and once the picture is in the status line says OK rather
// than the state the picture had when it was hidden.
TEST_F(GraphicsWindow, HidingPicturesWhileTheyLoadEndsOnOK) {
    const std::string picture = "GIF89a" + std::string(1994, '\0');
    peers::scripted_server server({
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
          "<body bgcolor=\"#102030\"><img src=\"/p.gif\" width=64 height=64> text</body>"}},
        {{"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 2000\r\n\r\n", picture.substr(0, 1000),
          picture.substr(1000)},
         false,
         false,
         false,
         false,
         true},
    });
    start({"-g", server.url("/")});
    Window w = wait_for_window(0x102030, 400, 300);
    ASSERT_NE(w, 0u) << err;
    // The picture's transfer holds the status line.
    int loading_end = wait_status_end(w, [](int e) { return e >= 60; });
    ASSERT_GE(loading_end, 60) << "the picture's progress, not OK";
    key(w, XK_asterisk, ShiftMask);
    // Long enough for the picture's next progress call to reach the frame,
    // which then counts as loaded: the point where the line used to stop.
    usleep(1500000);
    server.release();
    int end = wait_status_end(w, [](int e) { return e > 0 && e < 60; });
    EXPECT_TRUE(end > 0 && end < 60) << "OK once the picture is in, not a transfer's state (" << end << ")";
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(still_running()) << err;
    finish();
}

// One-row text areas whose first line is drawn from an exact-size copy of
// the line with padding appended: lengths just under a power of two and
// just over one must both draw and leave the program running.
TEST_F(GraphicsWindow, TextAreaLinesOfAnyLengthDraw) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\"><form>"
          "<textarea rows=1 cols=20>second line</textarea><br>"
          "<textarea rows=1 cols=20>seventeen letters</textarea><br>"
          "<textarea rows=1 cols=20>a\nb</textarea></form></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    // The fields are painted once something other than the page's
    // background shows in the rows they take.
    bool painted = false;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !painted) {
        XImage *image = XGetImage(peer, w, 0, 0, 300, 120, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < 120 && !painted; y++)
            for (int x = 0; x < 300 && !painted; x++) painted = (XGetPixel(image, x, y) & 0xffffff) != 0x102030;
        XDestroyImage(image);
        if (!painted) usleep(50000);
    }
    EXPECT_TRUE(painted);
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0) << err;
    EXPECT_EQ(err.find("red zone"), std::string::npos) << err;
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

// A tab in a text area shows as blanks up to the next stop of eight
// columns, a click lands on the character drawn there, and the form sends
// the tab as it is.  The two rows are as wide: the tab and seven letters.
TEST_F(GraphicsWindow, TabsInTextAreasShowAsBlanksToTheNextStop) {
    peers::scripted_server http({{{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                   "<body bgcolor=\"#203040\">got</body>"}}});
    std::string page = write_page("page.html", "<html><head><meta charset=\"utf-8\"></head>"
          "<body bgcolor=\"#102030\" text=\"#ffffff\"><form action=\"" + http.url("/got") + "\">"
          "<input type=submit value=Send><br><textarea name=t rows=2 cols=9>\tX\nabcdefghX</textarea>"
          "</form></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    // The bands of rows with light pixels (a gap of two rows closes none:
    // the area's underline sits just below its letters), each {top,
    // bottom}, and the light columns of a band's upper part, which holds
    // letters only: {left, right}.
    auto light = [](unsigned long p) { return (p >> 16 & 0xff) > 0x80; };
    auto bands = [&] {
        std::vector<std::vector<int>> found;
        XImage *image = XGetImage(peer, w, 0, 16, 300, 150, AllPlanes, ZPixmap);
        if (!image) return found;
        int last = -10;
        for (int y = 0; y < 150; y++) {
            bool any = false;
            for (int x = 0; x < 300 && !any; x++) any = light(XGetPixel(image, x, y));
            if (!any) continue;
            if (y > last + 3) found.push_back({16 + y, 16 + y});
            found.back()[1] = 16 + y;
            last = y;
        }
        XDestroyImage(image);
        return found;
    };
    auto letters = [&](const std::vector<int> &b) {
        int rows = (b[1] - b[0]) * 2 / 3;
        std::vector<int> span = {1 << 30, -1};
        XImage *image = XGetImage(peer, w, 0, b[0], 300, rows, AllPlanes, ZPixmap);
        for (int y = 0; image && y < rows; y++)
            for (int x = 0; x < 300; x++)
                if (light(XGetPixel(image, x, y))) span[0] = std::min(span[0], x), span[1] = std::max(span[1], x);
        if (image) XDestroyImage(image);
        return span;
    };
    std::vector<std::vector<int>> found;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (found = bands()).size() != 3) usleep(50000);
    ASSERT_EQ(found.size(), 3u) << "the button and the two rows of the area\n" << err;
    std::vector<int> tab_row = letters(found[1]), letters_row = letters(found[2]);
    EXPECT_EQ(tab_row[1], letters_row[1]) << "both rows end in the same column";
    int cell = (letters_row[1] - letters_row[0] + 1) / 9;
    ASSERT_GT(cell, 3);
    EXPECT_GE(tab_row[0], letters_row[0] + 7 * cell) << "nothing drawn for the tab but blanks";
    // A click on the fourth blank puts the caret on the tab: a letter
    // typed there comes before it.
    click(w, letters_row[0] + 3 * cell + cell / 2, (found[1][0] + found[1][1]) / 2);
    keys(w, "Z");
    std::vector<int> button = letters(found[0]);
    click(w, (button[0] + button[1]) / 2, (found[0][0] + found[0][1]) / 2);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x203040; })) << err;
    std::vector<std::string> asked = http.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("GET /got?t=Z%09X%0D%0AabcdefghX ", 0), 0u) << asked[0];
    finish();
}

// A click on a radio button unchecks the others of its group on the screen
// too, not only in what the form sends.
TEST_F(GraphicsWindow, AClickedRadioButtonClearsTheOthersOfItsGroup) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\" text=\"#ffffff\"><form>"
          "<input type=radio name=r checked><br><br><input type=radio name=r></form></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    // The light pixels of each button's line: {count, top, bottom, left, right}.
    auto buttons = [&] {
        std::vector<std::vector<int>> found;
        XImage *image = XGetImage(peer, w, 0, 16, 200, 150, AllPlanes, ZPixmap);
        if (!image) return found;
        bool in = false;
        for (int y = 0; y < 150; y++) {
            int n = 0, left = 1 << 30, right = -1;
            for (int x = 0; x < 200; x++)
                if ((XGetPixel(image, x, y) & 0xff) > 0x80) n++, left = std::min(left, x), right = std::max(right, x);
            if (n && !in) found.push_back({0, 16 + y, 16 + y, left, right});
            if (n) {
                std::vector<int> &b = found.back();
                b[0] += n, b[2] = 16 + y, b[3] = std::min(b[3], left), b[4] = std::max(b[4], right);
            }
            in = n;
        }
        XDestroyImage(image);
        return found;
    };
    std::vector<std::vector<int>> before;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (before = buttons()).size() != 2) usleep(50000);
    ASSERT_EQ(before.size(), 2u) << err;
    ASSERT_GT(before[0][0], before[1][0]) << "the first one is checked";
    click(w, (before[1][3] + before[1][4]) / 2, (before[1][1] + before[1][2]) / 2);
    std::vector<std::vector<int>> after;
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && ((after = buttons()).size() != 2 || after[1][0] != before[0][0])) usleep(50000);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1][0], before[0][0]) << "the clicked one is checked";
    EXPECT_EQ(after[0][0], before[1][0]) << "and the first one is not";
    finish();
}

// Pages whose scripts swap a 40 by 40 picture between an all-clear
// bitmap (dark, like the page) and an all-set one (light), so that what a
// handler did shows in the window's pixels.
class ScriptedPicture : public GraphicsWindow {
  protected:
    static constexpr int picture_rows = 60;
    void SetUp() override {
        GraphicsWindow::SetUp();
        bitmap("off.xbm", "0x00");
        bitmap("on.xbm", "0xff");
    }
    void bitmap(const char *name, const char *byte) {
        std::string text = "#define p_width 40\n#define p_height 40\nstatic char p_bits[] = {";
        for (int i = 0; i < 200; i++) text += std::string(i ? ", " : "") + byte;
        text += "};\n";
        write_page(name, text);
    }
    // Light pixels in the rows below the menu line where the picture sits.
    int lit(Window w) {
        XImage *image = XGetImage(peer, w, 0, 16, 200, picture_rows, AllPlanes, ZPixmap);
        if (!image) return -1;
        int n = 0;
        for (int y = 0; y < picture_rows; y++)
            for (int x = 0; x < 200; x++) {
                unsigned long p = XGetPixel(image, x, y);
                n += (p >> 16 & 0xff) > 0x80 && (p >> 8 & 0xff) > 0x80 && (p & 0xff) > 0x80;
            }
        XDestroyImage(image);
        return n;
    }
    template <typename Accept> int wait_for_lit(Window w, Accept accept) {
        int n = -1;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && !accept(n = lit(w))) usleep(50000);
        return n;
    }
    // The box of the pixels in the rows from `from` (window coordinates)
    // that are not the page's colour: {left, top, right, bottom}.
    std::vector<int> ink_box(Window w, int from, int rows) {
        std::vector<int> box = {1 << 30, 1 << 30, -1, -1};
        XImage *image = XGetImage(peer, w, 0, from, 300, rows, AllPlanes, ZPixmap);
        if (!image) return box;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < 300; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) != 0x102030) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], from + y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], from + y);
                }
        XDestroyImage(image);
        return box;
    }
    void key(Window w, KeySym sym) {
        XEvent e = {};
        e.xkey.type = KeyPress;
        e.xkey.display = peer;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(peer);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(peer, sym);
        XSendEvent(peer, w, False, KeyPressMask, &e);
        XFlush(peer);
    }
};

// The era's image rollover: the pointer over a linked image runs its
// onmouseover, which gives the image (found by name) a new source, and the
// new picture is drawn; onmouseout puts the first one back through
// document.images.  The new picture is the lit one only when the image
// reads as the page wrote it.
TEST_F(ScriptedPicture, AnImageRolloverDrawsTheNewPicture) {
    start({"-g", write_page("page.html",
                            "<html><body bgcolor=\"#102030\"><script>function seen(i) { return "
                            "document.images.length == 1 && i.width == 40 && i.height == 40 && i.border == 0 && "
                            "i.name == 'pic' && i.src.substring(i.src.length - 8) == '/off.xbm' && i.complete }</script><a href=\"page.html\" "
                            "onmouseover=\"if (seen(document.pic)) document.pic.src = 'on.xbm'\" "
                            "onmouseout=\"document.images[0].src = 'off.xbm'\"><img name=pic src=\"off.xbm\" "
                            "width=40 height=40 border=0></a></body></html>")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n == 0; }), 0) << "the first picture is dark";
    std::vector<int> box = ink_box(w, 16, picture_rows);
    ASSERT_EQ(box[2] - box[0], 39) << "the picture is drawn";
    ASSERT_EQ(box[3] - box[1], 39) << "the picture is drawn";
    XWarpPointer(peer, None, w, 0, 0, 0, 0, box[0] + 20, box[1] + 20);
    XFlush(peer);
    EXPECT_GE(wait_for_lit(w, [](int n) { return n >= 1600; }), 1600) << "the new picture is drawn in full";
    XWarpPointer(peer, None, w, 0, 0, 0, 0, 600, 500);
    XFlush(peer);
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n == 0; }), 0) << "and the first one is back";
    finish();
}

// A picture a page's script gave a new source before writing into the page
// keeps that source when the written text lays the page out anew.
TEST_F(ScriptedPicture, APictureChangedBeforeAWriteKeepsItsNewSource) {
    start({"-g", write_page("page.html",
                            "<html><body bgcolor=\"#102030\"><img name=pic src=\"off.xbm\" width=40 height=40 "
                            "border=0><script>document.pic.src = 'on.xbm'; document.write('<p>written text</p>')"
                            "</script></body></html>")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    // The written paragraph stands below the picture once the page is laid
    // out from the written text.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && ink_box(w, 16 + picture_rows, 40)[3] < 0) usleep(50000);
    ASSERT_GE(ink_box(w, 16 + picture_rows, 40)[3], 0) << "the written text is drawn";
    EXPECT_GE(wait_for_lit(w, [](int n) { return n >= 1600; }), 1600) << "the new picture stays";
    finish();
}

// A page's key handler gets the keys of the page with their codes, but not
// Escape, which opens the menu whatever the handler says.
TEST_F(ScriptedPicture, AKeyHandlerSeesItsKeysButNeverEscape) {
    start({"-g", write_page("page.html",
                            "<html><body bgcolor=\"#102030\" onkeydown=\"if (event.keyCode == 27) escaped = 1; "
                            "if (event.keyCode == 120 && !escaped) document.pic.src = 'on.xbm'; false\">"
                            "<img name=pic src=\"off.xbm\" width=40 height=40 border=0>"
                            "<script>var escaped = 0</script></body></html>")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n == 0; }), 0);
    key(w, XK_Escape);  // the menu bar
    key(w, XK_Escape);  // and away again
    key(w, XK_x);
    EXPECT_GE(wait_for_lit(w, [](int n) { return n >= 1600; }), 1600) << "x reached the handler, Escape did not";
    finish();
}

// A text field in graphics mode: a click starts editing and runs its
// onfocus; a click elsewhere ends it and runs onchange once the text was
// changed, then onblur.
TEST_F(ScriptedPicture, AFieldRunsItsHandlersAsEditingStartsAndEnds) {
    start({"-g", write_page("page.html",
                            "<html><body bgcolor=\"#102030\"><img name=pic src=\"off.xbm\" width=40 height=40 "
                            "border=0><br><br><br><br><br><form><input name=q onfocus=\"document.pic.src = 'on.xbm'\" "
                            "onchange=\"changed = document.forms[0].q.value\" onblur=\"if (changed == 'x') "
                            "document.pic.src = 'off.xbm'\"><input type=submit></form><script>var changed = ''"
                            "</script></body></html>")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n == 0; }), 0);
    std::vector<int> picture = ink_box(w, 16, picture_rows);
    ASSERT_EQ(picture[3] - picture[1], 39) << "the picture is drawn";
    std::vector<int> field = ink_box(w, 16 + picture_rows, 200);
    ASSERT_GE(field[3], 0) << "the field is drawn";
    click(w, field[0] + 5, (field[1] + field[3]) / 2);
    EXPECT_GE(wait_for_lit(w, [](int n) { return n >= 1600; }), 1600) << "onfocus ran";
    key(w, XK_x);
    click(w, 600, 500);
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n < 1600; }), 0) << "onchange saw the text, then onblur ran";
    finish();
}

// Down and Up reach the areas of a client-side image map, each a link of
// its own in the order of the map; the chosen one is outlined, and Enter
// follows it.
TEST_F(ScriptedPicture, TheKeysReachTheAreasOfAnImageMap) {
    write_page("left.html", "<html><body bgcolor=\"#204060\">left</body></html>");
    write_page("right.html", "<html><body bgcolor=\"#406020\">right</body></html>");
    start({"-g", write_page("page.html",
                            "<html><body bgcolor=\"#102030\"><img src=\"off.xbm\" width=40 height=40 border=0 "
                            "usemap=\"#m\"><map name=m><area shape=rect coords=\"0,0,20,40\" href=\"left.html\">"
                            "<area shape=rect coords=\"20,0,40,40\" href=\"right.html\"></map></body></html>")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    EXPECT_EQ(wait_for_lit(w, [](int n) { return n == 0; }), 0) << "nothing is outlined yet";
    std::vector<int> picture = ink_box(w, 16, picture_rows);
    ASSERT_EQ(picture[2] - picture[0], 39) << "the picture is drawn";
    // The box of the light (outline) pixels.
    auto outline = [&]() {
        std::vector<int> box = {1 << 30, 1 << 30, -1, -1};
        XImage *image = XGetImage(peer, w, 0, 16, 200, picture_rows, AllPlanes, ZPixmap);
        if (!image) return box;
        for (int y = 0; y < picture_rows; y++)
            for (int x = 0; x < 200; x++) {
                unsigned long p = XGetPixel(image, x, y);
                if ((p >> 16 & 0xff) > 0x80 && (p >> 8 & 0xff) > 0x80 && (p & 0xff) > 0x80) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], 16 + y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], 16 + y);
                }
            }
        XDestroyImage(image);
        return box;
    };
    auto wait_outline = [&](int left, int right) {
        std::vector<int> box;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            box = outline();
            if (box[0] == left && box[2] == right) break;
            usleep(50000);
        }
        return box;
    };
    key(w, XK_Down);
    std::vector<int> box = wait_outline(picture[0], picture[0] + 19);
    EXPECT_EQ(box[0], picture[0]) << "the left area is outlined\n" << err;
    EXPECT_EQ(box[2], picture[0] + 19);
    EXPECT_EQ(box[1], picture[1]);
    EXPECT_EQ(box[3], picture[3]);
    key(w, XK_Down);
    box = wait_outline(picture[0] + 20, picture[0] + 39);
    EXPECT_EQ(box[0], picture[0] + 20) << "then the right one, and the left no longer\n" << err;
    EXPECT_EQ(box[2], picture[0] + 39);
    key(w, XK_Up);
    box = wait_outline(picture[0], picture[0] + 19);
    EXPECT_EQ(box[2], picture[0] + 19) << "Up goes back to the left one\n" << err;
    key(w, XK_Down);
    wait_outline(picture[0] + 20, picture[0] + 39);
    key(w, XK_Return);
    EXPECT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x406020; })) << "Enter follows the area\n" << err;
    finish();
}

// Text selected with the mouse goes to the X CLIPBOARD and PRIMARY
// selections, where another client reads it.
TEST_F(GraphicsWindow, SelectedTextReachesTheClipboard) {
    std::string page = write_page("page.html",
        "<html><body bgcolor=\"#102030\"><font size=7>Copied words</font></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    const int y = 16 + 20;
    auto button = [&](int type, int x) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        XSendEvent(peer, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    };
    auto motion = [&](int x) {
        XEvent e = {};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = w;
        e.xmotion.x = x;
        e.xmotion.y = y;
        XSendEvent(peer, w, False, PointerMotionMask, &e);
    };
    button(ButtonPress, 1);
    motion(300);
    motion(700);
    button(ButtonRelease, 700);
    XFlush(peer);
    Atom utf8 = XInternAtom(peer, "UTF8_STRING", False), into = XInternAtom(peer, "ZIVRA_TEST_PASTE", False);
    Window reader = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    // The same text as CLIPBOARD and as PRIMARY, where middle-button
    // pastes look for it.
    for (const char *name : {"CLIPBOARD", "PRIMARY"}) {
        SCOPED_TRACE(name);
        Atom selection = XInternAtom(peer, name, False);
        std::string pasted;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && pasted.empty()) {
            if (XGetSelectionOwner(peer, selection) == None) {
                usleep(50000);
                continue;
            }
            XConvertSelection(peer, selection, utf8, into, reader, CurrentTime);
            XFlush(peer);
            XEvent e;
            auto wait_until = Clock::now() + std::chrono::seconds(5);
            bool answered = false;
            while (Clock::now() < wait_until && !answered) {
                if (XCheckTypedWindowEvent(peer, reader, SelectionNotify, &e)) answered = true;
                else usleep(20000);
            }
            if (answered && e.xselection.property != None) {
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(peer, reader, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data);
                if (data) {
                    pasted.assign(reinterpret_cast<char *>(data), count);
                    XFree(data);
                }
            }
        }
        EXPECT_EQ(pasted, "Copied words");
    }
    XDestroyWindow(peer, reader);
    finish();
}

// The bookmark manager and the three list managers of the Setup menu open
// as boxes over the page and close with Escape; the program goes on.
TEST_F(GraphicsWindow, ListManagersOpenAndCloseInTheWindow) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\"><p>page</p></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    const int cx = a.width / 2, cy = a.height / 2;
    const struct {
        const char *name, *keys;
    } managers[] = {{"bookmarks", "s"}, {"associations", "a"}, {"extensions", "e"}, {"blocked images", "b"}};
    for (const auto &m : managers) {
        SCOPED_TRACE(m.name);
        if (std::string(m.name) != "bookmarks") {
            key(w, XK_Escape);
            keys(w, "s");
        }
        keys(w, m.keys);
        // The box covers the middle of the page.
        ASSERT_TRUE(wait_pixel(w, cx, cy, [](long p) { return p != 0x102030 && p != -1; })) << err;
        EXPECT_TRUE(still_running()) << err;
        key(w, XK_Escape);
        ASSERT_TRUE(wait_pixel(w, cx, cy, [](long p) { return p == 0x102030; })) << "closed again\n" << err;
    }
    EXPECT_EQ(err.find("INTERNAL"), std::string::npos) << err;
    finish();
}

// A download shows its dialog in the window, with the bar half filled
// while half the file is in; Escape sends it to the background.
TEST_F(GraphicsWindow, DownloadDialogIsDrawnWithItsProgress) {
    peers::scripted_server server({
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 67\r\n\r\n"
          "<body bgcolor=\"#102030\"><a href=\"/file.bin\">the file</a></body>"}},
        {{"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2000\r\n\r\n",
          std::string(1000, 'x')},
         true},
    });
    start({"-g", server.url("/")});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    key(w, XK_Down);
    keys(w, "d");
    // The "Save to file" box, then the download's own dialog.
    ASSERT_TRUE(wait_pixel(w, a.width / 2, a.height / 2, [](long p) { return p != 0x102030 && p != -1; })) << err;
    key(w, XK_Return);
    // A black run between a quarter and three quarters of the window wide:
    // the filled half of the bar (frame lines and fields span the box).
    auto half_bar_shown = [&]() {
        XImage *image = XGetImage(peer, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return false;
        bool found = false;
        for (int y = 0; y < a.height && !found; y++) {
            int run = 0;
            for (int x = 0; x <= a.width && !found; x++) {
                if (x < a.width && (XGetPixel(image, x, y) & 0xffffff) == 0) {
                    run++;
                    continue;
                }
                found = run > a.width / 4 && run < a.width * 3 / 4;
                run = 0;
            }
        }
        XDestroyImage(image);
        return found;
    };
    bool shown = false;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !(shown = half_bar_shown())) usleep(50000);
    EXPECT_TRUE(shown) << "half of a bar nearly as wide as the box";
    key(w, XK_Escape);
    EXPECT_TRUE(wait_pixel(w, a.width / 2, a.height / 2, [](long p) { return p == 0x102030; })) << "in the background";
    EXPECT_TRUE(still_running()) << err;
    finish();
}

// In a frameset a link loads into the frame it names, by a click, and Tab
// moves to the other frame, whose link Enter follows in that frame; the
// border between the frames is drawn and the other frame stays as it was.
TEST_F(GraphicsWindow, FramesetLinksLoadIntoTheirFrames) {
    auto page = [](const char *bg, const std::string &link) {
        std::string body = std::string("<body bgcolor=\"#") + bg + "\">" + link + "</body>";
        return peers::scripted_reply{{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body}};
    };
    peers::scripted_server right({
        page("302010", ""),
        page("204060", "<a href=\"/three\"><font size=7>THREE</font></a>"),
        page("406020", ""),
    });
    peers::scripted_server left({
        page("102030", "<a href=\"" + right.url("/one") + "\" target=\"main\"><font size=7>ONE</font></a>"),
    });
    std::string frames = home + "/frames.html";
    FILE *f = fopen(frames.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "<frameset cols=\"50%%,50%%\"><frame src=\"%s\"><frame name=\"main\" src=\"%s\"></frameset>",
            left.url("/left").c_str(), right.url("/right").c_str());
    fclose(f);
    start({"-g", frames});
    Window w = wait_for_window(0x102030, 100, 300);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    const int right_x = a.width * 3 / 4, y = a.height / 2;
    ASSERT_TRUE(wait_pixel(w, right_x, y, [](long p) { return p == 0x302010; })) << err;
    // A border between the two halves, in neither page's colour.
    int border = 0;
    for (int x = a.width / 2 - 4; x < a.width / 2 + 4; x++) {
        long p = x_window_pixel(peer, w, x, y);
        border += p != 0x102030 && p != 0x302010;
    }
    EXPECT_GE(border, 1) << "the frame border";

    XEvent e = {};
    e.xbutton.window = w;
    e.xbutton.x = 30;
    e.xbutton.y = 16 + 20;
    e.xbutton.button = Button1;
    e.xbutton.type = ButtonPress;
    XSendEvent(peer, w, False, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    XSendEvent(peer, w, False, ButtonReleaseMask, &e);
    XFlush(peer);
    EXPECT_TRUE(wait_pixel(w, right_x, y, [](long p) { return p == 0x204060; })) << "ONE in the right frame\n" << err;
    EXPECT_EQ(x_window_pixel(peer, w, a.width / 4, y), 0x102030) << "the left frame keeps its page";

    key(w, XK_Tab);
    key(w, XK_Down);
    key(w, XK_Return);
    EXPECT_TRUE(wait_pixel(w, right_x, y, [](long p) { return p == 0x406020; })) << "THREE in the right frame\n" << err;
    EXPECT_EQ(x_window_pixel(peer, w, a.width / 4, y), 0x102030);
    std::vector<std::string> asked = right.requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].rfind("GET /one ", 0), 0u) << asked[1];
    EXPECT_EQ(asked[2].rfind("GET /three ", 0), 0u) << asked[2];
    EXPECT_EQ(left.requests().size(), 1u);
    finish();
}

// A fragment link moves the view to its anchor; after Home a search moves
// it to the match, centred and shown in the swapped colours.
TEST_F(GraphicsWindow, FragmentLinksAndSearchMoveTheView) {
    std::string text = "<html><body bgcolor=\"#102030\" text=\"#ffff00\"><a href=\"#far\"><font size=7>JUMP</font></a>";
    for (int i = 0; i < 150; i++) text += "<p>filler " + std::to_string(i) + "</p>\n";
    text += "<a name=\"far\"></a><hr size=40><p><font size=7>needle</font></p>";
    for (int i = 0; i < 60; i++) text += "<p>tail " + std::to_string(i) + "</p>\n";
    std::string page = write_page("page.html", text + "</body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    // The first and last row of the rule (a run of one colour but the
    // page's wider than half the window), -1 when it is not in view; and
    // the longest shorter run of the text colour (the marked match).
    auto rule_rows = [&](int *first, int *last, int *white) {
        *first = *last = -1;
        *white = 0;
        XImage *image = XGetImage(peer, w, 0, 16, a.width, a.height - 32, AllPlanes, ZPixmap);
        if (!image) return;
        for (int y = 0; y < a.height - 32; y++) {
            int run = 0;
            long colour = -1;
            for (int x = 0; x <= a.width; x++) {
                long p = x < a.width ? static_cast<long>(XGetPixel(image, x, y) & 0xffffff) : -1;
                if (p == colour && p != 0x102030) {
                    run++;
                    continue;
                }
                if (run > a.width / 2) {
                    if (*first < 0) *first = y + 16;
                    *last = y + 16;
                } else if (colour == 0xffff00) {
                    *white = std::max(*white, run);
                }
                colour = p;
                run = 1;
            }
        }
        XDestroyImage(image);
    };
    int first, last, white;
    // One pixel of the page's colour does not mean the whole area is drawn
    // yet: a part still being painted can read as a wide run.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (rule_rows(&first, &last, &white), first >= 0)) usleep(50000);
    ASSERT_EQ(first, -1) << "the rule is far below the first screen";
    XEvent e = {};
    e.xbutton.window = w;
    e.xbutton.x = 30;
    e.xbutton.y = 16 + 20;
    e.xbutton.button = Button1;
    e.xbutton.type = ButtonPress;
    XSendEvent(peer, w, False, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    XSendEvent(peer, w, False, ButtonReleaseMask, &e);
    XFlush(peer);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (rule_rows(&first, &last, &white), first < 0)) usleep(50000);
    EXPECT_GE(first, 16) << "the anchor's line at the top of the page area";
    EXPECT_LT(first, 16 + 60);

    key(w, XK_Home);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (rule_rows(&first, &last, &white), first >= 0)) usleep(50000);
    ASSERT_EQ(first, -1) << "back at the top";
    key(w, XK_slash);
    usleep(200000);
    keys(w, "needle");
    key(w, XK_Return);
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (rule_rows(&first, &last, &white), first < 0 || white < 40)) usleep(50000);
    EXPECT_GT(first, 16 + 60) << "the match is centred, not at the top";
    EXPECT_LT(last, a.height / 2) << "the rule stands above the centred match";
    EXPECT_GE(white, 40) << "the match is marked";
    EXPECT_EQ(err.find("INTERNAL"), std::string::npos) << err;
    finish();
}

// A picture that cannot be loaded shows its alt text in a box as wide as
// the text, in the colour of the link it stands in.
TEST_F(GraphicsWindow, AMissingPictureShowsItsAltText) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\" link=\"#ffff00\"><a href=\"x.html\">"
          "<img src=\"missing.png\" alt=\"A picture that is not there\"></a></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    // The rightmost letter pixel in the link's colour on the first lines.
    auto text_end = [&]() {
        XImage *image = XGetImage(peer, w, 0, 16, 600, 40, AllPlanes, ZPixmap);
        if (!image) return -1;
        int end = -1;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 600; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) == 0xffff00) end = std::max(end, x);
        XDestroyImage(image);
        return end;
    };
    int end = -1;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (end = text_end()) < 120) usleep(50000);
    EXPECT_GE(end, 120) << "the whole alt text, far wider than an empty picture box";
    finish();
}

// A picture opened on its own is shown as a page holding it, from the
// window's top-left corner, with no question what to do with its type.
// Its address is taken whole, with characters that mean something in
// markup.
TEST_F(GraphicsWindow, APictureOpenedOnItsOwnIsShown) {
    std::string bits;
    for (int i = 0; i < 24 * 3; i++) bits += i ? ",0xff" : "0xff";
    std::string picture = write_page("sq\"&lt;.xbm", "#define s_width 24\n#define s_height 24\nstatic char s_bits[] = {" +
                                                       bits + "};\n");
    start({"-g", picture});
    Window w = wait_for_window(0xc0c0c0);
    ASSERT_NE(w, 0u) << err;
    EXPECT_TRUE(wait_pixel(w, 8, 16 + 8, [](long p) { return p == 0; })) << "the black square under the title line";
    EXPECT_EQ(x_window_pixel(peer, w, 400, 300), 0xc0c0c0) << "no box asks about the type";
    EXPECT_EQ(x_window_pixel(peer, w, 8, 16 + 30), 0xc0c0c0) << "the square ends where it should";
    finish();
}

// A new menu font size makes the title line taller, and the page moves
// down below it rather than covering its lower part.
TEST_F(GraphicsWindow, ALargerMenuFontMovesThePageBelowTheTitleLine) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\"><p>page</p></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    EXPECT_EQ(x_window_pixel(peer, w, 200, 20), 0x102030) << "the page starts 16 pixels down";
    key(w, XK_Escape);
    keys(w, "so");
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p != 0x102030 && p != -1; })) << "the box\n" << err;
    key(w, XK_BackSpace);
    key(w, XK_BackSpace);
    keys(w, "24");
    key(w, XK_Return);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x102030; })) << "the box closed\n" << err;
    EXPECT_TRUE(wait_pixel(w, 200, 20, [](long p) { return p != 0x102030; })) << "the title line reaches 24 pixels";
    EXPECT_EQ(x_window_pixel(peer, w, 200, 26), 0x102030) << "and the page follows it";
    finish();
}

// The window is the size -mode asks for and names its program for window
// managers; destroyed by another client, it ends the program cleanly.
TEST_F(GraphicsWindow, WindowSizeNamesAndDestructionFromOutside) {
    start({"-g", "-mode", "900x700"});
    Window w = wait_for_window(0xc0c0c0, 450, 350);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 700);
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(peer, w, &hint));
    EXPECT_STREQ(hint.res_name, "zivra");
    EXPECT_STREQ(hint.res_class, "Zivra");
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer, w, XInternAtom(peer, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long *>(data), static_cast<long>(pid));
    XFree(data);

    XDestroyWindow(peer, w);
    XFlush(peer);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

TEST_F(GraphicsWindow, AWindowSizeThatIsNoSizeIsRefused) {
    for (const char *mode : {"12,3", "0x600", "800x", "99999x600", "800x600x"}) {
        SCOPED_TRACE(mode);
        run_result r = run({"-g", "-mode", mode}, {"DISPLAY=" + server.display});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("Invalid window size"), std::string::npos) << r.err;
    }
}

// Ctrl-V in a field pastes the CLIPBOARD of another client.
TEST_F(GraphicsWindow, PastingIntoAFieldTakesTheTextOfAnotherClient) {
    peers::scripted_server server_peer({
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 34\r\n\r\n"
          "<body bgcolor=\"#203040\">got</body>"}},
    });
    std::string wanted = server_peer.url("/pasted");
    Window owner = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    XSetSelectionOwner(peer, clipboard, owner, CurrentTime);
    ASSERT_EQ(XGetSelectionOwner(peer, clipboard), owner);
    start({"-g"});
    Window w = wait_for_window(0xc0c0c0);
    ASSERT_NE(w, 0u) << err;
    keys(w, "g");
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p != 0xc0c0c0 && p != -1; })) << "the address box";
    key(w, XK_v, ControlMask);
    bool answered = false;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !answered) {
        XEvent e;
        if (!XCheckTypedWindowEvent(peer, owner, SelectionRequest, &e)) {
            usleep(20000);
            continue;
        }
        XSelectionRequestEvent *r = &e.xselectionrequest;
        XSelectionEvent reply = {};
        reply.type = SelectionNotify;
        reply.requestor = r->requestor;
        reply.selection = r->selection;
        reply.target = r->target;
        reply.time = r->time;
        reply.property = r->property;
        XChangeProperty(peer, r->requestor, r->property, r->target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(wanted.data()), static_cast<int>(wanted.size()));
        XSendEvent(peer, r->requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
        XFlush(peer);
        answered = true;
    }
    ASSERT_TRUE(answered) << "the program asked for the selection";
    key(w, XK_Return);
    EXPECT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x203040; })) << "the pasted address loaded\n" << err;
    std::vector<std::string> asked = server_peer.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("GET /pasted ", 0), 0u) << asked[0];
    XDestroyWindow(peer, owner);
    finish();
}

// A German, French or Spanish keyboard's dead accents and the Compose key
// combine with the next letter, in a form field as in the address box,
// and the page's form sends the combined letters.
TEST_F(GraphicsWindow, DeadKeysAndComposeTypeAccentedLettersIntoFieldsAndTheAddressBox) {
    auto reply = [](const char *colour) {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<body bgcolor=\"" + std::string(colour) +
               "\">got</body>";
    };
    peers::scripted_server http({{{reply("#203040")}}, {{reply("#304050")}}});
    // The keys the server's own keyboard lacks go on spare key codes.
    int low, high, per = 0;
    XDisplayKeycodes(peer, &low, &high);
    KeySym *map = XGetKeyboardMapping(peer, static_cast<KeyCode>(low), high - low + 1, &per);
    int spare = high;
    for (KeySym sym : {XK_dead_acute, XK_dead_tilde, XK_Multi_key}) {
        if (XKeysymToKeycode(peer, sym)) continue;
        auto empty = [&](int k) {
            for (int i = 0; i < per; i++)
                if (map[(k - low) * per + i] != NoSymbol) return false;
            return true;
        };
        while (spare >= low && !empty(spare)) spare--;
        ASSERT_GE(spare, low);
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(peer, spare--, 2, both, 1);
    }
    XFree(map);
    XSync(peer, False);
    std::string page = write_page("form.html", "<html><head><meta charset=\"utf-8\"></head><body bgcolor=\"#102030\">"
                                               "<form action=\"" + http.url("/got") + "\"><input name=q size=20>"
                                               "</form></body></html>");
    start({"-g", page}, {"LANG=C.UTF-8"});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    key(w, XK_Down);
    keys(w, "a");
    key(w, XK_dead_acute);
    keys(w, "e");
    key(w, XK_dead_tilde);
    keys(w, "n");
    key(w, XK_Multi_key);
    key(w, XK_quotedbl, ShiftMask);
    keys(w, "u");
    // Enter in the form's only field sends the form.
    key(w, XK_Return);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x203040; })) << err;
    keys(w, "g");
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p != 0x203040 && p != -1; })) << "the address box";
    keys(w, http.url("/caf"));
    key(w, XK_dead_acute);
    keys(w, "e");
    key(w, XK_Return);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x304050; })) << err;
    std::vector<std::string> asked = http.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].rfind("GET /got?q=a%C3%A9%C3%B1%C3%BC ", 0), 0u) << asked[0];
    EXPECT_EQ(asked[1].rfind("GET /caf%C3%A9 ", 0), 0u) << asked[1];
    finish();
}

// An X server that goes away ends the program with a message, not a crash,
// and what a normal exit saves is saved: the typed address and the
// bookmark added before the server went.
TEST_F(GraphicsWindow, ALostDisplayEndsTheProgramWithAMessageAndSavesAsOnExit) {
    write_page("first.html", "<html><body bgcolor=\"#102030\"><p>first</p></body></html>");
    write_page("second.html",
               "<html><head><title>Kept page</title></head><body bgcolor=\"#203010\"><p>second</p></body></html>");
    start({"-g", "first.html"});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    keys(w, "g");
    keys(w, "second.html");
    key(w, XK_Return);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x203010; })) << err;
    // The manager, its Add box confirmed, and the manager closed again:
    // the page shows once every key before has been taken.
    keys(w, "sa");
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p != 0x203010 && p != -1; })) << err;
    key(w, XK_Return);
    key(w, XK_Escape);
    ASSERT_TRUE(wait_pixel(w, 400, 300, [](long p) { return p == 0x203010; })) << err;

    XCloseDisplay(peer);
    peer = nullptr;
    server.stop();
    EXPECT_EQ(wait_for_exit(), 4);
    EXPECT_NE(err.find("the connection to the X display was lost"), std::string::npos) << err;
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
    std::string bookmarks = read_whole_file(home + "/.zivra/bookmarks.html");
    EXPECT_NE(bookmarks.find("second.html\">Kept page</A>"), std::string::npos) << bookmarks;
    std::string typed = read_whole_file(home + "/.zivra/zivra.his");
    EXPECT_NE(typed.find("second.html"), std::string::npos) << typed;
}


// Drags the left button from one point to another, as the X server sends it.
void drag(Display *peer, Window w, int x1, int y1, int x2, int y2) {
    auto button = [&](int type, int x, int y) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        XSendEvent(peer, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    };
    button(ButtonPress, x1, y1);
    for (int i = 1; i <= 4; i++) {
        XEvent e = {};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = w;
        e.xmotion.x = x1 + (x2 - x1) * i / 4;
        e.xmotion.y = y1 + (y2 - y1) * i / 4;
        e.xmotion.state = Button1Mask;
        XSendEvent(peer, w, False, PointerMotionMask, &e);
    }
    button(ButtonRelease, x2, y2);
    XFlush(peer);
}

// What another client holds as the selection, or "" after twenty seconds.
std::string selection_text(Display *peer, const char *name) {
    Atom utf8 = XInternAtom(peer, "UTF8_STRING", False), into = XInternAtom(peer, "ZIVRA_TEST_PASTE", False);
    Atom selection = XInternAtom(peer, name, False);
    Window reader = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    std::string pasted;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && pasted.empty()) {
        if (XGetSelectionOwner(peer, selection) == None) {
            usleep(50000);
            continue;
        }
        XConvertSelection(peer, selection, utf8, into, reader, CurrentTime);
        XFlush(peer);
        XEvent e;
        auto wait_until = Clock::now() + std::chrono::seconds(5);
        bool answered = false;
        while (Clock::now() < wait_until && !answered) {
            if (XCheckTypedWindowEvent(peer, reader, SelectionNotify, &e)) answered = true;
            else usleep(20000);
        }
        if (!answered || e.xselection.property == None) continue;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        XGetWindowProperty(peer, reader, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) {
            pasted.assign(reinterpret_cast<char *>(data), count);
            XFree(data);
        }
    }
    XDestroyWindow(peer, reader);
    return pasted;
}

// A second client that holds PRIMARY and CLIPBOARD with texts of its own
// and answers whoever asks for them.
struct selection_holder {
    Display *peer;
    Window owner;
    Atom primary, clipboard;
    std::string primary_text, clipboard_text;
    selection_holder(Display *d, std::string p, std::string c)
        : peer(d), primary_text(std::move(p)), clipboard_text(std::move(c)) {
        owner = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
        primary = XA_PRIMARY;
        clipboard = XInternAtom(peer, "CLIPBOARD", False);
        XSetSelectionOwner(peer, primary, owner, CurrentTime);
        XSetSelectionOwner(peer, clipboard, owner, CurrentTime);
        XFlush(peer);
    }
    ~selection_holder() { XDestroyWindow(peer, owner); }
    // Answers the requests that have come.
    void serve() {
        XEvent e;
        while (XCheckTypedWindowEvent(peer, owner, SelectionRequest, &e)) {
            XSelectionRequestEvent *r = &e.xselectionrequest;
            const std::string &text = r->selection == primary ? primary_text : clipboard_text;
            XSelectionEvent reply = {};
            reply.type = SelectionNotify;
            reply.requestor = r->requestor;
            reply.selection = r->selection;
            reply.target = r->target;
            reply.time = r->time;
            reply.property = r->property;
            XChangeProperty(peer, r->requestor, r->property, r->target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
            XSendEvent(peer, r->requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
            XFlush(peer);
        }
    }
};

// A selection over lines and paragraphs is copied as the page shows it: a
// line break at each line's end and an empty line between the blocks.
TEST_F(GraphicsWindow, CopiedTextKeepsTheLineBreaksAndTheBlankLinesBetweenBlocks) {
    std::string page = write_page("page.html", "<html><body bgcolor=\"#102030\"><p>First line<br>second line</p>"
                                               "<ul><li>An item</li></ul><p>Last block</p></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    drag(peer, w, 1, 20, 700, 400);
    EXPECT_EQ(selection_text(peer, "CLIPBOARD"), "First line\nsecond line\n\n* An item\n\nLast block");
    finish();
}

// A middle click in a field pastes what another client selected (PRIMARY)
// where it was clicked; Shift+Insert pastes its CLIPBOARD; the form sends
// both, in that order.
TEST_F(GraphicsWindow, MiddleClickPastesThePrimarySelectionAndShiftInsertTheClipboard) {
    peers::scripted_server server_peer({
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 34\r\n\r\n"
          "<body bgcolor=\"#203040\">got</body>"}},
    });
    std::string page = write_page("form.html", "<html><body bgcolor=\"#102030\"><form action=\"" +
                                                   server_peer.url("/sent") +
                                                   "\"><input name=q size=40></form></body></html>");
    selection_holder holder(peer, "primary", "clipboard");
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = 60;
        e.xbutton.y = 28;
        e.xbutton.button = Button2;
        XSendEvent(peer, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(peer);
    bool sent = false;
    auto pump = [&](int seconds, auto done) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline && !done()) {
            holder.serve();
            collect_err();
            usleep(20000);
        }
    };
    // The keys wait until the middle click's paste is answered.
    pump(2, [] { return false; });
    key(w, XK_Insert, ShiftMask);
    pump(2, [] { return false; });
    key(w, XK_Return);
    pump(20, [&] { return sent = !server_peer.requests().empty(); });
    ASSERT_TRUE(sent) << err;
    EXPECT_EQ(server_peer.requests()[0].rfind("GET /sent?q=primaryclipboard ", 0), 0u) << server_peer.requests()[0];
    finish();
}

// One notch of the wheel scrolls the page by three lines of its text.
TEST_F(GraphicsWindow, AWheelNotchScrollsThreeLines) {
    std::string lines;
    for (int i = 0; i < 100; i++) lines += "line<br>";
    std::string page = write_page("long.html", "<html><body bgcolor=\"#102030\"><p>one<br>two<br>three<br>four</p>"
                                               "<table cellspacing=0 cellpadding=0 width=\"100%\"><tr>"
                                               "<td bgcolor=\"#ff0000\">&nbsp;</td></tr></table>" +
                                                   lines + "</body></html>");
    start({"-g", "-html-user-font-size", "20", page});
    Window w = wait_for_window(0x102030, 400, 20);
    ASSERT_NE(w, 0u) << err;
    auto band_top = [&]() {
        for (int y = 16; y < 580; y++)
            if (x_window_pixel(peer, w, 400, y) == 0xff0000) return y;
        return -1;
    };
    int before = -1;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (before = band_top()) < 0) usleep(50000);
    ASSERT_GT(before, 16 + 60) << err;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e = {};
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = 400;
        e.xbutton.y = 300;
        e.xbutton.button = Button5;
        XSendEvent(peer, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(peer);
    int after = before;
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (after = band_top()) == before) usleep(50000);
    EXPECT_EQ(before - after, 3 * 20) << err;
    finish();
}

// Teletype, code, keyboard and sample text are all in the monospace face:
// a line of narrow letters is as long as one of wide letters, where the
// body text's face makes them very different.
TEST_F(GraphicsWindow, TeletypeCodeKeyboardAndSampleTextAreMonospaced) {
    std::string lines;
    for (const char *tag : {"tt", "code", "kbd", "samp"})
        lines += std::string("<") + tag + ">iiiiiiiiii</" + tag + "><br><" + tag + ">MMMMMMMMMM</" + tag + "><br>";
    std::string page = write_page("mono.html", "<html><body bgcolor=\"#102030\" text=\"#ffffff\">" + lines +
                                                   "iiiiiiiiii<br>MMMMMMMMMM</body></html>");
    start({"-g", "-html-user-font-size", "20", page});
    Window w = wait_for_window(0x102030, 400, 20);
    ASSERT_NE(w, 0u) << err;
    // The right end of the letters on each line of 20 pixels.
    auto ends = [&]() {
        std::vector<int> e;
        XImage *image = XGetImage(peer, w, 0, 16, 600, 200, AllPlanes, ZPixmap);
        if (!image) return e;
        for (int line = 0; line < 10; line++) {
            int end = -1;
            for (int y = line * 20; y < line * 20 + 20; y++)
                for (int x = 0; x < 600; x++)
                    if ((XGetPixel(image, x, y) & 0xffffff) != 0x102030) end = std::max(end, x);
            e.push_back(end);
        }
        XDestroyImage(image);
        return e;
    };
    std::vector<int> e;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && ((e = ends()).size() < 10 || e[9] < 0)) usleep(50000);
    ASSERT_EQ(e.size(), 10u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(e[2 * i], 40);
        EXPECT_NEAR(e[2 * i], e[2 * i + 1], 4);
    }
    EXPECT_GT(e[9] - e[8], 60) << "the body text is proportional";
    finish();
}

// An 8-bit display with a palette: the page and a picture are drawn in the
// colours of a colour cube, a grey picture dithered from its two nearest
// levels.
class PaletteWindow : public GraphicsWindow {
  protected:
    PaletteWindow() { screen = "1024x768x8"; }
    // The colour shown at each pixel of a rectangle of the window, as
    // 0xRRGGBB through the window's colour map.
    std::vector<long> colours(Window w, int x, int y, int width, int height) {
        std::vector<long> out;
        XWindowAttributes a;
        if (!XGetWindowAttributes(peer, w, &a)) return out;
        XImage *image = XGetImage(peer, w, x, y, width, height, AllPlanes, ZPixmap);
        if (!image) return out;
        XColor cells[256];
        for (int i = 0; i < 256; i++) cells[i].pixel = static_cast<unsigned long>(i);
        XQueryColors(peer, a.colormap, cells, 256);
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) {
                const XColor &c = cells[XGetPixel(image, i, j) & 255];
                out.push_back((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
            }
        XDestroyImage(image);
        return out;
    }
    long shown_colour(Window w, int x, int y) override {
        std::vector<long> c = colours(w, x, y, 1, 1);
        return c.empty() ? -1 : c[0];
    }
};

// A GIF of 40 x 40 pixels all of one colour, written with a clear code
// before every pixel so that no compression is needed.
std::string flat_gif(unsigned char r, unsigned char g, unsigned char b) {
    std::string d = "GIF89a";
    auto word = [&](int v) {
        d += static_cast<char>(v & 255);
        d += static_cast<char>(v >> 8);
    };
    word(40);
    word(40);
    d += "\x80";
    d += std::string(2, '\0');
    d += static_cast<char>(r);
    d += static_cast<char>(g);
    d += static_cast<char>(b);
    d += std::string(3, '\0');
    d += ",";
    word(0);
    word(0);
    word(40);
    word(40);
    d += std::string(1, '\0');
    d += "\x02";
    std::string data;
    unsigned bits = 0;
    int n = 0;
    auto code = [&](unsigned c) {
        bits |= c << n;
        n += 3;
        while (n >= 8) {
            data += static_cast<char>(bits & 255);
            bits >>= 8;
            n -= 8;
        }
    };
    for (int i = 0; i < 40 * 40; i++) {
        code(4);
        code(0);
    }
    code(5);
    if (n) data += static_cast<char>(bits & 255);
    for (size_t i = 0; i < data.size(); i += 255) {
        std::string block = data.substr(i, 255);
        d += static_cast<char>(block.size());
        d += block;
    }
    d += std::string(1, '\0');
    d += ";";
    return d;
}

TEST_F(PaletteWindow, APageWithAPictureIsDrawnInTheColoursOfTheCube) {
    std::string gif = flat_gif(0x80, 0x80, 0x80);
    FILE *f = fopen((home + "/grey.gif").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(gif.data(), 1, gif.size(), f), gif.size());
    fclose(f);
    std::string page = write_page("page.html", "<html><body bgcolor=\"#0000ff\"><img src=\"grey.gif\"> "
                                               "<font color=\"#ffff00\">text</font></body></html>");
    start({"-g", page});
    Window w = wait_for_window(0x0000ff, 400, 300);
    ASSERT_NE(w, 0u) << err;
    // The picture sits at the body's margin on the first line.
    std::vector<long> picture;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Drawn once no pixel is the page's or the dark of a box still loading.
    auto drawn = [&]() {
        picture = colours(w, 24 + 10, 16 + 10, 20, 20);
        for (long c : picture)
            if (c == 0x0000ff || (c >> 16 & 0xff) < 0x40) return false;
        return !picture.empty();
    };
    while (Clock::now() < deadline && !drawn()) usleep(50000);
    ASSERT_FALSE(picture.empty());
    std::set<long> seen(picture.begin(), picture.end());
    long sum = 0;
    for (long c : picture) {
        EXPECT_EQ(c >> 16 & 0xff, c >> 8 & 0xff) << std::hex << c << " is grey in red and green";
        sum += c >> 16 & 0xff;
    }
    EXPECT_GE(seen.size(), 2u) << "dithered between two levels";
    EXPECT_NEAR(sum / static_cast<long>(picture.size()), 0x80, 12) << err;
    std::vector<long> page_colour = colours(w, 400, 300, 1, 1);
    ASSERT_EQ(page_colour.size(), 1u);
    EXPECT_EQ(page_colour[0], 0x0000ff);
    finish();
}


// A long page shows its start while the rest is laid out; End then goes to
// the end of the whole page, not of the start shown first.
TEST_F(GraphicsWindow, ALongPageShowsItsStartAndEndTakesTheWholePage) {
    std::string page = "<html><body bgcolor=\"#102030\" text=\"#ffffff\"><h1>Start</h1>";
    for (int i = 0; page.size() < 400000; i++)
        page += "<p>Paragraph " + std::to_string(i) + " of a long page, with <b>some</b> <a href=\"#x\">words</a></p>";
    page += "<table width=\"100%\" bgcolor=\"#ff0000\"><tr><td>end<br>end<br>end<br>end</td></tr></table></body></html>";
    std::string path = write_page("long.html", page);
    start({"-g", path});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    key(w, XK_End);
    EXPECT_TRUE(wait_pixel(w, a.width / 2, a.height - 40, [](long p) { return p == 0xff0000; })) << err;
    key(w, XK_Home);
    EXPECT_TRUE(wait_pixel(w, a.width / 2, a.height - 40, [](long p) { return p == 0x102030; })) << err;
    finish();
}

} // namespace
