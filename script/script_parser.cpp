// The script parser, by recursive descent.  A token is read only when a
// decision needs it, so a leaf node records the line of its own token and an
// operator node the line where its right side ended.  A statement without
// its ";" ends exactly where the next token cannot continue it.
#include "script/script_parser.h"

#include <algorithm>
#include <vector>

#include "script/name_spaces.h"
#include "script/parse_nodes.h"
#include "script/script_run.h"
#include "script/script_scanner.h"

// Turns the tokens of a script into a tree of intercode_nodes and leaves its root in parse_result.
// parse_script reads one statement at a time; statement hands expressions down through
// assign_expr, conditional_expr, binary_expr and unary_expr to primary, and finished nodes come
// back up. Tokens pass through a one-token buffer that peek fills and take empties. Failure is the
// shared flag parse_failed, not a return value, because a null node is also the valid result of an
// empty statement or block. parse_context must be set before parse_script runs, as array literals
// look up a name through it.
intercode_node *parse_result = nullptr;
script_context *parse_context = nullptr;
// Negative means that no token is held; 0 is a real token, the end of the text.
int parse_lookahead = -1;
intptr_t parse_lookahead_value = 0;

namespace {

// Held entries (nesting and list items) before the parse gives up, and the
// deepest nesting the machine stack is trusted with.
constexpr int entry_limit = 10000;
// statement, assign_expr, unary_expr and dotted_call count one level each. The calls between them
// do not count, among them eleven of binary_expr per operand, so raising the limit costs much more
// machine stack than the number suggests. A pair of parentheses costs two levels: a top-level
// expression statement with n pairs around a name needs 3 + 2n, so 498 pairs pass and 499 need
// 1001 and fail.
constexpr int nesting_limit = 1000;

int parse_failed = 0; // 1 syntax error, 2 stack overflow, 3 ended without result
// Nesting and held list items draw on this one budget. Top-level statements are chained by
// parse_script as they come and do not add up here.
int entries_in_use = 0;
int nesting = 0;
// Holds the opcode of the prefix node to build (33), or 0; the next unary_expr uses it up.
int pending_prefix = 0; // a "--" already read at the start of a statement
// The lookahead token starts on a later line than the token before it ended.
bool lookahead_on_new_line = false;

int peek() {
    if (parse_lookahead < 0) {
        int32_t line_before = scanner_line_counter;
        parse_lookahead = scan_script_token();
        parse_lookahead_value = token_value;
        lookahead_on_new_line = scanner_token_line > line_before;
    }
    return parse_lookahead;
}

// A statement without its ";" is complete, and worth no warning, when the
// next token stands on a later line, closes the block, or the text ends.
bool ends_statement_unmarked() {
    int t = peek();
    return t == 0 || t == '}' || lookahead_on_new_line;
}

// Drops the held token without reading the next one. The value is zeroed too, so a caller that
// needs it copies it first.
void take() {
    parse_lookahead = -1;
    parse_lookahead_value = 0;
}

void syntax_error() {
    // The first failure wins: later ones neither change the code that parse_script returns nor
    // report again while the calls unwind.
    if (parse_failed) return;
    parse_failed = 1;
    script_syntax_error("parse error");
}

void overflow() {
    if (parse_failed) return;
    parse_failed = 2;
    script_syntax_error("parser stack overflow");
}

bool hold_entry() {
    // The count goes up even when the entry is refused, which is why nesting_guard can take it
    // back without looking at ok.
    if (++entries_in_use > entry_limit) {
        overflow();
        return false;
    }
    return true;
}

struct nesting_guard {
    bool ok;
    nesting_guard() {
        ++nesting;
        ok = hold_entry() && nesting <= nesting_limit;
        // hold_entry may have reported the overflow already; the second call then does nothing.
        if (!ok) overflow();
    }
    ~nesting_guard() {
        --nesting;
        --entries_in_use;
    }
};

// Gives null once the parse has failed, so callers test parse_failed before they write into a
// node. Operands that are not passed stay null, which is how an absent part (no else, no loop
// test) is told.
intercode_node *node(int opcode, void *a = nullptr, void *b = nullptr, void *c = nullptr, void *d = nullptr) {
    if (parse_failed) return nullptr;
    intercode_node *n = new_parse_node();
    n->opcode = opcode;
    n->op1 = a;
    n->op2 = b;
    n->op3 = c;
    n->op4 = d;
    return n;
}

// Also fails when the parse had failed before, so a caller may parse a part and then test just the
// expect that follows it.
bool expect(int token) {
    if (parse_failed) return false;
    if (peek() != token) {
        syntax_error();
        return false;
    }
    take();
    return true;
}

void warn(const char *text, int line) { show_script_warning(text, line, parse_context); }

constexpr int T_INC = two_char_token('+', '+');
constexpr int T_DEC = two_char_token('-', '-');

bool starts_expression(int t) {
    switch (t) {
    case TOKEN_FUNCTION:
    case IDENTIFIER:
    case NUMBER:
    case STRING:
    case REGEXP:
    case TOKEN_TRUE:
    case TOKEN_FALSE:
    case TOKEN_NULL:
    case TOKEN_THIS:
    case '(':
    case '[':
    case '!':
    case '~':
    case '-':
    case '+':
    case T_INC:
    case T_DEC:
    case TOKEN_NEW:
    case TOKEN_DELETE:
    case TOKEN_TYPEOF:
    case TOKEN_VOID: return true;
    default: return false;
    }
}

// Decides where statement_list stops. '}', case, default and else are not in the set, so they are
// left in the buffer for the caller to accept or reject.
bool starts_statement(int t) {
    switch (t) {
    case ';':
    case '{':
    case '<':
    case TOKEN_SWITCH:
    case TOKEN_IF:
    case TOKEN_DO:
    case TOKEN_WHILE:
    case TOKEN_FOR:
    case TOKEN_BREAK:
    case TOKEN_CONTINUE:
    case TOKEN_WITH:
    case TOKEN_RETURN:
    case TOKEN_THROW:
    case TOKEN_TRY:
    case TOKEN_VAR: return true;
    default: return starts_expression(t);
    }
}

intercode_node *statement();
intercode_node *expression();
intercode_node *assign_expr();
intercode_node *unary_expr();
intercode_node *postfix_expr();
intercode_node *postfix_rest(intercode_node *p);

intercode_node *identifier() {
    if (parse_failed) return nullptr;
    if (peek() != IDENTIFIER) {
        syntax_error();
        return nullptr;
    }
    // Copied out first, since take zeroes the lookahead value.
    intptr_t key = parse_lookahead_value;
    take();
    return node(89, reinterpret_cast<void *>(key));
}

// Builds a right-nested chain of `opcode` cells over the items, from the
// last one back; one item stands for itself.
intercode_node *right_nested(int opcode, const std::vector<intercode_node *> &items, bool wrap_last) {
    if (items.empty()) return nullptr;
    intercode_node *rest = items.back();
    if (wrap_last) rest = node(opcode, rest);
    // Items a, b, c give op(a, op(b, c)). A single empty item gives null, so "[]" ends up as a
    // call without arguments.
    for (size_t i = items.size() - 1; i-- > 0;) rest = node(opcode, items[i], rest);
    return rest;
}

// Collects the items of one list while it is being read, and returns their entries to the budget
// when the list goes out of scope, on failure paths too.
struct held_items {
    std::vector<intercode_node *> items;
    bool add(intercode_node *n) {
        if (!hold_entry()) return false;
        items.push_back(n);
        return true;
    }
    ~held_items() { entries_in_use -= static_cast<int>(items.size()); }
};

// A function declaration standing as a statement of its own.
bool is_declaration(const intercode_node *n) {
    // op4 is set when a function is the value of an assignment or a declarator; such a node has to
    // run in its place and must not be moved to the front.
    return n && n->opcode == 95 && !n->op4 && n->op1 && static_cast<const intercode_node *>(n->op1)->opcode == 89;
}

// With `hoist` (a function's body), the functions it declares are defined
// before its other statements run, so that they may be called from above
// their declarations.
intercode_node *statement_list(bool hoist = false) {
    held_items list;
    while (!parse_failed && starts_statement(peek()))
        if (!list.add(statement()) || parse_failed) return nullptr;
    // The partition has to be stable: functions keep their order among themselves, and so do the
    // remaining statements.
    if (hoist) std::stable_partition(list.items.begin(), list.items.end(), is_declaration);
    intercode_node *rest = nullptr;
    // Unlike right_nested, the last statement gets a cell of its own: s1, s2 give 100(s1, 100(s2,
    // null)). Empty statements keep a cell with a null op1.
    for (size_t i = list.items.size(); i-- > 0;) rest = node(100, list.items[i], rest);
    return rest;
}

// An empty block returns null just as a failed one does, so callers look at parse_failed to tell
// them apart.
intercode_node *block(bool hoist = false) {
    if (!expect('{')) return nullptr;
    intercode_node *list = statement_list(hoist);
    if (!expect('}')) return nullptr;
    return list;
}

intercode_node *function_definition();

intercode_node *condition() {
    if (!expect('(')) return nullptr;
    intercode_node *e = expression();
    if (!expect(')')) return nullptr;
    return e;
}

// Null without a failure means that no expression stands here, as in "return;" or "for (;;)".
intercode_node *expression_opt() {
    if (parse_failed || !starts_expression(peek())) return nullptr;
    return expression();
}

intercode_node *declarator() {
    intercode_node *id = identifier();
    if (parse_failed) return nullptr;
    if (peek() != '=') return id;
    take();
    intercode_node *value = assign_expr();
    if (parse_failed) return nullptr;
    // A function as initial value makes a definition under the variable's name: parameters and
    // body are shared with the value's node, which is kept in op4. assign_expr does the same for
    // "=".
    if (value && value->opcode == 95) return node(95, id, value->op2, value->op3, value);
    return node(114, id, value);
}

intercode_node *declarator_list() {
    held_items list;
    for (;;) {
        if (!list.add(declarator()) || parse_failed) return nullptr;
        if (peek() != ',') break;
        take();
    }
    // The last declarator is wrapped in 66 and the earlier ones are put before it with 112: "var
    // a, b = 1" gives 112(a, 66(114(b, 1))). for_statement relies on a lone declarator having 66
    // at the top.
    intercode_node *rest = node(66, list.items.back());
    for (size_t i = list.items.size() - 1; i-- > 0;) rest = node(112, list.items[i], rest);
    return rest;
}

intercode_node *expr_or_var() {
    // After a "--" that was already taken, var cannot begin a declaration; going on to expression
    // makes it a syntax error.
    if (!pending_prefix && peek() == TOKEN_VAR) {
        take();
        return declarator_list();
    }
    return expression();
}

intercode_node *expression_statement() {
    intercode_node *e = expr_or_var();
    if (parse_failed) return nullptr;
    // A missing ';' is never an error here. In "a b" on one line the warning is shown and b is
    // left in the buffer to start the next statement.
    if (peek() == ';')
        take();
    else if (!ends_statement_unmarked())
        warn("Missing ';' at the end of the statement", scanner_token_line);
    return e;
}

intercode_node *ended_statement(intercode_node *n, const char *warning) {
    if (parse_failed) return nullptr;
    if (peek() == ';')
        take();
    else if (!ends_statement_unmarked())
        warn(warning, scanner_token_line);
    return n;
}

// The cases in their order, default among them as a case without a value;
// `from_default` gets the part of the chain that begins at default, where a
// switch that matched no case goes on.
intercode_node *switch_body(intercode_node **from_default) {
    held_items list;
    size_t default_at = SIZE_MAX;
    // Each round reads one label and its statements; statement_list stops by itself at the next
    // case, default or '}'.
    while (!parse_failed && (peek() == TOKEN_CASE || peek() == TOKEN_DEFAULT)) {
        intercode_node *e = nullptr;
        bool is_default = peek() == TOKEN_DEFAULT;
        take();
        if (is_default) {
            // A second default is a syntax error.
            if (default_at != SIZE_MAX) {
                syntax_error();
                return nullptr;
            }
            default_at = list.items.size();
        } else {
            e = expression();
        }
        if (!expect(':')) return nullptr;
        intercode_node *body = statement_list();
        if (parse_failed || !list.add(node(117, e, body))) return nullptr;
    }
    *from_default = nullptr;
    if (parse_failed || list.items.empty()) return nullptr;
    intercode_node *rest = list.items.back();
    // from_default points into the chain and is no copy. With case 1, default, case 2 the chain is
    // 100(c1, 100(d, c2)) and from_default is the inner 100 cell; when default comes last it is
    // the bare 117 node.
    if (default_at == list.items.size() - 1) *from_default = rest;
    for (size_t i = list.items.size() - 1; i-- > 0;) {
        rest = node(100, list.items[i], rest);
        if (i == default_at) *from_default = rest;
    }
    return rest;
}

intercode_node *for_statement() {
    if (!expect('(')) return nullptr;
    intercode_node *loop;
    if (peek() == ';') {
        loop = node(74);
    } else {
        intercode_node *init = expr_or_var();
        if (parse_failed) return nullptr;
        loop = node(74, init);
        // "in" is not among the binary operators, so reading the first part stops in front of it
        // and the two kinds of loop can be told apart here.
        if (peek() == TOKEN_IN) {
            take();
            // for (var k in o): k is declared first, then the loop assigns
            // to it.
            intercode_node *declaration = nullptr;
            // Matches a single variable without an initial value, that is 66 directly over an 89
            // leaf.
            if (init && init->opcode == 66 && init->op1 &&
                static_cast<intercode_node *>(init->op1)->opcode == 89) {
                declaration = init;
                // The loop gets a fresh leaf with the same key, as the first one stays in the
                // declaration that is chained in front of the loop.
                loop->op1 = node(89, static_cast<intercode_node *>(init->op1)->op1);
            }
            intercode_node *object = expression();
            if (!expect(')')) return nullptr;
            intercode_node *body = statement();
            if (parse_failed) return nullptr;
            // The node began as a counting loop (74) and is turned into 76, with the target in
            // op1, the object in op2 and the body in op3.
            loop->opcode = 76;
            loop->op2 = object;
            loop->op3 = body;
            return declaration ? node(100, declaration, loop) : loop;
        }
    }
    if (!expect(';')) return nullptr;
    intercode_node *test = expression_opt();
    if (!expect(';')) return nullptr;
    intercode_node *step = expression_opt();
    if (!expect(')')) return nullptr;
    intercode_node *body = statement();
    if (parse_failed) return nullptr;
    // Test and step may be null; the body goes last, in op4, the order in which the parts are
    // written.
    loop->op2 = test;
    loop->op3 = step;
    loop->op4 = body;
    return loop;
}

intercode_node *try_statement() {
    intercode_node *body = block();
    if (parse_failed) return nullptr;
    intercode_node *handler = nullptr, *finally = nullptr;
    // Kept apart from the two pointers because an empty finally block is a null node and still
    // counts as present.
    bool any = false;
    if (peek() == TOKEN_CATCH) {
        take();
        if (!expect('(')) return nullptr;
        intercode_node *name = identifier();
        if (!expect(')')) return nullptr;
        intercode_node *b = block();
        handler = node(91, name, b);
        any = true;
    }
    if (!parse_failed && peek() == TOKEN_FINALLY) {
        take();
        finally = block();
        any = true;
    }
    if (parse_failed) return nullptr;
    if (!any) {
        syntax_error();
        return nullptr;
    }
    // The finally block goes into op2 and the handler into op3, although the handler is read
    // first.
    return node(86, body, finally, handler);
}

intercode_node *statement() {
    nesting_guard guard;
    if (!guard.ok || parse_failed) return nullptr;
    int t = peek();
    switch (t) {
    case ';': take(); return nullptr;
    case '{': return block();
    // With one token of lookahead, "-->" and "--x" look alike until "--" is taken. If no '>'
    // follows, the operator is handed on through pending_prefix.
    case T_DEC:
        take();
        if (peek() == '>') {
            take();
            warn("HTML comment end in javascript ", scanner_line_counter);
            return nullptr;
        }
        pending_prefix = 33;
        return expression_statement();
    case '<':
        // "<!--" arrives as three tokens; no expression begins with '<', so a statement that does
        // can be nothing else.
        take();
        if (!expect('!') || !expect(T_DEC)) return nullptr;
        warn("HTML comment begin in javascript ", scanner_line_counter);
        return nullptr;
    case TOKEN_SWITCH: {
        take();
        intercode_node *c = condition();
        if (!expect('{')) return nullptr;
        intercode_node *from_default = nullptr;
        intercode_node *body = switch_body(&from_default);
        if (!expect('}')) return nullptr;
        // op3 is the place to go on when no case matches, null without a default.
        return node(118, c, body, from_default);
    }
    case TOKEN_IF: {
        take();
        intercode_node *c = condition();
        intercode_node *then = statement();
        if (parse_failed) return nullptr;
        // The inner statement has returned before this test, so an else belongs to the nearest if
        // that has none yet.
        if (peek() == TOKEN_ELSE) {
            take();
            intercode_node *otherwise = statement();
            return node(26, c, then, otherwise);
        }
        return node(26, c, then);
    }
    case TOKEN_DO: {
        take();
        intercode_node *body = statement();
        if (!expect(TOKEN_WHILE)) return nullptr;
        intercode_node *c = condition();
        // Condition first, then body, as for while, though they are read the other way round. A
        // ';' after the condition is left to be read as an empty statement.
        return node(116, c, body);
    }
    case TOKEN_WHILE: {
        take();
        intercode_node *c = condition();
        intercode_node *body = statement();
        return node(72, c, body);
    }
    case TOKEN_FOR: take(); return for_statement();
    case TOKEN_BREAK: take(); return ended_statement(node(78), "Missing ';' after break ");
    case TOKEN_CONTINUE: take(); return ended_statement(node(77), "Missing ';' after continue ");
    case TOKEN_WITH: {
        take();
        intercode_node *c = condition();
        intercode_node *body = statement();
        return node(80, c, body);
    }
    case TOKEN_RETURN: {
        take();
        intercode_node *e = expression_opt();
        if (parse_failed) return nullptr;
        if (peek() == ';') {
            take();
            return node(79, e);
        }
        intercode_node *n = node(79, e);
        if (!ends_statement_unmarked()) warn("Missing ';' after return ", scanner_token_line);
        return n;
    }
    case TOKEN_THROW: {
        take();
        intercode_node *e = expression();
        if (!expect(';')) return nullptr;
        return node(85, e);
    }
    case TOKEN_TRY: take(); return try_statement();
    case TOKEN_FUNCTION: {
        // A declaration ends with its body.
        take();
        // Goes straight to function_definition and not through primary, so word7 is not set and no
        // call or member can follow the body.
        intercode_node *definition = function_definition();
        if (parse_failed) return nullptr;
        if (peek() == ';') take();
        return definition;
    }
    default:
        // var has its own test because starts_expression does not include it.
        if (t == TOKEN_VAR || starts_expression(t)) return expression_statement();
        syntax_error();
        return nullptr;
    }
}

// Items split by commas, nested to the right under `opcode`; with `holes`,
// a comma or ']' where an item would stand leaves that item empty.
intercode_node *comma_list(intercode_node *(*item)(), bool holes, int opcode) {
    held_items list;
    for (;;) {
        int t = peek();
        // "[a,,b]" gives the items a, null, b and "[a,]" gives a, null. Without holes a missing
        // item reaches the item parser, which reports a syntax error.
        intercode_node *e = (holes && (t == ',' || t == ']')) ? nullptr : item();
        if (parse_failed || !list.add(e)) return nullptr;
        if (peek() != ',') break;
        take();
    }
    return right_nested(opcode, list.items, false);
}

intercode_node *element_list() { return comma_list(assign_expr, true, 4); }

// Null for "()"; one argument stands for itself, and more are nested: (a, b, c) gives 4(a, 4(b,
// c)).
intercode_node *argument_list_opt() {
    if (peek() == ')') return nullptr;
    return comma_list(assign_expr, false, 4);
}

intercode_node *parameter_list_opt() {
    if (peek() == ')') return nullptr;
    return comma_list(identifier, false, 99);
}

intercode_node *primary() {
    if (parse_failed) return nullptr;
    int t = peek();
    switch (t) {
    case '(': {
        take();
        intercode_node *e = expression();
        if (!expect(')')) return nullptr;
        // Parentheses leave no node of their own; they show just in how the tree is nested.
        return e;
    }
    case IDENTIFIER: return identifier();
    case NUMBER:
    case STRING:
    case REGEXP: {
        // Copied before take clears it; t was copied for the same reason, as it picks the opcode
        // below.
        void *payload = reinterpret_cast<void *>(parse_lookahead_value);
        take();
        return node(t == NUMBER ? 40 : t == STRING ? 60 : 115, payload);
    }
    case TOKEN_FALSE: take(); return node(25);
    case TOKEN_TRUE: take(); return node(64);
    case TOKEN_NULL: take(); return node(39);
    case TOKEN_THIS: take(); return node(61);
    case TOKEN_FUNCTION: {
        take();
        // Written where a value goes, a named function is that value too.
        intercode_node *definition = function_definition();
        // Tells a named function used as a value from a declaration, which gets the same opcode,
        // 95.
        if (definition && definition->op1) definition->word7 = 1;
        return definition;
    }
    default: syntax_error(); return nullptr;
    }
}

intercode_node *postfix_expr() {
    if (parse_failed) return nullptr;
    intercode_node *p;
    if (peek() == '[') {
        take();
        intercode_node *elements = element_list();
        if (!expect(']')) return nullptr;
        // An array literal becomes a call of Array, found from the current scope: [1, 2] gives
        // 110(89(Array), 4(1, 2)).
        js_variable *array = find_var_by_name("Array", parse_context->name_table, parse_context->current_scope,
                                              parse_context);
        intercode_node *callee = node(89, reinterpret_cast<void *>(static_cast<intptr_t>(array->key)));
        p = node(110, callee, elements);
    } else {
        p = primary();
    }
    return postfix_rest(p);
}

// The members, elements and calls that follow an operand.
intercode_node *postfix_rest(intercode_node *p) {
    // Each round makes what was read so far the left operand, so a.b[1](2) becomes 110(106(105(a,
    // b), 1), 2).
    while (!parse_failed) {
        int t = peek();
        if (t == '.') {
            take();
            intercode_node *member = primary();
            if (parse_failed) return nullptr;
            if (p && p->opcode == 106) warn("Array operator followed by member operator ", scanner_line_counter);
            p = node(105, p, member);
        } else if (t == '[') {
            take();
            intercode_node *index = expression();
            if (!expect(']')) return nullptr;
            if (p && p->opcode == 106) warn("Two array operators in same expression ", scanner_line_counter);
            p = node(106, p, index);
        } else if (t == '(') {
            take();
            intercode_node *arguments = argument_list_opt();
            if (!expect(')')) return nullptr;
            p = node(110, p, arguments);
        } else {
            break;
        }
    }
    return parse_failed ? nullptr : p;
}

// Reads the name and arguments after new. It nests to the right, unlike postfix_rest, so that the
// arguments stay with the last name: "new a.b(1)" gives 105(a, 103(b, 1)). Without parentheses 103
// has no arguments.
intercode_node *dotted_call() {
    nesting_guard guard;
    if (!guard.ok) return nullptr;
    intercode_node *id = identifier();
    if (parse_failed) return nullptr;
    int t = peek();
    if (t == '(') {
        take();
        intercode_node *arguments = argument_list_opt();
        if (!expect(')')) return nullptr;
        return node(103, id, arguments);
    }
    if (t == '.') {
        take();
        intercode_node *rest = dotted_call();
        return node(105, id, rest);
    }
    return node(103, id);
}

intercode_node *new_target() {
    if (peek() == TOKEN_THIS) {
        take();
        if (!expect('.')) return nullptr;
        intercode_node *d = dotted_call();
        return node(102, d);
    }
    return dotted_call();
}

// The operand is a postfix expression and not a unary one, so "++-x" is a syntax error. Writing to
// op is valid because it was made before any failure, which the test in between confirms.
intercode_node *prefix_operation(int opcode) {
    intercode_node *op = node(opcode);
    intercode_node *operand = postfix_expr();
    if (parse_failed) return nullptr;
    op->op1 = operand;
    return op;
}

intercode_node *unary_expr() {
    nesting_guard guard;
    if (!guard.ok || parse_failed) return nullptr;
    if (pending_prefix) {
        int opcode = pending_prefix;
        // Cleared before the operand is read; otherwise an inner expression, such as the index in
        // "--a[i]", would apply the operator again.
        pending_prefix = 0;
        return prefix_operation(opcode);
    }
    int t = peek();
    switch (t) {
    case '!':
    case '~': {
        take();
        intercode_node *op = node(t == '!' ? 21 : 98);
        intercode_node *operand = unary_expr();
        if (parse_failed) return nullptr;
        op->op1 = operand;
        return op;
    }
    case '-': {
        take();
        // The operand is read by unary_expr itself, so signs may pile up: "- -x" gives
        // 101(101(x)).
        intercode_node *operand = unary_expr();
        return node(101, operand);
    }
    case '+': {
        // Unary plus makes a number: negating twice converts exactly as
        // ToNumber does (NaN, infinities and the sign of zero survive).
        take();
        intercode_node *operand = unary_expr();
        if (parse_failed) return nullptr;
        return node(101, node(101, operand));
    }
    case T_INC: take(); return prefix_operation(47);
    case T_DEC: take(); return prefix_operation(33);
    case TOKEN_NEW: {
        take();
        intercode_node *created = new_target();
        if (parse_failed) return nullptr;
        // The new object's members, elements and calls may follow.
        return postfix_rest(created);
    }
    case TOKEN_DELETE: {
        take();
        intercode_node *operand = postfix_expr();
        return node(13, operand);
    }
    case TOKEN_TYPEOF: {
        take();
        intercode_node *operand = unary_expr();
        return node(65, operand);
    }
    case TOKEN_VOID: {
        take();
        intercode_node *operand = unary_expr();
        return node(68, operand);
    }
    default: break;
    }
    intercode_node *p = postfix_expr();
    if (parse_failed) return nullptr;
    t = peek();
    // At most one postfix operator is taken: "x++" gives 108(x).
    if (t == T_INC || t == T_DEC) {
        take();
        return node(t == T_INC ? 108 : 109, p);
    }
    return p;
}

struct binary_operator {
    int token;
    int opcode;
};

// One step of precedence. Its operators bind equally strongly and are grouped from the left.
struct binary_level {
    binary_operator operators[4];
    int count;
    bool node_at_operator; // the operator's own node is made as it is read
};

// Ordered from the loosest to the tightest, and the index is the level passed to binary_expr, so a
// row's place sets its precedence. An opcode of 0 cannot be used here, as binary_expr takes it for
// no match.
const binary_level binary_levels[] = {
    {{{two_char_token('|', '|'), 44}}, 1, false},
    {{{two_char_token('&', '&'), 2}}, 1, false},
    {{{'|', 42}}, 1, false},
    {{{'^', 69}}, 1, false},
    {{{'&', 1}}, 1, false},
    {{{two_char_token('=', '='), 19}, {two_char_token('!', '='), 22}}, 2, true},
    {{{'<', 50}, {'>', 54}, {two_char_token('<', '='), 51}, {two_char_token('>', '='), 55}}, 4, true},
    {{{two_char_token('<', '<'), 52}, {two_char_token('>', '>'), 56}, {TOKEN_SHRSHRSHR, 58}}, 3, true},
    {{{'+', 45}, {'-', 34}}, 2, false},
    {{{'*', 96}, {'/', 97}, {'%', 35}}, 3, true},
};
constexpr int binary_level_count = sizeof binary_levels / sizeof *binary_levels;

intercode_node *binary_expr(int level) {
    if (level == binary_level_count) return unary_expr();
    intercode_node *left = binary_expr(level + 1);
    const binary_level &l = binary_levels[level];
    while (!parse_failed) {
        int t = peek(), opcode = 0;
        for (int i = 0; i < l.count; i++)
            if (l.operators[i].token == t) opcode = l.operators[i].opcode;
        if (!opcode) break;
        take();
        intercode_node *op = l.node_at_operator ? node(opcode) : nullptr;
        // The right side is read one level tighter, so an equal operator comes back to this loop:
        // "a - b - c" gives 34(34(a, b), c), while in "a + b * c" the product is finished first
        // and becomes the right operand.
        intercode_node *right = binary_expr(level + 1);
        if (parse_failed) return nullptr;
        // At the levels without node_at_operator the node is made once the right side is complete,
        // which affects the line it records.
        if (!op) op = node(opcode);
        op->op1 = left;
        op->op2 = right;
        left = op;
    }
    return parse_failed ? nullptr : left;
}

intercode_node *conditional_expr() {
    intercode_node *c = binary_expr(0);
    if (parse_failed || peek() != '?') return c;
    take();
    intercode_node *a = assign_expr();
    if (!expect(':')) return nullptr;
    // Both branches are full assignments, so "a ? b : c ? d : e" nests in the last operand. The
    // node is the same 26 as for an if statement.
    intercode_node *b = assign_expr();
    return node(26, c, a, b);
}

// 0 means that the token does not assign, and assign_expr then returns its operand as it is.
int assignment_opcode(int t) {
    switch (t) {
    case '=': return 18;
    case two_char_token('*', '='): return 63;
    case two_char_token('/', '='): return 14;
    case two_char_token('%', '='): return 36;
    case two_char_token('+', '='): return 46;
    case two_char_token('-', '='): return 32;
    case TOKEN_SHL_ASSIGN: return 53;
    case TOKEN_SHR_ASSIGN: return 57;
    case TOKEN_SHRSHR_ASSIGN: return 62;
    case two_char_token('&', '='): return 3;
    case two_char_token('^', '='): return 70;
    case two_char_token('|', '='): return 43;
    default: return 0;
    }
}

// Expects the word function to be taken already. The name is optional and null when absent; the
// body is read with hoisting on.
intercode_node *function_definition() {
    intercode_node *name = peek() == IDENTIFIER ? identifier() : nullptr;
    if (!expect('(')) return nullptr;
    intercode_node *parameters = parameter_list_opt();
    if (!expect(')')) return nullptr;
    intercode_node *body = block(true);
    return node(95, name, parameters, body);
}

intercode_node *assign_expr() {
    nesting_guard guard;
    if (!guard.ok || parse_failed) return nullptr;
    intercode_node *target = conditional_expr();
    if (parse_failed) return nullptr;
    int opcode = assignment_opcode(peek());
    if (!opcode) return target;
    take();
    intercode_node *op = node(opcode);
    // Calling itself for the value groups from the right: "a = b = c" gives 18(a, 18(b, c)).
    intercode_node *value = assign_expr();
    if (parse_failed) return nullptr;
    if (value && value->opcode == 95) {
        // A function can be the value of a plain "=" but not of "+=" and its like. Code 3 stops
        // the parse at once, yet parse_script reports it as 0 with a null parse_result.
        if (opcode != 18) {
            parse_failed = 3;
            script_syntax_error("");
            return nullptr;
        }
        // The assignment turns into a definition under the target. In "a = b = function(){}" the
        // inner node is a 95 as well, so the outer one picks up the same parameters and body and
        // keeps the inner node in op4.
        op->opcode = 95;
        op->op1 = target;
        op->op2 = value->op2;
        op->op3 = value->op3;
        op->op4 = value;
        return op;
    }
    op->op1 = target;
    op->op2 = value;
    return op;
}

intercode_node *expression() {
    held_items list;
    for (;;) {
        intercode_node *e = assign_expr();
        if (parse_failed || !list.add(e)) return nullptr;
        if (peek() != ',') break;
        take();
    }
    // "a, b, c" gives 107(a, 107(b, c)); a single expression gets no 107 node.
    return right_nested(107, list.items, false);
}

} // namespace

// Returns 0, 1 for a syntax error or 2 for an overflow. A 0 does not promise a tree: parse_result
// is also null for a text without statements and after code 3. All state is reset first, because a
// failed parse can leave counts and a pending prefix behind.
int parse_script(void) {
    parse_failed = 0;
    entries_in_use = 0;
    nesting = 0;
    pending_prefix = 0;
    parse_lookahead = -1;
    parse_lookahead_value = 0;
    parse_result = nullptr;
    // The functions the text declares are defined before its other
    // statements run.
    intercode_node *declarations = nullptr, *list = nullptr;
    while (!parse_failed && peek() != 0) {
        intercode_node *s = statement();
        if (parse_failed) break;
        if (is_declaration(s))
            declarations = node(94, declarations, s);
        else if (s)
            list = node(94, list, s);
    }
    // Set just on success, so a failed parse never exposes a partial tree. With one chain empty
    // the other stands alone, without a joining node.
    if (!parse_failed) parse_result = declarations && list ? node(94, declarations, list) : declarations ? declarations : list;
    parse_lookahead = -1;
    parse_lookahead_value = 0;
    return parse_failed == 3 ? 0 : parse_failed;
}
