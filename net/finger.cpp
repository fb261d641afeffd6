/*
 * Sends one query line to the host of a URL and stores whatever comes back in the document cache.
 * Control runs through callbacks: connecting leads to sending the query, then to a receive step
 * that re-arms itself until the peer closes. The connection's position is both the write offset
 * for the next fragment and the final length of the document.
 */
#include "net/finger.h"

#include <cstdint>

#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"

namespace {

void finger_end(connection *c) {
    if (c->state == state_ok && c->cached) {
        cut_cached_document(c->cached, c->position, 1);
        c->cached->incomplete = 0;
    }
    abort_connection(c);
}

void finger_received(connection *c, receive_buffer *b) {
    set_connection_timeout(c);
    // The entry is made before the close check, so an answer with no bytes still gets a document.
    if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
        abort_connection_with(c, state_out_of_memory);
        return;
    }
    if (b->close_flag == 2) {
        // The state must be set first: finger_end completes the cache entry only when it finds
        // state_ok.
        set_connection_state(c, state_ok);
        finger_end(c);
        return;
    }
    int n = b->length;
    // Subtracting keeps the test itself from overflowing, as position + n could.
    if (c->position > INT64_MAX - n) {
        abort_connection_with(c, state_too_large_file);
        return;
    }
    c->received += n;
    store_fragment(c->cached, c->position, reinterpret_cast<const char *>(b->data), n);
    c->position += n;
    note_stored_data(c, c->position);
    kill_buffer_data(b, n);
    receive_on_socket(c, c->first_socket, b, finger_received);
    set_connection_state(c, state_transferring);
}

void finger_sent(connection *c) {
    set_connection_timeout(c);
    receive_buffer *b = new_receive_buffer(c);
    b->close_flag = 1;
    receive_on_socket(c, c->first_socket, b, finger_received);
}

void finger_send_request(connection *c) {
    char *t = new_growing_string();
    int l = 0;
    append_text(&t, &l, "/W");
    char *user = url_user_decoded(c->url);
    // "finger://host/joe" asks for joe as "finger://joe@host/" does.
    if (user && !*user) {
        const char *path = get_url_data(c->url);
        if (path) {
            // For the path "joe/?x" the span stops at '?', the slash is trimmed, and "joe"
            // remains.
            size_t n = std::strcspn(path, "?#\001");
            while (n && path[n - 1] == '/') n--;
            mem_free(user);
            user = percent_decoded_copy(path, n);
        }
    }
    for (const char *p = user; p && *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            // A user name must not add lines of its own to the query.
            mem_free(user);
            mem_free(t);
            set_connection_state(c, state_bad_url);
            abort_connection(c);
            return;
        }
    // With joe the line is "/W joe"; without a user it is just "/W".
    if (user && *user) {
        append_char(&t, &l, ' ');
        append_text(&t, &l, user);
    }
    if (user) mem_free(user);
    append_text(&t, &l, "\r\n");
    send_on_socket(c, c->first_socket, t, l, finger_sent);
    mem_free(t);
    set_connection_state(c, state_request_sent);
}

} // namespace

void finger_connection_handler(connection *c) {
    int port = url_port(c->url);
    if (port == -1) {
        abort_connection_with(c, state_internal_error);
        return;
    }
    // The answer is stored from offset zero on each connection, never resumed.
    c->position = 0;
    connect_to_host(c, port, &c->first_socket, finger_send_request);
}
