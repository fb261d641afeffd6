// The opcode handlers: each a small state machine over its node's step
// state, following the interpreter's step contract.
#ifndef ZIVRA_SCRIPT_OPCODE_HANDLERS_H
#define ZIVRA_SCRIPT_OPCODE_HANDLERS_H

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

#endif
