#include "script/script_cookies.h"

#include "net/cookies.h"
#include "net/object_request.h"
#include "session/frames.h"

// Each assignment is one cookie with its attributes, as one Set-Cookie line
// of the page's reply would give it.
void jsint_store_script_cookie(frame_data *f, const char *text) {
    if (!f || !text || !f->loading_request) return;
    store_cookie_from_script(f->loading_request->url, text);
}

// What the page's next request would send, less what is kept from scripts.
char *js_upcall_get_cookies(frame_data *f) {
    if (!f || !f->loading_request) return copy_text("");
    return cookie_pairs_for_script(f->loading_request->url);
}
