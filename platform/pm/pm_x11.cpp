// The window system of graphics mode over Xlib.  One connection serves
// both threads: the window thread blocks in XNextEvent while the main
// thread draws, which XInitThreads makes safe.
#include "platform/pm/pm_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <clocale>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/charsets.h"
#include "core/zivra.h"
#include "platform/pm/keysym_unicode.h"

struct pm_ps {
    Window window;
    GC gc;
};

namespace {

Display *display;
int screen;
Visual *visual;
int depth;
int pixel_format;
Atom wm_protocols, wm_delete_window, net_wm_name, net_wm_pid, utf8_string, user_message;
int window_width = 800, window_height = 600;
unsigned long red_mask, green_mask, blue_mask;

// On a palette display the pixels are indexes into a colour map.  The
// device pixels made above are 3-3-2 (or, on 4 bits, 1-2-1) colour cube
// indexes; palette_pixel gives the map entry that shows each one.  The
// cube's colours are taken from the default map when it has room for all
// of them, else the windows get a private map that holds just the cube.
Colormap colormap;
bool private_colormap;
bool palette_display;
bool palette_identity;
int palette_size;
unsigned long palette_pixel[256];

// The text this program offers as the CLIPBOARD and PRIMARY selections.
// Both threads reach it: the main thread sets it, the window thread hands
// it out and hears when another client takes a selection over.
std::mutex clipboard_lock;
std::string clipboard_copy;
bool clipboard_owned, primary_owned;
Window clipboard_window;
Atom clipboard_atom, targets_atom, incr_atom;
std::string display_name_used;

bool owns(Atom selection) {
    return (selection == clipboard_atom && clipboard_owned) || (selection == XA_PRIMARY && primary_owned);
}

void answer_selection_request(XSelectionRequestEvent *r) {
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = r->display;
    reply.requestor = r->requestor;
    reply.selection = r->selection;
    reply.target = r->target;
    reply.time = r->time;
    reply.property = None;
    Atom property = r->property != None ? r->property : r->target;
    std::lock_guard<std::mutex> hold(clipboard_lock);
    if (owns(r->selection)) {
        if (r->target == targets_atom) {
            Atom offered[3] = {targets_atom, utf8_string, XA_STRING};
            XChangeProperty(display, r->requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(offered), 3);
            reply.property = property;
        } else if (r->target == utf8_string || r->target == XA_STRING) {
            XChangeProperty(display, r->requestor, property, r->target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(clipboard_copy.data()),
                            static_cast<int>(clipboard_copy.size()));
            reply.property = property;
        }
    }
    XSendEvent(display, r->requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    XFlush(display);
}

// Errors about a window that went away while a request for it was on its
// way are harmless here; drawing is never checked.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// Once the X server has gone, every call on the connection returns at once
// without effect, so the program can close its windows and save what it
// keeps the way a normal exit does.  Xlib exits from its error path unless
// the exit handler returns.
std::atomic<bool> connection_lost;

int lost_connection(Display *d) {
    // A paste asks over a connection of its own; the main one learns of a
    // server that has gone by itself.
    if (d != display) return 0;
    connection_lost = true;
    // XNextEvent goes on to take an event from the queue when the error
    // comes back to it; one queued here gives the window thread its
    // message, which it reports as the end of the connection.
    XEvent wake = {};
    wake.xclient.type = ClientMessage;
    wake.xclient.format = 32;
    XPutBackEvent(d, &wake);
    return 0;
}

// Xlib's error path keeps the display locked for the thread that met the
// error; other threads wait for that lock in every call they make.
void keep_running_without_connection(Display *d, void *) { XUnlockDisplay(d); }

int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        s++;
    }
    return s;
}

int mask_bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

// The colour a cube index stands for, as 16-bit channel values.
void cube_color(int index, XColor *c) {
    int rb = palette_size == 256 ? 3 : 1, gb = palette_size == 256 ? 3 : 2, bb = palette_size == 256 ? 2 : 1;
    int r = index >> (gb + bb) & ((1 << rb) - 1), g = index >> bb & ((1 << gb) - 1), b = index & ((1 << bb) - 1);
    c->red = static_cast<unsigned short>(r * 65535 / ((1 << rb) - 1));
    c->green = static_cast<unsigned short>(g * 65535 / ((1 << gb) - 1));
    c->blue = static_cast<unsigned short>(b * 65535 / ((1 << bb) - 1));
    c->flags = DoRed | DoGreen | DoBlue;
}

// Fills palette_pixel: shared entries of the default map when every colour
// of the cube fits, else a private map whose entry i is cube colour i.
bool set_up_palette(void) {
    Colormap shared = DefaultColormap(display, screen);
    int got = 0;
    for (; got < palette_size; got++) {
        XColor c;
        cube_color(got, &c);
        if (!XAllocColor(display, shared, &c)) break;
        palette_pixel[got] = c.pixel;
    }
    if (got == palette_size) {
        colormap = shared;
        private_colormap = false;
    } else {
        if (got) XFreeColors(display, shared, palette_pixel, got, 0);
        colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocAll);
        if (!colormap) return false;
        private_colormap = true;
        XColor cells[256];
        for (int i = 0; i < palette_size; i++) {
            cube_color(i, &cells[i]);
            cells[i].pixel = static_cast<unsigned long>(i);
            palette_pixel[i] = static_cast<unsigned long>(i);
        }
        XStoreColors(display, colormap, cells, palette_size);
    }
    palette_identity = true;
    for (int i = 0; i < palette_size; i++) palette_identity &= palette_pixel[i] == static_cast<unsigned long>(i);
    return true;
}

int find_pixel_format(void) {
    int bpp = 0, count = 0;
    XPixmapFormatValues *f = XListPixmapFormats(display, &count);
    for (int i = 0; i < count; i++)
        if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
    if (f) XFree(f);
    // Palette pixels are drawn a byte each.
    if (visual->c_class == PseudoColor && (depth == 8 || depth == 4) && bpp == 8 &&
        visual->map_entries >= (1 << depth)) {
        palette_size = 1 << depth;
        palette_display = set_up_palette();
        if (!palette_display) return 0;
        return depth == 8 ? 65 : 33;
    }
    if (visual->c_class != TrueColor) return 0;
    if (depth == 24 && bpp == 32 && red_mask == 0xff0000 && green_mask == 0xff00 && blue_mask == 0xff) return 196;
    if (depth == 24 && bpp == 24 && red_mask == 0xff0000 && green_mask == 0xff00 && blue_mask == 0xff) return 195;
    if (depth == 16 && bpp == 16 && red_mask == 0xf800 && green_mask == 0x7e0 && blue_mask == 0x1f) return 130;
    return 0;
}

// The keys that are not characters, by keysym.
struct virtual_key_row {
    KeySym sym;
    int virtual_key;
};
constexpr virtual_key_row virtual_keys[] = {
    {XK_Break, VK_BREAK},       {XK_BackSpace, VK_BACKSPACE}, {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_BACKTAB}, {XK_Return, VK_NEWLINE},   {XK_Escape, VK_ESC},
    {XK_Page_Up, VK_PAGEUP},    {XK_Page_Down, VK_PAGEDOWN},  {XK_End, VK_END},
    {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},           {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},           {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},     {XK_KP_Enter, VK_ENTER},      {XK_KP_Page_Up, VK_PAGEUP},
    {XK_KP_Page_Down, VK_PAGEDOWN}, {XK_KP_End, VK_END},      {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},      {XK_KP_Up, VK_UP},            {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},      {XK_KP_Insert, VK_INSERT},    {XK_KP_Delete, VK_DELETE},
    {XK_KP_Begin, VK_CLEAR},    {XK_Clear, VK_CLEAR},
};

// The input method that combines dead keys and Compose sequences (and,
// with an input method server, whatever it composes), and one input
// context per top-level window.  Without one, keys are read one by one as
// their keysyms say.  Windows are made and destroyed on the window thread,
// which also reads the keys; the lock covers a context made from elsewhere.
XIM input_method;
std::mutex input_contexts_lock;
std::vector<std::pair<Window, XIC>> input_contexts;

// Characters of one committed text after the first, handed out one
// message at a time; only the window thread reads messages.
struct pending_character {
    pm_window window;
    unsigned key_flags;
    uint32_t character;
};
std::deque<pending_character> pending_characters;

XIC input_context_of(Window w) {
    std::lock_guard<std::mutex> hold(input_contexts_lock);
    for (const auto &c : input_contexts)
        if (c.first == w) return c.second;
    return nullptr;
}

// An input method server that goes away takes its contexts with it; keys
// are then read without one.
void input_method_gone(XIM, XPointer, XPointer) {
    std::lock_guard<std::mutex> hold(input_contexts_lock);
    input_method = nullptr;
    input_contexts.clear();
}

// Opens the input method of the user's locale (LC_ALL, LC_CTYPE, LANG)
// and XMODIFIERS.  The program itself keeps the C locale it runs in: the
// method takes its character set when it opens, and keeps it.
void open_input_method(void) {
    input_method = nullptr;
    const char *current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    if (setlocale(LC_CTYPE, "") && XSupportsLocale()) {
        if (XSetLocaleModifiers("")) input_method = XOpenIM(display, nullptr, nullptr, nullptr);
        // A method server named in XMODIFIERS that is not running leaves
        // the built-in one, which still knows dead keys and Compose.
        if (!input_method && XSetLocaleModifiers("@im=none"))
            input_method = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    setlocale(LC_CTYPE, saved.c_str());
    if (!input_method) return;
    // Nothing of the method is drawn in the window: no preedit text, no
    // status; a method that cannot do without is not used.
    XIMStyles *styles = nullptr;
    bool usable = false;
    if (!XGetIMValues(input_method, XNQueryInputStyle, &styles, nullptr) && styles) {
        for (unsigned i = 0; i < styles->count_styles; i++)
            usable |= styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing);
        XFree(styles);
    }
    if (!usable) {
        XCloseIM(input_method);
        input_method = nullptr;
        return;
    }
    XIMCallback gone = {nullptr, input_method_gone};
    XSetIMValues(input_method, XNDestroyCallback, &gone, nullptr);
}

// The window's input context, and the events the method wants from it
// beyond the window's own.
void add_input_context(Window w, long own_events) {
    if (!input_method) return;
    XIC ic = XCreateIC(input_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                       XNFocusWindow, w, nullptr);
    if (!ic) return;
    long wanted = 0;
    if (!XGetICValues(ic, XNFilterEvents, &wanted, nullptr) && (wanted & ~own_events))
        XSelectInput(display, w, own_events | wanted);
    std::lock_guard<std::mutex> hold(input_contexts_lock);
    input_contexts.emplace_back(w, ic);
}

void remove_input_context(Window w) {
    XIC ic = nullptr;
    {
        std::lock_guard<std::mutex> hold(input_contexts_lock);
        for (auto i = input_contexts.begin(); i != input_contexts.end(); ++i)
            if (i->first == w) {
                ic = i->second;
                input_contexts.erase(i);
                break;
            }
    }
    if (ic) XDestroyIC(ic);
}

void close_input_method(void) {
    std::vector<std::pair<Window, XIC>> contexts;
    {
        std::lock_guard<std::mutex> hold(input_contexts_lock);
        contexts.swap(input_contexts);
    }
    for (const auto &c : contexts) XDestroyIC(c.second);
    if (input_method) XCloseIM(input_method);
    input_method = nullptr;
    pending_characters.clear();
}

void translate_key(XKeyEvent *e, pm_message *m) {
    char buf[64];
    std::string long_text;
    const char *text = buf;
    KeySym sym = NoSymbol;
    int n;
    XIC ic = input_context_of(e->window);
    Status status = XLookupNone;
    if (ic) {
        n = Xutf8LookupString(ic, e, buf, sizeof buf - 1, &sym, &status);
        if (status == XBufferOverflow) {
            long_text.resize(static_cast<size_t>(n) + 1);
            n = Xutf8LookupString(ic, e, long_text.data(), n, &sym, &status);
            text = long_text.data();
        }
        if (status != XLookupChars && status != XLookupBoth) n = 0;
        if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
        if (n < 0) n = 0;
    } else {
        n = XLookupString(e, buf, sizeof buf - 1, &sym, nullptr);
    }
    m->kind = PM_CHAR;
    m->key_flags = 0;
    if (e->state & ShiftMask) m->key_flags |= KC_SHIFT;
    if (e->state & ControlMask) m->key_flags |= KC_CTRL;
    if (e->state & Mod1Mask) m->key_flags |= KC_ALT;
    if (sym >= XK_KP_Space && sym <= XK_KP_9) m->key_flags |= KC_NUMPAD;
    if (sym >= XK_F1 && sym <= XK_F12) {
        m->key_flags |= KC_VIRTUALKEY;
        m->virtual_key = VK_F1 + static_cast<int>(sym - XK_F1);
        return;
    }
    for (const virtual_key_row &row : virtual_keys) {
        if (row.sym != sym) continue;
        m->key_flags |= KC_VIRTUALKEY;
        m->virtual_key = row.virtual_key;
        return;
    }
    // Control combinations come from XLookupString as control bytes, which
    // the driver turns back into the letter with Ctrl.
    uint32_t c = keysym_to_unicode(sym);
    if (n == 1 && static_cast<unsigned char>(text[0]) < 0x20) c = static_cast<unsigned char>(text[0]);
    if (c) {
        m->key_flags |= KC_CHAR;
        m->character = c;
        return;
    }
    // Text the input method composed, which no keysym names: each
    // character is a key of its own.
    if (!ic || n <= 0) return;
    std::string committed(text, static_cast<size_t>(n));
    const char *p = committed.c_str();
    bool first = true;
    while (*p) {
        uint32_t u = utf8_decode_next(&p);
        if (!u || u < 0x20 || u == 0x7f) continue;
        if (first) {
            m->key_flags |= KC_CHAR;
            m->character = u;
            first = false;
        } else {
            pending_characters.push_back({m->window, m->key_flags, u});
        }
    }
}

} // namespace

int pm_open_display(const char *name, char **error) {
    XInitThreads();
    connection_lost = false;
    if (!name || !*name) name = nullptr;
    display = XOpenDisplay(name);
    display_name_used = display ? DisplayString(display) : "";
    if (!display) {
        const char *shown = name ? name : getenv("DISPLAY");
        char *text = new_growing_string();
        int l = 0;
        if (!shown || !*shown) {
            append_text(&text, &l, "Could not open the X display: DISPLAY is not set.\n");
        } else {
            append_text(&text, &l, "Could not open the X display ");
            char *clean = copy_text(shown);
            strip_control_chars(clean);
            append_text(&text, &l, clean);
            mem_free(clean);
            append_text(&text, &l, ".\n");
        }
        *error = text;
        return -1;
    }
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(lost_connection);
    open_input_method();
    XSetIOErrorExitHandler(display, keep_running_without_connection, nullptr);
    screen = DefaultScreen(display);
    visual = DefaultVisual(display, screen);
    depth = DefaultDepth(display, screen);
    palette_display = private_colormap = false;
    colormap = DefaultColormap(display, screen);
    red_mask = visual->red_mask;
    green_mask = visual->green_mask;
    blue_mask = visual->blue_mask;
    pixel_format = find_pixel_format();
    wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    incr_atom = XInternAtom(display, "INCR", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    user_message = XInternAtom(display, "ZIVRA_USER_MESSAGE", False);
    clipboard_atom = XInternAtom(display, "CLIPBOARD", False);
    targets_atom = XInternAtom(display, "TARGETS", False);
    return 0;
}

void pm_close_display(void) {
    if (!display) return;
    {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        clipboard_owned = primary_owned = false;
        clipboard_copy.clear();
        clipboard_copy.shrink_to_fit();
    }
    if (clipboard_window) XDestroyWindow(display, clipboard_window);
    clipboard_window = 0;
    if (private_colormap) XFreeColormap(display, colormap);
    private_colormap = palette_display = false;
    close_input_method();
    XCloseDisplay(display);
    display = nullptr;
}

int pm_screen_pixel_format(void) { return pixel_format; }

long pm_map_rgb(int rgb) {
    unsigned long r = (static_cast<unsigned>(rgb) >> 16) & 0xff, g = (static_cast<unsigned>(rgb) >> 8) & 0xff,
                  b = static_cast<unsigned>(rgb) & 0xff;
    if (palette_display) {
        // The nearest colour of the cube, as the pictures' own pixels are.
        unsigned long index = palette_size == 256 ? ((7 * r + 127) / 255) << 5 | ((7 * g + 127) / 255) << 2 | (b + 42) / 85
                                                  : ((r + 127) / 255) << 3 | ((g + 42) / 85) << 1 | (b + 127) / 255;
        return static_cast<long>(palette_pixel[index]);
    }
    auto place = [](unsigned long v, unsigned long mask) {
        int bits = mask_bits(mask);
        return ((v >> (8 - bits)) << mask_shift(mask)) & mask;
    };
    return static_cast<long>(place(r, red_mask) | place(g, green_mask) | place(b, blue_mask));
}

pm_window pm_create_message_window(void) {
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    Window w = XCreateWindow(display, RootWindow(display, screen), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, CWOverrideRedirect, &a);
    XFlush(display);
    return w;
}

void pm_post_user_message(pm_window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = user_message;
    e.xclient.format = 32;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
}

void pm_destroy_window(pm_window w) {
    remove_input_context(w);
    XDestroyWindow(display, w);
    XFlush(display);
}

pm_window pm_create_std_window(const char *title) {
    XSetWindowAttributes a = {};
    a.background_pixel = BlackPixel(display, screen);
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | FocusChangeMask;
    a.colormap = colormap;
    unsigned long mask = CWBackPixel | CWBitGravity | CWEventMask | (private_colormap ? CWColormap : 0);
    if (private_colormap) a.background_pixel = palette_pixel[0];
    Window w = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(window_width),
                             static_cast<unsigned>(window_height), 0,
                             CopyFromParent, InputOutput, CopyFromParent, mask, &a);
    if (!w) return 0;
    XSetWMProtocols(display, w, &wm_delete_window, 1);
    // Window managers and session tools find the program by these.
    char res_name[] = "zivra", res_class[] = "Zivra";
    XClassHint hint = {res_name, res_class};
    XSetClassHint(display, w, &hint);
    long pid = static_cast<long>(getpid());
    XChangeProperty(display, w, net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&pid),
                    1);
    char host[256];
    if (!gethostname(host, sizeof host)) {
        host[sizeof host - 1] = 0;
        char *list[1] = {host};
        XTextProperty machine;
        if (XStringListToTextProperty(list, 1, &machine)) {
            XSetWMClientMachine(display, w, &machine);
            XFree(machine.value);
        }
    }
    add_input_context(w, a.event_mask);
    pm_set_window_text(w, title);
    XMapRaised(display, w);
    // A window manager installs the map of the window that has the focus;
    // without one nobody would, and the page would show in the colours
    // of the default map.
    if (private_colormap) XInstallColormap(display, colormap);
    XFlush(display);
    return w;
}

void pm_set_window_text(pm_window w, const char *utf8) {
    // WM_NAME is Latin-1 (STRING) or compound text: raw UTF-8 there shows
    // as mojibake in window managers that do not read _NET_WM_NAME.
    char *list[1] = {const_cast<char *>(utf8)};
    XTextProperty name;
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) >= Success) {
        XSetWMName(display, w, &name);
        XFree(name.value);
    } else {
        XStoreName(display, w, utf8);
    }
    XChangeProperty(display, w, net_wm_name, utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(utf8), static_cast<int>(strlen(utf8)));
    XFlush(display);
}

int pm_query_window_size(pm_window w, int *width, int *height) {
    Window root;
    int x, y;
    unsigned int wd, ht, border, d;
    if (!XGetGeometry(display, w, &root, &x, &y, &wd, &ht, &border, &d)) return -1;
    *width = static_cast<int>(wd);
    *height = static_cast<int>(ht);
    return 0;
}

int pm_connection_lost(void) { return connection_lost; }

int pm_get_message(pm_message *m) {
    XEvent e;
    if (connection_lost) return -1;
    *m = pm_message{};
    if (!pending_characters.empty()) {
        const pending_character &c = pending_characters.front();
        m->kind = PM_CHAR;
        m->window = c.window;
        m->key_flags = c.key_flags;
        m->character = c.character;
        pending_characters.pop_front();
        return 0;
    }
    XNextEvent(display, &e);
    if (connection_lost) return -1;
    m->window = e.xany.window;
    // Keys that are part of a composition are the method's; it hands the
    // result back as a key event of its own.
    if (XFilterEvent(&e, None)) return 0;
    switch (e.type) {
    case ClientMessage:
        if (e.xclient.message_type == user_message) {
            m->kind = PM_USER;
        } else if (e.xclient.message_type == wm_protocols &&
                   static_cast<Atom>(e.xclient.data.l[0]) == wm_delete_window) {
            m->kind = PM_CLOSE;
        }
        break;
    case Expose:
        m->kind = PM_PAINT;
        m->x = e.xexpose.x;
        m->y = e.xexpose.y;
        m->width = e.xexpose.width;
        m->height = e.xexpose.height;
        break;
    case GraphicsExpose:
        m->window = e.xgraphicsexpose.drawable;
        m->kind = PM_PAINT;
        m->x = e.xgraphicsexpose.x;
        m->y = e.xgraphicsexpose.y;
        m->width = e.xgraphicsexpose.width;
        m->height = e.xgraphicsexpose.height;
        break;
    case DestroyNotify:
        m->window = e.xdestroywindow.window;
        m->kind = PM_DESTROYED;
        break;
    case ConfigureNotify:
        m->window = e.xconfigure.window;
        m->kind = PM_SIZE;
        m->width = e.xconfigure.width;
        m->height = e.xconfigure.height;
        break;
    case MotionNotify:
        m->kind = PM_MOUSEMOVE;
        m->x = e.xmotion.x;
        m->y = e.xmotion.y;
        break;
    case ButtonPress:
    case ButtonRelease: {
        m->x = e.xbutton.x;
        m->y = e.xbutton.y;
        unsigned b = e.xbutton.button;
        if (b >= 1 && b <= 3) {
            m->kind = e.type == ButtonPress ? PM_BUTTONDOWN : PM_BUTTONUP;
            m->button = static_cast<int>(b);
        } else if (e.type == ButtonPress && b >= 4 && b <= 7) {
            m->kind = b <= 5 ? PM_VSCROLL : PM_HSCROLL;
            m->button = (b == 4 || b == 6) ? -1 : 1;
        }
        break;
    }
    case KeyPress: translate_key(&e.xkey, m); break;
    case FocusIn:
    case FocusOut:
        if (XIC ic = input_context_of(e.xfocus.window)) {
            if (e.type == FocusIn)
                XSetICFocus(ic);
            else
                XUnsetICFocus(ic);
        }
        break;
    case SelectionRequest: answer_selection_request(&e.xselectionrequest); break;
    case SelectionClear: {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        if (e.xselectionclear.selection == clipboard_atom) clipboard_owned = false;
        if (e.xselectionclear.selection == XA_PRIMARY) primary_owned = false;
        break;
    }
    default: break;
    }
    return 0;
}

pm_ps *pm_get_ps(pm_window w) {
    pm_ps *ps = mem_calloc_record(pm_ps);
    ps->window = w;
    XGCValues v = {};
    v.graphics_exposures = True;
    ps->gc = XCreateGC(display, w, GCGraphicsExposures, &v);
    return ps;
}

void pm_release_ps(pm_ps *ps) {
    XFreeGC(display, ps->gc);
    mem_free(ps);
}

void pm_fill_rect(pm_ps *ps, int x, int y, int width, int height, long color) {
    if (width <= 0 || height <= 0) return;
    XSetForeground(display, ps->gc, static_cast<unsigned long>(color));
    XFillRectangle(display, ps->window, ps->gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void pm_draw_line(pm_ps *ps, int x1, int y1, int x2, int y2, long color) {
    XSetForeground(display, ps->gc, static_cast<unsigned long>(color));
    XDrawLine(display, ps->window, ps->gc, x1, y1, x2, y2);
}

void pm_set_clip(pm_ps *ps, int x, int y, int width, int height) {
    XRectangle r = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width > 0 ? width : 0),
                    static_cast<unsigned short>(height > 0 ? height : 0)};
    XSetClipRectangles(display, ps->gc, 0, 0, &r, width > 0 && height > 0 ? 1 : 0, Unsorted);
}

void pm_copy_area(pm_ps *ps, int x, int y, int width, int height, int to_x, int to_y) {
    if (width <= 0 || height <= 0) return;
    XCopyArea(display, ps->window, ps->window, ps->gc, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height), to_x, to_y);
}

static XImage *image_of_rows(int width, int lines, unsigned char *rows, int row_step) {
    // The rows are cube indexes; a shared map shows them under other
    // numbers.  The rows are the caller's scratch, dropped after the copy.
    if (palette_display && !palette_identity)
        for (int y = 0; y < lines; y++)
            for (unsigned char *p = rows + static_cast<long>(y) * row_step, *e = p + width; p < e; p++)
                *p = static_cast<unsigned char>(palette_pixel[*p & (palette_size - 1)]);
    XImage *img = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char *>(rows), static_cast<unsigned>(width),
                               static_cast<unsigned>(lines), 32, row_step);
    if (img) img->byte_order = LSBFirst;
    return img;
}

// The image's pixels belong to the caller; XDestroyImage would free them.
static void drop_image(XImage *img) {
    img->data = nullptr;
    XDestroyImage(img);
}

pm_bitmap pm_create_bitmap(int width, int height, unsigned char *rows, int row_step) {
    Pixmap p = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                             static_cast<unsigned>(height), static_cast<unsigned>(depth));
    pm_set_bitmap_rows(p, width, 0, height, rows, row_step);
    return p;
}

void pm_set_bitmap_rows(pm_bitmap b, int width, int top, int lines, unsigned char *rows, int row_step) {
    XImage *img = image_of_rows(width, lines, rows, row_step);
    if (!img) return;
    GC gc = XCreateGC(display, static_cast<Pixmap>(b), 0, nullptr);
    XPutImage(display, static_cast<Pixmap>(b), gc, img, 0, 0, 0, top, static_cast<unsigned>(width),
              static_cast<unsigned>(lines));
    XFreeGC(display, gc);
    drop_image(img);
}

void pm_delete_bitmap(pm_bitmap b) { XFreePixmap(display, static_cast<Pixmap>(b)); }

void pm_draw_bitmap(pm_ps *ps, pm_bitmap b, int width, int height, int x, int y) {
    XCopyArea(display, static_cast<Pixmap>(b), ps->window, ps->gc, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height), x, y);
}

void pm_flush(void) {
    if (display) XFlush(display);
}

void pm_sync(void) {
    if (display) XSync(display, False);
}

void pm_set_window_size(int width, int height) {
    window_width = width;
    window_height = height;
}

void pm_set_clipboard_text(const char *utf8) {
    if (!display || !utf8) return;
    if (!clipboard_window) clipboard_window = pm_create_message_window();
    {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        clipboard_copy = utf8;
        clipboard_owned = primary_owned = true;
    }
    XSetSelectionOwner(display, clipboard_atom, clipboard_window, CurrentTime);
    XSetSelectionOwner(display, XA_PRIMARY, clipboard_window, CurrentTime);
    bool clipboard = XGetSelectionOwner(display, clipboard_atom) == clipboard_window;
    bool primary = XGetSelectionOwner(display, XA_PRIMARY) == clipboard_window;
    {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        clipboard_owned = clipboard_owned && clipboard;
        primary_owned = primary_owned && primary;
    }
    XFlush(display);
}

namespace {

// The text another client holds as the selection, asked for over a
// connection of its own so that the answer does not pass the window
// thread's loop.  NULL when nobody holds it, it is not text, it comes in
// pieces (INCR) or no answer comes within the wait.
char *foreign_selection_text(const char *selection_name) {
    Display *d = XOpenDisplay(display_name_used.c_str());
    if (!d) return nullptr;
    XSetIOErrorExitHandler(d, keep_running_without_connection, nullptr);
    char *result = nullptr;
    Atom selection = XInternAtom(d, selection_name, False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         into = XInternAtom(d, "ZIVRA_PASTE", False), incr = XInternAtom(d, "INCR", False);
    if (XGetSelectionOwner(d, selection) != None) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        XConvertSelection(d, selection, utf8, into, w, CurrentTime);
        XFlush(d);
        constexpr int wait_ms = 2000, step_ms = 20;
        XEvent e;
        bool answered = false;
        for (int waited = 0; waited < wait_ms && !answered; waited += step_ms) {
            if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
                answered = true;
                break;
            }
            pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, step_ms);
        }
        if (answered && e.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(d, w, into, 0, 1 << 22, True, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                if (type != incr && format == 8) result = copy_bytes(reinterpret_cast<char *>(data), count);
                XFree(data);
            }
        }
        XDestroyWindow(d, w);
    }
    XCloseDisplay(d);
    return result;
}

} // namespace

char *pm_get_clipboard_text(void) {
    {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        if (clipboard_owned) return copy_bytes(clipboard_copy.data(), clipboard_copy.size());
    }
    if (!display) return nullptr;
    char *text = foreign_selection_text("CLIPBOARD");
    if (!text) text = foreign_selection_text("PRIMARY");
    return text;
}

char *pm_get_primary_text(void) {
    {
        std::lock_guard<std::mutex> hold(clipboard_lock);
        if (primary_owned) return copy_bytes(clipboard_copy.data(), clipboard_copy.size());
    }
    if (!display) return nullptr;
    return foreign_selection_text("PRIMARY");
}
