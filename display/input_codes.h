// The key codes, key flags and mouse codes that every window handler tests:
// input terminals read them from a tty and graphics drivers report them from
// their windows.
#ifndef ZIVRA_DISPLAY_INPUT_CODES_H
#define ZIVRA_DISPLAY_INPUT_CODES_H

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

#endif
