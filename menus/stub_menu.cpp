// Until the setup dialogs exist, their menu entries open nothing.
#include "menus/setup_dialogs.h"

// The bodies read none of their three arguments and return at once, so calling any of these leaves
// the terminal and the options as they were.
void terminal_options_dialog(terminal *, void *, void *) {}
void network_options_dialog(terminal *, void *, void *) {}
void cache_options_dialog(terminal *, void *, void *) {}
void programs_dialog(terminal *, void *, void *) {}
void resize_terminal_dialog(terminal *, void *, void *) {}
void html_options_dialog(terminal *, void *, void *) {}
void video_options_dialog(terminal *, void *, void *) {}
void script_options_dialog(terminal *, void *, void *) {}
void misc_options_dialog(terminal *, void *, void *) {}
