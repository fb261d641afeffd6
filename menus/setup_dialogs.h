// The Setup dialogs: terminal, network (with its HTTP and FTP parts), cache,
// programs, terminal size, HTML, video, script and miscellaneous options.
// Each dialog edits option values in place or through private copies and
// applies them when OK is pressed; none of them writes a configuration file
// ("Save options" and "Save html options" do).
#ifndef ZIVRA_MENUS_SETUP_DIALOGS_H
#define ZIVRA_MENUS_SETUP_DIALOGS_H

struct terminal;
struct dialog_window;
struct dialog_item_state;

// Menu actions: (terminal, entry data, session).  The session is read only
// by the dialogs that work on one session.
void terminal_options_dialog(terminal *term, void *unused, void *ses);
void network_options_dialog(terminal *term, void *unused, void *ses);
void cache_options_dialog(terminal *term, void *unused, void *ses);
void programs_dialog(terminal *term, void *unused, void *ses);
void resize_terminal_dialog(terminal *term, void *unused, void *ses);
void html_options_dialog(terminal *term, void *unused, void *ses);
void video_options_dialog(terminal *term, void *unused, void *ses);
void script_options_dialog(terminal *term, void *unused, void *ses);
void misc_options_dialog(terminal *term, void *unused, void *ses);

// The Network options dialog's buttons: they edit the dialog's copy of the
// HTTP and FTP values, which reach the options only with its OK.
int http_options_dialog(dialog_window *dlg, dialog_item_state *item);
int ftp_options_dialog(dialog_window *dlg, dialog_item_state *item);

// Code-page buttons: the chooser sets the button's copy of a code page.
int codepage_button_all(dialog_window *dlg, dialog_item_state *item);
int codepage_button_no_utf8(dialog_window *dlg, dialog_item_state *item);

// What OK runs after the values are stored.
void redraw_all_terminals(void *unused);
void apply_network_options(void *dialog_data);
void apply_cache_options(void *dialog_data);
void apply_terminal_size(void *dialog_data);
void apply_html_options(void *dialog_data);
void apply_video_options(void *dialog_data);
void apply_script_options(void *dialog_data);
void apply_misc_options(void *dialog_data);

// Cuts the trailing '0' characters of a number printed with "%f"
// ("1.000000" becomes "1.", "2.200000" "2.2").
void trim_float_zeros(char *text);

// The largest memory and image cache size in kB whose byte count still fits
// the options.
constexpr int cache_size_limit_kb = 2147483647 / 1024;

#endif
