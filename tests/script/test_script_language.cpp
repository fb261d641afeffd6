// The language's operators and statements, run as whole scripts: values,
// control flow, functions and objects, and the errors that stop a script.
#include "tests/script/script_fixture.h"

namespace {

// Runs small scripts as whole programs and compares the text that evaluate gives back with an
// expected one, mostly from tables of language_case rows. The text is a type tag and a value: 0
// undefined, 1 whole number, 2 floating number, 4 boolean, 5 string, so 1:3 and 2:3 are different
// results. run_table gives each row a context of its own and checks that freeing it brings the
// script memory down to zero. The recursion and memory tests replace their contexts themselves.
// The tests share the fixture's context, last_runtime_error and the engine's global settings.
struct language_case {
    const char *text;
    const char *expected; // "tag:text", or "aborted"
    const char *error;    // the run-time error expected when aborted
};

class ScriptLanguageTest : public ScriptTest {
  protected:
    // Runs the rows in order and leaves a new, empty context behind after each, so variables and
    // functions of one row can't reach the next. A mismatch doesn't end the loop, and the script
    // text in the message tells which row it was.
    void run_table(const language_case *cases, size_t count) {
        for (size_t i = 0; i < count; i++) {
            const language_case &c = cases[i];
            // Cleared for each row, or the message of an earlier row could pass for the one
            // expected now.
            last_runtime_error = nullptr;
            EXPECT_EQ(evaluate(c.text), c.expected) << c.text;
            // A row with a null error has just its value compared. The messages must match to the
            // last character, including a trailing space or newline.
            if (c.error) {
                EXPECT_STREQ(last_runtime_error ? last_runtime_error : "(none)", c.error) << c.text;
            }
            script_context_free(context);
            // The count is taken between the free and the next context, the one moment when it
            // must be zero. This makes each row a leak test too, also those that abort half way
            // through a call or loop.
            EXPECT_EQ(js_memory_used, 0) << c.text;
            context = script_context_new(nullptr, 1);
            scanner_reset_condition();
        }
    }
};

} // namespace

// Two strings compare character by character, so '10' < '9' holds because '1' comes before '9'.
// With a number on one side both are taken as numbers, and '10' < 9 is false.
TEST_F(ScriptLanguageTest, Comparisons) {
    // 1e400 is too large for a double and becomes infinity, and infinity minus infinity is NaN.
    // This gives the rows a NaN without any built-in: it is unequal to itself, and each < with it
    // is false.
    static const language_case cases[] = {
        {"'a' < 'b'", "4:true", nullptr},
        {"'B' < 'a'", "4:true", nullptr},
        {"'10' < '9'", "4:true", nullptr},
        {"'10' < 9", "4:false", nullptr},
        {"'abc' == 'abc'", "4:true", nullptr},
        {"'a' != 'b'", "4:true", nullptr},
        {"1 == '1'", "4:true", nullptr},
        {"null == 0", "4:false", nullptr},
        {"null == undefined", "4:true", nullptr},
        {"undefined == 1", "4:false", nullptr},
        {"undefined != 1", "4:true", nullptr},
        {"1e400 - 1e400 == 1e400 - 1e400", "4:false", nullptr},
        {"1e400 - 1e400 != 1e400 - 1e400", "4:true", nullptr},
        {"1 < 1e400 - 1e400", "4:false", nullptr},
        {"1e400 < 1e400 - 1e400", "4:false", nullptr},
        {"2 <= 2", "4:true", nullptr},
        {"3 >= 4", "4:false", nullptr},
        {"2.5 > 2", "4:true", nullptr},
    };
    run_table(cases, std::size(cases));
}

// && and || give back the operand that decided, not a boolean: 1 && 'x' is 'x' and 0 || 0 is 0.
// The rows with f() show by n staying 0 that the right side isn't run once the left one has
// decided.
TEST_F(ScriptLanguageTest, Logic) {
    // An if whose branch isn't taken has the value undefined, even when the statement before it
    // gave 5. The condition a = 0 is an assignment, and its value 0 selects the else branch.
    static const language_case cases[] = {
        {"n = 0; function f() { n = 1; } 0 && f(); n", "1:0", nullptr},
        {"1 && 'x'", "5:x", nullptr},
        {"n = 0; function f() { n = 1; } 1 || f(); n", "1:0", nullptr},
        {"0 || 0", "1:0", nullptr},
        {"0 || 'x'", "5:x", nullptr},
        {"!''", "4:true", nullptr},
        {"!'0'", "4:false", nullptr},
        {"!null", "4:true", nullptr},
        {"x = 5; if (0) x = 1;", "0:undefined", nullptr},
        {"x = 5; if (0) x = 1; x", "1:5", nullptr},
        {"if (1) 'yes'; else 'no';", "5:yes", nullptr},
        {"if (0) 'yes'; else 'no';", "5:no", nullptr},
        {"1 ? 'x' : 'y'", "5:x", nullptr},
        {"0 ? 1 : 2.5", "2:2.5", nullptr},
        {"a = 3; if (a = 0) 'then'; else 'else';", "5:else", nullptr},
    };
    run_table(cases, std::size(cases));
}

// In (a = b = 3) + a * 10 + b * 100 both names must hold 3 by the time they are read: 3 + 30 + 300
// = 333. The local a of f hides the global one without changing it, hence 1 * 10 + 2 = 12.
TEST_F(ScriptLanguageTest, AssignmentAndDelete) {
    // Assigning to the constant 5 is let through here and yields the right side, 3. The strict
    // table further down expects an error for the same script.
    static const language_case cases[] = {
        {"a = 5", "1:5", nullptr},
        {"a = 'x'; b = a; a = 'y'; b", "5:x", nullptr},
        {"(a = b = 3) + a * 10 + b * 100", "1:333", nullptr},
        {"5 = 3", "1:3", nullptr},
        // Deleting a name lets go of that reference alone.
        {"function P() { this.v = 1; } o = new P(); p = o; delete p; typeof o + o.v + typeof p", "5:object1undefined",
         nullptr},
        {"function P() { this.v = 1; } o = new P(); o = o; o.v", "1:1", nullptr},
        {"x = 4; y = delete x; typeof x + y", "5:undefinedtrue", nullptr},
        {"delete 5", "aborted", "Delete na nevariabli!\n"},
        {"function P() { this.v = 1; } o = new P(); with (o) { delete o; }", "aborted",
         "Trying to delete parent obj!\n"},
        {"a = 2; function f() { var a = 1; return a; } f() * 10 + a", "1:12", nullptr},
        {"var x = 1; var x; typeof x", "5:number", nullptr},
        {"var f = function () { return 1; }, g = 2; f() + g", "1:3", nullptr},
        {"var g = 2, f = function () { return 1; }; f() + g", "1:3", nullptr},
    };
    run_table(cases, std::size(cases));
}

// The tag depends on the operator as well as on the value. 1.5 += 1.5 stays floating and gives
// 2:3, while 6 *= 0.5 and 8 /= 2 come back as whole numbers. Counting up from 2147483647 leaves
// the 32-bit range and turns floating.
TEST_F(ScriptLanguageTest, CompoundAssignmentsAndIncrements) {
    // Shifts work on 32 bits: -1 >>> 28 keeps the top four one-bits and gives 15, -1 >> 28 copies
    // the sign and stays -1, and a shift by 32 moves nothing. In a += f() the old a is read before
    // the call, so 1 + 1 = 2 although f stored 100 meanwhile. Postfix gives the old value as a
    // number: from 5, a++ leaves 6 and yields 5, hence 6 * 10 + 5 = 65.
    static const language_case cases[] = {
        {"a = 5; a += 1; a", "1:6", nullptr},
        {"a = '5'; a += 1; a", "5:51", nullptr},
        {"a = 1.5; a += 1.5; a", "2:3", nullptr},
        {"a = 7; a -= 2.5; a", "2:4.5", nullptr},
        {"a = 7; a -= 2; a", "1:5", nullptr},
        {"a = 6; a *= 0.5; a", "1:3", nullptr},
        {"a = 1; a /= 4; a", "2:0.25", nullptr},
        {"a = 8; a /= 2; a", "1:4", nullptr},
        {"a = 7; a %= 0; a", "2:NaN", nullptr},
        {"a = 7.5; a %= 2; a", "2:1.5", nullptr},
        {"a = 1; a /= 0; a", "2:Infinity", nullptr},
        {"a = 0 - 1; a >>>= 28; a", "1:15", nullptr},
        {"a = 0 - 1; a >>= 28; a", "1:-1", nullptr},
        {"a = 0 - 1; a >>>= 28; a", "1:15", nullptr},
        {"a = 1; a <<= 32; a", "1:1", nullptr},
        {"a = 6; a &= 3; a", "1:2", nullptr},
        {"a = 6; a |= 3; a", "1:7", nullptr},
        {"a = 5; a ^= 3; a", "1:6", nullptr},
        {"a = 2147483647; ++a", "2:2147483648", nullptr},
        {"a = 2.5; --a", "2:1.5", nullptr},
        {"a = '5'; ++a; a", "1:6", nullptr},
        {"++5", "aborted", "You can increment only variable!\n"},
        {"--5", "aborted", "You can decrement only variables!\n"},
        {"5 += 1", "1:5", nullptr},
        {"a = 1e400 - 1e400; ++a", "2:NaN", nullptr},
        {"a = 1e400; --a", "2:Infinity", nullptr},
        {"a = 1; function f() { a = 100; return 1; } a += f(); a", "1:2", nullptr},
        {"a = 5; b = a++; a * 10 + b", "1:65", nullptr},
        {"a = '5'; b = a++; '' + a + b", "5:65", nullptr},
        {"a = 2.5; b = a++; '' + a + ',' + b", "5:3.5,2.5", nullptr},
        {"a = '5'; b = a--; '' + a + b", "5:45", nullptr},
        {"a = true; b = a--; '' + a + b", "5:01", nullptr},
        {"a = 2147483647; a++", "2:2147483647", nullptr},
        {"a = 2147483647; a++; a", "2:2147483648", nullptr},
        {"5++", "aborted", "You can increment only variables!\n"},
        // A member of a string or number is read once and stays as it was.
        {"s = 'ab'; s.length -= 1", "2:1", nullptr},
        {"s = 'ab'; s.length++", "2:2", nullptr},
        {"s = 'ab'; --s.length", "2:1", nullptr},
        {"'ab'.length += 'x'", "5:2x", nullptr},
        {"'ab'.length |= 4", "1:6", nullptr},
        {"s = 'ab'; s.length %= 2; s.length--; s.length", "1:2", nullptr},
    };
    run_table(cases, std::size(cases));
}

// The operators differ in when they read a variable on their left. a + (a = 5) uses the old value,
// 1 + 5 = 6, but a ^ (a = 5) reads a after the right side has run, and 5 ^ 5 = 0.
TEST_F(ScriptLanguageTest, FurtherOperators) {
    // A division that comes out whole has the integer tag, such as 6 / 3 or 5 / 1e400, which is 0.
    // Division by zero is no error but gives Infinity or NaN. A regular expression literal counts
    // as a string for typeof.
    static const language_case cases[] = {
        {"5 ^ 3", "1:6", nullptr},
        {"~5", "1:-6", nullptr},
        {"7 / 0", "2:Infinity", nullptr},
        {"0 / 0", "2:NaN", nullptr},
        {"5 / 1e400", "1:0", nullptr},
        {"6 / 3", "1:2", nullptr},
        {"10 / 4", "2:2.5", nullptr},
        {"2 * 2.5", "1:5", nullptr},
        {"x = 1e400; -x", "2:-Infinity", nullptr},
        {"x = 1e400; -(-x)", "2:Infinity", nullptr},
        {"x = 1e400 - 1e400; -x", "2:NaN", nullptr},
        {"-'5'", "1:-5", nullptr},
        {"-2.5", "2:-2.5", nullptr},
        {"a = 1; a ^ (a = 5)", "1:0", nullptr},
        {"a = 1; a + (a = 5)", "1:6", nullptr},
        {"typeof null", "5:object", nullptr},
        {"function f() {} typeof f", "5:function", nullptr},
        {"typeof nothing_here", "5:undefined", nullptr},
        {"typeof 'a'", "5:string", nullptr},
        {"typeof /re/", "5:string", nullptr},
        {"typeof 1.5", "5:number", nullptr},
        {"typeof true", "5:boolean", nullptr},
        {"function P() {} typeof new P()", "5:object", nullptr},
        {"void 5", "0:undefined", nullptr},
    };
    run_table(cases, std::size(cases));
}

// An argument that is a plain variable is read after all arguments have been evaluated: in f(x, x
// = 5) both parameters get 5, and 5 * 10 + 5 = 55. Missing arguments are undefined and surplus
// ones are dropped.
TEST_F(ScriptLanguageTest, FunctionsAndCalls) {
    // A function that ends without return yields the value of its last statement, so the body 5;
    // gives 5, while a bare return gives undefined. In a plain call this is the global object,
    // which is why this.x = 1 and x = 2 write the same variable and the result is 22. After new,
    // what the body returns is ignored.
    static const language_case cases[] = {
        {"function f(a, b) { return a + b; } f(1, 2)", "1:3", nullptr},
        {"function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } fact(10)", "1:3628800", nullptr},
        {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(15)", "1:610", nullptr},
        {"function f(a, b) { return a * 10 + b; } x = 1; f(x, x = 5)", "1:55", nullptr},
        // The callee sees the global v, never its caller's local one.
        {"v = 3; function a() { return v; } function b() { var v = 7; return a(); } b()", "1:3", nullptr},
        {"v = 3; function a() { return v; } a()", "1:3", nullptr},
        {"function f(a) { return typeof a; } f()", "5:undefined", nullptr},
        {"function f(a) { return a; } f(1, 2, 3)", "1:1", nullptr},
        {"var f = function (a) { return a; }; f(3)", "1:3", nullptr},
        // Calling what holds no function is an error whatever the conversions.
        {"nothing()", "aborted", "Calling not a function "},
        // Declared functions are there before the script's first statement.
        {"f(); function f() { return 1; }", "1:1", nullptr},
        {"function f() { return; } typeof f()", "5:undefined", nullptr},
        {"function f() { 5; } f()", "1:5", nullptr},
        // The new object has what the body stores through this, no locals.
        {"function P(a) { var b = 2; this.c = 3; return 9; } o = new P(1); o.c + typeof o.a + typeof o.b",
         "5:3undefinedundefined", nullptr},
        {"function P(a) { this.a = a; } function f() { return new P(4); } o = f(); o.a", "1:4", nullptr},
        {"function P() { this.x = 2; } function f() { return new P(); } f().x", "1:2", nullptr},
        {"function f() { this.x = 1; x = 2; return this; } o = f(); '' + o.x + x", "5:22", nullptr},
        {"return 4; 5", "1:4", nullptr},
        {"function f() { while (true) { return 8; } } f()", "1:8", nullptr},
        {"function f(o) { with (o) { return v; } } function P() { this.v = 6; } f(new P())", "1:6", nullptr},
        {"function f(x) { switch (x) { case 1: return 'one'; } return 'other'; } f(1) + f(2)", "5:oneother",
         nullptr},
        {"function P() {} o = new P(); o.m = function () { return 1; }; '' + o.m() + typeof m", "5:1undefined",
         nullptr},
        {"f = 7; f()", "aborted", "Calling not a function "},
        {"5 = function () {}", "0:undefined", nullptr},
        {"new Q()", "aborted", "You can call only function-type vars!\n"},
        {"function P() { this.s = this; } o = new P(); typeof o.s", "5:object", nullptr},
    };
    // Set before the table runs, because assigning a function to the constant 5 gives undefined
    // with this setting and an error without it.
    enable_all_conversions = 1;
    run_table(cases, std::size(cases));
}

// The limit counts calls nested inside the first one. d(100) makes 101 calls, from n = 100 down to
// 0, and passes with a limit of 100; d(101) makes one more and aborts.
TEST_F(ScriptLanguageTest, RecursionStopsAtTheDepthLimit) {
    const char *deep = "function d(n) { if (n > 0) return d(n - 1); return 'bottom'; } d(%d)";
    char text[200];
    // The limit is a global that outlives this test, so it is put back at the end. The checks in
    // between don't leave the test when they fail.
    int saved = js_recursion_depth;
    js_recursion_depth = 100;
    snprintf(text, sizeof text, deep, 100);
    EXPECT_EQ(evaluate(text), "5:bottom");
    script_context_free(context);
    context = script_context_new(nullptr, 1);
    snprintf(text, sizeof text, deep, 101);
    last_runtime_error = nullptr;
    EXPECT_EQ(evaluate(text), "aborted");
    EXPECT_STREQ(last_runtime_error, "Too deep function-call structure");
    script_context_free(context);
    context = script_context_new(nullptr, 1);
    // Zero still allows a call from the top level, but not a call made from within a function.
    js_recursion_depth = 0;
    EXPECT_EQ(evaluate("function f() { return 1; } f()"), "1:1");
    script_context_free(context);
    context = script_context_new(nullptr, 1);
    EXPECT_EQ(evaluate("function g() { return 1; } function f() { return g(); } f()"), "aborted");
    js_recursion_depth = saved;
}

// A break leaves just the innermost loop or switch: with i = 1 the switch adds nothing and the dot
// after it still comes, giving 0..2. over three rounds. Neither break nor continue can act on a
// loop of the caller, so from a function body without a loop they are errors.
TEST_F(ScriptLanguageTest, StatementsAndControlFlow) {
    // Each walk(n) counts 2 and, above zero, adds two walks of n - 1: 2, then 2 + 2 * 2 = 6, then
    // 2 + 2 * 6 = 14. This comes out right only if i is local to each call. In a switch, case
    // expressions passed while falling through are still evaluated, which puts the x into bxcd. A
    // default placed first waits until no case matches and then falls through into the cases below
    // it.
    static const language_case cases[] = {
        // A block ending in a member of an object that nothing holds.
        {"{[1, 2][1]}", "1:2", nullptr},
        {"{[].s}", "0:undefined", nullptr},
        {"if (1) { [3][0] } x = 1", "1:1", nullptr},
        {"x = 0; while (false) x = 1;", "0:undefined", nullptr},
        {"x = 0; for (; false;) x = 1; x", "1:0", nullptr},
        {"x = 0; for (;;) if (++x == 3) break; x", "1:3", nullptr},
        {"x = 0; do x++; while (false); x", "1:1", nullptr},
        {"s = 0; for (i = 0; i < 5; i++) s += i; s", "1:10", nullptr},
        {"s = 0; i = 0; while (i < 5) { i++; if (i == 2) continue; s += i; } s", "1:13", nullptr},
        {"s = ''; for (i = 0; i < 4; i++) { if (i == 1) continue; s += i; } s", "5:023", nullptr},
        {"s = ''; for (i = 0; i < 9; i++) { if (i == 3) break; s += i; } s", "5:012", nullptr},
        {"s = ''; for (i = 0; i < 3; i++) { switch (i) { case 1: break; default: s += i; } s += '.'; } s",
         "5:0..2.", nullptr},
        {"count = 0; function walk(n) { for (var i = 0; i < 2; i++) { count++; if (n > 0) walk(n - 1); } } "
         "walk(2); count",
         "1:14", nullptr},
        {"function f() { break; } for (i = 0; i < 3; i++) f();", "aborted", "You called break out of cycle!!\n"},
        {"function f() { continue; } while (1) f();", "aborted", "You called continue out of cycle!!\n"},
        {"break;", "aborted", "You called break out of cycle!!\n"},
        {"s = ''; switch (2) { case 1: s += 'a'; case 2: s += 'b'; case (s += 'x', 3): s += 'c'; "
         "default: s += 'd'; } s",
         "5:bxcd", nullptr},
        {"s = ''; switch (5) { case 1: s += 'a'; case 2: s += 'b'; default: s += 'd'; } s", "5:d", nullptr},
        {"s = ''; switch (1) { case true: s = 'go'; } s", "5:go", nullptr},
        {"s = ''; switch ('1') { case 1: s = 'go'; } s", "5:", nullptr},
        {"s = ''; switch (1) { default: s += 'd'; case 1: s += 'a'; } s", "5:a", nullptr},
        {"s = ''; switch (2) { default: s += 'd'; case 1: s += 'a'; } s", "5:da", nullptr},
        {"k = 2; s = ''; switch (2) { case k: s = 'k'; } s", "5:k", nullptr},
        {"s = ''; switch ('x') { case 'x': s += 1; break; case 'y': s += 2; } s", "5:1", nullptr},
        {"function P() { this.a = 1; } o = new P(); for (var p in o) ;", "0:undefined", nullptr},
        {"function P() { this.a = 1; } o = new P(); for (1 in o) ;", "aborted", "for ... in should assign to variable!"},
        {"for (p in 5) ;", "aborted", "for ... in allowed only for objects!"},
        {"function P() { this.a = 1; } o = new P(); with (o) { a = 2; b = 3; var c = 4; } "
         "'' + o.a + typeof o.b + b + o.c",
         "5:2undefined34", nullptr},
        {"function P() {} with (new P()) ;", "aborted", "\"With\" is better with variable!\n"},
        {"x = 1; with (x) ;", "aborted", "Usually we do \"with\" with object!\n"},
        {"o = this; with (o) ;", "aborted", "\"With\" on an object that is already in scope!\n"},
        {"function P() { this.v = 1; } o = new P(); with (o) { with (o) ; }", "aborted",
         "\"With\" on an object that is already in scope!\n"},
        {"s = ''; try { s += 'a'; } catch (e) { s += 'b'; } finally { s += 'c'; } s", "5:ac", nullptr},
        {"throw 5;", "aborted", "Couldn't throw exception"},
        {"function P() { this.a = 1; } function f() { return new P(); } f().a; 3", "1:3", nullptr},
    };
    // In the with row, a is found in the object and changed there, the unknown b becomes a global,
    // and var c lands in the object, hence 2, undefined, 3 and 4.
    run_table(cases, std::size(cases));
}

// The names must come in the order in which the constructor stored them. The bar at the start and
// after each name makes a skipped, repeated or empty name show up in the text.
TEST_F(ScriptLanguageTest, ForInVisitsDataMembersByName) {
    // The members are a, b and toString's neighbours; functions are left out.
    EXPECT_EQ(evaluate("function P() { this.a = 1; this.b = 2; this.m = function () {}; } o = new P(); "
                       "n = 0; s = '|'; for (p in o) { n++; s += p + '|'; } s"),
              "5:|a|b|");
}

// Several of these scripts give a value in the other tables: 5 = 3 yields 3, 5 += 1 yields 5 and
// x[0] on a number yields undefined. With the conversions off they must stop the script, each with
// its own message.
TEST_F(ScriptLanguageTest, ErrorsWhenConversionsAreStrict) {
    static const language_case cases[] = {
        {"5 = 3", "aborted", "You can assign only to variable!\n"},
        {"5 += 1", "aborted", "You can assign only to variable\n"},
        {"5 -= 1", "aborted", "You can assign only to variable!\n"},
        {"5 >>>= 1", "aborted", "You can assign only to variable\n"},
        {"5 ^= 1", "aborted", "You can assign only to variable!\n"},
        {"nothing()", "aborted", "Calling not a function "},
        {"5()", "aborted", "You're trying to call not a function!\n"},
        {"typeof function () {}", "5:function", nullptr},
        {"5 = function () {}", "aborted", "Defining function nowhere "},
        {"x = 1; x.foo", "aborted", "Calling strange method/property of non-object typed variable!\n"},
        {"x = 1; x.(2)", "aborted", "Strange dereference by non-object type variable!\n"},
        {"x = 1; x[0]", "aborted", "Index operator is allowed only for arrays!\n"},
        {"5[0]", "aborted", "Array is usually type of variable!\n"},
        {"var nothing; switch (nothing) { case 1: ; }", "aborted", "Switching in undefined expression"},
        {"var nothing; switch (1) { case nothing: ; }", "aborted", "Case is of type UNDEFINED"},
    };
    // Must come before run_table, since the same rows would give values instead of errors with the
    // setting at 1.
    enable_all_conversions = 0;
    run_table(cases, std::size(cases));
}

// A number used as an index becomes a member name, so o[1.5] and o['1.5'] are the same member. An
// index of -1 is refused as a number and as a string alike.
TEST_F(ScriptLanguageTest, MembersAndElements) {
    // In the row with g(), three things are called q: a member that P would set, a local of f and
    // the global. The plain call writes the global one, so the last q reads 2 while the local 3 is
    // left alone.
    static const language_case cases[] = {
        {"function P() {} o = new P(); typeof o.missing", "5:undefined", nullptr},
        {"function P() {} o = new P(); o['x'] = 4; o.x", "1:4", nullptr},
        {"function P() {} o = new P(); o[1.5] = 4; o['1.5']", "1:4", nullptr},
        {"function P() {} o = new P(); o[-1]", "aborted", "Index -1 is prohibited!\n"},
        {"function P() {} o = new P(); o['-1']", "aborted", "Index -1 is prohibited!\n"},
        {"s = 'abc'; s.foo", "0:undefined", nullptr},
        {"x = 1; x[0]", "0:undefined", nullptr},
        // A plain call runs on the global object, not on the caller's locals.
        {"function P() { this.q = 1; } function g() { this.q = 2; return 0; } function f() { var q = 3; "
         "return g(); } f(); q",
         "1:2", nullptr},
        {"function P() { this.inner = new Q(); } function Q() { this.v = 5; } o = new P(); o.inner.v", "1:5",
         nullptr},
        {"function P() {} o = new P(); o.a = 1; o.a += 2; o.a++; o.a", "1:4", nullptr},
    };
    run_table(cases, std::size(cases));
}

// Leaving a with or a for-in early must also take its scope or its place in the member list away.
// In the first row round 0 adds 10, round 1 is cut short and round 2 adds 12, giving 1012, and v
// is unknown afterwards because no with scope stayed behind.
TEST_F(ScriptLanguageTest, UnwindingLeavesScopesAndLoopsIntact) {
    // In walk the name p is global, but each running loop keeps its own place: 1a, then the inner
    // 0a0b, then 1b and 0a0b again. The target of an assignment is settled before its right side
    // runs. So node.next = node = new N() writes into the old node, and the new one keeps its next
    // of 0, a number. Likewise o.v + (o = 1) still reads 4 from the object that o let go.
    static const language_case cases[] = {
        {"function P() { this.v = 1; } o = new P(); s = ''; for (i = 0; i < 3; i++) { with (o) { if (i == 1) "
         "continue; s += v; } s += i; } s + typeof v",
         "5:1012undefined", nullptr},
        {"function P() { this.v = 1; } o = new P(); for (i = 0; i < 3; i++) { with (o) { break; } } "
         "'' + i + typeof v",
         "5:0undefined", nullptr},
        {"s = ''; for (i = 0; i < 3; i++) { switch (i) { case 1: continue; } s += i; } s", "5:02", nullptr},
        {"function P() { this.a = 1; this.b = 2; } o = new P(); s = ''; "
         "function walk(n) { for (p in o) { s += n + p; if (n > 0) walk(n - 1); } } walk(1); s",
         "5:1a0a0b1b0a0b", nullptr},
        {"function P() { this.a = 1; this.b = 2; } o = new P(); n = 0; for (p in o) { n++; break; } "
         "'' + n + p",
         "5:1a", nullptr},
        {"function P() { this.a = 1; this.b = 2; } function f(o) { for (p in o) return p; } f(new P())", "5:a",
         nullptr},
        // The loop holds the object: deleting the name leaves it whole.
        {"function P() { this.a = 1; this.b = 2; } o = new P(); n = 0; for (p in o) { n++; if (n == 1) delete o; } "
         "'' + n + typeof o",
         "5:2undefined", nullptr},
        {"function F() { this.v = 3; } o = new this.F(); o.v", "1:3", nullptr},
        {"function P() {} function Q() { this.w = 2; } o = new P(); o.Q = Q; k = new o.Q(); delete o; k.w", "1:2",
         nullptr},
        {"s = 'abc'; s.charAt(1)", "5:b", nullptr},
        // An object whose last variable lets go while the expression still
        // holds it stays usable until the statement ends.
        {"function N() { this.next = 0; } node = new N(); first = node; first = 0; "
         "node.next = node = new N(); typeof node.next",
         "5:number", nullptr},
        {"function P() { this.v = 4; } o = new P(); o.v + (o = 1)", "1:5", nullptr},
        {"function P() { this.v = 4; } o = new P(); o.v = (delete o, 1); typeof o", "5:undefined", nullptr},
        {"function P() { this.v = 4; } o = new P(); p = o; o.v = (delete o, 1); '' + typeof o + p.v",
         "5:undefined1", nullptr},
        {"function P() { this.v = 4; } o = new P(); s = ''; switch (o) { case 1: ; case o: o = 2; s += 'x'; } s",
         "5:x", nullptr},
        // Stopped in the middle: whatever the statements held is released.
        {"function P() { this.a = 1; } o = new P(); function w(n) { for (p in o) { if (n == 0) throw 1; "
         "w(n - 1); } } w(2)",
         "aborted", "Couldn't throw exception"},
        {"function P() {} o = new P(); with (o) { throw 1; }", "aborted", "Couldn't throw exception"},
        {"function P() {} o = new P(); o.(++5)", "aborted", "You can increment only variable!\n"},
        {"function P() {} function f(o) { with (o) { switch (1) { case 1: throw 2; } } } f(new P())", "aborted",
         "Couldn't throw exception"},
    };
    // For the aborted rows the memory check in run_table is the real test: scopes, loops and
    // objects held at the moment of the error must be gone once the context is freed.
    run_table(cases, std::size(cases));
}

// Garbage of one top-level statement is gone before the next one runs, so
// a script's memory does not grow with the number of objects it dropped.
TEST_F(ScriptLanguageTest, DroppedObjectsAreReleasedBetweenStatements) {
    // Each round drops objects in three ways: one after a member was read from a call's result,
    // one never stored, and one whose variable p gets the next object. Each holds a second object,
    // which must go along with it.
    const char *form = "function P() { this.a = 'some text'; this.o = new Q(); } function Q() { this.b = 1.5; } "
                       "function f() { return new P(); } for (i = 0; i < %d; i++) { f().a; new P(); p = new P(); }";
    int32_t used[2];
    // Both counts have two digits, so the two programs are equally long and differ in nothing but
    // the number of rounds.
    int counts[2] = {10, 99};
    for (int k = 0; k < 2; k++) {
        char text[400];
        snprintf(text, sizeof text, form, counts[k]);
        EXPECT_EQ(evaluate(text), "0:undefined");
        // Taken while the context is still alive, since freeing it would release leftover objects
        // too and hide them.
        used[k] = js_memory_used;
        script_context_free(context);
        context = script_context_new(nullptr, 1);
    }
    // The last object in p remains in both runs. Had anything stayed behind per round, the run of
    // 99 would hold more than the run of 10.
    EXPECT_EQ(used[0], used[1]);
}
