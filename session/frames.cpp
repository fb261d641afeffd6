/*
 * Creates frame records, detaches documents from them and turns the received start of a resource
 * into a formatted document. The request's fragments are joined, the leading one is copied into a
 * terminated buffer, the kind of source is chosen, and the result is formatted and hung on the
 * frame in place of the one before. Frame and document point at each other, so both links have to
 * change together.
 */
#include "session/frames.h"

#include "core/zivra.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"
#include "net/http_response.h"
#include "net/object_request.h"

namespace {

int frame_id_counter;

bool ends_with_nocase(const char *text, size_t length, const char *suffix) {
    size_t n = std::strlen(suffix);
    return length >= n && !compare_bytes_nocase(text + length - n, suffix, n);
}

// HTML or plain text, from the header's type or else the name's extension.
int source_kind(const cached_document *cd, const char *url) {
    // text/plain and application/octet-stream do not settle the kind: the name's extension then
    // decides, so page.html sent as text/plain is formatted as HTML.
    if (cd->header) {
        char *type = find_header_field(cd->header, "Content-Type", nullptr);
        if (type) {
            bool html = !compare_prefix_nocase(type, "text/html") || !compare_prefix_nocase(type, "application/xhtml");
            bool plain = !compare_prefix_nocase(type, "text/plain") ||
                         !compare_prefix_nocase(type, "application/octet-stream");
            mem_free(type);
            if (html) return format_kind_html;
            if (!plain) return format_kind_plain_text;
        }
    }
    // The query and what follows are cut off first: for a.html?x=1 the length is 6, and the suffix
    // is compared with a.html.
    size_t length = std::strcspn(url, "?#\x01");
    if (ends_with_nocase(url, length, ".html") || ends_with_nocase(url, length, ".htm") ||
        ends_with_nocase(url, length, ".xhtml"))
        return format_kind_html;
    return format_kind_plain_text;
}

} // namespace

frame_data *new_frame_data(session *owner, frame_data *parent) {
    frame_data *f = mem_calloc_record(frame_data);
    f->session = owner;
    f->parent = parent;
    f->id = ++frame_id_counter;
    return f;
}

void clear_frame_data(frame_data *f) {
    if (f->document) {
        f->document->frame = nullptr;
        free_formatted_document(f->document);
        f->document = nullptr;
    }
}

formatted_document *get_formatted_document(frame_data *frame, objreq *request, const char *url,
                                           const format_options *options) {
    cached_document *cd = request ? request->document : nullptr;
    if (!cd) return nullptr;
    join_leading_fragments(cd);
    const char *data = "";
    int length = 0;
    if (!list_empty(cd->fragments)) {
        fragment *first = static_cast<fragment *>(cd->fragments.next);
        // Text that does not begin at offset 0 cannot be formatted yet; the frame keeps the
        // document it has.
        if (first->offset != 0) return nullptr;
        data = first->data;
        length = first->length;
    }
    // The parser wants a NUL after the text.
    char *source = copy_bytes(data, static_cast<size_t>(length));
    formatted_document *d = new_formatted_document(options);
    d->options.kind = source_kind(cd, url ? url : cd->url);
    share_objreq(request, &d->request);
    format_document_source(cd, source, source + length, d, frame && frame->parent);
    mem_free(source);
    if (frame) {
        // The old document is let go once the new one is complete.
        if (frame->document) clear_frame_data(frame);
        frame->document = d;
        d->frame = frame;
    }
    return d;
}
