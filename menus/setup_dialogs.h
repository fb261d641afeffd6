// The setup dialogs of the Setup, File and View menus.  Each is a menu
// action: terminal, an unread data word, the session.
#ifndef ZIVRA_MENUS_SETUP_DIALOGS_H
#define ZIVRA_MENUS_SETUP_DIALOGS_H

struct terminal;

void terminal_options_dialog(terminal *term, void *data, void *ses);
void network_options_dialog(terminal *term, void *data, void *ses);
void cache_options_dialog(terminal *term, void *data, void *ses);
void programs_dialog(terminal *term, void *data, void *ses);
void resize_terminal_dialog(terminal *term, void *data, void *ses);
void html_options_dialog(terminal *term, void *data, void *ses);
void video_options_dialog(terminal *term, void *data, void *ses);
void script_options_dialog(terminal *term, void *data, void *ses);
void misc_options_dialog(terminal *term, void *data, void *ses);

#endif
