// Growing strings, heap texts, case helpers, number formatting and lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/zivra.h"

namespace {

// The size of a block, read off the allocator's live-byte total as the
// block is freed.
long block_size(char *p) {
    // Measuring ends the block's life, so tests look at the contents first and start a new string
    // afterwards.
    long total = dbg_live_bytes();
    mem_free(p);
    return total - dbg_live_bytes();
}

// The block is the smallest power of two that holds the text and its NUL: 5 + 1 bytes need 8, and
// 8 + 1 need 16. A new string has just the one byte for its NUL, and appending an empty text adds
// nothing to the length.
TEST(GrowingString, CapacityFollowsTheLength) {
    char *s = new_growing_string();
    int l = 0;
    append_text(&s, &l, "");
    EXPECT_EQ(l, 0);
    append_text(&s, &l, "abcde");
    EXPECT_EQ(l, 5);
    append_text(&s, &l, "fgh");
    EXPECT_STREQ(s, "abcdefgh");
    EXPECT_EQ(block_size(s), 16);

    s = new_growing_string();
    l = 0;
    EXPECT_EQ(block_size(s), 1);
    s = new_growing_string();
    l = 0;
    append_text(&s, &l, "abcde");
    EXPECT_EQ(block_size(s), 8);
}

TEST(GrowingString, AppendCharGrowsAtPowersOfTwo) {
    // Lengths 0, 1, 3 and 7 cross a power of two; the others fit.
    const struct {
        int length;
        long block;
    } cases[] = {{0, 2}, {1, 4}, {2, 4}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 16}};
    for (auto c : cases) {
        char *s = new_growing_string();
        int l = 0;
        for (int i = 0; i < c.length; i++) append_char(&s, &l, 'x');
        char *end = append_char(&s, &l, 'y');
        // The returned pointer is the place of the new NUL, one past the character just written.
        // It is compared with s as it stands after the call, because growing may have moved the
        // block.
        EXPECT_EQ(end, s + c.length + 1);
        EXPECT_EQ(s[c.length + 1], 0);
        EXPECT_EQ(block_size(s), c.block) << "length " << c.length;
    }
}

// The length is kept beside the text, so a NUL inside does not end it: 3 bytes, the three of "-42"
// and the '!' make 7. The comparison builds its strings by length for the same reason.
TEST(GrowingString, BytesKeepNulsAndNumbersAppend) {
    char *s = new_growing_string();
    int l = 0;
    append_bytes(&s, &l, "a\0b", 3);
    append_number(&s, &l, -42);
    append_char(&s, &l, '!');
    EXPECT_EQ(l, 7);
    EXPECT_EQ(std::string(s, l), std::string("a\0b-42!", 7));
    mem_free(s);
}

// Texts handed to the appenders come from everywhere: copies made at their
// exact size, concatenations, blocks the caller shrank.  Each must take
// appends without writing past its end (the allocator's red zone is checked
// as the block is freed, and the size it reports must hold the NUL).
TEST(GrowingString, AppendsToBlocksOfEveryOrigin) {
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Each maker returns a block holding the given text, which the loop below owns and frees. They
    // capture nothing, so they convert to plain function pointers.
    const struct {
        const char *origin;
        char *(*make)(const std::string &);
    } origins[] = {
        {"copy_text", [](const std::string &t) { return copy_text(t.c_str()); }},
        {"copy_bytes", [](const std::string &t) { return copy_bytes(t.data(), t.size()); }},
        {"concat_text",
         [](const std::string &t) {
             char *p = copy_text("");
             return concat_text(&p, t.c_str());
         }},
        {"extend_text",
         [](const std::string &t) {
             char *p = copy_text("");
             // The copy of "" already has the byte for the NUL, so extending it by the text's
             // length gives just enough room for the copy with its terminator.
             extend_text(&p, static_cast<int>(t.size()));
             memcpy(p, t.c_str(), t.size() + 1);
             return p;
         }},
        {"shrunk growing string",
         [](const std::string &t) {
             char *p = new_growing_string();
             int l = 0;
             append_text(&p, &l, (t + t + t).c_str());
             // The NUL is put in before the shrink, so that the text ends within the bytes that
             // are kept. The block is then of exact size, smaller than the growing rule would have
             // made it.
             p[t.size()] = 0;
             return static_cast<char *>(mem_realloc(p, static_cast<long>(t.size()) + 1));
         }},
        {"growing string",
         [](const std::string &t) {
             char *p = new_growing_string();
             int l = 0;
             append_text(&p, &l, t.c_str());
             return p;
         }},
        {"empty marker",
         [](const std::string &t) {
             // The marker can only stand for an empty text, so longer ones fall back to a plain
             // copy.
             if (!t.empty()) return copy_text(t.c_str());
             return static_cast<char *>(mem_alloc(0));
         }},
    };
    enum { by_char, by_bytes, by_text };
    for (auto &o : origins)
        for (int how : {by_char, by_bytes, by_text})
            for (size_t start = 0; start <= text.size(); start++) {
                std::string want = text.substr(0, start);
                char *s = o.make(want);
                // The appenders take the length from the caller, so it has to match the text the
                // maker put in the block.
                int l = static_cast<int>(start);
                for (int i = 0; i < 40; i++) {
                    char c = static_cast<char>('A' + i % 26);
                    if (how == by_char) append_char(&s, &l, static_cast<unsigned char>(c));
                    else if (how == by_bytes) append_bytes(&s, &l, &c, 1);
                    else append_text(&s, &l, std::string(1, c).c_str());
                    want += c;
                    ASSERT_GT(dbg_block_size(__FILE__, __LINE__, s), l) << o.origin << " from " << start;
                }
                EXPECT_EQ(std::string(s, l), want) << o.origin << " from " << start;
                EXPECT_EQ(s[l], 0);
                mem_free(s);
            }
}

// A long append to a short exact-size copy grows straight to the power of
// two above the new length.
TEST(GrowingString, ExactCopyGrowsByTheRule) {
    // The copy has exactly 12 bytes for 11 characters. One more character needs 13 with the NUL
    // and gives 16; below, 16 characters become 17, need 18 and give 32.
    char *s = copy_text("second line");
    int l = 11;
    append_text(&s, &l, "!");
    EXPECT_EQ(block_size(s), 16);
    s = copy_text("0123456789abcdef");
    l = 16;
    append_bytes(&s, &l, "x", 1);
    EXPECT_STREQ(s, "0123456789abcdefx");
    EXPECT_EQ(block_size(s), 32);
}

// The length is made up and the string is really empty, so the limit must be checked before
// anything is written at that offset. A negative count is refused the same way. The place named is
// the header, where the check sits, not the caller's line.
TEST(GrowingStringDeath, LimitStopsWithExitFour) {
    EXPECT_EXIT(
        {
            char *s = new_growing_string();
            int l = 0x3FFFFFFE;
            append_char(&s, &l, 'x');
        },
        testing::ExitedWithCode(4), "\aERROR: attempting to allocate too large block at zivra.h:[0-9]+");
    EXPECT_EXIT(
        {
            char *s = new_growing_string();
            int l = 10;
            append_bytes(&s, &l, "x", -1);
        },
        testing::ExitedWithCode(4), "too large block at zivra.h");
}

// Null is passed on as null and does not turn into an empty text, while the marker copies as one.
// Both appending calls take the pointer's address because the block may move.
TEST(HeapTexts, CopiesConcatAndExtend) {
    EXPECT_EQ(copy_text(nullptr), nullptr);
    char *e = copy_text(static_cast<const char *>(empty_block_marker));
    EXPECT_STREQ(e, "");
    char *z = copy_bytes("abc", 0);
    EXPECT_STREQ(z, "");
    concat_text(&z, "abc");
    concat_text(&z, "de");
    EXPECT_STREQ(z, "abcde");
    // The five characters and their NUL fill offsets 0 to 5, and two more bytes make 6 and 7
    // writable. Writing 'f' covers the old NUL, so the caller has to set a new one.
    extend_text(&z, 2);
    z[5] = 'f';
    z[6] = 0;
    EXPECT_STREQ(z, "abcdef");
    mem_free(e);
    mem_free(z);
}

// The limit counts the NUL: 4 leaves room for "abc", 5 for all of "abcd". The 'Z' at offset 5
// shows that nothing is written beyond the limit.
TEST(HeapTexts, BoundedCopy) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    bounded_copy(buf, "abcd", 4);
    EXPECT_STREQ(buf, "abc");
    memset(buf, 'Z', sizeof buf);
    bounded_copy(buf, "abcd", 5);
    EXPECT_EQ(std::string(buf, 5), std::string("abcd\0", 5));
    EXPECT_EQ(buf[5], 'Z');
}

TEST(Characters, CaseAndCompares) {
    EXPECT_EQ(ascii_upcase('a'), 'A');
    EXPECT_EQ(ascii_upcase('z'), 'Z');
    // '{' comes right after 'z' in ASCII, so it catches a range that is one too wide. Bytes above
    // 127, such as 0xE4, stay as they are.
    EXPECT_EQ(ascii_upcase('{'), '{');
    EXPECT_EQ(ascii_upcase(0xE4), 0xE4);
    EXPECT_EQ(compare_bytes_nocase("ABC", "abd", 2), 0);
    // The result is 1 for any difference and gives no order, although "C" sorts before "d" here.
    EXPECT_EQ(compare_bytes_nocase("ABC", "abd", 3), 1);
    EXPECT_EQ(compare_bytes_nocase("a\0x", "A\0y", 2), 0);
    // The second argument is the prefix: a longer text still matches, a text shorter than the
    // prefix does not, and an empty prefix matches.
    EXPECT_EQ(compare_prefix_nocase("Content-Length: 5", "content-length"), 0);
    EXPECT_EQ(compare_prefix_nocase("ab", "abc"), 1);
    EXPECT_EQ(compare_prefix_nocase("ab", ""), 0);
    EXPECT_EQ(compare_nullable_texts(nullptr, nullptr), 0);
    // Null sorts before any text and equals only another null.
    EXPECT_EQ(compare_nullable_texts(nullptr, "a"), -1);
    EXPECT_EQ(compare_nullable_texts("a", nullptr), 1);
    EXPECT_LT(compare_nullable_texts("a", "b"), 0);
    EXPECT_TRUE(is_path_separator('/') && is_path_separator('\\') && !is_path_separator(':'));
}

// A tab becomes a space, the carriage return is dropped and the newline stays. The text is changed
// in place and may get shorter, so it must be writable; null is accepted and ignored.
TEST(Characters, StripControlChars) {
    char t[] = "a\tb\rc\n";
    strip_control_chars(t);
    EXPECT_STREQ(t, "a bc\n");
    strip_control_chars(nullptr);
}

// The size includes the NUL, and digits that do not fit are cut from the end: 12345 in 4 bytes
// gives "123", and -123 in 3 gives "-1". The result is 1 when something was cut, so callers can
// tell a short number from a shortened one.
TEST(Numbers, FormatDigitsAndNumber) {
    const struct {
        long n;
        int size;
        const char *text;
        int dropped;
    } cases[] = {
        {-5, 4, "-5", 0}, {-123, 3, "-1", 1}, {7, 1, "", 1}, {0, 10, "0", 0}, {12345, 4, "123", 1},
        {12345, 6, "12345", 0}, {-1, 1, "", 1}, {2147483647, 64, "2147483647", 0},
    };
    for (auto c : cases) {
        char buf[64];
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(format_number(buf, c.size, c.n), c.dropped) << c.n << "/" << c.size;
        EXPECT_STREQ(buf, c.text) << c.n << "/" << c.size;
    }
}

// The links are part of the record, so an item can be in only one list at a time through them.
struct item {
    item *next;
    item *prev;
    int v;
};

TEST(Lists, InsertRemoveWalk) {
    list_head head;
    init_list(head);
    EXPECT_TRUE(list_empty(head));
    item *a = mem_calloc_record(item), *b = mem_calloc_record(item), *c = mem_calloc_record(item);
    a->v = 1;
    b->v = 2;
    c->v = 3;
    add_to_list(head, a);
    add_to_list_end(head, b);
    add_to_list(head, c);
    // c went in front of a and b behind it, which gives c, a, b: 312 forwards and 213 backwards.
    // Moving b to the front gives 231.
    std::string fw, bw;
    item *e;
    foreach (item, e, head) fw += char('0' + e->v);
    foreachback(item, e, head) bw += char('0' + e->v);
    EXPECT_EQ(fw, "312");
    EXPECT_EQ(bw, "213");
    move_to_front(head, b);
    fw.clear();
    for (item *i : list_of<item>{head}) fw += char('0' + i->v);
    EXPECT_EQ(fw, "231");
    EXPECT_EQ(list_size(head), 3);
    // This frees the items as well as emptying the head, so a, b and c must not be used
    // afterwards.
    free_list(item, head);
    EXPECT_TRUE(list_empty(head));

    item *only = mem_calloc_record(item);
    add_to_list(head, only);
    // Removal needs no head and only unlinks, so the record is still the caller's to free. An
    // empty list is a head whose two links point to itself.
    del_from_list(only);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    mem_free(only);
}

TEST(Descriptors, ReadinessNow) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The writing end is still open, which matters: once it is closed, an empty pipe counts as
    // readable because a read returns end of file at once.
    EXPECT_EQ(fd_readable_now(p[0]), 0);
    EXPECT_EQ(fd_writable_now(p[1]), 1);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(fd_readable_now(p[0]), 1);
    close(p[0]);
    close(p[1]);
    // A closed descriptor gives -1, so callers can tell an error from 0, which means not ready
    // yet.
    EXPECT_EQ(fd_readable_now(p[0]), -1);
}

} // namespace
