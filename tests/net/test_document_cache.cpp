// Fragments: storing, extending, merging, cutting; the entries' counters,
// keys and the release hook.
#include <string>
#include <vector>

#include "net_fixture.h"

namespace {

// Exercises the document cache through its public calls: each test makes an entry for a URL,
// stores byte ranges in it and checks the resulting fragments, sizes and counters. Data goes in by
// store_fragment, which may extend, merge or cut the entry's fragment list, while the helpers here
// read that list back as offsets or as text. The tests share global state: the list of entries,
// cache_total_size, fragment_page_size and the memory limit. Lookups and new entries reorder the
// list, which decides what shrink_document_cache frees first, and a locked entry must be unlocked
// before it can be dropped.
class CacheTest : public NetTest {
  protected:
    cached_document *entry(const char *url) {
        cached_document *e = nullptr;
        EXPECT_EQ(get_or_create_cached_document(url, &e), 0);
        return e;
    }
    struct piece {
        int64_t offset;
        int length, capacity;
        // Lets whole vectors be compared in one EXPECT_EQ. Capacity takes part, so a fragment that
        // was reallocated or trimmed shows up even when its offset and length are right.
        bool operator==(const piece &) const = default;
    };
    std::vector<piece> pieces(cached_document *e) {
        std::vector<piece> r;
        fragment *f;
        foreach (fragment, f, e->fragments) r.push_back({f->offset, f->length, f->capacity});
        return r;
    }
    // Valid while the entry holds a fragment; with an empty list the cast would be applied to the
    // list head.
    fragment *first_fragment_of(cached_document *e) { return static_cast<fragment *>(e->fragments.next); }
    // Joins the fragments in list order and leaves no mark for gaps, so the text alone does not
    // tell where a fragment lies; offsets need pieces().
    std::string bytes(cached_document *e) {
        std::string r;
        fragment *f;
        foreach (fragment, f, e->fragments) r += std::string(f->data, f->length);
        return r;
    }
};

TEST_F(CacheTest, AppendingExtendsTheFragmentInPlace) {
    fragment_page_size = 4096;
    cached_document *e = entry("http://h/x");
    int rewrite = e->rewrite_count;
    EXPECT_EQ(store_fragment(e, 0, "0123456789", 10), 1);
    // The first store into an empty entry already changes rewrite_count, so the baseline for the
    // append is taken after it.
    int after_first = e->rewrite_count;
    EXPECT_NE(after_first, rewrite);
    int change = e->data_change_count;
    EXPECT_EQ(store_fragment(e, 10, "abcdefghij", 10), 1);
    EXPECT_EQ(e->rewrite_count, after_first) << "continuing the data is no rewrite";
    EXPECT_NE(e->data_change_count, change);
    // One fragment grew from 10 to 20 bytes. The capacity is 4096 - 89 = 4007, set at the first
    // store, so the append needed no new block.
    EXPECT_EQ(pieces(e), (std::vector<piece>{{0, 20, 4007}}));
    EXPECT_EQ(e->length, 20);
    EXPECT_EQ(e->data_size, 20);
    EXPECT_EQ(cache_total_size, 20);
    EXPECT_EQ(store_fragment(e, 0, "", 0), 0);
}

TEST_F(CacheTest, GapsJoinOnlyTheLeadingRun) {
    fragment_page_size = 4096;
    cached_document *e = entry("http://h/x");
    store_fragment(e, 0, "0123456789", 10);
    store_fragment(e, 20, "klmnopqrst", 10);
    // length is the end of the furthest fragment, 20 + 10, while data_size adds up the bytes held,
    // 10 + 10; the gap from 10 to 20 makes them differ.
    EXPECT_EQ(e->length, 30);
    EXPECT_EQ(e->data_size, 20);
    join_leading_fragments(e);
    // Joining stops at the gap but still trims the leading fragment to its data, from 4007 to 10.
    // The one at 20 is out of reach and keeps its spare room, and a second call changes nothing.
    EXPECT_EQ(pieces(e), (std::vector<piece>{{0, 10, 10}, {20, 10, 4007}}));
    join_leading_fragments(e);
    EXPECT_EQ(pieces(e), (std::vector<piece>{{0, 10, 10}, {20, 10, 4007}}));

    store_fragment(e, 10, "ABCDEFGHIJ", 10); // fills the gap: adjacent, not merged
    join_leading_fragments(e);
    EXPECT_EQ(pieces(e), (std::vector<piece>{{0, 30, 30}}));
    EXPECT_EQ(bytes(e), "0123456789ABCDEFGHIJklmnopqrst");
    EXPECT_EQ(e->data_size, 30);
    // A full fragment still has room for a reader's NUL behind its data (the
    // allocator's guard byte behind the block is checked when it is freed).
    first_fragment_of(e)->data[30] = 0;
    drop_cached_document(e);
}

TEST_F(CacheTest, OverwritesCompareAndCutAnotherVersion) {
    cached_document *e = entry("http://h/x");
    store_fragment(e, 0, "abcdefghijklmnopqrst", 20);
    e->incomplete = 0;
    int change = e->data_change_count;
    // Returns 0 because no bytes were added, yet data_change_count moves even for identical data.
    EXPECT_EQ(store_fragment(e, 5, "fghijklmno", 10), 0);
    EXPECT_NE(e->data_change_count, change);
    EXPECT_EQ(e->length, 20);
    EXPECT_EQ(e->incomplete, 0) << "the same bytes change nothing";

    EXPECT_EQ(store_fragment(e, 5, "fghijklmnX", 10), 0);
    // The write covers 5 to 15 and differs in its last byte, at 14. The old bytes from 15 on
    // belong to another version, so the entry ends where the write ends and is incomplete again.
    EXPECT_EQ(e->length, 15);
    EXPECT_EQ(e->incomplete, 1);
    EXPECT_EQ(bytes(e), "abcdefghijklmnX");
    EXPECT_EQ(e->data_size, 15);
}

TEST_F(CacheTest, AWriteAcrossAGapMergesBothSides) {
    cached_document *e = entry("http://h/x");
    store_fragment(e, 0, "0123456789", 10);
    store_fragment(e, 20, "klmnopqrst", 10);
    // Covers 8 to 22: two bytes repeat the first fragment, ten fill the gap and two repeat the
    // start of the second. Because the overlaps agree, the tail up to 30 survives.
    EXPECT_EQ(store_fragment(e, 8, "89ABCDEFGHIJkl", 14), 1);
    ASSERT_EQ(pieces(e).size(), 1u);
    EXPECT_EQ(pieces(e)[0].offset, 0);
    EXPECT_EQ(pieces(e)[0].length, 30);
    EXPECT_EQ(bytes(e), "0123456789ABCDEFGHIJklmnopqrst");
    EXPECT_EQ(e->data_size, 30);
    EXPECT_EQ(cache_total_size, 30);
}

TEST_F(CacheTest, ANewFragmentReachingIntoTheNextMerges) {
    fragment_page_size = 4096;
    cached_document *e = entry("http://h/x");
    store_fragment(e, 20, "klmnopqrst", 10);
    store_fragment(e, 40, "0123456789", 10);
    // Starts in the gap in front of the first fragment and covers it with
    // the same bytes: the two become one, the fragment at 40 stays.
    EXPECT_EQ(store_fragment(e, 15, "fghijklmnopqrstuvwxy", 20), 1);
    auto p = pieces(e);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].offset, 15);
    EXPECT_EQ(p[0].length, 20);
    EXPECT_EQ(e->length, 50);
    // 20 bytes at 15 and 10 at 40; the overlap from 20 to 30 is counted once.
    EXPECT_EQ(e->data_size, 30);
    // Different bytes over the old ones: everything behind the write goes.
    EXPECT_EQ(store_fragment(e, 10, "ABCDEFGHIJKLMNOPQRST", 20), 1);
    EXPECT_EQ(bytes(e), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(e->length, 30);
    EXPECT_EQ(e->data_size, 20);
    EXPECT_EQ(e->incomplete, 1);
}

TEST_F(CacheTest, LargeWritesStartNewFragments) {
    fragment_page_size = 4096;
    cached_document *e = entry("http://h/x");
    std::string block(5000, 'x');
    store_fragment(e, 0, block.data(), 5000);
    store_fragment(e, 5000, block.data(), 5000);
    auto p = pieces(e);
    ASSERT_EQ(p.size(), 2u);
    // 8103 is 2 * 4096 - 89. After 5000 bytes 3103 are left, too few for the second block, which
    // gets its own fragment.
    EXPECT_EQ(p[0].capacity, 8103);
    EXPECT_EQ(p[1].offset, 5000);
    EXPECT_EQ(e->data_size, 10000);
    // Beyond 2 GiB positions are still ordinary offsets.
    int64_t far = int64_t(3) << 30;
    store_fragment(e, far, "z", 1);
    EXPECT_EQ(e->length, far + 1);
    cut_cached_document(e, far, 0);
    // The cut sets length to the position asked for, although the data held ends at 10000.
    EXPECT_EQ(e->length, far);
    EXPECT_EQ(e->data_size, 10000);
}

TEST_F(CacheTest, CuttingAndDroppingLeadingData) {
    cached_document *e = entry("http://h/x");
    store_fragment(e, 0, "0123456789", 10);
    store_fragment(e, 20, "klmnopqrst", 10);
    e->incomplete = 0;
    cut_cached_document(e, 25, 1);
    // The cut fragment is also shrunk, to capacity 5. The first one's capacity is taken from the
    // entry itself, as this test sets no page size.
    EXPECT_EQ(pieces(e), (std::vector<piece>{{0, 10, pieces(e)[0].capacity}, {20, 5, 5}}));
    EXPECT_EQ(e->length, 25);
    EXPECT_EQ(e->incomplete, 1);
    EXPECT_EQ(e->data_size, 15);

    // 22 lies inside the fragment at 20, which loses its first two bytes and then starts at 22.
    // The result is the first fragment left, or the list head when none is.
    void *first = drop_cached_data_before(e, 22);
    ASSERT_NE(first, &e->fragments);
    EXPECT_EQ(static_cast<fragment *>(first)->offset, 22);
    EXPECT_EQ(bytes(e), "mno");
    EXPECT_EQ(e->data_size, 3);
    EXPECT_EQ(drop_cached_data_before(e, 100), &e->fragments);
    EXPECT_EQ(e->data_size, 0);
    EXPECT_EQ(cache_total_size, 0);
}

TEST_F(CacheTest, ClearingRenewsCountsAndKeepsTheEntry) {
    cached_document *e = entry("http://h/x");
    store_fragment(e, 0, "abc", 3);
    e->last_modified = copy_text("yesterday");
    e->incomplete = 0;
    int d = e->data_change_count, r = e->rewrite_count;
    clear_cached_document(e);
    EXPECT_NE(e->data_change_count, d);
    EXPECT_NE(e->rewrite_count, r);
    // The two counters must not be renewed to the same value.
    EXPECT_NE(e->data_change_count, e->rewrite_count);
    EXPECT_EQ(e->last_modified, nullptr);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->incomplete, 1);
    EXPECT_EQ(cache_total_size, 0);
    EXPECT_EQ(cache_info(2), 1);
}

TEST_F(CacheTest, KeysAndLookups) {
    EXPECT_STREQ(cache_key_of_url("proxy://p:3128/http://h/x"), "http://h/x");
    // The proxy prefix is removed when a URL follows it; otherwise the text is its own key.
    EXPECT_STREQ(cache_key_of_url("PROXY://p:3128"), "PROXY://p:3128");
    EXPECT_STREQ(cache_key_of_url("proxy://"), "proxy://");
    cached_document *a = entry("proxy://p:3128/http://h/x");
    cached_document *b = nullptr;
    EXPECT_EQ(find_cached_document("http://h/x", &b), 0);
    // A document fetched through a proxy and one fetched directly share an entry.
    EXPECT_EQ(a, b);
    EXPECT_EQ(find_cached_document("http://h/y", &b), -1);
    EXPECT_EQ(a->http_code, -1);
    EXPECT_EQ(a->incomplete, 1);

    cached_document *c = entry("http://h/y");
    EXPECT_EQ(document_cache_list.next, c);
    find_cached_document("http://h/x", &b);
    EXPECT_EQ(document_cache_list.next, a) << "found entries move to the front";
    c->lock_count = 1;
    // Request 2 counts entries, 3 the locked ones, and 9 gives the list head's address as an
    // integer.
    EXPECT_EQ(cache_info(2), 2);
    EXPECT_EQ(cache_info(3), 1);
    EXPECT_EQ(cache_info(4), 0);
    EXPECT_EQ(cache_info(9), reinterpret_cast<intptr_t>(&document_cache_list));
    c->lock_count = 0;
}

TEST_F(CacheTest, ReleaseKeepsTheNewestWithinNineTenths) {
    net_memory_cache_size() = 1000;
    std::string data(400, 'd');
    cached_document *e[3];
    const char *urls[] = {"http://h/1", "http://h/2", "http://h/3"};
    for (int i = 0; i < 3; i++) {
        e[i] = entry(urls[i]);
        store_fragment(e[i], 0, data.data(), 400);
    }
    EXPECT_EQ(shrink_document_cache(MR_ONE), 0) << "kind 1 frees nothing";
    // 1200 bytes exceed the limit of 1000, so the oldest entries go until at most 900 remain:
    // dropping the first leaves 800.
    EXPECT_EQ(shrink_document_cache(MR_TRIM), MR_FREED);
    cached_document *found;
    EXPECT_EQ(find_cached_document("http://h/1", &found), -1);
    EXPECT_EQ(find_cached_document("http://h/2", &found), 0);
    EXPECT_EQ(find_cached_document("http://h/3", &found), 0);
    EXPECT_EQ(cache_total_size, 800);
    EXPECT_EQ(shrink_document_cache(MR_TRIM), 0) << "within the limit";
}

TEST_F(CacheTest, ReleaseReadmitsSmallOlderEntriesAndSkipsLockedOnes) {
    net_memory_cache_size() = 1000;
    std::string big(700, 'b'), small(100, 's');
    // Creation order is age order here, since new entries go to the front: small is the oldest and
    // the walk begins with it.
    cached_document *old_small = entry("http://h/small");
    store_fragment(old_small, 0, small.data(), 100);
    cached_document *locked = entry("http://h/locked");
    store_fragment(locked, 0, small.data(), 100);
    locked->lock_count = 1;
    cached_document *mid = entry("http://h/mid");
    store_fragment(mid, 0, big.data(), 700);
    cached_document *newest = entry("http://h/new");
    store_fragment(newest, 0, small.data(), 100);
    // F = 1000 - 100 locked = 900: within the limit, nothing goes.
    EXPECT_EQ(shrink_document_cache(MR_TRIM), 0);
    store_fragment(newest, 100, big.data(), 200);
    // F = 1100: the walk marks small (1000), skips locked, marks mid (300);
    // small fits back in (400 <= 900).
    EXPECT_EQ(shrink_document_cache(MR_TRIM), MR_FREED);
    cached_document *f;
    EXPECT_EQ(find_cached_document("http://h/mid", &f), -1);
    EXPECT_EQ(find_cached_document("http://h/small", &f), 0);
    EXPECT_EQ(find_cached_document("http://h/locked", &f), 0);
    // MR_ALL frees unlocked entries whatever the limit; MR_EMPTY is added once no entry is left.
    EXPECT_EQ(shrink_document_cache(MR_ALL), MR_FREED);
    EXPECT_EQ(cache_info(2), 1) << "the locked entry stays";
    locked->lock_count = 0;
    EXPECT_EQ(shrink_document_cache(MR_ALL), MR_FREED | MR_EMPTY);
}

TEST_F(CacheTest, NewEntriesFirstEnforceTheLimit) {
    net_memory_cache_size() = 100;
    std::string data(200, 'd');
    cached_document *a = entry("http://h/a");
    // Storing does not enforce the limit, so the entry holds 200 bytes against 100 until the next
    // entry is created.
    store_fragment(a, 0, data.data(), 200);
    entry("http://h/b");
    cached_document *f;
    EXPECT_EQ(find_cached_document("http://h/a", &f), -1);
}

TEST_F(CacheTest, ConsistencyFaultsAreInternalErrors) {
    cached_document *e = entry("http://h/x");
    e->lock_count = 1;
    // The death test runs the call in a child process, so the parent still has its entry and must
    // undo the lock and the altered total itself. The pattern has to match the message's own
    // spelling.
    EXPECT_DEATH(drop_cached_document(e), "deleteing locked cache entry");
    EXPECT_DEATH(cache_info(5), "cache_info: bad request");
    cache_total_size += 5;
    // The entry holds no data, so the recomputed sum is 0 against a total of 5.
    EXPECT_DEATH(shrink_document_cache(MR_ALL), "cache size badly computed: 5 != 0");
    cache_total_size -= 5;
    e->lock_count = 0;
}

TEST_F(CacheTest, ShutdownNamesACacheThatKeepsEntries) {
    cached_document *e = entry("http://h/x");
    e->lock_count = 1;
    // The lock keeps the entry from being freed, and the shutdown message names the cache
    // concerned, file.
    EXPECT_DEATH(release_all_memory(), "could not release entries from caches: file");
    e->lock_count = 0;
}

} // namespace
