// The download file-name question, until the main menu brings its own.
#include <sys/stat.h>

#include <cstring>

#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "menus/dialog_histories.h"
#include "menus/main_menu.h"
#include "session/downloads.h"
#include "session/session.h"
#include "terminal/dialog.h"
#include "terminal/input_box.h"
#include "terminal/message_box.h"

namespace {

// Asks where to save a download and hands the chosen name to the caller's ok function. The first
// question proposes the download directory plus a name taken from the URL. An answer that clashes
// with an active download or an existing file leads to a second question: overwrite, cancel or
// rename, where rename starts over. Each dialog carries its own name_question copy among its owned
// blocks.
struct name_question {
    session *ses;
    char *url;   // in the same owned blocks
    char *name;  // the answer, once there is one
    void (*ok)(session *, const char *);
    void (*cancel)(session *);
};

// The assignment copies the session and callbacks; the strings are then duplicated so that the
// copy shares none with q.
name_question *copy_question(const name_question *q, const char *name) {
    name_question *c = mem_calloc_record(name_question);
    *c = *q;
    c->url = copy_text(q->url);
    c->name = name ? copy_text(name) : nullptr;
    return c;
}

void overwrite(void *data) {
    name_question *q = static_cast<name_question *>(data);
    q->ok(q->ses, q->name);
}

void cancelled(void *data) {
    name_question *q = static_cast<name_question *>(data);
    // The cancel callback may be null; ok is called without such a test and must be given.
    if (q->cancel) q->cancel(q->ses);
}

void rename_file(void *data) {
    name_question *q = static_cast<name_question *>(data);
    // The proposal is built from the URL again, so the rejected name is not kept.
    ask_download_file_name(q->ses, q->url, q->ok, q->cancel);
}

void name_given(void *data, char *text) {
    name_question *q = static_cast<name_question *>(data);
    int active = download_writes_file(q->ses->term, text);
    if (!active) {
        // The expanded path serves only the existence test; ok receives the text as typed.
        char *path = expand_download_name(q->ses->term, text);
        struct stat st;
        int exists = !stat(path, &st);
        mem_free(path);
        if (!exists) {
            q->ok(q->ses, text);
            return;
        }
    }
    name_question *c = copy_question(q, text);
    char *shown = copy_text(text);
    // Only the displayed copy is stripped; c->name keeps the exact answer for overwrite.
    strip_control_chars(shown);
    message_box(q->ses->term, owned_blocks_make(c->url, c->name, c, shown, nullptr), text_ref(T_FILE_ALREADY_EXISTS),
                ALIGN_CENTER | ALIGN_PIECES, text_ref(T_FILE), " ", shown, " ",
                text_ref(active ? T_ALREADY_EXISTS_AS_AN_ACTIVE_DOWNLOAD : T_ALREADY_EXISTS), " ",
                text_ref(T_DO_YOU_WISH_TO_OVERWRITE_IT), nullptr, c, 3, text_ref(T_OVERWRITE), overwrite, BUTTON_ENTER,
                text_ref(T_CANCEL), cancelled, BUTTON_ESCAPE, text_ref(T_RENAME), rename_file, 0);
}

}  // namespace

void ask_download_file_name(session *ses, const char *url, void (*ok)(session *, const char *),
                            void (*cancel)(session *)) {
    // Without a terminal nothing is asked, and neither callback runs.
    if (!ses->term) return;
    char *text = copy_text(download_dir);
    size_t n = strlen(text);
    // "/tmp" gains a slash, "/tmp/" does not, and an empty directory leaves the bare name.
    if (n && text[n - 1] != '/') concat_text(&text, "/");
    char *name = download_name_from_url(url);
    concat_text(&text, name);
    mem_free(name);
    name_question base{ses, const_cast<char *>(url), nullptr, ok, cancel};
    name_question *q = copy_question(&base, nullptr);
    input_field_dialog(ses->term, owned_blocks_make(q->url, q, text, nullptr), text_ref(T_DOWNLOAD),
                       text_ref(T_SAVE_TO_FILE), q, &download_history, 4096, text, 0, 0, nullptr, text_ref(T_OK),
                       name_given, text_ref(T_CANCEL), cancelled, nullptr);
}
