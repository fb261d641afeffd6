// A peer on 127.0.0.1 for the protocol targets, served from the program's
// own event loop: each listener hands every connection it accepts a fixed
// stream of bytes, a slice per turn of the loop, ignores what the client
// sends, and ends its side once the stream is out.  One object request is
// run against it per input, and the loop, scheduler and caches are emptied
// after it.
#ifndef ZIVRA_FUZZ_LOOPBACK_PEER_H
#define ZIVRA_FUZZ_LOOPBACK_PEER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "net/basic_auth.h"
#include "net/cookies.h"
#include "fuzz/fuzz_support.h"
#include "net/document_cache.h"
#include "net/host_lookup.h"
#include "net/keepalive.h"
#include "net/net_options.h"
#include "net/object_request.h"
#include "net/scheduler.h"
#include "net/sockets.h"

namespace fuzz {

class loopback_listener;

struct peer_connection {
    loopback_listener *owner;
    int fd;
    size_t sent;
    size_t slice_index;
    size_t released; // bytes the peer may send so far
    size_t units;    // reply units released
    int idle_timer;  // -1 for none
};

// The ends of the replies of a line protocol (FTP): a reply ends with a
// line that is not a "ddd-" continuation, once a multi-line reply is closed
// by its own code; a preliminary 1xx reply goes with the one after it.
inline std::vector<size_t> reply_unit_ends(const std::string &s) {
    std::vector<size_t> ends;
    std::string open_code;
    for (size_t at = 0; at < s.size();) {
        size_t lf = s.find('\n', at);
        size_t next = lf == std::string::npos ? s.size() : lf + 1;
        std::string line = s.substr(at, next - at);
        bool coded = line.size() >= 4 && isdigit(static_cast<unsigned char>(line[0])) &&
                     isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
        if (open_code.empty()) {
            if (coded && line[3] == '-')
                open_code = line.substr(0, 3);
            else if (!(coded && line[0] == '1'))
                ends.push_back(next);
        } else if (line.compare(0, 3, open_code) == 0 && line.size() >= 4 && line[3] == ' ') {
            open_code.clear();
            if (line[0] != '1') ends.push_back(next);
        }
        at = next;
    }
    if (ends.empty() || ends.back() != s.size()) ends.push_back(s.size());
    return ends;
}

class loopback_listener {
  public:
    // How long a peer taking turns waits for a command line.
    static constexpr int idle_release_ms = 25;
    loopback_listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(fd_, 16) ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &l))
            std::abort();
        port_ = ntohs(a.sin_port);
    }
    int port() const { return port_; }
    // What every connection gets, cut into the given slice sizes (the last
    // one repeated); after max_connections the peer closes at once.  With
    // turns, the peer speaks a line protocol: it greets with the first reply
    // and sends the next one for each command line it reads (or after a
    // pause, should the client wait for something else).
    void serve(std::string stream, std::vector<size_t> slices, int max_connections, bool turns = false) {
        stream_ = std::move(stream);
        units_ = turns ? reply_unit_ends(stream_) : std::vector<size_t>{stream_.size()};
        slices_ = std::move(slices);
        if (slices_.empty()) slices_.push_back(4096);
        left_ = max_connections;
        armed().push_back(this);
    }
    // The loop clears its handler table when it starts, so the listeners
    // that serve are armed from inside it.
    static std::vector<loopback_listener *> &armed() {
        static std::vector<loopback_listener *> listeners;
        return listeners;
    }
    static void arm_all() {
        for (loopback_listener *l : armed()) set_handlers(l->fd_, accept_one, nullptr, nullptr, l);
        armed().clear();
    }
    // Closes what is still open (the loop is about to be reset).
    void stop() {
        for (peer_connection *p : open_) {
            if (p->idle_timer != -1) remove_timer(p->idle_timer);
            set_handlers(p->fd, nullptr, nullptr, nullptr, nullptr);
            close(p->fd);
            delete p;
        }
        open_.clear();
        // Connections still waiting to be accepted go too.
        for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(fd);
        set_handlers(fd_, nullptr, nullptr, nullptr, nullptr);
    }

  private:
    int fd_ = -1, port_ = 0, left_ = 0;
    std::string stream_;
    std::vector<size_t> units_;
    std::vector<size_t> slices_;
    std::vector<peer_connection *> open_;

    static void accept_one(void *data) {
        loopback_listener *self = static_cast<loopback_listener *>(data);
        int fd = accept4(self->fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (self->left_-- <= 0) {
            close(fd);
            return;
        }
        // Each slice goes out as its own segment, at once.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer_connection *p = new peer_connection{self, fd, 0, 0, 0, 0, -1};
        self->open_.push_back(p);
        release_unit(p);
    }
    // Lets the next reply out.
    static void release_unit(peer_connection *p) {
        loopback_listener *self = p->owner;
        if (p->idle_timer != -1) remove_timer(p->idle_timer), p->idle_timer = -1;
        if (p->units < self->units_.size()) p->released = self->units_[p->units++];
        set_handlers(p->fd, read_and_drop, send_slice, nullptr, p);
    }
    static void idle_expired(void *data) {
        peer_connection *p = static_cast<peer_connection *>(data);
        p->idle_timer = -1;
        release_unit(p);
    }
    static void finish(peer_connection *p) {
        loopback_listener *self = p->owner;
        if (p->idle_timer != -1) remove_timer(p->idle_timer);
        set_handlers(p->fd, nullptr, nullptr, nullptr, nullptr);
        close(p->fd);
        for (size_t i = 0; i < self->open_.size(); i++)
            if (self->open_[i] == p) self->open_.erase(self->open_.begin() + static_cast<long>(i));
        delete p;
    }
    // Reading everything the client sends keeps a close from turning into
    // a reset that would throw away replies not yet read.
    static void read_and_drop(void *data) {
        peer_connection *p = static_cast<peer_connection *>(data);
        char buffer[4096];
        ssize_t n = read(p->fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return finish(p);
        for (ssize_t i = 0; i < n; i++)
            if (buffer[i] == '\n') release_unit(p);
    }
    static void send_slice(void *data) {
        peer_connection *p = static_cast<peer_connection *>(data);
        loopback_listener *self = p->owner;
        const std::vector<size_t> &s = self->slices_;
        size_t want = s[p->slice_index < s.size() ? p->slice_index : s.size() - 1];
        if (want > p->released - p->sent) want = p->released - p->sent;
        if (want) {
            ssize_t n = send(p->fd, self->stream_.data() + p->sent, want, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return finish(p);
            if (n > 0) p->sent += static_cast<size_t>(n), p->slice_index++;
        }
        if (p->sent < p->released) return;
        set_handlers(p->fd, read_and_drop, nullptr, nullptr, p);
        if (p->sent == self->stream_.size())
            shutdown(p->fd, SHUT_WR);
        else if (p->idle_timer == -1)
            p->idle_timer = add_timer(idle_release_ms, idle_expired, p);
    }
};

// Slice sizes of 1 to 64 bytes, or whole kilobytes, from the input.
inline std::vector<size_t> slices_from(input &in, int count) {
    std::vector<size_t> s;
    for (int i = 0; i < count; i++) {
        unsigned b = in.byte();
        s.push_back(b & 0x80 ? ((b & 0x7F) + 1) * 1024 : (b & 63) + 1);
    }
    return s;
}

// Every name is this machine; no lookup leaves it.
inline int local_name_lookup(const char *, host_address_list *out) {
    out->count = 1;
    out->address[0] = host_address{AF_INET, {127, 0, 0, 1}};
    return 0;
}

struct request_run {
    const char *url;
    objreq *request = nullptr;
    bool timed_out = false;
};

inline request_run *current_run;

inline void note_upcall(objreq *r, void *) {
    if (r->state < 0) loop_stop_requested = 1;
}

inline void run_timed_out(void *) {
    current_run->timed_out = true;
    loop_stop_requested = 1;
}

inline void start_run() {
    loopback_listener::arm_all();
    add_timer(20000, run_timed_out, nullptr);
    start_objreq(nullptr, current_run->url, nullptr, 0, 3, note_upcall, nullptr, &current_run->request);
}

inline void prepare_network() {
    static bool once = false;
    if (!once) {
        once = true;
        signal(SIGPIPE, SIG_IGN);
        system_name_lookup = local_name_lookup;
    }
    quiet_errors();
    loop_clock_override = nullptr;
    reset_event_loop_for_tests();
    reset_net_options_for_tests();
    // The name is looked up on the spot: a thread per request would only
    // slow the runs down, and what is fuzzed is the reply.
    async_dns = 0;
}

// Loads the URL through an object request and hands the finished request
// to inspect before everything is torn down.
template <typename Inspect> void run_request(const char *url, Inspect inspect) {
    register_document_cache();
    request_run run;
    run.url = url;
    current_run = &run;
    loop_stop_requested = 0;
    run_event_loop(start_run);
    loop_stop_requested = 0;
    if (run.timed_out) {
        std::fprintf(stderr, "fuzz: the request to %s never ended\n", url);
        std::abort();
    }
    if (run.request) inspect(run.request);
    drop_objreq(&run.request);
    run_deferred_calls();
    current_run = nullptr;
}

inline void tear_down_network() {
    reset_scheduler_for_tests();
    // Replies may leave cookies and credentials, which last for the run.
    free_cookie_store();
    setup_cookie_store();
    free_all_credentials();
    run_deferred_calls();
    clear_host_blacklist();
    shrink_dns_cache(MR_ALL);
    release_all_memory();
    reset_event_loop_for_tests();
    if (cache_total_size != 0) {
        std::fprintf(stderr, "fuzz: %lld cache bytes left\n", static_cast<long long>(cache_total_size));
        std::abort();
    }
}

} // namespace fuzz

#endif
