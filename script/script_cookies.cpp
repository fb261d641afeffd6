#include "script/script_cookies.h"

#include <cstring>

#include "net/cookies.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/frame_scripts.h"
#include "script/script_context.h"
#include "session/frames.h"

namespace {

const char *const attribute_names[] = {"expires", "Expires", "EXPIRES", "domain",  "Domain",  "DOMAIN",  "path",
                                       "Path",    "PATH",    "comment", "Comment", "COMMENT", "max-age", "Max-age",
                                       "Max-Age", "MAX-AGE", "version", "Version", "VERSION"};

// An attribute name stands somewhere in [from, to).
bool names_attribute(const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    for (const char *name : attribute_names) {
        size_t l = std::strlen(name);
        for (size_t i = 0; i + l <= n; i++)
            if (!std::memcmp(from + i, name, l)) return true;
    }
    return false;
}

// What is left from p becomes the pending text.
void keep_pending(script_context *c, const char *rest) {
    char *old = c->pending_cookie;
    c->pending_cookie = *rest ? js_copy_text(rest, std::strlen(rest)) : nullptr;
    if (old) js_mem_free(old);
}

} // namespace

void jsint_set_cookies(frame_data *f, int final) {
    // A script run with no page around it has nowhere to keep cookies.
    if (!f) return;
    if (!f->script || !f->script->context) internal_error("jsint_set_cookies called with NULL context.\n");
    script_context *c = f->script->context;
    if (!c->pending_cookie || !f->loading_request) return;
    char *text = copy_text(c->pending_cookie);
    char *p = text;
    for (;;) {
        char *eq = std::strchr(p, '=');
        char *semi = std::strchr(p, ';');
        if (!*p || (!final && !semi)) break;
        if (semi && (!eq || semi < eq)) {
            p = semi + 1;
            continue;
        }
        char *next = semi ? semi + 1 : p + std::strlen(p);
        if (!eq) {
            p = next;
            continue;
        }
        bool incomplete = false;
        while (semi) {
            char *after = semi + 1;
            char *value = std::strchr(after, '=');
            if (!value || !names_attribute(after, value)) break;
            char *own = std::strchr(value, ';');
            if (!own) {
                if (!final) incomplete = true;
                next = value + std::strlen(value);
                break;
            }
            next = own + 1;
            semi = own;
        }
        if (incomplete) break;
        if (*next) next[-1] = 0;
        while (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' ') p++;
        store_cookie_from_header(f->loading_request->url, p);
        p = next;
    }
    // Offsets are the same in the copy and in the pending text.
    keep_pending(c, c->pending_cookie + (p - text));
    mem_free(text);
}

char *js_upcall_get_cookies(frame_data *f) {
    if (!f) return nullptr;
    if (!f->script || !f->script->context) return nullptr;
    script_context *c = f->script->context;
    char *text = nullptr;
    if (f->loading_request) {
        jsint_set_cookies(f, 0);
        const char *url = f->loading_request->url;
        char *host = url_host(url);
        const char *data = get_url_data(url);
        char *path = copy_text("/");
        if (data) concat_text(&path, data);
        bool known = false;
        cookie_domain *d;
        foreach (cookie_domain, d, cookie_domain_list)
            if (cookie_domain_matches(d->domain, host)) known = true;
        if (known) {
            cookie *k = reinterpret_cast<cookie *>(cookie_list.next);
            while (reinterpret_cast<list_head *>(k) != &cookie_list) {
                cookie *next = k->next;
                if (cookie_domain_matches(k->domain, host) && cookie_path_matches(k->path, path)) {
                    if (cookie_is_stale(k)) {
                        del_from_list(k);
                        free_cookie_fields(k);
                        mem_free(k);
                    } else if (!k->secure) {
                        if (text) concat_text(&text, "; ");
                        else text = copy_text("");
                        concat_text(&text, k->name);
                        if (k->value) {
                            concat_text(&text, "=");
                            concat_text(&text, k->value);
                        }
                    }
                }
                k = next;
            }
        }
        mem_free(host);
        mem_free(path);
    }
    if (c->pending_cookie) {
        if (!text) return copy_text(c->pending_cookie);
        concat_text(&text, "; ");
        concat_text(&text, c->pending_cookie);
    }
    return text;
}
