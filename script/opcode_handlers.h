// The opcode handlers: each a small state machine over its node's step
// state, following the interpreter's step contract.
#ifndef ZIVRA_SCRIPT_OPCODE_HANDLERS_H
#define ZIVRA_SCRIPT_OPCODE_HANDLERS_H

// Runs script nodes step by step, with the node, its operands and its result all reached through
// the one context argument. In the call handlers, the node's step records where to go on after a
// child has run, and values pass between nodes on the context's value stack. A finished node goes
// back to step 0, since the same node runs again in a loop or a recursive call.
struct script_context;

// Sequences: a program, a statement list, a comma expression, try.
void handle_program(script_context *context);

// Literals.
void handle_number(script_context *context);
void handle_string(script_context *context);
void handle_true(script_context *context);
void handle_false(script_context *context);
void handle_null(script_context *context);
void handle_this(script_context *context);

// Arithmetic, bitwise and shift operators.
void handle_plus(script_context *context);
void handle_minus(script_context *context);
void handle_modulo(script_context *context);
void handle_bitand(script_context *context);
void handle_bitor(script_context *context);
void handle_shl(script_context *context);
void handle_shr(script_context *context);
void handle_shrshrshr(script_context *context);

// Comparisons, logic and if.
void handle_equal(script_context *context);
void handle_notassign(script_context *context);
void handle_lt(script_context *context);
void handle_le(script_context *context);
void handle_gt(script_context *context);
void handle_ge(script_context *context);
void handle_logand(script_context *context);
void handle_logor(script_context *context);
void handle_not(script_context *context);
void handle_myif(script_context *context);

// Assignment and delete.
void handle_assign(script_context *context);
void handle_localassign(script_context *context);
void handle_delete(script_context *context);

// Compound assignments and increments.
void handle_andassign(script_context *context);
void handle_orassign(script_context *context);
void handle_xorassign(script_context *context);
void handle_shlshleq(script_context *context);
void handle_shrshreq(script_context *context);
void handle_threerighteq(script_context *context);
void handle_unassign(script_context *context);
void handle_mulassign(script_context *context);
void handle_divassign(script_context *context);
void handle_modassign(script_context *context);
void handle_plusassign(script_context *context);
void handle_incpref(script_context *context);
void handle_decpref(script_context *context);
void handle_incpost(script_context *context);
void handle_decpost(script_context *context);

// Further operators.
void handle_xor(script_context *context);
void handle_multiply(script_context *context);
void handle_divide(script_context *context);
void handle_complement(script_context *context);
void handle_zaporne(script_context *context);

// Names, members and elements.
void handle_identifier(script_context *context);
void handle_var(script_context *context);
void handle_variable(script_context *context);
void handle_thisccall(script_context *context);
void handle_member(script_context *context);
void handle_array(script_context *context);
void handle_mytypeof(script_context *context);
void handle_myvoid(script_context *context);

// Functions and calls.
void handle_funkce(script_context *context);
// Arguments are evaluated before the callee, so the callee is popped first and the arguments stay
// on the stack for the function's definition node, entered at CALL_ENTER. A built-in that needs a
// script function has its callee pushed back, so the call can resume.
void handle_functioncall(script_context *context);
// Enters a script function at CONSTRUCT_ENTER, which gives the body a fresh object as `this`; a
// built-in goes through handle_functioncall instead.
void handle_new(script_context *context);
// Pops right before left, as the right operand was pushed last, and links both values into one
// cell without copying them.
void handle_parametry(script_context *context);
// Dereferences the value before unwinding, while the variable it may refer to still exists; with
// no operand it returns undefined.
void handle_vrat(script_context *context);
// Builds nothing: it records a fatal error and aborts the script.
void handle_conscall(script_context *context);
void handle_unused_call(script_context *context);

// Statements and control flow.
void handle_mywhile(script_context *context);
void handle_dowhile(script_context *context);
void handle_for1(script_context *context);
void handle_for_in(script_context *context);
void handle_unsupported_for(script_context *context);
void handle_continue(script_context *context);
void handle_break(script_context *context);
void handle_with(script_context *context);
// The discriminant stays on the value stack while the body runs, so finish_return has to pop it
// when a return leaves early.
void handle_myswitch(script_context *context);
void handle_mycasecmp(script_context *context);
// A return from the body or the catch runs the finally first, with the returned value kept beneath
// the finally's own.
void handle_try(script_context *context);
void handle_throw(script_context *context);
void handle_catch(script_context *context);

#endif
