// Host-name lookup: address literals, both families, the worker thread
// queue, the name cache.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/zivra.h"
#include "net/host_lookup.h"

namespace {

// Runs the lookup calls against a fake resolver and a hand-moved clock, both put in place by the
// fixture through global hooks. A finished lookup reports through on_done, which appends its label
// to a shared string and stops the event loop once the expected number has reported. Tests with
// async_dns at 0 get their answer before the call returns. Those with it at 1 drop the fake clock
// and start their lookups from inside the loop.
std::atomic<int> resolver_calls;
// x.test names 10.0.0.'x'; both.test has an IPv6 address first, then an
// IPv4 one.
int known_names(const char *name, host_address_list *out) {
    // Counted before the name is compared, so refused names count too.
    resolver_calls++;
    if (!strcmp(name, "a.test") || !strcmp(name, "b.test") || !strcmp(name, "c.test")) {
        out->count = 1;
        // The last byte is the name's first letter: a.test gives 10.0.0.97.
        out->address[0] = host_address{AF_INET, {10, 0, 0, static_cast<unsigned char>(name[0])}};
        return 0;
    }
    if (!strcmp(name, "both.test")) {
        out->count = 2;
        out->address[0] = host_address{AF_INET6, {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}};
        out->address[1] = host_address{AF_INET, {10, 0, 0, 4}};
        return 0;
    }
    // x.test ends here as well, and so does A.TEST, since strcmp minds case. An upper-case name
    // can therefore succeed only from the cache.
    return -1;
}

int32_t fake_now;
// Milliseconds; time stands still until a test adds to fake_now.
int32_t fake_clock() { return fake_now; }

std::string finished;
struct requester {
    const char *label;
    host_address_list addresses;
    lookup_request *holder;
};
// Set this before the loop starts to the number of lookups that will report. A cancelled one never
// calls on_done and must not be counted.
int pending;
void on_done(void *data, int error) {
    requester *r = static_cast<requester *>(data);
    finished += std::string(r->label) + (error ? "-fail;" : ";");
    if (--pending <= 0) loop_stop_requested = 1;
}

// Kept here because SetUp overwrites the hook before each test.
int (*const real_resolver)(const char *, host_address_list *) = system_name_lookup;

class HostLookup : public testing::Test {
  protected:
    int saved_async;
    void SetUp() override {
        reset_event_loop_for_tests();
        system_name_lookup = known_names;
        resolver_calls = 0;
        finished.clear();
        saved_async = async_dns;
        fake_now = 5000;
        loop_clock_override = fake_clock;
    }
    // The cache outlives a test, so it is emptied; otherwise a name stored by one test would
    // answer in the next without a resolver call.
    void TearDown() override {
        shrink_dns_cache(MR_ALL);
        async_dns = saved_async;
        loop_clock_override = nullptr;
        reset_event_loop_for_tests();
    }
};

// The first address as -lookup prints it.
std::string first_address(const char *name) {
    char text[64];
    return resolve_name_to_text(name, text, sizeof text) ? "-" : text;
}

TEST_F(HostLookup, AddressLiteralsSkipTheResolver) {
    const struct {
        const char *name;
        int calls;
        const char *first;
    } cases[] = {{"10.0.0.1", 0, "10.0.0.1"}, {"10.0.0.256", 1, "-"},     {"10.0.0", 1, "-"},
                 {"1.2.3.4.5", 1, "-"},       {"01.2.3.4", 0, "1.2.3.4"}, {"::1", 0, "::1"},
                 {"fd00::6", 0, "fd00::6"},   {"fd00::6::1", 1, "-"},     {"both.test", 1, "fd00::6"},
                 {"a.test", 1, "10.0.0.97"},  {"", 0, "-"}};
    for (auto c : cases) {
        resolver_calls = 0;
        EXPECT_EQ(first_address(c.name), c.first) << c.name;
        EXPECT_EQ(resolver_calls, c.calls) << c.name;
    }
    host_address_list a;
    ASSERT_EQ(resolve_name_now("::1", &a), 0);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.address[0].family, AF_INET6);
}

// Both families come back, in the resolver's order, each address once.
TEST_F(HostLookup, RealResolverFindsLocalhost) {
    system_name_lookup = real_resolver;
    host_address_list a;
    ASSERT_EQ(resolve_name_now("localhost", &a), 0);
    bool loopback4 = false;
    for (int i = 0; i < a.count; i++) {
        if (a.address[i].family == AF_INET) loopback4 |= a.address[i].bytes[0] == 127;
        // Comparing with earlier entries only checks each pair once.
        for (int j = 0; j < i; j++)
            EXPECT_FALSE(a.address[i].family == a.address[j].family &&
                         !memcmp(a.address[i].bytes, a.address[j].bytes, 16))
                << "address " << i << " repeats " << j;
    }
    EXPECT_TRUE(loopback4);
    // An IPv6 answer comes through, even on a machine whose only IPv6
    // address is ::1.
    ASSERT_EQ(system_name_lookup("::1", &a), 0);
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.address[0].family, AF_INET6);
}

TEST_F(HostLookup, SynchronousWithoutAsyncDnsAndCachedAfter) {
    async_dns = 0;
    requester r = {"a", {}, nullptr};
    pending = 1;
    // 0 means on_done has already run by the time the call returns; 1, in the threaded tests,
    // means the answer is still to come.
    EXPECT_EQ(lookup_host_cached("a.test", &r.addresses, &r.holder, on_done, &r), 0);
    EXPECT_EQ(finished, "a;");
    EXPECT_EQ(r.addresses.address[0].bytes[3], 'a');
    EXPECT_EQ(resolver_calls, 1);
    // Within the hour the cache answers (any case of the name).
    fake_now += 3600000;
    // Cleared so that the address checked below can only have come from the cache.
    r.addresses = {};
    EXPECT_EQ(lookup_host_cached("A.TEST", &r.addresses, &r.holder, on_done, &r), 0);
    EXPECT_EQ(r.addresses.count, 1);
    EXPECT_EQ(r.addresses.address[0].bytes[3], 'a');
    EXPECT_EQ(resolver_calls, 1);
    // After it, the name is asked again.
    fake_now += 1;
    // The entry is now 3600001 ms old, one past the limit; at exactly 3600000 it still answered.
    EXPECT_EQ(lookup_host_cached("a.test", &r.addresses, &r.holder, on_done, &r), 0);
    EXPECT_EQ(resolver_calls, 2);
    // Neither the other spelling nor the renewed answer added a second entry.
    EXPECT_EQ(dns_cache_entries(), 1);
}

TEST_F(HostLookup, FailureFallsBackToAnOldAddress) {
    async_dns = 0;
    requester r = {"a", {}, nullptr};
    lookup_host_fresh("a.test", &r.addresses, &r.holder, on_done, &r);
    // From here every name fails, so an address can only be the stored one, by now two hours old.
    // on_done still gets no error for it. x.test was never stored and does fail.
    system_name_lookup = [](const char *, host_address_list *) { return -1; };
    r.addresses = {};
    fake_now += 7200000;
    EXPECT_EQ(lookup_host_cached("a.test", &r.addresses, &r.holder, on_done, &r), 0);
    EXPECT_EQ(finished, "a;a;");
    EXPECT_EQ(r.addresses.address[0].bytes[3], 'a');
    requester x = {"x", {}, nullptr};
    lookup_host_fresh("x.test", &x.addresses, &x.holder, on_done, &x);
    EXPECT_EQ(finished, "a;a;x-fail;");
}

// Every address of a name survives the worker's pipe and the cache, in
// order; so does the answer of a lookup whose requester went away.
TEST_F(HostLookup, AllAddressesThroughTheThreadAndTheCache) {
    async_dns = 1;
    loop_clock_override = nullptr;
    // Static, so the lambda can reach it without a capture.
    static requester r[2] = {{"both", {}, nullptr}, {"gone", {}, nullptr}};
    pending = 1;
    run_event_loop([] {
        // Started first, so its answer is in before both.test reports and ends the loop.
        EXPECT_EQ(lookup_host_fresh("b.test", &r[1].addresses, &r[1].holder, on_done, &r[1]), 1);
        cancel_lookup(&r[1].holder);
        EXPECT_EQ(lookup_host_fresh("both.test", &r[0].addresses, &r[0].holder, on_done, &r[0]), 1);
    });
    EXPECT_EQ(finished, "both;");
    auto check = [](const host_address_list &a) {
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.address[0].family, AF_INET6);
        EXPECT_EQ(a.address[0].bytes[0], 0xfd);
        EXPECT_EQ(a.address[0].bytes[15], 6);
        EXPECT_EQ(a.address[1].family, AF_INET);
        EXPECT_EQ(a.address[1].bytes[3], 4);
    };
    check(r[0].addresses);
    host_address_list cached{};
    // The cache has to answer both calls below: the resolver count stays at 2, and known_names
    // would refuse BOTH.test.
    async_dns = 0;
    EXPECT_EQ(lookup_host_cached("BOTH.test", &cached, &r[0].holder, on_done, &r[0]), 0);
    check(cached);
    EXPECT_EQ(lookup_host_cached("b.test", &cached, &r[1].holder, on_done, &r[1]), 0);
    EXPECT_EQ(cached.count, 1);
    EXPECT_EQ(cached.address[0].bytes[3], 'b');
    EXPECT_EQ(resolver_calls, 2);
}

void start_three() {
    static requester r[3] = {{"a", {}, nullptr}, {"b", {}, nullptr}, {"c", {}, nullptr}};
    EXPECT_EQ(lookup_host_fresh("a.test", &r[0].addresses, &r[0].holder, on_done, &r[0]), 1);
    EXPECT_EQ(lookup_host_fresh("b.test", &r[1].addresses, &r[1].holder, on_done, &r[1]), 1);
    EXPECT_EQ(lookup_host_fresh("c.test", &r[2].addresses, &r[2].holder, on_done, &r[2]), 1);
    // The loop has not yet handled any answer, so b.test is cancelled while it waits behind
    // a.test.
    cancel_lookup(&r[1].holder);
    EXPECT_EQ(r[1].holder, nullptr);
}

TEST_F(HostLookup, QueuedLookupsRunInTurnAndCancelledOnesStillPassTheQueueOn) {
    async_dns = 1;
    loop_clock_override = nullptr;
    // Only a and c report. If the cancelled b did not start c, pending would stay at 1 and on_done
    // would never stop the loop.
    pending = 2;
    run_event_loop(start_three);
    EXPECT_EQ(finished, "a;c;");
    EXPECT_FALSE(dns_lookup_running());
    EXPECT_EQ(resolver_calls, 3);
    // The cancelled lookup's answer still went to the cache.
    EXPECT_EQ(dns_cache_entries(), 3);
}

TEST_F(HostLookup, ReleaseHookKinds) {
    async_dns = 0;
    requester r = {"a", {}, nullptr};
    lookup_host_fresh("a.test", &r.addresses, &r.holder, on_done, &r);
    fake_now += 4000000;
    lookup_host_fresh("b.test", &r.addresses, &r.holder, on_done, &r);
    // a.test is 4000000 ms old, past the hour, and goes; b.test is new and stays. MR_ONE then
    // takes b.test although it is fresh, and MR_ALL finds nothing left to free.
    EXPECT_EQ(shrink_dns_cache(MR_TRIM), MR_FREED);
    EXPECT_EQ(dns_cache_entries(), 1);
    EXPECT_EQ(shrink_dns_cache(MR_ONE), MR_FREED | MR_EMPTY);
    EXPECT_EQ(shrink_dns_cache(MR_ALL), MR_EMPTY);
}

} // namespace
