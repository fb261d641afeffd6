// The window system under the "pmshell" driver: top-level windows, their
// messages and the drawing into them, over one Xlib connection.  A window
// thread reads the messages (pm_get_message) while the main thread draws;
// Xlib's own locking lets both use the connection at once.
//
// Coordinates are pixels from the top-left corner, y downwards, both here
// and above.
#ifndef ZIVRA_PLATFORM_PM_PM_X11_H
#define ZIVRA_PLATFORM_PM_PM_X11_H

#include <cstdint>

typedef unsigned long pm_window; // 0: none
typedef uintptr_t pm_bitmap;     // 0: none
struct pm_ps;                    // what draws into one window

enum pm_message_kind {
    PM_NONE,
    PM_USER,      // a request posted with pm_post_user_message
    PM_PAINT,     // x, y, width, height: an area to draw again
    PM_SIZE,      // width, height: the client area's new size
    PM_CLOSE,     // the user closed the window
    PM_DESTROYED, // another client destroyed the window
    PM_MOUSEMOVE, // x, y
    PM_BUTTONDOWN, // x, y, button: 1 left, 2 middle, 3 right
    PM_BUTTONUP,
    PM_VSCROLL, // x, y, line: -1 up, 1 down (wheel)
    PM_HSCROLL, // x, y, line: -1 left, 1 right
    PM_CHAR,    // key flags, virtual key, character
};

// Key message flags, as the key translation expects them.
enum {
    KC_CHAR = 0x0001,
    KC_VIRTUALKEY = 0x0002,
    KC_SHIFT = 0x0008,
    KC_CTRL = 0x0010,
    KC_ALT = 0x0020,
    KC_KEYUP = 0x0040,
    KC_DEADKEY = 0x0200,
    KC_INVALIDCOMP = 0x0800,
    KC_NUMPAD = 0x4000, // a key of the numeric keypad
};

// Virtual keys: the rows of the driver's virtual-key table.
enum {
    VK_BREAK = 4,
    VK_BACKSPACE = 5,
    VK_TAB = 6,
    VK_BACKTAB = 7,
    VK_NEWLINE = 8,
    VK_ESC = 15,
    VK_SPACE = 16,
    VK_PAGEUP = 17,
    VK_PAGEDOWN = 18,
    VK_END = 19,
    VK_HOME = 20,
    VK_LEFT = 21,
    VK_UP = 22,
    VK_RIGHT = 23,
    VK_DOWN = 24,
    VK_INSERT = 26,
    VK_DELETE = 27,
    VK_ENTER = 30,
    VK_F1 = 32,
    VK_CLEAR = 57,
};

struct pm_message {
    pm_message_kind kind;
    pm_window window;
    int x, y, width, height;
    int button; // PM_BUTTON*: 1-3; PM_*SCROLL: the direction
    unsigned key_flags;
    int virtual_key;
    uint32_t character; // a Unicode code point, 0 for none
};

// Opens the connection; the name may be null or empty for $DISPLAY.  0, or
// -1 with a heap error text in *error.
int pm_open_display(const char *name, char **error);
void pm_close_display(void);

// The pixel format of the screen (bytes per pixel in bits 0-2, significant
// bits in 3-7), or 0 when it is none this program can draw on.
int pm_screen_pixel_format(void);
long pm_map_rgb(int rgb);

// An invisible window that receives the requests of pm_post_user_message.
pm_window pm_create_message_window(void);
void pm_post_user_message(pm_window w);
void pm_destroy_window(pm_window w);

// A visible top-level window, titled, that reports paints, size changes,
// keys, the mouse and the close button.
pm_window pm_create_std_window(const char *title);
void pm_set_window_text(pm_window w, const char *utf8);
int pm_query_window_size(pm_window w, int *width, int *height);

// Blocks until the next message of any window.  0, or -1 when the
// connection is gone.
int pm_get_message(pm_message *m);
// Non-zero once the X server has gone away.  From then on every call here
// returns at once without effect; nothing waits for an answer.
int pm_connection_lost(void);

pm_ps *pm_get_ps(pm_window w);
void pm_release_ps(pm_ps *ps);
void pm_fill_rect(pm_ps *ps, int x, int y, int width, int height, long color);
void pm_draw_line(pm_ps *ps, int x1, int y1, int x2, int y2, long color);
// An empty rectangle lets nothing through.
void pm_set_clip(pm_ps *ps, int x, int y, int width, int height);
// Copies a rectangle of the window to another place in it.
void pm_copy_area(pm_ps *ps, int x, int y, int width, int height, int to_x, int to_y);

// Device bitmaps from rows of pixels in the screen's pixel format, top row
// first, row_step bytes apart.
pm_bitmap pm_create_bitmap(int width, int height, unsigned char *rows, int row_step);
void pm_set_bitmap_rows(pm_bitmap b, int width, int top, int lines, unsigned char *rows, int row_step);
void pm_delete_bitmap(pm_bitmap b);
void pm_draw_bitmap(pm_ps *ps, pm_bitmap b, int width, int height, int x, int y);

// Sends what was drawn; pm_sync also waits until the server has done it.
void pm_flush(void);
void pm_sync(void);

// The size of the windows made from now on.
void pm_set_window_size(int width, int height);

// The CLIPBOARD and PRIMARY selections: this program offers a copy of the
// text to every other client until one of them takes the selection over.
// The text back is a heap copy: this program's own while it still owns the
// CLIPBOARD, else what another client holds as CLIPBOARD or PRIMARY, else
// NULL.
void pm_set_clipboard_text(const char *utf8);
char *pm_get_clipboard_text(void);
// What is selected: this program's own selection while it holds PRIMARY,
// else another client's PRIMARY, else NULL.
char *pm_get_primary_text(void);

#endif
