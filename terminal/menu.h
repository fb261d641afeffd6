// Menus: the main menu bar on a terminal's top line and popup menus that
// open at the point the window below anchored.  Both are windows; an entry
// either opens a further menu (the menus stay open) or is final (the whole
// cascade closes before its action runs).
#ifndef ZIVRA_TERMINAL_MENU_H
#define ZIVRA_TERMINAL_MENU_H

#include "core/translations.h"
#include "terminal/terminal.h"

typedef void (*menu_action)(terminal *term, void *action_data, void *menu_data);

// An array of entries ends with an entry whose text is null.
struct menu_entry {
    const char *text;       // text_reference or literal
    const char *right_text; // shown right-aligned; may be empty
    const char *hotkey;     // text_reference to the hotkey letters, or menu_separator
    menu_action action;
    void *action_data;
    int submenu;    // the action opens a further menu
    int free_flags; // read in the first entry: 0 nothing is freed; else the array, and per entry 2 its text, 4 its right text
};

enum {
    MENU_FREE_TEXT = 2,
    MENU_FREE_RIGHT_TEXT = 4,
};

// The hotkey of an entry that cannot be selected: with an empty text a
// separator line, else a heading.
extern const char menu_separator[];

struct popup_menu_state {
    int selected; // -1: none
    int first_visible;
    int visible_rows;
    int wanted_x, wanted_y;
    int x, y, width, height;
    int entry_count;
    void *menu_data;
    window *win;
    menu_entry *entries;
    char **before, **hotkey, **after; // graphics mode: each entry's text split around its hotkey
    int selected_x1, selected_y1, selected_x2, selected_y2;
};

struct menu_bar_state {
    int selected;
    int selected_column;
    int entry_count;
    void *menu_data;
    window *win;
    menu_entry *entries;
    int selected_x1, selected_y1, selected_x2, selected_y2;
};

window *popup_menu_open(terminal *term, menu_entry *entries, void *menu_data, int selected);
window *popup_menu_open_first(terminal *term, menu_entry *entries, void *menu_data);
// Index -1 selects the first entry; any other index also opens its menu.
void menu_bar_open(terminal *term, void *menu_data, menu_entry *entries, int index);

// Run-time menus: a new one holds only the end entry.
menu_entry *menu_new(int free_flags);
// Position -1 appends; any other position must be the end slot.
void menu_insert(menu_entry **menu, const char *text, const char *right_text, const char *hotkey, menu_action action,
                 void *action_data, int submenu, int position);

// 1 when the UTF-8 text holds the code point (ASCII letters in either case).
int hotkey_matches(const char *text, uint32_t codepoint);

void popup_menu_event(window *win, event *ev, int forward);
void menu_bar_event(window *win, event *ev, int forward);
void menu_activate_entry(terminal *term, popup_menu_state *menu);
void menu_bar_activate(terminal *term, menu_bar_state *bar);

#endif
