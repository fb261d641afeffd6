// The input histories of the menu dialogs.
#ifndef ZIVRA_MENUS_DIALOG_HISTORIES_H
#define ZIVRA_MENUS_DIALOG_HISTORIES_H

#include "terminal/input_history.h"

extern history_list url_history; // "Go to URL" and "Save URL"; kept in the history file
extern history_list download_history;
extern history_list text_search_history;

// At shutdown, after the URL history was written.
void free_dialog_histories(void);

// The URL history in the configuration directory's history file; passwords
// never reach it.
void read_input_history(void);
void write_input_history(void);

#endif
