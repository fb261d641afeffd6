// Until the downloads, the link menu and the information boxes exist: what
// the main menu calls of them does nothing, and no download is ever listed.
#include "session/downloads.h"
#include "session/key_dispatch.h"
#include "session/link_info.h"
#include "session/link_menu.h"

int downloads_in_progress(void) { return !list_empty(downloads); }
void show_download_dialog(terminal *, download_record *, session *) {}

void link_menu(terminal *, void *, void *) {}
int new_window_possible(terminal *) { return 0; }
void start_new_window(terminal *, menu_action, void *) {}
void new_window_command(terminal *, void *, void *) {}
void save_document_as(terminal *, void *, void *) {}
void save_url_ok(session *, char *) {}
void save_formatted_document(terminal *, void *, void *) {}
void copy_url_to_clipboard(terminal *, void *, void *) {}
void frame_full_screen(session *ses, frame_data *frame, int value) { open_frame_in_window(ses, frame, value); }

void show_document_info(session *) {}
void show_header_info(session *) {}
