// The history of the script prompt box; the dialog histories free it at exit.
#include "script/script_prompt_history.h"

history_list script_prompt_history = HISTORY_LIST_INIT(script_prompt_history);
