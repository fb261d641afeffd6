// The scheduler with a scripted connection handler in the http and https
// rows: sharing, limits, pre-emption, cancellation, retries and timeouts.
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "core/translations.h"
#include "net/url.h"
#include "net_fixture.h"

namespace {

// Holds one entry for each start, in order, so a connection that is started again appears again.
// An entry may point to a connection that has since been freed.
std::vector<connection *> launched;
// Does no network work: it notes the start and leaves the connection in state_request_sent. From
// there the test itself plays the server, through finish(), retry_connection() or a timeout.
void fake_http_handler(connection *c) {
    launched.push_back(c);
    set_connection_state(c, state_request_sent);
}
void fake_https_handler(connection *c) { fake_http_handler(c); }

// An owner that records every state it hears.
struct owner {
    connection_listener l{};
    std::vector<int> heard;
    // Runs after the state has been recorded, so the size of heard already counts the state being
    // reported. Tests use it to act on the scheduler from inside a callback.
    void (*also)(owner *) = nullptr;
    owner() {
        l.end_callback = [](connection_listener *l, void *d) {
            owner *o = static_cast<owner *>(d);
            o->heard.push_back(l->state);
            if (o->also) o->also(o);
        };
        // The listener points back at its owner, so an owner must not move once it has been made.
        l.data = this;
    }
};

class SchedulerTest : public NetTest {
  protected:
    connection_handler_fn saved_handlers[2] = {};
    // Owners outlive the test body: the teardown ends what they still hold.
    std::deque<owner> owners;
    owner &own() { return owners.emplace_back(); }
    void SetUp() override {
        NetTest::SetUp();
        launched.clear();
        // Row 1 of the table is https and row 2 is http. TearDown has to put the saved handlers
        // back in the same order.
        saved_handlers[0] = protocol_table[1].connection_handler;
        saved_handlers[1] = protocol_table[2].connection_handler;
        protocol_table[1].connection_handler = fake_https_handler;
        protocol_table[2].connection_handler = fake_http_handler;
    }
    void TearDown() override {
        // The base teardown comes first, so connections still queued are ended while the scripted
        // handlers are in place.
        NetTest::TearDown();
        // The real handlers go back for the suites that run after this one.
        protocol_table[1].connection_handler = saved_handlers[0];
        protocol_table[2].connection_handler = saved_handlers[1];
    }
    // Looks a connection up by its exact URL. Tests use it to ask whether a connection still
    // exists without reading a pointer that may have been freed.
    connection *queued(const char *url) {
        connection *c;
        foreach (connection, c, connection_queue)
            if (!std::strcmp(c->url, url)) return c;
        return nullptr;
    }
    // Ends a running connection well, with one byte in a cache entry.
    void finish(connection *c) {
        cached_document *e;
        get_or_create_cached_document(c->url, &e);
        // The entry is attached before the state changes, because the owners receive it along with
        // state_ok. Clearing incomplete makes it a full copy that can answer later loads, and
        // abort_connection then ends the connection with the state just set.
        c->cached = e;
        store_fragment(e, 0, "x", 1);
        e->incomplete = 0;
        set_connection_state(c, state_ok);
        abort_connection(c);
    }
};

TEST_F(SchedulerTest, OwnersOfOneUrlShareOneConnection) {
    owner &a = own(), &b = own();
    // The last two arguments are the priority, where a lower number is better, and the cache mode.
    queue_url_load("http://h/x", nullptr, &a.l, 2, 0);
    EXPECT_EQ(a.heard, std::vector<int>{state_waiting});
    EXPECT_TRUE(launched.empty()) << "starting waits for the deferred scheduler";
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 1u);
    queue_url_load("http://h/x", "http://r/", &b.l, 1, 0);
    // The owner that joins late gets the state the connection has now and hears nothing of the
    // waiting before it.
    EXPECT_EQ(b.heard, std::vector<int>{state_request_sent}) << "the second owner hears the state at once";
    EXPECT_EQ(a.l.conn, b.l.conn);
    EXPECT_EQ(connection_info(2), 1);
    EXPECT_EQ(connection_info(7), 1);
    finish(launched[0]);
    EXPECT_EQ(a.heard.back(), state_ok);
    EXPECT_EQ(b.heard.back(), state_ok);
    ASSERT_NE(a.l.cached, nullptr);
    EXPECT_EQ(a.l.cached, b.l.cached);
    // After the end an owner keeps the cached document but no longer a connection, and the host's
    // count is removed from the list rather than left at zero.
    EXPECT_EQ(a.l.conn, nullptr);
    EXPECT_EQ(active_connections, 0);
    EXPECT_TRUE(list_empty(host_connection_counts));
}

TEST_F(SchedulerTest, CompleteCacheEntriesAnswerAtOnce) {
    cached_document *e;
    get_or_create_cached_document("http://h/x", &e);
    store_fragment(e, 0, "abc", 3);
    e->incomplete = 0;
    e->expires = 1; // expired long ago
    owner &a = own();
    // Mode 1 accepts the expired copy here; with aggressive caching turned off below, the same
    // call starts a load.
    queue_url_load("http://h/x", nullptr, &a.l, 0, 1);
    EXPECT_EQ(a.heard, std::vector<int>{state_ok});
    EXPECT_EQ(a.l.cached, e);

    net_aggressive_cache() = 0;
    owner &b = own();
    queue_url_load("http://h/x", nullptr, &b.l, 0, 1);
    ASSERT_NE(b.l.conn, nullptr);
    // Queued with mode 1, but the expired copy raised it to 2, which fetches the document anew
    // from byte 0 although three bytes are stored.
    EXPECT_EQ(b.l.conn->cache_mode, 2);
    EXPECT_EQ(b.l.conn->position, 0) << "a reload does not resume";
    owner &c = own();
    queue_url_load("http://h/x", nullptr, &c.l, 0, 0);
    EXPECT_EQ(c.heard, std::vector<int>{state_ok}) << "mode 0 takes even an expired copy";
}

TEST_F(SchedulerTest, IncompleteEntriesResumeAtTheirLeadingData) {
    cached_document *e;
    get_or_create_cached_document("http://h/x", &e);
    store_fragment(e, 0, "abcdef", 6);
    owner &a = own();
    queue_url_load("http://h/x", nullptr, &a.l, 0, 1);
    // The six stored bytes start at offset 0 and the entry was not marked complete, so the load
    // goes on at byte 6.
    EXPECT_EQ(a.l.conn->position, 6);
}

TEST_F(SchedulerTest, ABetterConnectionPushesAWorseOneBack) {
    net_max_connections() = 1;
    owner &low = own(), &high = own();
    queue_url_load("http://h/low", nullptr, &low.l, 3, 0);
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 1u);
    connection *lc = launched[0];
    // A different host, so that the total limit of 1 is what stands in the way and not the limit
    // per host.
    queue_url_load("http://g/high", nullptr, &high.l, 0, 0);
    run_deferred_calls(); // one run: push back, then start
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_STREQ(launched[1]->url, "http://g/high");
    EXPECT_EQ(lc->state, state_waiting);
    EXPECT_EQ(lc->running, 0);
    EXPECT_EQ(low.heard.back(), state_waiting);
    // The queue is kept with the best priority first, so the newcomer stands ahead of the
    // connection it pushed back.
    EXPECT_EQ(connection_priority(static_cast<connection *>(connection_queue.next)), 0);
    finish(launched[1]);
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 3u);
    // The pushed-back connection kept its place in the queue and is started a second time as the
    // same object, with its owner still attached.
    EXPECT_EQ(launched[2], lc);
    EXPECT_EQ(lc->state, state_request_sent);
}

TEST_F(SchedulerTest, UnrestartableConnectionsStayUnlessCancelled) {
    net_max_connections() = 1;
    owner &low = own(), &high = own();
    queue_url_load("http://h/low", nullptr, &low.l, 3, 0);
    run_deferred_calls();
    // This mark keeps a running connection from being pushed back, so the better one has to wait
    // although its priority is 0 against 3.
    launched[0]->unrestartable = 2;
    queue_url_load("http://g/high", nullptr, &high.l, 0, 0);
    run_deferred_calls();
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0]->state, state_request_sent);
    // Without a new owner, the connection falls to priority_cancelled, and at that priority the
    // mark no longer protects it.
    change_connection(&low.l, nullptr, priority_cancelled);
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 2u) << "a cancelled one may be pushed back";
    EXPECT_STREQ(launched[1]->url, "http://g/high");
}

TEST_F(SchedulerTest, PerHostLimitHoldsTheSecondConnection) {
    net_max_connections_to_host() = 1;
    owner &a = own(), &b = own(), &c = own();
    queue_url_load("http://h/1", nullptr, &a.l, 1, 0);
    // Differs from the first URL by its port, yet shares its limit. The scheduler passes over it
    // and starts the third, so one full host does not hold up the others.
    queue_url_load("http://h:81/2", nullptr, &b.l, 1, 0);
    queue_url_load("http://g/3", nullptr, &c.l, 1, 0);
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 2u) << "the host is counted without its port";
    EXPECT_STREQ(launched[1]->url, "http://g/3");
    EXPECT_EQ(b.l.conn->state, state_waiting);
    finish(launched[0]);
    run_deferred_calls();
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_STREQ(launched[2]->url, "http://h:81/2");
}

TEST_F(SchedulerTest, CancelledConnections) {
    net_max_connections() = 1;
    // The sizes below, 1001 and 1000, lie on either side of a quarter of this value: the first
    // transfer is aborted on cancel, the second may finish.
    net_memory_cache_size() = 4000;
    owner &run = own(), &wait = own(), &small = own();
    queue_url_load("http://h/running", nullptr, &run.l, 0, 0);
    run_deferred_calls();
    queue_url_load("http://h/waiting", nullptr, &wait.l, 1, 0);
    run_deferred_calls();
    change_connection(&wait.l, nullptr, priority_cancelled);
    // The owner hears of the cancellation at once; the connection itself is freed later, when the
    // scheduler runs.
    EXPECT_EQ(wait.l.state, state_interrupted);
    run_deferred_calls();
    EXPECT_EQ(queued("http://h/waiting"), nullptr) << "freed without ever starting";
    EXPECT_EQ(launched.size(), 1u);

    connection *big = launched[0];
    big->expected_length = 1001;
    change_connection(&run.l, nullptr, priority_cancelled);
    run_deferred_calls();
    EXPECT_EQ(queued("http://h/running"), nullptr) << "a large cancelled transfer is aborted";

    queue_url_load("http://h/small", nullptr, &small.l, 0, 0);
    run_deferred_calls();
    // The abort above freed the single slot, so the small transfer has started and is the newest
    // entry.
    connection *s = launched.back();
    s->expected_length = 1000;
    change_connection(&small.l, nullptr, priority_cancelled);
    run_deferred_calls();
    EXPECT_EQ(queued("http://h/small"), s) << "a small one finishes into the cache";
    finish(s);
    cached_document *e;
    // Zero means found: the data was stored although no owner was left to wait for it.
    EXPECT_EQ(find_cached_document("http://h/small", &e), 0);
}

TEST_F(SchedulerTest, ChangingOwnersAndPriorities) {
    owner &a = own(), &b = own();
    queue_url_load("http://h/x", nullptr, &a.l, 4, 0);
    connection *c = a.l.conn;
    // The connection goes from a to b and its priority from 4 to 1. For a this is an interruption;
    // b hears the current state.
    change_connection(&a.l, &b.l, 1);
    EXPECT_EQ(a.l.state, state_interrupted);
    EXPECT_EQ(b.l.conn, c);
    EXPECT_EQ(b.l.state, state_waiting);
    EXPECT_EQ(connection_priority(c), 1);
    run_deferred_calls();
    finish(launched[0]);
    EXPECT_EQ(b.heard.back(), state_ok);
    // A finished owner hands its result on at once.
    owner &d = own();
    // The connection behind b is gone by now, so the state and the cached document are copied from
    // one listener to the other.
    change_connection(&b.l, &d.l, 0);
    EXPECT_EQ(d.heard, std::vector<int>{state_ok});
    EXPECT_EQ(d.l.cached, b.l.cached);
}

TEST_F(SchedulerTest, ACallbackThatEndsTheConnectionStopsTheWalk) {
    owner &a = own(), &b = own();
    a.also = [](owner *o) {
        // Acts on one state only. The kill calls this same callback again with state_interrupted,
        // which must not start another kill.
        if (o->l.state == state_request_sent) kill_all_connections();
    };
    queue_url_load("http://h/x", nullptr, &a.l, 0, 0);
    queue_url_load("http://h/x", nullptr, &b.l, 0, 0);
    // Drops the state_waiting heard while queueing, so that the lists below hold just what the
    // scheduler run caused.
    b.heard.clear();
    a.heard.clear();
    run_deferred_calls();
    // Newest owner first: b hears 4, then a kills the connection from its
    // callback; both then hear the end once, and nobody touches it again.
    EXPECT_EQ(b.heard, (std::vector<int>{state_request_sent, state_interrupted}));
    EXPECT_EQ(a.heard, (std::vector<int>{state_request_sent, state_interrupted}));
    EXPECT_TRUE(list_empty(connection_queue));
}

TEST_F(SchedulerTest, AnOwnerMayQueueAgainFromItsEndCallback) {
    owner &a = own();
    a.also = [](owner *o) {
        // The bound ends the loop. At the first state_bad_url two states are recorded and the URL
        // is queued again; at the second there are four and the callback stops.
        if (o->l.state == state_bad_url && o->heard.size() < 4) queue_url_load("htt://h/x", nullptr, &o->l, 0, 0);
    };
    queue_url_load("htt://h/x", nullptr, &a.l, 0, 0); // no handler: ends with -1009
    run_deferred_calls();
    EXPECT_EQ(a.heard, (std::vector<int>{state_waiting, state_bad_url, state_waiting, state_bad_url}));
}

TEST_F(SchedulerTest, RetriesFollowTheOption) {
    const struct {
        int option, launches;
    } cases[] = {{0, 1000}, {1, 1}, {3, 3}};
    // The option counts launches in all, not extra ones: 1 gives a single try and 3 gives three.
    // With 0 the tries still end, after 1000.
    for (auto cs : cases) {
        net_retries() = cs.option;
        launched.clear();
        owner &a = own();
        queue_url_load("http://h/x", nullptr, &a.l, 0, 0);
        run_deferred_calls();
        int guard = 0;
        // The connection leaves the listener when the last try is used up. The guard of 2000 lies
        // above the largest expected count and just keeps a fault from hanging the test.
        while (a.l.conn && guard++ < 2000) {
            connection *c = a.l.conn;
            set_connection_state(c, -ECONNREFUSED);
            retry_connection(c);
        }
        run_deferred_calls();
        EXPECT_EQ(static_cast<int>(launched.size()), cs.launches) << "retries " << cs.option;
        EXPECT_EQ(a.heard.back(), -ECONNREFUSED);
        if (cs.launches > 1) {
            EXPECT_EQ(a.l.previous_error, -ECONNREFUSED);
        }
    }
}

// Tries are counted per transfer: a try earns them back only by storing
// data beyond every earlier try, so a server that starts again from the
// first byte and cuts at the same place cannot keep a transfer going.  Once
// a try has stored data, the next one may go on from there in any mode.
TEST_F(SchedulerTest, OnlyATryThatGetsFurtherEarnsTheRetriesBack) {
    net_retries() = 3;
    const struct {
        const char *name;
        int64_t step;
        int storing_tries, launches;
    } cases[] = {{"the same end every time", 0, 20, 3}, {"further every time", 100, 10, 12}};
    // In the first case all tries end at byte 100. Only the first gets further than before, and
    // the third failure ends it. In the second, tries 1 to 10 reach 200, 300 and so on up to 1100
    // and earn the count back; tries 11 and 12 store nothing, which makes three failures in a row
    // and 12 launches.
    for (auto cs : cases) {
        launched.clear();
        owner &a = own();
        queue_url_load("http://h/x", nullptr, &a.l, 0, 3);
        run_deferred_calls();
        for (int n = 1; a.l.conn && n < 100; n++) {
            connection *c = a.l.conn;
            // Mode 3 does not allow resuming on the first try. From the second on it is allowed,
            // because the first has stored data.
            EXPECT_EQ(may_resume(c), n > 1) << cs.name << ", try " << n;
            if (n <= cs.storing_tries) {
                c->position = 100 + cs.step * n;
                note_stored_data(c, c->position);
            }
            set_connection_state(c, state_read_error);
            retry_connection(c);
        }
        EXPECT_EQ(static_cast<int>(launched.size()), cs.launches) << cs.name;
        EXPECT_EQ(a.heard.back(), state_read_error) << cs.name;
    }
}

TEST_F(SchedulerTest, ReceiveTimeoutStrikesAfterTheWholeTime) {
    net_receive_timeout() = 4;
    net_retries() = 2;
    owner &a = own();
    queue_url_load("http://h/x", nullptr, &a.l, 0, 0);
    run_deferred_calls();
    connection *c = launched[0];
    // The scripted handler arms no timer, so the test does it in its place.
    set_connection_timeout(c);
    advance(3000);
    set_connection_timeout(c); // data arrived: armed again
    // The timer was armed again at 3000 ms, so it is due at 7000. This step reaches 6999 and the
    // next one strikes.
    advance(3999);
    EXPECT_EQ(launched.size(), 1u);
    advance(1);
    ASSERT_EQ(launched.size(), 2u) << "retried after 4 s without data";
    EXPECT_EQ(c->previous_error, state_receive_timeout);
    set_connection_timeout(c);
    // Any pointer that is not null serves as the sign of a pending lookup; the owner's address has
    // no other meaning here.
    c->lookup = &a; // a lookup is pending: the timeout aborts
    advance(4000);
    EXPECT_EQ(a.heard.back(), state_receive_timeout);
    EXPECT_TRUE(list_empty(connection_queue));
}

TEST_F(SchedulerTest, ProxiesRewriteHttpHttpsAndFtp) {
    // The option is a character buffer that the test writes in place.
    std::strcpy(net_http_proxy(), "p:3128");
    auto proxied = [](const char *u) {
        char *r = proxy_url(u);
        std::string s = r;
        mem_free(r);
        return s;
    };
    EXPECT_EQ(proxied("http://h/x"), "proxy://p:3128/http://h/x");
    // The scheme is matched without regard to case, but the URL behind the proxy prefix keeps its
    // spelling.
    EXPECT_EQ(proxied("HTTP://h/x"), "proxy://p:3128/HTTP://h/x");
    EXPECT_EQ(proxied("https://h/x"), "proxy://p:3128/https://h/x") << "in a tunnel, never around the proxy";
    // The http proxy does not apply to ftp, which goes direct until it has a proxy of its own.
    EXPECT_EQ(proxied("ftp://h/x"), "ftp://h/x");
    EXPECT_EQ(proxied("file:///x"), "file:///x");
    std::strcpy(net_ftp_proxy(), "f:21");
    EXPECT_EQ(proxied("ftp://h/x"), "proxy://f:21/ftp://h/x");
    owner &a = own();
    queue_url_load("http://h/x", nullptr, &a.l, 0, 0);
    // The connection carries the rewritten URL, so comparing it with the address that was asked
    // for would not match.
    EXPECT_STREQ(a.l.conn->url, "proxy://p:3128/http://h/x");
}

TEST_F(SchedulerTest, ConnectionsWithoutHandlersFail) {
    owner &a = own();
    // mailto is handed to a program, never loaded.
    queue_url_load("mailto:joe@h", nullptr, &a.l, 0, 0);
    run_deferred_calls();
    // Queueing still succeeds and reports state_waiting; the error comes when the scheduler tries
    // to start the connection.
    EXPECT_EQ(a.heard, (std::vector<int>{state_waiting, state_bad_url}));
    EXPECT_EQ(a.l.conn, nullptr);
}

TEST_F(SchedulerTest, Inconsistencies) {
    owner &a = own();
    queue_url_load("http://h/x", nullptr, &a.l, 0, 0);
    // A death test runs its statement in a child process. The parent's queue is untouched, so the
    // same owner and connection serve the next checks.
    EXPECT_DEATH(queue_url_load("http://h/y", nullptr, &a.l, 0, 0), "status already assigned to 'http://h/x'");
    EXPECT_DEATH(change_connection(nullptr, nullptr, 0), "change_connection: oldstat == NULL");
    // No deferred call has run yet, so this connection was never started and has no resources to
    // give back.
    EXPECT_DEATH(release_connection_resources(a.l.conn), "connection already suspended");
    EXPECT_DEATH(connection_info(3), "cache_info: bad request");
}

TEST(ConnectionStates, EveryCodeHasItsOwnText) {
    EXPECT_EQ(connection_state_text_number(state_waiting), 139);
    EXPECT_EQ(connection_state_text_number(state_transferring), 147);
    EXPECT_EQ(connection_state_text_number(state_ok), 14);
    EXPECT_EQ(connection_state_text_number(state_ftp_file_error), 173);
    EXPECT_EQ(connection_state_text_number(state_no_smb_client), 372);
    // A code without a row in the table gives 0, which is also the value that ends the table in
    // the loop below.
    EXPECT_EQ(connection_state_text_number(-2), 0) << "system errors use the system's text";
    int rows = 0;
    for (const connection_state_text *t = connection_state_texts; t->text_number; t++) {
        rows++;
        // Starting at t + 1 compares each pair of rows once and no row with itself.
        for (const connection_state_text *u = t + 1; u->text_number; u++) EXPECT_NE(t->code, u->code);
    }
    // A code added to the table or taken from it has to change this count as well.
    EXPECT_EQ(rows, 39);

    const struct {
        int code;
        const char *english;
    } spot[] = {{state_waiting, "Waiting in queue"},
                {state_logging_in, "Logging in"},
                {state_getting_headers, "Getting headers"},
                {state_ok, "OK"},
                {state_bad_url, "Bad URL syntax"},
                {state_url_blocked, "This URL is in your blocklist"},
                {state_tls_error, "SSL error"},
                {state_no_smb_client, "No smb client program installed (supported is smbclient or smbc)"}};
    for (auto t : spot)
        EXPECT_STREQ(english_text(text_ref(connection_state_text_number(t.code))), t.english) << t.code;
}

} // namespace
