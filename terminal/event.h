// The event record that carries keys, mouse actions and size changes from
// an input terminal to a terminal, and the key codes every window handler
// tests.
#ifndef ZIVRA_TERMINAL_EVENT_H
#define ZIVRA_TERMINAL_EVENT_H

#include <cstdint>

enum {
    EV_INIT = 0,
    EV_KBD = 1,
    EV_MOUSE = 2,
    EV_REDRAW = 3,
    EV_RESIZE = 4,
    EV_ABORT = 5,
};

// The 16 bytes of one event on the terminal pipe and the instance socket:
// four 32-bit integers in native byte order.
struct stream_event {
    int32_t kind;
    int32_t x;
    int32_t y;
    int32_t b;
};
static_assert(sizeof(stream_event) == 16, "an event is 16 bytes on the stream");

// The event as window handlers get it.  It carries the same four values;
// b is pointer-sized because the init event handed to the root window
// points at the session info.
struct event {
    int32_t kind;
    int32_t x;
    int32_t y;
    intptr_t b;
};

// Key codes: positive codes are characters of the terminal's code page.
enum {
    KBD_ENTER = -256,
    KBD_BS = -257,
    KBD_TAB = -258,
    KBD_ESC = -259,
    KBD_LEFT = -260,
    KBD_RIGHT = -261,
    KBD_UP = -262,
    KBD_DOWN = -263,
    KBD_INS = -264,
    KBD_DEL = -265,
    KBD_HOME = -266,
    KBD_END = -267,
    KBD_PAGE_UP = -268,
    KBD_PAGE_DOWN = -269,
    KBD_F1 = -288, // Fn is KBD_F1 + 1 - n
    KBD_F12 = -299,
    KBD_CTRL_C = -512,
    KBD_CLOSE = -513,
};
constexpr int kbd_function_key(int n) { return -287 - n; }

// Key flags in y.  Shift is carried only by Tab (Shift-Tab walks backwards).
// A pasted key is text for the field under the cursor and never a command.
enum {
    KBD_SHIFT = 1,
    KBD_CTRL = 2,
    KBD_ALT = 4,
    KBD_PASTE = 8,
};

// Mouse b: button in bits 0-3, action in bits 4-5.  Buttons 8 to 15 are the
// wheel: 8 up, 9 down, 12 left, 13 right (and 10, 11, 14, 15 their fine
// steps in graphics mode).
enum {
    B_LEFT = 0,
    B_MIDDLE = 1,
    B_RIGHT = 2,
    B_WHEEL_UP = 8,
    B_WHEEL_DOWN = 9,
    B_WHEEL_LEFT = 12,
    B_WHEEL_RIGHT = 13,
    B_BUTTON = 15,
    B_DOWN = 0,
    B_UP = 16,
    B_DRAG = 32,
    B_MOVE = 48,
    B_ACTION = 48,
};

// The terminal_init_record that opens every event stream: 312 + n bytes.
constexpr int init_record_type_offset = 16;
constexpr int init_record_type_size = 32;
constexpr int init_record_cwd_offset = 48;
constexpr int init_record_cwd_size = 256;
constexpr int init_record_flags_offset = 304;
constexpr int init_record_length_offset = 308;
constexpr int init_record_fixed_size = 312;
// Session info is a few URLs; anything larger is a broken or hostile peer.
constexpr int32_t init_record_info_limit = 65536;

#endif
