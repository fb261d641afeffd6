// The bodies of the built-in functions that work inside the engine alone:
// global conversions, Math, the constructors and Date, string and array
// methods, toString, eval and md5.  The call frame dispatches to them.
#ifndef ZIVRA_SCRIPT_BUILTIN_FUNCTIONS_H
#define ZIVRA_SCRIPT_BUILTIN_FUNCTIONS_H

#include <cstdint>

struct builtin_call;
struct js_value;
struct js_variable;
struct script_context;

// Global functions.
void builtin_parse_int(builtin_call *call);
void builtin_parse_float(builtin_call *call);
void builtin_escape(builtin_call *call);
void builtin_unescape(builtin_call *call);
void builtin_is_nan(builtin_call *call);
void builtin_get_element_by_id(builtin_call *call);

// Math: the functions 4 to 20 and floor (210).
void builtin_math(int number, builtin_call *call);

// Constructors and Date.
void builtin_array(builtin_call *call);
void builtin_boolean(builtin_call *call);
void builtin_number(builtin_call *call);
void builtin_string(builtin_call *call);
void builtin_image(builtin_call *call);
void builtin_date(builtin_call *call);
void builtin_date_member(int number, builtin_call *call);
// The time of the Date whose member that is, in milliseconds.
double date_value_of(js_variable *member);
// Date.parse of the text (which is released) and Date.UTC of the arguments.
double date_text_ms(char *text, script_context *context);
double date_utc_ms(js_value **arguments, script_context *context);

// Arrays and plain values.
void builtin_array_join(builtin_call *call);
void builtin_array_reverse(builtin_call *call);
void builtin_array_sort(builtin_call *call);
void builtin_object(builtin_call *call);
void builtin_array_shift(builtin_call *call);
void builtin_array_unshift(builtin_call *call);
void builtin_value_method(builtin_call *call);
// The engine has no regular expressions: a fixed answer, as a new string.
char *pattern_replace(const char *pattern, const char *replacement, const char *subject);

// toString, eval and md5.
void builtin_to_string(builtin_call *call);
// What the built-in toString of that kind of object gives, as a new engine
// text; null when the browser has no location to give.
char *builtin_to_string_text(intptr_t kind, script_context *context);
// What the built-in toString member gives for the object it belongs to.
char *builtin_member_to_string(const js_variable *to_string, script_context *context);
void builtin_eval(builtin_call *call);
void builtin_md5(builtin_call *call);

// The generator behind Math.random, one for the whole program.
void seed_random(uint32_t a, uint32_t b, uint32_t c);
uint32_t next_random(void);

#endif
