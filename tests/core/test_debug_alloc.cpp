// The debug allocator's checks, fills and leak report.
#include <gtest/gtest.h>

#include "core/zivra.h"
#include "tests/support/sanitizers.h"

namespace {

// The marker is never counted as a block: allocating it, freeing it and handing it to mem_realloc
// leave no trace in the totals. Growing it must give a real block of its own, since writing
// through the shared one would reach every holder.
TEST(DebugAlloc, ZeroBytesGiveTheSharedMarker) {
    long before = dbg_live_blocks();
    void *p = mem_alloc(0);
    EXPECT_EQ(p, empty_block_marker);
    EXPECT_EQ(dbg_live_blocks(), before);
    mem_free(p);
    unsigned char *q = static_cast<unsigned char *>(mem_realloc(p, 10));
    ASSERT_NE(static_cast<void *>(q), empty_block_marker);
#ifndef NDEBUG
    for (int i = 0; i < 10; i++) EXPECT_EQ(q[i], 0xFC);  // debug builds mark fresh blocks
#endif
    // Shrinking to nothing releases the ten-byte block as well. No mem_free follows, so the count
    // on the next line is back at its start only if mem_realloc did the freeing.
    EXPECT_EQ(mem_realloc(q, 0), empty_block_marker);
    EXPECT_EQ(dbg_live_blocks(), before);
}

TEST(DebugAlloc, FillsAndTotals) {
    long before = dbg_live_bytes();
    unsigned char *z = static_cast<unsigned char *>(mem_calloc(16));
    for (int i = 0; i < 16; i++) EXPECT_EQ(z[i], 0);
    unsigned char *p = static_cast<unsigned char *>(mem_alloc(8));
    // The total counts the sizes asked for, without the allocator's own additions: 16 for z and 8
    // for p make 24.
    EXPECT_EQ(dbg_live_bytes(), before + 24);
    memcpy(p, "abcdefgh", 8);
    p = static_cast<unsigned char *>(mem_realloc(p, 5));
    EXPECT_EQ(memcmp(p, "abcde", 5), 0);
    p = static_cast<unsigned char *>(mem_realloc(p, 100));
    // Growing carries over the five bytes that survived the shrink. The "fgh" that was cut off is
    // not expected back, so nothing past the fifth byte is compared.
    EXPECT_EQ(memcmp(p, "abcde", 5), 0);
    // p has gone from 8 to 5 to 100 bytes and replaces its earlier sizes in the total: 16 + 100 =
    // 116.
    EXPECT_EQ(dbg_live_bytes(), before + 116);
    mem_free(p);
    mem_free(z);
    EXPECT_EQ(dbg_live_bytes(), before);
}

TEST(DebugAlloc, ShrinkKeepsTheRedZoneRight) {
    // The cut part is filled before the old red zone is checked, so a
    // shrink never reports damage; the new red zone follows the new size.
    unsigned char *p = static_cast<unsigned char *>(mem_alloc(8));
    memset(p, 'a', 8);
    p = static_cast<unsigned char *>(mem_realloc(p, 5));
    // Offset 5 held an 'a' before the shrink, so an 'R' there shows the red zone was laid anew
    // right behind the five kept bytes.
    EXPECT_EQ(p[5], 'R');
    mem_free(p);
}

TEST(DebugAlloc, FreedSmallBlocksServeTheNextOfTheirSize) {
    // A freed block may come back for any size of its list: the new size
    // must be writable whole, zeroed when asked, and resizable.
    long bytes = dbg_live_bytes(), blocks = dbg_live_blocks();
    // Each first size is paired with itself and three larger ones, for instance 40 with 40, 47, 71
    // and 240, so that some pairs differ by little and others by a lot.
    for (long first : {1L, 40L, 500L, 950L})
        for (long second : {first, first + 7, first + 31, first + 200}) {
            unsigned char *a = static_cast<unsigned char *>(mem_alloc(first));
            memset(a, 'x', static_cast<size_t>(first));
            mem_free(a);
            unsigned char *b = static_cast<unsigned char *>(mem_alloc(second));
            // Writing the whole new size catches a recycled block that is too short, as the write
            // would run into the red zone that mem_free checks next.
            memset(b, 'y', static_cast<size_t>(second));
            mem_free(b);
            // This may be the block just filled with 'y', so the zeros must come from clearing it
            // and cannot be left to memory that happens to be fresh.
            unsigned char *z = static_cast<unsigned char *>(mem_calloc(second));
            for (long i = 0; i < second; i++) ASSERT_EQ(z[i], 0) << first << " then " << second;
            z = static_cast<unsigned char *>(mem_realloc(z, second + 300));
            memset(z, 'z', static_cast<size_t>(second + 300));
            // Only z is live here; a and b must have left the total even if their memory is kept
            // for reuse.
            EXPECT_EQ(dbg_live_bytes(), bytes + second + 300);
            mem_free(z);
        }
    EXPECT_EQ(dbg_live_bytes(), bytes);
    EXPECT_EQ(dbg_live_blocks(), blocks);
}

TEST(DebugAlloc, Comments) {
    void *p = mem_alloc(4);
    EXPECT_STREQ(dbg_get_comment(p), "");
    // The last argument is the number of bytes taken, so 5 keeps "first" out of a longer text. A
    // later comment replaces the earlier one, and a block without one reads as an empty string,
    // not as null.
    dbg_set_comment(p, "first comment", 5);
    EXPECT_STREQ(dbg_get_comment(p), "first");
    dbg_set_comment(p, "second", 6);
    EXPECT_STREQ(dbg_get_comment(p), "second");
    mem_free(p);
}

TEST(DebugAllocDeath, CorruptionIsAnInternalError) {
    // Each statement runs in a child process, so the damaged heap never reaches the other tests.
    // With 4 bytes allocated, p[4] is the first byte behind the block, and the report gives what
    // it found there in hex: 'A' is 41.
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(mem_alloc(4));
            p[4] = 'A';
            mem_free(p);
        },
        "\033\\[1mINTERNAL ERROR\033\\[0m at .*test_debug_alloc.cpp:[0-9]+: mem_free: red zone damaged: 41 "
        "\\(block allocated at .*test_debug_alloc.cpp:[0-9]+:\\)");
    // Growing has to check the old red zone too; otherwise the damage would be lost when the
    // contents move to the new block.
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(mem_alloc(4));
            p[4] = 'B';
            p = static_cast<char *>(mem_realloc(p, 8));
        },
        "mem_realloc: red zone damaged: 42");
#if !ZIVRA_UNDER_ASAN
    // Under AddressSanitizer the second free is caught by the sanitizer
    // before the magic word can be read.
    EXPECT_DEATH(
        {
            void *p = mem_alloc(32);
            dbg_set_comment(p, "x", 1);
            mem_free(p);
            mem_free(p);
        },
        "mem_free: magic doesn't match: 0000f4ee");
#endif
    // Unlike free() and realloc() of the C library, these take no null pointer: a block of no
    // bytes is the marker, and null is a caller's mistake.
    EXPECT_DEATH(mem_free(nullptr), "INTERNAL ERROR.*mem_free\\(NULL\\)");
    EXPECT_DEATH(mem_realloc(nullptr, 7), "mem_realloc\\(NULL, 7\\)");
    EXPECT_DEATH(internal_error("state %d", 7), "\a\033\\[1mINTERNAL ERROR\033\\[0m at .*: state 7\n\n\033\\[1mForcing core dump");
}

// Sizes that cannot be served end the program with exit code 4 and a plain ERROR, apart from the
// internal errors above.
TEST(DebugAllocDeath, BadSizesExitWithFour) {
    EXPECT_EXIT(mem_alloc(-1), testing::ExitedWithCode(4), "\aERROR: attempting to allocate too large block at");
    EXPECT_EXIT(mem_realloc(mem_alloc(1), -5), testing::ExitedWithCode(4), "too large block");
    // This size is positive and gets past the check that stops -1, so the refusal comes from
    // malloc itself and has a message of its own.
    EXPECT_EXIT(mem_alloc(1L << 46), testing::ExitedWithCode(4), "ERROR: out of memory \\(malloc returned NULL\\)");
    EXPECT_EXIT(mem_calloc(1L << 46), testing::ExitedWithCode(4), "ERROR: out of memory \\(calloc returned NULL\\)");
}

// The child aborts unless it starts with no live bytes, since older blocks would change the total
// and the list. The sum is 3 + 5 = 8, and b comes first as the newer block; only a block with a
// comment has a colon and quoted text after its line number.
TEST(DebugAllocDeath, LeakReportListsNewestFirst) {
    // In the program the report ends in a core dump; the tests switch that
    // off, so the report is read back whole here.
    EXPECT_EXIT(
        {
            long base = dbg_live_bytes();
            if (base) abort();
            void *a = mem_alloc(3);
            void *b = mem_alloc(5);
            dbg_set_comment(b, "newer", 5);
            (void)a;
            report_leaked_blocks();
            fflush(stderr);
            exit(0);
        },
        testing::ExitedWithCode(0),
        "\n\033\\[1mMemory leak by 8 bytes\033\\[0m\n\nList of blocks: 0x[0-9a-f]+:5 @ .*test_debug_alloc.cpp:[0-9]+:\"newer\", "
        "0x[0-9a-f]+:3 @ .*test_debug_alloc.cpp:[0-9]+\n");
    // The switch is set in the child only, so the core dump stays off for the tests that follow.
    EXPECT_DEATH(
        {
            leak_core_dump_enabled = 1;
            mem_alloc(1);
            report_leaked_blocks();
        },
        "Memory leak by 1 bytes.*Forcing core dump");
}

// Blocks still held from elsewhere would rightly be reported, so the call is made only when the
// total is zero.
TEST(DebugAlloc, NoLeakNoReport) {
    testing::internal::CaptureStderr();
    if (dbg_live_bytes() == 0) report_leaked_blocks();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
