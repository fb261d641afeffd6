// Script timers and the requests that wait for the browser.
#include "script/builtin_timers.h"

#include <string>

#include "core/event_loop.h"
#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/name_spaces.h"
#include "script/interpreter.h"
#include "script/script_bindings.h"
#include "script/script_run.h"
#include "script/script_text.h"
#include "script/script_values.h"

// A slot is known by a pointer into timer_ids, and its distance from the array's start is the
// index shared with timer_data and timer_runs_code: &timer_ids[3] gives 3.
static int slot_index(script_context *context, int *slot) { return static_cast<int>(slot - context->timer_ids); }

// An id of -1 marks the slot as free. Only the slot is cleared here; the record that timer_data
// pointed to stays with the caller, who frees it.
static void free_slot(script_context *context, int *slot) {
    *slot = -1;
    context->timer_data[slot_index(context, slot)] = nullptr;
}

// The slot and the tick are released before the completion is called, so a completion that starts
// more work finds the slot free. Nothing of the context is read after the call.
void run_completion_timer(void *data) {
    context_tick *tick = static_cast<context_tick *>(data);
    script_context *context = tick->context;
    free_slot(context, tick->slot);
    js_mem_free(tick);
    if (context->completion) context->completion(context->owner);
}

// The completion comes from the event loop by a timer of 1, not from inside the caller, so the
// caller can still finish its own work on the context.
void js_schedule_completion(script_context *context) {
    int slot = find_free_timer_slot(context);
    if (slot < 0) {
        // The error frees every slot, so the frame still learns of the end.
        abort_for_timers(context);
        // After the abort all slots are free, so the first one can be taken without another
        // search.
        slot = 0;
    }
    context_tick *tick = js_new(context_tick);
    tick->context = context;
    tick->slot = &context->timer_ids[slot];
    context->timer_data[slot] = tick;
    // Tells this slot apart from those of setTimeout, which set the flag to true.
    context->timer_runs_code[slot] = false;
    context->timer_ids[slot] = add_timer(1, run_completion_timer, tick);
}

// Spells the id in 14 characters of five bits each, the lowest bits last, all within codes 64 to
// 95. Id 33 is 1 * 32 + 1 and so ends in "AA" after twelve "@". The buffer needs 15 bytes with the
// closing zero.
static void write_timer_text(char *text, int id) {
    int32_t n = id;
    for (int i = timer_text_length - 1; i >= 0; i--) {
        text[i] = static_cast<char>(64 + (n & 31));
        n >>= 5;
    }
    text[timer_text_length] = 0;
}

// Reverses write_timer_text: only the low five bits of a character count, and bits shifted beyond
// 32 drop out. Twelve "@" and "AA" give 33, while "hello" gives -1 for its length alone. A text of
// the right length is decoded whatever its characters are.
int64_t decode_timer_text(const char *text) {
    if (strlen(text) != timer_text_length) return -1;
    uint32_t n = 0;
    for (int i = 0; i < timer_text_length; i++)
        n = n * 32u + (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) & 31u);
    return static_cast<int32_t>(n);
}

// The code text goes into the context's code_timers list, which owns it from then on; the record
// holds only a second pointer to it. run_code_timer finds the list entry again by that pointer.
char *js_set_code_timer(char *code, int32_t delay, script_context *context) {
    code_timer_record *record = js_new(code_timer_record);
    char *text = static_cast<char *>(js_mem_alloc(20));
    code_timer_entry *cell = js_new(code_timer_entry);
    cell->text = code;
    cell->next = context->code_timers;
    context->code_timers = cell;
    // The text stays empty unless a timer is really set. An empty text has the wrong length for
    // decode_timer_text, so passing it to clearTimeout matches no timer.
    text[0] = 0;
    int slot = find_free_timer_slot(context);
    if (slot < 0) {
        abort_for_timers(context);
        js_mem_free(record);
        return text;
    }
    record->context = context;
    record->code = code;
    record->slot = &context->timer_ids[slot];
    context->timer_data[slot] = record;
    context->timer_runs_code[slot] = true;
    int id = add_timer(delay, run_code_timer, record);
    context->timer_ids[slot] = id;
    write_timer_text(text, id);
    return text;
}

// Context and code are read out first, because the record is freed before the code is queued. The
// slot is free by then too, so the queued code may set a timer of its own.
void run_code_timer(void *data) {
    code_timer_record *record = static_cast<code_timer_record *>(data);
    script_context *context = record->context;
    char *code = record->code;
    free_slot(context, record->slot);
    js_mem_free(record);
    // The queue copies the text into its request, which is why the list's own text can be freed
    // further down. With no owner nothing is queued, but the text is freed all the same.
    script_enqueue_engine_code(context->owner, code, static_cast<int>(js_text_length(code)));
    // The search compares pointers, not characters, so two timers with equal code keep separate
    // entries. The link pointer lets the first entry be unhooked like any other.
    code_timer_entry **link = &context->code_timers;
    while (*link && (*link)->text != code) link = &(*link)->next;
    if (!*link) {
        script_fatal("Ztraceny text pri interpretovani!\n", context);
        return;
    }
    code_timer_entry *cell = *link;
    *link = cell->next;
    js_mem_free(cell->text);
    js_mem_free(cell);
}

// ---- upcalls ----

static upcall_record *new_upcall(script_context *context) {
    // The first word is the owning frame for each request; what the other words hold depends on
    // the callback that will read them.
    upcall_record *record = js_new(upcall_record);
    record->first = pointer_word(context->owner);
    return record;
}

// A script with no page around it has no one to ask and nowhere to go: the
// request fails quietly and the script goes on, the call's value undefined.
static void answer_without_page(void *data) {
    // The timer was armed with the context as its data, not the record. The timer id and the
    // record are cleared before the script resumes, as the resumed code may arm a new request at
    // once.
    script_context *context = static_cast<script_context *>(data);
    context->upcall_timer = -1;
    free_pending_upcall_record(context);
    js_downcall_resume(context);
}

// A context holds one pending request at a time, and upcall_timer is -1 when there is none. The
// kind goes with the words that hold texts: 2 has one in second, 3 in third, and 4 in both.
static void arm_upcall(script_context *context, upcall_record *record, int kind, loop_callback callback) {
    if (context->upcall_timer != -1) {
        show_script_warning("TWO UPCALL TIMERS", current_source_line(context), context);
        // The older request would never be answered; it goes, so that no
        // timer of it outlives the context.
        clear_pending_upcall(context, 1);
    }
    context->upcall_record = record;
    context->upcall_kind = kind;
    if (!context->owner)
        context->upcall_timer = add_timer(1, answer_without_page, context);
    else
        context->upcall_timer = add_timer(1, callback, record);
}

void schedule_upcall_close_window(script_context *context) {
    arm_upcall(context, new_upcall(context), 1, js_upcall_close_window);
}

void schedule_upcall_alert(script_context *context, char *message) {
    upcall_record *record = new_upcall(context);
    record->second = pointer_word(message);
    arm_upcall(context, record, 2, js_upcall_alert);
}

void schedule_upcall_confirm(script_context *context, char *message) {
    upcall_record *record = new_upcall(context);
    record->second = pointer_word(message);
    arm_upcall(context, record, 2, js_upcall_confirm);
}

void schedule_upcall_prompt(script_context *context, char *message, char *default_text) {
    upcall_record *record = new_upcall(context);
    record->second = pointer_word(message);
    record->third = pointer_word(default_text);
    arm_upcall(context, record, 4, js_upcall_get_string);
}

// The flag goes in second and the URL in third, the same place where the history request keeps its
// URL, so both can share kind 3.
void schedule_upcall_goto_url(script_context *context, char *url, int new_window, int32_t target) {
    upcall_record *record = new_upcall(context);
    record->second = new_window;
    record->third = pointer_word(url);
    record->fourth = target;
    arm_upcall(context, record, 3, js_upcall_goto_url);
}

// The URL counts only when steps is 0. A move of -1 stores -1 in second and 0 in third.
void schedule_upcall_history(script_context *context, char *url, int steps) {
    upcall_record *record = new_upcall(context);
    record->second = steps;
    record->third = steps == 0 ? pointer_word(url) : 0;
    arm_upcall(context, record, 3, js_upcall_goto_history);
}

// The text is taken over: it is copied into an engine text and the original is freed. The two
// words needed from the member are copied as well, so the callback does not depend on the variable
// still being there.
void schedule_upcall_set_image_src(script_context *context, char *text, js_variable *member) {
    upcall_record *record = new_upcall(context);
    if (text) {
        record->second = pointer_word(js_copy_text(text, strlen(text)));
        mem_free(text);
    }
    record->third = member->second;
    record->fourth = member->object_id;
    script_interrupt = 1;
    arm_upcall(context, record, 5, js_upcall_set_image_src);
}

// ---- downcalls ----

enum downcall_kind { DOWNCALL_RESUME, DOWNCALL_TRUE, DOWNCALL_FALSE, DOWNCALL_STRING, DOWNCALL_NULL };

// A string answer comes in the page's code page (a debug-allocator text)
// or as an engine text already.
static void downcall(script_context *context, downcall_kind kind, char *text, bool engine_text = false) {
    // The script may have been stopped while the browser was waiting. The answer is then dropped,
    // but its text was handed over and must go back to the allocator it came from.
    if (!context->running) {
        if (text && engine_text) js_mem_free(text);
        else if (text) mem_free(text);
        return;
    }
    // The call that asked left an undefined value on the stack as a place for the answer. An empty
    // stack or another value there means that no such call is waiting.
    js_value *value = pop_value(context);
    if (!value) {
        // Indexed by kind, so the order must follow downcall_kind.
        static const char *const messages[] = {"Downcall narazil hlavou do skaly!\n", "Downcall narazil hlavou do skaly!\n",
                                               "Downcall narazil hlavou do zdi!\n", "Downcall narazil hlavou do futra!\n",
                                               "Downcall narazil hlavou do futra!\n"};
        script_fatal(messages[kind], context);
        value = new_value(JS_UNDEFINED, 0);
    } else if (value->tag != JS_UNDEFINED) {
        // The unexpected value is freed and a fresh undefined takes its place, so the code below
        // has a value to fill in either case.
        script_fatal("Nevyzadany downcall!!\n", context);
        free_value(value, context);
        value = new_value(JS_UNDEFINED, 0);
    }
    // A string answer without text leaves the value undefined.
    if (kind == DOWNCALL_STRING) {
        if (text && engine_text) {
            value->tag = JS_STRING;
            value->word0 = pointer_word(text);
        } else if (text) {
            value->tag = JS_STRING;
            value->word0 = pointer_word(engine_text_from_page(text, strlen(text), frame_code_page(context->owner)));
            mem_free(text);
        }
    }
    // A current node means that code remains after the call: the answer goes back on the stack and
    // the next slice is armed. Without one the call was the last thing in the script, and the
    // answer decides the outcome.
    if (context->current_node) {
        push_value(value, context);
        if (kind == DOWNCALL_TRUE || kind == DOWNCALL_FALSE) {
            value->tag = JS_BOOL;
            value->word0 = kind == DOWNCALL_TRUE;
        } else if (kind == DOWNCALL_NULL) {
            value->tag = JS_NULL;
        }
        if (!arm_script_slice(context)) {
            // The error frees every slot; the frame still learns that the
            // run has ended, or its queue would wait for ever.
            abort_for_timers(context);
            // The run is marked as ended before the completion is scheduled, so a late downcall
            // stops at the test of running.
            context->completion_requested = 0;
            context->running = 0;
            js_schedule_completion(context);
        }
        return;
    }
    // A handler that ends in a confirm answered with no gives outcome 0, which
    // jsint_done_execution takes as a refusal of the default action. Resume and null leave the
    // outcome as it was.
    switch (kind) {
    case DOWNCALL_RESUME:
    case DOWNCALL_NULL: free_value(value, context); break;
    case DOWNCALL_TRUE:
        free_value(value, context);
        context->outcome = 1;
        break;
    case DOWNCALL_FALSE:
        free_value(value, context);
        context->outcome = 0;
        break;
    case DOWNCALL_STRING: context->outcome = value_to_int(value, context); break;
    }
    context->running = 0;
    js_schedule_completion(context);
}

void js_downcall_resume(script_context *context) { downcall(context, DOWNCALL_RESUME, nullptr); }
void js_downcall_true(script_context *context) { downcall(context, DOWNCALL_TRUE, nullptr); }
void js_downcall_false(script_context *context) { downcall(context, DOWNCALL_FALSE, nullptr); }
void js_downcall_string(script_context *context, char *text) { downcall(context, DOWNCALL_STRING, text); }
void js_downcall_null(script_context *context) { downcall(context, DOWNCALL_NULL, nullptr); }
void js_downcall_engine_string(script_context *context, char *text) { downcall(context, DOWNCALL_STRING, text, true); }

// ---- setTimeout and clearTimeout ----

// A function without a name waits for its timer in a global of its own,
// named so that no script's name is the same, which the timer's code calls
// and then lets go.
static std::string keep_timer_function(intercode_node *definition, script_context *context) {
    // Shared by all contexts and only counted up, so two waiting functions do not get the same
    // name until the counter wraps.
    static uint32_t next_number = 0;
    std::string name = "$timer$" + std::to_string(next_number++);
    // The timer's code runs later, outside the scope that called setTimeout, so the function must
    // be held in the outermost scope.
    addrspace *global = context->current_scope;
    while (global->parent) global = global->parent;
    js_variable *v = create_var_by_name(name, context->name_table, global, context);
    v->tag = JS_FUNCTION;
    v->value = pointer_word(definition);
    // The first function gives "try { $timer$0(); } finally { delete $timer$0; }". The finally
    // part removes the global even when the function throws.
    return "try { " + name + "(); } finally { delete " + name + "; }";
}

// The code a timer given a function runs: a call of it by its name.  The
// text a function converts to would define a function of its own instead.
static char *function_call_code(js_value *given, script_context *context) {
    if (given->tag == JS_VARREF && word_pointer<js_variable>(given->word0)->tag == JS_FUNCTION) {
        deref_variable(word_pointer<js_variable>(given->word0), given, context);
    }
    // On null the value still belongs to the caller, who converts it to text; in the other case it
    // is freed here.
    if (given->tag != JS_FUNCTION) return nullptr;
    const intercode_node *definition = word_pointer<intercode_node>(given->word0);
    const intercode_node *name = static_cast<const intercode_node *>(definition->op1);
    const char *text = name && name->opcode == 89
                           ? name_of_key(static_cast<int32_t>(reinterpret_cast<intptr_t>(name->op1)), context)
                           : nullptr;
    // A function named f gives "f()", so the name is looked up when the timer fires and a later
    // redefinition is the one that runs.
    std::string code = text ? std::string(text) + "()"
                            : keep_timer_function(const_cast<intercode_node *>(definition), context);
    free_value(given, context);
    return js_copy_text(code.data(), code.size());
}

// Arguments must be taken in order, the code before the delay. The result is the timer's text,
// which clearTimeout accepts.
void builtin_set_timeout(builtin_call *call) {
    js_value *given = take_argument(&call->arguments);
    char *code = function_call_code(given, call->context);
    if (!code) code = value_to_string(given, call->context);
    int32_t delay = value_to_int(take_argument(&call->arguments), call->context);
    set_string_result(call, js_set_code_timer(code, delay, call->context));
}

void builtin_clear_timeout(builtin_call *call) {
    script_context *context = call->context;
    char *text = value_to_string(take_argument(&call->arguments), context);
    int64_t id = decode_timer_text(text);
    // The length is tested again because decoding gives -1 both for a wrong length and for a text
    // that spells -1. Free slots also hold -1 and are passed over in the loop.
    if (strlen(text) == timer_text_length) {
        for (int i = 0; i < js_timer_slots; i++) {
            if (context->timer_ids[i] == -1 || context->timer_ids[i] != id) continue;
            // The timer is removed before its record is freed, so it cannot fire with freed data.
            remove_timer(context->timer_ids[i]);
            js_mem_free(context->timer_data[i]);
            context->timer_data[i] = nullptr;
            context->timer_ids[i] = -1;
        }
    }
    js_mem_free(text);
}
