// The "Go to URL" box.
#ifndef ZIVRA_MENUS_GOTO_URL_H
#define ZIVRA_MENUS_GOTO_URL_H

struct session;

void goto_url_dialog(session *ses, const char *default_text);

#endif
