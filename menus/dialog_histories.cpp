// The input histories of the menu dialogs.
#include "menus/dialog_histories.h"

#include "script/script_prompt_history.h"

history_list url_history = HISTORY_LIST_INIT(url_history);
history_list download_history = HISTORY_LIST_INIT(download_history);
history_list text_search_history = HISTORY_LIST_INIT(text_search_history);

void free_dialog_histories(void) {
    history_free(&url_history);
    history_free(&download_history);
    history_free(&text_search_history);
    history_free(&script_prompt_history);
}
