// Shared set-up of the networking tests: a clean loop, scheduler, cache and
// option values, an injectable clock, and a check that nothing leaked.
#ifndef ZIVRA_TESTS_NET_NET_FIXTURE_H
#define ZIVRA_TESTS_NET_NET_FIXTURE_H

#include <gtest/gtest.h>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/keepalive.h"
#include "net/net_options.h"
#include "net/scheduler.h"

inline int32_t fake_now;
inline int32_t fake_clock(void) { return fake_now; }

class NetTest : public testing::Test {
  protected:
    long blocks_at_start = 0;
    void SetUp() override {
        fake_now = 1000000;
        loop_clock_override = fake_clock;
        reset_event_loop_for_tests();
        reset_net_options_for_tests();
        blocks_at_start = dbg_live_blocks();
        register_document_cache();
    }
    void TearDown() override {
        reset_scheduler_for_tests();
        run_deferred_calls();
        clear_host_blacklist();
        release_all_memory();
        reset_event_loop_for_tests();
        loop_clock_override = nullptr;
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
        EXPECT_EQ(cache_total_size, 0);
    }
    // Moves the fake clock a millisecond at a time, firing what is due, as
    // the loop would.
    void advance(int32_t ms) {
        for (int32_t i = 0; i < ms; i++) {
            fake_now++;
            fire_due_timers();
            run_deferred_calls();
        }
    }
};

#endif
