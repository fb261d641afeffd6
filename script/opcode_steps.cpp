// Shared pieces of the opcode handlers.
#include "script/opcode_steps.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "script/script_text.h"

// Handlers here work on nodes that may be suspended: a node's step says where it resumes, child
// results arrive on the value stack, and result_flag marks that one is there. An operand is first
// tried in place, as a name, a whole literal or simple arithmetic on numbers, and only otherwise
// run as a child node. Around this core sit the cleanup helpers for references, with scopes,
// for-in state and objects that died while still on the stack, and the number, bit and text
// operations. Names are resolved in a single place, which decides from the parent node whether a
// missing name is created.
js_variable *holder_or_fatal(addrspace *space, const char *message, script_context *context) {
    js_variable *holder = lookup_var(parlist_name_key, space, context);
    if (holder && holder->tag == JS_PARLIST) return holder;
    script_fatal(message, context);
    return nullptr;
}

void free_reference(js_value *reference, js_variable *variable, bool primitive, script_context *context) {
    // The variable of a non-primitive reference belongs to someone else, so only the record goes.
    if (!primitive) {
        js_mem_free(reference);
        return;
    }
    if (js_value *held = word_pointer<js_value>(variable->second)) free_value(held, context);
    // A variable still tagged as property or built-in is not cleared. If a store has since given
    // it another tag, it may own a float or text block, which must be released before the variable
    // itself.
    if (variable->tag != JS_PROPERTY && variable->tag != JS_BUILTIN) clear_variable(variable, context);
    js_mem_free(variable);
    js_mem_free(reference);
}

void store_result(js_variable *variable, const js_value *result, script_context *context) {
    // The old content goes first, so the result must not borrow storage from this variable.
    clear_variable(variable, context);
    variable->tag = result->tag;
    switch (result->tag) {
    // Floats and texts live in separate blocks. Copying them lets the variable and the result be
    // freed independently; other kinds fit in the word itself.
    case JS_FLOAT: variable->value = pointer_word(new_double(*value_double(result))); break;
    case JS_STRING:
    case JS_STRING2: variable->value = pointer_word(js_duplicate_text(value_text(result))); break;
    default: variable->value = result->word0; break;
    }
}

void leave_with_scope(js_value *remembered, script_context *context) {
    addrspace *object = context->current_scope;
    js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
    delete_from_parlist(&placeholder_referrer, holder);
    // The order matters: while the with runs, object->parent is the scope outside it and
    // remembered holds the object's own parent. The outside scope has to be read before that field
    // is overwritten.
    context->current_scope = object->parent;
    object->parent = word_pointer<addrspace>(remembered->word0);
    // The remembered value now names the object again, so freeing it acts on the object and not on
    // its parent.
    remembered->word0 = pointer_word(object);
    free_value(remembered, context);
}

void end_for_in(intercode_node *node, script_context *context) {
    node->word5 = node->word6 = node->word7 = 0;
    if (js_variable *held = static_cast<js_variable *>(node->op4)) {
        clear_variable(held, context);
        js_mem_free(held);
    }
    // With op4 null and the words zero, a second call finds nothing to release and the node can
    // start a new loop.
    node->op4 = nullptr;
}

// Compares addresses only and never reads through the pointer, so it may be asked about a space
// that has already been freed.
static bool space_is_alive(addrspace *space, script_context *context) {
    addrspace *s;
    foreach (addrspace, s, context->name_spaces)
        if (s == space) return true;
    return false;
}

void forget_dead_object(js_value *value, int32_t dead_tag, script_context *context) {
    if (!value || !is_object_tag(value->tag) || !value->word0) return;
    if (space_is_alive(word_pointer<addrspace>(value->word0), context)) return;
    value->tag = dead_tag;
    value->word0 = 0;
}

void drop_values_down_to(const js_value *mark, script_context *context) {
    // A null mark empties the whole stack, and so does a mark that is not on it.
    while (context->value_stack && context->value_stack != mark) {
        js_value *v = pop_value(context);
        // Must come before free_value, which would otherwise be handed a value naming a dead
        // object.
        forget_dead_object(v, JS_UNDEFINED, context);
        free_value(v, context);
    }
}

void forget_dead_arguments(js_value *list, script_context *context) {
    if (!list) return;
    if (list->tag != JS_ARGCELL) {
        forget_dead_object(list, JS_UNDEFINED, context);
        return;
    }
    // An argument cell holds a list or a value in either word, so both sides are walked; null ends
    // a branch.
    forget_dead_arguments(word_pointer<js_value>(list->word0), context);
    forget_dead_arguments(word_pointer<js_value>(list->word1), context);
}

double negate_number(double x) { return -x; }

double clamp_to_infinity(double x) { return x; }

double remainder_of(double l, double r) { return std::fmod(l, r); }

double bit_and(int32_t l, int32_t r) { return l & r; }
double bit_or(int32_t l, int32_t r) { return l | r; }
double bit_xor(int32_t l, int32_t r) { return l ^ r; }
double bit_shl(int32_t l, int32_t r) {
    // Shifting as unsigned keeps negative operands well defined, and the mask takes the count
    // modulo 32: a shift by 33 moves one bit. The cast back makes 1 << 31 give -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(l) << (static_cast<uint32_t>(r) & 31));
}
double bit_shr(int32_t l, int32_t r) { return l >> (static_cast<uint32_t>(r) & 31); }
// The double result has room for the unsigned range: -1 >>> 0 is 4294967295, which an int32_t
// could not hold.
double bit_ushr(int32_t l, int32_t r) { return static_cast<uint32_t>(l) >> (static_cast<uint32_t>(r) & 31); }

int32_t value_to_int32(js_value *value, script_context *context) {
    // The operand may still be a reference to a variable, so its tag means nothing until it is
    // dereferenced.
    dereference_value(value, context);
    if (value->tag == JS_INT) {
        int32_t n = value_int(value);
        free_value(value, context);
        return n;
    }
    return to_int32(value_to_float(value, context));
}

constexpr int number_opcode = 40;
constexpr int identifier_opcode = 89;

// Where a name found nowhere is made (where the search stopped) rather
// than read: assigned, declared, defined, deleted, asked for its type,
// named as a member, or called or constructed (which report their own
// error for a name that holds no function).
static bool name_may_be_made(const intercode_node *parent, const intercode_node *name) {
    if (!parent) return false;
    switch (parent->opcode) {
    case 18:  // assignment
    case 114: // var x = ...
    case 95:  // function definition
    case 76:  // for (x in ...)
    case 110: // call
    case 103: // new
        return parent->op1 == name;
    case 66:  // var x
    case 112: // var x, ...
        return parent->op1 == name;
    case 105: // member
        return parent->op2 == name;
    case 13:  // delete
    case 65:  // typeof
    case 102: // new this. ...
        return true;
    default: return false;
    }
}

// The name a var statement declares.
static bool is_declared_name(const intercode_node *parent, const intercode_node *name) {
    return parent && (parent->opcode == 114 || parent->opcode == 66 || parent->opcode == 112) && parent->op1 == name;
}

js_variable *name_variable(const intercode_node *parent, const intercode_node *name, script_context *context) {
    int32_t key = static_cast<int32_t>(reinterpret_cast<intptr_t>(name->op1));
    // A declared variable is the scope's own: neither one of an outer scope
    // nor a page's object that happens to have the name.
    if (is_declared_name(parent, name)) {
        // Declaring a name twice in one scope finds the first variable again, with its value
        // untouched.
        js_variable *own = find_in_space(key, context->current_scope);
        return own ? own : create_var(key, context->current_scope, context);
    }
    // The first search creates nothing. For y = x with neither name known, y is the assignment's
    // op1 and is made by the second search, while x comes back as null.
    js_variable *variable = lookup_var(key, context->current_scope, context, false);
    if (!variable && name_may_be_made(parent, name)) variable = lookup_var(key, context->current_scope, context);
    return variable;
}

void raise_undefined_variable(const intercode_node *name, script_context *context) {
    std::string_view text = name_view_of_key(static_cast<int32_t>(reinterpret_cast<intptr_t>(name->op1)), context);
    // The fixed words take 19 characters and the name is cut at 64, so with the terminator at most
    // 84 bytes are used.
    char message[96];
    snprintf(message, sizeof message, "Undefined variable %.*s", static_cast<int>(std::min<size_t>(text.size(), 64)),
             text.data() ? text.data() : "");
    // The message lives in this stack frame, so the variant that keeps its own copy is needed.
    raise_script_error_copy(message, context);
}

bool run_operand(intercode_node *node, void *child, int resume_state, script_context *context) {
    const intercode_node *leaf = static_cast<const intercode_node *>(child);
    js_value *value;
    if (leaf && leaf->opcode == identifier_opcode) {
        js_variable *variable = name_variable(node, leaf, context);
        if (!variable) {
            // Its own step reports it.
            run_child(node, child, resume_state, context);
            return false;
        }
        // What is pushed is a reference, not the variable's current value; a caller that needs the
        // value as of now must dereference it before more script runs.
        value = new_value(JS_VARREF, pointer_word(variable));
    } else if (leaf && leaf->opcode == number_opcode && static_cast<const js_number *>(leaf->op1)->kind == 1) {
        // Only literals of kind 1 are handled here; other literals run as a child.
        value = new_int_value(static_cast<const js_number *>(leaf->op1)->integer);
    } else if (js_value *computed = numeric_result(leaf, context)) {
        value = computed;
    } else {
        run_child(node, child, resume_state, context);
        return false;
    }
    // The step is set just as run_child would set it, so the node is in the same state whether the
    // operand came at once or later.
    node->step = resume_state;
    push_value(value, context);
    result_flag = 1;
    // On an abort the value is already pushed, but the caller must still stop.
    return !context->aborted;
}

namespace {
// An operand read as a number with nothing to run or convert: a whole one
// is held as an integer, as a variable or literal holds it.
struct plain_number {
    bool whole;
    int32_t integer;
    double real;
    double value() const { return whole ? integer : real; }
};
} // namespace

static bool is_numeric_leaf(const intercode_node *leaf) {
    if (!leaf) return false;
    if (leaf->opcode == identifier_opcode) return true;
    if (leaf->opcode != number_opcode) return false;
    int kind = static_cast<const js_number *>(leaf->op1)->kind;
    return kind == 1 || kind == 2;
}

static bool read_numeric_leaf(const intercode_node *node, const intercode_node *leaf, plain_number *number,
                              script_context *context) {
    if (leaf->opcode == number_opcode) {
        const js_number *literal = static_cast<const js_number *>(leaf->op1);
        *number = {literal->kind == 1, literal->integer, literal->real};
        return true;
    }
    // Resolved with the real parent, so the name finds the same variable as it would in
    // run_operand.
    const js_variable *variable = name_variable(node, leaf, context);
    if (!variable) return false;
    if (variable->tag == JS_INT) {
        *number = {true, static_cast<int32_t>(variable->value), 0};
        return true;
    }
    if (variable->tag == JS_FLOAT) {
        *number = {false, 0, *word_pointer<double>(variable->value)};
        return true;
    }
    return false;
}

// Looking a name up again when this gives up changes nothing: a lookup of an
// operand makes no variable, and a browser object found by name is made once.
static bool numeric_leaves(const intercode_node *node, plain_number *left, plain_number *right, script_context *context) {
    // A step other than 0 means operands may already be on the stack, so the node cannot be
    // computed afresh.
    if (node->step != 0 || context->aborted) return false;
    const intercode_node *l = static_cast<const intercode_node *>(node->op1);
    const intercode_node *r = static_cast<const intercode_node *>(node->op2);
    if (!is_numeric_leaf(l) || !is_numeric_leaf(r)) return false;
    // A name lookup can itself abort the script, hence the second check after both reads.
    return read_numeric_leaf(node, l, left, context) && read_numeric_leaf(node, r, right, context) &&
           !context->aborted;
}

js_value *numeric_result(const intercode_node *node, script_context *context) {
    if (!node) return nullptr;
    switch (node->opcode) {
    // Opcodes are filtered before any name is looked up, so other nodes cost nothing and are left
    // untouched.
    case 19: case 22: case 34: case 35: case 45: case 50: case 51: case 54: case 55: case 96: case 97: break;
    default: return nullptr;
    }
    plain_number a, b;
    if (!numeric_leaves(node, &a, &b, context)) return nullptr;
    bool whole = a.whole && b.whole;
    double l = a.value(), r = b.value();
    switch (node->opcode) {
    case 19: return new_value(JS_BOOL, l == r);
    case 22: return new_value(JS_BOOL, l != r);
    case 50: return new_value(JS_BOOL, l < r);
    case 51: return new_value(JS_BOOL, l <= r);
    case 54: return new_value(JS_BOOL, l > r);
    case 55: return new_value(JS_BOOL, l >= r);
    case 45: // +
        // The sum is formed in 64 bits: 2147483647 + 1 gives 2147483648 without overflow, and
        // new_number_value receives it as a double.
        if (whole) return new_number_value(static_cast<double>(int64_t{a.integer} + b.integer));
        return new_float_value(number_add(l, r));
    case 34: // -
        if (whole) return new_number_value(static_cast<double>(int64_t{a.integer} - b.integer));
        return new_float_value(number_add(l, negate_number(r)));
    case 35: // %
        // A zero divisor is answered here because whole_remainder divides and requires a nonzero
        // one.
        if (whole) return b.integer == 0 ? new_float_value(js_nan) : whole_remainder(a.integer, b.integer);
        return new_float_value(remainder_of(l, r));
    default: { // * and /: a whole product or quotient is an integer
        double x = node->opcode == 97 ? l / r : l * r;
        // 6 / 3 gives the integer 2 and 7 / 2 the float 3.5. 0 * -5 is negative zero, which an
        // integer cannot express, so it stays a float.
        return is_whole(x) ? new_int_value(truncate_to_int(x)) : new_float_value(x);
    }
    }
}

bool operand_ready(const char *name, script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        if (!run_operand(node, node->op1, 1, context)) return false;
        [[fallthrough]];
    // Back to 0 so that the node starts afresh when it is executed again, for instance in a loop.
    case 1: node->step = 0; return true;
    default: report_bad_step(name, context); return false;
    }
}

bool operands_ready_in_turn(const char *name, script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        if (!run_operand(node, node->op1, 1, context)) return false;
        [[fallthrough]];
    case 1:
        if (!run_operand(node, node->op2, 2, context)) {
            // The left operand may have set the flag in this same step. It is lowered because the
            // right one has yet to deliver its value.
            result_flag = 0;
            return false;
        }
        [[fallthrough]];
    case 2: node->step = 0; return true;
    default: report_bad_step(name, context); return false;
    }
}

js_value *join_texts(js_value *left, js_value *right, script_context *context) {
    char *l = value_to_string(left, context);
    char *r = value_to_string(right, context);
    size_t ll = js_text_length(l), rl = js_text_length(r);
    // Keeps the joined length, with block header and terminator, within a signed 32-bit size.
    if (ll + rl > 2147483646u - js_block_header) too_large_block(__FILE__, __LINE__);
    char *joined = static_cast<char *>(js_mem_alloc(ll + rl + 1));
    memcpy(joined, l, ll);
    memcpy(joined + ll, r, rl);
    joined[ll + rl] = 0;
    js_set_text_length(joined, ll + rl);
    // Reads both source texts, so it has to run before they are freed.
    count_joined_units(joined, l, r);
    js_mem_free(l);
    js_mem_free(r);
    return new_string_value(joined);
}
