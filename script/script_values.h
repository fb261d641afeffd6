// Script values: the value stack, releasing and copying values, the finite
// sentinels that stand for NaN and the infinities, and the conversions
// between kinds that every operator shares.
#ifndef ZIVRA_SCRIPT_SCRIPT_VALUES_H
#define ZIVRA_SCRIPT_SCRIPT_VALUES_H

#include <limits>

#include "script/script_context.h"

constexpr double js_max_number = std::numeric_limits<double>::max();
constexpr double js_min_number = std::numeric_limits<double>::denorm_min();
constexpr double js_pos_infinity = std::numeric_limits<double>::infinity();
constexpr double js_neg_infinity = -std::numeric_limits<double>::infinity();
constexpr double js_nan = std::numeric_limits<double>::quiet_NaN();

inline int32_t value_int(const js_value *v) { return static_cast<int32_t>(v->word0); }
inline double *value_double(const js_value *v) { return reinterpret_cast<double *>(v->word0); }
inline char *value_text(const js_value *v) { return reinterpret_cast<char *>(v->word0); }
// The length of a string value's text, NUL bytes included.
inline size_t value_text_length(const js_value *v) { return js_text_length(value_text(v)); }
// Two engine texts in byte order, NUL bytes included: below, at or above 0.
int compare_texts(const char *a, const char *b);
template <typename T> inline T *word_pointer(intptr_t w) { return reinterpret_cast<T *>(w); }
inline intptr_t pointer_word(const void *p) { return reinterpret_cast<intptr_t>(p); }

js_value *new_value(int32_t tag, intptr_t word0);
js_value *new_int_value(int32_t n);
js_value *new_float_value(double d);
// Takes the text (an engine allocation).
js_value *new_string_value(char *text);
double *new_double(double d);

void (push_value)(js_value *value, script_context *context, const char *file, int line);
js_value *(pop_value)(script_context *context, const char *file, int line);
// The source file's base name, found while compiling: the marks are made
// on every push and pop.
consteval const char *source_base_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/') base = p + 1;
    return base;
}
#define push_value(v, c) (push_value)((v), (c), source_base_name(__FILE__), __LINE__)
#define pop_value(c) (pop_value)((c), source_base_name(__FILE__), __LINE__)

void free_value(js_value *value, script_context *context);
void deref_variable(js_variable *variable, js_value *value, script_context *context);
// The same read, leaving a member of a number or string to the reference
// that still holds it (an assignment that reads its target first).
void read_variable(js_variable *variable, js_value *value, script_context *context);
void clear_variable(js_variable *variable, script_context *context);
void queue_space_deletion(addrspace *space, script_context *context);
// True while a value on the stack, or a running for-in loop, refers to the
// space or to one of its variables.
bool stacks_refer_into(const addrspace *space, script_context *context);
// Whether the variable is a member of a space that waits for deletion.
bool in_queued_space(const js_variable *variable, const script_context *context);

double number_add(double a, double b);
double number_multiply(double a, double b);
double number_reciprocal(double x);
// Toward zero, saturating at the ends of the integers; NaN is 0.
int32_t truncate_to_int(double x);
// The 32-bit integer the bit operators work on: the whole part modulo 2^32.
int32_t to_int32(double x);
uint32_t to_uint32(double x);
// An integer value when the number is one that fits, else a float.
js_value *new_number_value(double d);
// The shortest text that reads back as the same number.
char *number_to_text(double d);
// The number a text stands for, NaN when it stands for none.
double text_to_number(const char *text);
double text_to_number(const char *text, size_t length);
// Whether the name is an array index: a number 0 .. 4294967294 written in
// decimal without a sign or leading zeros; a name beyond is a plain member.
bool array_index_of(const char *name, size_t length, uint32_t *index);

int32_t value_to_int(js_value *value, script_context *context);
double value_to_float(js_value *value, script_context *context);
char *value_to_string(js_value *value, script_context *context);
int value_to_bool(js_value *value, script_context *context);
int32_t var_to_int(js_variable *variable, script_context *context);
double var_to_float(js_variable *variable, script_context *context);

int compare_case_value(js_value *case_value, js_value *switch_value, script_context *context);
int match_case_value(js_value *case_value, js_value *switch_value, script_context *context);

#endif
