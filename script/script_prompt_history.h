// The history of the script prompt box.
#ifndef ZIVRA_SCRIPT_SCRIPT_PROMPT_HISTORY_H
#define ZIVRA_SCRIPT_SCRIPT_PROMPT_HISTORY_H

#include "terminal/input_history.h"

extern history_list script_prompt_history;

#endif
