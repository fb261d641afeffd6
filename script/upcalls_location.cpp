// The parts of a window's address, as location's members read them.
#include <algorithm>
#include <cstring>

#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/upcalls_navigation.h"
#include "session/frames.h"
#include "session/session.h"

namespace {

constexpr int url_buffer_size = 1024;

// The frame's address (without POST data, at most 1023 bytes) with the
// anchor its page was opened at, in a new buffer, or null without one: the
// session's current URL for the window's top frame, a frame's own address
// for a frame of a frameset.
char *current_url(frame_data *f) {
    // A context made without a frame (code checked on its own) has no page.
    if (!f || !f->session) return nullptr;
    char *buffer = static_cast<char *>(mem_alloc(url_buffer_size));
    const location *l;
    if (f->parent && f->loc && f->loc->url) {
        l = f->loc;
        size_t n = std::min(std::strcspn(l->url, "\x01"), static_cast<size_t>(url_buffer_size - 1));
        std::memcpy(buffer, l->url, n);
        buffer[n] = 0;
    } else if (current_page_url(f->session, buffer, url_buffer_size)) {
        l = reinterpret_cast<const location *>(f->session->history.next);
    } else {
        mem_free(buffer);
        return nullptr;
    }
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
            // The path as a page writes it, from the '/' behind the host.
            out = copy_text(*data == '/' ? "" : "/");
            char *path = copy_bytes(data, static_cast<size_t>((question ? question : before_hash) - data));
            concat_text(&out, path);
            mem_free(path);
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
