// Start-up and shutdown: the one place that knows every subsystem and the
// order in which they come up and go down.
#include "app/startup.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <unistd.h>

#include "app/dump_output.h"
#include "app/instance_link.h"
#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/console.h"
#include "core/event_loop.h"
#include "core/format_options.h"
#include "core/memory_release.h"
#include "core/new_windows.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "display/driver_options.h"
#include "menus/bookmarks.h"
#include "menus/goto_url.h"
#include "menus/main_menu.h"
#include "menus/view_dialogs.h"
#include "menus/association_managers.h"
#include "net/content_types.h"
#include "menus/dialog_histories.h"
#include "session/exit_request.h"
#include "menus/option_lists.h"
#include "menus/image_blocking.h"
#include "net/document_cache.h"
#include "net/host_lookup.h"
#include "net/keepalive.h"
#include "net/basic_auth.h"
#include "net/cookies.h"
#include "net/sockets.h"
#include "net/scheduler.h"
#include "session/downloads.h"
#include "session/format_cache.h"
#include "session/graphics_view.h"
#include "session/parser_menu_actions.h"
#include "session/view_edit.h"
#include "session/session_hooks.h"
#include "session/subresources.h"
#include "session/session_info.h"
#include "session/session_window.h"
#include "format/formatted_document.h"
#include "format/graphics_part.h"
#include "graphics/image_object.h"
#include "script/document_scripts.h"
#include "script/frame_scripts.h"
#include "script/script_bindings.h"
#include "script/javascript_url.h"
#include "session/state_text.h"
#include "terminal/cells.h"
#include "terminal/dialog_colors.h"
#include "terminal/graphics_terminal.h"
#include "terminal/input_terminal.h"
#include "terminal/message_box.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"
#include "terminal/profile_lines.h"
#include "terminal/terminal_profile.h"

// zivra_main hands program_start to the event loop and, once the loop returns, tears the program
// down and returns exit_value. program_start ends in one of three paths: joining an already
// running instance, dumping one URL, or opening a terminal. A step that fails on these paths sets
// exit_value and loop_stop_requested instead of exiting, so shut_down_subsystems still runs.
// graphics_mode and config_loaded record how far start-up got, and shutdown reads them to choose
// what to release and save.
int program_argc;
char **program_argv;
// -1 means closed. Zero would not do as the starting value, because 0 is a valid descriptor and
// close_terminal_pipe would close it if the pipe had never been made.
int terminal_pipe[2] = {-1, -1};
int utf8_codepage_number = -1;
int config_loaded;

namespace {

void close_terminal_pipe(void) {
    // The reference writes -1 back into the array, so a second call finds nothing to close.
    // Shutdown relies on this, since the dump and second-instance paths have closed the pipe
    // before it.
    for (int &fd : terminal_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// A start-up that fails still brings up the display services, so that
// shutdown finds every hook it expects.
void start_up_failed(void) {
    init_display_services();
    loop_stop_requested = 1;
}

const char *read_command_line(void) {
    // Skips the program name: an argc of 3 gives a count of 2, starting at argv[1]. With an argc
    // of 0 the count is 0 and argv is passed unmoved, so no pointer goes past its end.
    int count = program_argc > 0 ? program_argc - 1 : 0;
    char **args = program_argc > 0 ? program_argv + 1 : program_argv;
    return parse_command_line(count, args, option_tables);
}

void terminal_hangup_handler(void *data) {
    terminal *t = static_cast<terminal *>(data);
    release_terminal_signals(t);
    // The data is null when the signals were hooked without a terminal, as the second-instance and
    // graphics paths do. There is then no terminal to ask for an exit, so the whole loop stops.
    if (!t) {
        loop_stop_requested = 1;
        return;
    }
    request_exit(t, 0, nullptr);
}

// Ctrl-C reaches the session as a key; while a program started in the
// foreground owns the console it is that program's.
void terminal_interrupt_handler(void *) {
    if (!input_terminal_is_blocked()) queue_ctrl_c_event();
}

// Ctrl-Z: the console goes back to the shell as it was before the program
// started, then the process stops as the job control asks.
void terminal_stop_handler(void *) {
    // SIGSTOP cannot be caught and takes effect at once, so the console must be given back first.
    // The way back leads through SIGCONT and terminal_continue_handler.
    suspend_input_terminal();
    raise(SIGSTOP);
}

void terminal_continue_handler(void *) { resume_input_terminal(); }

// A request from outside to end: the program shuts down the normal way, so
// the console is restored and the history and bookmarks are saved.
void terminate_handler(void *) { loop_stop_requested = 1; }

// Whether the process was started with the signal ignored: a shell without
// job control asks for that, and nothing would ever continue a stopped job.
bool signal_ignored_at_start(int sig) {
    // A null new action makes sigaction a pure query. It has to run before hook_signal installs a
    // handler for the same signal, or the disposition inherited from the parent is lost.
    struct sigaction old;
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void second_instance_steps(int socket_fd, const char *url) {
    // The socket carries both directions here, so the internal pipe has no use. It is passed twice
    // below, as the third and the fourth descriptor.
    close_terminal_pipe();
    int length;
    char *info = make_session_info(base_session, url, target_frame[0] ? target_frame : nullptr, &length);
    if (!info) {
        // No input terminal has taken the socket yet, so it must be closed here.
        close(socket_fd);
        exit_value = 4;
        start_up_failed();
        return;
    }
    init_display_services();
    open_input_terminal(input_handle(), output_handle(), socket_fd, socket_fd, input_handle(), info, length);
    hook_terminal_signals(nullptr);
    mem_free(info);
}

void display_steps(const char *url) {
    if (graphics_wish) {
        char *error = open_graphics_driver(driver_name, driver_mode, display_name);
        if (error) {
            fprintf(stderr, "%s", error);
            mem_free(error);
            exit_value = 3;
            start_up_failed();
            return;
        }
        hook_terminal_signals(nullptr);
        init_dither(current_display_driver->pixel_format);
        // Set after the driver has opened, so that a failed open is shut down as a text run and
        // close_graphics_driver is not called. It must also come before init_display_services,
        // which tests it to decide on the graphics parts.
        graphics_mode = 1;
    }
    init_display_services();
    int length;
    char *info = make_session_info(base_session, url, target_frame[0] ? target_frame : nullptr, &length);
    // The display services are already up at this point. The loop is therefore stopped directly,
    // as start_up_failed would initialise them a second time.
    if (!info) {
        exit_value = 4;
        loop_stop_requested = 1;
        return;
    }
    int r = graphics_mode ? start_graphics_terminal(info, length)
                          : start_console_terminal(input_handle(), output_handle(), input_handle(), info, length);
    if (r == -1) {
        exit_value = 4;
        loop_stop_requested = 1;
    }
}

void dump_steps(const char *url) {
    // Comes before the URL check, so that the failure below needs no more than a stopped loop and
    // shutdown still finds the services in place.
    init_display_services();
    close_terminal_pipe();
    if (!*url) {
        fprintf(stderr, "URL expected after %s\n.", dump_mode == 1 ? "-dump" : "-source");
        exit_value = 3;
        loop_stop_requested = 1;
        return;
    }
    start_dump_request(url);
}

} // namespace

void init_core_services(void) {
    reset_translation_cache();
    install_child_reaper();
    init_config_dir();
    register_dns_cache();
    register_document_cache();
    bfu_default_colors();
    default_format_options = format_options{};
}

// graphics_mode must have its final value before this call: the font cache, the image cache's
// shrink function and the graphics view are set up for graphics alone, while fonts and the format
// cache are needed in both modes.
void init_display_services(void) {
    if (graphics_mode) font_cache_init();
    bfu_init_fonts();
    if (graphics_mode) imgcache_register_shrink();
    init_format_cache();
    if (graphics_mode) init_graphics_view();
}

void install_subsystem_hooks(void) {
    close_descriptors_in_child_hook = close_app_descriptors_in_child;
    resolve_name_now_hook = resolve_name_to_text;
    open_graphics_window_hook = open_graphics_window;
    config_write_error_hook = show_config_write_error;
    unmapped_char_columns_hook = char_columns;
    save_graphics_driver_options_hook = save_graphics_driver_options;
    free_document_script_data_hook = jsint_free_document_data;
    url_blocked_hook = is_url_blocked;
    install_graphics_view_methods();
    request_subresource_hook = request_subresource;
    // The hook deals in placed_object, which is the head member of an image_object. A failed
    // creation is passed on as null explicitly, because no member address may be taken from a null
    // object.
    create_image_object_hook = [](graphics_part *part, const image_spec *spec) -> placed_object * {
        image_object *object = create_image_object(part, spec);
        return object ? &object->head : nullptr;
    };
    image_object_draw_hook = image_object_draw;
    association_managers_free_hook = association_managers_free;
    image_type_supported_hook = image_type_supported;
    select_option_chosen_hook = select_option_chosen;
    current_select_index_hook = current_select_index;
    follow_map_area_hook = follow_map_area;
    menu_hooks.main_menu_open = main_menu_open;
    menu_hooks.goto_url_dialog = goto_url_dialog;
    menu_hooks.bookmark_manager_open = bookmark_manager_open;
    menu_hooks.search_dialog = search_dialog;
    menu_hooks.search_backward_dialog = search_backward_dialog;
    menu_hooks.image_block_dialog = image_block_dialog;
    menu_hooks.ask_download_file_name = ask_download_file_name;
    script_hooks.jsint_scan_scripts = jsint_scan_scripts;
    script_hooks.jsint_run_next_script = jsint_run_next_script;
    script_hooks.jsint_destroy_state = jsint_destroy_state;
    script_hooks.jsint_get_written_source = jsint_get_written_source;
    script_hooks.jsint_keep_script_title = jsint_keep_script_title;
    script_hooks.jsint_keep_script_images = jsint_keep_script_images;
    script_hooks.script_busy = script_busy;
    script_hooks.script_enqueue = script_enqueue;
    script_hooks.script_enqueue_handler = script_enqueue_handler;
    script_hooks.jsint_link_element_id = jsint_link_element_id;
    register_terminal_option_lists();
    register_menus_option_lists();
    register_javascript_url_scheme();
}

void program_start(void) {
    flush_all_screens_hook = flush_all_screens;
    install_subsystem_hooks();
    init_core_services();
    utf8_codepage_number = find_codepage("UTF-8");
    if (create_pipe(terminal_pipe) != 0) {
        print_error("ERROR: can't create pipe for internal communication");
        exit_value = 4;
        start_up_failed();
        return;
    }
    // This first pass runs before the configuration is read, because its options decide whether
    // this process joins another instance and so needs no configuration at all.
    const char *url = read_command_line();
    if (!url) {
        exit_value = command_line_exit_value;
        start_up_failed();
        return;
    }
    if (driver_name[0] || driver_mode[0]) graphics_wish = 1;
    // Tested last so that dump mode wins: a driver name together with -dump still leaves
    // graphics_wish at 0.
    if (dump_mode) graphics_wish = 0;
    if (!graphics_wish && !no_connect) {
        int s = claim_instance_port();
        if (s != -1) {
            // This returns with config_loaded still 0, so at shutdown the forwarding process does
            // not write history, bookmarks or cookies that belong to the first instance.
            second_instance_steps(s, url);
            return;
        }
    }
    int latin1 = find_codepage("ISO-8859-1");
    // Falls back to code page 0 if the name is unknown. It is set before the files are loaded, so
    // this default cannot overwrite a setting read from them.
    html_options.assume_codepage = latin1 < 0 ? 0 : latin1;
    load_config_files();
    // No return lies between here and the second command-line pass, so when that pass fails,
    // shutdown saves bookmarks, history and cookies that have really been set up.
    config_loaded = 1;
    bookmarks_init();
    extensions_add_builtin();
    read_input_history();
    setup_cookie_store();
    // Parsed again so that command-line options are applied after those from the files. The URL
    // used from here on is the one from this pass.
    url = read_command_line();
    if (!url) {
        exit_value = command_line_exit_value;
        start_up_failed();
        return;
    }
    if (dump_mode)
        dump_steps(url);
    else
        display_steps(url);
}

int start_console_terminal(int input_fd, int output_fd, int ctl_fd, char *info, int info_length) {
    // One loop serves both ends of the pipe. A blocking read on an empty pipe, or a write to a
    // full one, would stop the very loop that has to work the other end.
    set_nonblocking(terminal_pipe[0]);
    set_nonblocking(terminal_pipe[1]);
    // Input events go into the pipe's write end, and the terminal opened below reads them from the
    // other end. The terminal draws straight to output_fd, so screen output does not pass through
    // the pipe.
    open_input_terminal(input_fd, output_fd, output_fd, terminal_pipe[1], ctl_fd, info, info_length);
    mem_free(info);
    terminal *t = open_text_terminal(terminal_pipe[0], output_fd, session_window_handler);
    if (!t) {
        close_terminal_pipe();
        return -1;
    }
    hook_terminal_signals(t);
    return 0;
}

int start_graphics_terminal(char *info, int info_length) {
    terminal *t = open_graphics_terminal(session_window_handler, info, info_length);
    mem_free(info);
    return t ? 0 : -1;
}

// A new window of this very process: "-target NAME" and "-base-session N"
// lead the parameters, a URL may follow.
void open_graphics_window(terminal *, const char *, const char *parameters) {
    const char *p = parameters ? parameters : "";
    char *target = nullptr;
    // compare_prefix_nocase gives zero on a match. For "-target top -base-session 3" the name ends
    // at the first space, so target is "top" and p moves on to "-base-session 3". The number
    // starts 14 characters later, which gives base 3 and an empty URL. If nothing follows the
    // name, p stops on the closing zero and the URL is empty too.
    if (!compare_prefix_nocase(p, "-target ")) {
        p += 8;
        const char *end = strchr(p, ' ');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        target = copy_bytes(p, n);
        p = end ? end + 1 : p + n;
    }
    int base = 0;
    const char *url = p;
    if (!compare_prefix_nocase(p, "-base-session ")) {
        base = atoi(p + 14);
        url = "";
    }
    int length;
    char *info = make_session_info(base, url, target, &length);
    if (target) mem_free(target);
    // The result is ignored: a window that fails to open leaves the running program and its other
    // windows alone.
    if (info) start_graphics_terminal(info, length);
}

void hook_terminal_signals(terminal *t) {
    hook_signal(SIGHUP, terminal_hangup_handler, t, 0);
    // Takes no terminal, unlike the hangup: termination ends the whole program, whichever terminal
    // t is.
    hook_signal(SIGTERM, terminate_handler, nullptr, 0);
    if (graphics_mode) return;
    hook_signal(SIGINT, terminal_interrupt_handler, t, 0);
    // Ctrl-\ is the quit key, not a crash.
    hook_signal(SIGQUIT, terminal_interrupt_handler, t, 0);
    if (!signal_ignored_at_start(SIGTSTP)) {
        hook_signal(SIGTSTP, terminal_stop_handler, nullptr, 0);
        hook_signal(SIGCONT, terminal_continue_handler, nullptr, 0);
    }
}

void shut_down_subsystems(void) {
    // The listening socket goes first, so no new connection can open a terminal while the existing
    // ones are being closed.
    if (!graphics_mode) release_instance_port();
    // The repeated runs let calls queued by one step finish before a later step frees what they
    // may still use. Keep one after a step that can defer work.
    run_deferred_calls();
    cancel_all_downloads();
    free_tls_context();
    run_deferred_calls();
    close_all_terminals();
    run_deferred_calls();
    bfu_free_fonts();
    if (graphics_mode) font_cache_shutdown();
    if (!graphics_mode) free_input_terminal();
    drop_dump_request();
    kill_all_connections();
    release_all_memory();
    // Without loaded configuration there is nothing of the user's in memory, and saving would
    // write out lists that were never read. The same holds for the bookmarks and cookies below.
    if (config_loaded) write_input_history();
    free_dialog_histories();
    free_terminal_profiles();
    types_free_all();
    image_blocks_free();
    if (config_loaded) bookmarks_save_and_free();
    free_xlat_tables();
    clear_host_blacklist();
    if (config_loaded) free_cookie_store();
    free_all_credentials();
    run_deferred_calls();
    release_option_data();
    free_system_error_texts();
    free_translation_cache();
    if (graphics_mode) close_graphics_driver();
    os_cleanup();
    close_terminal_pipe();
    flush_all_screens_hook = nullptr;
}

int zivra_main(int argc, char **argv) {
    program_argc = argc;
    program_argv = argv;
    program_path = argc > 0 ? argv[0] : nullptr;
    run_event_loop(program_start);
    shut_down_subsystems();
    // Must follow the whole shutdown, or blocks that are still in proper use would be reported as
    // leaks.
    report_leaked_blocks();
    return exit_value;
}
