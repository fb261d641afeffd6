// How long graphics mode takes to answer End while a large picture loads:
// finds the program's window on $DISPLAY, waits for the page to be laid
// out with the picture's size, sends End and prints the milliseconds until
// the red block at the page's end shows near the window's bottom.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int ignore_error(Display *, XErrorEvent *) { return 0; }

long pixel(Display *d, Window w, int x, int y) {
    XImage *image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    long p = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return p;
}

Window find_window(Display *d) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        char *name = nullptr;
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && XFetchName(d, children[i], &name) &&
            name) {
            if (!strncmp(name, "Zivra", 5)) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

} // namespace

int main() {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(ignore_error);
    auto deadline = Clock::now() + std::chrono::seconds(30);
    Window w = 0;
    while (Clock::now() < deadline && (!(w = find_window(d)) || pixel(d, w, 400, 300) != 0x102030)) usleep(2000);
    if (!w) return 1;
    // The picture's size is known once the page is taller than the window:
    // the scroll bar shows at the right edge.
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    while (Clock::now() < deadline && pixel(d, w, a.width - 6, a.height / 2) == 0x102030) usleep(2000);
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, XK_End);
    auto start = Clock::now();
    XSendEvent(d, w, False, KeyPressMask, &e);
    XFlush(d);
    while (Clock::now() < deadline && pixel(d, w, 400, 560) != 0xff0000) usleep(1000);
    printf("%lld\n", static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    XCloseDisplay(d);
    return 0;
}
