// Sequences, literals and the arithmetic, bitwise and shift operators.
#include "script/opcode_handlers.h"

#include <cmath>

#include "script/builtin_objects.h"
#include "script/opcode_steps.h"

constexpr int comma_opcode = 107;

// A statement's value stays on the stack when no statement follows it (the
// last one of a block or of the script); a reference to a temporary, or to
// a member of an object that goes now, becomes the value it refers to first.
static void detach_from_temporaries(script_context *context) {
    js_value *top = context->value_stack;
    if (!top || top->tag != JS_VARREF) return;
    js_variable *variable = referenced_variable(top);
    for (temporary_entry *e = context->temporaries; e; e = e->next)
        if (e->variable == variable) {
            dereference_value(top, context);
            return;
        }
    if (in_queued_space(variable, context)) dereference_value(top, context);
}

void handle_program(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1:
        node->step = 0;
        if (node->op2) {
            free_value(pop_value(context), context);
            context->current_node = static_cast<intercode_node *>(node->op2);
        } else {
            context->current_node = pop_control(context);
            result_flag = 1;
        }
        // Only between statements: a comma expression runs inside an
        // expression whose parts may still be on the stack.
        if (node->opcode != comma_opcode) {
            if (context->call_depth == 0) detach_from_temporaries(context);
            release_between_statements(context);
        }
        return;
    default: report_bad_step("program", context); return;
    }
}

void handle_number(script_context *context) {
    js_number *number = static_cast<js_number *>(node_of(context)->op1);
    js_value *v;
    if (number->kind == 1)
        v = new_int_value(number->integer);
    else if (number->kind == 2)
        v = new_float_value(number->real);
    else
        v = new_value(JS_UNDEFINED, 0), script_fatal("Bug! Cislo neni ani cele, ani necele!\n", context);
    finish_with(v, context);
}

void handle_string(script_context *context) {
    const char *text = static_cast<const char *>(node_of(context)->op1);
    finish_with(new_string_value(js_duplicate_text(text)), context);
}

void handle_true(script_context *context) { finish_with(new_value(JS_BOOL, 1), context); }
void handle_false(script_context *context) { finish_with(new_value(JS_BOOL, 0), context); }
void handle_null(script_context *context) { finish_with(new_value(JS_NULL, 0), context); }
// Inside a function, `this` is the object it was called on, however many
// with scopes lie between; elsewhere it is the current scope.
void handle_this(script_context *context) {
    addrspace *self = context->current_scope;
    for (addrspace *s = self; s; s = s->parent)
        if (s->this_object) {
            self = s->this_object;
            break;
        }
    finish_with(new_value(JS_OBJECT, pointer_word(self)), context);
}

// States 0 and 1 of every two-operand operator: evaluate the left operand,
// take a snapshot of it, evaluate the right one.  True when both values are
// on the stack and the operator may compute.
// == and != see which built-in function an operand named, though it reads
// as the same text as every other: the text's value keeps the number.
constexpr int equal_opcode = 19, not_equal_opcode = 22;
static void read_operand(js_value *operand, const intercode_node *node, script_context *context) {
    intptr_t builtin = -1;
    if ((node->opcode == equal_opcode || node->opcode == not_equal_opcode) && operand->tag == JS_VARREF &&
        referenced_variable(operand)->tag == JS_BUILTIN)
        builtin = referenced_variable(operand)->value;
    dereference_value(operand, context);
    if (builtin >= 0 && operand->tag == JS_STRING) operand->word1 = builtin_operand_mark(builtin);
}

bool two_operands_ready(const char *name, script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        if (!run_operand(node, node->op1, 1, context)) return false;
        [[fallthrough]];
    case 1: {
        js_value *left = pop_value(context);
        read_operand(left, node, context);
        push_value(left, context);
        if (!run_operand(node, node->op2, 2, context)) {
            result_flag = 0;
            return false;
        }
        [[fallthrough]];
    }
    case 2:
        node->step = 0;
        forget_dead_object(context->value_stack->next, JS_UNDEFINED, context);
        return true;
    default: report_bad_step(name, context); return false;
    }
}

int convert_to_number(const js_value *operand, const js_value *) {
    return is_object_tag(operand->tag) ? CONVERT_NUMBER : CONVERT_NONE;
}

int convert_to_plain(const js_value *operand, const js_value *) {
    return is_object_tag(operand->tag) ? CONVERT_PLAIN : CONVERT_NONE;
}

void make_plain(js_value *operand, script_context *context) {
    if (!is_object_tag(operand->tag)) return;
    addrspace *space = word_pointer<addrspace>(operand->word0);
    js_variable *value_of = space && !space->bound_object ? find_in_space(kept_keys.value_of, space) : nullptr;
    // The conversions take the object as the operator would have let it go.
    js_value *object = new_value(operand->tag, operand->word0);
    js_value *plain;
    if (value_of && (value_of->tag == JS_STRING || value_of->tag == JS_STRING2)) {
        plain = new_string_value(js_duplicate_text(word_pointer<char>(value_of->value)));
        free_value(object, context);
    } else if (value_of && ((value_of->tag == JS_BUILTIN && value_of->value == 224) || value_of->tag == JS_INT ||
                            value_of->tag == JS_FLOAT || value_of->tag == JS_BOOL)) {
        plain = new_number_value(value_to_float(object, context));
    } else {
        char *text = value_to_string(object, context);
        plain = new_string_value(text ? text : js_copy_text("", 0));
    }
    operand->tag = plain->tag;
    operand->word0 = plain->word0;
    operand->word1 = 0;
    js_mem_free(plain);
}

// The states an operator waits in for the function converting its left
// operand, or its right one: the first state plus the kind less one.
enum { CONVERTING_LEFT = 10, CONVERTING_RIGHT = 13 };

// The object's own script function for that conversion, or none: then the
// conversion, whatever it is, happens within the operator's step.
static intercode_node *own_conversion(const js_value *value, int kind, addrspace **object) {
    if (kind == CONVERT_TEXT) return own_to_string(value, object);
    if (!is_object_tag(value->tag)) return nullptr;
    addrspace *space = word_pointer<addrspace>(value->word0);
    if (!space || space->bound_object) return nullptr;
    js_variable *value_of = find_in_space(kept_keys.value_of, space);
    // A plain value comes from valueOf, or else from toString.
    if (kind == CONVERT_PLAIN && (!value_of || value_of->tag == JS_UNDEFINED)) return own_to_string(value, object);
    if (!value_of || value_of->tag != JS_FUNCTION) return nullptr;
    *object = space;
    return word_pointer<intercode_node>(value_of->value);
}

// The function's value on top of the stack takes the place of the operand
// it converted, as a number or a text; the object goes as the operator
// would have let it go.
static void take_conversion(js_value *operand, int kind, script_context *context) {
    js_value *answer = pop_value(context);
    dereference_value(answer, context);
    forget_dead_object(operand, JS_UNDEFINED, context);
    free_value(new_value(operand->tag, operand->word0), context);
    js_value *converted;
    if (kind == CONVERT_PLAIN && !is_object_tag(answer->tag)) {
        converted = answer;
    } else if (kind == CONVERT_TEXT || kind == CONVERT_PLAIN) {
        char *text = value_to_string(answer, context);
        converted = new_string_value(text ? text : js_copy_text("", 0));
    } else {
        converted = new_number_value(value_to_float(answer, context));
    }
    operand->tag = converted->tag;
    operand->word0 = converted->word0;
    operand->word1 = converted->word1;
    js_mem_free(converted);
}

// Starts the conversion of the operand when it runs a script function.
static bool start_conversion(intercode_node *node, js_value *operand, int kind, int first_state,
                             script_context *context) {
    if (kind == CONVERT_NONE) return false;
    addrspace *object = nullptr;
    intercode_node *function = own_conversion(operand, kind, &object);
    if (!function) return false;
    run_method_steps(node, first_state + kind - 1, function, object, context);
    return true;
}

bool operands_converted(const char *name, conversion_rule rule, script_context *context) {
    intercode_node *node = node_of(context);
    if (node->step >= CONVERTING_LEFT) {
        int state = node->step;
        node->step = 0;
        js_value *right = context->value_stack->next;
        bool left_side = state < CONVERTING_RIGHT;
        take_conversion(left_side ? right->next : right,
                        state - (left_side ? CONVERTING_LEFT : CONVERTING_RIGHT) + 1, context);
        // The function may have let go of the other operand's object.
        forget_dead_object(left_side ? right : right->next, JS_UNDEFINED, context);
    } else if (!two_operands_ready(name, context)) {
        return false;
    }
    js_value *right = context->value_stack, *left = right->next;
    if (right->tag == JS_VARREF || right->tag == JS_PROPERTY) read_operand(right, node, context);
    if (!is_object_tag(left->tag) && !is_object_tag(right->tag)) [[likely]]
        return true;
    if (start_conversion(node, left, rule(left, right), CONVERTING_LEFT, context)) return false;
    return !start_conversion(node, right, rule(right, left), CONVERTING_RIGHT, context);
}

bool operand_converted(const char *name, script_context *context) {
    intercode_node *node = node_of(context);
    if (node->step >= CONVERTING_LEFT) {
        node->step = 0;
        take_conversion(context->value_stack->next, CONVERT_NUMBER, context);
        return true;
    }
    if (!operand_ready(name, context)) return false;
    js_value *operand = context->value_stack;
    dereference_value(operand, context);
    return !start_conversion(node, operand, convert_to_number(operand, nullptr), CONVERTING_LEFT, context);
}

static void integer_operator(const char *name, bit_operation op, script_context *context) {
    if (!operands_converted(name, convert_to_number, context)) return;
    js_value *right = pop_value(context);
    js_value *left = pop_value(context);
    int32_t r = value_to_int32(right, context);
    int32_t l = value_to_int32(left, context);
    finish_with(new_number_value(op(l, r)), context);
}

void handle_bitand(script_context *context) { integer_operator("bitand", bit_and, context); }
void handle_bitor(script_context *context) { integer_operator("bitor", bit_or, context); }
void handle_shl(script_context *context) { integer_operator("shl", bit_shl, context); }
void handle_shr(script_context *context) { integer_operator("shr", bit_shr, context); }
void handle_shrshrshr(script_context *context) { integer_operator("shrshrshr", bit_ushr, context); }

// Pops the right, then the left operand, each dereferenced.
static void pop_operands(js_value **left, js_value **right, script_context *context) {
    *right = pop_value(context);
    dereference_value(*right, context);
    *left = pop_value(context);
    dereference_value(*left, context);
}

// An object becomes a plain value, by its valueOf before its toString;
// then a string on either side makes the sum a text.
void handle_plus(script_context *context) {
    if (js_value *computed = numeric_result(node_of(context), context)) {
        finish_with(computed, context);
        return;
    }
    if (!operands_converted("plus", convert_to_plain, context)) return;
    js_value *left, *right;
    pop_operands(&left, &right, context);
    make_plain(left, context);
    make_plain(right, context);
    js_value *result;
    if (left->tag == JS_STRING || right->tag == JS_STRING) {
        result = join_texts(left, right, context);
    } else if (left->tag == JS_INT && right->tag == JS_INT) {
        result = new_number_value(static_cast<double>(int64_t{value_int(left)} + value_int(right)));
        free_value(left, context);
        free_value(right, context);
    } else {
        double r = value_to_float(right, context);
        double l = value_to_float(left, context);
        result = new_float_value(number_add(l, r));
    }
    finish_with(result, context);
}

void handle_minus(script_context *context) {
    if (js_value *computed = numeric_result(node_of(context), context)) {
        finish_with(computed, context);
        return;
    }
    if (!operands_converted("minus", convert_to_number, context)) return;
    js_value *left, *right;
    pop_operands(&left, &right, context);
    js_value *result;
    if (left->tag == JS_INT && right->tag == JS_INT) {
        result = new_number_value(static_cast<double>(int64_t{value_int(left)} - value_int(right)));
        free_value(left, context);
        free_value(right, context);
    } else {
        double r = value_to_float(right, context);
        double l = value_to_float(left, context);
        result = new_float_value(number_add(l, negate_number(r)));
    }
    finish_with(result, context);
}

void handle_modulo(script_context *context) {
    if (js_value *computed = numeric_result(node_of(context), context)) {
        finish_with(computed, context);
        return;
    }
    if (!operands_converted("modulo", convert_to_number, context)) return;
    js_value *left, *right;
    pop_operands(&left, &right, context);
    js_value *result;
    if (left->tag == JS_INT && right->tag == JS_INT) {
        int32_t l = value_int(left), r = value_int(right);
        if (r == 0)
            result = new_float_value(js_nan);
        else
            result = whole_remainder(l, r);
        free_value(left, context);
        free_value(right, context);
    } else {
        double l = value_to_float(left, context);
        double r = value_to_float(right, context);
        double m = remainder_of(l, r);
        result = new_float_value(m);
    }
    finish_with(result, context);
}
