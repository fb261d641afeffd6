// The program's entry point.  Until the start-up sequence exists it reads
// the command line and the configuration the way start-up will, so that
// "-help", "-version", "-lookup" and the option errors work from the shell.
#include <stdio.h>

#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/zivra.h"
#include "menus/content_types.h"
#include "menus/dialog_histories.h"
#include "menus/image_blocking.h"
#include "session/session_info.h"
#include "session/session_window.h"
#include "terminal/console_start.h"
#include "terminal/terminal_profile.h"

static void release_everything(void) {
    free_dialog_histories();
    types_free_all();
    image_blocks_free();
    free_terminal_profiles();
    release_option_data();
    free_translation_cache();
}

int main(int argc, char **argv) {
    program_path = argc ? argv[0] : nullptr;
    int count = argc ? argc - 1 : 0;
    char **args = argc ? argv + 1 : argv;
    reset_translation_cache();

    const char *url = parse_command_line(count, args, option_tables);
    if (url) {
        int latin1 = find_codepage("ISO-8859-1");
        html_options.assume_codepage = latin1 < 0 ? 0 : latin1;
        init_config_dir();
        load_config_files();
        read_input_history();
        url = parse_command_line(count, args, option_tables);
    }
    exit_value = url ? 0 : command_line_exit_value;
    if (url && !dump_mode) {
        int length;
        char *info = make_session_info(0, url, nullptr, &length);
        run_text_console(session_window_handler, info, length);
    }

    release_everything();
    report_leaked_blocks();
    return exit_value;
}
