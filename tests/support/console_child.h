// Runs a terminal on the test's own console with a root window of the
// test's choosing: the text-mode start-up without options or sessions.
#ifndef ZIVRA_TESTS_SUPPORT_CONSOLE_CHILD_H
#define ZIVRA_TESTS_SUPPORT_CONSOLE_CHILD_H

#include "terminal/terminal.h"

// Runs the event loop until the last terminal closes; frees the info block.
void run_text_console(window_handler root, char *info, int info_length);

#endif
