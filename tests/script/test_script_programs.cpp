// Whole programs run the way a page's scripts run (time slices on the
// timers), each leaving its answer in the global variable r: the results
// the language defines for numbers, comparisons, strings, objects,
// statements, eval and dates, and calls that go deep or many.
#include <pthread.h>

#include <cstdlib>
#include <ctime>

#include "script/name_spaces.h"
#include "tests/script/script_fixture.h"

namespace {

struct program_case {
    const char *text;
    const char *expected; // r as text, or "aborted: " and the error
};

class ScriptProgramTest : public ScriptTest {
  public:
    std::string run_program(const char *text) {
        last_runtime_error = nullptr;
        if (!run_until_complete(text)) return "(did not finish)";
        if (context->aborted) return std::string("aborted: ") + (last_runtime_error ? last_runtime_error : "?");
        js_variable *r = find_var_by_name("r", context->name_table, context->current_scope, context);
        js_value *v = new_value(JS_UNDEFINED, 0);
        deref_variable(r, v, context);
        char *s = value_to_string(v, context);
        std::string out(s);
        js_mem_free(s);
        return out;
    }

    void run_table(const program_case *cases, size_t count) {
        for (size_t i = 0; i < count; i++) {
            EXPECT_EQ(run_program(cases[i].text), cases[i].expected) << cases[i].text;
            script_context_free(context);
            EXPECT_EQ(js_memory_used, 0) << cases[i].text;
            script_interrupt = 0;
            context = script_context_new(nullptr, 1);
            scanner_reset_condition();
        }
    }
};

} // namespace

TEST_F(ScriptProgramTest, CallsGiveBackTheirMemory) {
    static const program_case cases[] = {
        // Far more calls than the memory limit would hold if each kept its frame.
        {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } r = fib(18);", "2584"},
        {"function f(x) { var a = 'some text ' + x; return a.length; } t = 0;"
         " for (i = 0; i < 20000; i++) t = t + f(i); r = t;",
         "288890"},
        {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } r = d(1000);", "1000"},
        {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } r = d(1002);",
         "aborted: Too deep function-call structure"},
        {"function P(v) { this.v = v; } function mk(v) { return new P(v); } o = mk(7); r = o.v;", "7"},
    };
    run_table(cases, std::size(cases));
}

// An object that no variable holds (made by new, returned by a call) keeps
// every member for as long as the expression or the call running on it
// refers to it, however often they are read.
TEST_F(ScriptProgramTest, ObjectsNothingHoldsKeepTheirMembers) {
    static const char prelude[] =
        "function P(n) { this.n = n; this.m = twice; this.e = twice_indexed; this.set = triple; }"
        " function twice() { return this.n + this.n; }"
        " function twice_indexed() { return this['n'] + this['n']; }"
        " function triple() { this.k = this.n * 3; return this.k + this.n + this.k; }"
        " function V(n) { this.n = n; this.valueOf = twice; }"
        " function f() { return new P(5); }"
        " function g(p) { return p.n * 10 + p.n; }"
        " function self_of() { return this; } function Q() { this.o = new P(6); this.s = self_of; } ";
    static const program_case cases[] = {
        {"r = new P(2).m();", "4"},
        {"r = new P(2).e();", "4"},
        {"r = new P(2).set();", "14"},
        {"r = new V(2) * 1;", "4"},
        {"r = (new V(3) + 1) + ' ' + (1 - new V(3));", "7 -5"},
        {"r = f().n + f().n;", "10"},
        {"o = f(); r = o.n + o.n;", "10"},
        {"r = g(new P(3)) + g(f());", "88"},
        {"r = new P(4).n; r = r + new P(4).n;", "8"},
        // Stored by the statement that made it: it stays.
        {"x = new Q().s(); r = '' + x.o.n + x.o.m();", "612"},
        {"w = new Q().o; r = w.n; r = r + w.m();", "18"},
        {"x = new Q().s().s(); r = x.o.n;", "6"},
        {"a = new Array(); a[0] = new Q().s(); r = a[0].o.m();", "12"},
        // Many in one statement: each goes once nothing uses it, long before
        // the statement ends (far more than the memory limit would hold).
        {"t = 0; for (i = 0; i < 300; i++) t = t + new P(i).m() + f().n; r = t;", "91200"},
        {"t = 0; for (i = 0; i < 20000; i++) t += new P(i).m(); r = t;", "399980000"},
        {"t = 0; i = 0; while (i < 20000) { t += new P(i).set() + g(f()); i++; } r = t;", "1401030000"},
        {"t = 0; i = 0; do t += new V(i++) * 1; while (i < 20000); r = t;", "399980000"},
        {"function run(k) { var t = 0; for (var i = 0; i < k; i++) t += new P(i).m() + new Q().s().o.n; return t; }"
         " r = run(20000);",
         "400100000"},
        {"function walk() { var t = 0; for (var i = 0; i < 20000; i++) { var p = new P(i); t += p.m(); } return t; }"
         " r = walk();",
         "399980000"},
        {"o = new Object(); o.a = 1; o.b = 2; t = 0; for (i = 0; i < 10000; i++) for (k in o) t += new P(i).n;"
         " r = t;",
         "99990000"},
        // A call running on an object nothing else holds keeps it, though
        // statements inside the call end meanwhile.
        {"function loop() { var t = 0; for (var i = 0; i < 100; i++) t += new P(i).n; return t + this.n; }"
         " function R(n) { this.n = n; this.loop = loop; } r = new R(7).loop() + new R(1).loop();",
         "9908"},
        {"function h() { for (var i = 0; i < 50; i++) new P(i); return 1; } function add(a, b) { return a + b; }"
         " r = add(new P(5).n, h());",
         "6"},
        // Linked, then let go in one piece.
        {"function L(v, n) { this.v = v; this.next = n; } head = 0; for (i = 0; i < 2000; i++) head = new L(i, head);"
         " t = 0; for (p = head; p; p = p.next) t += p.v; head = 0; p = 0; r = t;",
         "1999000"},
    };
    for (const program_case &c : cases) {
        std::string text = std::string(prelude) + c.text;
        const program_case full[] = {{text.c_str(), c.expected}};
        run_table(full, 1);
    }
}

// A constructor's body has locals and sees globals as any function does;
// the new object holds only what the body stores through this.
TEST_F(ScriptProgramTest, ConstructorsBuildAnObjectOfTheirOwn) {
    static const program_case cases[] = {
        {"function me() { return 1; } function K() { this.me = me; } r = typeof new K().me + ' ' + new K().me();",
         "function 1"},
        {"x = 5; function K(a) { var x = a; this.y = x * 2; this.z = typeof a; } k = new K(3);"
         " r = k.y + ' ' + x + ' ' + k.z + ' ' + typeof k.x + ' ' + typeof k.a;",
         "6 5 number undefined undefined"},
        {"function K(n) { this.n = n; this.get = function () { return this.n; }; } k = new K(7);"
         " r = k.get() + ' ' + typeof get;",
         "7 undefined"},
        {"function K() { var self = this; self.v = 3; this.w = self.v + 1; } k = new K(); r = k.v + k.w;", "7"},
        {"function K() { var self = this; self = 0; this.v = 2; } r = new K().v;", "2"},
        {"function A() { this.a = 1; } function B() { this.inner = new A(); this.b = 2; } o = new B();"
         " r = o.inner.a + o.b;",
         "3"},
        {"function K() { this.n = arguments.length; } k = new K(1, 2, 3); r = k.n + typeof k.arguments;",
         "3undefined"},
        {"function K(n) { if (n > 0) this.child = new K(n - 1); this.n = n; } k = new K(5); d = 0;"
         " for (p = k; p; p = p.child) d++; r = d;",
         "6"},
        {"s = ''; function K(p) { var hidden = 1; this.a = p; this.b = 'x'; } for (p in new K(1)) s += p; r = s;",
         "ab"},
        {"function K() { this.v = 1; throw this; } try { new K(); } catch (e) { r = e.v; }", "1"},
        {"function K() { this.v = 1; this.k = new K2(); } function K2() { this.w = 2; new Nothing(); } new K();",
         "aborted: You can call only function-type vars!\n"},
        {"a = new Array(); a[0] = function () { return 3; }; o = new Object(); o.f = function (x) { return x * 2; };"
         " r = a[0]() + o.f(4) + ' ' + typeof f;",
         "11 undefined"},
        {"function K() { this.v = 1; throw 2; } t = 0; for (i = 0; i < 5000; i++) try { new K(); } catch (e) { t += e; }"
         " r = t;",
         "10000"},
    };
    run_table(cases, std::size(cases));
}

// Deleting a name or a member lets go of that one reference: whatever else
// holds the object keeps it whole.
TEST_F(ScriptProgramTest, DeleteLetsGoOfOneReference) {
    static const program_case cases[] = {
        {"a = new Object(); a.v = 1; b = a; delete a; r = b.v + ' ' + typeof a;", "1 undefined"},
        {"o = new Object(); o.inner = new Object(); o.inner.v = 4; k = o.inner; delete o.inner;"
         " r = k.v + ' ' + typeof o.inner;",
         "4 undefined"},
        {"o = new Object(); o.v = 9; function f(x) { delete o; return x.v; } r = f(o);", "9"},
        {"function P() { this.v = 2; this.kill = kill; } function kill() { delete o; return this.v + this.v; }"
         " o = new P(); r = o.kill() + ' ' + typeof o;",
         "4 undefined"},
        {"function P() { this.v = 2; this.m = m; } function m() { o = 0; return this.v + this.v; } o = new P(); r = o.m();",
         "4"},
        {"o = new Object(); o.me = o; o.v = 3; delete o.me; r = o.v + ' ' + typeof o.me;", "3 undefined"},
        {"function f() { var o = new Object(); o.me = o; o.v = 5; return o; } r = f().v; delete f().me;", "5"},
        {"a = new Array(); a[0] = new Object(); a[0].v = 6; b = a[0]; delete a[0]; r = b.v + ' ' + typeof a[0];",
         "6 undefined"},
    };
    run_table(cases, std::size(cases));
}

// A thrown object that only the throwing function's variables held reaches
// the catch whole.
TEST_F(ScriptProgramTest, ThrownObjectsOutliveTheirFunction) {
    static const program_case cases[] = {
        {"function E() { this.v = 1; } function f() { var e = new E(); throw e; } try { f(); } catch (x) { r = x.v; }",
         "1"},
        {"function E() { this.v = 2; } function f() { var e = new E(); try { throw e; } finally { e = 0; } }"
         " try { f(); } catch (x) { r = x.v; }",
         "2"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, NumbersAreDoubles) {
    static const program_case cases[] = {
        {"r = 2147483647 + 1;", "2147483648"},
        {"r = -(-2147483648);", "2147483648"},
        {"t = 0; for (i = 0; i < 100000; i++) t = t + i; r = t;", "4999950000"},
        {"r = 1 / 3;", "0.3333333333333333"},
        {"f = 1; for (i = 2; i <= 13; i++) f = f * i; r = f;", "6227020800"},
        {"r = 1 / 0;", "Infinity"},
        {"r = -1 / 0;", "-Infinity"},
        {"r = 3.7 | 0;", "3"},
        {"r = -16 >> 2;", "-4"},
        {"r = -16 >>> 28;", "15"},
        {"r = \"abc\" * 1;", "NaN"},
        {"r = parseInt(\"abc\");", "NaN"},
        {"r = Number(\"x\");", "NaN"},
        {"r = isNaN(\"abc\");", "true"},
        {"r = parseFloat(\"0x10\");", "0"},
        {"r = Number.MIN_VALUE;", "5e-324"},
        {"r = Number.MAX_VALUE;", "1.7976931348623157e+308"},
        {"r = Number.MAX_VALUE * 2;", "Infinity"},
        {"r = Math.round(-2.5);", "-2"},
        {"r = 0.1 + 0.2;", "0.30000000000000004"},
        {"r = 1e21;", "1e+21"},
        {"r = 123456789 * 1000;", "123456789000"},
        {"r = 5 % 3 + \" \" + (-5 % 3) + \" \" + (5.5 % 2);", "2 -2 1.5"},
        {"r = parseInt(\"077\");", "63"},
        {"r = ~5 + \" \" + (1 << 31) + \" \" + (0xFFFFFFFF | 0);", "-6 -2147483648 -1"},
        {"r = \"12\" * \"3\";", "36"},
        {"r = 0.000001 + \" \" + 1.5e-7;", "0.000001 1.5e-7"},
        {"r = (+\"3\" + +\"4\") + \" \" + (+\"x\") + \" \" + typeof +\"5\" + \" \" + (+true + +\"\") + \" \" + (1 - +\"2\");",
         "7 NaN number 1 -1"},
        {"r = Math.floor(3000000000.5) + \" \" + Math.floor(-3000000000.5) + \" \" + Math.round(2147483648.7) + \" \""
         " + Math.round(-2147483648.7) + \" \" + Math.ceil(3000000000.5) + \" \" + Math.ceil(-3000000000.5);",
         "3000000000 -3000000001 2147483649 -2147483649 3000000001 -3000000000"},
        {"r = Math.floor(1e300) + \" \" + Math.round(1 / 0) + \" \" + Math.floor(0 / 0) + \" \" + Math.floor(2.5);",
         "1e+300 Infinity NaN 2"},
        // A number in another radix, its fraction as long as tells it apart.
        {"x = 255; r = x.toString(16) + ' ' + (255).toString(2) + ' ' + (-255).toString(36) + ' ' + x.toString(10)"
         " + ' ' + x.toString() + ' ' + (2147483648).toString(16) + ' ' + (12).toString('8');",
         "ff 11111111 -73 255 255 80000000 14"},
        {"r = (0.1).toString(2) + ' ' + (3.7).toString(16) + ' ' + (255.5).toString(16) + ' ' + (-0.75).toString(4)"
         " + ' ' + (1e21).toString(16) + ' ' + (123.456).toString(36) + ' ' + (NaN).toString(16);",
         "0.0001100110011001100110011001100110011001100110011001101 3.b333333333334 ff.8 -0.3"
         " 3635c9adc5dea00000 3f.gez4w97ry NaN"},
        {"try { r = (5).toString(37); } catch (e) { r = 'caught ' + e; }", "caught Radix must be between 2 and 36!"},
        {"r = (5).toString(1);", "aborted: Radix must be between 2 and 36!\n"},
        // Negative zero lives on where the language keeps it.
        {"x = -0; y = x; r = (1 / -0) + ' ' + (1 / y) + ' ' + (1 / (0 * -1)) + ' ' + (1 / -y) + ' ' + (-0) + ' ' + (-0 == 0);",
         "-Infinity -Infinity -Infinity Infinity 0 true"},
        {"r = 1 / Math.round(-0.2) + ' ' + 1 / Math.round(0.2) + ' ' + 1 / Math.floor(-0) + ' ' + 1 / Math.ceil(-0.5);",
         "-Infinity Infinity -Infinity -Infinity"},
        {"x = 0; x *= -1; y = -4; y %= 2; r = (1 / (-4 % 2)) + ' ' + (1 / (4 % -2)) + ' ' + (1 / (-0 + 0)) + ' '"
         " + (1 / (-0 - 0)) + ' ' + (1 / x) + ' ' + (1 / y) + ' ' + 1 / parseFloat('-0');",
         "-Infinity Infinity Infinity -Infinity -Infinity -Infinity -Infinity"},
        {"switch (-0) { case 0: r = 'zero'; break; default: r = 'other'; } switch (1.5 * 3) { case 4.5: r += 1; }", "zero1"},
        // Operands that are names holding numbers, or number literals, read at once.
        {"z = -0; one = 1; zero = 0; m = -1; mn = -2147483648; a = z * one; b = zero * m; c = z - zero; d = z + zero;"
         " e = z + z; g = m % one; h = z / one; k = z % one; l = zero / m; q = mn % m; r = 1 / a + ' ' + 1 / b + ' '"
         " + 1 / c + ' ' + 1 / d + ' ' + 1 / e + ' ' + 1 / g + ' ' + 1 / h + ' ' + 1 / k + ' ' + 1 / l + ' ' + 1 / q;",
         "-Infinity -Infinity -Infinity Infinity -Infinity -Infinity -Infinity -Infinity -Infinity -Infinity"},
        {"n = 0 / 0; p = 1 / 0; big = 2147483647; mn = -2147483648; x = 0.5; y = 3; zero = 0; m = -1;"
         " r = (n < y) + ' ' + (n == n) + ' ' + (n != n) + ' ' + (n >= n) + ' ' + (p > big) + ' ' + (p == p) + ' '"
         " + (p - p) + ' ' + (big + big) + ' ' + (big * big) + ' ' + (mn - big) + ' ' + (mn * m) + ' ' + (mn / m) + ' '"
         " + (x * 4) + ' ' + (y / 2) + ' ' + (y % x) + ' ' + (y - x) + ' ' + (x + x) + ' ' + (y % zero) + ' '"
         " + (p % y) + ' ' + (y / zero) + ' ' + (x <= y) + ' ' + (mn % m) + ' ' + (y * 1.5) + ' ' + (y - 0.5);",
         "false false true false true true NaN 4294967294 4611686014132420600 -4294967295 2147483648 2147483648"
         " 2 1.5 0 2.5 1 NaN NaN Infinity true 0 4.5 2.5"},
        {"s = '10'; t = '9'; i = 10; j = 9; u = 0 / 0; r = ''; if (s < t) r += 'a'; if (i < j) r += 'b'; else r += 'c';"
         " if (s == i) r += 'd'; if (u == u) r += 'e'; else r += 'f'; if (u != u) r += 'g'; if (i >= 10) r += 'h';"
         " if (j <= 8.5) r += 'i'; if (i > j) r += 'j'; if (t > i) r += 'k'; if (j == 9.0) r += 'l';"
         " if (s + j == 109) r += 'm';",
         "acdfghjlm"},
        {"function f(n) { return n; } function g(x) { return x * 2; }"
         " r = f(5) + ' ' + f() + ' ' + f('s') + ' ' + g(1.25) + ' ' + f(-0) + ' ' + 1 / f(-0);",
         "5 undefined s 2.5 0 -Infinity"},
    };
    run_table(cases, std::size(cases));
}

// undefined is no number: it converts to NaN (0 as an integer), null to
// 0; neither equals anything but the other.
TEST_F(ScriptProgramTest, UndefinedAndNullConvert) {
    static const program_case cases[] = {
        {"var u; r = u + 1;", "NaN"},
        {"r = Number(undefined) + ' ' + isNaN(undefined) + ' ' + parseInt(undefined) + ' ' + parseFloat(null);",
         "NaN true NaN NaN"},
        {"r = (NaN | 0) + ' ' + Math.abs(-Infinity) + ' ' + typeof NaN + ' ' + (1 / Infinity);", "0 Infinity number 0"},
        {"var u; r = (u | 0) + ' ' + (u ? 't' : 'f') + ' ' + ('' + u) + ' ' + (u * 2) + ' ' + (-u) + ' ' + (~u) + ' '"
         " + (u << 1) + ' ' + (u >>> 0) + ' ' + (u % 2) + ' ' + Math.sqrt(u) + ' ' + Math.max(1, u);",
         "0 f undefined NaN NaN -1 0 0 NaN NaN NaN"},
        {"var n = null; r = (n | 0) + ' ' + (n ? 't' : 'f') + ' ' + ('' + n) + ' ' + (n * 2) + ' ' + (-n) + ' ' + (~n)"
         " + ' ' + (n + 1) + ' ' + (n < 1) + ' ' + (n >= 0);",
         "0 f null 0 0 -1 1 true true"},
        {"var u; a = u; a++; b = u; b += 1; c = u; c -= 1; d = u; d |= 0; e = u; ++e; r = a + ' ' + b + ' ' + c + ' ' + d + ' ' + e;",
         "NaN NaN NaN 0 NaN"},
        {"var u; r = (u < 1) + ' ' + (u > 1) + ' ' + (u == 1) + ' ' + (u == 0) + ' ' + (u == null) + ' ' + (u != null);",
         "false false false false true false"},
        {"r = (null == 0) + ' ' + (null == undefined) + ' ' + (null == false) + ' ' + (null != 0) + ' ' + (undefined == false);",
         "false true false true false"},
        {"o = new Object(); r = (o == null) + ' ' + (o != null) + ' ' + (null == o) + ' ' + (o == undefined);",
         "false true false false"},
        {"var u; r = 'abc'.charAt(u) + ' ' + 'abc'.substring(u) + ' ' + Math.max(4) + ' ' + Math.min(4);", "a abc 4 4"},
        // An object is true whatever it holds.
        {"function z() { return 0; } o = new Object(); o.valueOf = z; r = (o ? 't' : 'f') + (!o) + (new Array() && 1);",
         "tfalse1"},
        {"function s(x) { switch (x) { case 0: return 'zero'; case undefined: return 'undef'; case null: return 'null';"
         " default: return 'other'; } } var u; r = s(u) + ' ' + s(null) + ' ' + s(0) + ' ' + s(5);",
         "undef null zero other"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, ComparisonAndLogicGiveOperands) {
    static const program_case cases[] = {
        {"r = \"a\" || \"b\";", "a"},
        {"r = 0 || \"b\";", "b"},
        {"r = \"a\" && \"b\";", "b"},
        {"r = \"\" && \"b\";", ""},
        {"r = null == undefined;", "true"},
        {"r = (0/0) == (0/0);", "false"},
        {"r = (0/0) != (0/0);", "true"},
        {"o = new Array(); p = new Array(); r = (o == p) + \" \" + (o == o);", "false true"},
        {"function F() { this.v = 1; } a = new F(); b = new F(); c = a; r = (a == b) + \" \" + (a == c) + \" \" + (a != b);", "false true true"},
        {"x = 0; r = (x || 5) + (x && 7);", "5"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, StringsMethods) {
    static const program_case cases[] = {
        {"r = \"abc\".charAt(5) + \"|\" + \"abc\".charAt(-1) + \"|\" + \"abc\".charAt(1);", "||b"},
        {"r = \"abcabc\".lastIndexOf(\"b\") + \" \" + \"abcabc\".lastIndexOf(\"b\", 3) + \" \" + \"abcabc\".lastIndexOf(\"x\") + \" \" + \"abcabc\".lastIndexOf(\"a\", 0);", "4 1 -1 0"},
        {"r = \"abcabc\".indexOf(\"c\", 3) + \" \" + \"abc\".indexOf(\"x\");", "5 -1"},
        {"r = escape(\"[x]^`a_b\");", "%5Bx%5D%5E%60a_b"},
        {"function g() { var a = new Array(); a[0] = 5; a[1] = 6; return a; } r = g()[1];", "6"},
        {"r = \"abc\".charCodeAt(1);", "98"},
        {"function h() { var a = new Array(); a[0] = \"p\"; a[1] = \"q\"; return a; } t = \"\"; for (i = 0; i < 2; i++) t = t + h()[i]; r = t;", "pq"},
    };
    run_table(cases, std::size(cases));
}

// Strings count and make characters, not the bytes that hold them: a
// character beyond ASCII is one, a pair of surrogates two.
TEST_F(ScriptProgramTest, StringsAreCharacters) {
    static const program_case cases[] = {
        {R"(var s = "héllo wörld"; r = s.length + " " + s.charAt(1) + s.charAt(7) + " " + s.charCodeAt(1) + " " + s.charCodeAt(7);)", "11 éö 233 246"},
        {R"(r = "héllo wörld".indexOf("w") + " " + "héllo wörld".indexOf("ö", 3) + " " + "aéaé".lastIndexOf("é") + " " + "aéaé".lastIndexOf("a", 1) + " " + "日本語".indexOf("語");)", "6 7 3 0 2"},
        {R"(r = "héllo wörld".substring(1, 4) + "|" + "héllo wörld".substr(7, 3) + "|" + "日本語".substring(2, 1) + "|" + "日本語".substr(-1);)", "éll|örl|本|語"},
        {R"(a = "日本語".split(""); r = a.length + " " + a[0] + a[2] + " " + "aébéc".split("é").length + " " + "aébéc".split("é")[2];)", "3 日語 3 c"},
        {R"(s = String.fromCharCode(233, 26085); r = s + " " + s.length + " " + s.charCodeAt(1) + " " + String.fromCharCode(72, 105, 0x263A);)", "é日 2 26085 Hi☺"},
        {R"(r = escape("é日 x") + " " + escape(String.fromCharCode(0xD83D, 0xDE00)) + " " + unescape("%E9%u65E5%u263a");)", "%E9%u65E5%20x %uD83D%uDE00 é日☺"},
        {R"(r = unescape(escape("aé日" + String.fromCharCode(0xDC00))) == "aé日" + String.fromCharCode(0xDC00);)", "true"},
        {R"(r = "ÄÖÜ Straße".toLowerCase() + " " + "äöü σ ÿ".toUpperCase();)", "äöü straße ÄÖÜ Σ Ÿ"},
        {R"(r = ("é" < "日") + " " + ("z" < "é") + " " + ("é" == "\xe9") + " " + ("\xe9".length) + " " + ("日本" > "日");)", "true true true 1 true"},
        {R"(s = ""; t = "aé日"; for (i = 0; i < t.length; i++) s = s + t.charCodeAt(i) + ","; r = s + t.length;)", "97,233,26085,3"},
        {R"(s = String.fromCharCode(0xD83D, 0xDE00); r = s.length + " " + s.charCodeAt(0) + " " + s.charCodeAt(1) + " " + (s + "x").indexOf("x");)", "2 55357 56832 2"},
    };
    run_table(cases, std::size(cases));
}

// A NUL is a character like any other: results go out through escape so
// that the comparison sees every byte.
TEST_F(ScriptProgramTest, StringsHoldNul) {
    static const program_case cases[] = {
        {"s = \"a\\x00b\"; t = s; r = s.length + \" \" + t.length;", "3 3"},
        {"s = \"a\\x00b\"; r = s.charCodeAt(1) + \" \" + s.charAt(2) + \" \" + escape(s.charAt(1));", "0 b %00"},
        {"s = \"xa\\x00b\\x00\"; r = s.indexOf(\"b\") + \" \" + s.indexOf(\"\\x00\", 3) + \" \" + s.lastIndexOf(\"\\x00\", 3);", "3 4 2"},
        {"r = escape(\"a\\x00b\".substring(1, 3)) + \" \" + escape(\"a\\x00bc\".substr(1, 2));", "%00b %00b"},
        {"s = \"a\\x00\"; t = s + \"b\"; t += s; r = escape(t);", "a%00ba%00"},
        {"r = escape(unescape(\"%00%41\")) + \" \" + unescape(\"a%00b\").length;", "%00A 3"},
        {"r = escape(String.fromCharCode(97, 0, 98));", "a%00b"},
        {"r = (\"a\\x00b\" == \"a\\x00c\") + \" \" + (\"a\\x00b\" < \"a\\x00c\") + \" \" + (\"a\" < \"a\\x00\") + \" \" + (\"a\\x00\" == \"a\");",
         "false true true false"},
        {"switch (\"a\\x00b\") { case \"a\": r = 1; break; case \"a\\x00b\": r = 2; break; }", "2"},
        {"r = 0; if (\"\\x00\") r = 1; r = r + (\"\\x00\" ? \"t\" : \"f\");", "1t"},
        {"r = \"a\\x00b\".split(\"\\x00\").length + \" \" + escape(new Array(\"a\", \"b\").join(\"\\x00\"));", "2 a%00b"},
        {"r = escape(\"A\\x00B\".toLowerCase()) + \" \" + escape(\"a\\x00b\".toUpperCase());", "a%00b A%00B"},
        {"function f(x) { return x.length + arguments[0].length; } r = f(\"a\\x00b\");", "6"},
        {"a = new Array(); a[0] = \"a\\x00b\"; b = a[0]; r = b.length;", "3"},
        {"r = eval(\"'a\\\\x00b'\").length;", "3"},
        {"a = new Array(\"a\\x00b\", \"a\", \"a\\x00a\"); r = escape(a.sort().join(\"_\"));", "a_a%00a_a%00b"},
        {"function ts() { return \"x\\x00y\"; } o = new Object(); o.toString = ts; r = (\"\" + o).length;", "3"},
    };
    run_table(cases, std::size(cases));
}

// A property name is all of its characters: a NUL inside or at the end
// makes another name, and for-in gives the name back whole.
TEST_F(ScriptProgramTest, PropertyNamesHoldNul) {
    static const program_case cases[] = {
        {"o = new Object(); o[\"a\\x00b\"] = 1; o[\"a\"] = 2; o[\"a\\x00\"] = 3;"
         " r = o[\"a\\x00b\"] + \" \" + o.a + \" \" + o[\"a\\x00\"] + \" \" + typeof o[\"a\\x00c\"];",
         "1 2 3 undefined"},
        {"o = new Object(); o[\"a\\x00b\"] = 1; o.a = 2; n = new Array(); i = 0;"
         " for (k in o) { n[i] = escape(k) + \"=\" + o[k]; i++; } r = n.sort().join();",
         "a%00b=1,a=2"},
        {"o = new Object(); o[\"\\x00\"] = 1; o[\"\"] = 2; o[\"\\x00\\x00\"] = 3; t = 0;"
         " for (k in o) t = t + k.length * 10 + o[k]; r = t + \" \" + o[\"\\x00\"] + o[\"\"] + o[\"\\x00\\x00\"];",
         "36 123"},
        // The same name however the string was made.
        {"o = new Object(); o[\"a\" + \"\\x00\" + \"b\"] = 4;"
         " r = o[String.fromCharCode(97, 0, 98)] + o[unescape(\"a%00b\")] + \" \" + typeof o.a;",
         "8 undefined"},
        {"o = new Object(); k = \"p\\x00q\"; o[k] = 1; o[k] = o[k] + 1; o[k] += 5; o[k]++; r = o[k] + \" \" + typeof o.p;",
         "8 undefined"},
        {"function P() { this[\"x\\x00\"] = 1; this.x = 2; } p = new P(); r = p[\"x\\x00\"] + p.x + \" \" + typeof p[\"x\\x00\\x00\"];",
         "3 undefined"},
        {"o = new Object(); o[\"a\\x00b\"] = new Object(); o.a = new Object(); o.a.v = 2; delete o[\"a\\x00b\"];"
         " r = typeof o[\"a\\x00b\"] + \" \" + o.a.v;",
         "undefined 2"},
        // Digits and a NUL are no element of an array, and no length.
        {"a = new Array(); a[\"1\\x00\"] = 5; a[\"\\x002\"] = 6;"
         " r = a.length + \" \" + a[\"1\\x00\"] + a[\"\\x002\"] + \" \" + typeof a[1] + \" \" + typeof a[2];",
         "0 56 undefined undefined"},
        {"a = new Array(1, 2); a[\"9\\x00\"] = 3; a[5] = 4; r = a.length + \" \" + a[\"9\\x00\"] + \" \" + a[5] + typeof a[9];",
         "6 3 4undefined"},
        {"o = new Object(); o[\"length\\x00\"] = 1; s = \"ab\"; r = s.length + \" \" + o[\"length\\x00\"] + \" \" + typeof o.length;",
         "2 1 undefined"},
        // Enough names for the object's index, half of them with a NUL.
        {"o = new Object(); for (i = 0; i < 100; i++) { o[\"k\" + i] = i; o[\"k\\x00\" + i] = 1000; } t = 0; n = 0;"
         " for (k in o) { n++; t = t + o[k]; } r = n + \" \" + t + \" \" + o.k7 + \" \" + o[\"k\\x007\"];",
         "200 104950 7 1000"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, ArraysAndObjects) {
    static const program_case cases[] = {
        {"a = new Array(3, 1, 10, 2); a.sort(); r = a.join();", "1,10,2,3"},
        {"function cmp(x, y) { return x - y; } a = new Array(3, 1, 10, 2); a.sort(cmp); r = a.join();", "1,2,3,10"},
        {"a = new Array(\"b\", \"c\", \"a\"); r = a.sort().join(\"\");", "abc"},
        {"a = new Array(1, 2, 3); b = a.reverse(); r = b.join() + \" \" + (a == b);", "3,2,1 true"},
        {"a = new Array(1, 2, 3, 4); a.length = 2; r = a.length + \" \" + a.join() + \" \" + a[3];", "2 1,2 undefined"},
        {"o = new Object(); o.x = 1; r = typeof o.length;", "undefined"},
        {"o = new Object(); o.a = 1; o.b = 2; t = 0; for (k in o) t = t + o[k]; r = t;", "3"},
        {"o = new Object(); o.v = 5; with (o) { r = v; }", "5"},
        {"function P(n) { this.n = n; this.toString = pts; } function pts() { return \"P\" + this.n; } p = new P(3); r = \"\" + p;", "P3"},
        {"function P(n) { this.n = n; this.get = pget; } function pget() { return this.n; } p = new P(4); q = new P(5); r = p.get() + q.get();", "9"},
        {"function f() { return arguments.length; } r = f(1, 2) + \" \" + f();", "2 0"},
        {"function f(a, b) { return arguments[1]; } r = f(7, 8);", "8"},
        {"function P(n) { this.n = n; this.get = pget; } function pget() { return this; } p = new P(4); r = (p.get() == p);", "true"},
        {"function sq(x) { return x * x; } function P() { this.f = sq; } p = new P(); r = p.f(3) + sq(2);", "13"},
        {"function cmpn(x, y) { return x - y; } a = new Array(); for (i = 0; i < 50; i++) a[i] = (i * 37) % 50; a.sort(cmpn); r = a[0] + \" \" + a[25] + \" \" + a[49];", "0 25 49"},
        {"function seven() { return 7; } o = new Object(); o.valueOf = seven; r = o * 2;", "14"},
        // Objects and arrays as texts: what their toString gives.
        {"a = new Array(1, 2, 3); r = \"\" + a + \" \" + a.toString() + \" \" + (a + \"!\");", "1,2,3 1,2,3 1,2,3!"},
        {"o = new Object(); r = \"\" + o + \" \" + o.toString() + \" \" + Math;", "[object Object] [object Object] [object Math]"},
        // A missing element joins as nothing.
        {"a = new Array(1, 2); b = new Array(a, 3); b[3] = \"x\"; r = \"<\" + b + \">\";", "<1,2,3,,x>"},
        {"function P(n) { this.n = n; this.toString = pts; } function pts() { return \"P\" + this.n; }"
         " a = new Array(new P(1), new P(2)); r = \"\" + a;",
         "P1,P2"},
        // An array inside itself gives no text there, so the text ends.
        {"a = new Array(1, 2); a[2] = a; a[3] = a; r = \"\" + a;", "1,2,,"},
        // A comparison that contradicts itself loses and invents no element.
        {"n = 0; function odd(x, y) { n++; return n % 3 - 1; } a = new Array(5, 3, 8, 1, 9, 2, 7, 4, 6);"
         " a.sort(odd); t = 0; for (i = 0; i < 9; i++) t = t + a[i] * a[i]; r = t + \" \" + a.length;",
         "285 9"},
    };
    run_table(cases, std::size(cases));
}

// Holes join as nothing, a shorter length lets go of the elements beyond
// it, for-in walks an array's elements by index and then its other
// members, delete takes a member or element away, and a length counts to
// 2^32-1.
TEST_F(ScriptProgramTest, ArrayElementsAndMembersComeAndGo) {
    static const program_case cases[] = {
        {"a = new Array(); a[2] = 1; b = new Array(3); c = new Array(1, null, 2); var u; c[3] = u;"
         " r = a.join() + '|' + b.join('-') + '|' + c.join() + '|' + c;",
         ",,1|--|1,,2,|1,,2,"},
        {"a = new Array(1, 2, 3, 4); a.length = 2; a.length = 4; r = a.join() + ' ' + typeof a[3] + ' ' + a.length;",
         "1,2,, undefined 4"},
        {"a = new Array(1, 2, 3); a.length = 0; a[1] = 5; b = new Array(1, 2, 3); b.length = '2';"
         " r = a.length + a.join('-') + ' ' + b.join();",
         "2-5 1,2"},
        {"a = new Array(1, 2, 3); a.length = -1;", "aborted: Invalid length of array!\n"},
        {"a = new Array(1, 2, 3); try { a.length = 1.5; } catch (e) { r = e + ' ' + a.length; }",
         "Invalid length of array! 3"},
        {"a = new Array(1, 2, 3); a.foo = 'x'; r = ''; for (k in a) r += k + ';';", "0;1;2;foo;"},
        {"a = new Array(); a[5] = 1; a[2] = 3; a[100] = 7; r = ''; for (k in a) r += k + '=' + a[k] + ';';",
         "2=3;5=1;100=7;"},
        {"a = new Array(); for (i = 0; i < 1000; i++) a[i] = i; t = 0; n = 0; for (k in a) { t += a[k]; n++; }"
         " r = n + ' ' + t;",
         "1000 499500"},
        {"a = new Array(1, 2, 3, 4, 5); t = ''; for (k in a) { if (k == 1) a.length = 3; t += k; } r = t;", "012"},
        {"o = new Object(); o.a = 1; o.b = 2; x = delete o.a; r = typeof o.a + ' ' + o.b + ' ' + x;"
         " for (k in o) r += ' ' + k;",
         "undefined 2 true b"},
        {"o = new Object(); o.a = 1; if (o.zz) o.a = 2; r = ''; for (k in o) r += k;", "a"},
        {"a = new Array(1, 2, 3); delete a[1]; r = a.join() + ' ' + a.length; for (k in a) r += ' ' + k;",
         "1,,3 3 0 2"},
        {"x = 5; delete x; a = new Array(1, 2); s = 'abc';"
         " r = typeof x + ' ' + delete a.length + a.length + ' ' + delete s.length + s.length;",
         "undefined false2 false3"},
        {"b = new Array(); b[2147483647] = 5; r = b.length + ' ' + b[2147483647];", "2147483648 5"},
        {"b = new Array(); b[4294967294] = 5; c = new Array(); c[4294967295] = 6; c[3000000000] = 7;"
         " r = b.length + ' ' + c.length + ' ' + c[4294967295] + ' ' + c[3000000000];",
         "4294967295 3000000001 6 7"},
        {"b = new Array(); b[-3] = 4; b['05'] = 6; b[2] = 1; r = b.length + ' ' + b[-3] + b['05'];", "3 46"},
        {"b = new Array(); b[-1] = 1;", "aborted: Index -1 is prohibited!\n"},
    };
    run_table(cases, std::size(cases));
}

// Arrays and objects with many members, which are looked up through an
// index beside their chains: built out of order, cut short, with holes,
// with elements deleted or moved, walked while being read.
TEST_F(ScriptProgramTest, LongArraysKeepTheirElements) {
    static const program_case cases[] = {
        {"a = new Array(); for (i = 199; i >= 0; i--) a[i] = i * 2;"
         " r = a.join().length + \" \" + a[0] + \" \" + a[199] + \" \" + a.length;",
         "744 0 398 200"},
        {"o = new Object(); for (i = 0; i < 100; i++) o[\"k\" + i] = i; n = 0; t = 0;"
         " for (k in o) { n++; t = t + o[k]; } r = n + \" \" + t;",
         "100 4950"},
        {"o = new Object(); for (i = 0; i < 120; i++) o[\"m\" + i] = i; for (i = 0; i < 120; i = i + 2) o[\"m\" + i] = -1;"
         " t = 0; for (k in o) t = t + o[k]; r = t;",
         "3540"},
        // c and ba share a bucket: reading one in the body leaves the walk
        // where it was.
        {"o = new Object(); o.c = 1; o.ba = 2; t = 0; n = 0; for (k in o) { t = t + o[k]; n++; if (n > 10) break; }"
         " r = t + \" \" + n;",
         "3 2"},
        {"a = new Array(); for (i = 0; i < 100; i++) a[i] = i; a.length = 10; s = a.join(); a[99] = 1;"
         " r = s + \"|\" + typeof a[50] + \" \" + a.length;",
         "0,1,2,3,4,5,6,7,8,9|undefined 100"},
        {"function E(v) { this.v = v; } a = new Array(); for (i = 0; i < 100; i++) a[i] = new E(i); delete a[5];"
         " n = 0; t = 0; for (i = 0; i < 100; i++) if (typeof a[i] == \"object\") { n++; t = t + a[i].v; }"
         " r = n + \" \" + t;",
         "99 4945"},
        {"a = new Array(); for (i = 0; i < 100; i++) a[i] = i; a.shift(); a.reverse();"
         " r = a[0] + \" \" + a[98] + \" \" + a.length;",
         "99 1 99"},
        {"function cmpn(x, y) { return x - y; } a = new Array(); for (i = 0; i < 100; i++) a[(i * 37) % 100] = i;"
         " a.sort(cmpn); r = a[0] + \" \" + a[99] + \" \" + a.join().length;",
         "0 99 289"},
        // Elements of an array that no variable holds outlive it until the
        // statement ends.
        {"function mk() { var a = new Array(); for (var j = 0; j < 100; j++) a[j] = j * 3; return a; }"
         " r = mk()[90] + mk()[7] + \" \" + mk().length;",
         "291 100"},
        {"a = new Array(); for (i = 0; i < 80; i++) a[i] = i; a[200] = 7; t = 0;"
         " for (i = 0; i < a.length; i++) if (typeof a[i] == \"number\") t = t + a[i]; r = t + \" \" + a.length;",
         "3167 201"},
    };
    run_table(cases, std::size(cases));
}

// A function's body sees its own variables and the global ones, never the
// local variables of whoever called it, however the call is made.
TEST_F(ScriptProgramTest, FunctionsDoNotSeeTheirCallersVariables) {
    static const program_case cases[] = {
        {"function g() { return typeof x; } function f() { var x = 5; return g(); } r = f();", "undefined"},
        {"function g() { return y; } function f() { var y = 1; return g(); } y = 2; r = f();", "2"},
        {"function g() { z = 7; } function f() { var z = 1; g(); return z; } z = 0; r = f() + \",\" + z;", "1,7"},
        {"function h(a) { return a * 2; } function g(a) { var b = a + 1; return h(b) + a; } r = g(4);", "14"},
        {"function P() { this.v = 3; } function m() { return typeof v; } o = new P(); o.m = m;"
         " r = o.m() + \",\" + o.v;",
         "undefined,3"},
        {"function P() { this.v = 3; } function m() { return this.v; } o = new P(); o.m = m;"
         " function f() { var v = 9; return o.m(); } r = f();",
         "3"},
        {"o = new Object(); o.w = 1; function g() { return typeof w; } with (o) { r = g() + \",\" + w; }",
         "undefined,1"},
        {"function cmp(a, b) { return typeof t == \"undefined\" ? a - b : b - a; }"
         " function f() { var t = 1; var a = new Array(3, 1, 2); a.sort(cmp); return a.join(); } r = f();",
         "1,2,3"},
        {"function P(n) { this.n = n; } function mk(n) { var q = n; return new P(q + 1); }"
         " function use() { var n = 5; return mk(n).n + \",\" + typeof q; } r = use();",
         "6,undefined"},
    };
    run_table(cases, std::size(cases));
}

// A comparison function runs as the script's own steps, and a toString,
// valueOf or eval'd text that throws hands the value to the try around
// the expression that needed it.
TEST_F(ScriptProgramTest, FunctionsCalledByBuiltinsThrowToTheScript) {
    static const program_case cases[] = {
        {"function c(x, y) { throw \"cmp\"; } a = new Array(3, 1, 2); try { a.sort(c); r = \"no\"; } catch (e) { r = e + \" \" + a.length; }", "cmp 3"},
        // Thrown out of one sort after another, then a sort that finishes.
        {"n = 0; function c(x, y) { if (x == 2 || y == 2) throw \"two\"; return x - y; } for (i = 0; i < 3; i++) { try { new Array(3, 2, 1).sort(c); } catch (e) { n++; } }"
         " function d(x, y) { return y - x; } r = n + \" \" + new Array(1, 3, 2).sort(d).join();", "3 3,2,1"},
        {"function c(x, y) { try { throw 1; } catch (e) { } return x - y; } r = new Array(3, 1, 2).sort(c).join();", "1,2,3"},
        {"function inner(x, y) { return y - x; } function c(x, y) { b = new Array(3, 1, 2); b.sort(inner); return x - y; } a = new Array(5, 4, 6); a.sort(c); r = a.join() + \" \" + b.join();", "4,5,6 3,2,1"},
        {"function c(x, y) { return x.k - y.k; } function P(k) { this.k = k; } a = new Array(new P(3), new P(1), new P(2)); a.sort(c); r = a[0].k + \"\" + a[1].k + a[2].k;", "123"},
        // What the function does to the array changes values, never how many.
        // The sort works on its own copy of the elements: what the function
        // does to the array is undone, and no value it drops is lost.
        {"function c(x, y) { a[0] = 9; return x - y; } a = new Array(3, 1, 2); a.sort(c); r = a.join();", "1,2,3"},
        {"function c(x, y) { a.length = 0; return x - y; } a = new Array(3, 1, 2); a.sort(c); r = a.join();", "1,2,3"},
        {"function c(x, y) { a[0] = 0; a[1] = \"s\"; a[2] = 0; return x.k - y.k; } function P(k) { this.k = k; }"
         " a = new Array(new P(3), new P(1), new P(2)); a.sort(c); r = a[0].k + \"\" + a[1].k + a[2].k;", "123"},
        {"function ts() { throw \"ts\"; } o = new Object(); o.toString = ts; try { r = \"x\" + o; } catch (e) { r = \"caught \" + e; }", "caught ts"},
        {"function ts() { throw \"ts\"; } o = new Object(); o.toString = ts; a = new Array(1, o, 3); try { r = a.join(); } catch (e) { r = \"caught \" + e; }", "caught ts"},
        {"function ts() { throw \"ts\"; } o = new Object(); o.toString = ts; try { r = escape(o); } catch (e) { r = \"caught \" + e; }", "caught ts"},
        {"function vo() { throw \"vo\"; } o = new Object(); o.valueOf = vo; try { r = o * 2; } catch (e) { r = \"caught \" + e; }", "caught vo"},
        {"try { eval(\"x = 1; throw 'ev';\"); r = \"no\"; } catch (e) { r = e + x; }", "ev1"},
        {"function t() { throw 'ev'; } try { eval(\"t()\"); r = \"no\"; } catch (e) { r = e; }", "ev"},
        {"function ts() { throw \"ts\"; } function f() { o = new Object(); o.toString = ts; return \"a\" + o; } function f2() { return \"ok\"; } try { f(); } catch (e) { r = e; } r = r + \" \" + f2();", "ts ok"},
        // An object's own toString runs as a step of the built-in, on the
        // object, and the built-in goes on with its value and the other
        // arguments.
        {"function ts() { return this.v; } function P(v) { this.v = v; this.toString = ts; } r = parseInt(new P(\"ff\"), 16) + \" \" + escape(new P(\"a b\")) + \" \" + new Array(new P(1), 2, new P(3)).join(\"-\");",
         "255 a%20b 1-2-3"},
        {"n = 0; function ts() { n++; return \"t\" + n; } o = new Object(); o.toString = ts; r = new Array(o, o).join() + \" \" + n;", "t1,t2 2"},
        // Nothing catches it: the script stops, as for any throw.
        {"function c(x, y) { throw \"cmp\"; } r = 1; new Array(2, 1).sort(c); r = 2;", "aborted: Couldn't throw exception"},
        {"function ts() { throw \"ts\"; } o = new Object(); o.toString = ts; r = 1; r = \"x\" + o;", "aborted: Couldn't throw exception"},
        {"r = eval(\"throw 5;\");", "aborted: Couldn't throw exception"},
    };
    run_table(cases, std::size(cases));
}

// An operator that converts an object runs the object's own valueOf or
// toString as the script's own steps: with the results the conversion
// always gave, as deep as calls go, left operand first, and a throw in it
// caught by the try around the expression.
TEST_F(ScriptProgramTest, OperatorsRunConversionsAsSteps) {
    static const program_case cases[] = {
        {"function vo() { return this.v; } function P(v) { this.v = v; this.valueOf = vo; } a = new P(3); b = new P(4);"
         " r = (a + b) + \" \" + (a - b) + \" \" + a * b + \" \" + b / a + \" \" + (b % a) + \" \" + (a < b) + \" \" + (a >= b)"
         " + \" \" + (a == 3) + \" \" + (a != 3) + \" \" + (a == b) + \" \" + -a + \" \" + (a | 8) + \" \" + (1 + a);",
         "7 -1 12 1.3333333333333333 1 true false true false false -3 11 4"},
        {"function ts() { return \"<\" + this.v + \">\"; } function P(v) { this.v = v; this.toString = ts; } p = new P(1);"
         " r = \"a\" + p + \"b\" + (p + \"c\");",
         "a<1>b<1>c"},
        {"function vo() { if (this.n == 0) return 0; var q = new P(this.n - 1); return 1 + q; }"
         " function P(n) { this.n = n; this.valueOf = vo; } p = new P(990); r = p * 1;",
         "990"},
        {"log = \"\"; function va() { log = log + \"a\"; return 1; } function vb() { log = log + \"b\"; return 2; }"
         " x = new Object(); x.valueOf = va; y = new Object(); y.valueOf = vb; r = (x + y) + \" \" + (x * y) + \" \" + (x < y) + \" \" + log;",
         "3 2 true ababab"},
        {"function vo() { throw \"vo\"; } o = new Object(); o.valueOf = vo; n = 0; try { r = o < 1; } catch (e) { n++; }"
         " try { r = 1 - o; } catch (e) { n++; } try { r = -o; } catch (e) { n++; } try { r = 2 * (3 + o); } catch (e) { n = n + e; } r = n;",
         "3vo"},
        {"function vo() { try { throw 1; } catch (e) { } return 5; } o = new Object(); o.valueOf = vo; r = (o + 1) * (o - 1);", "24"},
        {"function vo() { return 2; } o = new Object(); o.valueOf = vo; function f(x) { return x * o; }"
         " a = new Array(); a[0] = o; r = f(3) + f(o) + (o > 1 && o < 3) + \" \" + (a[0] * 10 + (o == o) + (o == new Object()));",
         "11 21"},
        {"function vo() { throw \"vo\"; } o = new Object(); o.valueOf = vo; r = 1; r = o * 2;", "aborted: Couldn't throw exception"},
    };
    run_table(cases, std::size(cases));
}

// + and the comparisons take an object's valueOf before its toString, and
// keep what it gives; a String object is an object of its own that has
// the methods of its text.
TEST_F(ScriptProgramTest, ObjectsBecomePlainValuesByValueOfFirst) {
    static const program_case cases[] = {
        {"function vo() { return 5; } function ts() { return 'ts'; } o = new Object(); o.valueOf = vo; o.toString = ts;"
         " r = (o + 1) + ' ' + (o + 'x') + ' ' + ('x' + o) + ' ' + (o < 6) + ' ' + (o == 5) + ' ' + ('' + o);",
         "6 5x x5 true true 5"},
        {"function vo() { return 'abc'; } o = new Object(); o.valueOf = vo;"
         " r = (o + 1) + ' ' + (o == 'abc') + ' ' + (o < 'abd') + ' ' + (o * 1);",
         "abc1 true true NaN"},
        {"function vo() { return true; } function vn() { return null; } o = new Object(); o.valueOf = vo;"
         " p = new Object(); p.valueOf = vn; r = (o + 1) + ' ' + (o + 'x') + ' ' + (p + 1) + ' ' + (p + 'x');",
         "2 truex 1 nullx"},
        {"function ts() { return '7'; } o = new Object(); o.toString = ts; r = (o + 1) + ' ' + (o == 7) + ' ' + (o < 8);",
         "71 true true"},
        {"o = new Object(); a = new Array(1, 2); r = (o + 1) + ' ' + (a + 1) + ' ' + (a == '1,2') + ' ' + (o == '[object Object]');",
         "[object Object]1 1,21 true true"},
        {"a = new String('x'); b = new String('x'); r = (a == b) + ' ' + (a == a) + ' ' + (a == 'x') + ' ' + ('x' == b)"
         " + ' ' + (a != b) + ' ' + (a != 'x') + ' ' + typeof a + ' ' + typeof String('x');",
         "false true true true true false object string"},
        {"s = new String('hello'); r = s.length + ' ' + s.charAt(1) + ' ' + s.indexOf('l') + ' ' + s.toUpperCase() + ' '"
         " + s.substring(1, 3) + ' ' + s + ' ' + (s + '!') + ' ' + s.valueOf() + ' ' + s.toString() + ' ' + typeof s.valueOf();",
         "5 e 2 HELLO el hello hello! hello hello string"},
        {"s = new String('5'); t = new String(); t.extra = 3; r = (s * 2) + ' ' + (s + 1) + ' ' + (s < 6) + ' ' + (s == 5)"
         " + ' ' + (t ? 't' : 'f') + ' ' + t.length + t + ' ' + t.extra + ' ' + parseInt(new String('42'));",
         "10 51 true true t 0 3 42"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, EvalRunsItsText) {
    static const program_case cases[] = {
        {"r = eval(\"1 + 2\");", "3"},
        {"x = 5; r = eval(\"x * 2\") + eval(7);", "17"},
        {"function f(a) { return eval(\"a + 1\"); } r = f(9);", "10"},
        {"eval(\"function g(n) { return n * 3; }\"); r = g(4);", "12"},
        {"r = eval(\"y = 3; y + 1\") + y;", "7"},
        {"r = 1; x = eval(\"1 +\"); r = 2;", "aborted: ?"},
        // Text run in a loop many times over gives its memory back; a
        // function it defines stays.
        {"t = 0; for (i = 0; i < 20000; i++) eval('t += i; t -= 1'); r = t;", "199970000"},
        {"function P(n) { this.n = n; this.m = m; } function m() { return this.n * 2; }"
         " t = 0; for (i = 0; i < 20000; i++) t += eval('new P(i).m()') + eval(eval('\"i\"')); r = t;",
         "599970000"},
        {"for (i = 0; i < 3; i++) eval('function h' + i + '() { return ' + i + '; }'); r = h0() + h1() + h2();", "3"},
        {"t = 0; for (i = 0; i < 2000; i++) t += eval('eval(\"function k() { return 2; }\"); k() + 1'); r = t;",
         "6000"},
    };
    run_table(cases, std::size(cases));
}

// Dates in a zone with summer time, given by rule so that no zone files are
// needed: one hour east of Greenwich in winter, two in summer.
TEST_F(ScriptProgramTest, DatesCountMilliseconds) {
    const char *saved = getenv("TZ");
    std::string kept = saved ? saved : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    static const program_case cases[] = {
        {"d = new Date(86400000); r = d.getTime();", "86400000"},
        {"d = new Date(2000, 0, 1); e = new Date(2000, 0, 2); r = e - d;", "86400000"},
        {"d = new Date(2000, 0, 31); d.setDate(32); r = d.getMonth() + \" \" + d.getDate();", "1 1"},
        {"d = new Date(2000, 0, 1); r = d.getDay();", "6"},
        {"r = Date.UTC(2000, 0, 1);", "946684800000"},
        {"r = Date.UTC(2000, 0, 1, 12, 30, 15) - Date.UTC(2000, 0, 1);", "45015000"},
        {"d = new Date(2000, 5, 15, 10, 20, 30); e = new Date(d.getTime()); r = e.getHours() + \":\" + e.getMinutes() + \":\" + e.getSeconds();", "10:20:30"},
        {"d = new Date(2000, 11, 31, 23, 59, 59); d.setSeconds(61); r = d.getYear() + \" \" + d.getMonth() + \" \" + d.getDate();", "101 0 1"},
        {"r = new Date(1998, 5, 1).getYear() + \" \" + new Date(2005, 5, 1).getYear() + \" \" + new Date(1899, 5, 1).getYear();",
         "98 105 -1"},
        // Minutes west of Greenwich, in summer one hour less.
        {"r = new Date(2000, 0, 1).getTimezoneOffset() + \" \" + new Date(2000, 6, 1).getTimezoneOffset();", "-60 -120"},
        {"d = new Date(2000, 0, 1); r = (d.getTime() - Date.parse(\"1 Jan, 2000 00:00:00\")) + \" \" + Date.parse(\"nonsense\");", "0 NaN"},
        {"r = Date.UTC(2000, 0, 1) - new Date(2000, 0, 1).getTime();", "3600000"},
        {"r = Date.UTC(2000, 6, 1) - new Date(2000, 6, 1).getTime();", "7200000"},
        {"d = new Date(2000, 0, 1); d.setTime(d.getTime() + 86400000 * 31); r = d.getMonth() + \" \" + d.getDate();", "1 1"},
    };
    run_table(cases, std::size(cases));
    if (saved)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ScriptProgramTest, Statements) {
    static const program_case cases[] = {
        {"function C(x) { this.m = x * 2; } r = new C(4).m;", "8"},
        {"o = new Object(); o.a = 1; o.b = 2; t = \"\"; for (var k in o) t = t + k; r = t.length;", "2"},
        {"function s(x) { var t = \"\"; switch (x) { case 1: t = t + \"a\"; default: t = t + \"d\"; case 2: t = t + \"b\"; break; case 3: t = t + \"c\"; } return t; } r = s(1) + \" \" + s(2) + \" \" + s(3) + \" \" + s(9);", "adb b c db"},
        {"log = \"\"; function f() { try { return \"t\"; } finally { log = log + \"f\"; } } r = f() + log;", "tf"},
        {"log = \"\"; for (i = 0; i < 3; i++) { try { if (i == 1) break; log = log + i; } finally { log = log + \"f\"; } } r = log;", "0ff"},
        {"try { throw \"boom\"; } catch (e) { r = \"caught \" + e; }", "caught boom"},
        {"function g() { throw 42; } try { g(); r = \"no\"; } catch (e) { r = e + 1; }", "43"},
        {"log = \"\"; try { try { throw \"x\"; } finally { log = log + \"f\"; } } catch (e) { log = log + e; } r = log;", "fx"},
        {"function C(x) { this.m = x; this.get = cget; } function cget() { return this.m + 1; } r = new C(4).get();", "5"},
        {"function f(o) { var t = 0; for (var k in o) t = t + o[k]; return t; } o = new Object(); o.a = 2; o.b = 3; k = \"kept\"; r = f(o) + k;", "5kept"},
        {"log = \"\"; for (i = 0; i < 3; i++) { try { if (i == 1) continue; log = log + i; } finally { log = log + \"f\"; } } r = log;", "0ff2f"},
        {"function P() { this.f = thr; } function thr(x) { throw \"in method \" + x; } p = new P(); try { r = 1 + p.f(2); } catch (e) { r = e; }", "in method 2"},
        {"o = new Object(); o.v = 1; try { with (o) { v = 2; throw v; } } catch (e) { r = e + \" \" + o.v; }", "2 2"},
        {"function deep(n) { if (n == 0) throw \"bottom\"; return deep(n - 1); } function d2(n) { if (n == 0) return 0; return 1 + d2(n - 1); } try { deep(50); } catch (e) { r = e; } r = r + \" \" + d2(990);", "bottom 990"},
        {"log = \"\"; function f() { try { throw 1; } catch (e) { return \"c\" + e; } finally { log = \"f\"; } } r = f() + log;", "c1f"},
        {"r = 0; for (i = 0; i < 5; i++) { try { if (i == 3) throw i; r = r + i; } catch (e) { r = r * 10; } }", "34"},
        // Numbers match by value, however they were computed.
        {"function s(x) { switch (x) { case 1: return \"one\"; case 2.5: return \"half\"; default: return \"none\"; } }"
         " r = s(2 / 2) + s(0.5 * 2) + s(1.0) + s(5 / 2) + s(1.5) + s(\"1\");",
         "oneoneonehalfnonenone"},
        // Nothing catches it: the script stops.
        {"r = 1; function f() { throw 'x'; } f(); r = 2;", "aborted: Couldn't throw exception"},
    };
    run_table(cases, std::size(cases));
}

// A return, break, continue or throw inside a finally replaces whatever the
// try was leaving with; at the top level a return ends the program.
TEST_F(ScriptProgramTest, FinallyMayLeaveOtherwise) {
    static const program_case cases[] = {
        {"function g() { try { return \"try\"; } finally { return \"fin\"; } } r = g();", "fin"},
        {"function g() { try { throw 1; } finally { return 2; } } r = g();", "2"},
        {"r = 1; try { throw 1; } finally { r = 2; return 2; } r = 3;", "2"},
        {"r = 1; try { r = 5; } finally { return 2; } r = 3;", "5"},
        {"function f() { while (1) { try { return 1; } finally { break; } } return 2; } r = f();", "2"},
        {"function f() { var n = 0; for (i = 0; i < 3; i++) { try { n++; return 'x'; } finally { continue; } }"
         " return n; } r = f();",
         "3"},
        {"function f() { while (1) { try { throw 1; } finally { break; } } return 2; } r = f();", "2"},
        {"function f() { try { try { return 1; } finally { return 2; } } finally { log = 'f'; } } r = f() + log;",
         "2f"},
        {"function f() { try { return 1; } finally { try { return 2; } finally { return 3; } } } r = f();", "3"},
        {"function f() { try { try { return 1; } finally { throw 2; } } catch (e) { return e + 10; } } r = f();",
         "12"},
        {"try { try { throw 1; } finally { throw 2; } } catch (e) { r = e; }", "2"},
        {"function f() { for (j = 0; j < 2; j++) { try { break; } finally { return 'b' + j; } } } r = f();", "b0"},
        {"function P() { this.v = 4; } function f() { try { return new P(); } finally { return new P(); } }"
         " r = f().v;",
         "4"},
        // Nothing is left behind on the way: a long loop neither grows nor leaks.
        {"function f(i) { try { return i; } finally { return i + 1; } } t = 0; for (i = 0; i < 20000; i++) t += f(i);"
         " r = t;",
         "200010000"},
        {"function f() { throw 1; } function g() { try { f(); } finally { return 7; } } r = g();", "7"},
    };
    run_table(cases, std::size(cases));
}

// Members and elements as a space keeps them few, many (past its own table
// and its index) and packed: every one is found again by name or number,
// a for-in loop meets each member once, and an element is the same one by
// its number and by its name's text.
TEST_F(ScriptProgramTest, MembersAndElementsHoweverTheSpaceKeepsThem) {
    static const program_case cases[] = {
        {"o = new Object(); for (i = 0; i < 200; i++) o['m' + i] = i; t = 0; n = 0;"
         " for (k in o) { n++; t = t + o[k]; } r = n + ' ' + t + ' ' + o.m0 + ' ' + o.m199;",
         "200 19900 0 199"},
        {"o = new Object(); for (i = 0; i < 10; i++) o['m' + i] = i; s = 0; for (k in o) s = s + o[k];"
         " for (i = 10; i < 80; i++) o['m' + i] = i; t = 0; for (k in o) t = t + o[k]; r = s + ' ' + t;",
         "45 3160"},
        // The body makes the small object take its full table: the members
        // it had are each met once still.
        {"function P() { this.a = 1; this.b = 2; this.c = 3; this.d = 4; } o = new P(); grown = 0; n = 0; t = 0;"
         " for (k in o) { if (o[k] < 10) { t = t + o[k]; n++; } if (!grown) { grown = 1;"
         " for (i = 0; i < 10; i++) o['z' + i] = 100; } } r = n + ' ' + t;",
         "4 10"},
        {"function P() { this.a = 1; this.b = 2; this.c = 3; } o = new P(); o.d = 4; t = ''; for (k in o) t = t + k;"
         " r = t.length + ' ' + (o.a + o.b + o.c + o.d);",
         "4 10"},
        {"a = new Array(); for (i = 0; i < 1000; i++) a[i] = i * 2; r = a[999] + a['999'] + a[500] + ' ' + a.length"
         " + ' ' + typeof a['0999'];",
         "4996 1000 undefined"},
        {"a = new Array(7, 8, 9); for (i = 3; i < 300; i++) a[i] = i; r = a[0] + a[1] + a[2] + a[299] + ' ' + a.length"
         " + ' ' + a.join().length;",
         "323 300 1089"},
        {"a = new Array(); a[5000] = 1; a[2] = 2; for (i = 0; i < 100; i++) a[i] = i; r = a[5000] + ' ' + a[2] + ' '"
         " + a.length + ' ' + a[99];",
         "1 2 5001 99"},
        {"a = new Array(); for (i = 0; i < 300; i++) a[i] = 300 - i; function less(x, y) { return x - y; }"
         " a.sort(less); a.reverse(); r = a[0] + ' ' + a[299] + ' ' + a.length;",
         "300 1 300"},
        {"a = new Array(); for (i = 0; i < 100; i++) { a[i] = new Object(); a[i].v = i; } b = a[70]; a = 0;"
         " r = b.v;",
         "70"},
        {"o = new Object(); o[3] = 'x'; o['3'] = 'y'; o[70] = 'z'; r = o[3] + o['70'];", "yz"},
        {"function f() { return arguments[0] + arguments[1] + arguments.length; } r = f(3, 4);", "9"},
    };
    run_table(cases, std::size(cases));
}

// An element keeps its value alone in its slot and is given a variable of
// its own only while something holds it: a reference being assigned, an
// argument, a loop's variable, an object's parent list.  Through every
// change of hands the element holds what it was given.
TEST_F(ScriptProgramTest, ElementsKeepTheirValueWhileHeldAndAfter) {
    static const program_case cases[] = {
        {"function O(v) { this.v = v; } a = new Array(); for (i = 0; i < 10; i++) a[i] = new O(i); a.reverse(); a.sort(function(x, y) { return x.v - y.v; }); r = a[0].v + \",\" + a[9].v;",
         "0,9"},
        {"a = new Array(); a[0] = new Object(); a[0].x = 5; b = a[0]; a[0] = 1; r = b.x + a[0];",
         "6"},
        {"a = new Array(); for (i = 0; i < 5; i++) a[i] = i; for (k in a) a[k]++; r = a.join();",
         "1,2,3,4,5"},
        {"a = new Array(3); a[1] = \"s\"; a[2] = 1.5; a.length = 1; a.length = 3; r = a.join(\"|\") + typeof a[1];",
         "||undefined"},
        {"a = new Array(); a[0] = function(x) { return x * 2; }; r = a[0](4);",
         "8"},
        {"function f(x) { return x; } a = new Array(); a[0] = new Object(); a[0].k = 3; r = f(a[0]).k + f(a)[0].k;",
         "6"},
        {"a = new Array(); a[0] = new Array(); a[0][1] = 7; a[1] = a[0]; a[0] = 0; r = a[1][1];",
         "7"},
        {"a = new Array(); function P() { a[0] = this; this.q = 2; } new P(); r = a[0].q;",
         "2"},
        {"function O() {} o = new O(); r = o + \"|\" + o.toString() + \"|\" + typeof o.toString;",
         "[object Object]|[object Object]|function"},
        {"a = new Array(); a[0] = 1; a[1] = \"x\"; function g(v) { a[0] = 5; return v; } r = g(a[0]) + a[0] + a[1];",
         "6x"},
        {"a = new Array(); a[0] = 2; a[0] += a[0]++ * 3; r = a[0];",
         "8"},
        {"a = new Array(); for (i = 0; i < 3; i++) { a[i] = new Object(); a[i].n = i; } s = 0; for (k in a) s += a[k].n; a = 0; r = s;",
         "3"},
    };
    run_table(cases, std::size(cases));
}

// A function written where a value goes is that value, wherever it goes;
// declared functions exist before the first statement runs.
TEST_F(ScriptProgramTest, FunctionsAreValues) {
    static const program_case cases[] = {
        // Built-in functions read as one text, but each is itself alone.
        {"m = Math; r = (Math.sin == Math.cos) + ' ' + (Math.sin == m.sin) + ' ' + (Math.sin != Math.abs) + ' '"
         " + (Math.sin != Math.sin);",
         "false true true false"},
        {"function call(f) { return f(2); } r = call(function (x) { return x * 3; });", "6"},
        {"a = new Array(1, 3, 2); a.sort(function (x, y) { return y - x; }); r = a.join();", "3,2,1"},
        {"function mk() { return function (x) { return x + 1; }; } g = mk(); r = g(4) + mk()(1);", "7"},
        {"a = new Array(function (x) { return x * 5; }, 2); b = [function () { return 1; }]; r = a[0](a[1]) + b[0]();",
         "11"},
        {"o = new Object(); o.m = function () { return 7; }; r = o.m() + (function (x) { return x * 2; })(4);", "15"},
        {"x = function (a) { return a; }(9); r = x + typeof function () {};", "9function"},
        // A named function written where a value goes is that value.
        {"function call(g) { return g(3); } r = (function f(n) { return n; })(5) + call(function tw(x) { return x * 2; });",
         "11"},
        // A function equals itself and no other.
        {"function g() { return 1; } function h() { return 1; } f = function () { return f; }; x = g;"
         " r = (g == g) + ' ' + (g == h) + ' ' + (g != h) + ' ' + (x == g) + ' ' + (f()() == f) + ' ' + (g == null);",
         "true false true true true false"},
        {"function h(a, b) {} function z() {} r = h.length + ' ' + z.length + ' ' + function (q) {}.length;", "2 0 1"},
        {"function f(a, b) { return f.arguments[1] + ' ' + f.arguments.length; } r = f(1, 2) + ' ' + typeof f.arguments;",
         "2 2 undefined"},
        {"function f(a) { if (a) return f.arguments[0] + g(a - 1); return f.arguments[0]; }"
         " function g(n) { return ',' + f(n); } r = f(3);",
         "3,2,1,0"},
        {"r = g(); function g() { return 4; }", "4"},
        {"function f() { return h(); function h() { return 5; } } r = f();", "5"},
        {"var f = 1; function f() {} r = typeof f;", "number"},
        {"function a() { return 'a1'; } r = a(); function a() { return 'a2'; }", "a2"},
        {"r = eval('k(2); function k(n) { return n + 1; }');", "3"},
        {"function f() {} r = typeof f + ' ' + typeof parseInt + ' ' + typeof Math.sin + ' ' + typeof 'a'.charAt;",
         "function function function function"},
    };
    run_table(cases, std::size(cases));
}

// Runs from inside a built-in nest in the machine stack: each counts as a
// call, and too many stop the script as too deep recursion does.
TEST_F(ScriptProgramTest, NestedRunsStopAtTheDepthLimit) {
    static const program_case cases[] = {
        {"var s = \"eval(s)\"; eval(s);", "aborted: Too deep function-call structure"},
        {"var s = \"r = 1; eval(s)\"; eval(s);", "aborted: Too deep function-call structure"},
        {"function P() { this.toString = ts; } function ts() { return 'x' + this; } o = new P(); r = 'y' + o;",
         "aborted: Too deep function-call structure"},
        {"function P() { this.valueOf = vo; } function vo() { return this * 2; } o = new P(); r = o * 1;",
         "aborted: Too deep function-call structure"},
        {"a = new Array(3, 1, 2); function c(x, y) { a.sort(c); return x - y; } a.sort(c); r = 1;",
         "aborted: Too deep function-call structure"},
        {"function f(n) { if (n == 0) return 0; return eval('f(n - 1)') + 1; } r = f(150);", "150"},
        {"s = 'n++; if (n < 100) eval(s)'; n = 0; eval(s); r = n;", "100"},
    };
    run_table(cases, std::size(cases));
    // They count against the depth the user allows, as calls do.
    int saved = js_recursion_depth;
    js_recursion_depth = 50;
    static const program_case shallow[] = {
        {"s = 'n++; if (n < 50) eval(s)'; n = 0; eval(s); r = n;", "50"},
        {"s = 'n++; if (n < 52) eval(s)'; n = 0; eval(s); r = n;", "aborted: Too deep function-call structure"},
    };
    run_table(shallow, std::size(shallow));
    js_recursion_depth = saved;
}

// A return in text that eval runs ends that text with the value; break and
// continue do not reach the loops around the eval.
TEST_F(ScriptProgramTest, EvalTextEndsAtItsOwnEdge) {
    static const program_case cases[] = {
        {"r = eval('return 1'); r = r + 2;", "3"},
        {"function f() { r = eval('return 1'); return r + 3; } r = f();", "4"},
        {"r = eval('try { throw 1; } finally { return 5; }') + 1;", "6"},
        {"function f() { return eval('while (1) { try { return 7; } finally { break; } } 8'); } r = f();", "8"},
        {"function f() { while (1) { eval('break'); } return 3; } r = f();",
         "aborted: You called break out of cycle!!\n"},
        {"function f() { for (i = 0; i < 3; i++) { eval('continue'); } return 3; } r = f();",
         "aborted: You called continue out of cycle!!\n"},
        {"function c(x, y) { try { return x - y; } finally { return y - x; } } a = new Array(3, 1, 2); a.sort(c); r = a;",
         "3,2,1"},
        {"function P() { this.toString = ts; } function ts() { try { throw 1; } finally { return 'q'; } } r = '' + new P();",
         "q"},
        // An error the text's last step raises leaves the eval to the try
        // around it.
        {"try { eval('nofunc();'); } catch (e) { r = e; }", "Calling not a function"},
        {"try { eval('x = nothere'); } catch (e) { r = e; }", "Undefined variable nothere"},
        {"function f() { try { return eval('nofunc()'); } finally { return 8; } } r = f();", "8"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, LoopsWithoutACondition) {
    static const program_case cases[] = {
        {"r = 0; for (;;) { r++; if (r > 3) break; }", "4"},
        {"r = 0; for (i = 0; ; i++) { r++; if (i > 3) break; }", "5"},
        {"function f() { for (var i = 0; ; i++) if (i * i > 50) return i; } r = f();", "8"},
    };
    run_table(cases, std::size(cases));
}

// A function that text run by eval writes as a value lives on after the
// eval, wherever it went: a variable, an element, a sort, a timer, new.
TEST_F(ScriptProgramTest, FunctionsMadeByEvalOutliveIt) {
    static const program_case cases[] = {
        {"f = eval('(function () { return 1; })'); r = f();", "1"},
        {"a = new Array(); for (i = 0; i < 5; i++) a[i] = eval('(function (y) { return y + ' + i + '; })');"
         " r = a[3](1);",
         "4"},
        {"a = new Array(3, 1, 2); a.sort(eval('(function (x, y) { return y - x; })')); r = a;", "3,2,1"},
        {"setTimeout(eval('(function () { q = 5; })'), 0); r = 1;", "1"},
        {"x = eval('(function () { this.q = 1; })'); o = new x(); r = o.q;", "1"},
    };
    run_table(cases, std::size(cases));
}

// Freeing an object frees what only it held: a long chain of them goes
// without taking machine stack for each link, run here on a thread with a
// small stack that one frame per link would overflow.
TEST_F(ScriptProgramTest, LongChainsOfObjectsGoOnASmallStack) {
    static const program_case cases[] = {
        {"a = new Object(); b = a; for (i = 0; i < 12000; i++) { c = new Object(); c.x = b; b = c; }"
         " b = 0; a = 0; c = 0; r = 1;",
         "1"},
        {"a = new Array(1); b = a; for (i = 0; i < 12000; i++) { c = new Array(1); c[0] = b; b = c; } r = 2;", "2"},
    };
    js_memory_limit = 30720;
    struct run {
        ScriptProgramTest *test;
        const program_case *cases;
        size_t count;
    } job{this, cases, std::size(cases)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void *data) -> void * {
                      run *r = static_cast<run *>(data);
                      r->test->run_table(r->cases, r->count);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// What a broken script leaves behind goes with the context, in any order.
TEST_F(ScriptProgramTest, TeardownAfterBrokenScripts) {
    static const program_case cases[] = {
        {"function P() {var self=this;this.o=arguments self.q=self}{new P}", "undefined"},
    };
    run_table(cases, std::size(cases));
}

TEST_F(ScriptProgramTest, StringEscapes) {
    static const program_case cases[] = {
        {"r = '\\r'.charCodeAt(0) + ' ' + '\\n'.charCodeAt(0) + ' ' + '\\t'.charCodeAt(0) + ' ' + '\\b'.charCodeAt(0)"
         " + ' ' + '\\f'.charCodeAt(0) + ' ' + '\\v'.charCodeAt(0);",
         "13 10 9 8 12 11"},
        {"r = '\\101\\x42\\u0043' + ' ' + '\\0'.charCodeAt(0) + ' ' + '\\08'.length + ' ' + '\\3777'.length + ' \\8\\'\\\"\\\\';",
         "ABC 0 2 2 8'\"\\"},
        {"r = '\\x4g\\u12' + '\\u00e9' + escape('\\u0000');", "x4gu12\xc3\xa9%00"},
    };
    run_table(cases, std::size(cases));
}

// Calling what holds no function and reading a name no scope holds are
// errors: a try catches them, and otherwise they stop the script with
// their message.  Asking for such a name's type, or assigning to it, is not.
TEST_F(ScriptProgramTest, UndefinedNamesAndCallsAreErrors) {
    static const program_case cases[] = {
        {"try { foo(); r = 'no'; } catch (e) { r = 'caught ' + e; }", "caught Calling not a function"},
        {"o = new Object(); try { o.nomethod(); r = 'no'; } catch (e) { r = 'caught'; }", "caught"},
        {"x = 5; try { x = undeclared; r = 'no'; } catch (e) { r = e + ' ' + x; }", "Undefined variable undeclared 5"},
        {"try { new Nope(); } catch (e) { r = e; }", "You can call only function-type vars!"},
        {"f = 7; try { f(); } catch (e) { r = 'caught'; }", "caught"},
        {"function f() { return zz; } try { f(); } catch (e) { r = e; }", "Undefined variable zz"},
        {"try { new Array(3, 1, 2).sort(function (x, y) { return qq; }); } catch (e) { r = e; }", "Undefined variable qq"},
        {"try { undeclared++; } catch (e) { r = 'caught'; }", "caught"},
        {"r = typeof undeclared + ' ' + typeof undefined + ' ' + (undefined == null) + ' ' + Infinity;",
         "undefined undefined true Infinity"},
        {"function f() { g2 = 4; } newglobal = 3; f(); r = newglobal + g2;", "7"},
        {"o = new Object(); r = typeof o.q + ' ' + o.q;", "undefined undefined"},
        {"r = 1; foo(); r = 2;", "aborted: Calling not a function "},
        {"r = 1; o = new Object(); o.m(); r = 2;", "aborted: Calling not a function "},
        {"r = 1; x = undeclared; r = 2;", "aborted: Undefined variable undeclared"},
        {"r = 1; if (nothere) r = 3; r = 2;", "aborted: Undefined variable nothere"},
        // An error caught inside the finally of one on its way out leaves
        // the first one's message as it was.
        {"r = 1; try { aaaa + 1; } finally { try { bbbb + 1; } catch (e) { r = e; } }",
         "aborted: Undefined variable aaaa"},
        {"try { try { aaaa + 1; } finally { try { bbbb + 1; } catch (e) {} } } catch (e) { r = e; }",
         "Undefined variable aaaa"},
        // Nothing has members: reading one or calling one is an error too.
        {"var r; try { var o = null; r = o.x; r = 'no'; } catch (e) { r = 'caught ' + e; }",
         "caught Calling strange method/property of non-object typed variable!"},
        {"var u; try { r = u.length; r = 'no'; } catch (e) { r = 'caught'; }", "caught"},
        {"var u; try { u.f(); r = 'no'; } catch (e) { r = 'caught'; }", "caught"},
        {"function f() {} try { r = f().x; } catch (e) { r = 'caught'; }", "caught"},
        {"var n = null; try { r = n[0]; } catch (e) { r = e; }", "Index operator is allowed only for arrays!"},
        {"var u; try { u[1] = 2; } catch (e) { r = e; }", "Index operator is allowed only for arrays!"},
        {"s = 'ab'; o = new Object(); r = s.length + ' ' + typeof o.q + ' ' + (5).toString();", "2 undefined 5"},
        {"r = 1; var u; r = u.x; r = 2;", "aborted: Calling strange method/property of non-object typed variable!\n"},
    };
    run_table(cases, std::size(cases));
}

// A constructor that returns an object gives that object; any other value
// it returns is ignored.
TEST_F(ScriptProgramTest, ConstructorsMayReturnAnObject) {
    static const program_case cases[] = {
        {"function K() { this.a = 1; var o = new Object(); o.b = 2; return o; } k = new K(); r = k.b + ' ' + typeof k.a;",
         "2 undefined"},
        {"function K() { this.a = 1; return 5; } r = new K().a;", "1"},
        {"function K() { this.a = 1; this.x = new Object(); } r = new K().a;", "1"},
        {"function K() { this.a = 1; return this; } r = new K().a;", "1"},
        {"function K() { return new Array(4, 5); } r = new K().join();", "4,5"},
        {"function K(n) { this.n = n; if (n > 0) return new K(n - 1); } r = new K(3).n;", "0"},
        {"function K() { try { return new Object(); } finally { this.z = 1; } } r = typeof new K().z;", "undefined"},
        {"t = 0; function K(i) { this.big = new Array(); var o = new Object(); o.v = i; return o; }"
         " for (i = 0; i < 20000; i++) t += new K(i).v; r = t;",
         "199990000"},
    };
    run_table(cases, std::size(cases));
}

// A var without a value declares the name and nothing more: what the
// variable holds stays, in a loop body, in a second declaration and in
// the next script of the page.
TEST_F(ScriptProgramTest, VarWithoutAValueOnlyDeclares) {
    static const program_case cases[] = {
        {"function f() { var x = 1; var x; return x; } r = f();", "1"},
        {"var s = 0; for (var i = 0; i < 3; i++) { var t; if (i == 0) t = 10; s += t; } r = s;", "30"},
        {"var count = 5; var count; r = count + 1;", "6"},
        {"var a = 1, b; var b, a; r = a + ' ' + typeof b;", "1 undefined"},
        {"x = 5; function f() { var x; return typeof x; } r = f() + x;", "undefined5"},
        {"var x = 1; var x = 2; r = x;", "2"},
    };
    run_table(cases, std::size(cases));
}

// A function read as a member, by name or by a computed name, runs on the
// object it is a member of.
TEST_F(ScriptProgramTest, MethodsRunOnTheirObject) {
    static const program_case cases[] = {
        {"function f() { return this.n; } var o = new Object(); o.n = 1; o.f = f; r = o[\"f\"]();", "1"},
        {"function hi() { return 'hi ' + this.n; } o = new Object(); o.n = 'bob'; o.hi = hi; m = 'hi'; r = o[m]() + ' ' + o.hi();",
         "hi bob hi bob"},
        {"function g() { return typeof this.n; } o = new Object(); o.n = 2; o.g = g; a = new Array(o); r = a[0].g() + ' ' + a[0]['g']();",
         "number number"},
        {"function f() { return this.k; } k = 'global'; o = new Object(); o.k = 'own'; o.f = f; h = o['f']; r = h() + ' ' + o['f']();",
         "global own"},
    };
    run_table(cases, std::size(cases));
}

// With no page around the script, globals named like the window's members
// are the script's own, and what would ask the browser fails quietly: the
// status is not kept, dialogs answer undefined, nothing ends the program.
TEST_F(ScriptProgramTest, GlobalsNamedLikeWindowMembersWithoutAPage) {
    static const program_case cases[] = {
        {"var name = 'Joe'; r = 'Hello ' + name;", "Hello Joe"},
        {"var length = 3; var top = 10; var parent = 'p'; r = length + top + parent;", "13p"},
        {"var status = 'ready'; defaultStatus = 'x'; r = typeof status + ' ' + typeof defaultStatus;",
         "undefined undefined"},
        {"alert('a'); r = confirm('c') + ' ' + prompt('p', 'd') + ' ' + typeof top + ' ' + history.length;",
         "undefined undefined object 0"},
        {"history.back(); open('http://x/'); r = 1;", "1"},
        {"location = 'http://x/'; r = 2;", "2"},
        {"document.cookie = 'a=b'; document.title = 't';"
         " r = typeof document.title + ' ' + typeof document.cookie + ' ' + typeof document.referrer;",
         "undefined undefined undefined"},
    };
    run_table(cases, std::size(cases));
}
