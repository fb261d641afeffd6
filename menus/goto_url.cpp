/*
 * Asks for a URL in an input box and, on OK, sends the session to the text entered.
 */
#include "menus/goto_url.h"

#include "core/ui_texts.h"
#include "menus/dialog_histories.h"
#include "session/navigation.h"
#include "terminal/input_box.h"
#include "terminal/terminal.h"

// The session returns as the untyped pointer that goto_url_dialog gave the box.
static void goto_url_ok(void *ses, char *text) { navigate_to(static_cast<session *>(ses), text); }

void goto_url_dialog(session *ses, const char *default_text) {
    input_field_dialog(ses->term, nullptr, text_ref(T_GO_TO_URL), text_ref(T_ENTER_URL), ses, &url_history, 4096,
                       default_text, 0, 0, nullptr, text_ref(T_OK), goto_url_ok, text_ref(T_CANCEL), nullptr, nullptr);
}
