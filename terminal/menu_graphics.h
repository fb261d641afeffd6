// The graphics-mode side of popup menus and the menu bar: entries split
// around their hotkey, pixel layout, drawing and pointer geometry.
#ifndef ZIVRA_TERMINAL_MENU_GRAPHICS_H
#define ZIVRA_TERMINAL_MENU_GRAPHICS_H

#include "terminal/menu.h"

void gfx_popup_split_entries(popup_menu_state *m, terminal *t);
void gfx_popup_free_split(popup_menu_state *m);
void gfx_popup_layout(popup_menu_state *m);
void gfx_draw_popup(terminal *t, popup_menu_state *m);
// The entry row under y, or -1 when y is not on an entry row.
int gfx_popup_row_at(popup_menu_state *m, int y);
// Whether the point lies strictly inside the popup's frame.
int gfx_popup_interior_holds(popup_menu_state *m, int x, int y);
int gfx_popup_selected_row_holds(popup_menu_state *m, int x, int y);

void gfx_draw_bar(terminal *t, menu_bar_state *bar);
int gfx_bar_entry_width(const menu_entry *e, terminal *t);

#endif
