/*
 * Decides whether a terminal closes at once or after a question, and words that question by what
 * closing would end. Closing goes through the deferred queue on every path, so the terminal still
 * exists while the current caller finishes.
 */
#include "session/exit_request.h"

#include "core/event_loop.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "session/downloads.h"
#include "session/session.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

namespace {

// In a circular list both ends of the head meet when it holds one entry or none, so they differ
// only from two terminals up.
bool other_terminals(terminal *) { return terminals.next != terminals.prev; }

void exit_yes(void *ses) { close_terminal_deferred(static_cast<session *>(ses)); }

void exit_no(void *ses) { static_cast<session *>(ses)->exit_question_open = 0; }

} // namespace

void ask_exit(session *ses) {
    ses->exit_question_open = 1;
    int text = T_DO_YOU_REALLY_WANT_TO_EXIT_ZIVRA;
    if (!other_terminals(ses->term) && downloads_in_progress())
        text = T_DO_YOU_REALLY_WANT_TO_EXIT_ZIVRA_AND;
    else if (graphics_mode && other_terminals(ses->term))
        text = T_DO_YOU_REALLY_WANT_TO_CLOSE_WINDOW;
    message_box(ses->term, nullptr, text_ref(T_EXIT_ZIVRA), 1, text_ref(text), ses, 2, text_ref(T_YES), exit_yes, 1,
                text_ref(T_NO), exit_no, 2);
}

void close_terminal_deferred(session *ses) { queue_deferred_call(close_terminal_handler, ses->term); }

void request_exit(terminal *t, int quick, session *ses) {
    if (!ses) {
        queue_deferred_call(close_terminal_handler, t);
        return;
    }
    // A second request while the question is open counts as a yes.
    if (ses->exit_question_open) {
        close_terminal_deferred(ses);
        return;
    }
    if (quick && (other_terminals(t) || !downloads_in_progress())) {
        close_terminal_deferred(ses);
        return;
    }
    ask_exit(ses);
}
