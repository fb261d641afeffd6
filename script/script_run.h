// Running script text in a context, and the script engine's complaints to
// the user: the syntax-error box and the warning dialog.
#ifndef ZIVRA_SCRIPT_SCRIPT_RUN_H
#define ZIVRA_SCRIPT_SCRIPT_RUN_H

#include "script/script_context.h"

struct dialog_window;
struct dialog_item_state;

script_context *run_script_code(script_context *context, const char *text, int length,
                                void (*completion)(frame_data *owner));
int script_syntax_error(const char *message);
void show_script_warning(const char *message, int line, script_context *context);

void script_warning_layout(dialog_window *dlg);
int script_warning_dismiss(dialog_window *dlg, dialog_item_state *item);
int script_warning_turn_off(dialog_window *dlg, dialog_item_state *item);

#endif
