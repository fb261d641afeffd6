// Loading pages and moving in the history on a script's request, with the
// question first when the user wants to confirm what scripts do.
#include "script/upcalls_navigation.h"

#include <cstdio>
#include <cstring>

#include "core/config_files.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/builtin_browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/builtin_timers.h"
#include "script/frame_scripts.h"
#include "script/script_ids.h"
#include "script/script_values.h"
#include "script/upcalls_dialogs.h"
#include "session/cmdline_codec.h"
#include "session/frames.h"
#include "session/link_menu.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/view_state.h"
#include "terminal/message_box.h"

namespace {

// The frame's script when the request can still be answered; the request
// is then this side's to free.
frame_data *take_request(upcall_record *r) {
    frame_data *f = word_pointer<frame_data>(r->first);
    if (!f->script || !f->session) return nullptr;
    clear_pending_upcall(f->script->context, 0);
    return f;
}

void resume(frame_data *f) { js_downcall_resume(f->script->context); }

// Resumes the script that asked, when the frame still runs it.
void resume_answered(script_dialog_answer *a, frame_data *f) {
    if (f && f->script && f->script->context->serial == a->serial) js_downcall_resume(f->script->context);
}

const char *frame_url(frame_data *f) { return f->loc ? f->loc->url : nullptr; }

bool is_local_url(const char *url) { return !compare_prefix_nocase(url, "file:"); }

// A frame of a frameset: the URL given to its location goes into it, not
// over the whole window.
void open_or_navigate(session *ses, const char *url, int new_window, frame_data *into = nullptr) {
    if (new_window && new_window_possible(ses->term)) {
        if (ses->download_url) mem_free(ses->download_url);
        ses->download_url = copy_text(url);
        start_new_window(ses->term, reinterpret_cast<void *>(jsint_new_window_callback), ses);
    } else if (into && into->parent && into->session == ses) {
        navigate_to_target(ses, nullptr, url, "_self", into, -1, 0, 0, 0);
    } else {
        navigate_to(ses, url);
    }
}

// The frame a request's URL goes to: the one whose location the script
// named, when the script may see it, or the window's top frame, which any
// of its pages may send elsewhere as a link to _top may; none when it is
// gone.
frame_data *target_of(frame_data *f, int32_t target) {
    if (!target) return f->parent ? nullptr : f;
    int type = jsint_type_of_id(target);
    if ((type == 1 || type == 2) && f->session && jsint_find_document(target) == f->session->top_frame)
        return f->session->top_frame;
    return jsint_frame_seen_by(f, target);
}

int history_length(session *ses) {
    int n = 0;
    location *l;
    foreach (location, l, ses->history) n++;
    return n;
}

} // namespace

void js_upcall_goto_url(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("js_upcall_goto_url called with NULL pointer\n");
    frame_data *f = take_request(r);
    if (!f) return;
    session *ses = f->session;
    int new_window = static_cast<int>(r->second);
    char *text = word_pointer<char>(r->third);
    int32_t target_id = static_cast<int32_t>(r->fourth);
    frame_data *into = target_of(f, target_id);
    if (!text || (target_id && !into)) {
        if (text) js_mem_free(text);
        js_mem_free(r);
        resume(f);
        return;
    }
    const char *base = frame_url(f);
    char *url = base ? resolve_relative_url(base, text) : copy_text(text);
    js_mem_free(text);
    js_mem_free(r);
    // A remote page may not send its script where none of its links could
    // go: to the user's own files.
    if (url && base && !is_local_url(base) && is_local_url(url)) {
        mem_free(url);
        url = nullptr;
    }
    if (!url) {
        resume(f);
        return;
    }
    if (javascript_manual_confirmation) {
        char buffer[1024];
        // Going to the page already shown is no navigation to ask about.
        const char *shown = into && into->parent ? frame_url(into) : current_page_url(ses, buffer, sizeof buffer);
        if (shown && base && !std::strcmp(shown, url)) {
            mem_free(url);
            resume(f);
            return;
        }
        script_dialog_answer *a = new_script_dialog_answer(f);
        a->url = url;
        a->extra = new_window;
        a->target = into && into->parent ? jsint_frame_window_id(into) : 0;
        message_box(ses->term, owned_blocks_make(url, a, nullptr), text_ref(T_GO_TO_URL), 0x81,
                    text_ref(new_window ? T_JAVASCRIPT_IS_ATTEMPTING_OPEN_A_NEW : T_JAVASCRIPT_IS_ATTEMPTING_TO_GO_TO_URL),
                    " \"", url, "\".", nullptr, a, 3, text_ref(T_ALLOW), jsint_dialog_goto_allow, 1,
                    text_ref(T_REJECT), jsint_dialog_goto_reject, 2, text_ref(T_KILL_SCRIPT),
                    jsint_dialog_kill_script, 0);
        return;
    }
    open_or_navigate(ses, url, new_window, into);
    // The navigation may have replaced the frame's script already.
    if (f->script) resume(f);
    mem_free(url);
}

void jsint_dialog_goto_allow(void *data) {
    script_dialog_answer *a = static_cast<script_dialog_answer *>(data);
    frame_data *f = jsint_find_document(a->document_id);
    if (!f || !f->session) return;
    frame_data *into = a->target ? jsint_find_document(a->target) : nullptr;
    if (a->target && !into) {
        resume_answered(a, f);
        return;
    }
    open_or_navigate(f->session, a->url, a->extra, into);
    resume_answered(a, f);
}

void jsint_dialog_goto_reject(void *data) {
    script_dialog_answer *a = static_cast<script_dialog_answer *>(data);
    resume_answered(a, jsint_find_document(a->document_id));
}

void jsint_new_window_callback(terminal *term, new_window_open_fn open, session *ses) {
    if (!ses->download_url) return;
    char *encoded = encode_cmdline_arg(ses->download_url);
    open(term, program_path, encoded);
    mem_free(encoded);
}

void js_upcall_goto_history(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("Hele, tyhle prasarny si zkousej na nekoho jinyho, jo?!\n");
    int delta = static_cast<int>(r->second);
    char *text = word_pointer<char>(r->third);
    if (!delta && !text) internal_error("Tak tohle na mne nezkousej, bidaku!\n");
    if (delta && text) internal_error("Ta sedla!\n");
    frame_data *f = take_request(r);
    if (!f) return;
    session *ses = f->session;
    if (delta > 0) {
        js_mem_free(r);
        resume(f);
        return;
    }
    int steps = -1, index = 0;
    char *target = nullptr;
    location *l;
    foreach (location, l, ses->history) {
        if ((delta < 0 && index == -delta) || (!delta && l->url && !std::strcmp(l->url, text))) {
            steps = index;
            target = copy_text(l->url ? l->url : "");
            break;
        }
        index++;
    }
    if (text) js_mem_free(text);
    js_mem_free(r);
    if (!target) {
        resume(f);
        return;
    }
    if (javascript_manual_confirmation) {
        script_dialog_answer *a = new_script_dialog_answer(f);
        a->url = target;
        a->extra = steps;
        char *step_text = static_cast<char *>(mem_alloc(16));
        std::snprintf(step_text, 16, " (-%d) ", steps);
        message_box(ses->term, owned_blocks_make(target, a, step_text, nullptr), text_ref(T_GOTO_HISTORY), 0x81,
                    text_ref(T_JAVASCRIPT_IS_ATTEMPTING_TO_GO_INTO), step_text, text_ref(T_TO_URL), " \"", target,
                    "\".", nullptr, a, 3, text_ref(T_ALLOW), jsint_dialog_history_allow, 1, text_ref(T_REJECT),
                    jsint_dialog_goto_reject, 2, text_ref(T_KILL_SCRIPT), jsint_dialog_kill_script, 0);
        return;
    }
    mem_free(target);
    if (steps >= 1) go_back_steps(ses->term, reinterpret_cast<void *>(static_cast<intptr_t>(steps)), ses);
    else resume(f);
}

void jsint_dialog_history_allow(void *data) {
    script_dialog_answer *a = static_cast<script_dialog_answer *>(data);
    frame_data *f = jsint_find_document(a->document_id);
    if (!f || !f->session) return;
    if (history_length(f->session) <= a->extra || a->extra == 0) {
        resume_answered(a, f);
        return;
    }
    go_back_steps(f->session->term, reinterpret_cast<void *>(static_cast<intptr_t>(a->extra)), f->session);
}

int js_upcall_get_history_length(frame_data *f) {
    return f && f->session ? history_length(f->session) : 0;
}
