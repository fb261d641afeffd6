// The first screen of a page in a graphics browser on $DISPLAY: starts the
// command given, finds its window (by _NET_WM_PID), and prints the
// milliseconds from the start until the top of the window shows text on a
// painted page.  With --key it then sends "g" and prints, on a second line,
// the milliseconds until the middle of the window changes (the address box
// opens), which on a long page happens while the rest of it is laid out.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int ignore_error(Display *, XErrorEvent *) { return 0; }

long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The viewable top-level window (or the child of one) that names the pid.
Window window_of(Display *d, Window w, pid_t pid, Atom net_wm_pid, int depth) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data) {
        long value = n ? *reinterpret_cast<long *>(data) : 0;
        XFree(data);
        XWindowAttributes a;
        if (value == pid && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    if (depth > 2) return 0;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count && !found; i++) found = window_of(d, children[i], pid, net_wm_pid, depth + 1);
    if (children) XFree(children);
    return found;
}

// Text on a painted page in the rows 20 to 220: most pixels light, and
// some hundreds dark.
bool shows_text(Display *d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width < 200 || a.height < 240) return false;
    XImage *image = XGetImage(d, w, 0, 20, static_cast<unsigned>(a.width), 200, AllPlanes, ZPixmap);
    if (!image) return false;
    long light = 0, dark = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < a.width; x++) {
            unsigned long p = XGetPixel(image, x, y);
            int sum = static_cast<int>((p >> 16 & 255) + (p >> 8 & 255) + (p & 255));
            if (sum > 450) light++;
            else if (sum < 300) dark++;
        }
    XDestroyImage(image);
    return light > 200L * a.width / 2 && dark > 300;
}

long centre(Display *d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return -1;
    XImage *image = XGetImage(d, w, a.width / 2 - 20, a.height / 2, 40, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    long sum = 0;
    for (int x = 0; x < 40; x++) sum = sum * 31 + static_cast<long>(XGetPixel(image, x, 0) & 0xffffff);
    XDestroyImage(image);
    return sum;
}

} // namespace

int main(int argc, char **argv) {
    bool key = argc > 1 && !strcmp(argv[1], "--key");
    char **command = argv + 1 + key;
    if (!*command) {
        fprintf(stderr, "usage: window_first_screen [--key] COMMAND...\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(ignore_error);
    Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int result = 1;
    auto deadline = start + std::chrono::seconds(30);
    Window w = 0;
    while (Clock::now() < deadline && !(w = window_of(d, DefaultRootWindow(d), pid, net_wm_pid, 0))) usleep(1000);
    while (w && Clock::now() < deadline && !shows_text(d, w)) usleep(1000);
    if (w && Clock::now() < deadline) {
        printf("%ld\n", ms_since(start));
        result = 0;
        if (key) {
            long before = centre(d, w);
            XEvent e = {};
            e.xkey.type = KeyPress;
            e.xkey.display = d;
            e.xkey.window = w;
            e.xkey.root = DefaultRootWindow(d);
            e.xkey.same_screen = True;
            e.xkey.keycode = XKeysymToKeycode(d, XK_g);
            auto sent = Clock::now();
            XSendEvent(d, w, False, KeyPressMask, &e);
            XFlush(d);
            while (Clock::now() < deadline && centre(d, w) == before) usleep(500);
            printf("%ld\n", ms_since(sent));
        }
    }
    fflush(stdout);
    kill(pid, SIGHUP);
    usleep(200000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    return result;
}
