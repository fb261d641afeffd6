// Comparisons, logic and if; assignment and delete; the compound
// assignments, increments and the remaining arithmetic operators.
#include <cmath>
#include <cstring>

#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/opcode_handlers.h"
#include "script/opcode_steps.h"

// Comparisons: strings byte by byte, everything else as numbers.

static bool text_eq(int c) { return c == 0; }
// These tests read only the sign of what compare_texts returns: zero for equal texts, below zero
// when the left one sorts first.
static bool text_ne(int c) { return c != 0; }
static bool text_lt(int c) { return c < 0; }
static bool text_le(int c) { return c <= 0; }
static bool text_gt(int c) { return c > 0; }
static bool text_ge(int c) { return c >= 0; }
// With NaN on either side num_ne gives true and the five others false. So a >= b is not the
// negation of a < b, and neither test may be written in terms of the other.
static bool num_eq(double l, double r) { return l == r; }
static bool num_ne(double l, double r) { return l != r; }
static bool num_lt(double l, double r) { return l < r; }
static bool num_le(double l, double r) { return l <= r; }
static bool num_gt(double l, double r) { return l > r; }
static bool num_ge(double l, double r) { return l >= r; }

static bool is_nothing(const js_value *v) { return v->tag == JS_NULL || v->tag == JS_UNDEFINED; }
static bool is_function_tag(int32_t tag) { return tag == JS_FUNCTION || tag == JS_BUILTIN; }

// Two objects are equal only when they are one, and undefined and null
// equal no object: neither is converted then.  Otherwise an object becomes
// a plain value (a String object its text).
static int equality_conversion(const js_value *operand, const js_value *other) {
    if (!is_object_tag(operand->tag) || is_object_tag(other->tag)) return CONVERT_NONE;
    // Null on the other side keeps the object as it is; undefined does so only while
    // enable_all_conversions is set. Otherwise the object becomes plain and comparison goes on to
    // convert the undefined operand too.
    if (other->tag == JS_NULL || (other->tag == JS_UNDEFINED && enable_all_conversions)) return CONVERT_NONE;
    return CONVERT_PLAIN;
}

// by_number has two uses: it compares the numbers, and its address tells which operator is
// running. So equality must pass num_eq or num_ne themselves; another function with the same
// result would lose the rules for objects, functions and null.
static void comparison(const char *name, bool (*by_text)(int), bool (*by_number)(double, double),
                       script_context *context) {
    // A value from numeric_result finishes the operator here, and nothing is popped from the value
    // stack.
    if (js_value *computed = numeric_result(node_of(context), context)) {
        finish_with(computed, context);
        return;
    }
    bool equality = by_number == num_eq || by_number == num_ne;
    // A false return means the operands are not both ready on the stack yet. The handler leaves
    // and is entered again, so nothing before this line may pop or change anything.
    if (!operands_converted(name, equality ? equality_conversion : convert_to_plain, context)) return;
    // The right operand was pushed last, so it comes off first. Swapping these two pops would turn
    // a < b into b < a.
    js_value *right = pop_value(context);
    js_value *left = pop_value(context);
    dereference_value(right, context);
    dereference_value(left, context);
    // Two built-in functions are equal only when they are one.
    if (intptr_t r = builtin_of_operand(right), l = builtin_of_operand(left); equality && r >= 0 && l >= 0) {
        free_value(left, context);
        free_value(right, context);
        // Comparing the two truths serves both operators. For ids 4 and 7, l == r is false: under
        // == that gives false == true, so false; under != it gives false == false, so true.
        finish_with(new_value(JS_BOOL, (l == r) == (by_number == num_eq)), context);
        return;
    }
    // An object that still faces a plain value is made plain here. Opposite null or undefined it
    // stays an object, so that the equality rules below can decide without converting it.
    if (is_object_tag(left->tag) != is_object_tag(right->tag) && !is_nothing(left) && !is_nothing(right)) {
        make_plain(left, context);
        make_plain(right, context);
    }
    bool truth;
    bool both_nothing = is_nothing(left) && is_nothing(right);
    // An undefined operand converts (with its error) when conversions are
    // to be reported.
    bool nothing_and_more = !both_nothing && (is_nothing(left) || is_nothing(right)) &&
                            (enable_all_conversions || (left->tag != JS_UNDEFINED && right->tag != JS_UNDEFINED));
    // By now two objects here mean that neither was converted, so equality can compare the
    // addresses of their spaces.
    bool both_objects = is_object_tag(left->tag) && is_object_tag(right->tag);
    bool both_functions = is_function_tag(left->tag) && is_function_tag(right->tag);
    // Only == and != may enter. null == 0 ends here as false, since one side is nothing and the
    // other is not, while null <= 0 goes on to the number branch and compares what null converts
    // to.
    if (equality && (both_nothing || both_objects || both_functions || nothing_and_more)) {
        // null and undefined equal each other and nothing else (neither is
        // a number); objects and functions equal only themselves.
        bool same = both_nothing || (both_objects && left->word0 == right->word0) ||
                    (both_functions && left->tag == right->tag && left->word0 == right->word0);
        truth = by_number == num_eq ? same : !same;
        free_value(left, context);
        free_value(right, context);
    } else if (left->tag == JS_STRING && right->tag == JS_STRING) {
        // Bytes decide, not numeric value: "10" < "9" is true because '1' sorts before '9', though
        // 10 < 9 is false in the branch below.
        truth = by_text(compare_texts(value_text(left), value_text(right)));
        free_value(left, context);
        free_value(right, context);
    } else {
        // The value_to_float calls use up their operands, which is why this branch has no
        // free_value as the other two have.
        double l = value_to_float(left, context);
        double r = value_to_float(right, context);
        truth = by_number(l, r);
    }
    finish_with(new_value(JS_BOOL, truth), context);
}

// Each handler pairs a text test with the number test of the same meaning. The operand types alone
// decide which one runs, so the two must be kept in step.
void handle_equal(script_context *context) { comparison("equal", text_eq, num_eq, context); }
void handle_notassign(script_context *context) { comparison("notassign", text_ne, num_ne, context); }
void handle_lt(script_context *context) { comparison("lt", text_lt, num_lt, context); }
void handle_le(script_context *context) { comparison("le", text_le, num_le, context); }
void handle_gt(script_context *context) { comparison("gt", text_gt, num_gt, context); }
void handle_ge(script_context *context) { comparison("ge", text_ge, num_ge, context); }

// The truth of a value, which stays as it is; any object is true.
static bool truth_of(const js_value *v, script_context *context) {
    // The value is only read and stays with the caller, who may hand it on as the operator's
    // result.
    switch (v->tag) {
    case JS_UNDEFINED:
    case JS_NULL: return false;
    case JS_BOOL:
    case JS_INT: return v->word0 != 0;
    // NaN differs from 0, so the first test alone would call it true; the second makes it false.
    case JS_FLOAT: return *value_double(v) != 0 && !std::isnan(*value_double(v));
    // Only the length counts: "" is false, but "0" and "false" are true.
    case JS_STRING:
    case JS_STRING2: return value_text_length(v) != 0;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY:
    case JS_FUNCTION:
    case JS_BUILTIN: return true;
    default: {
        // value_to_bool uses up what it is given, so it gets a copy and the caller's value
        // survives.
        js_value *copy = new_value(v->tag, v->word0);
        return value_to_bool(copy, context);
    }
    }
}

// && and ||: the right operand runs only when the left does not decide, and
// the result is the operand that decided, not a truth value.
static void short_circuit(const char *name, int deciding, script_context *context) {
    intercode_node *node = node_of(context);
    // The step says where to resume: run_child starts an operand and names the step at which this
    // handler is entered again once the operand's value is on the stack.
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        js_value *left = pop_value(context);
        dereference_value(left, context);
        bool truth = truth_of(left, context);
        // deciding is the truth that ends the operator. 0 && f() has a false left and deciding 0,
        // so they match, 0 is the result and f is not run. 0 || 5 has deciding 1, so 0 is freed
        // and the right operand runs.
        if (truth == (deciding != 0)) {
            // The node belongs to the program and may run again, in a loop for instance. Its step
            // must be back at 0 before the handler finishes, or the next run would start in the
            // middle.
            node->step = 0;
            finish_with(left, context);
            return;
        }
        free_value(left, context);
        run_child(node, node->op2, 2, context);
        result_flag = 0;
        return;
    }
    case 2: {
        node->step = 0;
        js_value *right = pop_value(context);
        // Like the left operand, the right one leaves as a value and not as a reference, so the
        // result of a || b is no target for an assignment.
        dereference_value(right, context);
        finish_with(right, context);
        return;
    }
    default: report_bad_step(name, context); return;
    }
}

void handle_logand(script_context *context) { short_circuit("logand", 0, context); }
void handle_logor(script_context *context) { short_circuit("logor", 1, context); }

void handle_not(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        node->step = 0;
        // The popped value is used up by value_to_bool. Unlike && and ||, the result is a new
        // JS_BOOL and not the operand.
        int truth = value_to_bool(pop_value(context), context);
        finish_with(new_value(JS_BOOL, !truth), context);
        return;
    }
    default: report_bad_step("not", context); return;
    }
}

void handle_myif(script_context *context) {
    intercode_node *node = node_of(context);
    js_value *condition;
    switch (node->step) {
    case 0:
        // A comparison of numbers decides in the if's own step.
        condition = numeric_result(static_cast<const intercode_node *>(node->op1), context);
        // Without a computed result the condition runs as a child and the handler goes on at step
        // 1. With one, the step stays 0 and no child is run.
        if (!condition) {
            run_child(node, node->op1, 1, context);
            return;
        }
        break;
    case 1:
        node->step = 0;
        condition = pop_value(context);
        break;
    default: report_bad_step("myif", context); return;
    }
    bool truth;
    // A JS_BOOL keeps its truth in its own word, so freeing the cell is enough; other types go
    // through value_to_bool, which uses them up.
    if (condition->tag == JS_BOOL) {
        truth = condition->word0 != 0;
        js_mem_free(condition);
    } else {
        truth = value_to_bool(condition, context);
    }
    // The chosen branch takes the place of the if node; an absent one
    // still has to leave its undefined.
    result_flag = 0;
    // No control frame is pushed for the branch: when it ends, control returns to whatever ran the
    // if.
    context->current_node = static_cast<intercode_node *>(truth ? node->op2 : node->op3);
}

// The object's parent scope survives only when it is one of the scopes
// around the current one.
static void detach_foreign_parent(addrspace *object, script_context *context) {
    // The walk starts at the current scope's parent, so an object whose parent is the current
    // scope itself loses that link too.
    for (addrspace *s = context->current_scope->parent; s; s = s->parent)
        if (s == object->parent) return;
    object->parent = nullptr;
}

// The window's members that a script cannot set (its name, the number of
// its frames, its relatives), each a property of the global space.  The
// status texts are set: a var of them writes the status line.
static bool is_replaceable_window_member(const js_variable *variable) {
    // The member numbers below have their meaning only for this type of object, so the type is
    // tested before them.
    if (variable->tag != JS_PROPERTY || jsint_type_of_id(variable->object_id) != 2) return false;
    switch (variable->value) {
    case 20: // frames
    case 21: // length
    case 22: // name
    case 87: // top
    case 88: // parent
    case 89: // self, window
        return true;
    default: return false;
    }
}

// Stores the value into the variable by the assignment's ownership rules.
static void assign_to_variable(js_variable *variable, js_value *value, bool local, script_context *context) {
    // In a = a the variable may be the object's only referrer, and clearing it would leave the
    // object with none before it is stored again. The placeholder stands in the referrer list
    // while the old value is cleared, so the list is not empty in between.
    if (is_object_tag(value->tag)) {
        addrspace *object = word_pointer<addrspace>(value->word0);
        js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
        parlist_add(&placeholder_referrer, holder);
        clear_variable(variable, context);
        delete_from_parlist(&placeholder_referrer, holder);
    } else {
        clear_variable(variable, context);
    }
    switch (value->tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_NULL:
    case JS_BOOL:
    case JS_FUNCTION:
    case JS_FLOAT:
    case JS_STRING:
    case JS_STRING2: store_result(variable, value, context); break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        addrspace *object = word_pointer<addrspace>(value->word0);
        js_variable *holder = holder_or_fatal(
            object, local ? "Internal: Parentlist corrupted!!\n" : "Parent list corrupted!!!!\n", context);
        if (!holder) break;
        detach_foreign_parent(object, context);
        // An object is marked JS_OBJECT on the value stack but JS_OBJECT_HELD in a variable.
        // Arrays keep their tag in both places.
        variable->tag = value->tag == JS_OBJECT ? JS_OBJECT_HELD : value->tag;
        variable->value = pointer_word(object);
        // The variable now counts as a referrer of the object. This entry and the stored pointer
        // belong together: a pointer without the entry would not keep the object alive.
        parlist_add(variable, holder);
        break;
    }
    default:
        script_fatal(local ? "Internal: Unknown type turned up!\n" : "Internal: Unknown types assigned!\n", context);
    }
}

static void assignment(const char *name, bool local, script_context *context) {
    // The target was pushed first and the value second, so the value is popped first below.
    if (!operands_ready_in_turn(name, context)) return;
    js_value *value = pop_value(context);
    dereference_value(value, context);
    js_value *target = pop_value(context);
    // The value goes back on the stack before it is stored, because it is also the result of the
    // expression: in a = b = 3 the outer assignment finds 3 there. So the method neither frees it
    // nor calls finish_with.
    push_value(value, context);
    // The right side has already run when a target such as 5 in 5 = f() is refused. Its value,
    // pushed above, remains the result; only the target is dropped.
    if (target->tag != JS_VARREF) {
        free_value(target, context);
        if (!enable_all_conversions) runtime_error_abort("You can assign only to variable!\n", context);
        result_flag = 1;
        context->current_node = pop_control(context);
        return;
    }
    js_variable *variable = referenced_variable(target);
    // Taken from the referenced variable before the next line may replace it, because
    // free_reference at the end is about the reference and not about the local variable.
    bool primitive = is_primitive_member(variable);
    // A var initialiser writes to the current scope's variable of that name, even when the
    // reference found one further out: var x = 1 in a function leaves an outer x alone.
    if (local && !primitive) variable = lookup_var_in_space(variable->key, context->current_scope, context);
    // This must come before the test for JS_PROPERTY: these members carry that tag as well and
    // would go to set_var_value. A plain name = ... without var has local false and still takes
    // that way.
    if (local && is_replaceable_window_member(variable)) {
        // var name = ..., var top = ...: the script's own variable now,
        // where the window's member was.
        variable->second = context->current_scope->handler;
        variable->third = 0;
        assign_to_variable(variable, value, local, context);
    } else if (variable->tag == JS_PROPERTY)
        set_var_value(variable, value->tag, value->word0, context);
    else if (!primitive)
        assign_to_variable(variable, value, local, context);
    // A member of a number or string has nowhere to keep a value.
    free_reference(target, referenced_variable(target), primitive, context);
    result_flag = 1;
    context->current_node = pop_control(context);
}

// The two handlers differ only in whether the target is sought in the current scope, as a var
// initialiser needs.
void handle_assign(script_context *context) { assignment("assign", false, context); }
void handle_localassign(script_context *context) { assignment("localassign", true, context); }

static bool is_scope_above(addrspace *space, script_context *context) {
    // Unlike the walk in detach_foreign_parent, this one includes the current scope, so a script
    // can delete neither the scope it runs in nor one around it.
    for (addrspace *s = context->current_scope; s; s = s->parent)
        if (s == space) return true;
    return false;
}

void handle_delete(script_context *context) {
    if (!operand_ready("delete", context)) return;
    js_value *target = pop_value(context);
    // Each path that leaves the if chain below has set this text; the successful ones return
    // earlier.
    const char *error = nullptr;
    if (target->tag != JS_VARREF) {
        error = "Delete na nevariabli!\n";
    } else {
        js_variable *variable = referenced_variable(target);
        // The word is an object's address only for the two tags tested next. With another tag the
        // pointer must not be followed.
        addrspace *object = word_pointer<addrspace>(variable->value);
        if (variable->tag != JS_OBJECT_HELD && variable->tag != JS_ARRAY) {
            // A member or element that holds no object just goes; a
            // property of the browser, or of a plain value, stays.
            bool kept = variable->tag == JS_PROPERTY || is_primitive_member(variable);
            if (!kept) clear_variable(variable, context);
            free_value(target, context);
            // The result tells whether the member went: deleting a variable that holds 5 gives
            // true, deleting a browser property gives false.
            finish_with(new_value(JS_BOOL, !kept), context);
            return;
        } else if (!object)
            script_fatal_record(error = "Deleting null object!", context);
        else if (object->bound_object)
            error = "Trying to unalloc internal structs!\n";
        else if (is_scope_above(object, context))
            error = "Trying to delete parent obj!\n";
        else {
            // Only this reference goes: whatever else holds the object
            // keeps it, and with no other referrer it goes once nothing
            // uses it.
            clear_variable(variable, context);
            // The variable itself stays in its space and reads as undefined from now on. Resetting
            // the word leaves no pointer to an object that may go.
            variable->tag = JS_UNDEFINED;
            variable->value = 0;
            // The cell of the reference is reused for the result true, so it must not be freed as
            // on the other paths.
            target->tag = JS_BOOL;
            target->word0 = 1;
            finish_with(target, context);
            return;
        }
    }
    // The paths with an error meet here. The target is freed first, then the error is raised, and
    // undefined is left as the result.
    free_value(target, context);
    runtime_error_abort(error, context);
    finish_undefined(context);
}

// Compound assignments.  Each kind says how to snapshot the variable and
// how to combine the snapshot with the right operand.
enum compound_kind { INTEGER_OP, MINUS_OP, MULTIPLY_OP, DIVIDE_OP, MODULO_OP, PLUS_OP };

// One operator of the family. The kind picks the branches in snapshot_of and combine, and the name
// is used when the node is found at an unexpected step.
struct compound_operator {
    const char *name;
    compound_kind kind;
    // Called for INTEGER_OP only and null in the rows of the other kinds, so a new row of kind
    // INTEGER_OP must fill it.
    bit_operation integer;
    const char *error;
};

// The value of a member of a number or string; the reference keeps it,
// for the assignment frees the reference when it is done.
static js_value *primitive_member_value(js_variable *variable, script_context *context) {
    js_value *read = new_value(JS_UNDEFINED, 0);
    read_variable(variable, read, context);
    return read;
}

static js_value *snapshot_of(js_variable *variable, compound_kind kind, script_context *context) {
    // A member of a number or string is read into a cell of its own first. The value_to_float
    // calls use that cell up, while PLUS_OP returns it with its type, since it may be a text to
    // join.
    if (is_primitive_member(variable)) {
        js_value *read = primitive_member_value(variable, context);
        switch (kind) {
        case INTEGER_OP: return new_number_value(value_to_float(read, context));
        case PLUS_OP: return read;
        default: return new_float_value(value_to_float(read, context));
        }
    }
    switch (kind) {
    case INTEGER_OP: return new_number_value(var_to_float(variable, context));
    case MINUS_OP:
    case MODULO_OP:
        // An integer keeps its tag here so that combine can take its integer branch for - and %;
        // anything else becomes a float.
        if (variable->tag == JS_INT) return new_int_value(static_cast<int32_t>(variable->value));
        return new_float_value(var_to_float(variable, context));
    case MULTIPLY_OP:
    case DIVIDE_OP: return new_float_value(var_to_float(variable, context));
    case PLUS_OP: {
        // For += the type must survive, because it decides between joining and adding: "1" += 2
        // gives "12", 1 += 2 gives 3.
        js_value *copy = new_value(JS_UNDEFINED, 0);
        deref_variable(variable, copy, context);
        return copy;
    }
    }
    return nullptr;
}

// Takes over both operands: each branch uses them up, through a conversion, free_value or
// join_texts. The caller must not touch them afterwards.
static js_value *combine(const compound_operator &op, js_value *left, js_value *right, script_context *context) {
    switch (op.kind) {
    case INTEGER_OP: {
        int32_t r = value_to_int32(right, context);
        int32_t l = value_to_int32(left, context);
        return new_number_value(op.integer(l, r));
    }
    case MINUS_OP:
        // The right operand is not dereferenced for this kind. With a reference on the right, as
        // in x -= y, the tag test fails and the work is done in floats; store_into then turns a
        // whole result into an integer.
        if (left->tag == JS_INT && right->tag == JS_INT) {
            // The difference is taken in 64 bits, since it may not fit in 32: -2147483648 - 1 is
            // -2147483649. A double holds any such difference exactly.
            js_value *result = new_number_value(static_cast<double>(int64_t{value_int(left)} - value_int(right)));
            free_value(left, context);
            free_value(right, context);
            return result;
        } else {
            double r = value_to_float(right, context);
            double l = value_to_float(left, context);
            // Subtraction is adding the negated right operand, so it follows the same rules of
            // number_add as +=.
            return new_float_value(number_add(l, negate_number(r)));
        }
    case MULTIPLY_OP:
    case DIVIDE_OP: {
        double r = value_to_float(right, context);
        double l = value_to_float(left, context);
        return new_float_value(op.kind == DIVIDE_OP ? l / r : l * r);
    }
    case MODULO_OP:
        dereference_value(right, context);
        if (left->tag == JS_INT && right->tag == JS_INT) {
            // Both numbers are copied out before their cells are freed.
            int32_t l = value_int(left), r = value_int(right);
            free_value(left, context);
            free_value(right, context);
            // The zero must be caught before whole_remainder, as an integer remainder by 0 is
            // undefined in C++. 7 % 0 gives NaN.
            if (r == 0) return new_float_value(js_nan);
            return whole_remainder(l, r);
        } else {
            double r = value_to_float(right, context);
            double l = value_to_float(left, context);
            return new_float_value(remainder_of(l, r));
        }
    case PLUS_OP:
        dereference_value(right, context);
        // Tested before the numbers: one text is enough to join, so 1 += "2" gives "12". The
        // dereferencing above lets a text held in a variable count too.
        if (left->tag == JS_STRING || right->tag == JS_STRING) return join_texts(left, right, context);
        if (left->tag == JS_INT && right->tag == JS_INT) {
            // 2147483647 + 1 would overflow 32 bits; in 64 bits it is 2147483648, which
            // new_number_value receives as a double.
            js_value *result = new_number_value(static_cast<double>(int64_t{value_int(left)} + value_int(right)));
            free_value(left, context);
            free_value(right, context);
            return result;
        } else {
            double r = value_to_float(right, context);
            double l = value_to_float(left, context);
            return new_float_value(number_add(l, r));
        }
    }
    return nullptr;
}

// A float result that is a whole number becomes an integer.
static void make_whole(js_value *result) {
    if (result->tag != JS_FLOAT) return;
    double x = *value_double(result);
    if (!is_whole(x)) return;
    // A float's word points to a double of its own. It is freed only after x has been read, and
    // then the word holds the integer itself: 3.0 becomes 3, while 3.5 has returned above.
    js_mem_free(value_double(result));
    result->tag = JS_INT;
    result->word0 = truncate_to_int(x);
}

// Stores an arithmetic result into the target variable: through the
// browser for an internal property, nowhere for a member of a primitive.
static void store_into(js_variable *variable, js_value *result, bool whole_rule, script_context *context) {
    if (variable->tag == JS_PROPERTY) {
        set_var_value(variable, result->tag, result->word0, context);
        return;
    }
    if (is_primitive_member(variable)) return;
    // This is the same cell that compound_assignment has pushed as its result, so the value of the
    // expression becomes an integer together with the variable.
    if (whole_rule) make_whole(result);
    store_result(variable, result, context);
}

static void compound_assignment(const compound_operator &op, script_context *context) {
    intercode_node *node = node_of(context);
    // Step 0 runs the target, step 1 saves its value and runs the right operand, and step 2
    // combines and stores. Between steps the state is on the value stack, from the bottom up:
    // reference, snapshot, right operand.
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        result_flag = 0;
        js_value *target = pop_value(context);
        if (target->tag != JS_VARREF) {
            // Without a variable the right operand is not run at all. With enable_all_conversions
            // the left value itself becomes the result; otherwise an error is raised and undefined
            // takes its place.
            if (!enable_all_conversions) {
                free_value(target, context);
                runtime_error_abort(op.error, context);
                target = new_value(JS_UNDEFINED, 0);
            }
            node->step = 0;
            finish_with(target, context);
            return;
        }
        push_value(target, context);
        // The left value is taken before the right operand runs. With x = 1, x += (x = 5) adds 1
        // and 5 and stores 6, not 10.
        push_value(snapshot_of(referenced_variable(target), op.kind, context), context);
        run_child(node, node->op2, 2, context);
        return;
    }
    case 2: break;
    default: report_bad_step(op.name, context); return;
    }
    node->step = 0;
    js_value *right = pop_value(context);
    js_value *snapshot = pop_value(context);
    // The right operand has run since the snapshot was taken and may have let go of an object that
    // the snapshot points to. So this must come before combine reads it.
    forget_dead_object(snapshot, JS_UNDEFINED, context);
    js_value *result = combine(op, snapshot, right, context);
    js_value *target = pop_value(context);
    // The result is pushed before it is stored, and stays on the stack as the value of the
    // expression; it is not freed here.
    push_value(result, context);
    js_variable *variable = referenced_variable(target);
    bool primitive = is_primitive_member(variable);
    // PLUS_OP is not in the list: with x = 0.5, x += 0.5 stores the float 1.0, whereas 1.5 reduced
    // by 0.5 is stored as the integer 1.
    bool whole_rule = op.kind == MINUS_OP || op.kind == MULTIPLY_OP || op.kind == DIVIDE_OP || op.kind == MODULO_OP;
    store_into(variable, result, whole_rule, context);
    free_reference(target, variable, primitive, context);
    result_flag = 1;
    context->current_node = pop_control(context);
}

static const compound_operator and_assign = {"andassign", INTEGER_OP, bit_and, "You can assign only to variable!\n"};
static const compound_operator or_assign = {"orassign", INTEGER_OP, bit_or, "You can assign only to variable!\n"};
static const compound_operator xor_assign = {"xorassign", INTEGER_OP, bit_xor, "You can assign only to variable!\n"};
static const compound_operator shl_assign = {"shlshleq", INTEGER_OP, bit_shl, "You can assign only to variable!\n"};
static const compound_operator shr_assign = {"shrshreq", INTEGER_OP, bit_shr, "You can assign only to variable!\n"};
static const compound_operator ushr_assign = {"threerighteq", INTEGER_OP, bit_ushr, "You can assign only to variable\n"};
// From this row on there is no integer function, because combine computes these kinds itself.
static const compound_operator minus_assign = {"unassign", MINUS_OP, nullptr, "You can assign only to variable!\n"};
static const compound_operator mul_assign = {"mulassign", MULTIPLY_OP, nullptr, "You can assign only to variable!\n"};
static const compound_operator div_assign = {"divassign", DIVIDE_OP, nullptr, "You can assign only to variable!\n"};
static const compound_operator mod_assign = {"modassign", MODULO_OP, nullptr, "You can assign only to variable!\n"};
static const compound_operator plus_assign = {"plusassign", PLUS_OP, nullptr, "You can assign only to variable\n"};

void handle_andassign(script_context *context) { compound_assignment(and_assign, context); }
void handle_orassign(script_context *context) { compound_assignment(or_assign, context); }
void handle_xorassign(script_context *context) { compound_assignment(xor_assign, context); }
void handle_shlshleq(script_context *context) { compound_assignment(shl_assign, context); }
void handle_shrshreq(script_context *context) { compound_assignment(shr_assign, context); }
void handle_threerighteq(script_context *context) { compound_assignment(ushr_assign, context); }
void handle_unassign(script_context *context) { compound_assignment(minus_assign, context); }
void handle_mulassign(script_context *context) { compound_assignment(mul_assign, context); }
void handle_divassign(script_context *context) { compound_assignment(div_assign, context); }
void handle_modassign(script_context *context) { compound_assignment(mod_assign, context); }
void handle_plusassign(script_context *context) { compound_assignment(plus_assign, context); }

// ++ and --, before or after the operand.
static void increment(const char *name, int delta, bool postfix, const char *error, script_context *context) {
    if (!operand_ready(name, context)) return;
    js_value *target = pop_value(context);
    if (target->tag != JS_VARREF) {
        free_value(target, context);
        runtime_error_abort(error, context);
        finish_undefined(context);
        return;
    }
    js_variable *variable = referenced_variable(target);
    bool primitive = is_primitive_member(variable);
    js_value *result = new_value(JS_UNDEFINED, 0);
    // The limit in the direction of delta goes to the float branch: 2147483647 + 1 is worked out
    // there as 2147483648.0, while 2147483647 - 1 can be done here.
    if (variable->tag == JS_INT &&
        static_cast<int32_t>(variable->value) != (delta > 0 ? INT32_MAX : INT32_MIN)) {
        int32_t old = static_cast<int32_t>(variable->value);
        // Adding as unsigned makes a delta of -1 wrap as wanted: 5 + 4294967295 comes back round
        // to 4.
        int32_t now = static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(delta));
        variable->value = now;
        result->tag = JS_INT;
        result->word0 = postfix ? old : now;
    } else {
        // The old value is read as a number before anything is cleared. If the variable holds the
        // text "5", x++ gives the number 5 and leaves 6.
        double x = primitive ? value_to_float(primitive_member_value(variable, context), context)
                             : var_to_float(variable, context);
        double y = x;
        y = x + delta;
        result->tag = JS_FLOAT;
        result->word0 = pointer_word(new_double(postfix ? x : y));
        if (variable->tag == JS_PROPERTY) {
            // The browser gets a double of its own, since the result keeps the other one. It is
            // freed right after the call, so set_var_value must not hold on to the pointer.
            double *sent = new_double(y);
            set_var_value(variable, JS_FLOAT, pointer_word(sent), context);
            js_mem_free(sent);
        } else if (!primitive) {
            // The old content goes only now, after x was read from it and before a new tag and
            // word overwrite it.
            clear_variable(variable, context);
            if (is_whole(y)) {
                variable->tag = JS_INT;
                variable->value = truncate_to_int(y);
                js_mem_free(value_double(result));
                result->tag = JS_INT;
                // The result's double was freed above, so the old value is worked out again from
                // the new one: with y = 6 and delta 1, x++ gives 5 and ++x gives 6.
                result->word0 = postfix ? truncate_to_int(y) - delta : truncate_to_int(y);
            } else {
                variable->tag = JS_FLOAT;
                // The variable gets a second double, as the result owns its own and the two are
                // freed separately.
                variable->value = pointer_word(new_double(y));
            }
        }
    }
    free_reference(target, variable, primitive, context);
    finish_with(result, context);
}

void handle_incpref(script_context *context) {
    increment("incpref", 1, false, "You can increment only variable!\n", context);
}
void handle_decpref(script_context *context) {
    increment("decpref", -1, false, "You can decrement only variables!\n", context);
}
void handle_incpost(script_context *context) {
    increment("incpost", 1, true, "You can increment only variables!\n", context);
}
void handle_decpost(script_context *context) {
    increment("decpost", -1, true, "You can increment only variables!\n", context);
}

// Multiplication and division: whole results become integers.
static void product(const char *name, bool divide, script_context *context) {
    if (js_value *computed = numeric_result(node_of(context), context)) {
        finish_with(computed, context);
        return;
    }
    if (!operands_converted(name, convert_to_number, context)) return;
    js_value *right = pop_value(context);
    js_value *left = pop_value(context);
    double r = value_to_float(right, context);
    double l = value_to_float(left, context);
    // There is no test for a zero divisor: floating point gives an infinity for 1 / 0 and NaN for
    // 0 / 0.
    js_value *result = new_float_value(divide ? l / r : l * r);
    // 6 / 2 is computed as 3.0 and leaves as the integer 3, while 7 / 2 stays the float 3.5.
    make_whole(result);
    finish_with(result, context);
}

void handle_multiply(script_context *context) { product("multiply", false, context); }
void handle_divide(script_context *context) { product("divide", true, context); }

void handle_xor(script_context *context) {
    if (!operands_ready_in_turn("xor", context)) return;
    js_value *right = pop_value(context);
    js_value *left = pop_value(context);
    int32_t r = value_to_int32(right, context);
    int32_t l = value_to_int32(left, context);
    // The exclusive or of two 32-bit integers fits in 32 bits again, so no wider type is needed: 5
    // ^ 3 is 6.
    finish_with(new_int_value(l ^ r), context);
}

static void unary(const char *name, bool complement, script_context *context) {
    if (!operand_converted(name, context)) return;
    js_value *operand = pop_value(context);
    js_value *result;
    if (complement) {
        // The complement stays within 32 bits as well: ~5 is -6.
        result = new_int_value(~value_to_int32(operand, context));
    } else {
        // Negation goes through a float because -2147483648 has no positive partner in 32 bits.
        // make_whole then brings an ordinary result back: 5 becomes -5.0 and then the integer -5.
        result = new_float_value(clamp_to_infinity(negate_number(value_to_float(operand, context))));
        make_whole(result);
    }
    finish_with(result, context);
}

void handle_complement(script_context *context) { unary("complement", true, context); }
void handle_zaporne(script_context *context) { unary("zaporne", false, context); }
