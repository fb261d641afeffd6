// The second-instance link over a Unix-domain stream socket.  A TCP port on
// the loopback address would let every local user connect and drive the
// browser; the socket sits in a directory of the user's own instead, and
// each connection's peer must be the same user.
#include "app/instance_link.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "session/session_window.h"
#include "terminal/terminal.h"

namespace {

sockaddr_un *instance_address;
socklen_t instance_address_length;
sockaddr_un *accept_buffer;
int listening_socket = -1;

// The socket file this process made: when it stops listening it removes
// that file only, never one that a later instance has put in its place.
struct stat own_endpoint;
int own_endpoint_known;
// Set while a claim that has failed to connect clears the endpoint: only
// then may a socket file that is not ours be taken for a dead instance's.
int connect_failed;

constexpr int claim_attempts = 4;
constexpr int listen_backlog = 100;
constexpr long retry_wait_us = 100000;

// 0 when the directory is a real directory (no symlink) of this user's with
// no access for anyone else, made so when it is missing.
int prepare_private_directory(const char *path) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok ? 0 : -1;
}

// The socket's path into out: 0, or -1 when there is no safe directory or
// the path does not fit a socket address.
int find_endpoint_path(char *out, size_t size) {
    char dir[sizeof(sockaddr_un::sun_path)];
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime && runtime[0] == '/')
        n = snprintf(dir, sizeof dir, "%s/%s", runtime, instance_directory_name);
    else
        n = snprintf(dir, sizeof dir, "/tmp/%s-%u", instance_directory_name, static_cast<unsigned>(geteuid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof dir) return -1;
    if (prepare_private_directory(dir)) return -1;
    n = snprintf(out, size, "%s/%s", dir, instance_socket_name);
    return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

void free_instance_address(void) {
    if (instance_address) mem_free(instance_address);
    instance_address = nullptr;
}

int new_stream_socket(void) { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int peer_is_this_user(int s) {
    struct ucred cred;
    socklen_t l = sizeof cred;
    return getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &l) == 0 && l == sizeof cred && cred.uid == geteuid();
}

void remember_own_endpoint(void) {
    own_endpoint_known = lstat(instance_address->sun_path, &own_endpoint) == 0;
}

void wait_before_retry(void) {
    struct timeval tv = {0, retry_wait_us};
    select(0, nullptr, nullptr, nullptr, &tv);
}

// Listens on the bound socket: -1 in every case, as the first instance.
int start_listening(int s) {
    remember_own_endpoint();
    if (listen(s, listen_backlog) != 0) {
        print_error("ERROR: listen failed: %d", errno);
        clear_instance_endpoint();
        free_instance_address();
        close(s);
        listening_socket = -1;
        return -1;
    }
    if (s >= fd_table_size) {
        // The loop cannot watch it; this process runs on its own.
        clear_instance_endpoint();
        free_instance_address();
        close(s);
        listening_socket = -1;
        return -1;
    }
    listening_socket = s;
    set_handlers(s, accept_instance_connection, nullptr, nullptr, nullptr);
    return -1;
}

} // namespace

int make_instance_address(void) {
    char path[sizeof(sockaddr_un::sun_path)];
    if (find_endpoint_path(path, sizeof path)) return -1;
    if (!instance_address) instance_address = mem_calloc_record(sockaddr_un);
    if (!accept_buffer) accept_buffer = mem_calloc_record(sockaddr_un);
    instance_address->sun_family = AF_UNIX;
    memcpy(instance_address->sun_path, path, strlen(path) + 1);
    instance_address_length = static_cast<socklen_t>(sizeof(sockaddr_un));
    return AF_UNIX;
}

const char *instance_endpoint_path(void) { return instance_address ? instance_address->sun_path : nullptr; }

int instance_listening_socket(void) { return listening_socket; }

void clear_instance_endpoint(void) {
    if (!instance_address) return;
    const char *path = instance_address->sun_path;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    if (own_endpoint_known) {
        if (st.st_dev == own_endpoint.st_dev && st.st_ino == own_endpoint.st_ino) unlink(path);
        own_endpoint_known = 0;
        return;
    }
    if (connect_failed) unlink(path);
}

int claim_instance_port(void) {
    if (make_instance_address() < 0) {
        free_instance_address();
        return -1;
    }
    const sockaddr *address = reinterpret_cast<const sockaddr *>(instance_address);
    int cleared = 0;
    for (int attempt = 1;; attempt++) {
        int s = new_stream_socket();
        if (s < 0) {
            free_instance_address();
            return -1;
        }
        // A Unix socket has no reuse option to set: a stale file is what
        // keeps the address taken, and the last try removes it.
        if (bind(s, address, instance_address_length) == 0) return start_listening(s);
        close(s);
        s = new_stream_socket();
        if (s < 0) {
            free_instance_address();
            return -1;
        }
        int r;
        do r = connect(s, address, instance_address_length);
        while (r != 0 && errno == EINTR);
        if (r == 0 || errno == EISCONN) {
            free_instance_address();
            return s;
        }
        close(s);
        if (attempt < claim_attempts - 1) {
            wait_before_retry();
        } else if (!cleared) {
            listening_socket = -1;
            connect_failed = 1;
            clear_instance_endpoint();
            connect_failed = 0;
            cleared = 1;
        } else {
            free_instance_address();
            return -1;
        }
    }
}

void accept_instance_connection(void *) {
    memset(accept_buffer, 0, sizeof *accept_buffer);
    socklen_t length = sizeof *accept_buffer;
    int s = accept4(listening_socket, reinterpret_cast<sockaddr *>(accept_buffer), &length, SOCK_CLOEXEC);
    if (s < 0) return;
    // Another user's process may not drive this user's browser; and a
    // descriptor the loop cannot watch cannot be served.
    if (!peer_is_this_user(s) || s >= fd_table_size) {
        close(s);
        return;
    }
    set_nonblocking(s);
    open_text_terminal(s, s, session_window_handler);
    raise_priority();
}

void release_instance_port(void) {
    if (listening_socket >= 0) {
        set_handlers(listening_socket, nullptr, nullptr, nullptr, nullptr);
        close(listening_socket);
        listening_socket = -1;
    }
    if (instance_address) {
        clear_instance_endpoint();
        free_instance_address();
    }
    own_endpoint_known = 0;
    if (accept_buffer) mem_free(accept_buffer);
    accept_buffer = nullptr;
}
