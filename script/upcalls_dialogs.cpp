/*
 * Turns the requests of a waiting script into dialogs and carries the user's choice back to it.
 * Each upcall first claims its record through take_request, converts the engine's texts for the
 * terminal, and opens a box whose buttons share one script_dialog_answer. That answer holds ids,
 * not pointers, because the frame or its script may be gone by the time a button is pressed. The
 * handlers that answer the script look it up again through answered_context and do nothing when it
 * no longer matches. The window-closing request needs no answer and may act without a dialog.
 */
#include "script/upcalls_dialogs.h"

#include <cstring>

#include "core/charsets.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "session/exit_request.h"
#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/builtin_timers.h"
#include "script/frame_scripts.h"
#include "script/script_bindings.h"
#include "script/script_ids.h"
#include "script/script_prompt_history.h"
#include "script/script_text.h"
#include "script/script_values.h"
#include "session/downloads.h"
#include "session/frames.h"
#include "session/session.h"
#include "terminal/dialog.h"
#include "terminal/input_box.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

// The frame must have a script with a context, as both are read without a test; the upcalls make
// sure of the script through take_request.
script_dialog_answer *new_script_dialog_answer(frame_data *f) {
    script_dialog_answer *a = mem_calloc_record(script_dialog_answer);
    // The document id is the frame id shifted up by eight bits with 1 in the low byte: frame 3
    // gives 3 * 256 + 1 = 769. jsint_find_document takes it back to the frame.
    a->document_id = (f->id << 8) | 1;
    a->serial = f->script->context->serial;
    return a;
}

// The frame still runs the script that asked.
static script_context *answered_context(void *data) {
    script_dialog_answer *a = static_cast<script_dialog_answer *>(data);
    frame_data *f = jsint_find_document(a->document_id);
    // The same frame can have a new context by now. Comparing serials keeps an answer meant for
    // the old script from reaching the new one.
    if (!f || !f->script || f->script->context->serial != a->serial) return nullptr;
    return f->script->context;
}

void jsint_dialog_answer_true(void *a) {
    if (script_context *c = answered_context(a)) js_downcall_true(c);
}
void jsint_dialog_answer_false(void *a) {
    if (script_context *c = answered_context(a)) js_downcall_false(c);
}
void jsint_dialog_resume(void *a) {
    if (script_context *c = answered_context(a)) js_downcall_resume(c);
}
void jsint_dialog_answer_string(void *a, char *text) {
    // A null text is answered as an empty string, so the script can tell it from Cancel, which
    // answers null. The conversion goes by the context's owner.
    if (script_context *c = answered_context(a)) js_downcall_engine_string(c, engine_text_from_terminal(text ? text : "", c->owner));
}
// Goes by the document id alone and does nothing once the frame or its script is gone.
void jsint_dialog_kill_script(void *data) {
    frame_data *f = jsint_find_document(static_cast<script_dialog_answer *>(data)->document_id);
    if (f && f->script) jsint_kill_script(f->script->context);
}
// Needs only the frame and its session, not a script, since nothing is answered here.
void jsint_dialog_close_window(void *data) {
    frame_data *f = jsint_find_document(static_cast<script_dialog_answer *>(data)->document_id);
    if (f && f->session) close_terminal_deferred(f->session);
}

// The owner frame when it still has a script to answer; the request is
// then the upcall's to free.
static frame_data *take_request(upcall_record *r) {
    frame_data *f = word_pointer<frame_data>(r->first);
    if (!f->script || !f->session) return nullptr;
    // The context must let go of the record before the upcall frees it, or it would keep a pointer
    // to freed memory. On the null return above nothing is cleared, so the callers return without
    // freeing the record.
    clear_pending_upcall(f->script->context, 0);
    return f;
}

// The message as the terminal shows it: no control bytes but line breaks,
// in the terminal's code page.
static char *dialog_message(frame_data *f, upcall_record *r) {
    char *message = word_pointer<char>(r->second);
    // The record gives up the message here, because the block is freed below while the record
    // lives on until the upcall ends.
    r->second = 0;
    // The length comes from js_text_length because an engine text may contain NUL bytes, where
    // strlen would stop early.
    char *text = message ? terminal_text_from_engine(message, js_text_length(message), f) : copy_text("");
    if (message) js_mem_free(message);
    return text;
}

void js_upcall_confirm(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("js_upcall_confirm called with NULL pointer\n");
    frame_data *f = take_request(r);
    if (!f) return;
    char *text = dialog_message(f, r);
    script_dialog_answer *a = new_script_dialog_answer(f);
    // The text and the answer go to the box as its owned blocks, so they are not freed here. The 3
    // has to match the number of label, handler and flag groups that follow.
    message_box(f->session->term, owned_blocks_make(text, a, nullptr), text_ref(T_QUESTION), 1, text, a, 3,
                text_ref(T_OK), jsint_dialog_answer_true, 1, text_ref(T_CANCEL), jsint_dialog_answer_false, 2,
                text_ref(T_KILL_SCRIPT), jsint_dialog_kill_script, 0);
    js_mem_free(r);
}

// An alert has no result, so its OK button resumes the script instead of answering true as the
// confirm box does.
void js_upcall_alert(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("Alert called with NULL pointer.\n");
    frame_data *f = take_request(r);
    if (!f) return;
    char *text = dialog_message(f, r);
    script_dialog_answer *a = new_script_dialog_answer(f);
    message_box(f->session->term, owned_blocks_make(text, a, nullptr), text_ref(T_ALERT), 1, text, a, 2,
                text_ref(T_OK), jsint_dialog_resume, 3, text_ref(T_KILL_SCRIPT), jsint_dialog_kill_script, 0);
    js_mem_free(r);
}

static void prompt_ok(void *a, char *text) { jsint_dialog_answer_string(a, text); }
// Cancel answers null and the script goes on.
static void prompt_cancel(void *a, char *) {
    if (script_context *c = answered_context(a)) js_downcall_null(c);
}

void js_upcall_get_string(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("js_upcall_get_string called with NULL pointer\n");
    frame_data *f = take_request(r);
    if (!f) return;
    char *message = word_pointer<char>(r->second);
    char *default_text = word_pointer<char>(r->third);
    char *label = message ? terminal_text_from_engine(message, js_text_length(message), f) : copy_text("");
    char *value = default_text ? terminal_text_from_engine(default_text, js_text_length(default_text), f)
                               : copy_text("");
    // The field below is given 4096 bytes, which is 4095 bytes of text and the closing NUL. A
    // default of 5000 bytes is cut to its first 4095.
    if (std::strlen(value) > 4095) value[4095] = 0;
    if (message) js_mem_free(message);
    if (default_text) js_mem_free(default_text);
    script_dialog_answer *a = new_script_dialog_answer(f);
    input_field_dialog(f->session->term, owned_blocks_make(label, value, a, nullptr), text_ref(T_ENTER_STRING), label,
                       a, &script_prompt_history, 4096, value, 0, 0, nullptr, text_ref(T_OK), prompt_ok,
                       text_ref(T_CANCEL), prompt_cancel, text_ref(T_KILL_SCRIPT), jsint_dialog_kill_script, nullptr);
    // Escape is Cancel, as in every other question: it must not end the
    // script, which only the button that says so does.
    window *w = top_window(f->session->term);
    // The top window's data is cast to a dialog only after its handler shows that it is one; any
    // other window on top is left alone.
    if (w && w->handler == dialog_event) {
        dialog_window *dlg = static_cast<dialog_window *>(w->data);
        // Four items are the input field and the three buttons, so index 2 is Cancel and index 3
        // is the kill button. With another layout these indexes would change the wrong items.
        if (dlg->item_count == 4) {
            dlg->items[2].spec->group |= BUTTON_ESCAPE;
            dlg->items[3].spec->group &= ~BUTTON_ESCAPE;
        }
    }
    js_mem_free(r);
}

void js_upcall_close_window(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("js_upcall_close_window called with NULL pointer\n");
    frame_data *f = take_request(r);
    if (!f) return;
    session *ses = f->session;
    if (javascript_manual_confirmation) {
        script_dialog_answer *a = new_script_dialog_answer(f);
        message_box(ses->term, owned_blocks_make(a, nullptr), text_ref(T_EXIT_ZIVRA), 1,
                    text_ref(T_JAVASCRIPT_IS_TRYING_TO_CLOSE_THE), a, 2, text_ref(T_YES), jsint_dialog_close_window,
                    0, text_ref(T_KILL_SCRIPT), jsint_dialog_kill_script, 0);
        js_mem_free(r);
        return;
    }
    // The session was read from the frame earlier, so the record is no longer needed on either
    // path below.
    js_mem_free(r);
    int open_terminals = 0;
    terminal *t;
    foreach (terminal, t, terminals) open_terminals++;
    // Exit is questioned only when this is the sole terminal and downloads are running. With two
    // terminals open, or one and no downloads, the window closes without a question.
    if (open_terminals == 1 && downloads_in_progress()) ask_exit(ses);
    else close_terminal_deferred(ses);
}
