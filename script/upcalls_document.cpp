/*
 * Answers what scripts ask about their document and browser: title, modification date, navigator
 * texts, referrer and window name. Texts are returned as new copies, with null where the frame or
 * the value is missing. A title set by a script travels from UTF-8 to the terminal's code page, is
 * stored in the formatted document and again in the script's state, and then the frame is redrawn.
 * The user's settings for a fake user agent and for the referrer decide what scripts are told.
 */
#include "script/upcalls_document.h"

#include <cstring>

#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/frame_scripts.h"
#include "script/script_ids.h"
#include "script/script_text.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/view_calls.h"

namespace {

// The number alone, as navigator.appVersion gives it.
const char *version_number() {
    // Returns a pointer into the version text, which must not be freed. A text such as "Zivra 1.2"
    // gives "1.2"; one without a space is returned whole.
    const char *v = zivra_version_text;
    const char *space = std::strchr(v, ' ');
    return space ? space + 1 : v;
}

char *converted(const char *text, int from, int to) {
    return convert_text(xlat_table_for(from, to), text, static_cast<int>(std::strlen(text)), nullptr);
}

// Cuts the URL at the marker that precedes form data, so the posted data is not handed to the
// script.
char *until_post_data(const char *url) {
    const char *post = std::strchr(url, post_marker);
    return copy_bytes(url, post ? static_cast<size_t>(post - url) : std::strlen(url));
}

} // namespace

// The title of the script's own document, not of the frame the cursor is in.
char *js_upcall_get_title(frame_data *f) {
    if (!f || !f->document) return nullptr;
    return utf8_from_terminal(f->document->title ? f->document->title : "", f);
}

// Takes ownership of the title and frees it on every path, including the one without a document.
void js_upcall_set_title(frame_data *f, char *title) {
    if (!title) return;
    formatted_document *d = f ? f->document : nullptr;
    if (!d) {
        mem_free(title);
        return;
    }
    strip_control_chars(title);
    if (d->title) mem_free(d->title);
    d->title = converted(title, codepage_utf8, d->options.terminal_code_page);
    // Formatting the page again (after document.write, or as more of it
    // arrives) takes the title from the source; the script's one stays.
    if (f->script) {
        // The script state gets a copy of its own: the document's title is freed when the next one
        // is set, and a shared block would then be freed twice.
        if (f->script->assigned_title) mem_free(f->script->assigned_title);
        f->script->assigned_title = copy_text(d->title);
    }
    // A page with a script's title is formatted anew, never taken from the cache.
    d->no_cache = 1;
    mem_free(title);
    redraw_frame(f);
}

char *js_upcall_document_last_modified(frame_data *f, int32_t document_id) {
    frame_data *of = jsint_find_document(document_id);
    // The asking frame and the document asked about may differ; the date is given only if both are
    // on the same host.
    if (!f || !of || !jsint_same_host(f, of)) return nullptr;
    if (!of->loading_request || !of->loading_request->document) return nullptr;
    const char *modified = of->loading_request->document->last_modified;
    return modified ? copy_text(modified) : nullptr;
}

char *js_upcall_get_useragent(frame_data *) {
    // A configured user agent replaces the whole text. Otherwise version "1.2" on system "Linux"
    // gives "Zivra (1.2; Linux)".
    if (*fake_useragent) return copy_text(fake_useragent);
    char *text = copy_text("Zivra (");
    concat_text(&text, version_number());
    concat_text(&text, "; ");
    concat_text(&text, system_description);
    concat_text(&text, ")");
    return text;
}

char *js_upcall_get_appname(void) { return copy_text(*fake_useragent ? fake_useragent : "Zivra"); }
char *js_upcall_get_appcodename(void) { return js_upcall_get_appname(); }

char *js_upcall_get_appversion(void) {
    if (*fake_useragent) return copy_text(fake_useragent);
    char *text = copy_text(version_number());
    concat_text(&text, " (");
    concat_text(&text, system_description);
    concat_text(&text, ")");
    return text;
}

// Follows the http_referer setting: 1 gives the session's current page, 2 the configured text, 3
// the referrer of the frame's own request. Other settings, and a missing URL, give an empty
// string; null is kept for a missing frame.
char *js_upcall_get_referrer(frame_data *f) {
    if (!f) return nullptr;
    switch (http_referer) {
    case 1: {
        char buffer[1024];
        if (f->session && current_page_url(f->session, buffer, sizeof buffer)) return copy_text(buffer);
        return copy_text("");
    }
    case 2: return copy_text(fake_referer);
    case 3:
        if (f->loading_request && f->loading_request->referrer) return until_post_data(f->loading_request->referrer);
        return copy_text("");
    default: return copy_text("");
    }
}

char *js_upcall_get_window_name(frame_data *f) {
    if (!f || !f->loc || !f->loc->frame_name) return nullptr;
    return copy_text(f->loc->frame_name);
}

void js_upcall_document_clear(frame_data *) {}
