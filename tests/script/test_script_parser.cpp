// The scanner's tokens and the parser's node shapes.
#include "script/name_spaces.h"
#include "script/parse_nodes.h"
#include "tests/script/script_fixture.h"

namespace {

// Writes a tree as text by recursion: leaves appear as their bare value, other nodes as their
// opcode and operands in parentheses, and a null node as "-". For example, "[,1]" has a list node
// with no first operand and prints as (4 - 1).
std::string node_text(intercode_node *n, script_context *context) {
    if (!n) return "-";
    switch (n->opcode) {
    // The operand is the name's key itself, stored in the pointer's bits, so it is converted back
    // to an integer and must not be dereferenced.
    case 89: return name_of_key(static_cast<int32_t>(reinterpret_cast<intptr_t>(n->op1)), context);
    case 40: {
        js_number *number = static_cast<js_number *>(n->op1);
        if (number->kind == 1) return std::to_string(number->integer);
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%g", number->real);
        return buffer;
    }
    // The quotes keep a string literal apart from an identifier of the same letters.
    case 60: return std::string("'") + static_cast<char *>(n->op1) + "'";
    case 115: return static_cast<char *>(n->op1);
    default: break;
    }
    std::string s = "(" + std::to_string(n->opcode);
    // Operands are taken for nodes here, so an opcode that keeps anything else in op1 needs a case
    // of its own above, or the recursion would read that data as a node.
    void *ops[] = {n->op1, n->op2, n->op3, n->op4};
    // Only empty operands at the end are dropped. One before a filled operand stays as "-", so
    // that each printed operand keeps its position: "x" alone gives (94 - x), while "for (;;) ;"
    // gives just (74).
    int count = 4;
    while (count > 0 && !ops[count - 1]) count--;
    for (int i = 0; i < count; i++) s += " " + node_text(static_cast<intercode_node *>(ops[i]), context);
    return s + ")";
}

// Turns the token just scanned into text and uses up its value: numbers, strings and regular
// expressions are freed here. It must therefore run once for each token, before the next one is
// scanned.
std::string token_text(int token, script_context *context) {
    switch (token) {
    case IDENTIFIER: return std::string("id:") + name_of_key(static_cast<int32_t>(token_value), context);
    case NUMBER: {
        js_number *n = reinterpret_cast<js_number *>(token_value);
        char buffer[48];
        if (n->kind == 1)
            snprintf(buffer, sizeof buffer, "int:%d", n->integer);
        else
            snprintf(buffer, sizeof buffer, "float:%g", n->real);
        js_mem_free(n);
        return buffer;
    }
    case STRING:
    case REGEXP: {
        char *text = reinterpret_cast<char *>(token_value);
        std::string s = std::string(token == STRING ? "str:" : "re:") + text;
        // The text has been copied into s by now, so the token's own buffer can go.
        js_mem_free(text);
        return s;
    }
    case UNKNOWN_CHAR: return "unknown";
    case RESERVED_WORD: return "reserved";
    default:
        // A token below 256 is its own character; larger codes print as numbers, as in "a++",
        // which gives id:a 11051.
        if (token < 256) return std::string(1, static_cast<char>(token));
        return std::to_string(token);
    }
}

} // namespace

class ScriptParser : public ScriptTest {
  protected:
    // The tree of the text without running it; "error" after a syntax error.
    std::string parse(const std::string &text) {
        run_script_code(context, text.data(), static_cast<int>(text.size()), on_completion);
        // Statements run in slices on timers, so dropping the timers leaves the tree built and not
        // yet run.
        kill_context_timers(context);
        // The shape is made before the context is freed, since looking up names needs the context.
        std::string shape = context->aborted ? "error" : node_text(context->current_node, context);
        script_context_free(context);
        // Each text gets a new context, so names and line counts do not pass from one case to the
        // next.
        context = script_context_new(nullptr, 1);
        // The scanner's condition is not part of the context, so replacing the context does not
        // clear it.
        scanner_reset_condition();
        return shape;
    }

    // Leaves the scanner's condition as the text left it; a caller that needs a known start resets
    // it first.
    std::string scan(const std::string &text) {
        scanner_begin(context, text.data(), static_cast<int>(text.size()), 0);
        std::string out;
        // Token 0 marks the end of the text and ends the loop.
        for (int token; (token = scan_script_token());) out += (out.empty() ? "" : " ") + token_text(token, context);
        scanner_end();
        return out;
    }
};

// Statements nest to the left: in "a; b" the outer 94 holds the list so far, (94 - a), and then b.
// Binary operators show their precedence by depth, so "1 + 2 * 3" puts (96 2 3) inside the 45.
TEST_F(ScriptParser, NodeShapes) {
    static const struct {
        // A switch prints its clauses twice when it has a default: first the whole list, then the
        // part that starts at the default. Unary plus is a doubled 101, where minus is a single
        // one.
        const char *text, *shape;
    } cases[] = {
        {"", "-"},
        {"; /* c */ // d", "-"},
        {"1 + 2 * 3", "(94 - (45 1 (96 2 3)))"},
        {"a || b && c", "(94 - (44 a (2 b c)))"},
        {"a = b = c", "(94 - (18 a (18 b c)))"},
        {"x = 1 ? 2 : 3", "(94 - (18 x (26 1 2 3)))"},
        {"a; b", "(94 (94 - a) b)"},
        {"[1, 2, 3]", "(94 - (110 Array (4 1 (4 2 3))))"},
        {"[]", "(94 - (110 Array))"},
        {"[7]", "(94 - (110 Array 7))"},
        {"[,1]", "(94 - (110 Array (4 - 1)))"},
        {"new X", "(94 - (103 X))"},
        {"new X()", "(94 - (103 X))"},
        {"new a.b.C(1)", "(94 - (105 a (105 b (103 C 1))))"},
        {"new this.F(1)", "(94 - (102 (103 F 1)))"},
        {"for (var i in o) s", "(94 - (100 (66 i) (76 i o s)))"},
        {"for (;;) ;", "(94 - (74))"},
        {"for (i = 0; i < 3; i++) x", "(94 - (74 (18 i 0) (50 i 3) (108 i) x))"},
        {"var x, y, z", "(94 - (112 x (112 y (66 z))))"},
        {"var a = 1", "(94 - (66 (114 a 1)))"},
        {"var f = function (x) {}", "(94 - (66 (95 f x - (95 - x))))"},
        {"f = function (x) {}", "(94 - (95 f x - (95 - x)))"},
        {"function f(a, b) { return a }", "(94 - (95 f (99 a b) (100 (79 a))))"},
        {"f(a, b, c)", "(94 - (110 f (4 a (4 b c))))"},
        {"switch (x) { case 1: a; default: b; case 2: c }",
         "(94 - (118 x (100 (117 1 (100 a)) (100 (117 - (100 b)) (117 2 (100 c)))) (100 (117 - (100 b)) (117 2 (100 "
         "c)))))"},
        {"if (a) if (b) c; else d", "(94 - (26 a (26 b c d)))"},
        {"do x; while (y)", "(94 - (116 y x))"},
        {"while (a) { b; c }", "(94 - (72 a (100 b (100 c))))"},
        {"a\n(b)", "(94 - (110 a b))"},
        {"a\n[1]", "(94 - (106 a 1))"},
        {"a\n-b", "(94 - (34 a b))"},
        {"a\n++b", "(94 (94 - (108 a)) b)"},
        {"return\nx", "(94 - (79 x))"},
        {"--a", "(94 - (33 a))"},
        {"-->", "-"},
        {"x; <!--", "(94 - x)"},
        {"-a + +b", "(94 - (45 (101 a) (101 (101 b))))"},
        {"!~a", "(94 - (21 (98 a)))"},
        {"delete a.b", "(94 - (13 (105 a b)))"},
        {"typeof void a", "(94 - (65 (68 a)))"},
        {"a.b[1](2)", "(94 - (110 (106 (105 a b) 1) 2))"},
        {"a.(b)", "(94 - (105 a b))"},
        {"try { a } catch (e) { b }", "(94 - (86 (100 a) - (91 e (100 b))))"},
        {"try { a } finally { b }", "(94 - (86 (100 a) (100 b)))"},
        {"throw x;", "(94 - (85 x))"},
        {"with (o) x", "(94 - (80 o x))"},
        {"while (1) { break; continue }", "(94 - (72 1 (100 (78) (100 (77)))))"},
        {"a = 1 b = 2", "(94 (94 - (18 a 1)) (18 b 2))"},
        {"x >>>= 1, y <<= 2", "(94 - (107 (62 x 1) (53 y 2)))"},
        {"a == b != c", "(94 - (22 (19 a b) c))"},
        {"'s' + /r/", "(94 - (45 's' /r/))"},
    };
    for (const auto &c : cases) EXPECT_EQ(parse(c.text), c.shape) << c.text;
}

// Uses one context for all three texts instead of parse(), which would start the line count afresh
// each time.
TEST_F(ScriptParser, NodesRecordTheLineCountedOverAllTexts) {
    std::string first = "1;\r\n2;";
    run_script_code(context, first.data(), static_cast<int>(first.size()), on_completion);
    kill_context_timers(context);
    std::string second = "\n\n3";
    run_script_code(context, second.data(), static_cast<int>(second.size()), on_completion);
    kill_context_timers(context);
    intercode_node *root = context->current_node;
    ASSERT_NE(root, nullptr);
    // The root is a statement list whose second operand is the statement 3.
    EXPECT_EQ(static_cast<intercode_node *>(root->op2)->line, 4);
    EXPECT_EQ(context->line_count, 4);
    // A text after one that left its last line open starts on a line of its
    // own, so that each line number belongs to one text.
    std::string third = "4";
    run_script_code(context, third.data(), static_cast<int>(third.size()), on_completion);
    kill_context_timers(context);
    EXPECT_EQ(static_cast<intercode_node *>(context->current_node)->line, 5);
    size_t length;
    const char *line = context_source_line(context, 4, &length);
    // The length sets where the line ends.
    EXPECT_EQ(std::string(line, length), "3");
    line = context_source_line(context, 5, &length);
    EXPECT_EQ(std::string(line, length), "4");
}

// A slash is a division after a value and starts a regular expression elsewhere: compare "a/b/c"
// with "/b/". Integers that do not fit 32 signed bits become floats, so 2147483647 is an int and
// 4294967296 is not.
TEST_F(ScriptParser, Tokens) {
    static const struct {
        const char *text, *tokens;
    } cases[] = {
        {"a/b/c", "id:a / id:b / id:c"},
        {"/b/", "re:/b/"},
        {"x = /[/]/", "id:x = re:/[/ ] /"},
        {"x = /a\\/b/gi", "id:x = re:/a/b/gi"},
        {"0X1F", "int:0 id:X1F"},
        {"0x", "int:0"},
        {"0x1F 08 09 010", "int:31 int:0 int:0 int:8"},
        {"1e5 1. 12 .5 .e5", "float:100000 float:1 int:12 float:0.5 float:0"},
        {"1.2.3 01.5", "float:1.2 float:0.3 int:1 float:0.5"},
        {"4294967296 0xFFFFFFFF 2147483647", "float:4.29497e+09 float:4.29497e+09 int:2147483647"},
        {"'a\\rb' '\\x41' '\\x4g' 'it\\'s' \"q\"", "str:a\rb str:A str:x4g str:it's str:q"},
        {"'abc", "unknown id:abc"},
        {"breaker nullable null true false this", "id:breaker id:nullable 286 288 287 275"},
        {"class goto", "reserved reserved"},
        {"x; <!--", "id:x ; < ! 11565"},
        {"  <!-- hide\nx", "id:x"},
        {">>>= === !== >>> <<= >>=", "284 294 295 293 296 297"},
        {"a++ /x/", "id:a 11051 / id:x /"},
        {"/* open", "/ * id:open"},
        {"a # b", "id:a id:b"},
        {"# b", "unknown id:b"},
    };
    for (const auto &c : cases) {
        // Without this, "/b/" would follow the value that ended "a/b/c" and be read as divisions.
        scanner_reset_condition();
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
    }
}

// The first text ends in a value, so the slash that opens the second is a division; after a reset
// it would begin a regular expression.
TEST_F(ScriptParser, ConditionCarriesOverToTheNextText) {
    scanner_reset_condition();
    EXPECT_EQ(scan("a"), "id:a");
    EXPECT_EQ(scan("/x/"), "/ id:x /");
}

TEST_F(ScriptParser, LinesCountEveryCrAndLf) {
    // The length is counted by hand: 18 characters, with each escape as one.
    scanner_begin(context, "a\r\n'b\nc' /* \n */ d", 18, 0);
    EXPECT_EQ(scan_script_token(), IDENTIFIER);
    // The breaks after a are counted only when the scanner passes them to reach the next token.
    EXPECT_EQ(scanner_line_counter, 0);
    EXPECT_EQ(scan_script_token(), STRING);
    js_mem_free(reinterpret_cast<void *>(token_value));
    // One for the CR, one for the LF and one for the break inside the string.
    EXPECT_EQ(scanner_line_counter, 3);
    EXPECT_EQ(scan_script_token(), IDENTIFIER);
    // A break inside a comment counts too.
    EXPECT_EQ(scanner_line_counter, 4);
    EXPECT_EQ(scan_script_token(), 0);
    scanner_end();
}

// The first digit is the high one: '4' and '1' give 4 * 16 + 1 = 65. Failure is -1, which no valid
// pair can give, as they range from 0 to 255.
TEST_F(ScriptParser, HexPairs) {
    EXPECT_EQ(hex_pair_value('4', '1'), 0x41);
    EXPECT_EQ(hex_pair_value('f', 'F'), 0xFF);
    EXPECT_EQ(hex_pair_value('4', 'g'), -1);
    EXPECT_EQ(hex_pair_value('4', -1), -1);
}
