/*
 * Opens the prompts for searching forward and backward in a session. Both entry points go through
 * one helper, which hands the session to the input box as its data; an accept handler casts that
 * pointer back and starts the search.
 */
#include "menus/view_dialogs.h"

#include "core/translations.h"
#include "core/ui_texts.h"
#include "menus/dialog_histories.h"
#include "session/session.h"
#include "session/view_search.h"
#include "terminal/input_box.h"

namespace {

void search_ok(void *ses, char *text) { search_forward_ok(static_cast<session *>(ses), text); }
void search_back_ok(void *ses, char *text) { search_backward_ok(static_cast<session *>(ses), text); }

// Both directions share text_search_history, whichever title and handler are given.
void open_search(session *ses, int title, void (*ok)(void *, char *)) {
    input_field_dialog(ses->term, nullptr, text_ref(title), text_ref(T_SEARCH_FOR_TEXT), ses, &text_search_history,
                       4096, "", 0, 0, nullptr, text_ref(T_OK), ok, text_ref(T_CANCEL), nullptr, nullptr);
}

}  // namespace

void search_dialog(session *ses, frame_data *, void *) { open_search(ses, T_SEARCH, search_ok); }
void search_backward_dialog(session *ses, frame_data *, void *) { open_search(ses, T_SEARCH_BACKWARD, search_back_ok); }
