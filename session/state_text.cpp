/*
 * Picks the message for a state code by testing one kind of code after another: system errors,
 * certificate failures, refusals with fixed texts, then the numbered translations. Texts that must
 * be composed or copied are built once and kept in a shared list, so the caller gets a pointer it
 * need not free. Those pointers stay valid until free_system_error_texts runs.
 */
#include "session/state_text.h"

#include <stdio.h>
#include <string.h>

#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "net/connection_state.h"
#include "net/sockets.h"

namespace {

// Each entry is one allocation with its text at the end. text[1] already counts the terminator, so
// sizeof plus the string length is enough room.
struct system_error_text {
    system_error_text *next;
    system_error_text *prev;
    int number;
    const char *base; // the translated text in front, for composed texts
    char text[1];
};

list_head system_error_texts = {&system_error_texts, &system_error_texts};

const char *system_error(int number) {
    system_error_text *e;
    foreach (system_error_text, e, system_error_texts)
        if (e->number == number) return e->text;
    const char *t = strerror(number);
    size_t n = strlen(t);
    e = static_cast<system_error_text *>(mem_alloc(static_cast<long>(sizeof(system_error_text) + n)));
    e->number = number;
    e->base = nullptr;
    memcpy(e->text, t, n + 1);
    add_to_list(system_error_texts, e);
    return e->text;
}

// "SSL error: " and the library's reason, kept per code and per translation
// of its first part.
const char *certificate_error(int code, const char *base, const char *reason) {
    system_error_text *e;
    // base is compared by address and not by content, so each translation gets its own entry. The
    // entry keeps that pointer without copying it.
    foreach (system_error_text, e, system_error_texts)
        if (e->number == code && e->base == base) return e->text;
    size_t b = strlen(base), r = strlen(reason);
    // A 9-character base and a 7-character reason need 9 + 2 + 7 = 18 bytes, and the terminator
    // goes into the byte that text[1] provides.
    e = static_cast<system_error_text *>(mem_alloc(static_cast<long>(sizeof(system_error_text) + b + 2 + r)));
    e->number = code;
    e->base = base;
    memcpy(e->text, base, b);
    memcpy(e->text + b, ": ", 2);
    memcpy(e->text + b + 2, reason, r + 1);
    add_to_list(system_error_texts, e);
    return e->text;
}

// "Proxy refused the connection" and the proxy's status, kept per status.
const char *proxy_refusal(int code, int status) {
    system_error_text *e;
    // The status is not compared: the caller derives it from the code, so the code alone
    // identifies the text.
    foreach (system_error_text, e, system_error_texts)
        if (e->number == code && !e->base) return e->text;
    // The fixed wording takes 38 characters and an int at most 11, so the result fits in 64 bytes
    // and n is the true length.
    char text[64];
    int n = snprintf(text, sizeof text, "Proxy refused the connection (status %d)", status);
    e = static_cast<system_error_text *>(mem_alloc(static_cast<long>(sizeof(system_error_text) + n)));
    e->number = code;
    e->base = nullptr;
    memcpy(e->text, text, static_cast<size_t>(n) + 1);
    add_to_list(system_error_texts, e);
    return e->text;
}

} // namespace

const char *state_text_for_code(terminal *term, int code) {
    // Both ends are included, so the system is asked about numbers 1 to 999.
    if (code >= -999 && code <= -1) return system_error(-code);
    if (const char *reason = tls_certificate_reason(code))
        return certificate_error(code, translate_text(text_ref(T_SSL_ERROR), term), reason);
    if (code == state_redirect_refused) return "Redirect to another kind of URL refused";
    if (int status = proxy_refused_status(code)) return proxy_refusal(code, status);
    if (code == state_smb_login_refused) return "The SMB server refused the login";
    int n = connection_state_text_number(code);
    // A zero from the lookup means that the code has no text of its own.
    return translate_text(text_ref(n ? n : T_UNKNOWN_ERROR), term);
}


void free_system_error_texts(void) { free_list(system_error_text, system_error_texts); }
