// The commands on the current link beyond following it: the popup link
// menu, the download and image keys, links and forms opened in a new
// window, and the File-menu commands that work on the document shown.
#ifndef ZIVRA_SESSION_LINK_MENU_H
#define ZIVRA_SESSION_LINK_MENU_H

#include "core/new_windows.h"

struct session;
struct frame_data;
struct terminal;

// Menu actions take (terminal, action data, session).
void link_menu(terminal *term, void *data, void *ses);
void menu_download_image(terminal *term, void *data, void *ses);
void menu_download_link(terminal *term, void *data, void *ses);
void menu_submit_form(terminal *term, void *data, void *ses);
void menu_reset_form(terminal *term, void *data, void *ses);
void menu_view_image(terminal *term, void *data, void *ses);

void download_link_key(session *ses, frame_data *frame);
void view_image_key(session *ses, frame_data *frame);
void download_image_key(session *ses, frame_data *frame);

// What to open in the new window, given the way to open it.
typedef void (*new_window_action)(terminal *term, new_window_open_fn open, session *ses);

// 0 no way to open a window, 1 one way, 2 several.
int new_window_possible(terminal *term);
// The action is a new_window_action; with several ways the user picks one
// from a menu first.
void start_new_window(terminal *term, void *action, void *ses);
void open_link_new_window(terminal *term, new_window_open_fn open, session *ses);
void open_link_new_window_target(terminal *term, new_window_open_fn open, session *ses);
void new_window_same_session(terminal *term, new_window_open_fn open, session *ses);
// The same, under the name the File menu's "New window" uses.
void new_window_command(terminal *term, new_window_open_fn open, session *ses);

// File-menu commands.
void save_source_as(terminal *term, void *data, void *ses);
void save_document_as(terminal *term, void *data, void *ses);
void save_url_as_ok(session *ses, const char *text);
// The "Save URL" box's OK: (session, text).
void save_url_ok(void *ses, char *text);
void save_formatted_document(terminal *term, void *data, void *ses);
void write_formatted_file(session *ses, const char *file_name);
void copy_current_url(terminal *term, void *data, void *ses);
void copy_url_to_clipboard(terminal *term, void *data, void *ses);
// Shows the active frame's page in the whole window.
void frame_full_screen(terminal *term, void *data, void *ses);

#endif
