// Loading URLs through object requests on the real event loop, against the
// peers of http_peers.h.
#ifndef ZIVRA_TESTS_NET_HTTP_FIXTURE_H
#define ZIVRA_TESTS_NET_HTTP_FIXTURE_H

#include <arpa/inet.h>

#include <functional>
#include <map>
#include <vector>
#include <string>

#include "core/options.h"
#include "net/host_lookup.h"
#include "net/object_request.h"
#include "net/sockets.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"

struct fetch_result {
    int state = 99;          // of the object request
    int listener_state = 99; // the transfer's final state
    int code = 0;
    std::string body;
    std::string url; // where the request ended up
    std::string cipher;
    int upcalls = 0;
};

inline std::function<void()> loop_start;

// Every name the tests use is this machine: localhost and elsewhere.test
// are 127.0.0.1, unless a test names other addresses (in the resolver's
// order) for a name of its own in test_hosts.
inline std::map<std::string, std::vector<std::string>> test_hosts;
inline int local_names_only(const char *name, host_address_list *out) {
    std::vector<std::string> addresses = {"127.0.0.1"};
    if (auto it = test_hosts.find(name); it != test_hosts.end())
        addresses = it->second;
    else if (strcmp(name, "localhost") && strcmp(name, "elsewhere.test"))
        return -1;
    out->count = 0;
    for (const std::string &text : addresses) {
        host_address &a = out->address[out->count++];
        a.family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
        if (inet_pton(a.family, text.c_str(), a.bytes) != 1) return -1;
    }
    return 0;
}

class HttpTest : public NetTest {
  protected:
    int (*saved_lookup)(const char *, host_address_list *) = nullptr;
    void SetUp() override {
        NetTest::SetUp();
        loop_clock_override = nullptr;
        saved_lookup = system_name_lookup;
        system_name_lookup = local_names_only;
        signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        system_name_lookup = saved_lookup;
        test_hosts.clear();
        shrink_dns_cache(MR_ALL);
        // Idle https sockets hold TLS sessions of the context.
        close_all_keepalive_sockets();
        free_tls_context();
        // Other suites in this program stand fake records in those slots.
        free_tls_session_hook = nullptr;
        cancel_lookup_hook = nullptr;
        reset_options_for_tests();
        NetTest::TearDown();
    }

    static void guard_expired(void *) {
        ADD_FAILURE() << "the loop did not finish";
        loop_stop_requested = 1;
    }
    // Runs the loop until something sets loop_stop_requested.
    void run_loop(std::function<void()> start) {
        loop_start = std::move(start);
        loop_stop_requested = 0;
        run_event_loop([] {
            add_timer(20000, guard_expired, nullptr);
            loop_start();
        });
        loop_stop_requested = 0;
    }

    static void note_upcall(objreq *r, void *data) {
        fetch_result *f = static_cast<fetch_result *>(data);
        f->upcalls++;
        if (r->state < 0) loop_stop_requested = 1;
    }
    static std::string document_bytes(const cached_document *e) {
        std::string s;
        fragment *f;
        foreach (fragment, f, const_cast<cached_document *>(e)->fragments) {
            if (f->offset != static_cast<int64_t>(s.size())) break;
            s.append(f->data, static_cast<size_t>(f->length));
        }
        return s;
    }
    fetch_result fetch(const std::string &url, int cache_mode = 3) {
        fetch_result f;
        objreq *r = nullptr;
        run_loop([&] { start_objreq(nullptr, url.c_str(), nullptr, 0, cache_mode, note_upcall, &f, &r); });
        if (!r) return f;
        f.state = r->state;
        f.listener_state = r->listener.state;
        f.url = r->url;
        if (r->document) {
            f.code = r->document->http_code;
            f.body = document_bytes(r->document);
            if (r->document->tls_cipher) f.cipher = r->document->tls_cipher;
        }
        drop_objreq(&r);
        run_deferred_calls();
        return f;
    }
};

#endif
