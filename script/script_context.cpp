// Creating, resetting and destroying script contexts; engine memory.
#include "script/script_context.h"

#include <vector>

#include "core/event_loop.h"
#include "core/options.h"
#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/opcode_steps.h"
#include "script/parse_nodes.h"
#include "script/script_values.h"

int32_t js_memory_used = 0;

constexpr size_t text_length_slot = js_text_length_slot;
static_assert(text_length_slot + sizeof(uint32_t) <= js_block_header);
int32_t script_context_serial_counter = 0;

js_block_pool js_pool;

namespace {

size_t pool_list_size(int list) { return static_cast<size_t>(list + 1) * js_pool_granule; }

#if ZIVRA_ASAN
extern "C" void __asan_poison_memory_region(void const volatile *addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, size_t size);
// A waiting block is poisoned, so a use after free is still caught.
void poison_waiting(char *block, size_t size) { __asan_poison_memory_region(block + js_block_header, size); }
void unpoison_reused(char *block, size_t size) { __asan_unpoison_memory_region(block + js_block_header, size); }
#else
void poison_waiting(char *, size_t) {}
void unpoison_reused(char *, size_t) {}
#endif

void drain_block_pool() {
    for (int list = 0; list < js_pool_lists; list++) {
        while (char *block = js_pool.first[list]) {
            js_pool.first[list] = js_next_waiting(block);
            unpoison_reused(block, pool_list_size(list));
            mem_free(block);
        }
    }
    while (char *block = js_pool.clean_tables) {
        js_pool.clean_tables = js_next_waiting(block);
        unpoison_reused(block, js_pooled_sizes);
        mem_free(block);
    }
    js_pool.bytes = 0;
}

} // namespace

void *(js_mem_alloc)(const char *file, int line, size_t size) {
    if (size > 2147483646u - js_block_header) too_large_block(file, line);
    int list = js_pool_list_of(size);
    char *block = list >= 0 ? js_pool.first[list] : nullptr;
    if (block) {
        js_pool.first[list] = js_next_waiting(block);
        js_pool.bytes -= pool_list_size(list);
        // All of it: the allocator's own fill on freeing covers the whole.
        unpoison_reused(block, pool_list_size(list));
        dbg_set_origin(block, file, line);
    } else {
        // A block that may wait on a list is made as large as any of the
        // list's requests.
        size_t made = list >= 0 ? pool_list_size(list) + js_block_header : size + js_block_header;
        block = static_cast<char *>(dbg_alloc(file, line, static_cast<long>(made)));
    }
    js_count_block(block, size + js_block_header, 1);
    return block + js_block_header;
}

void *(js_mem_calloc)(const char *file, int line, size_t size) {
    void *p = js_alloc_block(file, line, size);
    memset(p, 0, size);
    return p;
}

void(js_mem_free)(void *p) {
    if (!p) return;
    char *block = static_cast<char *>(p) - js_block_header;
    int32_t stored;
    memcpy(&stored, block, sizeof stored);
    js_count_block(block, static_cast<size_t>(stored), -1);
    int list = js_pool_list_of(static_cast<size_t>(stored) - js_block_header);
    if (list >= 0 && js_pool.live_contexts > 0 && js_pool.bytes + pool_list_size(list) <= js_pool_byte_limit) {
        js_next_waiting(block) = js_pool.first[list];
        js_pool.first[list] = block;
        js_pool.bytes += pool_list_size(list);
        poison_waiting(block, pool_list_size(list));
        return;
    }
    mem_free(block);
}

js_variable **js_new_bucket_table(void) {
    constexpr size_t size = sizeof(js_variable *) * js_name_buckets;
    static_assert(size == js_pooled_sizes);
    char *block = js_pool.clean_tables;
    if (!block) return static_cast<js_variable **>(js_mem_calloc(size));
    js_pool.clean_tables = js_next_waiting(block);
    js_pool.bytes -= size;
    unpoison_reused(block, size);
    dbg_set_origin(block, __FILE__, __LINE__);
    js_count_block(block, size + js_block_header, 1);
    return reinterpret_cast<js_variable **>(block + js_block_header);
}

void js_free_bucket_table(js_variable **table) {
    constexpr size_t size = sizeof(js_variable *) * js_name_buckets;
    if (js_pool.live_contexts <= 0 || js_pool.bytes + size > js_pool_byte_limit) {
        js_mem_free(table);
        return;
    }
    char *block = reinterpret_cast<char *>(table) - js_block_header;
    int32_t stored;
    memcpy(&stored, block, sizeof stored);
    js_count_block(block, static_cast<size_t>(stored), -1);
    js_next_waiting(block) = js_pool.clean_tables;
    js_pool.clean_tables = block;
    js_pool.bytes += size;
    poison_waiting(block, size);
}

char *(js_copy_text)(const char *file, int line, const char *text, size_t length) {
    char *copy = static_cast<char *>(js_alloc_block(file, line, length + 1));
    memcpy(copy, text, length);
    copy[length] = 0;
    js_set_text_length(copy, length);
    return copy;
}

static size_t text_capacity(const char *text) {
    int32_t stored;
    memcpy(&stored, text - js_block_header, sizeof stored);
    return static_cast<size_t>(stored) - js_block_header;
}

void js_set_text_length(char *text, size_t length) {
    // Lengths that do not fit the block, or the slot, are never recorded.
    if (length >= text_capacity(text) || length >= UINT32_MAX) return;
    uint32_t recorded = static_cast<uint32_t>(length + 1), no_units = 0;
    memcpy(text - js_block_header + text_length_slot, &recorded, sizeof recorded);
    memcpy(text - js_block_header + js_text_units_slot, &no_units, sizeof no_units);
}

uint32_t js_text_units_word(const char *text) {
    uint32_t recorded, word;
    memcpy(&recorded, text - js_block_header + text_length_slot, sizeof recorded);
    if (!recorded) return 0;
    memcpy(&word, text - js_block_header + js_text_units_slot, sizeof word);
    return word;
}

void js_set_text_units_word(char *text, uint32_t word) {
    uint32_t recorded;
    memcpy(&recorded, text - js_block_header + text_length_slot, sizeof recorded);
    if (recorded) memcpy(text - js_block_header + js_text_units_slot, &word, sizeof word);
}

size_t js_text_length(const char *text) {
    uint32_t recorded;
    memcpy(&recorded, text - js_block_header + text_length_slot, sizeof recorded);
    size_t capacity = text_capacity(text);
    if (recorded && recorded <= capacity) return recorded - 1;
    return strnlen(text, capacity);
}

char *(js_duplicate_text)(const char *file, int line, const char *text) {
    char *copy = (js_copy_text)(file, line, text, js_text_length(text));
    if (uint32_t word = js_text_units_word(text)) js_set_text_units_word(copy, word);
    return copy;
}

int find_free_timer_slot(script_context *context) {
    for (int i = 0; i < js_timer_slots; i++)
        if (context->timer_ids[i] == -1) return i;
    return -1;
}

static void kill_timers(script_context *context, bool keep_code_timers) {
    for (int i = 0; i < js_timer_slots; i++) {
        if (context->timer_ids[i] == -1 || (keep_code_timers && context->timer_runs_code[i])) continue;
        remove_timer(context->timer_ids[i]);
        js_mem_free(context->timer_data[i]);
        context->timer_data[i] = nullptr;
        context->timer_ids[i] = -1;
    }
}

void kill_context_timers(script_context *context) { kill_timers(context, false); }
void kill_run_timers(script_context *context) { kill_timers(context, true); }

script_context *script_context_new(frame_data *owner, int32_t document_id) {
    script_context *context = js_new(script_context);
    js_pool.live_contexts++;
    for (int i = 0; i < js_timer_slots; i++) context->timer_ids[i] = -1;
    context->upcall_timer = -1;
    init_list(context->name_spaces);
    addrspace *global = new_addrspace(context);
    global->bound_object = enable_global_resolution ? js_upcall_get_window_id(owner) : 0;
    global->handler = js_upcall_get_document_id(owner);
    context->current_scope = global;
    context->call_scope = global;
    context->serial = script_context_serial_counter++;
    context->owner = owner;
    context->document_id = document_id;
    context->outcome = 1;
    register_global_builtins(context);
    return context;
}

static void free_code_timers(script_context *context) {
    while (code_timer_entry *e = context->code_timers) {
        context->code_timers = e->next;
        js_mem_free(e->text);
        js_mem_free(e);
    }
}

// The object a for-in activation holds loses that referrer.
static void drop_for_in_object(intercode_node *node) {
    js_variable *held = static_cast<js_variable *>(node->op4);
    if (held->tag == JS_OBJECT_HELD)
        if (js_variable *holder = parlist_holder(word_pointer<addrspace>(held->value), nullptr))
            delete_from_parlist(held, holder);
    js_mem_free(held);
    node->op4 = nullptr;
}

static addrspace *outermost_scope(script_context *context) {
    addrspace *global = context->call_scope ? context->call_scope : context->current_scope;
    while (global && global->parent) global = global->parent;
    return global;
}

void release_handler_object(script_context *context) {
    js_variable *held = context->handler_object;
    if (!held) return;
    context->handler_object = nullptr;
    if (addrspace *global = outermost_scope(context)) global->this_object = nullptr;
    clear_variable(held, context);
    js_mem_free(held);
}

// A sort's copies of the elements it had not put back yet.
static void release_sort_items(builtin_progress *p, script_context *context) {
    for (int32_t i = 0; p->items && i < p->length; i++) {
        sort_item &item = p->items[i];
        switch (item.tag) {
        case JS_FLOAT:
        case JS_STRING:
        case JS_STRING2: js_mem_free(word_pointer<void>(item.value)); break;
        case JS_OBJECT_HELD:
        case JS_ARRAY: {
            addrspace *object = word_pointer<addrspace>(item.value);
            if (js_variable *holder = parlist_holder(object, context)) {
                delete_from_parlist(&placeholder_referrer, holder);
                if (!holder->value) queue_space_deletion(object, context);
            }
            break;
        }
        default: break;
        }
    }
    js_mem_free(p->items);
    p->items = nullptr;
}

void discard_pending_builtin(script_context *context) {
    builtin_progress *p = context->pending_builtin;
    if (!p) return;
    context->pending_builtin = p->outer;
    release_sort_items(p, context);
    js_mem_free(p->text);
    js_mem_free(p->separator);
    js_mem_free(p->order);
    js_mem_free(p->spare);
    if (p->call_arguments) free_value_list(p->call_arguments, context);
    if (js_value *v = p->answer) {
        forget_dead_object(v, JS_UNDEFINED, context);
        free_value(v, context);
    }
    // A half-filled array nothing refers to goes with the queued deletions.
    if (p->array) free_value(new_value(JS_ARRAY, pointer_word(p->array)), context);
    if (js_value *v = p->value) {
        forget_dead_arguments(v, context);
        free_value(v, context);
    }
    js_mem_free(p);
}

static void empty_stacks(script_context *context) {
    while (context->pending_builtin) discard_pending_builtin(context);
    for (js_value **thrown : {&context->escaped_throw, &context->pending_rethrow})
        if (js_value *v = *thrown) {
            *thrown = nullptr;
            forget_dead_object(v, JS_UNDEFINED, context);
            free_value(v, context);
        }
    // Each popped frame hands its node the op4 of an outer activation, so a
    // running for-in's own op4 is released first.
    if (context->current_node && context->current_node->opcode == 76 && context->current_node->op4)
        drop_for_in_object(context->current_node);
    while (control_frame *frame = context->control_stack) {
        if (frame->node->opcode == 76 && frame->node->op4) drop_for_in_object(frame->node);
        pop_control(context);
    }
    while (js_value *v = pop_value(context)) {
        forget_dead_object(v, JS_UNDEFINED, context);
        free_value(v, context);
    }
}

void delete_queued_spaces(script_context *context) {
    while (deletion_entry *e = context->deletion_queue) {
        context->deletion_queue = e->next;
        addrspace *space = e->space;
        js_mem_free(e);
        if (!space) continue;
        space->queued = nullptr;
        // The statement may have stored the object since nothing held it
        // (`x = new P().self()`); its last referrer lets it go then.
        js_variable *holder = parlist_holder(space, context);
        if (holder && holder->value) continue;
        clear_addrspace(space, context, 0);
    }
}

static bool value_names_variable(const js_value *value, const js_variable *variable) {
    if (!value) return false;
    if (value->tag == JS_VARREF) return word_pointer<js_variable>(value->word0) == variable;
    if (value->tag == JS_ARGCELL)
        return value_names_variable(word_pointer<js_value>(value->word0), variable) ||
               value_names_variable(word_pointer<js_value>(value->word1), variable);
    return false;
}

// Whether a reference to the variable waits on the stack, or with a
// built-in that goes on later (the arguments it has yet to take).
static bool run_names_variable(const js_variable *variable, const script_context *context) {
    for (const js_value *v = context->value_stack; v; v = v->next)
        if (value_names_variable(v, variable)) return true;
    for (const builtin_progress *p = context->pending_builtin; p; p = p->outer)
        if (value_names_variable(p->value, variable) || value_names_variable(p->call_arguments, variable) ||
            value_names_variable(p->answer, variable))
            return true;
    return value_names_variable(context->escaped_throw, variable) ||
           value_names_variable(context->pending_rethrow, variable);
}

static void collect_named_in_value(const js_value *value, std::vector<const js_variable *> *named) {
    if (!value) return;
    if (value->tag == JS_VARREF || value->tag == JS_PROPERTY) named->push_back(word_pointer<js_variable>(value->word0));
    if (value->tag == JS_ARGCELL) {
        collect_named_in_value(word_pointer<js_value>(value->word0), named);
        collect_named_in_value(word_pointer<js_value>(value->word1), named);
    }
}

static void collect_for_in_variable(const intercode_node *node, std::vector<const js_variable *> *named) {
    if (node && node->opcode == 76 && node->word5) named->push_back(word_pointer<js_variable>(node->word5));
}

void collect_named_variables(const script_context *context, std::vector<const js_variable *> *named) {
    for (const js_value *v = context->value_stack; v; v = v->next) collect_named_in_value(v, named);
    for (const builtin_progress *p = context->pending_builtin; p; p = p->outer) {
        collect_named_in_value(p->value, named);
        collect_named_in_value(p->call_arguments, named);
        collect_named_in_value(p->answer, named);
        named->push_back(p->function);
    }
    collect_named_in_value(context->escaped_throw, named);
    collect_named_in_value(context->pending_rethrow, named);
    for (const control_frame *f = context->control_stack; f; f = f->next) {
        collect_for_in_variable(f->node, named);
        // A for-in activation's own loop state waits in its frame.
        if (f->node && f->node->opcode == 76 && f->word5) named->push_back(word_pointer<js_variable>(f->word5));
    }
    collect_for_in_variable(context->current_node, named);
    if (context->handler_object) named->push_back(context->handler_object);
}

void release_unreferenced(script_context *context) {
    // A built-in running a function to its end inside one step holds
    // values of its own that no stack shows.
    if (context->nested_runs) return;
    for (temporary_entry **link = &context->temporaries; temporary_entry *e = *link;) {
        if (run_names_variable(e->variable, context)) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        clear_variable(e->variable, context);
        js_mem_free(e->variable);
        js_mem_free(e);
    }
    settle_loose_elements(context);
    // Deleting one space may delete others, never one still in use, and
    // their entries only lose their space; it may queue others, in front:
    // the walk's place stays valid.  An entry queued again keeps its place
    // and takes the lower depth.
    for (deletion_entry **link = &context->deletion_queue; deletion_entry *e = *link;) {
        addrspace *space = e->space;
        if (!space) {
            *link = e->next;
            js_mem_free(e);
            continue;
        }
        // Newest first: from here on the entries belong to expressions of
        // the calls this one runs inside, which wait for those to go on.
        if (e->depth < context->call_depth) break;
        js_variable *holder = parlist_holder(space, context);
        if (holder && holder->value) {
            // Stored meanwhile: its last referrer lets it go.
            *link = e->next;
            js_mem_free(e);
            space->queued = nullptr;
        } else if (stacks_refer_into(space, context)) {
            link = &e->next;
        } else {
            *link = e->next;
            js_mem_free(e);
            space->queued = nullptr;
            clear_addrspace(space, context, 0);
        }
    }
}

void release_temporaries(script_context *context) {
    while (temporary_entry *e = context->temporaries) {
        context->temporaries = e->next;
        clear_variable(e->variable, context);
        js_mem_free(e->variable);
        js_mem_free(e);
    }
}

// Variables that hold a script function point at its definition node; once
// the nodes are released those variables must not run them.
static void forget_script_functions(script_context *context) {
    addrspace *space;
    foreach (addrspace, space, context->name_spaces) {
        intptr_t position = 0;
        // An element whose slot holds its value alone holds no function.
        for (js_variable *v = nullptr; (v = next_space_variable(space, &position, v, nullptr));)
            if (v->tag == JS_FUNCTION) v->tag = JS_UNDEFINED, v->value = 0;
    }
}

void release_context_parse_nodes(script_context *context) {
    free_parse_nodes(context->node_chain);
    context->node_chain = nullptr;
    context->current_node = nullptr;
    forget_script_functions(context);
}

void script_context_reset(script_context *context) {
    // The code texts go, and the timers that would run them with them.
    kill_context_timers(context);
    free_code_timers(context);
    empty_stacks(context);
    delete_queued_spaces(context);
    release_context_parse_nodes(context);
    release_temporaries(context);
}

// After a run ended in an error the context is left mid-run: stacks full
// and the scope of whatever call the error hit.  The page's variables and
// functions stay; only the run's own leftovers go, so the page's next
// script or handler starts as if the broken one had ended normally, and
// the call frames the error left behind go with what they held (a page
// that hit the memory limit in a function gets that memory back).
void script_context_recover(script_context *context) {
    if (!context->aborted) return;
    empty_stacks(context);
    release_temporaries(context);
    addrspace *unfinished = context->call_scope;
    addrspace *global = context->call_scope ? context->call_scope : context->current_scope;
    while (global && global->parent) global = global->parent;
    if (global) context->current_scope = context->call_scope = global;
    drop_unfinished_calls(unfinished, context);
    context->current_node = nullptr;
    context->call_depth = 0;
    context->nested_runs = 0;
    context->valueof_depth = 0;
    context->aborted = 0;
}

const char *context_source_line(const script_context *context, int line, size_t *length) {
    const char *text = context->source_text ? context->source_text : "";
    size_t size = strlen(text), at = 0;
    int32_t join = 0;
    for (int n = 0; n < line && at < size;) {
        char c = text[at++];
        if (c == '\r' || c == '\n') n++;
        // A text joined onto an unfinished line starts a line of its own.
        while (join < context->joined_count && static_cast<size_t>(context->joined_starts[join]) < at) join++;
        if (join < context->joined_count && static_cast<size_t>(context->joined_starts[join]) == at) {
            n++;
            join++;
        }
    }
    size_t end = at + strcspn(text + at, "\r\n");
    while (join < context->joined_count && static_cast<size_t>(context->joined_starts[join]) <= at) join++;
    if (join < context->joined_count && static_cast<size_t>(context->joined_starts[join]) < end)
        end = static_cast<size_t>(context->joined_starts[join]);
    *length = end - at;
    return text + at;
}

void script_context_free(script_context *context) {
    free_code_timers(context);
    empty_stacks(context);
    release_handler_object(context);
    addrspace *scope = context->current_scope;
    addrspace *deleted = nullptr, *deleted_parent = nullptr;
    js_variable *holder = lookup_var(parlist_name_key, scope, context);
    if (!holder || holder->tag != JS_PARLIST) script_fatal("Parentlist corrupted!", context);
    if (holder && holder->tag == JS_PARLIST && !holder->value) {
        deleted = scope;
        deleted_parent = enclosing_scope(scope);
        clear_addrspace(scope, context, 0);
    }
    // From here on no scope is running: the current one may be gone already,
    // and the rest of the teardown must not walk from it.
    context->current_scope = nullptr;
    delete_queued_spaces(context);
    // Walking up from the call scope: each space is deleted before its parent.
    for (addrspace *s = context->call_scope; s;) {
        if (s == deleted) {
            s = deleted_parent;
            continue;
        }
        addrspace *parent = enclosing_scope(s);
        // The spaces still to come stay protected as active scopes; the
        // ones already gone must not be walked.
        context->call_scope = s;
        Del_ns(s, context);
        s = parent;
    }
    context->call_scope = nullptr;
    free_parse_nodes(context->node_chain);
    context->node_chain = nullptr;
    context->current_node = nullptr;
    release_temporaries(context);
    js_mem_free(context->source_text);
    context->source_text = nullptr;
    js_mem_free(context->joined_starts);
    context->joined_starts = nullptr;
    context->joined_count = 0;
    free_name_table(context->name_table);
    if (!list_empty(context->name_spaces)) {
        // Clearing one space may delete others, so each is looked for again.
        std::vector<addrspace *> remaining;
        addrspace *s;
        foreach (addrspace, s, context->name_spaces) remaining.push_back(s);
        for (addrspace *space : remaining) {
            addrspace *e;
            foreach (addrspace, e, context->name_spaces)
                if (e == space) {
                    clear_addrspace(space, context, 1);
                    break;
                }
        }
        while (!list_empty(context->name_spaces))
            clear_addrspace(static_cast<addrspace *>(context->name_spaces.next), context, 0);
    }
    free_loose_element_list(context);
    // Entries of spaces that went meanwhile.
    while (deletion_entry *e = context->deletion_queue) {
        context->deletion_queue = e->next;
        js_mem_free(e);
    }
    kill_context_timers(context);
    if (context->upcall_timer != -1) clear_pending_upcall(context, 1);
    js_mem_free(context);
    if (--js_pool.live_contexts == 0) drain_block_pool();
}

void free_pending_upcall_record(script_context *context) {
    upcall_record *record = static_cast<upcall_record *>(context->upcall_record);
    if (record) {
        switch (context->upcall_kind) {
        case 1: break;
        case 2:
        case 5: js_mem_free(word_pointer<char>(record->second)); break;
        case 3: js_mem_free(word_pointer<char>(record->third)); break;
        case 4:
            js_mem_free(word_pointer<char>(record->second));
            js_mem_free(word_pointer<char>(record->third));
            break;
        default: script_fatal("Neexistujici typ dat!\n", context);
        }
        js_mem_free(record);
    }
    context->upcall_record = nullptr;
}

void clear_pending_upcall(script_context *context, int kill) {
    if (context->upcall_timer == -1) {
        script_fatal("Upcallovy timer uz byl vykillen!\n", context);
        return;
    }
    if (kill) {
        remove_timer(context->upcall_timer);
        free_pending_upcall_record(context);
    }
    context->upcall_timer = -1;
}

int int_to_decimal(char *buffer, int number) {
    // Negative numbers are written with their sign; callers give none.
    uint32_t n = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    int length = 0;
    if (number < 0) buffer[length++] = '-';
    while (count) buffer[length++] = digits[--count];
    buffer[length] = 0;
    return length;
}

void free_name_table(name_entry **table) {
    free_name_index(table);
    for (int i = 0; i < js_name_buckets; i++) {
        while (name_entry *e = table[i]) {
            table[i] = e->next;
            js_mem_free(e->text);
            js_mem_free(e);
        }
    }
}
