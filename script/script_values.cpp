// Values, the value stack and conversions.
#include "script/script_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/options.h"
#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/opcode_steps.h"
#include "script/script_run.h"

// Makes, stacks, reads, frees and converts the values the interpreter works on. A value's tag
// tells how its word0 is read: as a plain number or as a pointer to a double, a text, a variable
// or an object's space. The value_to_ conversions consume the value they are given, while the
// var_to_ ones read a variable in place. Objects convert through their valueOf and toString
// members, which may run script and re-enter the same conversions, so a counter in the context
// bounds the nesting. A space that loses its last referrer while still in use goes into the
// context's deletion queue instead of being cleared at once.
static const char native_function_text[] = "function f(){ [native code] }";
static const char script_function_text[] = "function f(){ alert('Not implemented yet!'); }";
// Counts conversions entered with none finished in between, since a finished one sets the counter
// back to 0. From 0, 51 can nest and the next is refused.
constexpr int valueof_depth_limit = 51;

// The caller owns the record. For a float or string tag it owns what word0 points to as well,
// because free_value releases both.
js_value *new_value(int32_t tag, intptr_t word0) {
    js_value *v = js_new(js_value);
    v->tag = tag;
    v->word0 = word0;
    return v;
}

js_value *new_int_value(int32_t n) { return new_value(JS_INT, n); }

// Numbers that are no int live in a block of their own, since a word need not be wide enough for a
// double. free_value and clear_variable give the block back with js_mem_free.
double *new_double(double d) {
    double *p = static_cast<double *>(js_mem_alloc(sizeof(double)));
    *p = d;
    return p;
}

js_value *new_float_value(double d) { return new_value(JS_FLOAT, pointer_word(new_double(d))); }
// Takes over the text rather than copying it, so it must be a block that js_mem_free can release;
// a literal has to go through copy_engine_text first.
js_value *new_string_value(char *text) { return new_value(JS_STRING, pointer_word(text)); }

// Stops at the first NUL, which suits literals and formatted numbers. Script strings may hold a
// NUL and are copied with js_duplicate_text instead.
static char *copy_engine_text(const char *text) { return js_copy_text(text, strlen(text)); }

// Runs on every push and pop: the mark keeps the caller's file name (its
// base name, a static text) and line, copying nothing.
static void mark_position(js_value *value, const char *file, int line) {
    // The block header sits js_block_header bytes before the record, so the value has to be a
    // block of the script allocator, not a local or static record.
    dbg_set_mark(reinterpret_cast<char *>(value) - js_block_header, file, line);
}

// The stack is linked through the values' own next fields, so a value can be on it only once;
// pushing it again would turn the list into a loop. The parentheses round the name keep a
// function-like macro of the same name from expanding here.
void(push_value)(js_value *value, script_context *context, const char *file, int line) {
    mark_position(value, file, line);
    value->next = context->value_stack;
    context->value_stack = value;
}

// Hands the top value to the caller, who must free or push it. An empty stack gives null, which
// callers have to expect.
js_value *(pop_value)(script_context *context, const char *file, int line) {
    js_value *value = context->value_stack;
    if (!value) return nullptr;
    context->value_stack = value->next;
    // A popped value must not lead back into the stack, or code that treats it as a list would
    // walk on into values it does not own.
    value->next = nullptr;
    mark_position(value, file, line);
    return value;
}

// Marks a variable made for a single read: no space holds it, and its second word owns a value.
// Whoever reads or drops the reference must release it.
static bool is_temporary(const js_variable *v) {
    return (v->tag == JS_BUILTIN || v->tag == JS_PROPERTY) && v->value == 203;
}

static void free_temporary(js_variable *v, script_context *context) {
    if (js_value *held = word_pointer<js_value>(v->second)) free_value(held, context);
    js_mem_free(v);
}

// A space has at most one entry, found again through space->queued. A repeated request only lowers
// the depth: queued at call depth 3 and again at 1 it becomes 1, while a later request at 5
// changes nothing.
void queue_space_deletion(addrspace *space, script_context *context) {
    if (deletion_entry *e = space->queued) {
        if (context->call_depth < e->depth) e->depth = context->call_depth;
        return;
    }
    deletion_entry *e = js_new(deletion_entry);
    e->space = space;
    e->depth = context->call_depth;
    e->next = context->deletion_queue;
    context->deletion_queue = e;
    space->queued = e;
}

// Releases the record and what it owns. Doubles and texts are owned; a variable reference is not,
// unless the variable is temporary; objects are shared and are decided by their list of referrers.
void free_value(js_value *value, script_context *context) {
    switch (value->tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_NULL:
    case JS_BOOL:
    case JS_FUNCTION:
    case JS_BUILTIN:
    case JS_PROPERTY: break;
    case JS_FLOAT:
    case JS_STRING:
    case JS_STRING2: js_mem_free(word_pointer<void>(value->word0)); break;
    case JS_VARREF: {
        js_variable *v = word_pointer<js_variable>(value->word0);
        if (!v)
            script_fatal("Killing null variable!\n", context);
        else if (is_temporary(v))
            free_temporary(v, context);
        break;
    }
    // Returns at once so that the js_mem_free at the end is not run on this record as well:
    // releasing the cells is left to free_value_list.
    case JS_ARGCELL: free_value_list(value, context); return;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        addrspace *space = word_pointer<addrspace>(value->word0);
        // A saved scope chain link may be the end of the chain.
        if (!space) break;
        // The holder's value is the list of variables that refer to the space; values are not in
        // it. So an empty list means that this value may have been the last use, and the space is
        // queued rather than cleared, because other values may still name it.
        js_variable *holder = parlist_holder(space, context);
        if (!holder)
            script_fatal("Internal: Parentlist corrupted!\n", context);
        else if (!holder->value)
            queue_space_deletion(space, context);
        break;
    }
    default: script_fatal("Error! Rusim divny typ!\n", context);
    }
    js_mem_free(value);
}

// Overwrites the record without releasing what it held, so the value must own nothing on entry: a
// fresh undefined value or a reference will do.
void read_variable(js_variable *variable, js_value *value, script_context *context) {
    value->tag = variable->tag;
    value->word1 = 0;
    switch (variable->tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_NULL:
    case JS_BOOL:
    case JS_FUNCTION: value->word0 = variable->value; break;
    // Doubles and texts are duplicated so that the variable can be changed or cleared while the
    // value is in use, and each side frees its own block.
    case JS_FLOAT: value->word0 = pointer_word(new_double(*word_pointer<double>(variable->value))); break;
    case JS_STRING:
    case JS_STRING2: value->word0 = pointer_word(js_duplicate_text(word_pointer<char>(variable->value))); break;
    // A built-in function read as a value becomes a string of its source text; the number that
    // identifies the function does not reach the value.
    case JS_BUILTIN:
        value->tag = JS_STRING;
        value->word0 = pointer_word(copy_engine_text(native_function_text));
        break;
    // Variables hold objects under one tag and values read from them carry another. The space
    // itself is shared, and the reader is not added to its list of referrers.
    case JS_OBJECT_HELD:
        value->tag = JS_OBJECT;
        value->word0 = variable->value;
        break;
    case JS_ARRAY: value->word0 = variable->value; break;
    // The content of a property is worked out when it is read, so both the tag and the word come
    // from get_var_value.
    case JS_PROPERTY: {
        int32_t tag;
        intptr_t word;
        get_var_value(variable, &tag, &word, context);
        value->tag = tag;
        value->word0 = word;
        break;
    }
    default:
        script_fatal("Error! Tahle konverze jeste nefunguje!\n", context);
        value->tag = JS_UNDEFINED;
        value->word0 = 0;
    }
}

// The variable may be gone on return, so callers must not touch it again. The value is filled
// first because the temporary variable owns the data being read.
void deref_variable(js_variable *variable, js_value *value, script_context *context) {
    read_variable(variable, value, context);
    // The reference was the only way to a member of a number or string.
    if (is_temporary(variable)) free_temporary(variable, context);
}

static bool variable_in_space(const js_variable *variable, const addrspace *space) {
    return space_holds_variable(const_cast<addrspace *>(space), variable);
}

// Tells whether a value names the space itself or a variable inside it. Both words of an argument
// cell are values and are followed in turn; a null word ends the recursion.
static bool value_refers_into(const js_value *value, const addrspace *space) {
    if (!value) return false;
    switch (value->tag) {
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: return word_pointer<addrspace>(value->word0) == space;
    case JS_VARREF: return variable_in_space(word_pointer<js_variable>(value->word0), space);
    case JS_ARGCELL:
        return value_refers_into(word_pointer<js_value>(value->word0), space) ||
               value_refers_into(word_pointer<js_value>(value->word1), space);
    default: return false;
    }
}

// A variable here still exists, but its space is due to be cleared. Entries without a space are
// passed over.
bool in_queued_space(const js_variable *variable, const script_context *context) {
    for (const deletion_entry *e = context->deletion_queue; e; e = e->next)
        if (e->space && variable_in_space(variable, e->space)) return true;
    return false;
}

// The call space a saved call-scope link names: a running call, whose
// `this` is in use as long as the call runs.
static const addrspace *saved_call_scope(const js_value *v) {
    return v->tag == JS_OBJECT && v->word1 == LINK_CALL_SCOPE ? word_pointer<addrspace>(v->word0) : nullptr;
}

// Built-ins that are still running are linked through outer, so one called from within another is
// checked along with it.
static bool builtins_refer_into(const addrspace *space, script_context *context) {
    for (const builtin_progress *p = context->pending_builtin; p; p = p->outer)
        if (p->call_self == space || p->array == space || value_refers_into(p->value, space) ||
            value_refers_into(p->call_arguments, space) || value_refers_into(p->answer, space))
            return true;
    return false;
}

// True means that the space must not be cleared yet. Every place where running code keeps a space
// or a variable of one has to be searched here: a place left out would let clear_variable free an
// object that is still in use.
bool stacks_refer_into(const addrspace *space, script_context *context) {
    for (js_value *v = context->value_stack; v; v = v->next) {
        if (value_refers_into(v, space)) return true;
        if (const addrspace *call = saved_call_scope(v); call && call->this_object == space) return true;
    }
    // The scopes in use, and the objects the calls among them run on.
    for (const addrspace *s = context->current_scope; s; s = enclosing_scope(s))
        if (s == space || s->this_object == space) return true;
    // The running call is tested on its own, since the walk above covers only the current scope
    // and those enclosing it.
    if (const addrspace *call = context->call_scope; call && (call == space || call->this_object == space))
        return true;
    if (value_refers_into(context->escaped_throw, space) || value_refers_into(context->pending_rethrow, space))
        return true;
    if (builtins_refer_into(space, context)) return true;
    // A for-in loop's variable lives in some space too.
    for (control_frame *f = context->control_stack; f; f = f->next)
        if (f->node->opcode == 76 && f->word5 && variable_in_space(word_pointer<js_variable>(f->word5), space))
            return true;
    // The node being run is tested in addition to those on the control stack, so a loop that is
    // just being stepped keeps its variable's space as well.
    intercode_node *node = context->current_node;
    return node && node->opcode == 76 && node->word5 &&
           variable_in_space(word_pointer<js_variable>(node->word5), space);
}

// Releases what the variable holds and leaves it undefined; the variable's own record stays with
// its owner.
void clear_variable(js_variable *variable, script_context *context) {
    switch (variable->tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_NULL:
    case JS_BOOL:
    case JS_FUNCTION:
    case JS_BUILTIN: break;
    case JS_FLOAT:
    case JS_STRING:
    case JS_STRING2: js_mem_free(word_pointer<void>(variable->value)); break;
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        addrspace *space = word_pointer<addrspace>(variable->value);
        js_variable *holder = parlist_holder(space, context);
        // Without a holder there is no list to take the variable from, so the space is left alone
        // and the variable just becomes undefined.
        if (!holder) {
            script_fatal("Internal: Parent list corrupted!!\n", context);
            break;
        }
        parlist *list = word_pointer<parlist>(holder->value);
        // A member that is the object's own last referrer is freed with it
        // otherwise, before its caller is done with it.
        if (list && !list->next && context && (stacks_refer_into(space, context) || variable_in_space(variable, space))) {
            // The running expression or call still uses it: it goes at a
            // later statement's end, once nothing does.
            delete_from_parlist(variable, holder);
            queue_space_deletion(space, context);
        } else if (!list || !list->next) {
            // Made undefined before the space is cleared, so whatever reaches this variable during
            // the clearing finds no reference to a space that is going away.
            variable->tag = JS_UNDEFINED;
            variable->value = 0;
            clear_addrspace(space, context, 0);
        } else {
            // Other variables still refer to the space, so only this one is taken off the list and
            // the object lives on.
            delete_from_parlist(variable, holder);
        }
        break;
    }
    case JS_PROPERTY: kill_internal_property(variable); break;
    default: script_fatal("Aiee! Unknown variable type!\n", context);
    }
    variable->tag = JS_UNDEFINED;
    variable->value = 0;
}

double number_add(double a, double b) { return a + b; }
double number_multiply(double a, double b) { return a * b; }
// Zero needs no test, as the floating-point division gives Infinity for 0 and -Infinity for -0.
double number_reciprocal(double x) { return 1 / x; }

// Saturates where to_int32 wraps: 3000000000 gives 2147483647, -3.7 gives -3 and NaN gives 0. The
// bounds come before the cast because converting a double outside the int range is undefined
// behaviour.
int32_t truncate_to_int(double x) {
    if (std::isnan(x)) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

// Takes the whole part modulo 2 to the 32nd, so 4294967301 gives 5. Infinities and NaN give 0.
uint32_t to_uint32(double x) {
    if (!std::isfinite(x)) return 0;
    double m = std::fmod(std::trunc(x), 4294967296.0);
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into range: -1
    // becomes 4294967295, which to_int32 turns back into -1.
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

int32_t to_int32(double x) { return static_cast<int32_t>(to_uint32(x)); }

// Prefers the int form: 3.0 becomes an int, 2147483648 stays a float. The range tests come first
// because they guard the cast, and NaN fails them. Negative zero stays a float because an int has
// no sign for zero.
js_value *new_number_value(double d) {
    if (d >= -2147483648.0 && d <= 2147483647.0 && d == static_cast<double>(static_cast<int32_t>(d)) &&
        !(d == 0 && std::signbit(d)))
        return new_int_value(static_cast<int32_t>(d));
    return new_float_value(d);
}

// With enable_all_conversions set this does nothing, so callers cannot count on it to stop them:
// they go on to give a result of their own.
static void conversion_error(const char *message, script_context *context) {
    if (!enable_all_conversions) runtime_error_abort(message, context);
}

static int current_line(script_context *context) {
    return context->current_node ? context->current_node->line : 0;
}

static bool is_space_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

double text_to_number(const char *text) { return text_to_number(text, strlen(text)); }

// Blank text is 0, and anything that is not wholly a number is NaN: " 0x1F " gives 31 and "5."
// gives 5, while "1e", "." and "12px" give NaN.
double text_to_number(const char *text, size_t length) {
    const char *p = text, *end = text + length;
    while (p < end && is_space_char(*p)) p++;
    while (end > p && is_space_char(end[-1])) end--;
    if (p == end) return 0;
    // The copy ends in a NUL, which strtod needs and the given range need not have.
    std::string t(p, end);
    // Hexadecimal takes no sign: "-0x10" goes on to the decimal part, stops at the x and gives
    // NaN. A bare "0x" is too short for this branch and ends the same way.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        double v = 0;
        for (size_t i = 2; i < t.size(); i++) {
            char c = t[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return js_nan;
            // Summed in a double, so long literals lose low digits instead of overflowing.
            v = v * 16 + d;
        }
        return v;
    }
    size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    if (t.compare(i, std::string::npos, "Infinity") == 0) return negative ? js_neg_infinity : js_pos_infinity;
    // Only a decimal literal: strtod alone would also take "inf", "nan" and
    // hexadecimal fractions.
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, digits++;
    if (i < t.size() && t[i] == '.') {
        i++;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, digits++;
    }
    // Digits on either side of the point will do, but there must be at least one; this turns away
    // ".", "+" and plain words.
    if (!digits) return js_nan;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
        size_t exponent_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, exponent_digits++;
        if (!exponent_digits) return js_nan;
    }
    if (i != t.size()) return js_nan;
    return strtod(t.c_str(), nullptr);
}

// Accepts only the canonical spelling of an index, so "7" is one and "07" stays an ordinary name.
// Ten digits are enough for the largest index and cannot overflow the 64-bit sum. *index is
// written only on success.
bool array_index_of(const char *name, size_t length, uint32_t *index) {
    if (!length || length > 10 || (name[0] == '0' && length > 1)) return false;
    uint64_t n = 0;
    for (size_t i = 0; i < length; i++) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    // The largest index is 4294967294, one less than the largest 32-bit number, so that an array's
    // length, one more than its last index, still fits in 32 bits.
    if (n > 4294967294u) return false;
    *index = static_cast<uint32_t>(n);
    return true;
}

// A string value's text as a number; a NUL inside is no part of a number.
static double engine_text_number(const char *text) { return text_to_number(text, js_text_length(text)); }
static int32_t text_to_int(const char *text) { return truncate_to_int(engine_text_number(text)); }

// Only the sign of the result counts. Bytes are compared by length, so a NUL takes part like any
// other, and a text that begins another comes first: "ab" is less than "abc".
int compare_texts(const char *a, const char *b) {
    size_t la = js_text_length(a), lb = js_text_length(b);
    int r = memcmp(a, b, std::min(la, lb));
    if (r) return r;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Runs a nested valueOf or toString conversion unless the nesting is too
// deep; false when the limit stops it.
static bool enter_nested_conversion(script_context *context) {
    if (context->valueof_depth < valueof_depth_limit) {
        context->valueof_depth++;
        return true;
    }
    conversion_error("Too deep structure by valueOf!", context);
    // Starts the count afresh, since a caller that gets false returns its fallback without
    // resetting the counter.
    context->valueof_depth = 0;
    return false;
}

// A script object's member that it does not have reads as undefined, and
// is not made: converting an object leaves it as it was.
static js_variable *object_member(addrspace *space, const char *name, script_context *context) {
    // An object bound to something of the page is looked up by name through find_var_by_name; the
    // lookup below that avoids making members is for plain script objects.
    if (space->bound_object) return find_var_by_name(name, context->name_table, space, context);
    static js_variable missing;
    // One shared record stands for every missing member. It is reset on each call in case a caller
    // changed it, and the pointer must not be kept past the next call.
    missing = js_variable{};
    // A key of -1 means that the name has no entry in the table, so there is nothing to search the
    // space for.
    int32_t key = known_name_key(name, context->name_table);
    js_variable *found = key == -1 ? nullptr : find_in_space(key, space, context);
    return found ? found : &missing;
}

// A script function of the object's own, run on the object.
static js_value *run_own_method(js_variable *method, addrspace *space, script_context *context) {
    // Gives the converters a record to consume in any case: a method without a result counts as
    // null, so such a valueOf converts to 0 and such a toString to "null".
    js_value *result = call_script_function(method, nullptr, space, context);
    return result ? result : new_value(JS_NULL, 0);
}

// Tries valueOf as a script function, then as the date built-in, then as a plain member converted
// by var_to_float. So a valueOf member holding 5 gives 5, and an object without one gives NaN. Too
// deep a nesting gives 0.
static double object_to_float(addrspace *space, script_context *context) {
    if (!enter_nested_conversion(context)) return 0;
    js_variable *value_of = object_member(space, "valueOf", context);
    double r;
    if (value_of->tag == JS_FUNCTION)
        r = value_to_float(run_own_method(value_of, space, context), context);
    else if (value_of->tag == JS_BUILTIN && value_of->value == 224)
        r = date_value_of(value_of);
    else
        r = var_to_float(value_of, context);
    context->valueof_depth = 0;
    return r;
}

// Goes by way of the float, so a valueOf giving "12.7" yields 12 and one giving no number yields
// 0.
static int32_t object_to_int(addrspace *space, script_context *context) {
    return truncate_to_int(object_to_float(space, context));
}

// Returns a new text that the caller owns, also when the nesting limit stops the conversion.
static char *object_to_string(addrspace *space, script_context *context) {
    if (!enter_nested_conversion(context)) return copy_engine_text("");
    char *result;
    js_variable *to_string = object_member(space, "toString", context);
    if (to_string->tag == JS_UNDEFINED) {
        // Without a toString, valueOf counts only when it is itself a string; a valueOf function
        // is not called here.
        js_variable *value_of = object_member(space, "valueOf", context);
        if (value_of->tag == JS_STRING || value_of->tag == JS_STRING2)
            result = js_duplicate_text(word_pointer<char>(value_of->value));
        else
            result = copy_engine_text("[object Object]");
    } else if (to_string->tag == JS_FUNCTION) {
        result = value_to_string(run_own_method(to_string, space, context), context);
    } else if (to_string->tag == JS_BUILTIN && to_string->value == 209) {
        // The built-in toString gives what calling it gives, not the text
        // of a built-in function.
        result = builtin_member_to_string(to_string, context);
        if (!result) result = copy_engine_text("");
    } else if (to_string->tag == JS_BUILTIN && to_string->value == 200) {
        result = array_text(word_pointer<addrspace>(to_string->second), context);
    } else {
        // Any other toString member is read into a fresh value, which value_to_string converts and
        // frees, so a toString member holding 5 gives "5".
        js_value *copy = new_value(JS_UNDEFINED, 0);
        deref_variable(to_string, copy, context);
        result = value_to_string(copy, context);
    }
    context->valueof_depth = 0;
    return result;
}

// Leaves the variable as it is, except that a temporary one behind a property is released by the
// read. The value made for a property is freed by value_to_int.
int32_t var_to_int(js_variable *v, script_context *context) {
    switch (v->tag) {
    case JS_UNDEFINED: conversion_error("You use UNDEFINED value!\n", context); return 0;
    case JS_INT: return static_cast<int32_t>(v->value);
    case JS_FLOAT: {
        double d = *word_pointer<double>(v->value);
        // Infinity and NaN held as floats give 0 with a warning, whereas the text "Infinity" goes
        // through text_to_int and saturates at the largest int.
        if (!std::isfinite(d)) {
            show_script_warning("Converting not a number to integer,\nreturning 0!", current_line(context), context);
            return 0;
        }
        return truncate_to_int(d);
    }
    case JS_NULL: return 0;
    case JS_BOOL: return v->value ? 1 : 0;
    case JS_STRING: {
        const char *text = word_pointer<char>(v->value);
        if (!js_text_length(text)) conversion_error("Converting empty string to number!\n", context);
        return text_to_int(text);
    }
    case JS_FUNCTION:
    case JS_BUILTIN: conversion_error("Error converting function -> integer", context); return 0;
    case JS_OBJECT_HELD:
    case JS_ARRAY: return object_to_int(word_pointer<addrspace>(v->value), context);
    case JS_PROPERTY: {
        js_value *read = new_value(JS_UNDEFINED, 0);
        deref_variable(v, read, context);
        return value_to_int(read, context);
    }
    case JS_STRING2: return 0;
    default: script_fatal("Tato konverze jeste neni napsana!\n", context); return 0;
    }
}

double var_to_float(js_variable *v, script_context *context) {
    switch (v->tag) {
    // NaN rather than the 0 that var_to_int gives, because a double can say that there is no
    // number.
    case JS_UNDEFINED: conversion_error("You use UNDEFINED value!\n", context); return js_nan;
    case JS_INT: return static_cast<int32_t>(v->value);
    case JS_FLOAT: return *word_pointer<double>(v->value);
    case JS_NULL: return 0.0;
    case JS_BOOL: return v->value ? 1.0 : 0.0;
    case JS_STRING: {
        const char *text = word_pointer<char>(v->value);
        if (!js_text_length(text)) conversion_error("Converting empty string to number is prohibited!\n", context);
        return engine_text_number(text);
    }
    case JS_FUNCTION:
    case JS_BUILTIN: conversion_error("Error converting function -> number", context); return js_nan;
    case JS_OBJECT_HELD:
    case JS_ARRAY: return object_to_float(word_pointer<addrspace>(v->value), context);
    case JS_PROPERTY: {
        js_value *read = new_value(JS_UNDEFINED, 0);
        deref_variable(v, read, context);
        return value_to_float(read, context);
    }
    case JS_STRING2: return 0.0;
    default: script_fatal("Tato konverze jeste neni napsana!\n", context); return 0.0;
    }
}

// Replaces a reference by the value it names; the reference's record stays.
// Reading a member of a plain value releases its temporary variable.
static void dereference_in_place(js_value *value, script_context *context) {
    // Turns the reference into the value itself, so the free_value that follows releases the copy
    // just read and not the variable. Other tags pass through unchanged.
    if (value->tag != JS_VARREF && value->tag != JS_PROPERTY) return;
    deref_variable(word_pointer<js_variable>(value->word0), value, context);
}

// Consumes the value. An ordinary reference is converted straight from its variable, which spares
// copying a string just to parse it.
int32_t value_to_int(js_value *value, script_context *context) {
    // A temporary member variable is gone once read, so the reference is
    // loaded before the value is released.
    if (value->tag == JS_VARREF && is_temporary(word_pointer<js_variable>(value->word0)))
        dereference_in_place(value, context);
    int32_t r = 0;
    switch (value->tag) {
    case JS_UNDEFINED: conversion_error("You use UNDEFINED value!\n", context); r = 0; break;
    case JS_INT: r = value_int(value); break;
    case JS_FLOAT: {
        double d = *value_double(value);
        if (!std::isfinite(d)) {
            show_script_warning("Converting non-numeric float to integer\nreturning 0!", current_line(context), context);
            r = 0;
        } else {
            r = truncate_to_int(d);
        }
        break;
    }
    case JS_NULL: r = 0; break;
    case JS_BOOL: r = value->word0 ? 1 : 0; break;
    case JS_STRING:
        if (!value_text_length(value)) conversion_error("Converting empty string to number!\n", context);
        r = text_to_int(value_text(value));
        break;
    case JS_VARREF:
    case JS_PROPERTY: r = var_to_int(word_pointer<js_variable>(value->word0), context); break;
    case JS_FUNCTION:
    case JS_BUILTIN: conversion_error("Conversion not allowed! ", context); r = 0; break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: r = object_to_int(word_pointer<addrspace>(value->word0), context); break;
    case JS_STRING2: r = 0; break;
    default: script_fatal("Aiee! Unknown conversion!\n", context);
    }
    // Freed last, because the number, text or object being converted is reached through the value
    // until here.
    free_value(value, context);
    return r;
}

// Consumes the value. All references are resolved up front, so the switch needs no case for them.
double value_to_float(js_value *value, script_context *context) {
    dereference_in_place(value, context);
    double r = 0;
    switch (value->tag) {
    case JS_UNDEFINED: conversion_error("Undefined conversion!\n", context); r = js_nan; break;
    case JS_INT: r = value_int(value); break;
    case JS_FLOAT: r = *value_double(value); break;
    case JS_NULL: r = 0.0; break;
    case JS_BOOL: r = value->word0 ? 1.0 : 0.0; break;
    case JS_STRING:
        if (!value_text_length(value)) conversion_error("Converting empty string to number!\n", context);
        r = engine_text_number(value_text(value));
        break;
    case JS_FUNCTION:
    case JS_BUILTIN: conversion_error("Conversion fction -> float not allowed!", context); r = js_nan; break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: r = object_to_float(word_pointer<addrspace>(value->word0), context); break;
    case JS_STRING2: r = 0.0; break;
    default: script_fatal("Tato konverze jeste neni hotova!\n", context);
    }
    free_value(value, context);
    return r;
}

// Returns a new text owned by the caller. Zero is handled early, so -0 is written as "0" too.
char *number_to_text(double d) {
    if (std::isnan(d)) return copy_engine_text("NaN");
    if (d == js_pos_infinity) return copy_engine_text("Infinity");
    if (d == js_neg_infinity) return copy_engine_text("-Infinity");
    if (d == 0) return copy_engine_text("0");
    // The fewest significant digits that read back as the same number.
    char buffer[40];
    // Tries 1 to 16 digits, so 0.1 stops at one digit. If none reads back exactly, the loop ends
    // at 17, which is enough for any double.
    int precision = 1;
    for (; precision < 17; precision++) {
        snprintf(buffer, sizeof buffer, "%.*e", precision - 1, d);
        if (strtod(buffer, nullptr) == d) break;
    }
    // Prints once more because the loop can end at 17 without having written that form into the
    // buffer.
    snprintf(buffer, sizeof buffer, "%.*e", precision - 1, d);
    std::string digits;
    const char *p = buffer;
    bool negative = *p == '-';
    if (negative) p++;
    for (; *p && *p != 'e'; p++)
        if (*p != '.') digits += *p;
    // p stands on the "e", so atoi reads the signed exponent after it.
    int exponent = atoi(p + 1);
    int k = static_cast<int>(digits.size());
    int n = exponent + 1;  // the decimal point sits after n digits
    std::string out = negative ? "-" : "";
    // A whole number is padded with zeros: 1500 has digits "15" and n 4, so two zeros follow.
    if (k <= n && n <= 21) {
        out += digits + std::string(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits "125" and n 2.
        out += digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions get zeros after the point: 0.00015 has digits "15" and n -3, hence three
        // zeros.
        out += "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    } else {
        // Everything else gets an exponent of n - 1: 1e21 has n 22 and becomes "1e+21", and
        // 0.00000015 has n -6 and becomes "1.5e-7".
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += n - 1 < 0 ? "e-" : "e+";
        out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
    }
    return copy_engine_text(out.c_str());
}

// Consumes the value and returns a text that the caller must free with js_mem_free.
char *value_to_string(js_value *value, script_context *context) {
    dereference_in_place(value, context);
    char *r = nullptr;
    // Room enough for the longest int, "-2147483648", which takes 12 bytes with its NUL.
    char buffer[16];
    switch (value->tag) {
    case JS_UNDEFINED: r = copy_engine_text("undefined"); break;
    case JS_INT:
        snprintf(buffer, sizeof buffer, "%d", value_int(value));
        r = copy_engine_text(buffer);
        break;
    case JS_FLOAT: r = number_to_text(*value_double(value)); break;
    case JS_NULL: r = copy_engine_text("null"); break;
    case JS_BOOL: r = copy_engine_text(value->word0 ? "true" : "false"); break;
    case JS_STRING:
    case JS_STRING2:
        // The text passes to the caller uncopied, so only the record is freed; free_value would
        // release the text along with it.
        r = value_text(value);
        js_mem_free(value);
        return r;
    case JS_FUNCTION: r = copy_engine_text(script_function_text); break;
    case JS_BUILTIN: r = copy_engine_text(native_function_text); break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: r = object_to_string(word_pointer<addrspace>(value->word0), context); break;
    default:
        script_fatal("Tato konverze jeste neni hotova", context);
        r = copy_engine_text("");
    }
    free_value(value, context);
    return r;
}

// Consumes the value. A string is true when it has any characters, so "0" and "false" are true; it
// is tested before any conversion to a number could make it 0.
int value_to_bool(js_value *value, script_context *context) {
    dereference_in_place(value, context);
    if (value->tag == JS_STRING || value->tag == JS_STRING2) {
        int r = value_text_length(value) != 0;
        free_value(value, context);
        return r;
    }
    if (value->tag == JS_UNDEFINED || value->tag == JS_NULL) {
        free_value(value, context);
        return 0;
    }
    // Any object or function is true, whatever it holds.
    if (is_object_tag(value->tag) || value->tag == JS_FUNCTION || value->tag == JS_BUILTIN) {
        free_value(value, context);
        return 1;
    }
    if (value->tag == JS_FLOAT) {
        double d = *value_double(value);
        free_value(value, context);
        return d != 0 && !std::isnan(d);
    }
    // What is left here is an int or a bool, which value_to_int converts and frees.
    return value_to_int(value, context) != 0;
}

// Returns 0 for a match, like a comparison, and frees neither value. Both must be loaded already,
// since references are not followed here.
int compare_case_value(js_value *case_value, js_value *switch_value, script_context *context) {
    // The marker of a case already matched matches every later one.
    if (switch_value->tag == JS_UNDEFINED && switch_value->word0 == 1) return 0;
    // undefined and null are no number: each matches only itself.
    if (switch_value->tag == JS_UNDEFINED) {
        conversion_error("Switching in undefined expression", context);
        return case_value->tag == JS_UNDEFINED ? 0 : 1;
    }
    if (case_value->tag == JS_UNDEFINED) {
        conversion_error("Case is of type UNDEFINED", context);
        return 1;
    }
    // Null matches null and nothing else; without this test its word could equal that of the int
    // 0.
    if (case_value->tag == JS_NULL || switch_value->tag == JS_NULL) return case_value->tag == switch_value->tag ? 0 : 1;
    bool case_text = case_value->tag == JS_STRING || case_value->tag == JS_STRING2;
    bool switch_text = switch_value->tag == JS_STRING || switch_value->tag == JS_STRING2;
    if (case_text && switch_text) return compare_texts(value_text(case_value), value_text(switch_value));
    // Numbers match by value, however they are held (0 and -0 too).
    bool case_number = case_value->tag == JS_FLOAT || case_value->tag == JS_INT;
    bool switch_number = switch_value->tag == JS_FLOAT || switch_value->tag == JS_INT;
    // Needed once either side is a float, whose word is a pointer: 2 held as an int and 2.0 held
    // as a float must match. Two ints are left to the word comparison below.
    if (case_number && switch_number && (case_value->tag == JS_FLOAT || switch_value->tag == JS_FLOAT)) {
        double c = case_value->tag == JS_FLOAT ? *value_double(case_value) : value_int(case_value);
        double s = switch_value->tag == JS_FLOAT ? *value_double(switch_value) : value_int(switch_value);
        return c == s ? 0 : 1;
    }
    // Two objects match only when they are the same space, not when their contents are equal.
    return case_value->word0 == switch_value->word0 ? 0 : 1;
}

// A match turns the switch value into the marker that compare_case_value looks for, which gives
// fall-through: in a switch on 2, case 1 fails, case 2 matches, and case 3 then matches by the
// marker. The case value is left to the caller.
int match_case_value(js_value *case_value, js_value *switch_value, script_context *context) {
    int r = compare_case_value(case_value, switch_value, context);
    if (!r) {
        // The text or double is freed here because the marker's tag hides it from free_value.
        // Later matches find the undefined tag, so nothing is freed twice.
        if (switch_value->tag == JS_FLOAT || switch_value->tag == JS_STRING || switch_value->tag == JS_STRING2)
            js_mem_free(word_pointer<void>(switch_value->word0));
        switch_value->tag = JS_UNDEFINED;
        switch_value->word0 = 1;
    }
    return r;
}
