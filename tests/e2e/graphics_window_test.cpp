// The real binary in graphics mode on a private X server: it opens a
// window, paints it, and ends cleanly when the window is closed.
#include <gtest/gtest.h>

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
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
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

    void SetUp() override {
        TempHomeTest::SetUp();
        // A configuration directory of its own: not a first run, so no
        // greeting box unless a test asks for it.
        if (!first_run) {
            ASSERT_EQ(mkdir((home + "/.zivra").c_str(), 0700), 0);
        }
        ASSERT_EQ(server.start("1280x1024x24"), "");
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

    void start(const std::vector<std::string> &args) {
        ASSERT_NE(getenv("ZIVRA_BINARY"), nullptr);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(spawn_zivra(args, home, {"DISPLAY=" + server.display}, &actions, &pid), 0);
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
            if (found && x_window_pixel(peer, found, x, y) == colour) return found;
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
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

TEST_F(GraphicsWindow, ShowsALaidOutPage) {
    std::string page = home + "/page.html";
    FILE *f = fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<html><body bgcolor=\"#102030\"><p>Some text</p><hr size=20><p>more text</p>"
          "<table border=4 bordercolor=\"#ff0000\"><tr><td>a</td><td>b</td></tr></table></body></html>",
          f);
    fclose(f);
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
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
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
    std::string page = home + "/page.html";
    FILE *f = fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<html><body bgcolor=\"#102030\"><a href=\"http://example.invalid/a/long/path/that/fills/the/line\">"
          "<font size=7>LINK LINK</font></a></body></html>",
          f);
    fclose(f);
    start({"-g", page});
    Window w = wait_for_window(0x102030);
    ASSERT_NE(w, 0u) << err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(peer, w, &a));
    const int line_height = 16;
    // The right end of the dark letters on the status line, or -1 when the
    // line is not drawn in its light background yet.
    auto text_end = [&]() {
        XImage *image = XGetImage(peer, w, 0, a.height - line_height, a.width, line_height, AllPlanes, ZPixmap);
        if (!image) return -1;
        int end = 0;
        bool light = (XGetPixel(image, a.width - 1, line_height - 1) & 0xffffff) == 0xdddddd;
        for (int y = 0; y < line_height; y++)
            for (int x = 0; x < a.width; x++)
                if ((XGetPixel(image, x, y) & 0xffffff) < 0x808080) end = std::max(end, x + 1);
        XDestroyImage(image);
        return light ? end : -1;
    };
    auto wait_for_end = [&](auto accept) {
        int end = -1;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && !accept(end = text_end())) usleep(50000);
        return end;
    };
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
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

// One-row text areas whose first line is drawn from an exact-size copy of
// the line with padding appended: lengths just under a power of two and
// just over one must both draw and leave the program running.
TEST_F(GraphicsWindow, TextAreaLinesOfAnyLengthDraw) {
    std::string page = home + "/page.html";
    FILE *f = fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<html><body bgcolor=\"#102030\"><form>"
          "<textarea rows=1 cols=20>second line</textarea><br>"
          "<textarea rows=1 cols=20>seventeen letters</textarea><br>"
          "<textarea rows=1 cols=20>a\nb</textarea></form></body></html>",
          f);
    fclose(f);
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

// Text selected with the mouse goes to the X CLIPBOARD, where another
// client reads it.
TEST_F(GraphicsWindow, SelectedTextReachesTheClipboard) {
    std::string page = home + "/page.html";
    FILE *f = fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<html><body bgcolor=\"#102030\"><font size=7>Copied words</font></body></html>", f);
    fclose(f);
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
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False), utf8 = XInternAtom(peer, "UTF8_STRING", False),
         into = XInternAtom(peer, "ZIVRA_TEST_PASTE", False);
    Window reader = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    std::string pasted;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && pasted.empty()) {
        if (XGetSelectionOwner(peer, clipboard) == None) {
            usleep(50000);
            continue;
        }
        XConvertSelection(peer, clipboard, utf8, into, reader, CurrentTime);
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
            XGetWindowProperty(peer, reader, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            if (data) {
                pasted.assign(reinterpret_cast<char *>(data), count);
                XFree(data);
            }
        }
    }
    XDestroyWindow(peer, reader);
    EXPECT_EQ(pasted, "Copied words");
    kill(pid, SIGHUP);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(err.find("Memory leak"), std::string::npos) << err;
}

} // namespace
