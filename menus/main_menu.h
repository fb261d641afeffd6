// The main menu bar with its menus and the actions behind their entries;
// also the download file-name question that the session's link menu asks
// (through menu_hooks).
#ifndef ZIVRA_MENUS_MAIN_MENU_H
#define ZIVRA_MENUS_MAIN_MENU_H

#include "session/session_hooks.h"
#include "terminal/menu.h"

struct session;

// Where the Help menu leads: pages about the program under one site.
extern const char help_site[];

// Opens the bar of the display mode; selected is an entry whose menu opens
// at once, or -1.
void main_menu_open(session *ses, int selected);

// Menus built when they open; the menu data is the session.
void file_menu(terminal *term, void *data, void *ses);
void history_menu(terminal *term, void *data, void *ses);
void downloads_menu(terminal *term, void *data, void *ses);
void charset_menu(terminal *term, void *data, void *ses);
void language_menu(terminal *term, void *data, void *ses);

// The code-page popup of the dialogs' code-page buttons: the choice is
// stored into *value.
void codepage_chooser(terminal *term, void *data, int *value, int without_utf8);

// Asks where to save the URL; ok gets a name the user confirmed (it copies
// what it keeps).  cancel may be null.
void ask_download_file_name(session *ses, const char *url, download_name_ok_fn ok, download_name_cancel_fn cancel);

// The "Save URL" box.
void save_url_dialog(terminal *term, void *data, void *ses);
// Runs the user's shell on the terminal.
void open_os_shell(terminal *term, void *data, void *ses);
// Makes the session's HTML options the defaults and writes them.
void save_session_html_options(terminal *term, void *data, void *ses);

#endif
