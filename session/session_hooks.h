// What the sessions ask of the folders above them: the menus' dialogs that
// keys and link menus open, and the script calls of frames and views.
// Start-up (app/startup.cpp) fills both records in before any session
// opens; the names are those of the functions they stand for.
#ifndef ZIVRA_SESSION_SESSION_HOOKS_H
#define ZIVRA_SESSION_SESSION_HOOKS_H

#include <cstdint>

struct document_link;
struct event;
struct formatted_document;
struct frame_data;
struct session;
struct terminal;

typedef void (*download_name_ok_fn)(session *ses, const char *file_name);
typedef void (*download_name_cancel_fn)(session *ses);

// Set by the menus.
struct session_menu_hooks {
    void (*main_menu_open)(session *ses, int selected);
    void (*goto_url_dialog)(session *ses, const char *default_text);
    void (*bookmark_manager_open)(terminal *term, void *ignored, void *ses);
    void (*search_dialog)(session *ses, frame_data *frame, void *unused);
    void (*search_backward_dialog)(session *ses, frame_data *frame, void *unused);
    void (*image_block_dialog)(terminal *term, void *ignored, void *ses);
    // Asks where to save the URL; ok gets a name the user confirmed (it
    // copies what it keeps).  cancel may be null.
    void (*ask_download_file_name)(session *ses, const char *url, download_name_ok_fn ok,
                                   download_name_cancel_fn cancel);
};
extern session_menu_hooks menu_hooks;

// Set by the scripts.
struct session_script_hooks {
    void (*jsint_scan_scripts)(frame_data *frame);
    void (*jsint_run_next_script)(frame_data *frame);
    void (*jsint_destroy_state)(frame_data *frame);
    // 1 and the bounds when document.write has rewritten the frame's source.
    int (*jsint_get_written_source)(frame_data *frame, char **start, char **end);
    void (*jsint_keep_script_title)(frame_data *frame);
    // Gives the pictures of the frame's newly formatted document the sources
    // scripts gave them.
    void (*jsint_keep_script_images)(frame_data *frame);
    // True while the frame has code running or waiting.
    int (*script_busy)(frame_data *frame);
    void (*script_enqueue)(frame_data *frame, const char *code, int length, int write_position, int guarded_form,
                           int onsubmit_tag, event *saved_event);
    void (*script_enqueue_handler)(frame_data *frame, const char *code, int guarded_form, int32_t element_id,
                                   event *saved_event);
    int32_t (*jsint_link_element_id)(const formatted_document *document, const document_link *link);
};
extern session_script_hooks script_hooks;

// guarded_form of script code that is a link's onclick: a run ending with
// false cancels following the link.
constexpr int link_click_guard = -2;

// Numbers the script requests and the navigations deferred behind them, so
// that a navigation knows which requests came before it.
extern uint32_t script_request_serial;

#endif
