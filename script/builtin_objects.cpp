// The engine's side of the built-in objects as far as it exists: the global
// space's parent list and the interned member names, and the completion
// call.  The built-in functions and browser properties themselves are not
// written yet; calling one stops the script with a run-time error.
#include "script/builtin_objects.h"

#include "core/event_loop.h"
#include "core/options.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/script_values.h"

static const char *const primitive_member_names[] = {
    "toString", "valueOf",      "MIN_VALUE",   "MAX_VALUE", "NaN",   "length", "indexOf",
    "lastIndexOf", "substring", "substr",      "charAt",    "charCodeAt", "fromCharCode", "toLowerCase",
    "toUpperCase", "split",     "parse",       "UTC",       "replace",
};

void register_global_builtins(script_context *context) {
    addrspace *global = context->current_scope;
    js_variable *holder = create_var_by_name("-1", context->name_table, global, context);
    parlist_name_key = holder->key;
    holder->tag = JS_PARLIST;
    holder->value = 0;
    parlist_add(&placeholder_referrer, holder);
    for (const char *name : primitive_member_names) intern_name(name, context->name_table);
}

static void completion_timer(void *data) {
    context_tick *tick = static_cast<context_tick *>(data);
    script_context *context = tick->context;
    *tick->slot = -1;
    context->timer_data[tick->slot - context->timer_ids] = nullptr;
    js_mem_free(tick);
    if (context->completion) context->completion(context->owner);
}

void js_schedule_completion(script_context *context) {
    int slot = find_free_timer_slot(context);
    if (slot < 0) {
        runtime_error_abort("Too many timers", context);
        slot = 0;
    }
    context_tick *tick = js_new(context_tick);
    tick->context = context;
    tick->slot = &context->timer_ids[slot];
    context->timer_data[slot] = tick;
    context->timer_ids[slot] = add_timer(1, completion_timer, tick);
}

void call_internal_function(script_context *context, int number, js_variable *) {
    if (number > 234) internal_error("Internal: Strange internal function number!!\n");
    free_value_list(pop_value(context), context);
    runtime_error_abort("Built-in functions are not available yet\n", context);
    push_value(new_value(JS_UNDEFINED, 0), context);
    context->current_node = pop_control(context);
    result_flag = 1;
}

void get_var_value(js_variable *, int32_t *tag, intptr_t *value, script_context *context) {
    *tag = JS_UNDEFINED;
    *value = 0;
    if (!enable_all_conversions) runtime_error_abort("get_var_value doesn't work yet\n", context);
}

void set_var_value(js_variable *, int32_t, intptr_t, script_context *context) {
    if (!enable_all_conversions) runtime_error_abort("set_var_value doesn't work yet\n", context);
}

void kill_internal_property(js_variable *) {}
