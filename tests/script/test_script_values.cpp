// Number sentinels, rounding, conversions and name spaces.
#include <cmath>
#include <vector>

#include "script/name_spaces.h"
#include "tests/script/script_fixture.h"

// Engine values, variables and memory blocks are built by hand and passed straight to the helpers,
// without parsing any script text. Ownership differs between helpers: values given to the
// conversion functions are not freed by the caller, while those given to the case comparisons are.
// Objects are name spaces, and each variable that refers to one is also entered in the list held
// by the object's own holder variable, which is how the object is released with its last
// reference. The last tests check the allocator underneath, whose freed blocks and recorded text
// lengths carry over from one allocation to the next.
TEST(ScriptNumbers, IntegerConversions) {
    // The two conversions differ outside the 32-bit range. truncate_to_int clamps, so 3e9 becomes
    // 2147483647, while to_int32 wraps modulo 4294967296, so 4294967301 becomes 5 and 2147483648
    // becomes the lowest integer. to_uint32(-1) is 4294967295, which reads as -1 again once cast
    // to signed.
    struct {
        int32_t got, expected;
    } cases[] = {
        {truncate_to_int(2.7), 2},
        {truncate_to_int(-2.7), -2},
        {truncate_to_int(3e9), 2147483647},
        {truncate_to_int(-3e9), INT32_MIN},
        {truncate_to_int(js_nan), 0},
        {to_int32(3.7), 3},
        {to_int32(4294967296.0 + 5), 5},
        {to_int32(2147483648.0), INT32_MIN},
        {to_int32(-1.5), -1},
        {to_int32(js_pos_infinity), 0},
        {static_cast<int32_t>(to_uint32(-1)), -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(ScriptTest, Conversions) {
    // Each value is made for a single call and handed over to it, so nothing is freed here.
    EXPECT_EQ(value_to_int(new_value(JS_UNDEFINED, 0), context), 0);
    EXPECT_TRUE(std::isnan(value_to_float(new_value(JS_UNDEFINED, 0), context)));
    EXPECT_EQ(value_to_int(new_string_value(js_copy_text(" 12 ", 4)), context), 12);
    // Blanks around a number are skipped, but trailing letters spoil the whole text: the result is
    // 0, not the leading 12.
    EXPECT_EQ(value_to_int(new_string_value(js_copy_text("12abc", 5)), context), 0);
    EXPECT_EQ(value_to_int(new_value(JS_NULL, 0), context), 0);
    EXPECT_EQ(value_to_int(new_value(JS_BOOL, 1), context), 1);
    EXPECT_EQ(value_to_int(new_float_value(js_nan), context), 0);
    EXPECT_TRUE(std::isnan(value_to_float(new_string_value(js_copy_text("NaN", 3)), context)));
    EXPECT_EQ(value_to_float(new_string_value(js_copy_text("1e400", 5)), context), js_pos_infinity);
    // The C library's strtod accepts both "nan" and the hexadecimal float 0x1p3, which it reads as
    // 8. Script numbers allow neither, so a bare strtod would not do for this conversion.
    EXPECT_TRUE(std::isnan(value_to_float(new_string_value(js_copy_text("nan", 3)), context)));
    EXPECT_TRUE(std::isnan(value_to_float(new_string_value(js_copy_text("0x1p3", 5)), context)));
    EXPECT_EQ(value_to_float(new_string_value(js_copy_text("0x1F", 4)), context), 31);
    // Truth is decided on the float itself; cutting 0.4 to an integer first would make it false.
    EXPECT_TRUE(value_to_bool(new_float_value(0.4), context));
    EXPECT_FALSE(value_to_bool(new_float_value(js_nan), context));
    EXPECT_FALSE(value_to_bool(new_string_value(js_copy_text("", 0)), context));
    // A text is true when it has any characters, so "0" is true although its number is 0.
    EXPECT_TRUE(value_to_bool(new_string_value(js_copy_text("0", 1)), context));
    // Numbers print with the fewest digits that read back as the same double, so 0.1 + 0.2 shows
    // its 17 digits. Plain notation holds up to 1e20 and down to 0.000001; 1e21 and 1.5e-7 go over
    // to an exponent. Negative zero loses its sign.
    struct {
        js_value *value;
        const char *text;
    } texts[] = {
        {new_float_value(-0.0), "0"},
        {new_float_value(js_nan), "NaN"},
        {new_float_value(js_neg_infinity), "-Infinity"},
        {new_float_value(1e21), "1e+21"},
        {new_float_value(1e20), "100000000000000000000"},
        {new_float_value(1.0 / 3), "0.3333333333333333"},
        {new_float_value(6227020800.0), "6227020800"},
        {new_float_value(0.000001), "0.000001"},
        {new_float_value(1.5e-7), "1.5e-7"},
        {new_float_value(js_max_number), "1.7976931348623157e+308"},
        {new_float_value(js_min_number), "5e-324"},
        {new_float_value(0.1 + 0.2), "0.30000000000000004"},
        {new_value(JS_BUILTIN, 3), "function f(){ [native code] }"},
        {new_value(JS_UNDEFINED, 0), "undefined"},
    };
    for (auto &t : texts) {
        char *s = value_to_string(t.value, context);
        EXPECT_STREQ(s, t.text);
        // The text returned by the conversion belongs to the caller.
        js_mem_free(s);
    }
}

TEST_F(ScriptTest, ObjectConversionStopsAtTheDepthLimit) {
    enable_all_conversions = 0;
    // An object whose valueOf is the object itself.
    addrspace *object = new_addrspace(context);
    // The holder lists the variables that refer to the object. Both references made below must be
    // added to it, or the object's release would not know about them.
    js_variable *holder = create_var(parlist_name_key, object, context);
    holder->tag = JS_PARLIST;
    js_variable *self = create_var_by_name("valueOf", context->name_table, object, context);
    self->tag = JS_OBJECT_HELD;
    self->value = pointer_word(object);
    parlist_add(self, holder);
    js_variable *global_ref = create_var_by_name("o", context->name_table, context->current_scope, context);
    global_ref->tag = JS_OBJECT_HELD;
    global_ref->value = pointer_word(object);
    parlist_add(global_ref, holder);
    // Each valueOf leads back to the same object, so only the depth limit ends the conversion,
    // with 0 and an abort. The depth counter must be back at 0 afterwards, or later conversions
    // would start with less room.
    EXPECT_EQ(var_to_int(global_ref, context), 0);
    EXPECT_EQ(context->aborted, 1);
    EXPECT_EQ(context->valueof_depth, 0);
}

TEST_F(ScriptTest, CaseMatchingFallsThrough) {
    js_value *switch_value = new_int_value(2);
    js_value *one = new_int_value(1), *two = new_int_value(2), *three = new_int_value(3);
    EXPECT_NE(match_case_value(one, switch_value, context), 0);
    EXPECT_EQ(match_case_value(two, switch_value, context), 0);
    // 3 does not equal 2, yet the result is 0: once a case has matched, the ones after it match
    // too. The calls therefore have to come in source order.
    EXPECT_EQ(match_case_value(three, switch_value, context), 0);
    js_value *f1 = new_float_value(1.0), *i1 = new_int_value(1), *t = new_value(JS_BOOL, 1);
    // A number matches by value, an integer as a float.
    EXPECT_EQ(compare_case_value(f1, i1, context), 0);
    EXPECT_EQ(compare_case_value(t, i1, context), 0);
    for (js_value *v : {switch_value, one, two, three, f1, i1, t}) free_value(v, context);
}

TEST_F(ScriptTest, NamesInOneBucketGetRisingKeys) {
    const char *first = "a";
    int32_t bucket = name_hash_bucket(first);
    std::string second;
    // A partner for "a" is searched for instead of written down, so the test does not depend on
    // how the hash spreads names. The break leaves only the inner loop, which is why the outer one
    // also tests whether a name was found.
    for (char c1 = 'a'; c1 <= 'z' && second.empty(); c1++)
        for (char c2 = 'a'; c2 <= 'z'; c2++) {
            std::string candidate{c1, c2};
            if (name_hash_bucket(candidate.c_str()) == bucket) {
                second = candidate;
                break;
            }
        }
    ASSERT_FALSE(second.empty());
    int32_t k1 = intern_name(first, context->name_table);
    int32_t k2 = intern_name(second.c_str(), context->name_table);
    // Keys in one bucket lie 128 apart, so both leave the same remainder modulo 128 and stay
    // distinct.
    EXPECT_EQ(k2, k1 + 128);
    // Interning a known name again returns its old key, even with another name in the bucket.
    EXPECT_EQ(intern_name(first, context->name_table), k1);
    EXPECT_STREQ(name_of_key(k2, context), second.c_str());
}

TEST_F(ScriptTest, UnknownNamesBecomeGlobals) {
    addrspace *call = new_call_space(nullptr, nullptr, context);
    // The lookup climbs through parent links, so the call space is tied to the global one by hand.
    call->parent = context->current_scope;
    int32_t key = intern_name("fresh", context->name_table);
    js_variable *v = lookup_var(key, call, context);
    // The unknown name is created in the outermost space, not in the call space where the search
    // began.
    EXPECT_EQ(find_in_space(key, context->current_scope), v);
    EXPECT_EQ(find_in_space(key, call), nullptr);
    clear_addrspace(call, context, 0);
}

TEST_F(ScriptTest, ArgumentListsComeOutLeftmostFirst) {
    auto cell = [](js_value *l, js_value *r) {
        // new_value fills only word0, the left side; the right side goes into word1 separately.
        js_value *c = new_value(JS_ARGCELL, pointer_word(l));
        c->word1 = pointer_word(r);
        return c;
    };
    // The list nests to the left, ((1, 2), 3), so its first item lies deepest.
    js_value *list = cell(cell(new_int_value(1), new_int_value(2)), new_int_value(3));
    for (int expected = 1; expected <= 3; expected++) {
        // The address of the list is passed because taking an item changes what remains; an
        // exhausted list gives null.
        js_value *item = take_first_list_item(&list);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(value_int(item), expected);
        free_value(item, context);
    }
    EXPECT_EQ(take_first_list_item(&list), nullptr);
}

TEST_F(ScriptTest, RedefiningAVariableReleasesTheObjectItHeld) {
    addrspace *object = new_addrspace(context);
    js_variable *holder = create_var(parlist_name_key, object, context);
    holder->tag = JS_PARLIST;
    js_variable *v = create_var_by_name("o", context->name_table, context->current_scope, context);
    v->tag = JS_OBJECT_HELD;
    v->value = pointer_word(object);
    parlist_add(v, holder);
    // Counted after the object's space was made, so the drop by one below is that space going
    // away.
    int spaces = list_size(context->name_spaces);
    // Creating a name that already exists returns the same variable, emptied; as it held the only
    // reference, the object goes with it.
    js_variable *again = create_var_by_name("o", context->name_table, context->current_scope, context);
    EXPECT_EQ(again, v);
    EXPECT_EQ(v->tag, JS_UNDEFINED);
    EXPECT_EQ(list_size(context->name_spaces), spaces - 1);
}

// Freed small blocks wait for reuse up to a bound and count as freed
// meanwhile; a reused block that is handed back once the lists are full
// goes to the heap whole, whatever size it was reused for, and the lists
// are emptied with the last context.
TEST_F(ScriptTest, ReusedBlocksGoBackToTheHeapOnceTheListsAreFull) {
    constexpr size_t big = sizeof(js_variable *) * js_name_buckets;
    // This many blocks of the size are enough to fill the reuse lists up to their byte limit.
    constexpr size_t filling = js_pool_byte_limit / big;
    std::vector<void *> first, rest, reused;
    for (size_t i = 0; i < filling; i++) first.push_back(js_mem_alloc(big));
    // These must be allocated before anything is freed, or they would be served from the lists
    // they are meant to refill later.
    for (int i = 0; i < 100; i++) rest.push_back(js_mem_alloc(big));
    int32_t used = js_memory_used;
    for (void *p : first) js_mem_free(p);
    EXPECT_EQ(js_memory_used, used - static_cast<int32_t>(filling * (big + js_block_header)));
    for (int i = 0; i < 100; i++) {
        // Of the same list as the blocks above, not a multiple of 8.
        char *p = static_cast<char *>(js_mem_alloc(big - 3));
        memset(p, 'x', big - 3);
        reused.push_back(p);
    }
    // The order matters: these blocks fill the room just made, so the reused ones freed next find
    // the lists full.
    for (void *p : rest) js_mem_free(p);
    for (void *p : reused) js_mem_free(p);
    // The reused blocks cancel out, taken once and freed once, which leaves the 100 others and the
    // first filling, each counted with its header.
    EXPECT_EQ(js_memory_used, used - static_cast<int32_t>(100 * (big + js_block_header)) -
                                  static_cast<int32_t>(filling * (big + js_block_header)));
}

// A text knows its length whatever bytes it holds; a block written in place
// without one counts to its first NUL, even when it is made again where a
// longer text was before, and no length reaches past the block.
TEST_F(ScriptTest, TextsKeepTheirLength) {
    // Later rounds can be given blocks freed by earlier ones, so a length left over from before
    // would show up.
    for (int round = 0; round < 3; round++) {
        char *text = js_copy_text("a\0bcdefgh", 9);
        EXPECT_EQ(js_text_length(text), 9u);
        char *copy = js_duplicate_text(text);
        EXPECT_EQ(js_text_length(copy), 9u);
        // Ten bytes are compared, the nine of the text and the end byte.
        EXPECT_EQ(memcmp(copy, "a\0bcdefgh", 10), 0);
        js_mem_free(copy);
        js_mem_free(text);
        // Ten bytes is also what a text of nine needs with its end byte, so this block may be one
        // that had length 9 recorded. The count must still stop at the NUL after "xy".
        char *written = static_cast<char *>(js_mem_alloc(10));
        memcpy(written, "xy\0zzzzzzz", 10);
        EXPECT_EQ(js_text_length(written), 2u);
        js_set_text_length(written, 5);
        EXPECT_EQ(js_text_length(written), 5u);
        js_set_text_length(written, 10);  // no room for the end byte: not recorded
        EXPECT_EQ(js_text_length(written), 5u);
        js_mem_free(written);
    }
}
