// The link menu, new windows and the document commands of the File menu.
#ifndef ZIVRA_SESSION_LINK_MENU_H
#define ZIVRA_SESSION_LINK_MENU_H

#include "terminal/menu.h"

struct session;
struct frame_data;

void link_menu(terminal *term, void *data, void *ses);
// 0 no way to open a window, 1 one way, 2 several.
int new_window_possible(terminal *term);
void start_new_window(terminal *term, menu_action action, void *ses);
void new_window_command(terminal *term, void *open_function, void *ses);
void save_document_as(terminal *term, void *data, void *ses);
// The OK of the "Save URL" box.
void save_url_ok(session *ses, char *text);
void save_formatted_document(terminal *term, void *data, void *ses);
void copy_url_to_clipboard(terminal *term, void *data, void *ses);
void frame_full_screen(session *ses, frame_data *frame, int unused);

#endif
