// The main menu and the questions it asks.
#ifndef ZIVRA_MENUS_MAIN_MENU_H
#define ZIVRA_MENUS_MAIN_MENU_H

struct session;

// Asks where to save the URL, prefilled with the download directory and the
// URL's file name; asks again when the file exists or a download writes it.
void ask_download_file_name(session *ses, const char *url, void (*ok)(session *ses, const char *file_name),
                            void (*cancel)(session *ses));

#endif
