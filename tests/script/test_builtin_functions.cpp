// The names every context starts with, the global conversion functions,
// Math and its generator, toString by kind, eval and md5.
#include <cmath>

#include "script/builtin_functions.h"
#include "tests/script/builtin_fixture.h"

// A name can exist without being a function: valueOf, split and UTC must be found in the global
// space, yet carry JS_UNDEFINED. Numbers belong to the pair of space and name, so length is
// property 21 globally and 69 in history.
TEST_F(BuiltinTest, RegistrationGivesTheNumberedFunctions) {
    struct expected_member {
        const char *object;  // null: the global space
        const char *name;
        int tag, number;
    };
    static const expected_member cases[] = {
        {nullptr, "parseInt", JS_BUILTIN, 0},  {nullptr, "Array", JS_BUILTIN, 21},
        {nullptr, "Object", JS_BUILTIN, 45},   {nullptr, "toString", JS_BUILTIN, 209},
        {nullptr, "length", JS_PROPERTY, 21},  {nullptr, "valueOf", JS_UNDEFINED, 0},
        {nullptr, "split", JS_UNDEFINED, 0},   {nullptr, "UTC", JS_UNDEFINED, 0},
        {nullptr, "isNaN", JS_BUILTIN, 234},   {nullptr, "setTimeout", JS_BUILTIN, 36},
        {nullptr, "location", JS_PROPERTY, 11}, {nullptr, "top", JS_PROPERTY, 87},
        {"Math", "log", JS_BUILTIN, 11},       {"Math", "exp", JS_BUILTIN, 12},
        {"Math", "floor", JS_BUILTIN, 210},    {"Math", "md5", JS_BUILTIN, 211},
        {"Math", "PI", JS_PROPERTY, 0},        {"navigator", "javaEnabled", JS_BUILTIN, 230},
        {"history", "length", JS_PROPERTY, 69}, {"document", "bgColor", JS_PROPERTY, 2},
        {"document", "getElementById", JS_BUILTIN, 47}, {"document", "onkeyup", JS_PROPERTY, 93},
    };
    for (const expected_member &c : cases) {
        addrspace *space = c.object ? object(c.object) : global_space();
        js_variable *v = member(space, c.name);
        // An assertion, because the next lines read through the pointer.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->tag, c.tag) << c.name;
        EXPECT_EQ(v->value, c.number) << c.name;
    }
    // For toString, second holds the kind that picks its text; kind 3 gives "[object window]" when
    // function 209 runs.
    EXPECT_EQ(member(global_space(), "toString")->second, 3);
    EXPECT_EQ(member(object("document"), "bgColor")->second, 0xFFFFFF);
    EXPECT_EQ(member(object("document"), "fgColor")->second, 0);
    EXPECT_EQ(member(global_space(), "window")->third, pointer_word(global_space()));
    // screen has nothing but its parent list.
    int members = 0;
    // A space is a hash table whose buckets are chains linked by next, so counting its members
    // means walking every chain.
    for (int b = 0; b < object("screen")->bucket_count; b++)
        for (js_variable *v = object("screen")->buckets[b]; v; v = v->next) members++;
    EXPECT_EQ(members, 1);
}

// Each read of a constant must allocate its own double. The two results are released separately
// below, so they may not share storage.
TEST_F(BuiltinTest, MathConstantsReadAsFreshFloats) {
    js_variable *pi = member(object("Math"), "PI");
    js_value *a = new_value(JS_UNDEFINED, 0), *b = new_value(JS_UNDEFINED, 0);
    deref_variable(pi, a, context);
    deref_variable(pi, b, context);
    ASSERT_EQ(a->tag, JS_FLOAT);
    EXPECT_EQ(*value_double(a), 3.141592653589793);
    EXPECT_NE(value_double(a), value_double(b));
    free_value(a, context);
    free_value(b, context);
    js_value *log10e = new_value(JS_UNDEFINED, 0);
    deref_variable(member(object("Math"), "LOG10E"), log10e, context);
    EXPECT_EQ(*value_double(log10e), 0.4342944819032518);
    free_value(log10e, context);
}

// Copies are taken first because fresh_context fills the same globals again. Keys saved under one
// context must stay valid under the next, which the tables of other tests rely on.
TEST_F(BuiltinTest, EveryContextGetsTheSameKeptKeys) {
    kept_name_keys first = kept_keys;
    int32_t parent_key = parlist_name_key;
    fresh_context();
    EXPECT_EQ(memcmp(&first, &kept_keys, sizeof first), 0);
    EXPECT_EQ(parent_key, parlist_name_key);
    // Both fields hold one key, so the key alone cannot tell a string's length from an array's.
    EXPECT_EQ(kept_keys.string_length, kept_keys.array_length);
    EXPECT_STREQ(name_of_key(kept_keys.char_code_at, context), "charCodeAt");
}

TEST_F(BuiltinTest, GlobalFunctions) {
    struct call_case {
        int number;
        // A function rather than ready values, so that the arguments are built only when their
        // case runs.
        std::function<arguments()> args;
        const char *expected;
    };
    // Expected texts are the result's tag, a colon and its value: 1 integer, 2 float, 4 boolean, 5
    // string. For function 0, "0x1A" is 16+10=26, "017" is octal 8+7=15, base 37 is out of range,
    // and 99999999999 does not fit an integer, so it comes back as a float. Function 2 escapes
    // digits and the dot but leaves letters, and uses %u above 0xFF. In function 3 a bad or absent
    // second digit counts as 0, so "%4z" is 0x40, "@"; with no usable digit a space results, and
    // %00 ends the text.
    const call_case cases[] = {
        {0, [] { return arguments{S("0x1A")}; }, "1:26"},
        {0, [] { return arguments{S("017")}; }, "1:15"},
        {0, [] { return arguments{S("12abc")}; }, "1:12"},
        {0, [] { return arguments{S("abc")}; }, "2:NaN"},
        {0, [] { return arguments{S("ff"), I(16)}; }, "1:255"},
        {0, [] { return arguments{S("ff"), I(37)}; }, "2:NaN"},
        {0, [] { return arguments{B(1)}; }, "1:1"},
        {0, [] { return arguments{N()}; }, "2:NaN"},
        {0, [] { return arguments{}; }, "2:NaN"},
        {0, [] { return arguments{F(12.7)}; }, "1:12"},
        {0, [] { return arguments{S("99999999999")}; }, "2:99999999999"},
        {1, [] { return arguments{S("3.5abc")}; }, "2:3.5"},
        {1, [] { return arguments{S("12")}; }, "2:12"},
        {1, [] { return arguments{S("1e400")}; }, "2:Infinity"},
        {1, [] { return arguments{B(0)}; }, "2:0"},
        {2, [] { return arguments{S("a b")}; }, "5:a%20b"},
        {2, [] { return arguments{S("1.5")}; }, "5:%31%2E%35"},
        {2, [] { return arguments{S("[x]^`_\\")}; }, "5:%5Bx%5D%5E%60_%5C"},
        {2, [] { return arguments{S("\xc3\xa9")}; }, "5:%E9"},
        {2, [] { return arguments{S("\xe6\x97\xa5")}; }, "5:%u65E5"},
        {3, [] { return arguments{S("%41%62")}; }, "5:Ab"},
        {3, [] { return arguments{S("%zz!")}; }, "5: !"},
        {3, [] { return arguments{S("%4z")}; }, "5:@"},
        {3, [] { return arguments{S("100%")}; }, "5:100 "},
        {3, [] { return arguments{S("x%4")}; }, "5:x@"},
        {3, [] { return arguments{S("a%00b")}; }, "5:a"},
        {234, [] { return arguments{S("NaN")}; }, "4:true"},
        {234, [] { return arguments{S("abc")}; }, "4:true"},
        {234, [] { return arguments{}; }, "4:true"},
        {234, [] { return arguments{S("1e400")}; }, "4:false"},
    };
    for (const call_case &c : cases) {
        EXPECT_EQ(call(c.number, c.args()), c.expected) << c.number << " " << c.expected;
        // Unparsable text and empty argument lists must give a result, never stop the script.
        EXPECT_FALSE(context->aborted) << c.expected;
    }
}

TEST_F(BuiltinTest, ParsingUndefinedIsAnErrorOnlyWithStrictConversions) {
    EXPECT_EQ(call(0, {U()}), "2:NaN");
    EXPECT_FALSE(context->aborted);
    enable_all_conversions = 0;
    // The argument here is the text "undefined", not an undefined value. With strict conversions
    // it still returns NaN, but also marks the context as aborted.
    EXPECT_EQ(call(1, {S("undefined")}), "2:NaN");
    EXPECT_TRUE(context->aborted);
}

// Looking up an unknown name leaves a variable of that name in the global space, and the result is
// a reference to it rather than a copy of its value.
TEST_F(BuiltinTest, GetElementByIdGivesTheNamedVariable) {
    js_value *v = call_raw(47, {S("nowhere")});
    ASSERT_EQ(v->tag, JS_VARREF);
    js_variable *found = word_pointer<js_variable>(v->word0);
    EXPECT_EQ(found, member(global_space(), "nowhere"));
    EXPECT_EQ(found->tag, JS_UNDEFINED);
    free_value(v, context);
}

TEST_F(BuiltinTest, MathFunctions) {
    struct math_case {
        int number;
        std::function<arguments()> args;
        const char *expected;
    };
    const double big = js_max_number;
    // Functions 210 and 17 return an integer when the result fits and a float otherwise, as 3e9
    // shows; 4 and 9 give floats even for whole results. Function 17 rounds halves upwards, like
    // floor(x+0.5): -2.5 becomes floor(-2.0)=-2, while -2.6 becomes floor(-2.1)=-3. Functions 13
    // and 14 return a lone argument as a float, and one NaN or undefined operand makes the result
    // NaN.
    const math_case cases[] = {
        {4, [] { return arguments{F(js_neg_infinity)}; }, "2:Infinity"},
        {4, [&] { return arguments{F(-big)}; }, "2:1.7976931348623157e+308"},
        {4, [] { return arguments{I(-5)}; }, "2:5"},
        {4, [] { return arguments{F(js_nan)}; }, "2:NaN"},
        {9, [] { return arguments{F(2.1)}; }, "2:3"},
        {9, [] { return arguments{F(2147483646.5)}; }, "2:2147483647"},
        {9, [] { return arguments{F(js_nan)}; }, "2:NaN"},
        {210, [] { return arguments{F(-2.5)}; }, "1:-3"},
        {210, [] { return arguments{F(2.9)}; }, "1:2"},
        {210, [] { return arguments{F(3e9)}; }, "2:3000000000"},
        {17, [] { return arguments{F(2.5)}; }, "1:3"},
        {17, [] { return arguments{F(-2.5)}; }, "1:-2"},
        {17, [] { return arguments{F(-2.6)}; }, "1:-3"},
        {17, [] { return arguments{F(0.49)}; }, "1:0"},
        {17, [] { return arguments{F(js_nan)}; }, "2:NaN"},
        {19, [] { return arguments{I(-1)}; }, "2:NaN"},
        {19, [] { return arguments{I(4)}; }, "2:2"},
        {19, [] { return arguments{}; }, "2:NaN"},
        {11, [] { return arguments{I(0)}; }, "2:-Infinity"},
        {11, [] { return arguments{I(-1)}; }, "2:NaN"},
        {12, [] { return arguments{I(1000)}; }, "2:Infinity"},
        {5, [] { return arguments{I(2)}; }, "2:NaN"},
        {5, [] { return arguments{I(1)}; }, "2:0"},
        {13, [] { return arguments{F(js_nan), I(5)}; }, "2:NaN"},
        {14, [] { return arguments{F(js_nan), I(5)}; }, "2:NaN"},
        {13, [] { return arguments{I(0)}; }, "2:0"},
        {14, [] { return arguments{I(3)}; }, "2:3"},
        {13, [] { return arguments{I(0), U()}; }, "2:NaN"},
        {15, [] { return arguments{I(2), I(10)}; }, "2:1024"},
    };
    for (const math_case &c : cases) EXPECT_EQ(call(c.number, c.args()), c.expected) << c.number << " " << c.expected;
    // These results are computed, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(call_float(8, {I(1), I(0)}), M_PI / 2);
    EXPECT_DOUBLE_EQ(call_float(8, {I(0), I(-1)}), M_PI);
    EXPECT_DOUBLE_EQ(call_float(7, {F(js_neg_infinity)}), -M_PI / 2);
}

TEST_F(BuiltinTest, RandomFollowsItsGenerator) {
    // With all three seeds zero the state never leaves zero, so each draw is 0.
    seed_random(0, 0, 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(next_random(), 0u);
    seed_random(1, 0, 0);
    // Pins the exact sequence: a change to the generator's arithmetic shows here even if the range
    // stays right.
    EXPECT_EQ(next_random(), 23675866u);
    seed_random(12345, 678, 91011);
    for (int i = 0; i < 200; i++) {
        double r = call_float(16, {});
        EXPECT_GE(r, 0.0);
        // The upper end is allowed, so callers may not assume a result strictly below 1.
        EXPECT_LE(r, 1.0);
    }
    seed_random(0, 0, 0);
    EXPECT_EQ(call_float(16, {}), 0.0);
}

// One function number serves every object's toString. It takes the kind from the second field of
// the variable it was called through, which is why a handmade variable is enough to try each kind.
TEST_F(BuiltinTest, ToStringGoesByKind) {
    struct kind_case {
        intptr_t kind;
        const char *expected;
    };
    static const kind_case cases[] = {
        {0, "5:[object Object]"}, {1, "5:[object Document]"}, {2, "5:[object Math]"}, {3, "5:[object window]"},
        {5, "5:[object navigator]"}, {6, "5:Objekt neceho"}, {13, "5:undefined"}, {15, "5:I don't know"},
        {24, "5:[object window]"}, {25, "5:Objekt neceho"},
        // No page is shown here, so the location has no text.
        {4, "0:undefined"},
    };
    for (const kind_case &c : cases) {
        js_variable method{};
        method.tag = JS_BUILTIN;
        method.value = 209;
        method.second = c.kind;
        // The argument is ignored; only the variable matters.
        EXPECT_EQ(call(209, {I(1)}, &method), c.expected) << c.kind;
    }
    EXPECT_EQ(call(209, {}, member(object("document"), "toString")), "5:[object Document]");
}

TEST_F(BuiltinTest, EvalRunsTheTextAndMarksTheContext) {
    // Must come before the first eval, since the mark is never reset here.
    EXPECT_EQ(context->eval_called, 0);
    EXPECT_EQ(call(42, {S("1+1")}), "1:2");
    EXPECT_EQ(context->eval_called, 1);
    // The value of the last statement is the result, so the joined text is dropped.
    EXPECT_EQ(call(42, {S("'a' + 'b'; 'c'")}), "5:c");
    EXPECT_EQ(call(42, {I(5)}), "1:5");
    EXPECT_EQ(call(42, {}), "0:undefined");
}

TEST_F(BuiltinTest, Md5GivesTheLowercaseDigest) {
    EXPECT_EQ(call(211, {S("")}), "5:d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(call(211, {S("abc")}), "5:900150983cd24fb0d6963f7d28e17f72");
    // A missing argument is hashed as the text "undefined", not as empty text.
    EXPECT_EQ(call(211, {}), call(211, {S("undefined")}));
}

TEST_F(BuiltinTest, SurplusArgumentsAreReleasedUnread) {
    // Only the 9 is used; the other three arguments must not change the result.
    EXPECT_EQ(call(19, {I(9), S("extra"), F(1.5), I(3)}), "2:3");
    EXPECT_EQ(call(209, {S("x")}, member(global_space(), "toString")), "5:[object window]");
}
