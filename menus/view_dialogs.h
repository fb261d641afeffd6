// The input boxes the views open: "Go to URL", "Search", "Search backward".
#ifndef ZIVRA_MENUS_VIEW_DIALOGS_H
#define ZIVRA_MENUS_VIEW_DIALOGS_H

struct session;
struct frame_data;

void goto_url_dialog(session *ses, const char *default_text);
void search_dialog(session *ses, frame_data *frame, void *unused);
void search_backward_dialog(session *ses, frame_data *frame, void *unused);

#endif
