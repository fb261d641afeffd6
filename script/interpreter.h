// The step interpreter: the control stack, one node step, the run loop in
// time slices on 1 ms timers, run-time errors and the debug record.
#ifndef ZIVRA_SCRIPT_INTERPRETER_H
#define ZIVRA_SCRIPT_INTERPRETER_H

#include "script/script_context.h"

extern int result_flag;
extern int script_interrupt;
// The message of the run-time error that stopped a script last.
extern const char *last_runtime_error;

void push_control(intercode_node *node, script_context *context);
// Runs a script function to its end from inside a built-in (a sort's
// comparison, an object's own toString) on the object `self` (none: the
// current scope's outermost); takes the argument list (null for none).
// Gives its result, or null when the script was stopped meanwhile.
js_value *call_script_function(js_variable *function, js_value *arguments, addrspace *self, script_context *context);
// The same for a parsed program, in the current scope (eval).
js_value *run_program_now(intercode_node *program, script_context *context);
intercode_node *pop_control(script_context *context);
// Throws on, from the step just done, a value that left a function run to
// its end inside that step (context->pending_rethrow).
void throw_escaped_value(script_context *context);
void interpreter_step(script_context *context);
void run_script_slice(void *tick);
// For built-ins that walk long arrays: true once the running slice has had
// its time, checked every so many elements.  The slice then ends after the
// step, and the built-in goes on in the next one.
bool script_slice_used_up(void);
// Stops the script with the error; setTimeout's pending code still runs.
void runtime_error_abort(const char *message, script_context *context);
// The error "Too many timers", which frees every slot, setTimeout's too,
// so that the frame can still learn that the run has ended.
void abort_for_timers(script_context *context);
void script_debug_record(const char *message, script_context *context);
// For engine states that a sound run never reaches: the debug record, then
// the script stops with the message as a run-time error; the browser goes
// on.  The caller returns at once, touching nothing the state put in doubt.
// Without a context the error goes to the script whose step is running.
void script_fatal(const char *message, script_context *context);
// The debug record alone, for the same context.
void script_fatal_record(const char *message, script_context *context);
// A node met in a step state its handler does not have (script_fatal).
void report_bad_step(const char *handler, script_context *context);

// Arms a run slice in the context's lowest free timer slot; 0 when every
// slot is taken.
int arm_script_slice(script_context *context);
// The source line with that number (from 0), a new debug-allocator text,
// shortened to 256 characters, stripped of control characters and converted
// for the owner's terminal.
char *script_source_line_for_display(script_context *context, int line);

#endif
