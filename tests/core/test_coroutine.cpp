// Functions on stacks of their own: switching both ways, what is refused,
// and that stacks go away with their coroutines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/coroutine.h"
#include "core/zivra.h"

namespace {

std::string trace;

void counting(void *data) {
    int limit = *static_cast<int *>(data);
    // Locals live on the coroutine's own stack across the switches.
    std::string mine = "c";
    for (int i = 0; i < limit; i++) {
        trace += mine + std::to_string(i) + ";";
        EXPECT_EQ(coroutine_yield(), 0);
    }
    trace += "done;";
}

TEST(Coroutine, SwitchesBackAndForthUntilItReturns) {
    trace.clear();
    int limit = 3;
    coroutine *c = coroutine_create(counting, &limit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(current_coroutine(), nullptr);
    std::string results;
    for (int r; (r = coroutine_resume(c)) == 1;) {
        results += std::to_string(r);
        trace += "main;";
    }
    EXPECT_EQ(trace, "c0;main;c1;main;c2;main;done;");
    EXPECT_EQ(results, "111");
    EXPECT_TRUE(coroutine_finished(c));
    EXPECT_EQ(coroutine_resume(c), -1) << "a coroutine that returned is not run again";
    coroutine_free(c);
}

coroutine *inner;
void tries_to_nest(void *) {
    EXPECT_NE(current_coroutine(), nullptr);
    EXPECT_EQ(coroutine_resume(inner), -1) << "a coroutine starts no other";
    trace += "outer;";
}
void never_runs(void *) { trace += "inner;"; }

TEST(Coroutine, NestingAndYieldOutsideAreRefused) {
    trace.clear();
    EXPECT_EQ(coroutine_yield(), -1);
    inner = coroutine_create(never_runs, nullptr);
    coroutine *outer = coroutine_create(tries_to_nest, nullptr);
    EXPECT_EQ(coroutine_resume(outer), 0);
    EXPECT_EQ(trace, "outer;");
    EXPECT_EQ(current_coroutine(), nullptr);
    coroutine_free(outer);
    // Never started: nothing on its stack, so it may go.
    coroutine_free(inner);
    EXPECT_EQ(coroutine_resume(nullptr), -1);
}

int depth_reached;
int deep(int n) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(n);
    depth_reached = n;
    return n == 0 ? frame[0] : deep(n - 1) + frame[0];
}
void recursing(void *data) { deep(*static_cast<int *>(data)); }

TEST(Coroutine, DeepRecursionFitsTheDefaultStack) {
    int levels = 4000;  // about 4 MiB of frames
    coroutine *c = coroutine_create(recursing, &levels);
    EXPECT_EQ(coroutine_resume(c), 0);
    EXPECT_EQ(depth_reached, 0);
    coroutine_free(c);
}

TEST(CoroutineDeath, RunningOffTheStackFaultsAtItsGuardPage) {
    EXPECT_DEATH(
        {
            int levels = 1 << 20;
            coroutine *c = coroutine_create(recursing, &levels, 64 * 1024);
            coroutine_resume(c);
        },
        "");
}

size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) n++;
    return n;
}

void yields_once(void *) { coroutine_yield(); }

TEST(Coroutine, StacksAndRecordsGoWithTheirCoroutines) {
    coroutine *warm = coroutine_create(yields_once, nullptr);
    coroutine_free(warm);
    long blocks = dbg_live_blocks();
    size_t maps = mapping_count();
    for (int i = 0; i < 50; i++) {
        coroutine *c = coroutine_create(yields_once, nullptr);
        if (i % 2) {
            EXPECT_EQ(coroutine_resume(c), 1);
            EXPECT_EQ(coroutine_resume(c), 0);
        }
        coroutine_free(c);
    }
    EXPECT_EQ(dbg_live_blocks(), blocks);
    // Each stack left behind would add two mappings (its guard page and
    // itself); the sanitizers map a few of their own now and then.
    EXPECT_LT(mapping_count(), maps + 25);
}

TEST(CoroutineDeath, FreeingOneStoppedHalfWayIsAnInternalError) {
    EXPECT_DEATH(
        {
            coroutine *c = coroutine_create(yields_once, nullptr);
            coroutine_resume(c);
            coroutine_free(c);
        },
        "stopped inside its function");
}

}  // namespace
