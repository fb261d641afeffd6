/*
 * Turns a state code into a translated message, trying the connection states first, then system
 * errors, then the unknown-error text. System texts are looked up once per code and kept in a
 * list, so later calls reuse them until free_system_error_texts empties it.
 */
#include "session/state_messages.h"

#include <cstring>

#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "net/connection_state.h"

namespace {

struct system_error_text {
    system_error_text *next;
    system_error_text *prev;
    int code;
    char *text;
};

list_head system_error_texts = {&system_error_texts, &system_error_texts};

const char *system_error_message(int code) {
    system_error_text *e;
    foreach (system_error_text, e, system_error_texts)
        if (e->code == code) return e->text;
    char buffer[256];
    // The returned pointer may lead into buffer, which ends with this call, so the list keeps a
    // copy.
    const char *text = strerror_r(-code, buffer, sizeof buffer);
    e = mem_calloc_record(system_error_text);
    e->code = code;
    e->text = copy_text(text);
    add_to_list(system_error_texts, e);
    return e->text;
}

} // namespace

const char *state_text_for_code(terminal *term, int code) {
    int n = connection_state_text_number(code);
    if (n) return translate_text(text_ref(n), term);
    // Both bounds are exclusive: -2 asks the system about error 2, while -999 falls through to the
    // unknown-error text.
    if (code < 0 && code > -999) return translate_text(system_error_message(code), term);
    return translate_text(text_ref(T_UNKNOWN_ERROR), term);
}

void free_system_error_texts(void) {
    while (!list_empty(system_error_texts)) {
        system_error_text *e = static_cast<system_error_text *>(system_error_texts.next);
        del_from_list(e);
        mem_free(e->text);
        mem_free(e);
    }
}
