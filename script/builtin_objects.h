// What the engine needs of the built-in objects: their registration in a
// new context, built-in functions, internal properties, the completion call
// and the requests that scripts hand to the browser.
#ifndef ZIVRA_SCRIPT_BUILTIN_OBJECTS_H
#define ZIVRA_SCRIPT_BUILTIN_OBJECTS_H

#include "script/script_context.h"

// A request to the browser while the script waits; which words own texts
// depends on the kind (2 and 5: second, 3: third, 4: both).
struct upcall_record {
    intptr_t first, second, third;
};

void register_global_builtins(script_context *context);
void js_schedule_completion(script_context *context);
void call_internal_function(script_context *context, int number, js_variable *variable);
void get_var_value(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context);
void set_var_value(js_variable *variable, int32_t tag, intptr_t value, script_context *context);
void kill_internal_property(js_variable *variable);

#endif
