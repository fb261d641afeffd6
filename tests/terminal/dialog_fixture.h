// Shared set-up of the dialog and menu tests: a text terminal on pipes with
// a root window that records the keys and mouse events it gets, and readers
// of the screen cells the windows drew.
#ifndef ZIVRA_TESTS_DIALOG_FIXTURE_H
#define ZIVRA_TESTS_DIALOG_FIXTURE_H

#include <string>
#include <vector>

#include "core/console.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "terminal/dialog.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "terminal_fixture.h"

// What reached the root window from above, as "key:code,flags" or
// "mouse:x,y,b" (with "+" when forwarded).
inline std::vector<std::string> root_seen;

inline void recording_root(window *, event *ev, int forward) {
    std::string f = forward ? "+" : "";
    if (ev->kind == EV_KBD) root_seen.push_back("key:" + std::to_string(ev->x) + "," + std::to_string(ev->y) + f);
    if (ev->kind == EV_MOUSE)
        root_seen.push_back("mouse:" + std::to_string(ev->x) + "," + std::to_string(ev->y) + "," +
                            std::to_string(ev->b) + f);
}

class DialogTest : public TerminalTest {
  protected:
    piped_terminal pt;
    void SetUp() override {
        TerminalTest::SetUp();
        root_seen.clear();
        pt.open(recording_root);
    }
    void TearDown() override {
        close_all_terminals();
        free_clipboard();
        free_terminal_profiles();
        free_translation_cache();
        TerminalTest::TearDown();
    }
    void start(int width = 40, int height = 12, const char *term_type = "xterm") {
        pt.send_init(width, height, term_type);
    }
    terminal *term() { return pt.t; }
    void key(int code, int flags = 0) { pt.send_event(EV_KBD, code, flags); }
    void type(const char *text) {
        for (const char *p = text; *p; p++) key(static_cast<unsigned char>(*p));
    }
    void press(int x, int y, int button = B_LEFT) { pt.send_mouse(x, y, button | B_DOWN); }
    void release(int x, int y, int button = B_LEFT) { pt.send_mouse(x, y, button | B_UP); }
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }

    // A row of the screen; frame characters are shown as # = H (double) and
    // + - | > < (single: corners, lines, tees).
    std::string row(int y) {
        std::string s;
        for (int x = 0; x < pt.t->width; x++) {
            screen_cell c = screen_get_cell(pt.t, x, y);
            unsigned char ch = c & cell_char_mask;
            if (c & cell_frame) {
                switch (ch) {
                case 0xC9:
                case 0xBB:
                case 0xC8:
                case 0xBC: ch = '#'; break;
                case 0xCD: ch = '='; break;
                case 0xBA: ch = 'H'; break;
                case 0xDA:
                case 0xBF:
                case 0xC0:
                case 0xD9: ch = '+'; break;
                case 0xC4: ch = '-'; break;
                case 0xB3: ch = '|'; break;
                case 0xC3: ch = '>'; break;
                case 0xB4: ch = '<'; break;
                default: ch = '?'; break;
                }
            }
            s += ch < 32 ? ' ' : static_cast<char>(ch);
        }
        return s;
    }
    screen_cell attr(int x, int y) { return screen_get_cell(pt.t, x, y) & cell_attr_mask; }
    // Where a text first stands on the screen; x is -1 when it is nowhere.
    void find(const std::string &text, int *x, int *y) {
        for (int r = 0; r < pt.t->height; r++) {
            size_t at = row(r).find(text);
            if (at != std::string::npos) {
                *x = static_cast<int>(at);
                *y = r;
                return;
            }
        }
        *x = *y = -1;
    }
    bool shows(const std::string &text) {
        int x, y;
        find(text, &x, &y);
        return x >= 0;
    }
    window *top() { return top_window(pt.t); }
    dialog_window *top_dialog() {
        window *w = top();
        return w && w->handler == dialog_event ? static_cast<dialog_window *>(w->data) : nullptr;
    }
    int windows() { return list_size(pt.t->windows); }
};

#endif
