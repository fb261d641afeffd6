// Constructors, Date, the array methods and the methods of plain values.
#include <cstdlib>
#include <ctime>

#include "tests/script/builtin_fixture.h"

// Runs the object tests in UTC so that expected times do not depend on the machine, and keeps
// created objects alive by giving them a holder in the global space. The helpers call a method
// through its variable, because that variable tells the function which object or plain value it
// works on.
class BuiltinObjectTest : public BuiltinTest {
  protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        // Copied at once, since the later setenv may invalidate the pointer from getenv.
        saved_tz = tz ? tz : "";
        // Tells an unset TZ from an empty one, which must be restored differently.
        had_tz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library's local time functions take up a changed TZ reliably only after this call.
        // It precedes the base set-up so that the context starts in UTC.
        tzset();
        BuiltinTest::SetUp();
    }
    void TearDown() override {
        // The context is torn down while UTC still applies; only then is the old zone put back.
        BuiltinTest::TearDown();
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // A new array from the constructor; the result value is released, the
    // space stays until the context is freed.
    addrspace *make_array(const arguments &args) {
        js_value *v = call_raw(21, args);
        // An ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(v->tag, JS_ARRAY);
        addrspace *space = word_pointer<addrspace>(v->word0);
        keep(v);
        return space;
    }
    // Holds the object in a global variable, so that it lives on.
    void keep(js_value *v) {
        js_variable *holder = create_var_by_name(("kept" + std::to_string(kept++)).c_str(), context->name_table,
                                                 global_space(), context);
        // A variable marks an object it keeps with JS_OBJECT_HELD, while a value carries
        // JS_OBJECT. Arrays use one tag for both.
        holder->tag = v->tag == JS_OBJECT ? JS_OBJECT_HELD : v->tag;
        holder->value = v->word0;
        // Records the holder as a referrer in the object's own parent list. The pointer in the
        // holder alone would not tell the object that it is still in use.
        parlist_add(holder, parlist_holder(word_pointer<addrspace>(v->word0), context));
        // Frees just the value cell, because the holder now has the pointer to the object.
        js_mem_free(v);
    }
    std::string method(addrspace *space, const char *name, const arguments &args) {
        js_variable *m = member(space, name);
        EXPECT_NE(m, nullptr) << name;
        // The variable is passed along with its number: its second field holds the array's
        // pointer, as the constructor test checks for join.
        return call(static_cast<int>(m->value), args, m);
    }
    std::string elements(addrspace *array) {
        std::string out;
        // Length decides how far to read, so variables left beyond it do not appear. An array of a
        // and b gives "5:a|5:b".
        for (int i = 0; i < length_of(array); i++) out += (i ? "|" : "") + element(array, i);
        return out;
    }
    std::string plain(int32_t key, js_value *base, const arguments &args) {
        // Every method of a plain value goes through function 203; the key in the temporary
        // variable selects the method, and the base is the value it works on.
        return call(203, args, plain_method(key, base));
    }

    std::string saved_tz;
    bool had_tz = false;
    // Makes holder names unique within a test: kept0, kept1 and so on. A second object under the
    // same name would displace the first.
    int kept = 0;
};

TEST_F(BuiltinObjectTest, ArrayConstructorByArguments) {
    addrspace *empty = make_array({});
    EXPECT_EQ(length_of(empty), 0);
    // "none" means that no variable exists for the index, unlike "0:undefined", where one exists
    // without a value.
    EXPECT_EQ(element(empty, 0), "none");
    for (const char *name : {"join", "reverse", "sort", "shift", "unshift", "toString"})
        EXPECT_EQ(member(empty, name)->tag, JS_BUILTIN) << name;
    EXPECT_EQ(member(empty, "join")->second, pointer_word(empty));

    // A lone integer is a length, and no elements are created for it. A lone float is an element
    // instead, so F(5.0) below gives one element, not five.
    addrspace *sized = make_array({I(3)});
    EXPECT_EQ(length_of(sized), 3);
    EXPECT_EQ(element(sized, 0), "none");

    addrspace *text = make_array({S("abc")});
    EXPECT_EQ(elements(text), "5:abc");
    addrspace *real = make_array({F(5.0)});
    EXPECT_EQ(elements(real), "2:5");
    addrspace *three = make_array({I(1), I(2), I(3)});
    EXPECT_EQ(elements(three), "1:1|1:2|1:3");
    EXPECT_FALSE(context->aborted);

    // Comes last, after the check that nothing earlier aborted, because a negative length aborts
    // the context.
    make_array({I(-1)});
    EXPECT_TRUE(context->aborted);
}

TEST_F(BuiltinObjectTest, AnObjectElementIsListedWithItsObject) {
    js_value *inner = call_raw(41, {S("ignored")});
    ASSERT_EQ(inner->tag, JS_OBJECT);
    // The space is read before inner is handed to the constructor, as the argument may not be used
    // after that.
    addrspace *image = word_pointer<addrspace>(inner->word0);
    addrspace *outer = make_array({inner, I(7)});
    js_variable *held = member(outer, "0");
    EXPECT_EQ(held->tag, JS_OBJECT_HELD);
    js_variable *holder = parlist_holder(image, context);
    // The array element must be the object's only referrer; the argument value that carried it in
    // leaves no entry behind.
    EXPECT_EQ(parlist_count(holder, 2), 1);
    EXPECT_EQ(parlist_first(holder), held);
}

TEST_F(BuiltinObjectTest, ValueConstructors) {
    struct value_case {
        int number;
        std::function<arguments()> args;
        const char *expected;
    };
    // No argument and an undefined argument differ: function 24 gives 0 for the first and NaN for
    // the second. Function 22 does not cut 0.4 down to 0, and takes any text that is not empty as
    // true, even "0". Function 24 returns an integer only when called without arguments; converted
    // text is a float.
    const value_case cases[] = {
        {22, [] { return arguments{}; }, "4:false"},      {22, [] { return arguments{F(0.4)}; }, "4:true"},
        {22, [] { return arguments{S("0")}; }, "4:true"}, {22, [] { return arguments{S("")}; }, "4:false"},
        {22, [] { return arguments{U()}; }, "4:false"},   {24, [] { return arguments{}; }, "1:0"},
        {24, [] { return arguments{S("12")}; }, "2:12"},  {24, [] { return arguments{U()}; }, "2:NaN"},
        {24, [] { return arguments{S("x")}; }, "2:NaN"},    {25, [] { return arguments{}; }, "5:"},
        {25, [] { return arguments{I(5)}; }, "5:5"},
    };
    for (const value_case &c : cases) EXPECT_EQ(call(c.number, c.args()), c.expected) << c.number << c.expected;
}

TEST_F(BuiltinObjectTest, DateFromNumbersKeepsTheGivenFields) {
    // The year counts from 1900 and the month from 0, so this is 25 December 1999.
    js_value *v = call_raw(23, {I(99), I(11), I(25)});
    ASSERT_EQ(v->tag, JS_OBJECT);
    addrspace *date = word_pointer<addrspace>(v->word0);
    keep(v);
    EXPECT_EQ(method(date, "getYear", {}), "1:99");
    EXPECT_EQ(method(date, "getMonth", {}), "1:11");
    EXPECT_EQ(method(date, "getDate", {}), "1:25");
    // 30 hours are one day and 6 hours, so the 25th becomes the 26th at 6.
    EXPECT_EQ(method(date, "setHours", {I(30)}), "0:undefined");
    // Fields beyond their range carry into the next ones.
    EXPECT_EQ(method(date, "getHours", {}), "1:6");
    EXPECT_EQ(method(date, "getDate", {}), "1:26");
    EXPECT_EQ(method(date, "UTC", {I(1), I(2)}), "0:undefined");
    EXPECT_EQ(method(date, "setYear", {I(0)}), "0:undefined");
    EXPECT_EQ(method(date, "getYear", {}), "1:0");
    // A full year is reduced by 1900, giving 105, whereas the small value 0 above is kept as it
    // is.
    EXPECT_EQ(method(date, "setYear", {I(2005)}), "0:undefined");
    EXPECT_EQ(method(date, "getYear", {}), "1:105");
    EXPECT_EQ(method(date, "setTime", {I(0)}), "0:undefined");
    EXPECT_EQ(method(date, "toGMTString", {}), "5:Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(method(date, "toLocaleString", {}), "5:01/01/70 00:00:00");
    EXPECT_FALSE(context->aborted);
    // The missing argument aborts the context although the call still returns undefined, so this
    // stays behind the check above.
    EXPECT_EQ(method(date, "setMinutes", {}), "0:undefined");
    EXPECT_TRUE(context->aborted);
}

TEST_F(BuiltinObjectTest, DateWithoutArgumentsIsNow) {
    // Taken before the call, so the difference below also includes the time the calls need; hence
    // the tolerance of five seconds.
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    js_value *v = call_raw(23, {});
    addrspace *date = word_pointer<addrspace>(v->word0);
    keep(v);
    EXPECT_EQ(method(date, "getYear", {}), "1:" + std::to_string(t.tm_year));
    std::string time_field = method(date, "getTime", {});
    // Skips the two characters of the tag, "2:", and turns milliseconds into seconds.
    long seconds = atol(time_field.c_str() + 2) / 1000;
    EXPECT_LE(labs(seconds - static_cast<long>(now)), 5) << time_field;
}

TEST_F(BuiltinObjectTest, DateTexts) {
    js_value *v = call_raw(23, {S("25 Dec, 1995 13:30:00")});
    addrspace *date = word_pointer<addrspace>(v->word0);
    keep(v);
    EXPECT_EQ(method(date, "getHours", {}), "1:13");
    EXPECT_EQ(method(date, "getMinutes", {}), "1:30");
    EXPECT_EQ(method(date, "getYear", {}), "1:95");
    // Midnight of that day is 819849600 seconds; 13:30 adds 48600, and the result is in
    // milliseconds.
    EXPECT_EQ(method(date, "getTime", {}), "2:819898200000");
    struct parse_case {
        const char *text;
        const char *expected;
    };
    static const parse_case cases[] = {
        {"25 Dec, 1995 13:30:00", "2:819898200000"},
        {"Dec 25, 1995, 13:30:00", "2:819898200000"},
    };
    for (const parse_case &c : cases) EXPECT_EQ(method(date, "parse", {S(c.text)}), c.expected) << c.text;
    // Only the date part of a month/day/year text is set.
    std::string r = method(date, "parse", {S("Dec/25/95")});
    long seconds = atol(r.c_str() + 2) / 1000;
    // The time of day is left open, so whole days are compared: a difference of less than 86400
    // seconds divides to 0.
    EXPECT_EQ((seconds - 819849600) / 86400, 0) << r;
    EXPECT_FALSE(context->aborted);
}

// Year and month alone are not enough. The constructor aborts the context but still returns an
// object, which the caller has to release.
TEST_F(BuiltinObjectTest, DateWithoutDayIsAnError) {
    js_value *v = call_raw(23, {I(99), I(11)});
    EXPECT_EQ(v->tag, JS_OBJECT);
    free_value(v, context);
    EXPECT_TRUE(context->aborted);
}

TEST_F(BuiltinObjectTest, ArrayMethods) {
    addrspace *abc = make_array({S("a"), S("b"), S("c")});
    EXPECT_EQ(method(abc, "join", {}), "5:a,b,c");
    EXPECT_EQ(method(abc, "join", {S("")}), "5:abc");
    // An undefined separator means the default comma, while the empty text above really joins
    // without one.
    EXPECT_EQ(method(abc, "join", {U()}), "5:a,b,c");
    // reverse and sort give the array itself.
    EXPECT_EQ(method(abc, "reverse", {}).substr(0, 3), "13:");
    EXPECT_EQ(elements(abc), "5:c|5:b|5:a");
    EXPECT_EQ(method(abc, "sort", {}).substr(0, 3), "13:");
    EXPECT_EQ(elements(abc), "5:a|5:b|5:c");
    // Puts c first again, so that the shift below removes c and not a.
    EXPECT_EQ(method(abc, "reverse", {}).substr(0, 3), "13:");
    EXPECT_EQ(method(abc, "shift", {}), "5:c");
    EXPECT_EQ(elements(abc), "5:b|5:a");
    // shift lowers the length to 2 but leaves the variable of the last index in place, emptied.
    EXPECT_EQ(element(abc, 2), "0:undefined");
    // Only the first argument is inserted; y is ignored.
    EXPECT_EQ(method(abc, "unshift", {S("x"), S("y")}), "0:undefined");
    EXPECT_EQ(elements(abc), "5:x|5:b|5:a");

    addrspace *sized = make_array({I(2)});
    // Elements that were never created join as empty text, so two of them give just the comma.
    EXPECT_EQ(method(sized, "join", {}), "5:,");
    EXPECT_EQ(method(make_array({}), "join", {}), "5:");
    EXPECT_FALSE(context->aborted);
    EXPECT_EQ(method(make_array({}), "shift", {}), "0:undefined");
    EXPECT_TRUE(context->aborted);
}

// An object's parent list points at the variables that hold it. When reverse or unshift moves an
// element to another index, the entry has to follow, or the list would name a variable that no
// longer holds the object.
TEST_F(BuiltinObjectTest, MovingObjectElementsKeepsTheirReferrers) {
    js_value *image = call_raw(41, {});
    addrspace *object_space = word_pointer<addrspace>(image->word0);
    addrspace *array = make_array({image, I(1), I(2)});
    method(array, "reverse", {});
    js_variable *holder = parlist_holder(object_space, context);
    EXPECT_EQ(parlist_count(holder, 2), 1);
    // Reversing three elements takes the object from index 0 to 2; unshift then pushes it on to 3.
    EXPECT_EQ(parlist_first(holder), member(array, "2"));
    EXPECT_EQ(method(array, "unshift", {I(0)}), "0:undefined");
    EXPECT_EQ(parlist_first(parlist_holder(object_space, context)), member(array, "3"));
    EXPECT_EQ(elements(array), "1:0|1:2|1:1|10:[object Object]");
}

TEST_F(BuiltinObjectTest, UnshiftWithoutArgumentStops) {
    addrspace *array = make_array({S("a"), S("b")});
    method(array, "unshift", {});
    EXPECT_TRUE(context->aborted);
}

TEST_F(BuiltinObjectTest, PlainValueMethods) {
    const kept_name_keys &k = kept_keys;
    struct plain_case {
        int32_t key;
        std::function<js_value *()> base;
        std::function<arguments()> args;
        const char *expected;
    };
    // Returns a function that builds the text anew for its case. Only the pointer is captured,
    // which is enough because string literals last for the whole run.
    auto text = [](const char *t) { return [t] { return S(t); }; };
    auto none = [] { return arguments{}; };
    // Positions count characters, not bytes: in "a\xe6\x97\xa5" index 1 is 0x65E5=26085.
    // lastIndexOf with limit 4 skips the match at 5 and finds 2. substring swaps 3 and 1 to give
    // "el" and clamps -4 and 9 to 0 and 5. substr counts a negative start from the end, 5-2=3,
    // gives the same for start 7 as for 2, and cuts a length that is too long. fromCharCode ends
    // its text at a code of 0 and gives nothing for 70000.
    const plain_case cases[] = {
        {k.indexof, text("abcabc"), [] { return arguments{S("c")}; }, "1:2"},
        {k.indexof, text("abcabc"), [] { return arguments{S("c"), I(3)}; }, "1:5"},
        {k.indexof, text("abcabc"), [] { return arguments{S("z")}; }, "1:-1"},
        {k.last_indexof, text("abcabc"), [] { return arguments{S("c")}; }, "1:5"},
        {k.last_indexof, text("abcabc"), [] { return arguments{S("z")}; }, "1:-1"},
        {k.last_indexof, text("abcabc"), [] { return arguments{S("c"), I(4)}; }, "1:2"},
        {k.last_indexof, text("abc"), [] { return arguments{S("")}; }, "1:3"},
        {k.substring, text("hello"), [] { return arguments{I(3), I(1)}; }, "5:el"},
        {k.substring, text("hello"), [] { return arguments{I(2)}; }, "5:llo"},
        {k.substring, text("hello"), [] { return arguments{I(-4), I(9)}; }, "5:hello"},
        {k.substr, text("hello"), [] { return arguments{I(1), I(3)}; }, "5:ell"},
        {k.substr, text("hello"), [] { return arguments{I(7)}; }, "5:llo"},
        {k.substr, text("hello"), [] { return arguments{I(-2)}; }, "5:lo"},
        {k.substr, text("hello"), [] { return arguments{I(5)}; }, "5:"},
        {k.substr, text("hello"), [] { return arguments{I(1), I(99)}; }, "5:ello"},
        {k.char_at, text("abc"), [] { return arguments{I(1)}; }, "5:b"},
        {k.char_at, text("abc"), [] { return arguments{I(9)}; }, "5:"},
        {k.char_code_at, text("abc"), [] { return arguments{I(9)}; }, "2:NaN"},
        {k.char_code_at, text("A"), [] { return arguments{I(0)}; }, "1:65"},
        {k.char_code_at, text("\xc3\xa9"), [] { return arguments{I(0)}; }, "1:233"},
        {k.char_code_at, text("a\xe6\x97\xa5"), [] { return arguments{I(1)}; }, "1:26085"},
        {k.from_char_code, text("ignored"), [] { return arguments{I(72), I(105)}; }, "5:Hi"},
        {k.from_char_code, text("ignored"), [] { return arguments{I(65), I(0), I(66)}; }, "5:A"},
        {k.from_char_code, text("ignored"), [] { return arguments{I(300)}; }, "5:\xc4\xac"},
        {k.from_char_code, text("ignored"), [] { return arguments{I(70000)}; }, "5:"},
        {k.to_upper_case, text("ab1\xc3\xa9z"), none, "5:AB1\xc3\x89Z"},
        {k.to_lower_case, text("AbC"), none, "5:abc"},
        {k.replace, text("abc"), [] { return arguments{S("b"), S("x")}; }, "5:Regular expressions not supported"},
        {k.to_string, [] { return I(12); }, none, "5:12"},
        {k.to_string, [] { return S("s"); }, none, "5:s"},
        {k.value_of, text("same"), none, "5:same"},
        {k.value_of, [] { return F(1.5); }, none, "2:1.5"},
        {k.parse, text("x"), [] { return arguments{S("25 Dec, 1995 13:30:00")}; }, "2:819898200000"},
        {k.parse, text("x"), [] { return arguments{S("nonsense")}; }, "2:NaN"},
        {k.utc, [] { return I(1); }, [] { return arguments{I(2000), I(0), I(1)}; }, "2:946684800000"},
    };
    for (const plain_case &c : cases) {
        EXPECT_EQ(plain(c.key, c.base(), c.args()), c.expected) << name_of_key(c.key, context) << " " << c.expected;
        // Odd positions, and even a text that parse cannot read, must not abort while conversions
        // are enabled.
        EXPECT_FALSE(context->aborted) << c.expected;
    }
}

TEST_F(BuiltinObjectTest, PlainValueMethodErrors) {
    const kept_name_keys &k = kept_keys;
    struct error_case {
        int32_t key;
        const char *base;
        int strict;  // enable_all_conversions off
        std::function<arguments()> args;
        const char *expected;
    };
    // Each case gives a usable result and aborts as well. The first four lack an argument and
    // abort even with conversions enabled; the last three run in strict mode. A start of 6 in the
    // six characters of "abcabc" is moved back to 5, where the c is found.
    const error_case cases[] = {
        {k.char_at, "abc", 0, [] { return arguments{}; }, "5:"},
        {k.char_code_at, "abc", 0, [] { return arguments{}; }, "2:NaN"},
        {k.from_char_code, "", 0, [] { return arguments{}; }, "5:"},
        {k.replace, "abc", 0, [] { return arguments{S("b")}; }, "5:"},
        {k.indexof, "abcabc", 1, [] { return arguments{S("c"), I(6)}; }, "1:5"},
        {k.substring, "hello", 1, [] { return arguments{I(9)}; }, "5:"},
        {k.to_string, "s", 1, [] { return arguments{}; }, "5:s"},
    };
    for (const error_case &c : cases) {
        enable_all_conversions = !c.strict;
        EXPECT_EQ(plain(c.key, S(c.base), c.args()), c.expected) << c.expected;
        EXPECT_TRUE(context->aborted) << name_of_key(c.key, context);
        enable_all_conversions = 1;
        // Gives the next case a context that is not aborted, so that each case proves its own
        // abort. The keys in the table stay usable, since every context gets the same ones.
        fresh_context();
    }
}

TEST_F(BuiltinObjectTest, SplitMakesAnArrayWithoutShift) {
    struct split_case {
        const char *text;
        std::function<arguments()> args;
        const char *expected;
    };
    // Separators at the end or side by side produce empty elements. An empty separator cuts the
    // text into characters, and without a separator the whole text is the one element.
    const split_case cases[] = {
        {"a,b,,c", [] { return arguments{S(",")}; }, "5:a|5:b|5:|5:c"},
        {"abc", [] { return arguments{S("")}; }, "5:a|5:b|5:c"},
        {"abc", [] { return arguments{}; }, "5:abc"},
        {"", [] { return arguments{S(",")}; }, "5:"},
        {"a,", [] { return arguments{S(",")}; }, "5:a|5:"},
        {"a--b", [] { return arguments{S("--")}; }, "5:a|5:b"},
    };
    for (const split_case &c : cases) {
        js_value *v = call_raw(203, c.args(), plain_method(kept_keys.split, S(c.text)));
        ASSERT_EQ(v->tag, JS_ARRAY);
        addrspace *array = word_pointer<addrspace>(v->word0);
        keep(v);
        EXPECT_EQ(elements(array), c.expected) << c.text;
        EXPECT_NE(member(array, "join"), nullptr);
        // Unlike arrays from the constructor, which do have shift and unshift.
        EXPECT_EQ(member(array, "shift"), nullptr);
        EXPECT_EQ(member(array, "unshift"), nullptr);
    }
    // Empty text with an empty separator has no characters to give, so the array is empty; with
    // "," the same text gives one empty element.
    js_value *v = call_raw(203, {S("")}, plain_method(kept_keys.split, S("")));
    addrspace *empty = word_pointer<addrspace>(v->word0);
    keep(v);
    EXPECT_EQ(length_of(empty), 0);
}

TEST_F(BuiltinObjectTest, PlainValueProperties) {
    struct property_case {
        int32_t key;
        std::function<js_value *()> base;
        const char *expected;
    };
    // A number has the length of its text, so 12345 gives 5.
    const property_case cases[] = {
        {kept_keys.string_length, [] { return S("abc"); }, "1:3"},
        {kept_keys.string_length, [] { return I(12345); }, "1:5"},
        {kept_keys.min_value, [] { return I(1); }, "2:5e-324"},
        {kept_keys.max_value, [] { return I(1); }, "2:1.7976931348623157e+308"},
        {kept_keys.nan, [] { return I(1); }, "2:NaN"},
    };
    for (const property_case &c : cases) {
        js_variable *temporary = plain_method(c.key, c.base());
        // plain_method prepares a call; changing the tag makes the same variable a property that
        // deref_variable reads.
        temporary->tag = JS_PROPERTY;
        js_value *read = new_value(JS_UNDEFINED, 0);
        deref_variable(temporary, read, context);
        EXPECT_EQ(describe(read), c.expected);
    }
}

TEST_F(BuiltinObjectTest, AReferenceToAPlainValueMemberIsReadOnce) {
    // Builds a new temporary for each use, because a conversion uses up both the reference and the
    // variable behind it.
    auto reference = [&](int32_t key, int32_t tag) {
        js_variable *temporary = plain_method(key, S("hello"));
        temporary->tag = tag;
        return new_value(JS_VARREF, pointer_word(temporary));
    };
    EXPECT_EQ(value_to_int(reference(kept_keys.string_length, JS_PROPERTY), context), 5);
    EXPECT_EQ(value_to_float(reference(kept_keys.string_length, JS_PROPERTY), context), 5.0);
    char *text = value_to_string(reference(kept_keys.string_length, JS_PROPERTY), context);
    EXPECT_STREQ(text, "5");
    js_mem_free(text);
    EXPECT_EQ(value_to_bool(reference(kept_keys.string_length, JS_PROPERTY), context), 1);
    // A method read as a value is the text of a native function.
    text = value_to_string(reference(kept_keys.indexof, JS_BUILTIN), context);
    EXPECT_STREQ(text, "function f(){ [native code] }");
    js_mem_free(text);
    // A reference that is never read must be releasable too.
    free_value(reference(kept_keys.string_length, JS_PROPERTY), context);
}

TEST_F(BuiltinObjectTest, ACallWrittenWithoutArgumentsHasNone) {
    // Zeroed, so op2 is null: the node of a call written without arguments. The undefined value
    // passed with it is then only a filler, and the functions must treat the argument list as
    // empty.
    intercode_node call_node{};
    call_node.opcode = 110;
    context->current_node = &call_node;
    addrspace *empty = make_array({U()});
    EXPECT_EQ(length_of(empty), 0);
    // The node is set again before each call, so no call depends on what the previous one left
    // there.
    context->current_node = &call_node;
    EXPECT_EQ(call(25, {U()}), "5:");
    // An undefined value that the script wrote is an argument.
    intercode_node argument{};
    // A non-null op2 says that an argument was written, so the same undefined value now counts:
    // the text becomes "undefined" and the array gets length 1.
    call_node.op2 = &argument;
    context->current_node = &call_node;
    EXPECT_EQ(call(25, {U()}), "5:undefined");
    context->current_node = &call_node;
    EXPECT_EQ(length_of(make_array({U()})), 1);
    // The node lives on this function's stack, so the context may not keep its address beyond the
    // test.
    context->current_node = nullptr;
}
