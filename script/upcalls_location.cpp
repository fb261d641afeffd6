// The parts of the window's current URL, as location's members read them.
#include <algorithm>
#include <cstring>

#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/upcalls_navigation.h"
#include "session/frames.h"
#include "session/session.h"

namespace {

constexpr int url_buffer_size = 1024;

// The session's current URL (without POST data, at most 1023 bytes) with
// the anchor the page was opened at, in a new buffer, or null without a
// current entry.
char *current_url(frame_data *f) {
    // A context made without a frame (code checked on its own) has no page.
    if (!f) return nullptr;
    char *buffer = static_cast<char *>(mem_alloc(url_buffer_size));
    if (!f->session || !current_page_url(f->session, buffer, url_buffer_size)) {
        mem_free(buffer);
        return nullptr;
    }
    const location *l = reinterpret_cast<const location *>(f->session->history.next);
    if (l->fragment && !std::strchr(buffer, '#')) {
        size_t used = std::strlen(buffer);
        size_t room = url_buffer_size - 1 - used;
        if (room) {
            buffer[used++] = '#';
            size_t n = std::min(std::strlen(l->fragment), room - 1);
            std::memcpy(buffer + used, l->fragment, n);
            buffer[used + n] = 0;
        }
    }
    return buffer;
}

// The data part of the URL, or null.
const char *data_part(const char *url, int *length) {
    const char *data = nullptr;
    *length = 0;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, length,
                  nullptr))
        return nullptr;
    return data;
}

enum part { part_pathname, part_search, part_hash };

char *data_piece(frame_data *f, part which) {
    char *url = current_url(f);
    if (!url) return nullptr;
    int length;
    const char *data = data_part(url, &length);
    char *out = nullptr;
    if (data) {
        const char *end = data + std::strlen(data);
        // The query ends where the fragment begins; a '?' inside the
        // fragment is part of it.
        const char *hash = std::strchr(data, '#');
        const char *before_hash = hash ? hash : end;
        const char *question = std::find(data, before_hash, '?');
        if (question == before_hash) question = nullptr;
        if (which == part_pathname) {
            out = copy_bytes(data, static_cast<size_t>((question ? question : before_hash) - data));
        } else if (which == part_search) {
            if (question) out = copy_bytes(question, static_cast<size_t>(before_hash - question));
        } else if (hash) {
            out = copy_text(hash + 1);
        }
    }
    mem_free(url);
    return out;
}

} // namespace

char *js_upcall_get_location(frame_data *f) { return current_url(f); }

char *js_upcall_get_location_protocol(frame_data *f) {
    char *url = current_url(f);
    if (!url) return nullptr;
    int scheme_length = 0;
    char *out = nullptr;
    if (!split_url(url, &scheme_length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr))
        out = copy_bytes(url, static_cast<size_t>(scheme_length + 1));
    mem_free(url);
    return out;
}

char *js_upcall_get_location_port(frame_data *f) {
    char *url = current_url(f);
    if (!url) return nullptr;
    char *out = url_port_text(url);
    mem_free(url);
    if (out && !*out) {
        mem_free(out);
        out = nullptr;
    }
    return out;
}

char *js_upcall_get_location_hostname(frame_data *f) {
    char *url = current_url(f);
    if (!url) return nullptr;
    char *out = url_host(url);
    mem_free(url);
    return out ? out : copy_text("");
}

char *js_upcall_get_location_host(frame_data *f) {
    char *url = current_url(f);
    if (!url) return nullptr;
    const char *host = nullptr;
    int host_length = 0, port_length = 0;
    const char *port = nullptr;
    char *out = nullptr;
    if (!split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, &host, &host_length, &port, &port_length, nullptr,
                   nullptr, nullptr)) {
        if (!host) out = copy_text("");
        else out = copy_bytes(host, static_cast<size_t>(port_length ? host_length + 1 + port_length : host_length));
    }
    mem_free(url);
    return out;
}

char *js_upcall_get_location_pathname(frame_data *f) { return data_piece(f, part_pathname); }
// Pages build addresses as `page + location.search + location.hash`: a URL
// without a query or a fragment gives an empty text for them, not no text
// (which a script reads as "undefined" and would put into the address).
char *empty_when_absent(frame_data *f, char *piece) {
    if (piece) return piece;
    char *url = current_url(f);
    if (!url) return nullptr;
    mem_free(url);
    return copy_text("");
}

char *js_upcall_get_location_search(frame_data *f) { return empty_when_absent(f, data_piece(f, part_search)); }
char *js_upcall_get_location_hash(frame_data *f) { return empty_when_absent(f, data_piece(f, part_hash)); }
