// The search boxes of the views: "Search" and "Search backward".
#ifndef ZIVRA_MENUS_VIEW_DIALOGS_H
#define ZIVRA_MENUS_VIEW_DIALOGS_H

struct session;
struct frame_data;

void search_dialog(session *ses, frame_data *frame, void *unused);
void search_backward_dialog(session *ses, frame_data *frame, void *unused);

#endif
