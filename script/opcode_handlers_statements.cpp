// Loops, continue and break, with, switch and its cases, throw.
#include <cstdio>
#include <cstring>

#include "script/builtin_objects.h"
#include "script/opcode_handlers.h"
#include "script/opcode_steps.h"

// Marks an error whose message is its own text.
static const char own_message_mark[] = "";

enum {
    OP_FOR = 74,
    OP_FOR_IN = 76,
    OP_WHILE = 72,
    OP_DO_WHILE = 116,
    OP_WITH = 80,
    OP_SWITCH = 118,
    OP_FUNCTION = 95,
    OP_NEW = 103,
    OP_CALL = 110,
};

static void loop_on_condition(intercode_node *node, void *body, int body_state, script_context *context) {
    if (value_to_bool(pop_value(context), context)) {
        result_flag = 0;
        run_child(node, body, body_state, context);
    } else {
        node->step = 0;
        finish_undefined(context);
    }
}

void handle_mywhile(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: loop_on_condition(node, node->op2, 2, context); return;
    case 2:
        result_flag = 0;
        free_value(pop_value(context), context);
        release_between_statements(context);
        run_child(node, node->op1, 1, context);
        return;
    default: report_bad_step("mywhile", context); return;
    }
}

void handle_dowhile(script_context *context) {
    intercode_node *node = node_of(context);
    if (node->step == 0) {
        // The body runs once before the condition is first tested.
        push_value(new_value(JS_BOOL, 1), context);
        node->step = 1;
    }
    handle_mywhile(context);
}

void handle_for1(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 2, context); return;
    case 2:
        result_flag = 0;
        free_value(pop_value(context), context);
        if (!node->op2) {
            // No condition: the loop goes on until something leaves it.
            node->step = 1;
            push_value(new_value(JS_BOOL, 1), context);
            return;
        }
        run_child(node, node->op2, 1, context);
        return;
    case 1: {
        // Suspending hides the body operand, so it is taken first; while an
        // outer activation of this loop runs its body, that activation's
        // frame holds it.
        void *body = node->op4;
        for (control_frame *f = context->control_stack; !body && f; f = f->next)
            if (f->node == node) body = f->op4;
        loop_on_condition(node, body, 3, context);
        return;
    }
    case 3:
        result_flag = 0;
        free_value(pop_value(context), context);
        release_between_statements(context);
        run_child(node, node->op3, 2, context);
        return;
    default: report_bad_step("for1", context); return;
    }
}

// For-in keeps its activation's state in the node: op4 the variable that
// holds the object, word5 the loop variable, word6 the next bucket and
// word7 the current member.
static void start_for_in(intercode_node *node, script_context *context) {
    node->step = 2;
    js_value *value = pop_value(context);
    dereference_value(value, context);
    if (!is_object_tag(value->tag)) {
        free_value(value, context);
        runtime_error_abort("for ... in allowed only for objects!", context);
        node->step = 0;
        finish_undefined(context);
        return;
    }
    addrspace *object = word_pointer<addrspace>(value->word0);
    js_variable *held = js_new(js_variable);
    held->key = parlist_name_key;
    held->tag = value->tag == JS_ARRAY ? JS_ARRAY : JS_OBJECT_HELD;
    held->value = pointer_word(object);
    node->op4 = held;
    js_mem_free(value);
    js_variable *holder = lookup_var(parlist_name_key, object, context);
    if (holder && holder->tag == JS_PARLIST) {
        parlist_add(held, holder);
    } else {
        script_fatal("Parent list corrupted!\n", context);
        held->tag = JS_UNDEFINED;
        held->value = 0;
    }
    result_flag = 0;
    run_child(node, node->op1, 2, context);
}

static void take_loop_variable(intercode_node *node, script_context *context) {
    js_value *target = pop_value(context);
    if (target->tag != JS_VARREF) {
        free_value(target, context);
        end_for_in(node, context);
        node->step = 0;
        runtime_error_abort("for ... in should assign to variable!", context);
        finish_undefined(context);
        return;
    }
    node->step = 3;
    node->word5 = pointer_word(referenced_variable(target));
    free_value(target, context);
    push_value(new_value(JS_UNDEFINED, 0), context);
    // An array's elements come first, by index: word6 holds -1 less the
    // next index until they are done.
    const js_variable *held = static_cast<const js_variable *>(node->op4);
    node->word6 = held && held->tag == JS_ARRAY ? -1 : 0;
    node->word7 = 0;
    result_flag = 0;
}

// What no member holds (deleted, or only ever read) is not listed, nor is
// an array's length or an element, which comes by its index.
static bool listed_member(const js_variable *v, bool array, script_context *context) {
    if (v->tag == JS_FUNCTION || v->tag == JS_BUILTIN || v->tag == JS_UNDEFINED || v->key == parlist_name_key)
        return false;
    if (!array) return true;
    if (v->key == kept_keys.array_length) return false;
    std::string_view name = name_view_of_key(v->key, context);
    uint32_t index = 0;
    return !array_index_of(name.data(), name.size(), &index);
}

static js_variable *array_element_at(addrspace *array, uint32_t index, script_context *context) {
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", index);
    int32_t key = known_name_key(std::string_view(digits, static_cast<size_t>(n)), context->name_table);
    js_variable *v = key != -1 ? find_in_space(key, array, context) : nullptr;
    return v && v->tag != JS_UNDEFINED ? v : nullptr;
}

// The array's first element at or after the index, within its length:
// tried index by index for a while, then, for a sparse array, sought
// among all its members.
static js_variable *next_array_element(addrspace *array, uint32_t from, uint32_t *found, script_context *context) {
    js_variable *length = find_in_space(kept_keys.array_length, array);
    uint32_t end = length && length->tag == JS_PROPERTY ? static_cast<uint32_t>(length->second) : 0;
    for (int tries = 0; from < end && tries < 64; from++, tries++)
        if (js_variable *v = array_element_at(array, from, context)) {
            *found = from;
            return v;
        }
    js_variable *best = nullptr;
    intptr_t position = 0;
    for (js_variable *v = nullptr; from < end && (v = next_space_variable(array, &position, v, context));) {
        std::string_view name = name_view_of_key(v->key, context);
        uint32_t index = 0;
        if (v->tag != JS_UNDEFINED && array_index_of(name.data(), name.size(), &index) && index >= from &&
            index < end && (!best || index < *found)) {
            best = v;
            *found = index;
        }
    }
    return best;
}

static void next_for_in_member(intercode_node *node, script_context *context) {
    js_variable *held = static_cast<js_variable *>(node->op4);
    js_variable *member = nullptr;
    // The body may have deleted the object; then there is nothing left.
    if (held && (held->tag == JS_OBJECT_HELD || held->tag == JS_ARRAY)) {
        addrspace *object = word_pointer<addrspace>(held->value);
        bool array = held->tag == JS_ARRAY;
        if (node->word6 < 0) {
            uint32_t index = 0;
            member = next_array_element(object, static_cast<uint32_t>(-1 - node->word6), &index, context);
            node->word6 = member ? -2 - static_cast<intptr_t>(index) : 0;
        }
        if (!member) {
            member = word_pointer<js_variable>(node->word7);
            do {
                member = next_chained_variable(object, &node->word6, member);
            } while (member && !listed_member(member, array, context));
            node->word7 = pointer_word(member);
        }
    }
    if (!member) {
        end_for_in(node, context);
        node->step = 0;
        free_value(pop_value(context), context);
        finish_undefined(context);
        return;
    }
    const char *name = name_of_key(member->key, context);
    if (!name) {
        script_fatal("Kalim mimo misu!\n", context);
        name = "";
    }
    js_variable *loop_variable = word_pointer<js_variable>(node->word5);
    clear_variable(loop_variable, context);
    loop_variable->tag = JS_STRING;
    loop_variable->value = pointer_word(js_duplicate_text(name));
    run_child(node, node->op3, 3, context);
    result_flag = 0;
    free_value(pop_value(context), context);
    release_between_statements(context);
}

void handle_for_in(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        result_flag = 0;
        run_child(node, node->op2, 1, context);
        return;
    case 1: start_for_in(node, context); return;
    case 2: take_loop_variable(node, context); return;
    case 3: next_for_in_member(node, context); return;
    default: report_bad_step("for in", context); return;
    }
}

void handle_unsupported_for(script_context *context) { script_fatal("Ale h0vn0!!!\n", context); }

// The switch's discriminant may name an object that its case bodies let go.
static void free_discriminant(script_context *context) {
    js_value *discriminant = pop_value(context);
    forget_dead_object(discriminant, JS_NULL, context);
    free_value(discriminant, context);
}

static bool is_loop(const intercode_node *node) {
    return node->opcode == OP_FOR || node->opcode == OP_FOR_IN || node->opcode == OP_WHILE ||
           node->opcode == OP_DO_WHILE;
}

// Unwinds the control stack to the nearest loop (or switch, for break);
// null when a function boundary or the bottom comes first, or when a
// finally on the way runs first (`finally_first` then is true).
static intercode_node *unwind_to_loop(bool stop_at_switch, const char *lost_scope, bool *finally_first,
                                      script_context *context) {
    intercode_node *node;
    *finally_first = false;
    // A run inside a built-in (eval) is an edge as a function is; it stays
    // for the run to end at.
    while (context->control_stack && context->control_stack->node->opcode && (node = pop_control(context))) {
        if (node->opcode == OP_FUNCTION) return nullptr;
        if (is_loop(node) || (stop_at_switch && node->opcode == OP_SWITCH)) return node;
        if (run_pending_finally(node, stop_at_switch ? TRY_FINALLY_AFTER_BREAK : TRY_FINALLY_AFTER_CONTINUE, context)) {
            *finally_first = true;
            return nullptr;
        }
        leave_running_finally(node, context);
        node->step = 0;
        if (node->opcode == OP_WITH) {
            js_value *remembered = pop_value(context);
            if (!remembered || remembered->tag != JS_OBJECT) {
                if (remembered) push_value(remembered, context);
                script_fatal(lost_scope, context);
                return nullptr;
            }
            leave_with_scope(remembered, context);
        } else if (node->opcode == OP_SWITCH) {
            free_discriminant(context);
        }
    }
    return nullptr;
}

void handle_continue(script_context *context) {
    bool finally_first;
    intercode_node *loop = unwind_to_loop(false, "Internal: Lost addrspace by continue!!\n", &finally_first, context);
    if (finally_first) return;
    if (!loop) {
        runtime_error_abort("You called continue out of cycle!!\n", context);
        context->current_node = nullptr;
        return;
    }
    push_value(new_value(JS_UNDEFINED, 0), context);
    result_flag = 1;
    context->current_node = loop;
}

void handle_break(script_context *context) {
    bool finally_first;
    intercode_node *target = unwind_to_loop(true, "Internal: Lost addrspace by break!!\n", &finally_first, context);
    if (finally_first) return;
    if (!target) {
        runtime_error_abort("You called break out of cycle!!\n", context);
        context->current_node = nullptr;
        return;
    }
    if (target->opcode == OP_SWITCH) free_discriminant(context);
    target->step = 0;
    if (target->opcode == OP_FOR_IN) end_for_in(target, context);
    finish_undefined(context);
}

static bool in_scope_chain(addrspace *object, script_context *context) {
    for (addrspace *s = context->current_scope; s; s = s->parent)
        if (s == object) return true;
    return false;
}

void handle_with(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        node->step = 2;
        js_value *value = pop_value(context);
        const char *error = nullptr;
        if (value->tag != JS_VARREF) {
            error = "\"With\" is better with variable!\n";
        } else {
            dereference_value(value, context);
            if (value->tag != JS_OBJECT && value->tag != JS_OBJECT_HELD)
                error = "Usually we do \"with\" with object!\n";
            else if (in_scope_chain(word_pointer<addrspace>(value->word0), context))
                // Splicing it in again would make the chain a circle.
                error = "\"With\" on an object that is already in scope!\n";
        }
        if (error) {
            free_value(value, context);
            runtime_error_abort(error, context);
            node->step = 0;
            finish_undefined(context);
            return;
        }
        addrspace *object = word_pointer<addrspace>(value->word0);
        js_value *remembered = new_link_value(object->parent, LINK_WITH);
        object->parent = context->current_scope;
        js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
        parlist_add(&placeholder_referrer, holder);
        context->current_scope = object;
        push_value(remembered, context);
        free_value(value, context);
        result_flag = 0;
        run_child(node, node->op2, 2, context);
        return;
    }
    case 2: break;
    default: report_bad_step("with", context); return;
    }
    node->step = 0;
    js_value *result = pop_value(context);
    js_value *remembered = pop_value(context);
    push_value(result, context);
    if (!remembered || remembered->tag != JS_OBJECT) {
        if (remembered) push_value(remembered, context);
        script_fatal("Internal: Lost addrspace in with statement!!!\n", context);
        return;
    }
    leave_with_scope(remembered, context);
    result_flag = 1;
    context->current_node = pop_control(context);
}

void handle_myswitch(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        js_value *discriminant = pop_value(context);
        dereference_value(discriminant, context);
        push_value(discriminant, context);
        result_flag = 0;
        run_child(node, node->op2, 2, context);
        return;
    }
    case 2: break;
    default: report_bad_step("myswitch", context); return;
    }
    // Beneath the body's value lies the discriminant, or the matched marker.
    js_value *discriminant = context->value_stack->next;
    bool matched = discriminant->tag == JS_UNDEFINED && discriminant->word0 == 1;
    if (!matched && node->op3) {
        // No case matched: the body runs again from default on, as matched.
        free_value(pop_value(context), context);
        discriminant = context->value_stack;
        forget_dead_object(discriminant, JS_NULL, context);
        js_value object_copy = *discriminant;
        if (discriminant->tag == JS_FLOAT || discriminant->tag == JS_STRING || discriminant->tag == JS_STRING2)
            js_mem_free(word_pointer<void>(discriminant->word0));
        discriminant->tag = JS_UNDEFINED;
        discriminant->word0 = 1;
        if (is_object_tag(object_copy.tag)) {
            js_variable *holder = parlist_holder(word_pointer<addrspace>(object_copy.word0), context);
            if (holder && !holder->value) queue_space_deletion(word_pointer<addrspace>(object_copy.word0), context);
        }
        result_flag = 0;
        run_child(node, node->op3, 2, context);
        return;
    }
    node->step = 0;
    js_value *result = pop_value(context);
    free_discriminant(context);
    finish_with(result, context);
}

void handle_mycasecmp(script_context *context) {
    intercode_node *node = node_of(context);
    if (!node->op1) {
        // default: entered only when falling through from a matched case,
        // or when the switch comes back to it having matched none.
        const js_value *discriminant = context->value_stack;
        if (discriminant->tag == JS_UNDEFINED && discriminant->word0 == 1) {
            result_flag = 0;
            context->current_node = static_cast<intercode_node *>(node->op2);
        } else {
            finish_undefined(context);
        }
        return;
    }
    if (!operand_ready("mycasecmp", context)) return;
    js_value *case_value = pop_value(context);
    // A case naming a variable compares that variable's value.
    dereference_value(case_value, context);
    js_value *discriminant = context->value_stack;
    forget_dead_object(discriminant, JS_NULL, context);
    // An object discriminant turned into the marker is one value less
    // that refers to it.
    js_value object_copy = *discriminant;
    bool matched = match_case_value(case_value, discriminant, context) == 0;
    if (matched && is_object_tag(object_copy.tag)) {
        addrspace *space = word_pointer<addrspace>(object_copy.word0);
        js_variable *holder = parlist_holder(space, context);
        if (holder && !holder->value) queue_space_deletion(space, context);
    }
    free_value(case_value, context);
    if (matched) {
        result_flag = 0;
        context->current_node = static_cast<intercode_node *>(node->op2);
    } else {
        finish_undefined(context);
    }
}

// Takes values off the stack up to the scope value of that kind, which it
// gives; whatever lay above it belonged to abandoned expressions.
static js_value *pop_to_link(int kind, script_context *context) {
    while (js_value *v = pop_value(context)) {
        if (v->tag == JS_OBJECT && v->word1 == kind) return v;
        forget_dead_object(v, JS_UNDEFINED, context);
        free_value(v, context);
    }
    script_fatal("Internal: Lost addrspace by throw!!\n", context);
    return nullptr;
}

// Undoes what a suspended activation keeps while a throw passes it.
static void abandon_activation(intercode_node *node, int step, const js_value *thrown, script_context *context) {
    switch (node->opcode) {
    case 105:
        if (step == 2) {
            js_value *parent = pop_to_link(LINK_MEMBER_PARENT, context);
            js_value *scope = parent ? pop_to_link(LINK_MEMBER_SCOPE, context) : nullptr;
            if (!scope) {
                js_mem_free(parent);
                break;
            }
            addrspace *object = context->current_scope;
            object->parent = word_pointer<addrspace>(parent->word0);
            js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
            if (holder && !holder->value) queue_space_deletion(object, context);
            context->current_scope = word_pointer<addrspace>(scope->word0);
            js_mem_free(parent);
            js_mem_free(scope);
        }
        break;
    case 102:
        if (step == 1) {
            js_value *parent = pop_to_link(LINK_THIS_PARENT, context);
            if (!parent) break;
            context->current_scope->parent = word_pointer<addrspace>(parent->word0);
            js_mem_free(parent);
        }
        break;
    case OP_WITH:
        if (step == 2)
            if (js_value *remembered = pop_to_link(LINK_WITH, context)) leave_with_scope(remembered, context);
        break;
    case OP_FUNCTION:
        if (step == 102 || step == 202) {
            js_value *saved = pop_to_link(LINK_CALL_SCOPE, context);
            if (!saved) break;
            addrspace *frame = context->current_scope;
            // A constructor's half-built object goes once nothing uses it.
            if (addrspace *object = step == 202 ? frame->this_object : nullptr) {
                frame->this_object = nullptr;
                js_variable *object_holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
                delete_from_parlist(&placeholder_referrer, object_holder);
                if (object_holder && !object_holder->value) queue_space_deletion(object, context);
            }
            context->current_scope = frame->caller;
            frame->caller = nullptr;
            context->call_scope = word_pointer<addrspace>(saved->word0);
            js_mem_free(saved);
            js_variable *holder = holder_or_fatal(frame, "Parentlist corrupted!\n", context);
            delete_from_parlist(&placeholder_referrer, holder);
            bool thrown_frame = is_object_tag(thrown->tag) && word_pointer<addrspace>(thrown->word0) == frame;
            // A thrown object that only the frame's variables held outlives it.
            js_variable *thrown_holder = nullptr;
            if (is_object_tag(thrown->tag) && !thrown_frame && thrown->word0) {
                thrown_holder = holder_or_fatal(word_pointer<addrspace>(thrown->word0), "Parentlist corrupted!\n", context);
                parlist_add(&placeholder_referrer, thrown_holder);
            }
            if (holder && !holder->value && !thrown_frame && !stacks_refer_into(frame, context))
                clear_addrspace(frame, context, 0);
            else
                queue_space_deletion(frame, context);
            if (thrown_holder) delete_from_parlist(&placeholder_referrer, thrown_holder);
        }
        if (step == 101 || step == 102 || step == 201 || step == 202)
            if (context->call_depth > 0) context->call_depth--;
        break;
    case OP_FOR_IN: end_for_in(node, context); break;
    case OP_NEW:
    case OP_CALL:
        // A built-in waiting there for a script function it called is over.
        if (step == CALL_RESUMES_BUILTIN)
            if (builtin_progress *p = context->pending_builtin; p && p->awaiting && p->node == node)
                discard_pending_builtin(context);
        break;
    default: break;
    }
}

// The catch's name gets the thrown value, which it takes over.
static void bind_caught(intercode_node *name, js_value *thrown, script_context *context) {
    int32_t key = static_cast<int32_t>(reinterpret_cast<intptr_t>(name->op1));
    js_variable *v = lookup_var(key, context->current_scope, context);
    if (is_object_tag(thrown->tag)) {
        addrspace *object = word_pointer<addrspace>(thrown->word0);
        js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
        parlist_add(&placeholder_referrer, holder);
        clear_variable(v, context);
        delete_from_parlist(&placeholder_referrer, holder);
        v->tag = thrown->tag == JS_OBJECT ? JS_OBJECT_HELD : thrown->tag;
        v->value = thrown->word0;
        parlist_add(v, holder);
        js_mem_free(thrown);
        return;
    }
    clear_variable(v, context);
    v->tag = thrown->tag;
    v->value = thrown->word0;
    js_mem_free(thrown);
}

// Hands the value to the nearest try around it that catches or has a
// finally, undoing everything in between; with none the script stops.
static void throw_value(js_value *thrown, script_context *context) {
    control_frame *target = nullptr, *f = context->control_stack;
    for (; f && f->node->opcode; f = f->next) {
        const intercode_node *n = f->node;
        if (n->opcode == try_opcode &&
            ((f->step == TRY_BODY && (n->op3 || n->op2)) || (f->step == TRY_CATCH && n->op2))) {
            target = f;
            break;
        }
    }
    if (!target && f) {
        // A function that a conversion or eval runs to its end: the value
        // leaves it, for the step that called it to throw on.
        while (context->control_stack != f) {
            int step = context->control_stack->step;
            intercode_node *n = pop_control(context);
            abandon_activation(n, step, thrown, context);
            n->step = 0;
        }
        js_value *mark = static_cast<js_value *>(f->op4);
        drop_values_down_to(mark, context);
        context->escaped_throw = thrown;
        context->current_node = pop_control(context);
        return;
    }
    if (!target) {
        // An error the engine raised stops the script with its own message.
        const char *message = thrown->tag == JS_STRING && thrown->word1 ? word_pointer<const char>(thrown->word1)
                                                                         : "Couldn't throw exception";
        // Another error made meanwhile has a message of its own, so this
        // one's is kept apart from every other's until the script stops.
        static char own_message[128];
        if (message == own_message_mark) {
            snprintf(own_message, sizeof own_message, "%.*s", static_cast<int>(value_text_length(thrown)),
                     value_text(thrown));
            message = own_message;
        }
        free_value(thrown, context);
        runtime_error_abort(message, context);
        finish_undefined(context);
        return;
    }
    js_value *snapshot = static_cast<js_value *>(target->op4);
    while (context->control_stack != target) {
        int step = context->control_stack->step;
        intercode_node *n = pop_control(context);
        abandon_activation(n, step, thrown, context);
        n->step = 0;
    }
    drop_values_down_to(snapshot, context);
    intercode_node *node = pop_control(context);
    result_flag = 0;
    node->op4 = snapshot;
    if (node->step == TRY_BODY && node->op3) {
        intercode_node *handler = static_cast<intercode_node *>(node->op3);
        bind_caught(static_cast<intercode_node *>(handler->op1), thrown, context);
        run_child(node, handler->op2, TRY_CATCH, context);
    } else {
        push_value(thrown, context);
        run_child(node, node->op2, TRY_FINALLY_AFTER_THROW, context);
    }
}

// try: the body, then the finally, whose value is the statement's.  A
// throw in the body goes to the catch, and then to the finally; a return,
// break, continue or throw that leaves comes back here once the finally has
// run, and goes on.  The value stack as the body began is kept in op4.
void handle_try(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        node->op4 = context->value_stack;
        run_child(node, node->op1, TRY_BODY, context);
        return;
    case TRY_BODY:
    case TRY_CATCH:
        node->step = 0;
        node->op4 = nullptr;
        if (node->op2) {
            free_value(pop_value(context), context);
            context->current_node = static_cast<intercode_node *>(node->op2);
        } else {
            context->current_node = pop_control(context);
            result_flag = 1;
        }
        release_between_statements(context);
        return;
    case TRY_FINALLY_AFTER_RETURN: {
        node->step = 0;
        node->op4 = nullptr;
        free_value(pop_value(context), context);
        finish_return(pop_value(context), context);
        return;
    }
    case TRY_FINALLY_AFTER_BREAK:
    case TRY_FINALLY_AFTER_CONTINUE: {
        bool is_break = node->step == TRY_FINALLY_AFTER_BREAK;
        node->step = 0;
        node->op4 = nullptr;
        free_value(pop_value(context), context);
        if (is_break)
            handle_break(context);
        else
            handle_continue(context);
        return;
    }
    case TRY_FINALLY_AFTER_THROW: {
        node->step = 0;
        node->op4 = nullptr;
        free_value(pop_value(context), context);
        throw_value(pop_value(context), context);
        return;
    }
    default: report_bad_step("try", context); return;
    }
}

void throw_escaped_value(script_context *context) {
    js_value *thrown = context->pending_rethrow;
    context->pending_rethrow = nullptr;
    if (context->aborted) {
        forget_dead_object(thrown, JS_UNDEFINED, context);
        free_value(thrown, context);
        return;
    }
    // The step ended a run inside a built-in (eval's text was that one
    // call): the value leaves the run, as from any of its steps, with the
    // values the run left.  The frames beyond the run are not this run's
    // to unwind.
    if (intercode_node *node = context->current_node; node && !node->opcode) {
        js_value *mark = static_cast<js_value *>(node->op4);
        drop_values_down_to(mark, context);
        context->escaped_throw = thrown;
        return;
    }
    // The step that made the call is abandoned with everything it keeps,
    // and a built-in of it that stopped for the next slice with it.
    if (intercode_node *node = context->current_node) {
        if (builtin_progress *p = context->pending_builtin; p && !p->awaiting && p->node == node)
            discard_pending_builtin(context);
        abandon_activation(node, node->step, thrown, context);
        node->step = 0;
    }
    throw_value(thrown, context);
}

void raise_script_error(const char *message, script_context *context) {
    if (context->aborted || context->pending_rethrow) return;
    size_t length = strlen(message);
    while (length && (message[length - 1] == '\n' || message[length - 1] == ' ')) length--;
    js_value *error = new_string_value(js_copy_text(message, length));
    error->word1 = pointer_word(message);
    context->pending_rethrow = error;
}

void raise_script_error_copy(const char *message, script_context *context) {
    if (context->aborted || context->pending_rethrow) return;
    raise_script_error(message, context);
    if (context->pending_rethrow) context->pending_rethrow->word1 = pointer_word(own_message_mark);
}

void handle_throw(script_context *context) {
    intercode_node *node = node_of(context);
    if (node->step == 0) {
        run_child(node, node->op1, 1, context);
        return;
    }
    node->step = 0;
    js_value *thrown = pop_value(context);
    dereference_value(thrown, context);
    throw_value(thrown, context);
}

void handle_catch(script_context *context) {
    script_fatal("Somebody has called CATCH block, although throwing wasn't written yet!", context);
}
