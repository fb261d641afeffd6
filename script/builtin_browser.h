// Scripts' view of the browser: the window, document, history and form
// methods, the members the browser computes on every read, the objects made
// afresh on each read, and what an assignment to such a member does.
#ifndef ZIVRA_SCRIPT_BUILTIN_BROWSER_H
#define ZIVRA_SCRIPT_BUILTIN_BROWSER_H

#include "script/builtin_objects.h"

// Runs one of the window, document, history, navigator and form methods;
// false when the number is none of them.
bool run_browser_method(int number, builtin_call *call);

// The value of a member the browser computes; false when the number has no
// read (the caller then gives undefined).
bool read_browser_property(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context);

// Makes the object of the element (its id as scripts name it) that a
// handler belongs to, and lets `this` name it outside functions until
// release_handler_object; an id of no element changes nothing.
void bind_handler_object(script_context *context, int32_t element_id);

// The assigned value converted without consuming it.  The text is a
// debug-allocator block the receiver takes over, or none.
char *assigned_value_to_text(int32_t tag, intptr_t word, script_context *context);
int32_t assigned_value_to_int(int32_t tag, intptr_t word, script_context *context);
int assigned_value_to_bool(int32_t tag, intptr_t word, script_context *context);
double assigned_value_to_number(int32_t tag, intptr_t word, script_context *context);

#endif
