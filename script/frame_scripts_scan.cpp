// Finding a page's SCRIPT elements in its source, one per call, in order.
#include <cstring>

#include "core/options.h"
#include "format/formatted_document.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/frame_scripts.h"
#include "script/script_bindings.h"
#include "session/frames.h"
#include "session/subresources.h"

namespace {

// The parser decodes attribute values with the current options; the page's
// own code page must decide while the scan runs.
struct options_scope {
    format_options *saved;
    // The parser reads its options through the global parse_options, so the swap lasts as long as
    // this object lives and is undone on every return path of the scan.
    explicit options_scope(format_options *o) : saved(parse_options) { parse_options = o; }
    ~options_scope() { parse_options = saved; }
};

// The name points into the page source and has no terminating zero, so the length must match
// exactly: SCRIPTS with length 7 does not pass for SCRIPT.
bool name_is(const char *name, int length, const char *want) {
    int n = static_cast<int>(std::strlen(want));
    return length == n && !compare_bytes_nocase(name, want, n);
}

// Gives the start of the closing tag, or the end of the source when there is none. The tag text is
// 8 bytes long, so a '<' with fewer bytes behind it cannot begin one and the search stops there.
const char *script_text_end(const char *p, const char *end) {
    for (const char *q = p; q < end; q++) {
        if (*q != '<') continue;
        if (end - q < 8) return end;
        if (!compare_bytes_nocase(q, "</SCRIPT", 8)) return q;
    }
    return end;
}

} // namespace

// Queues at most one script per call. Each call reads the source again from its start and passes
// by the elements that end before script_scan_position, which is an offset into that source. The
// value -1 means the scan is finished, and later calls then queue nothing.
void jsint_scan_scripts(frame_data *f) {
    if (!enable_javascript || !f->loading_request || !f->loading_request->document || !f->document) return;
    char *ws = nullptr, *we = nullptr;
    const char *start, *end;
    // Source rewritten by document.write takes precedence over the received bytes, and all offsets
    // below count in whichever of the two was chosen.
    if (jsint_get_written_source(f, &ws, &we)) {
        start = ws;
        end = we;
    } else if (get_received_data(f->loading_request, &start, &end)) {
        return;
    }
    options_scope scope(&f->document->options);
    char *onload = nullptr;
    const char *p = start;
    for (;;) {
        while (p < end && *p != '<') p++;
        if (p >= end || f->script_scan_position < 0) {
            // The onload handler is queued only once the end of the source is reached, so it comes
            // after the page's scripts.
            if (onload && f->script_scan_position != -1)
                script_enqueue(f, onload, static_cast<int>(std::strlen(onload)), -1, -1, -1, nullptr);
            if (onload) mem_free(onload);
            f->script_scan_position = -1;
            return;
        }
        // Comments are skipped whole, so a SCRIPT tag inside one is not found.
        if (end - p >= 2 && (p[1] == '!' || p[1] == '?')) {
            p = skip_html_comment(p, end);
            continue;
        }
        const char *name, *attributes, *after;
        int name_length;
        if (parse_tag(p, end, &name, &name_length, &attributes, &after)) {
            // What does not parse as a tag is stepped over by one byte, otherwise the loop would
            // meet the same '<' forever.
            p++;
            continue;
        }
        p = after;
        // The first onload found on a BODY or IMG wins. Earlier calls freed their copy, but since
        // every call rereads the source, the last one finds it again.
        if (!onload && (name_is(name, name_length, "BODY") || name_is(name, name_length, "IMG"))) {
            onload = attribute_value(attributes, "onload");
            continue;
        }
        // With the position at 120, a SCRIPT whose opening tag ends at 40 was dealt with before
        // and is passed by.
        if (!name_is(name, name_length, "SCRIPT") || f->script_scan_position > p - start) continue;
        const char *code = nullptr, *code_end = nullptr;
        if (char *src = attribute_value(attributes, "src")) {
            char *url = f->document->base_url ? resolve_relative_url(f->document->base_url, src) : nullptr;
            mem_free(src);
            if (!url) continue;
            subresource *entry = request_subresource(f->document, url);
            mem_free(url);
            if (!entry || !entry->request) continue;
            // The external script is still loading. The position stays where it is, so the next
            // call comes back to this same element and the order of scripts is kept.
            if (entry->request->state >= 0) {
                if (onload) mem_free(onload);
                return;
            }
            // An external script that gave no data or an empty text is passed by, and the text
            // inside its element is not run in its place.
            if (get_received_data(entry->request, &code, &code_end) || code == code_end) continue;
        }
        const char *text_end = script_text_end(p, end);
        const char *t = text_end;
        while (t < end && *t != '>') t++;
        if (t < end) t++;
        // The position must move on before script_enqueue, which may rewrite the source. In a
        // source of 200 bytes with the closing tag ending at 120, the position becomes 120 and
        // write_pos, counted back from the end, 80. An unclosed element gives 200 and 0.
        f->script_scan_position = static_cast<int>(t - start);
        if (!code) {
            code = p;
            code_end = text_end;
        }
        // Copies: queuing may rewrite the source the pointers are in.
        int write_pos = static_cast<int>(end - t);
        char *copy = copy_bytes(code, static_cast<size_t>(code_end - code));
        if (onload) mem_free(onload);
        script_enqueue(f, copy, static_cast<int>(code_end - code), write_pos, -1, -1, nullptr);
        mem_free(copy);
        return;
    }
}
