// Scripts that call the built-in objects, run through the engine's front
// door.
#include <set>

#include "tests/script/script_fixture.h"

class BuiltinScriptTest : public ScriptTest {
  protected:
    // Queues the program in the context, made anew when the last one went.
    void start(const char *text) {
        if (!context) context = script_context_new(nullptr, 1);
        scanner_reset_condition();
        run_script_code(context, text, static_cast<int>(strlen(text)), on_completion);
    }
    void run_timers(int count) {
        for (int i = 0; i < count; i++) {
            fake_now += 1;
            fire_due_timers();
        }
    }
    // A kill of the running program: the context goes with all its memory
    // and its armed slice never completes the program.
    void kill_running(const char *text) {
        script_context_free(context);
        context = nullptr;
        EXPECT_EQ(js_memory_used, 0) << text;
        run_timers(10);
        EXPECT_EQ(completions, 0) << text;
    }
};

TEST_F(BuiltinScriptTest, SnippetsGiveTheirValues) {
    struct snippet {
        const char *text;
        const char *expected;
    };
    static const snippet cases[] = {
        {"parseInt('0x1A')", "1:26"},
        {"parseInt('ff', 16)", "1:255"},
        {"parseFloat('3.5abc')", "2:3.5"},
        {"escape('a b')", "5:a%20b"},
        {"unescape('%41%62')", "5:Ab"},
        {"isNaN('NaN')", "4:true"},
        {"Math.floor(2.5)", "1:2"},
        {"Math.round(0 - 2.5)", "1:-2"},
        {"Math.max(3, 7)", "2:7"},
        {"Math.sqrt(4)", "2:2"},
        {"Math.PI", "2:3.141592653589793"},
        {"Math.md5('abc')", "5:900150983cd24fb0d6963f7d28e17f72"},
        {"Number('12')", "2:12"},
        {"String(5)", "5:5"},
        {"Boolean('0')", "4:true"},
        {"eval('1+1')", "1:2"},
        {"'abc'.indexOf('b')", "1:1"},
        {"'abc'.length", "1:3"},
        {"'hello'.substring(3, 1)", "5:el"},
        {"'hello'.substr(1, 3)", "5:ell"},
        {"'abc'.toUpperCase()", "5:ABC"},
        {"'a,b,,c'.split(',').join('-')", "5:a-b--c"},
        {"String.fromCharCode(72, 105)", "5:Hi"},
        {"Array(1, 2, 3).join()", "5:1,2,3"},
        {"Array('a', 'b', 'c').shift()", "5:a"},
        {"Date(99, 11, 25).getYear()", "1:99"},
        {"document.toString()", "5:[object Document]"},
        {"Math.toString()", "5:[object Math]"},
        {"document.bgColor", "1:16777215"},
        {"setTimeout('x()', 0).length", "1:14"},
        {"Math.sqrt('abcd'.length)", "2:2"},
        {"'abc'.charAt", "5:function f(){ [native code] }"},
        {"n = 'hello'.length; n + 1", "1:6"},
        {"a = Array('a', 'b', 'c'); a.reverse(); a.join('')", "5:cba"},
        {"a = Array(1, 2); a.unshift(0); a.length", "1:3"},
        {"a = Array(); a.length", "1:0"},
        {"o = Object(); o.x = 5; a = Array(o, 1); a[0].x", "1:5"},
        {"o = Object(); o.x = 5; o.x", "1:5"},
        {"a = Array(7, 8); a[1]", "1:8"},
        {"String()", "5:"},
        {"Number()", "1:0"},
        {"var u; String(u)", "5:undefined"},
        {"d = Date(2005, 0, 1); d.setHours(30); d.getHours()", "1:6"},
        {"s = 'a b'; unescape(escape(s))", "5:a b"},
        {"t = setTimeout('y()', 100); clearTimeout(t); t.length", "1:14"},
        {"function f(x) { return x * 2; } Math.max(f(2), 3)", "2:4"},
        {"'abc'.substring('abc'.length - 1)", "5:c"},
    };
    for (const snippet &c : cases) {
        EXPECT_EQ(evaluate(c.text), c.expected) << c.text;
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

TEST_F(BuiltinScriptTest, ErrorsOfBuiltinsStopTheScript) {
    struct failing {
        const char *text;
        const char *error;
    };
    static const failing cases[] = {
        {"Array().shift()", "Slicing from empty array "},
        {"'abc'.charAt()", "Argument required by method charAt "},
        {"Date(99, 11)", "Missing day!"},
        {"'x'.replace('a')", "Two arguments required by method replace "},
        {"Array(0 - 1)", "Invalid length of array!\n"},
        {"d = Date(); d.setTime()", "setTime function requires argument!"},
    };
    for (const failing &c : cases) {
        last_runtime_error = nullptr;
        EXPECT_EQ(evaluate(c.text), "aborted") << c.text;
        EXPECT_STREQ(last_runtime_error ? last_runtime_error : "(none)", c.error) << c.text;
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

TEST_F(BuiltinScriptTest, TimeoutCodeLeavesWhenItsTimerFires) {
    ASSERT_TRUE(run_until_complete("setTimeout('later()', 5); setTimeout('sooner()', 0); 1"));
    EXPECT_EQ(context->outcome, 1);
    int texts = 0;
    for (code_timer_entry *e = context->code_timers; e; e = e->next) texts++;
    EXPECT_EQ(texts, 1);
    for (int i = 0; i < 10; i++) {
        fake_now += 1;
        fire_due_timers();
    }
    EXPECT_EQ(context->code_timers, nullptr);
    EXPECT_EQ(slots_in_use(), 0);
}

// Built-ins that walk an array as long as the script says, or build one
// element per byte, stop with the engine's error once the script's memory
// passes its limit, within the one call.
TEST_F(BuiltinScriptTest, LongWalksStopAtTheMemoryLimit) {
    static const char *const cases[] = {
        "a = new Array(100000000); a.join('abc')",
        "Array(100000000).join()",
        "a = Array(100000000); a.reverse()",
        "a = Array(100000000); a.shift()",
        "a = Array(100000000); a.unshift(1)",
        "s = 'ab'; for (i = 0; i < 15; i++) s = s + s; s.split('')",
        "s = 'a,'; for (i = 0; i < 15; i++) s = s + s; s.split(',')",
    };
    js_memory_limit = 1024;
    for (const char *text : cases) {
        last_runtime_error = nullptr;
        ASSERT_TRUE(run_until_complete(text)) << text;
        EXPECT_EQ(context->aborted, 1) << text;
        EXPECT_STREQ(last_runtime_error ? last_runtime_error : "(none)", "Too much memory allocated by javascript")
            << text;
        EXPECT_EQ(context->pending_builtin, nullptr) << text;
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

// With the clock running, a long walk gives up its slice part way and goes
// on in the next one; the result is the same as in one go.
TEST_F(BuiltinScriptTest, LongWalksGoOnAcrossSlices) {
    static const struct {
        int number; // of the built-in that must have waited
        const char *text;
    } cases[] = {
        {200, "a = Array(); t = ''; for (i = 0; i < 3000; i++) { a[i] = i % 10; t = t + (i % 10); } a.join('') == t"},
        {201, "a = Array(); for (i = 0; i < 3000; i++) a[i] = i; a.reverse(); a[0] == 2999 && a[1500] == 1499 && "
              "a[2999] == 0 && a.length == 3000"},
        {43, "a = Array(); for (i = 0; i < 3000; i++) a[i] = i; x = a.shift(); x == 0 && a[0] == 1 && "
             "a[2998] == 2999 && a.length == 2999"},
        {44, "a = Array(); for (i = 0; i < 3000; i++) a[i] = i; a.unshift('z'); a[0] == 'z' && a[1] == 0 && "
             "a[3000] == 2999 && a.length == 3001"},
        {203, "s = 'ab'; for (i = 0; i < 11; i++) s = s + s; a = s.split(''); a.length == 4096 && a[4095] == 'b' && "
              "a.join('') == s"},
        {203, "s = 'ab,'; for (i = 0; i < 11; i++) s = s + s; a = s.split(','); a.length == 2049 && "
              "a[2047] == 'ab' && a[2048] == '' && a.join(',') == s"},
        // A sort waits for its comparison function, which runs across slices.
        {202, "function c(x, y) { return x - y; } a = Array(); for (i = 0; i < 300; i++) a[i] = (i * 37) % 300; "
              "a.sort(c); a[0] == 0 && a[150] == 150 && a[299] == 299 && a.length == 300"},
        // A long walk inside the comparison function goes on across slices,
        // and so does the sort around it.
        {200, "t = ''; function c(x, y) { if (t == '') { b = Array(); for (i = 0; i < 3000; i++) b[i] = 1; "
              "t = b.join(''); } return y - x; } a = Array(3, 1, 2); a.sort(c); a.join() == '3,2,1' && t.length == 3000"},
        // Objects' own toString run as steps of a join, which goes on with
        // each value.
        {200, "function ts() { return 'x' + this.n; } function P(n) { this.n = n; this.toString = ts; } a = Array(); "
              "for (i = 0; i < 300; i++) a[i] = new P(i % 10); t = a.join(''); t.length == 600 && t.substring(0, 6) == 'x0x1x2'"},
    };
    clock_step = 4;
    for (const auto &c : cases) {
        const char *text = c.text;
        int before = completions;
        run_script_code(context, text, static_cast<int>(strlen(text)), on_completion);
        bool walk_waited = false;
        for (int i = 0; i < 1000000 && completions == before; i++) {
            fake_now += 1;
            fire_due_timers();
            walk_waited |= context->pending_builtin && context->pending_builtin->number == c.number;
        }
        ASSERT_GT(completions, before) << text;
        EXPECT_TRUE(walk_waited) << text;
        EXPECT_EQ(context->aborted, 0) << text;
        EXPECT_EQ(context->outcome, 1) << text;
        script_context_free(context);
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

// The browser kills a script by destroying its context, between slices; a
// walk that would run for a long time waits there, and goes with it.
TEST_F(BuiltinScriptTest, AKillReachesALongWalk) {
    static const char *const cases[] = {
        "a = new Array(100000000); a.join('abc'); x = 2",
        "s = 'ab'; for (i = 0; i < 20; i++) s = s + s; s.split(''); x = 2",
    };
    js_memory_limit = 30720;
    clock_step = 1;
    for (const char *text : cases) {
        start(text);
        int32_t reached = -1;
        int waits = 0;
        for (int i = 0; i < 100000 && waits < 3; i++) {
            fake_now += 1;
            fire_due_timers();
            if (builtin_progress *p = context->pending_builtin) {
                EXPECT_GT(p->index, reached) << "each slice goes further: " << text;
                reached = p->index;
                waits++;
            }
        }
        ASSERT_EQ(waits, 3) << text;
        EXPECT_EQ(completions, 0) << text;
        EXPECT_EQ(context->aborted, 0) << text;
        EXPECT_EQ(slots_in_use(), 1) << "the next slice is armed: " << text;
        kill_running(text);
    }
}

// A comparison function or an object's own toString that never returns
// runs in slices like any code: the built-in waits for it, the next slice
// is always armed, and a kill (destroying the context) ends both.
TEST_F(BuiltinScriptTest, AKillReachesAnEndlessFunctionABuiltinCalled) {
    static const struct {
        int number; // of the built-in that waits
        const char *text;
    } cases[] = {
        {202, "function c(x, y) { while (1) { } } a = new Array(3, 1, 2); a.sort(c); x = 2"},
        {200, "function ts() { while (1) { } } o = new Object(); o.toString = ts; a = new Array(1, o); a.join(); x = 2"},
        {26, "function ts() { while (1) { } } o = new Object(); o.toString = ts; alert(o); x = 2"},
    };
    clock_step = 1;
    for (const auto &c : cases) {
        start(c.text);
        run_timers(2000);
        EXPECT_EQ(completions, 0) << c.text;
        EXPECT_EQ(context->aborted, 0) << c.text;
        builtin_progress *p = context->pending_builtin;
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_EQ(p->number, c.number) << c.text;
        EXPECT_EQ(p->awaiting, 1) << c.text;
        EXPECT_EQ(slots_in_use(), 1) << c.text;
        kill_running(c.text);
    }
}

// An object's own valueOf or toString that never returns, reached from an
// operator, runs in slices too, and a kill ends it.
TEST_F(BuiltinScriptTest, AKillReachesAnEndlessConversionUnderAnOperator) {
    static const char *const cases[] = {
        "function vo() { while (1) { } } o = new Object(); o.valueOf = vo; y = o * 2; x = 2",
        "function vo() { while (1) { } } o = new Object(); o.valueOf = vo; y = 1 < o; x = 2",
        "function vo() { while (1) { } } o = new Object(); o.valueOf = vo; y = -o; x = 2",
        "function ts() { while (1) { } } o = new Object(); o.toString = ts; y = 'a' + o; x = 2",
    };
    clock_step = 1;
    for (const char *text : cases) {
        start(text);
        run_timers(2000);
        EXPECT_EQ(completions, 0) << text;
        EXPECT_EQ(context->aborted, 0) << text;
        EXPECT_EQ(slots_in_use(), 1) << "the next slice is armed: " << text;
        kill_running(text);
    }
}

// The last occurrence is found in time linear in the texts, however many
// overlapping occurrences come before it.
TEST_F(BuiltinScriptTest, LastIndexOfOfLongRepeatsGivesTheLastPosition) {
    static const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"s = 'a'; for (i = 0; i < 17; i++) s = s + s; s.lastIndexOf(s.substring(65536))", "1:65536"},
        {"'abcabc'.lastIndexOf('c')", "1:5"},
        {"'abcabc'.lastIndexOf('z')", "1:-1"},
        {"'abcabc'.lastIndexOf('abc')", "1:3"},
        {"'abc'.lastIndexOf('')", "1:3"},
        {"''.lastIndexOf('')", "1:0"},
        {"'ab'.lastIndexOf('abc')", "1:-1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(evaluate(c.text), c.expected) << c.text;
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

// A script that hits the memory limit inside calls gives the memory back
// once the page recovers its context: the frames the error left behind go
// with what only they held, and the next script runs.  What the page keeps
// in its own variables stays (its functions go with the parse nodes).
TEST_F(BuiltinScriptTest, MemoryHeldByUnfinishedCallsComesBackAfterTheLimit) {
    static const char *const cases[] = {
        "function f() { var a = new Array(); i = 0; while (1) { a[i] = 'text ' + i; i++; } } f()",
        "function g(n) { var a = new Array(); i = 0; while (1) { a[i] = i; i++; } } function f(n) { if (n) return f(n - 1); "
        "return g(); } f(5)",
        "function O() { this.a = new Array(); i = 0; while (1) { this.a[i] = i; i++; } } o = new O()",
        "function O() { var b = new Array(); this.m = m; this.m(b); } function m(b) { i = 0; while (1) { b[i] = i; i++; } } "
        "x = new O()",
        // The object keeps a scope of its own once the call's goes.
        "function g() { var a = new Array(); with (w) { i = 0; while (1) { a[i] = i; i++; } } } g()",
    };
    js_memory_limit = 1024;
    for (const char *text : cases) {
        ASSERT_TRUE(run_until_complete("kept = new Array(); kept[0] = 'page'; w = new Object(); w.v = 1; 1")) << text;
        int32_t before = js_memory_used;
        last_runtime_error = nullptr;
        ASSERT_TRUE(run_until_complete(text)) << text;
        EXPECT_STREQ(last_runtime_error ? last_runtime_error : "(none)", "Too much memory allocated by javascript")
            << text;
        script_context_recover(context);
        EXPECT_LT(js_memory_used, before + 8192) << text;
        // No scope chain leads into a frame that went.
        std::set<addrspace *> live;
        addrspace *space;
        foreach (addrspace, space, context->name_spaces) live.insert(space);
        for (addrspace *s : live) EXPECT_TRUE(!s->parent || live.count(s->parent)) << text;
        std::string value = evaluate("with (w) { kept[0] + ' ' + kept.length + ' ' + v }");
        EXPECT_EQ(value.substr(value.find(':') + 1), "page 1 1") << text;
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

// What a small object and an array element cost of the script memory
// limit: a hundred thousand elements fit in the default limit.
TEST_F(BuiltinScriptTest, SmallObjectsAndArrayElementsTakeLittleMemory) {
    ASSERT_TRUE(run_until_complete("c = new Array(); for (i = 0; i < 100000; i++) c[i] = i; c = 0; 1"));
    EXPECT_EQ(context->aborted, 0) << (last_runtime_error ? last_runtime_error : "");
    ASSERT_TRUE(run_until_complete("a = new Array(); b = new Array(); 1"));
    int32_t empty = js_memory_used;
    ASSERT_TRUE(run_until_complete("for (i = 0; i < 10000; i++) a[i] = i; 1"));
    int32_t elements = js_memory_used - empty;
    EXPECT_LE(elements / 10000, 32) << "bytes for each element";
    // Taking a reference to each element and letting it go leaves them as
    // small as they were.
    ASSERT_TRUE(run_until_complete("for (i = 0; i < 10000; i++) a[i]++; for (k in a) t = a[k]; 1"));
    EXPECT_LE((js_memory_used - empty) / 10000, 32) << "bytes for each element once referred to";
    elements = js_memory_used - empty;
    ASSERT_TRUE(run_until_complete("function O() { this.a = 1; this.b = 2; } for (i = 0; i < 10000; i++) b[i] = new O(); 1"));
    EXPECT_LE((js_memory_used - empty - elements) / 10000 - elements / 10000, 360) << "bytes for each object";
    // A short array takes room for a few elements, not for a block of many.
    int32_t before = js_memory_used;
    ASSERT_TRUE(run_until_complete("d = new Array(); for (i = 0; i < 1000; i++) { e = new Array(1); e[0] = i; d[i] = e; } 1"));
    EXPECT_LE((js_memory_used - before) / 1000, 1200) << "bytes for each one-element array";
}

// A million array writes fit under the largest script memory limit.
TEST_F(BuiltinScriptTest, AMillionElementsFitUnderTheLargestLimit) {
    js_memory_limit = 30720;
    int32_t before = js_memory_used;
    ASSERT_TRUE(run_until_complete("var a = new Array(); for (var i = 0; i < 1000000; i++) a[i] = i; a.length"));
    EXPECT_EQ(context->aborted, 0) << (last_runtime_error ? last_runtime_error : "");
    EXPECT_LE((js_memory_used - before) / 1000000, 32) << "bytes for each element";
    EXPECT_LT(js_memory_used / 1024, js_memory_limit);
}
