// The list editor's model: which items are shown, where new items go, what
// deleting and moving do to the tree and to the cursor.
#include <gtest/gtest.h>

#include "list_fixture.h"

namespace {

// Runs the list editor's model functions on named items, passing a null terminal where one is
// asked for and opening no window. The manager record made here carries the fixture's callbacks,
// and ListModel holds one set up as a tree four rows high. A test builds a list on the global
// named_head, places cursor, row and top by hand, calls an operation, and compares the string from
// shape() with the expected tree, while shape_faults() checks links, depths and parents. Because
// the head is shared, teardown empties it before the next test.
list_manager make_manager(int is_tree, int height) {
    list_manager lm{};
    lm.is_tree = is_tree;
    lm.head = &named_head;
    lm.new_item = named_new;
    lm.delete_item = named_delete;
    lm.copy_item = named_copy;
    lm.item_text = named_text;
    lm.find_item = named_find;
    lm.width = 30;
    lm.height = height;
    return lm;
}

class ListModel : public testing::Test {
  protected:
    list_manager lm = make_manager(1, 4);
    long blocks = 0;
    void SetUp() override {
        // Counted before the first item exists, so that teardown can hold the number of live
        // blocks against it.
        blocks = dbg_live_blocks();
        // An empty list has its cursor and its first shown row on the head, not on null.
        lm.current = lm.top = &named_head;
    }
    void TearDown() override {
        // The items must go before the count, or they would be reported as leaks themselves.
        named_free_all();
        EXPECT_EQ(dbg_live_blocks(), blocks) << "blocks leaked";
    }
    // The name must be in the list, as the null that named() returns for a missing one is not
    // checked here.
    list_entry *item(const char *name) { return &named(&lm, name)->head; }
    // A (open) { a1, B (closed) { b1, b2 }, a2 }, C (closed) { c1 }, d
    void build_tree() {
        // Depths alone shape the tree, and named_append finds the parents. For a2 at depth 1 it
        // starts from b2 at depth 2, climbs past B at depth 1 and stops at A.
        named_append(&lm, "A", 0, list_item_folder | list_item_open);
        named_append(&lm, "a1", 1, 0);
        named_append(&lm, "B", 1, list_item_folder);
        named_append(&lm, "b1", 2, 0);
        named_append(&lm, "b2", 2, 0);
        named_append(&lm, "a2", 1, 0);
        named_append(&lm, "C", 0, list_item_folder);
        named_append(&lm, "c1", 1, 0);
        named_append(&lm, "d", 0, 0);
        ASSERT_EQ(shape_faults(&lm), "");
    }
    // Without a top name the cursor's item is also the first row shown. The row is stored as given
    // and not checked against the top.
    void set_cursor(const char *name, int row, const char *top_name = nullptr) {
        lm.current = name ? item(name) : lm.head;
        lm.current_row = row;
        lm.top = top_name ? item(top_name) : lm.current;
    }
    list_entry *new_named(const char *name, int flags) {
        list_entry *n = named_new(const_cast<char *>(name));
        // With null links named_delete frees the item without trying to unlink it, which matters
        // for a copy that never joined the list.
        n->next = n->prev = nullptr;
        n->flags = static_cast<uint8_t>(flags);
        n->depth = 0;
        return n;
    }
};

TEST_F(ListModel, ClosedFoldersHideTheirContentsInBothDirections) {
    build_tree();
    EXPECT_EQ(shown(&lm), ". A a1 B a2 C d");
    // Seven, because the head counts as a shown item beside A, a1, B, a2, C and d.
    EXPECT_EQ(visible_item_count(&lm), 7);
    // The entry before a2 in the list is b2, but it lies in the closed B, so the step back ends on
    // B.
    EXPECT_STREQ(name_of(&lm, prev_visible_item(&lm, item("a2"))), "B");
    EXPECT_STREQ(name_of(&lm, prev_visible_item(&lm, item("d"))), "C");
    EXPECT_STREQ(name_of(&lm, last_visible_item(&lm)), "d");
    item("A")->flags &= static_cast<uint8_t>(~list_item_open);
    EXPECT_EQ(shown(&lm), ". A C d");
    EXPECT_STREQ(name_of(&lm, prev_visible_item(&lm, item("C"))), "A") << "the outermost closed folder";

    // Every combination of open and closed folders: walking back visits the
    // same items as walking forward, in reverse.
    for (int open = 0; open < 8; open++) {
        const char *folders[] = {"A", "B", "C"};
        for (int i = 0; i < 3; i++) {
            list_entry *f = item(folders[i]);
            // Bit i opens folder i: 5 opens A and C, while 2 opens only B, which stays hidden
            // inside the closed A.
            f->flags = static_cast<uint8_t>(list_item_folder | ((open >> i) & 1 ? list_item_open : 0));
        }
        std::string back;
        list_entry *e = lm.head;
        do {
            // Names are put in front, so the walk from the head gives " A C d ." when the folders
            // are closed. Cutting the final " ." and adding "." in front gives the form of
            // shown().
            back = std::string(" ") + name_of(&lm, e) + back;
            e = prev_visible_item(&lm, e);
        } while (e != lm.head);
        EXPECT_EQ("." + back.substr(0, back.size() - 2), shown(&lm)) << "folders open: " << open;
    }
}

TEST_F(ListModel, ANewItemGoesAfterTheCursorOrIntoAnOpenFolder) {
    // An open folder takes the new item as its first child, so with the cursor on A it gets depth
    // 1. After the closed B it goes behind the hidden b1 and b2 at B's own depth.
    struct row {
        const char *cursor; // NULL: the head
        int flags;
        const char *expected;
    } rows[] = {
        {"B", 0, "A/0Fo a1/1 B/1F b1/2 b2/2 N/1 a2/1 C/0F c1/1 d/0"},
        {"A", 0, "A/0Fo N/1 a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0"},
        {nullptr, list_item_folder, "N/0F A/0Fo a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0"},
        {"d", 0, "A/0Fo a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0 N/0"},
        {"b1", 0, "A/0Fo a1/1 B/1F b1/2 N/2 b2/2 a2/1 C/0F c1/1 d/0"},
    };
    for (const row &r : rows) {
        build_tree();
        set_cursor(r.cursor, 0);
        lm.changed = 0;
        list_entry *n = new_named("N", r.flags);
        list_insert_new_item(nullptr, lm.current, n, &lm);
        EXPECT_EQ(shape(&lm), r.expected) << "cursor on " << (r.cursor ? r.cursor : "the head");
        EXPECT_EQ(shape_faults(&lm), "");
        EXPECT_EQ(lm.current, n) << "the cursor moves to the new item";
        EXPECT_EQ(lm.current_row, 1);
        EXPECT_EQ(lm.changed, 1);
        // The next pass builds the tree again and would otherwise append a second one. set_cursor
        // then replaces the pointers to the freed items.
        named_free_all();
    }
}

TEST_F(ListModel, InsertingOnTheLastRowScrollsAndAnEmptyListTakesItsFirstItem) {
    list_insert_new_item(nullptr, lm.head, new_named("first", 0), &lm);
    EXPECT_EQ(shape(&lm), "first/0");
    EXPECT_EQ(shape_faults(&lm), "");
    named_free_all();

    build_tree();
    set_cursor("a2", 3, "a1"); // a1 B a2 on rows 0-2... a2 on the last row
    lm.current_row = lm.height - 1;
    // With four rows the cursor is on row 3 and has none below it. The row therefore stays 3 and
    // the top moves on from a1 to B.
    list_insert_new_item(nullptr, lm.current, new_named("N", 0), &lm);
    EXPECT_EQ(lm.current_row, lm.height - 1);
    EXPECT_STREQ(name_of(&lm, lm.current), "N");
    EXPECT_STREQ(name_of(&lm, lm.top), "B") << "the view scrolled by one row";
}

TEST_F(ListModel, ReplacingAnEditedItemKeepsItsPlaceAndFreesTheCopy) {
    build_tree();
    list_entry *copy = new_named("", 0);
    // The copy takes flags, depth and name but neither links nor parent, so the replacement has to
    // leave B's place and its contents b1 and b2 alone.
    named_copy(item("B"), copy);
    // The copied name is a block of its own and must be freed before the pointer is overwritten,
    // or teardown counts a leak.
    mem_free(reinterpret_cast<named_item *>(copy)->name);
    reinterpret_cast<named_item *>(copy)->name = copy_text("B2");
    list_replace_edited_item(nullptr, item("B"), copy, &lm);
    EXPECT_EQ(shape(&lm), "A/0Fo a1/1 B2/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0");
    EXPECT_EQ(lm.changed, 1);
}

TEST_F(ListModel, DeletingAFolderTakesItsContentsAndTheCursorMovesOn) {
    build_tree();
    // From the top A is row 0, a1 row 1 and B row 2. After the deletion a2 moves up into row 2, so
    // the row number stays.
    set_cursor("B", 2, "A");
    EXPECT_TRUE(folder_has_contents(&lm, item("B")));
    list_delete_entry(&lm, item("B"));
    EXPECT_EQ(shape(&lm), "A/0Fo a1/1 a2/1 C/0F c1/1 d/0");
    EXPECT_STREQ(name_of(&lm, lm.current), "a2");
    EXPECT_EQ(lm.current_row, 2);

    // The item on the first row goes: the next one takes its row.
    set_cursor("a1", 0);
    // The deleted item is both cursor and top, so both pointers have to move to a2 before its
    // memory goes.
    list_delete_entry(&lm, item("a1"));
    EXPECT_STREQ(name_of(&lm, lm.top), "a2");
    EXPECT_STREQ(name_of(&lm, lm.current), "a2");
    EXPECT_EQ(shape_faults(&lm), "");
}

TEST_F(ListModel, DeletingTheLastItemStepsBackAndScrollsWhenOnTheFirstRow) {
    build_tree();
    set_cursor("d", 0);
    // Nothing follows d, so the cursor steps back to the previous shown item. That is C and not
    // c1, which is hidden in it.
    list_delete_entry(&lm, item("d"));
    EXPECT_STREQ(name_of(&lm, lm.current), "C");
    EXPECT_STREQ(name_of(&lm, lm.top), "C") << "scrolled up one row";
    EXPECT_EQ(lm.current_row, 0);

    named_append(&lm, "e", 0, 0);
    // Rows 0 to 2 are a2, C and e. The step back from e lands on row 1, which is in view, so the
    // top stays.
    set_cursor("e", 2, "a2");
    list_delete_entry(&lm, item("e"));
    EXPECT_STREQ(name_of(&lm, lm.current), "C");
    EXPECT_STREQ(name_of(&lm, lm.top), "a2");
    EXPECT_EQ(lm.current_row, 1);
}

TEST_F(ListModel, AMovedOpenFolderTakesItsContentsAndTheNextSelectedItemGoesInside) {
    named_append(&lm, "F", 0, list_item_folder | list_item_open | list_item_selected);
    named_append(&lm, "f1", 1, 0);
    named_append(&lm, "g", 0, list_item_selected);
    named_append(&lm, "x", 0, 0);
    set_cursor("x", 3, nullptr);
    // set_cursor can put the top only on a named item, so the head is set here by hand.
    lm.top = lm.head;
    // Two are counted, F and g; f1 travels with its folder. F lands behind x and becomes the place
    // to insert after, and since it is open, g goes in as its first child, before f1.
    EXPECT_EQ(list_move_selected(&lm), 2);
    EXPECT_EQ(shape(&lm), "x/0 F/0Fo g/1 f1/1");
    EXPECT_EQ(shape_faults(&lm), "");
    EXPECT_EQ(lm.changed, 1);
    EXPECT_STREQ(name_of(&lm, lm.current), "x");
    EXPECT_EQ(lm.current_row, 1) << "the row follows the cursor";
}

TEST_F(ListModel, MovingKeepsTheOrderOfTheSelectedItemsInAFlatList) {
    lm.is_tree = 0;
    for (const char *n : {"a", "b", "c", "d", "e"}) named_append(&lm, n, 0, 0);
    item("b")->flags = list_item_selected;
    item("d")->flags = list_item_selected;
    set_cursor("e", 4);
    lm.top = lm.head;
    // The place to insert moves on with every item moved: b goes after e, then d after b. A fixed
    // place would give d before b.
    EXPECT_EQ(list_move_selected(&lm), 2);
    EXPECT_EQ(shape(&lm), "a/0 c/0 e/0 b/0 d/0");
}

TEST_F(ListModel, MovingToTheHeadMakesTopLevelItems) {
    build_tree();
    item("a1")->flags |= list_item_selected;
    item("d")->flags |= list_item_selected;
    // Behind the head the depth is 0, so a1 leaves folder A and becomes a top-level item.
    set_cursor(nullptr, 0);
    EXPECT_EQ(list_move_selected(&lm), 2);
    EXPECT_EQ(shape(&lm), "a1/0 d/0 A/0Fo B/1F b1/2 b2/2 a2/1 C/0F c1/1");
    EXPECT_EQ(shape_faults(&lm), "");
}

TEST_F(ListModel, WhatIsNotMovedStaysAndSaysSo) {
    build_tree();
    // A folder that encloses the cursor: its selection is cleared and it
    // counts, but nothing moves.
    item("A")->flags |= list_item_selected;
    set_cursor("a2", 0);
    // A encloses a2, so moving it would put it inside itself. The missing star in the shape below
    // shows that its selection was cleared.
    EXPECT_EQ(list_move_selected(&lm), 1);
    EXPECT_EQ(shape(&lm), "A/0Fo a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0");

    // Items hidden in a closed folder are not met; nothing selected at all
    // counts 0 and changes nothing.
    item("c1")->flags |= list_item_selected;
    lm.changed = 0;
    // c1 is selected but hidden in the closed C; it keeps its star and the list is not marked as
    // changed.
    EXPECT_EQ(list_move_selected(&lm), 0);
    EXPECT_EQ(lm.changed, 0);
    EXPECT_EQ(shape(&lm), "A/0Fo a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1* d/0");

    list_unselect_all(&lm);
    EXPECT_EQ(shape(&lm), "A/0Fo a1/1 B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0") << "hidden ones too";
}

TEST_F(ListModel, MovingTheFirstRowPutsTheCursorOnTheNewFirstRow) {
    build_tree();
    item("a1")->flags |= list_item_selected;
    // The item to move is the top of the view and the cursor is elsewhere, on d. Afterwards the
    // top is B, the next shown item, and the cursor leaves d for it.
    set_cursor("d", 3, "a1");
    EXPECT_EQ(list_move_selected(&lm), 1);
    EXPECT_EQ(shape(&lm), "A/0Fo B/1F b1/2 b2/2 a2/1 C/0F c1/1 d/0 a1/0");
    EXPECT_STREQ(name_of(&lm, lm.top), "B");
    EXPECT_EQ(lm.current, lm.top);
    EXPECT_EQ(lm.current_row, 0);
}

} // namespace
