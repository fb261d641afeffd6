// The small moves every opcode handler is built from: run a child node and
// come back in a given state, finish with a value, unwrap references.
#ifndef ZIVRA_SCRIPT_OPCODE_STEPS_H
#define ZIVRA_SCRIPT_OPCODE_STEPS_H

#include <cmath>

#include "core/options.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/script_values.h"

inline intercode_node *node_of(script_context *context) { return context->current_node; }

// Pushes the result and hands control back to the suspended parent.
inline void finish_with(js_value *result, script_context *context) {
    push_value(result, context);
    context->current_node = pop_control(context);
    result_flag = 1;
}

inline void finish_undefined(script_context *context) { finish_with(new_value(JS_UNDEFINED, 0), context); }

// Suspends the node so it resumes in `resume_state` once the child has left
// its value.
inline void run_child(intercode_node *node, void *child, int resume_state, script_context *context) {
    node->step = resume_state;
    push_control(node, context);
    context->current_node = static_cast<intercode_node *>(child);
}

// The same for an operand: a name or a number leaves its value at once, in
// this step, as its own step would; true then, and the caller may go on
// in `resume_state` at once.
bool run_operand(intercode_node *node, void *child, int resume_state, script_context *context);

// The variable a name node stands for as an operand of `parent`; none when
// no scope holds the name and the parent would read it.
js_variable *name_variable(const intercode_node *parent, const intercode_node *name, script_context *context);
void raise_undefined_variable(const intercode_node *name, script_context *context);

// A run-time error that the script's try statements catch as if it had
// thrown the message; when none catches it, the script stops with the
// message.  The step that raised it finishes first, and is then abandoned.
void raise_script_error(const char *message, script_context *context);
// The same for a message made for this error alone: the error keeps its
// own copy, which is what the script stops with if nothing catches it.
void raise_script_error_copy(const char *message, script_context *context);

inline void dereference_value(js_value *v, script_context *context) {
    if (v->tag == JS_VARREF || v->tag == JS_PROPERTY) deref_variable(word_pointer<js_variable>(v->word0), v, context);
}

inline js_variable *referenced_variable(const js_value *v) { return word_pointer<js_variable>(v->word0); }
// The text an operand of == or != that named a built-in function read as
// keeps the function's number beside it (below 0, where no pointer lies).
inline intptr_t builtin_operand_mark(intptr_t number) { return -1 - number; }
inline intptr_t builtin_of_operand(const js_value *v) {
    return v->tag == JS_STRING && v->word1 < 0 ? -1 - v->word1 : -1;
}

// A member of a number or string that belongs to no name space.
inline bool is_primitive_member(const js_variable *v) {
    return (v->tag == JS_BUILTIN || v->tag == JS_PROPERTY) && v->value == 203;
}

inline bool is_object_tag(int32_t tag) { return tag == JS_OBJECT || tag == JS_OBJECT_HELD || tag == JS_ARRAY; }

// A whole number that an integer holds; negative zero is none.
inline bool is_whole(double x) { return x == static_cast<double>(truncate_to_int(x)) && !(x == 0 && std::signbit(x)); }

// The remainder of two integers (the divisor not 0), with the dividend's
// sign: -4 % 2 is negative zero.
inline js_value *whole_remainder(int32_t l, int32_t r) {
    int32_t m = r == -1 ? 0 : l % r;
    return m == 0 && l < 0 ? new_float_value(-0.0) : new_int_value(m);
}

// The space's member "-1", which must hold its parent list; anything else
// is a broken engine state.
js_variable *holder_or_fatal(addrspace *space, const char *message, script_context *context);

// Frees a reference record; a primitive member variable it names dies with
// it, whatever was stored into it meanwhile.
void free_reference(js_value *reference, js_variable *variable, bool primitive, script_context *context);

// Stores a computed integer, float or string result into a variable that
// is not an internal property; the variable gets its own copy.
void store_result(js_variable *variable, const js_value *result, script_context *context);

// Leaves a with scope: the object's parent list loses its placeholder, the
// scope outside becomes current and the object gets its parent back.
void leave_with_scope(js_value *remembered, script_context *context);

// Releases the iteration state of a for-in node's running activation.
void end_for_in(intercode_node *node, script_context *context);

// States 0 and 1 of a two-operand operator: the left operand, snapshot of a
// variable's value, then the right one; true once both are on the stack.
bool two_operands_ready(const char *name, script_context *context);

// The value of an arithmetic operator or a comparison at its first state
// whose operands are both number literals or names of variables that hold
// numbers, computed at once as its steps would compute it, with nothing
// pushed; none for any other node, which is left as it was.
js_value *numeric_result(const intercode_node *node, script_context *context);

// States 0 and 1 of a one-operand node: true once its operand is on the
// stack and the node is back in state 0.
bool operand_ready(const char *name, script_context *context);

// How an operator converts an object operand, given the other operand: to
// a number (its valueOf), to a text (its toString), to a plain value (its
// valueOf, else its toString, whatever kind of value that gives), or not
// at all.
enum { CONVERT_NONE = 0, CONVERT_NUMBER = 1, CONVERT_TEXT = 2, CONVERT_PLAIN = 3 };
typedef int (*conversion_rule)(const js_value *operand, const js_value *other);
int convert_to_number(const js_value *operand, const js_value *other);
int convert_to_plain(const js_value *operand, const js_value *other);
// An object operand whose conversion ran no script function of its own,
// made a plain value in place: a String object's text, a Date's time,
// a number its valueOf member holds, else the object's text.
void make_plain(js_value *operand, script_context *context);

// two_operands_ready, and then an object operand whose conversion is a
// script function of its own has it run as the script's next steps (so a
// slice can end in it, a kill reach it, a try catch what it throws); the
// operand is then its value, converted as the rule says.  True once both
// operands are on the stack with nothing left to run.
bool operands_converted(const char *name, conversion_rule rule, script_context *context);
// The same for one operand, converted to a number.
bool operand_converted(const char *name, script_context *context);
// Suspends the node to resume in `resume_state` and runs the script
// function on the object with no arguments; its value comes back on top of
// the stack.
void run_method_steps(intercode_node *node, int resume_state, intercode_node *definition, addrspace *self,
                      script_context *context);

// States 0 and 1 of a two-operand node that runs both children as they come,
// with no snapshot of the left one; true once both are on the stack.
bool operands_ready_in_turn(const char *name, script_context *context);

// A value kept on the stack while script runs does not keep its object
// alive; an object that died meanwhile is forgotten (the value becomes
// `dead_tag` with word 0) so that nothing reads it.
void forget_dead_object(js_value *value, int32_t dead_tag, script_context *context);
// The same for every item of an argument list.
void forget_dead_arguments(js_value *list, script_context *context);
// Frees the values above `mark` on the value stack, as a jump out of the
// steps that pushed them leaves them.
void drop_values_down_to(const js_value *mark, script_context *context);

// The string result of + on two values, either of them text; both are
// consumed.
js_value *join_texts(js_value *left, js_value *right, script_context *context);

// Bit operators on the 32-bit integers; >>> gives an unsigned result.
typedef double (*bit_operation)(int32_t left, int32_t right);
double bit_and(int32_t l, int32_t r);
double bit_or(int32_t l, int32_t r);
double bit_xor(int32_t l, int32_t r);
double bit_shl(int32_t l, int32_t r);
double bit_shr(int32_t l, int32_t r);
double bit_ushr(int32_t l, int32_t r);
// The operand of a bit operator, consumed.
int32_t value_to_int32(js_value *value, script_context *context);

// The states of a try activation: running its body, or its finally on the
// way out of a return, break or continue that passed it.
enum {
    TRY_BODY = 1,
    TRY_FINALLY_AFTER_RETURN = 3,
    TRY_FINALLY_AFTER_BREAK = 4,
    TRY_FINALLY_AFTER_CONTINUE = 5,
    TRY_CATCH = 6,
    TRY_FINALLY_AFTER_THROW = 8,
};

// The scope values that members, this-members, with and calls keep on the
// value stack carry their kind in word 1, so that a throw can find them
// among the values of the expressions it abandons.
enum { LINK_MEMBER_SCOPE = 1, LINK_MEMBER_PARENT = 2, LINK_WITH = 3, LINK_CALL_SCOPE = 4, LINK_THIS_PARENT = 5 };
// Word 1 of an object that a return statement hands to a constructor's
// frame, which gives it instead of the new object.
constexpr intptr_t RETURNED_TO_CONSTRUCTOR = 6;
inline js_value *new_link_value(addrspace *space, int kind) {
    js_value *v = new_value(JS_OBJECT, pointer_word(space));
    v->word1 = kind;
    return v;
}
constexpr int try_opcode = 86;

// The state of a call or new whose built-in waits for the script function
// it asked for: the function's value comes back to the call in it.
constexpr int CALL_RESUMES_BUILTIN = 3;

// A try activation just taken off the control stack that was running its
// body and has a finally is put back to run the finally first, resuming in
// `state`; false for any other node.
bool run_pending_finally(intercode_node *node, int state, script_context *context);
// A try activation just taken off the control stack while its finally ran
// on the way out of a return, break, continue or throw: what it kept for
// going on afterwards (the value returned or thrown) is dropped, as a
// return, break or continue in the finally leaves instead.
void leave_running_finally(intercode_node *node, script_context *context);

// Leaves the running function with the value: the statements on the way
// give back what they keep, and a finally on the way runs first.
void finish_return(js_value *value, script_context *context);

double negate_number(double x);
// A float beyond the ordinary range becomes the matching infinity.
double clamp_to_infinity(double x);
double remainder_of(double l, double r);

#endif
