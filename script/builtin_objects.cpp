// Registration of the built-in names in a new context, the frame every
// built-in function runs in, and the internal properties that the engine
// itself can answer.
#include "script/builtin_objects.h"

#include <cstdio>
#include <ctime>
#include <iterator>

#include "core/options.h"
#include "script/browser_upcalls.h"
#include "script/builtin_browser.h"
#include "script/builtin_functions.h"
#include "script/builtin_timers.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/opcode_steps.h"
#include "script/script_text.h"
#include "script/script_values.h"

// Script-visible names become variables that carry a number, and later calls and reads are served
// by that number alone. Registration fills the space in context->current_scope, tagging functions
// JS_BUILTIN and properties JS_PROPERTY with the number in value. A call reaches
// call_internal_function, which pops the arguments, lets run_body choose the body and pushes the
// result; a property read goes through get_var_value. The two numberings are separate: 11 is
// Math.log as a function and location as a property. register_global_builtins has to run first,
// because it sets kept_keys and parlist_name_key, which the other code compares with or creates
// members under.
kept_name_keys kept_keys;

// ---- results and arguments of the built-in functions ----

js_value *take_argument(js_value **slot) {
    // The item is unlinked from the list, so repeated calls walk the arguments from left to right
    // and the final free_value_list sees only those not taken.
    js_value *v = take_first_list_item(slot);
    return v ? v : new_value(JS_UNDEFINED, 0);
}

intercode_node *own_to_string(const js_value *value, addrspace **object) {
    // For these three tags word0 holds the object's space; for other tags it means something else
    // and must not be read as one.
    if (value->tag != JS_OBJECT && value->tag != JS_OBJECT_HELD && value->tag != JS_ARRAY) return nullptr;
    addrspace *space = word_pointer<addrspace>(value->word0);
    // A space with a bound_object belongs to the browser and is left to the ordinary conversion.
    if (!space || space->bound_object) return nullptr;
    js_variable *to_string = find_in_space(kept_keys.to_string, space);
    // Only a function written in the script needs to run as steps. The toString members registered
    // here are tagged JS_BUILTIN, so they give null and the caller converts the value directly.
    // The object slot is written only on success.
    if (!to_string || to_string->tag != JS_FUNCTION) return nullptr;
    *object = space;
    return word_pointer<intercode_node>(to_string->value);
}

// Only records the request: nothing runs here. The body has to return straight after this call,
// and call_internal_function then sees suspended and leaves the call node current.
void wait_for_function(builtin_call *call, intercode_node *function, addrspace *object) {
    script_context *context = call->context;
    builtin_progress *p = call->progress;
    // A call that has already stopped once keeps its progress; a first stop makes one and puts it
    // on top of the pending chain. The number, function and node stored here are what
    // call_internal_function compares to recognise the same call when it is dispatched again.
    if (!p) {
        p = js_new(builtin_progress);
        p->number = static_cast<int32_t>(call->function->value);
        p->function = call->function;
        p->node = context->current_node;
        // Linking to the outer entry lets a built-in called inside the awaited function stop as
        // well without losing this one.
        p->outer = context->pending_builtin;
        context->pending_builtin = p;
        call->progress = p;
    }
    p->call_definition = function;
    p->call_self = object;
    // While this is set, built-ins called by the awaited function leave the entry alone instead of
    // discarding it as stale.
    p->awaiting = 1;
    call->suspended = true;
}

// Works in up to two passes. The first takes argument one and either converts it at once or parks
// the rest and returns false. The second, recognised by progress->answer, restores the parked
// arguments and converts the answer. For f(obj, 2) with a scripted toString, the 2 waits in
// progress->value and is again the next argument after the second pass.
bool first_argument_text(builtin_call *call, char **text) {
    script_context *context = call->context;
    if (builtin_progress *p = call->progress; p && p->answer) {
        js_value *answer = p->answer;
        // The answer is detached from the progress before the progress is discarded, because it is
        // still needed for the conversion below.
        p->answer = nullptr;
        // On the second pass the list holds just the placeholder pushed when the call stopped, so
        // it is dropped before the real arguments come back.
        free_value_list(call->arguments, context);
        call->arguments = p->value;
        // Ownership of the list has moved to the call; leaving the pointer here would give it two
        // owners when the progress is discarded.
        p->value = nullptr;
        forget_dead_arguments(call->arguments, context);
        discard_pending_builtin(context);
        call->progress = nullptr;
        *text = value_to_string(answer, context);
        return true;
    }
    js_value *first = take_argument(&call->arguments);
    // A reference is replaced by the value it refers to, since own_to_string recognises objects
    // only by their own tags.
    if (first->tag == JS_VARREF || first->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(first->word0), first, context);
    addrspace *object = nullptr;
    if (intercode_node *function = own_to_string(first, &object)) {
        wait_for_function(call, function, object);
        // The other arguments wait in the progress, an argument list.
        call->progress->value = call->arguments;
        // The parked list now belongs to the progress. Without this the frame would free it after
        // the body returns.
        call->arguments = nullptr;
        free_value(first, context);
        return false;
    }
    *text = value_to_string(first, context);
    return true;
}

void set_result(builtin_call *call, int32_t tag, intptr_t word) {
    call->tag = tag;
    call->word = word;
}

void set_int_result(builtin_call *call, int32_t n) { set_result(call, JS_INT, n); }
// A float travels as a pointer to an allocated double, not as the bits of the number.
void set_float_result(builtin_call *call, double d) { set_result(call, JS_FLOAT, pointer_word(new_double(d))); }
void set_string_result(builtin_call *call, char *text) { set_result(call, JS_STRING, pointer_word(text)); }
void set_text_result(builtin_call *call, const char *text) { set_string_result(call, js_copy_text(text, strlen(text))); }

double clamp_to_sentinels(double d) {
    return d;
}

int current_source_line(script_context *context) {
    // Gives 0 when no node is being executed.
    return context->current_node ? context->current_node->line : 0;
}

// ---- objects with their own space ----

static js_variable *add_parent_list_holder(addrspace *space, script_context *context) {
    js_variable *holder = create_var(parlist_name_key, space, context);
    holder->tag = JS_PARLIST;
    holder->value = 0;
    return holder;
}

addrspace *begin_new_object(script_context *context) {
    addrspace *object = new_addrspace(context);
    // The parent link doubles as the saved scope: end_new_object restores current_scope from it.
    // Begin and end must therefore be paired and nested, and parent must stay unchanged between
    // them.
    object->parent = context->current_scope;
    context->current_scope = object;
    add_parent_list_holder(object, context);
    return object;
}

void end_new_object(addrspace *object, script_context *context) { context->current_scope = object->parent; }

// The member goes into whatever space is current, so callers choose the owner by the begin and end
// calls around this one.
js_variable *add_builtin_member(const char *name, int number, intptr_t second, script_context *context) {
    js_variable *v = create_var_by_name(name, context->name_table, context->current_scope, context);
    v->tag = JS_BUILTIN;
    v->value = number;
    v->second = second;
    return v;
}

js_variable *add_property_member(const char *name, int number, int32_t object_id, intptr_t second,
                                 script_context *context) {
    js_variable *v = create_var_by_name(name, context->name_table, context->current_scope, context);
    v->tag = JS_PROPERTY;
    v->value = number;
    v->object_id = object_id;
    v->second = second;
    return v;
}

// A global object such as Math: a variable of the current space that holds
// a new space of its own.  The new space is left current when asked.
static addrspace *begin_named_object(const char *name, int32_t bound, int32_t handler, bool make_current,
                                     script_context *context, js_variable **made = nullptr) {
    js_variable *variable = create_var_by_name(name, context->name_table, context->current_scope, context);
    variable->tag = JS_OBJECT_HELD;
    addrspace *space = new_addrspace(context);
    variable->value = pointer_word(space);
    space->bound_object = bound;
    space->handler = handler;
    space->parent = context->current_scope;
    if (make_current) context->current_scope = space;
    // The new space records the variable that holds it as its first referrer.
    parlist_add(variable, add_parent_list_holder(space, context));
    if (made) *made = variable;
    return space;
}

struct math_constant {
    const char *name;
    double value;
};

static const math_constant math_constants[] = {
    {"E", 2.718281828459045},          {"LN2", 0.6931471805599453},   {"LN10", 2.302585092994046},
    {"LOG2E", 1.4426950408889634},     {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476},   {"SQRT2", 1.4142135623730951},
};

struct member_number {
    const char *name;
    int number;
};

static const member_number math_functions[] = {
    {"abs", 4},    {"acos", 5},    {"asin", 6},  {"atan", 7},  {"atan2", 8},  {"ceil", 9},   {"cos", 10},
    {"exp", 12},   {"log", 11},    {"max", 13},  {"min", 14},  {"pow", 15},   {"random", 16}, {"round", 17},
    {"sin", 18},   {"sqrt", 19},   {"tan", 20},  {"floor", 210}, {"md5", 211},
};

static void add_builtins(const member_number *table, size_t count, script_context *context) {
    for (size_t i = 0; i < count; i++) {
        js_variable *v = create_var_by_name(table[i].name, context->name_table, context->current_scope, context);
        v->tag = JS_BUILTIN;
        v->value = table[i].number;
    }
}

// Takes the table length from the array type, so adding a row needs no count to be changed.
template <size_t N> static void add_builtins(const member_number (&table)[N], script_context *context) {
    add_builtins(table, N, context);
}

// Expects the space that is to own the name document to be current, and leaves it current again at
// the end.
void register_document_object(script_context *context, int32_t document_id) {
    js_variable *variable;
    addrspace *document = begin_named_object("document", document_id, document_id, true, context, &variable);
    variable->object_id = document_id;
    variable->second = document_id;
    add_property_member("location", 11, document_id, 0, context);
    add_builtin_member("toString", 209, TOSTRING_DOCUMENT, context);
    // Collections such as images, forms and links carry the document's id in second as well as in
    // object_id; single values such as title leave second at 0.
    add_property_member("images", 70, document_id, document_id, context);
    static const member_number methods[] = {{"clear", 27}, {"close", 28}, {"open", 29},
                                            {"write", 30}, {"writeln", 31}, {"getElementById", 47}};
    add_builtins(methods, context);
    // Number 2 is answered from second without asking the browser: a read of alinkColor gives the
    // integer 0x00FF00, that is 65280.
    add_property_member("alinkColor", 2, 0, 0x00FF00, context);
    add_property_member("all", 90, document_id, document_id, context);
    add_property_member("anchors", 3, document_id, document_id, context);
    add_property_member("bgColor", 2, 0, 0xFFFFFF, context);
    add_property_member("cookie", 5, document_id, 0, context);
    add_property_member("fgColor", 2, 0, 0x000000, context);
    add_property_member("forms", 7, document_id, document_id, context);
    add_property_member("lastModified", 8, document_id, 0, context);
    add_property_member("linkColor", 2, 0, 0x0000FF, context);
    add_property_member("links", 10, document_id, document_id, context);
    add_property_member("referer", 12, document_id, 0, context);
    add_property_member("title", 13, document_id, 0, context);
    add_property_member("vlinkColor", 2, 0, 0xFF0000, context);
    static const char *const key_handlers[] = {"onkeydown", "onkeypress", "onkeyup"};
    for (int i = 0; i < 3; i++) {
        js_variable *v = create_var_by_name(key_handlers[i], context->name_table, context->current_scope, context);
        v->tag = JS_PROPERTY;
        // The order of the names matters: onkeydown gets 91, onkeypress 92 and onkeyup 93.
        v->value = 91 + i;
    }
    end_new_object(document, context);
}

static void seed_from_clock(void) {
    srand(static_cast<unsigned>(time(nullptr)));
    // The draws are stored one by one because C++ does not fix the order in which function
    // arguments are evaluated.
    uint32_t first = static_cast<uint32_t>(rand());
    uint32_t second = static_cast<uint32_t>(rand());
    uint32_t third = static_cast<uint32_t>(rand());
    seed_random(third, second, first);
}

void register_global_builtins(script_context *context) {
    addrspace *global = context->current_scope;
    seed_from_clock();
    static const member_number conversions[] = {{"parseInt", 0}, {"parseFloat", 1}, {"escape", 2}, {"unescape", 3}};
    add_builtins(conversions, context);

    // Paired by index with kept_names below: entry i receives the key of name i. A name added to
    // one array must be added at the same position in the other, or later members would be
    // recognised under the wrong key.
    int32_t *const kept[] = {
        &kept_keys.to_string,   &kept_keys.value_of,       &kept_keys.min_value,     &kept_keys.max_value,
        &kept_keys.nan,         &kept_keys.string_length,  &kept_keys.indexof,       &kept_keys.last_indexof,
        &kept_keys.char_code_at, &kept_keys.from_char_code, &kept_keys.substring,    &kept_keys.substr,
        &kept_keys.char_at,     &kept_keys.to_lower_case,  &kept_keys.to_upper_case, &kept_keys.replace,
        &kept_keys.split,       &kept_keys.parse,          &kept_keys.utc,
    };
    static const char *const kept_names[] = {
        "toString", "valueOf", "MIN_VALUE", "MAX_VALUE", "NaN", "length", "indexOf", "lastIndexOf", "charCodeAt",
        "fromCharCode", "substring", "substr", "charAt", "toLowerCase", "toUpperCase", "replace", "split", "parse",
        "UTC",
    };
    static_assert(std::size(kept_names) == 19);
    for (size_t i = 0; i < std::size(kept_names); i++)
        *kept[i] = create_var_by_name(kept_names[i], context->name_table, global, context)->key;
    // Arrays and strings share the one name "length", hence one key.
    kept_keys.array_length = kept_keys.string_length;
    // Names that every script reads without declaring them.
    create_var_by_name("undefined", context->name_table, global, context);
    // These two are plain JS_FLOAT variables, unlike the Math constants, which are numbered
    // properties read through get_var_value.
    static const math_constant global_numbers[] = {{"NaN", js_nan}, {"Infinity", js_pos_infinity}};
    for (const math_constant &c : global_numbers) {
        js_variable *v = create_var_by_name(c.name, context->name_table, global, context);
        v->tag = JS_FLOAT;
        v->value = pointer_word(new_double(c.value));
    }

    // The key of this entry names the parent-list holder in every object space. It has to exist
    // before Math, the first object made below, because begin_named_object looks for the key at
    // once.
    js_variable *holder = create_var_by_name("-1", context->name_table, global, context);
    parlist_name_key = holder->key;
    holder->tag = JS_PARLIST;
    holder->value = 0;
    parlist_add(&placeholder_referrer, holder);

    addrspace *math = begin_named_object("Math", 0, 0, true, context);
    add_builtin_member("toString", 209, TOSTRING_MATH, context);
    add_builtins(math_functions, context);
    // Each constant is property number 0 and owns its own double, which kill_internal_property
    // frees with the variable.
    for (const math_constant &c : math_constants) add_property_member(c.name, 0, 0, pointer_word(new_double(c.value)), context);
    end_new_object(math, context);

    // Math has been closed, so this toString and the constructors after it land in the global
    // space.
    add_builtin_member("toString", 209, TOSTRING_WINDOW, context);
    static const member_number constructors[] = {{"Array", 21},  {"Object", 45}, {"Boolean", 22}, {"Date", 23},
                                                 {"Number", 24}, {"String", 25}, {"alert", 26}};
    add_builtins(constructors, context);

    // The space is not made current, so no end_new_object follows; calling it would leave the
    // global scope instead.
    begin_named_object("screen", 0, 0, false, context);
    register_document_object(context, js_upcall_get_document_id(context->owner));
    // Same number and id as the document's own location member, so both names are answered the
    // same way.
    add_property_member("location", 11, js_upcall_get_document_id(context->owner), 0, context);

    addrspace *navigator = begin_named_object("navigator", 0, 0, true, context);
    add_builtin_member("toString", 209, TOSTRING_NAVIGATOR, context);
    static const char *const navigator_names[] = {"appCodeName", "appName", "appVersion", "userAgent"};
    // Numbers run from 15 for appCodeName to 18 for userAgent, following the order of the names.
    for (int i = 0; i < 4; i++) add_property_member(navigator_names[i], 15 + i, 0, 0, context);
    add_builtin_member("javaEnabled", 230, 0, context);
    end_new_object(navigator, context);

    static const member_number window_functions[] = {{"confirm", 32},    {"close", 33},       {"open", 34},
                                                     {"prompt", 35},     {"setTimeout", 36}, {"clearTimeout", 37}};
    add_builtins(window_functions, context);

    int32_t document_id = js_upcall_get_document_id(context->owner);
    addrspace *history = begin_named_object("history", document_id, document_id, true, context);
    add_property_member("length", 69, document_id, 0, context);
    static const member_number history_functions[] = {{"back", 38}, {"forward", 39}, {"go", 40}};
    add_builtins(history_functions, context);
    end_new_object(history, context);

    static const member_number late_globals[] = {{"Image", 41}, {"eval", 42}, {"isNaN", 234}};
    add_builtins(late_globals, context);

    int32_t window_id = js_upcall_get_window_id(context->owner);
    add_property_member("defaultStatus", 19, window_id, 0, context);
    add_property_member("frames", 20, window_id, window_id, context);
    add_property_member("length", 21, window_id, 0, context);
    add_property_member("name", 22, window_id, 0, context);
    add_property_member("status", 25, window_id, 0, context);
    // self and window share number 89, so they are the same property under two names. All four
    // also keep the global space in their third word.
    static const member_number relatives[] = {{"parent", 88}, {"self", 89}, {"top", 87}, {"window", 89}};
    for (const member_number &r : relatives)
        add_property_member(r.name, r.number, window_id, window_id, context)->third = pointer_word(global);
}

// ---- the call frame ----

static bool run_body(int number, builtin_call *call) {
    switch (number) {
    case 0: builtin_parse_int(call); return true;
    case 1: builtin_parse_float(call); return true;
    case 2: builtin_escape(call); return true;
    case 3: builtin_unescape(call); return true;
    case 47: builtin_get_element_by_id(call); return true;
    case 234: builtin_is_nan(call); return true;
    case 21: builtin_array(call); return true;
    case 45: builtin_object(call); return true;
    case 22: builtin_boolean(call); return true;
    case 23: builtin_date(call); return true;
    case 46: builtin_date_member(46, call); return true;
    case 48: builtin_date_member(48, call); return true;
    case 24: builtin_number(call); return true;
    case 25: builtin_string(call); return true;
    case 41: builtin_image(call); return true;
    case 36: builtin_set_timeout(call); return true;
    case 37: builtin_clear_timeout(call); return true;
    case 42: builtin_eval(call); return true;
    case 209: builtin_to_string(call); return true;
    case 211: builtin_md5(call); return true;
    case 43: builtin_array_shift(call); return true;
    case 44: builtin_array_unshift(call); return true;
    case 200: builtin_array_join(call); return true;
    case 201: builtin_array_reverse(call); return true;
    case 202: builtin_array_sort(call); return true;
    case 203: builtin_value_method(call); return true;
    default: break;
    }
    // Math numbers are contiguous except floor, which sits at 210; md5, though also a Math member,
    // was already taken by the switch.
    if ((number >= 4 && number <= 20) || number == 210) {
        builtin_math(number, call);
        return true;
    }
    if (number >= 212 && number <= 229) {
        builtin_date_member(number, call);
        return true;
    }
    return run_browser_method(number, call);
}

// A call written without arguments leaves the undefined value of its empty
// argument operand; it is no argument, so that Array() is empty and
// String() is the empty text.
static bool written_without_arguments(const js_value *arguments, script_context *context) {
    const intercode_node *call = context->current_node;
    // The written operand decides, not the value: f(undefined) has an op2 and keeps its argument,
    // while f() has none and loses the placeholder.
    return arguments && arguments->tag == JS_UNDEFINED && call && (call->opcode == 110 || call->opcode == 103) &&
           !call->op2;
}

// Expects the argument list on top of the value stack and the calling node in current_node. It
// leaves one value on the stack in either outcome, so the stack depth is the same whether the call
// finished or stopped.
bool call_internal_function(script_context *context, int number, js_variable *variable) {
    // The braces zero every field, so a call starts neither suspended nor resumed.
    builtin_call call{};
    call.context = context;
    // A built-in waiting for a script function's value stays; a new call is
    // made inside that function.
    if (builtin_progress *p = context->pending_builtin; p && !p->awaiting) {
        // All three must match for the call to be a continuation. Another call site of the same
        // function differs in its node, and the leftover progress is then discarded instead of
        // feeding old state into a new call.
        if (p->number == number && p->function == variable && p->node == context->current_node)
            call.progress = p;
        else
            discard_pending_builtin(context);
    }
    call.arguments = pop_value(context);
    if (written_without_arguments(call.arguments, context)) {
        free_value(call.arguments, context);
        call.arguments = nullptr;
    }
    call.function = variable;
    // The unsigned cast rejects negative numbers with the same test: -1 becomes 4294967295, which
    // is above 234.
    if (static_cast<uint32_t>(number) > 234 || !run_body(number, &call)) {
        free_value_list(call.arguments, context);
        // Cleared because the common path below frees the list again.
        call.arguments = nullptr;
        script_fatal("Internal: Strange internal function number!!\n", context);
    }
    // Bodies remove only the arguments they use; whatever remains is released here, and a body
    // that parks its list must have set arguments to null.
    free_value_list(call.arguments, context);
    if (call.suspended) {
        // The placeholder stands in for the argument list already popped, so that the pop at the
        // start of the next dispatch finds a value. The control stack is not touched, which keeps
        // this call as the current node.
        push_value(new_value(JS_UNDEFINED, 0), context);
        result_flag = 0;
        return false;
    }
    push_value(new_value(call.tag, call.word), context);
    // Only a finished call moves on to the next node from the control stack.
    context->current_node = pop_control(context);
    result_flag = 1;
    return true;
}

// ---- internal properties ----

// The parameters a function's definition names: a right-nested list of
// identifiers.
static int32_t declared_parameter_count(const intercode_node *definition) {
    // Each list node adds one and the final identifier adds the last. For (a, b, c) there are two
    // nodes of opcode 99 and then c, giving 2 + 1 = 3; a single parameter has no list node and
    // gives 0 + 1 = 1; no parameters give 0.
    const intercode_node *list = definition ? static_cast<const intercode_node *>(definition->op2) : nullptr;
    int32_t count = 0;
    for (; list && list->opcode == 99; list = static_cast<const intercode_node *>(list->op2)) count++;
    return list ? count + 1 : count;
}

// Member 203: a property of a value that is not an object.  The read
// consumes the value the temporary variable carries; the variable itself
// goes with the reference that holds it.
static void read_plain_value_member(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context) {
    js_value *base = word_pointer<js_value>(variable->second);
    // The value is taken out of the variable before use, so it has one owner; a second read would
    // find nothing and start from undefined.
    variable->second = 0;
    if (base && (base->tag == JS_VARREF || base->tag == JS_PROPERTY))
        deref_variable(word_pointer<js_variable>(base->word0), base, context);
    if (!base) base = new_value(JS_UNDEFINED, 0);
    int32_t key = variable->key;
    // Tested before the general length case, since a function's length is its parameter count and
    // not the length of its text.
    if (key == kept_keys.string_length && base->tag == JS_FUNCTION) {
        *tag = JS_INT;
        *value = declared_parameter_count(word_pointer<intercode_node>(base->word0));
        free_value(base, context);
    } else if (key == kept_keys.string_length) {
        // With conversions switched off only strings have a length here; with them on, the value
        // is measured by its text form, so the number 123 gives 3.
        if (base->tag != JS_STRING && !enable_all_conversions)
            runtime_error_abort("Length as internal is callable only by array or string ", context);
        char *text = value_to_string(base, context);
        *tag = JS_INT;
        *value = static_cast<int32_t>(text_units(text));
        // The text was needed only for counting and is this function's to free.
        js_mem_free(text);
    } else if (key == kept_keys.min_value || key == kept_keys.max_value || key == kept_keys.nan) {
        double d = key == kept_keys.min_value ? js_min_number : key == kept_keys.max_value ? js_max_number : js_nan;
        *tag = JS_FLOAT;
        *value = pointer_word(new_double(d));
        free_value(base, context);
    } else {
        free_value(base, context);
        script_fatal("Strange internal property name!!\n", context);
    }
}

// The result starts as undefined, which is what remains when no case sets it. For floats the value
// is a pointer to a new double, so the reader never shares the variable's storage.
void get_var_value(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context) {
    *tag = JS_UNDEFINED;
    *value = 0;
    switch (variable->value) {
    case 0:
        *tag = JS_FLOAT;
        *value = pointer_word(new_double(*word_pointer<double>(variable->second)));
        return;
    case 1: {
        // A length counts to 4294967295.
        uint32_t length = static_cast<uint32_t>(variable->second);
        // Example: 5 is returned as an integer, while 3000000000 exceeds 2147483647 and is
        // returned as a float, since as a 32-bit integer it would turn negative.
        if (length > INT32_MAX) {
            *tag = JS_FLOAT;
            *value = pointer_word(new_double(length));
        } else {
            *tag = JS_INT;
            *value = static_cast<int32_t>(length);
        }
        return;
    }
    case 2:
        *tag = JS_INT;
        *value = static_cast<int32_t>(variable->second);
        return;
    case 203: read_plain_value_member(variable, tag, value, context); return;
    default:
        // The null test that follows applies to text tags only, because a value word of 0 is a
        // valid result for an integer.
        if (read_browser_property(variable, tag, value, context)) {
            // A member whose text the browser does not know reads as undefined.
            if ((*tag == JS_STRING || *tag == JS_STRING2) && !*value) *tag = JS_UNDEFINED;
            return;
        }
        if (!enable_all_conversions) runtime_error_abort("get_var_value doesn't work yet\n", context);
        return;
    }
}

// Releases what the variable's number says it owns. Only number 0 has storage to free here; the
// other accepted numbers pass through unchanged.
void kill_internal_property(js_variable *variable) {
    intptr_t number = variable->value;
    if (number == 0) {
        js_mem_free(word_pointer<void>(variable->second));
        // Cleared so that the variable no longer points at the freed double.
        variable->second = 0;
        return;
    }
    // Every property number registered in this file passes this test, for example 70 or 93. A new
    // property that uses one of the listed gaps, or a number above 96, has to be allowed here too,
    // or releasing its variable ends in the fatal error.
    bool unknown = number == 4 || number == 6 || number == 9 || number == 14 || number == 23 || number == 24 ||
                   number == 26 || number == 27 || (number > 96 && number != 203) || number < 0;
    if (unknown) script_fatal("Killing unknown variable!\n", nullptr);
}
