// Input histories: newest first, no duplicates, at most 4096 entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/input_history.h"

namespace {

// Walks from the head, so the result is newest first. The strings are copies and do not depend on
// the list's entries.
std::vector<std::string> texts(history_list &list) {
    std::vector<std::string> out;
    history_entry *e;
    foreach (history_entry, e, list.entries) out.push_back(e->text);
    return out;
}

TEST(InputHistory, NewestFirstAndARepeatMovesToTheHead) {
    history_list list = HISTORY_LIST_INIT(list);
    history_add(&list, "a");
    history_add(&list, "b");
    history_add(&list, "c");
    // After three adds the order is c, b, a. Adding "a" again moves it to the front, and the count
    // stays 3.
    history_add(&list, "a");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(list.count, 3);

    // An empty text, a null text and a null list are each ignored.
    history_add(&list, "");
    history_add(&list, nullptr);
    history_add(nullptr, "x");
    EXPECT_EQ(list.count, 3);
    history_free(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(list_empty(list.entries));
}

TEST(InputHistory, TheEntryPastTheLimitDropsTheOldest) {
    history_list list = HISTORY_LIST_INIT(list);
    // The loop includes history_limit, so it adds 4097 texts, "0" to "4096", and the last add
    // drops "0".
    for (int i = 0; i <= history_limit; i++) history_add(&list, std::to_string(i).c_str());
    EXPECT_EQ(list.count, history_limit);
    EXPECT_EQ(list_size(list.entries), history_limit);
    // The list is circular: next of its head is the newest entry and prev the oldest.
    EXPECT_STREQ(static_cast<history_entry *>(list.entries.next)->text, "4096");
    EXPECT_STREQ(static_cast<history_entry *>(list.entries.prev)->text, "1");
    history_free(&list);
}

} // namespace
