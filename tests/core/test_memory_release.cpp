// Release hooks and the least-recently-used list.
#include <gtest/gtest.h>

#include "core/memory_release.h"
#include "core/zivra.h"

namespace {

int entries_a, entries_b, calls_a;
// With MR_ALL each call gives up one entry, and the call that gives up the last returns MR_FREED
// and MR_EMPTY together. Other kinds free nothing and only report whether entries remain.
int hook_a(int kind) {
    calls_a++;
    if (kind == MR_ALL && entries_a) {
        entries_a--;  // one entry per call
        return MR_FREED | (entries_a ? 0 : MR_EMPTY);
    }
    return entries_a ? 0 : MR_EMPTY;
}
int hook_b(int) { return entries_b ? 0 : MR_EMPTY; }

TEST(MemoryRelease, NoHooksReleaseNothing) { EXPECT_EQ(release_memory(MR_TRIM), 0); }

TEST(MemoryRelease, ReleaseAllRepeatsUntilNothingIsFreed) {
    entries_a = 3;
    calls_a = 0;
    add_memory_release_hook(hook_a, "file");
    release_all_memory();
    EXPECT_EQ(entries_a, 0);
    // Calls one to three each free an entry; the fourth returns MR_EMPTY without MR_FREED, which
    // ends the repetition.
    EXPECT_EQ(calls_a, 4);
    EXPECT_EQ(memory_release_hook_count(), 0);
}

TEST(MemoryReleaseDeath, CachesThatKeepEntriesAreNamedNewestFirst) {
    // The statement runs in a child process, so its hooks don't reach later tests. hook_a has no
    // entries here and reports MR_EMPTY, which keeps imgcache out of the message.
    EXPECT_DEATH(
        {
            entries_b = 1;
            add_memory_release_hook(hook_b, "file");
            add_memory_release_hook(hook_a, "imgcache");
            add_memory_release_hook(hook_b, "format");
            release_all_memory();
        },
        "could not release entries from caches: format, file\n");
}

int compare_int(void *data, void *key) { return *static_cast<int *>(data) != *static_cast<int *>(key); }

std::string order(lru_cache &c) {
    std::string s;
    for (lru_item *e = c.top; e; e = e->older) s += char('0' + *static_cast<int *>(e->data));
    return s;
}

TEST(LruList, FindMovesToTopAndDropUnchains) {
    int v[4] = {0, 1, 2, 3};
    lru_item *chain[2] = {nullptr, nullptr};
    lru_cache c;
    lru_setup(&c, compare_int, 100);
    // Values 1 and 3 share chain[1] while 2 sits alone in chain[0]; the sizes add up to 10 + 20 +
    // 30 = 60.
    for (int i = 1; i <= 3; i++) lru_add(&c, &v[i], &chain[i % 2], 10 * i);
    EXPECT_EQ(order(c), "321");
    EXPECT_EQ(c.bytes, 60);
    EXPECT_EQ(lru_find(&c, &v[3], chain[1]), &v[3]);
    EXPECT_EQ(order(c), "321");
    EXPECT_EQ(lru_find(&c, &v[1], chain[1]), &v[1]);
    EXPECT_EQ(order(c), "132");
    EXPECT_EQ(*static_cast<int *>(c.bottom->data), 2);
    // The search covers just the chain it is given, so 2, which hangs on chain[0], is missed and
    // stays the oldest.
    EXPECT_EQ(lru_find(&c, &v[2], chain[1]), nullptr);
    EXPECT_EQ(lru_oldest(&c), &v[2]);
    lru_drop_oldest(&c);
    EXPECT_EQ(chain[0], nullptr);
    EXPECT_EQ(order(c), "13");
    lru_drop_oldest(&c);
    lru_drop_oldest(&c);
    EXPECT_EQ(c.top, nullptr);
    EXPECT_EQ(c.bottom, nullptr);
    EXPECT_EQ(c.bytes, 0);
    EXPECT_EQ(c.items, 0);
    EXPECT_EQ(chain[1], nullptr);
    EXPECT_EQ(lru_oldest(&c), nullptr);
}

TEST(LruList, DroppingTheChainHeadKeepsItsSuccessor) {
    int a = 1, b = 2;
    lru_item *chain = nullptr;
    lru_cache c;
    lru_setup(&c, compare_int, 0);
    lru_add(&c, &a, &chain, 1);
    lru_add(&c, &b, &chain, 1);
    lru_drop_oldest(&c);  // a, the chain's second entry
    // b went in ahead of a, so removing a must leave the head on b and end the chain there.
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->data, &b);
    EXPECT_EQ(chain->chain_next, nullptr);
    lru_find(&c, &b, chain);
    lru_drop_oldest(&c);
    EXPECT_EQ(chain, nullptr);
}

} // namespace
