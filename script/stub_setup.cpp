// Least forms of the script bindings that the Setup dialogs call: no
// document runs scripts yet, so there is nothing to scan and no frame has a
// script state or context to kill.
#include "script/script_bindings.h"

void jsint_scan_scripts(frame_data *) {}
void jsint_kill_script(script_context *) {}
script_context *frame_script_context(frame_data *) { return nullptr; }
