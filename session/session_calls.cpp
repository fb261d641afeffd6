/*
 * Stands in for the navigation, reload, reformat and status functions with bodies that do nothing,
 * so code calling them runs on without effect. The URL getters return NULL and leave the buffer
 * untouched. Only get_formatted_document does real work, passing its arguments on to the overload
 * without the reuse flag.
 */
#include "session/session_calls.h"

// Nothing navigates, reloads, reformats or shows a status line yet.
void navigate_to_target(session *, pending_handler_fn, const char *, const char *, frame_data *, int, int, int, int) {}
void navigate_to(session *, const char *) {}
void history_back(session *) {}
void reload_session(session *, int) {}
void reformat_frame_tree(frame_data *) {}
void update_status_text(session *) {}
void redraw_title_and_status(session *) {}
char *current_page_url(session *, char *, int) { return nullptr; }
char *current_link_url(session *, char *, int) { return nullptr; }

// The dump's formatting still lives in the old frames unit.
formatted_document *get_formatted_document(frame_data *frame, objreq *request, const char *url,
                                           const format_options *options);
formatted_document *get_formatted_document(frame_data *frame, objreq *request, const char *url,
                                           const format_options *options, int *reused) {
    // The older overload cannot report reuse, so the answer is 0 every time.
    if (reused) *reused = 0;
    // The pointer's four-parameter type selects the older overload, so this cannot end up calling
    // itself.
    formatted_document *(*old_entry)(frame_data *, objreq *, const char *, const format_options *) =
        get_formatted_document;
    return old_entry(frame, request, url, options);
}
