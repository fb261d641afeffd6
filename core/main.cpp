// The program's entry point.
#include <stdio.h>

#include "core/event_loop.h"
#include "core/zivra.h"
#include "session/session_info.h"
#include "session/session_window.h"
#include "terminal/console_start.h"

int main(int argc, char **) {
    if (argc <= 1) {
        int length;
        char *info = make_session_info(0, "", nullptr, &length);
        run_text_console(session_window_handler, info, length);
    } else {
        printf("Zivra\n");
    }
    report_leaked_blocks();
    return exit_value;
}
