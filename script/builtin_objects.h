// The built-in objects of every script context: their registration, the
// numbered built-in functions and the frame they run in, and the reads and
// writes of the numbered internal properties.
#ifndef ZIVRA_SCRIPT_BUILTIN_OBJECTS_H
#define ZIVRA_SCRIPT_BUILTIN_OBJECTS_H

#include "script/builtin_timers.h"
#include "script/script_context.h"

// A request to the browser while the script waits; which words own texts
// depends on the kind (2 and 5: second, 3: third, 4: both).
struct upcall_record {
    intptr_t first, second, third, fourth;
};

// Name keys of the members that plain values (strings, numbers) answer to.
// Every context enters these names first and in the same order, so the keys
// are the same in all of them.
struct kept_name_keys {
    int32_t to_string, value_of, min_value, max_value, nan, string_length, indexof, last_indexof, char_code_at,
        from_char_code, substring, substr, char_at, to_lower_case, to_upper_case, replace, split, parse, utc;
    int32_t array_length;
};
extern kept_name_keys kept_keys;

// The toString kinds that this side of the engine hands out.
enum {
    TOSTRING_OBJECT = 0,
    TOSTRING_DOCUMENT = 1,
    TOSTRING_MATH = 2,
    TOSTRING_WINDOW = 3,
    TOSTRING_NAVIGATOR = 5,
    // A link: its address (the member's third word is its document's id).
    TOSTRING_LINK = 26,
};

void register_global_builtins(script_context *context);
void register_document_object(script_context *context, int32_t document_id);
// False when the body stopped part way to go on in the next slice: the call
// then leaves no result and stays the current node, with a placeholder for
// its argument list on the stack, for the caller to dispatch again.
bool call_internal_function(script_context *context, int number, js_variable *variable);
void get_var_value(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context);
void set_var_value(js_variable *variable, int32_t tag, intptr_t value, script_context *context);
void kill_internal_property(js_variable *variable);

// One call of a built-in function: its argument list, the variable that was
// called and the result the body chooses (undefined unless it sets one).
struct builtin_call {
    script_context *context;
    js_value *arguments;
    js_variable *function;
    int32_t tag;
    intptr_t word;
    // Set by a body that stopped part way for the next slice or to have a
    // script function run (context->pending_builtin holds its place).
    bool suspended;
    // The place where this call stopped before, when it goes on now.
    builtin_progress *progress;
};

// The next argument, or a new undefined value when none is left.
js_value *take_argument(js_value **slot);
// The script function that converts the value to text when it is an object
// with a toString of its own; none for every other value.
intercode_node *own_to_string(const js_value *value, addrspace **object);
// Asks for the function to run on the object as the run's next steps: the
// built-in stops, to go on with the function's value in progress->answer.
// The progress is the call's own (made when there is none).
void wait_for_function(builtin_call *call, intercode_node *function, addrspace *object);
// The first argument as text, for a built-in that converts it before
// anything else.  An object's own toString runs as the run's steps: false
// then, and the built-in, called again once it has returned, gets its
// value here, with the other arguments as they were.
bool first_argument_text(builtin_call *call, char **text);

void set_result(builtin_call *call, int32_t tag, intptr_t word);
void set_int_result(builtin_call *call, int32_t n);
void set_float_result(builtin_call *call, double d);
// Takes the text (an engine allocation).
void set_string_result(builtin_call *call, char *text);
void set_text_result(builtin_call *call, const char *text);

// A float result kept within the sentinels: NaN stays, beyond the largest
// number it becomes an infinity.
double clamp_to_sentinels(double d);

int current_source_line(script_context *context);

// Making a script object: a new space, current while its members are made,
// with its parent-list member in place.
addrspace *begin_new_object(script_context *context);
void end_new_object(addrspace *object, script_context *context);
// Gives the variable the value (loaded first when it is a reference); the
// variable takes over what the value owns, and an object learns of its new
// referrer.  The value's record is released.
void store_element_value(js_variable *element, js_value *value, script_context *context);
// The array's element of that index, made undefined when there is none.
js_variable *array_element(addrspace *array, int32_t index, script_context *context);
// Gives an array's length member a new length; the elements at or beyond a
// shorter one become undefined.  A collection of the browser keeps its
// elements.
void assign_array_length(js_variable *length, double given, script_context *context);
// The array as its toString gives it when a value is converted: its
// elements as texts, joined with commas, all in one step.
char *array_text(addrspace *array, script_context *context);
// Adds the members every array has after its elements: "length", the
// methods and toString.
void add_array_members(addrspace *array, int32_t length, bool with_shift, script_context *context);
js_variable *add_builtin_member(const char *name, int number, intptr_t second, script_context *context);
js_variable *add_property_member(const char *name, int number, int32_t object_id, intptr_t second,
                                 script_context *context);

#endif
