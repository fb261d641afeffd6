// The main menu.
#ifndef ZIVRA_MENUS_MAIN_MENU_H
#define ZIVRA_MENUS_MAIN_MENU_H

struct terminal;

// The code-page popup of the dialogs' code-page buttons: lists the code
// pages (without UTF-8 when asked), selects the int's current value and
// stores the chosen index into the int.
void codepage_chooser(terminal *term, void *data, int *value, int without_utf8);

#endif
