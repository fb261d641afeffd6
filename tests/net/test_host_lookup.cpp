// Host-name lookup: dotted quads, the worker thread queue, the name cache.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/zivra.h"
#include "net/host_lookup.h"

namespace {

std::atomic<int> resolver_calls;
int known_names(const char *name, unsigned char address[4]) {
    resolver_calls++;
    if (!strcmp(name, "a.test") || !strcmp(name, "b.test") || !strcmp(name, "c.test")) {
        address[0] = 10;
        address[1] = 0;
        address[2] = 0;
        address[3] = static_cast<unsigned char>(name[0]);
        return 0;
    }
    return -1;
}

int32_t fake_now;
int32_t fake_clock() { return fake_now; }

std::string finished;
struct requester {
    const char *label;
    unsigned char address[4];
    lookup_request *holder;
};
int pending;
void on_done(void *data, int error) {
    requester *r = static_cast<requester *>(data);
    finished += std::string(r->label) + (error ? "-fail;" : ";");
    if (--pending <= 0) loop_stop_requested = 1;
}

int (*const real_resolver)(const char *, unsigned char *) = system_name_lookup;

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
    void TearDown() override {
        shrink_dns_cache(MR_ALL);
        async_dns = saved_async;
        loop_clock_override = nullptr;
        reset_event_loop_for_tests();
    }
};

TEST_F(HostLookup, DottedQuadsSkipTheResolver) {
    const struct {
        const char *name;
        int calls;
    } cases[] = {{"10.0.0.1", 0}, {"10.0.0.256", 1}, {"10.0.0", 1}, {"1.2.3.4.5", 1}, {"01.2.3.4", 0}};
    for (auto c : cases) {
        resolver_calls = 0;
        unsigned char a[4];
        resolve_name_now(c.name, a);
        EXPECT_EQ(resolver_calls, c.calls) << c.name;
    }
    unsigned char a[4];
    ASSERT_EQ(resolve_name_now("10.0.0.1", a), 0);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[3], 1);
    EXPECT_EQ(resolve_name_now("", a), -1);
}

TEST_F(HostLookup, RealResolverFindsLocalhost) {
    system_name_lookup = real_resolver;
    unsigned char a[4] = {};
    ASSERT_EQ(resolve_name_now("localhost", a), 0);
    EXPECT_EQ(a[0], 127);
}

TEST_F(HostLookup, SynchronousWithoutAsyncDnsAndCachedAfter) {
    async_dns = 0;
    requester r = {"a", {}, nullptr};
    pending = 1;
    EXPECT_EQ(lookup_host_cached("a.test", r.address, &r.holder, on_done, &r), 0);
    EXPECT_EQ(finished, "a;");
    EXPECT_EQ(r.address[3], 'a');
    EXPECT_EQ(resolver_calls, 1);
    // Within the hour the cache answers (any case of the name).
    fake_now += 3600000;
    memset(r.address, 0, 4);
    EXPECT_EQ(lookup_host_cached("A.TEST", r.address, &r.holder, on_done, &r), 0);
    EXPECT_EQ(r.address[3], 'a');
    EXPECT_EQ(resolver_calls, 1);
    // After it, the name is asked again.
    fake_now += 1;
    EXPECT_EQ(lookup_host_cached("a.test", r.address, &r.holder, on_done, &r), 0);
    EXPECT_EQ(resolver_calls, 2);
    EXPECT_EQ(dns_cache_entries(), 1);
}

TEST_F(HostLookup, FailureFallsBackToAnOldAddress) {
    async_dns = 0;
    requester r = {"a", {}, nullptr};
    lookup_host_fresh("a.test", r.address, &r.holder, on_done, &r);
    system_name_lookup = [](const char *, unsigned char *) { return -1; };
    memset(r.address, 0, 4);
    fake_now += 7200000;
    EXPECT_EQ(lookup_host_cached("a.test", r.address, &r.holder, on_done, &r), 0);
    EXPECT_EQ(finished, "a;a;");
    EXPECT_EQ(r.address[3], 'a');
    requester x = {"x", {}, nullptr};
    lookup_host_fresh("x.test", x.address, &x.holder, on_done, &x);
    EXPECT_EQ(finished, "a;a;x-fail;");
}

void start_three() {
    static requester r[3] = {{"a", {}, nullptr}, {"b", {}, nullptr}, {"c", {}, nullptr}};
    EXPECT_EQ(lookup_host_fresh("a.test", r[0].address, &r[0].holder, on_done, &r[0]), 1);
    EXPECT_EQ(lookup_host_fresh("b.test", r[1].address, &r[1].holder, on_done, &r[1]), 1);
    EXPECT_EQ(lookup_host_fresh("c.test", r[2].address, &r[2].holder, on_done, &r[2]), 1);
    cancel_lookup(&r[1].holder);
    EXPECT_EQ(r[1].holder, nullptr);
}

TEST_F(HostLookup, QueuedLookupsRunInTurnAndCancelledOnesStillPassTheQueueOn) {
    async_dns = 1;
    loop_clock_override = nullptr;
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
    lookup_host_fresh("a.test", r.address, &r.holder, on_done, &r);
    fake_now += 4000000;
    lookup_host_fresh("b.test", r.address, &r.holder, on_done, &r);
    EXPECT_EQ(shrink_dns_cache(MR_TRIM), MR_FREED);
    EXPECT_EQ(dns_cache_entries(), 1);
    EXPECT_EQ(shrink_dns_cache(MR_ONE), MR_FREED | MR_EMPTY);
    EXPECT_EQ(shrink_dns_cache(MR_ALL), MR_EMPTY);
}

} // namespace
