// Function definitions, calls, constructor calls, argument lists and
// return.  A call runs as further states of the function's definition
// node, with the body as its child.
#include "script/builtin_objects.h"
#include "script/opcode_handlers.h"
#include "script/opcode_steps.h"

constexpr int member_opcode = 105;
constexpr int element_opcode = 106;
constexpr int identifier_node_opcode = 89;

enum {
    CALL_ENTER = 100,
    CALL_BIND = 101,
    CALL_RETURN = 102,
    CONSTRUCT_ENTER = 200,
    CONSTRUCT_BIND = 201,
    CONSTRUCT_RETURN = 202,
};

static void define_function(intercode_node *node, script_context *context) {
    js_value *name = pop_value(context);
    if (name->tag != JS_VARREF) {
        free_value(name, context);
        if (!enable_all_conversions) runtime_error_abort("Defining function nowhere ", context);
        node->step = 0;
        finish_undefined(context);
        return;
    }
    js_variable *target = referenced_variable(name);
    const intercode_node *name_node = static_cast<const intercode_node *>(node->op1);
    js_variable *variable;
    if (name_node->opcode != identifier_node_opcode && target->tag != JS_PROPERTY && !is_primitive_member(target)) {
        // A member or an element written with a function gets it, as any
        // assignment would: `this.m = function () {...}` in a constructor
        // gives the new object its method.
        clear_variable(target, context);
        variable = target;
    } else {
        variable = create_var(target->key, context->current_scope, context);
    }
    variable->tag = JS_FUNCTION;
    variable->value = pointer_word(node);
    free_value(name, context);
    node->step = 0;
    if (!node->op4) {
        if (node->word7)
            finish_with(new_value(JS_FUNCTION, pointer_word(node)), context);
        else
            finish_undefined(context);
        return;
    }
    // The anonymous node this definition was made from leaves the one value.
    context->current_node = static_cast<intercode_node *>(node->op4);
    result_flag = 0;
}

static void bind_call(intercode_node *node, int next_state, script_context *context);

// The object a constructor builds: a space of its own beside the call's,
// so that its members are only what the body stores through `this`, and
// the body's names are its locals and the globals as in any function.
// The call holds it until it returns.
static addrspace *new_constructed_object(script_context *context) {
    addrspace *object = new_addrspace(context);
    js_variable *holder = create_var(parlist_name_key, object, context);
    holder->tag = JS_PARLIST;
    holder->value = 0;
    parlist_add(&placeholder_referrer, holder);
    return object;
}

// The parameter names come straight from the definition: they are never
// looked up as variables where the call is made.
static void enter_call(intercode_node *node, int bind_state, int next_state, script_context *context) {
    node->step = bind_state;
    result_flag = 0;
    int32_t depth = context->call_depth++;
    if (depth > js_recursion_depth) {
        runtime_error_abort("Too deep function-call structure", context);
        return;
    }
    bind_call(node, next_state, context);
}

static void bind_call(intercode_node *node, int next_state, script_context *context) {
    result_flag = 0;
    js_value *arguments = pop_value(context);
    forget_dead_arguments(arguments, context);
    addrspace *frame = new_call_space(static_cast<const intercode_node *>(node->op2), arguments, context);
    js_variable *holder = create_var(parlist_name_key, frame, context);
    holder->tag = JS_PARLIST;
    holder->value = 0;
    parlist_add(&placeholder_referrer, holder);
    // The body sees its own variables, then the outermost scope's: never
    // those of whoever called it.
    addrspace *outer = context->current_scope;
    while (outer->parent) outer = outer->parent;
    frame->parent = outer;
    frame->caller = context->current_scope;
    // A method runs on the object whose member it is; a plain call runs on
    // the outermost scope.
    if (next_state == CONSTRUCT_RETURN)
        frame->this_object = new_constructed_object(context);
    else if (context->next_this)
        frame->this_object = context->next_this;
    else
        frame->this_object = outer;
    context->next_this = nullptr;
    // The caller's call scope comes back when the call ends; the frame's
    // parent may be an object that dies long before the caller does.
    frame->stack_at_call = context->value_stack;
    push_value(new_link_value(context->call_scope, LINK_CALL_SCOPE), context);
    context->current_scope = frame;
    context->call_scope = frame;
    run_child(node, node->op3, next_state, context);
}

static void leave_frame_depth(intercode_node *node, script_context *context) {
    if (context->call_depth > 0) context->call_depth--;
    node->step = 0;
}

// Beneath the body's value lies the call scope of the caller.
static bool restore_call_scope(script_context *context) {
    js_value *saved = pop_value(context);
    if (!saved || saved->tag != JS_OBJECT) {
        if (saved) push_value(saved, context);
        script_fatal("Invalid namespace manipulation ", context);
        return false;
    }
    context->call_scope = word_pointer<addrspace>(saved->word0);
    js_mem_free(saved);
    return true;
}

// The frame of a call that has returned goes now unless something still
// refers into it: left for later, every call of a long run would keep its
// memory.  When the stack is back where the call found it, all that is on
// it is older than the frame and cannot refer into it.  The result must
// outlive the frame.
static void release_frame(addrspace *frame, const js_value *result, script_context *context) {
    js_variable *frame_holder = holder_or_fatal(frame, "Parentlist je podplacen!\n", context);
    delete_from_parlist(&placeholder_referrer, frame_holder);
    js_variable *result_holder = nullptr;
    if (is_object_tag(result->tag)) {
        result_holder = holder_or_fatal(word_pointer<addrspace>(result->word0), "Parentlist podplacen!\n", context);
        parlist_add(&placeholder_referrer, result_holder);
    }
    if (frame_holder && !frame_holder->value &&
        (context->value_stack == frame->stack_at_call || !stacks_refer_into(frame, context)))
        clear_addrspace(frame, context, 0);
    else
        free_value(new_value(JS_OBJECT, pointer_word(frame)), context);
    if (result_holder) delete_from_parlist(&placeholder_referrer, result_holder);
}

static void return_from_call(intercode_node *node, script_context *context) {
    leave_frame_depth(node, context);
    addrspace *frame = context->current_scope;
    context->current_scope = frame->caller;
    frame->caller = nullptr;
    js_value *result = pop_value(context);
    dereference_value(result, context);
    if (!restore_call_scope(context)) {
        // The frame stays among the context's spaces until the context goes.
        push_value(result, context);
        return;
    }
    release_frame(frame, result, context);
    finish_with(result, context);
    if (!context->current_scope) script_fatal("Internal: Bacha! Podtekl namespace!!\n", context);
}

// The new object is the result, unless the body returns another object;
// a returned primitive value is ignored.
static void return_from_constructor(intercode_node *node, script_context *context) {
    leave_frame_depth(node, context);
    js_value *body = pop_value(context);
    if (!restore_call_scope(context)) {
        push_value(body, context);
        return;
    }
    addrspace *frame = context->current_scope;
    js_variable *object_holder = holder_or_fatal(frame->this_object, "Parent list corrupted!\n", context);
    delete_from_parlist(&placeholder_referrer, object_holder);
    js_value *result;
    if (is_object_tag(body->tag) && body->word1 == RETURNED_TO_CONSTRUCTOR &&
        word_pointer<addrspace>(body->word0) != frame->this_object) {
        result = body;
        result->word1 = 0;
        if (object_holder && !object_holder->value) queue_space_deletion(frame->this_object, context);
    } else {
        free_value(body, context);
        result = new_value(JS_OBJECT, pointer_word(frame->this_object));
    }
    frame->this_object = nullptr;
    context->current_scope = frame->caller;
    frame->caller = nullptr;
    release_frame(frame, result, context);
    finish_with(result, context);
    if (!context->current_scope) script_fatal("Internal: Bacha! Podtekl namespace!!!\n", context);
}

void handle_funkce(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        if (!node->op1) {
            // A function written where a value goes is that value: an
            // argument, an element, a returned value.
            node->step = 0;
            finish_with(new_value(JS_FUNCTION, pointer_word(node)), context);
        } else {
            run_child(node, node->op1, 1, context);
        }
        return;
    case 1: define_function(node, context); return;
    case CALL_ENTER: enter_call(node, CALL_BIND, CALL_RETURN, context); return;
    case CALL_BIND: bind_call(node, CALL_RETURN, context); return;
    case CALL_RETURN: return_from_call(node, context); return;
    case CONSTRUCT_ENTER: enter_call(node, CONSTRUCT_BIND, CONSTRUCT_RETURN, context); return;
    case CONSTRUCT_BIND: bind_call(node, CONSTRUCT_RETURN, context); return;
    case CONSTRUCT_RETURN: return_from_constructor(node, context); return;
    default: report_bad_step("funkce", context); return;
    }
}

// A built-in that asked for a script function waits on its call node; the
// function runs as the next steps, and its value comes back to the node on
// top of the stack, for the built-in to take when it goes on.
static void take_builtin_answer(intercode_node *node, script_context *context) {
    builtin_progress *p = context->pending_builtin;
    if (!p || !p->awaiting || p->node != node || p->call_definition) return;
    js_value *answer = pop_value(context);
    if (answer) dereference_value(answer, context);
    p->answer = answer;
    p->awaiting = 0;
}

static void start_requested_function(intercode_node *node, script_context *context) {
    builtin_progress *p = context->pending_builtin;
    if (!p || !p->awaiting || p->node != node || !p->call_definition) return;
    intercode_node *definition = p->call_definition;
    js_value *arguments = p->call_arguments;
    p->call_definition = nullptr;
    p->call_arguments = nullptr;
    // Back from the function the call goes on in a state of its own: the
    // same call met afresh in that function (a comparison that sorts with
    // itself) must not take the value for its own.
    node->step = CALL_RESUMES_BUILTIN;
    push_control(node, context);
    push_value(arguments ? arguments : new_value(JS_UNDEFINED, 0), context);
    definition->step = CALL_ENTER;
    context->next_this = p->call_self;
    p->call_self = nullptr;
    context->current_node = definition;
    result_flag = 0;
}

void run_method_steps(intercode_node *node, int resume_state, intercode_node *definition, addrspace *self,
                      script_context *context) {
    node->step = resume_state;
    push_control(node, context);
    push_value(new_value(JS_UNDEFINED, 0), context);
    definition->step = CALL_ENTER;
    context->next_this = self;
    context->current_node = definition;
    result_flag = 0;
}

// States 0 and 1 of a call: the arguments, then the callee.  True once the
// callee's value is on the stack.
static bool callee_ready(const char *name, script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        if (!run_operand(node, node->op2, 1, context)) return false;
        [[fallthrough]];
    case 1:
        if (!run_operand(node, node->op1, 2, context)) return false;
        [[fallthrough]];
    case 2: node->step = 0; return true;
    case CALL_RESUMES_BUILTIN:
        node->step = 0;
        take_builtin_answer(node, context);
        return true;
    default: report_bad_step(name, context); return false;
    }
}

static void drop_arguments(script_context *context) {
    free_value_list(pop_value(context), context);
    finish_undefined(context);
}

void handle_functioncall(script_context *context) {
    if (!callee_ready("functioncall", context)) return;
    js_value *callee = pop_value(context);
    if (callee->tag == JS_FUNCTION) {
        // A function value no variable holds: (function (x) {...})(1).
        intercode_node *definition = word_pointer<intercode_node>(callee->word0);
        js_mem_free(callee);
        definition->step = CALL_ENTER;
        context->current_node = definition;
        return;
    }
    if (callee->tag != JS_VARREF) {
        free_value(callee, context);
        raise_script_error("You're trying to call not a function!\n", context);
        drop_arguments(context);
        return;
    }
    js_variable *variable = referenced_variable(callee);
    if (variable->tag == JS_FUNCTION) {
        intercode_node *definition = word_pointer<intercode_node>(variable->value);
        // A function read as a member, o.f() or o["f"](), runs on that
        // member's object.
        const intercode_node *callee_node = static_cast<const intercode_node *>(node_of(context)->op1);
        if (callee_node && (callee_node->opcode == member_opcode || callee_node->opcode == element_opcode))
            context->next_this = context->member_object;
        definition->step = CALL_ENTER;
        context->current_node = definition;
    } else if (variable->tag == JS_BUILTIN) {
        intercode_node *node = node_of(context);
        if (!call_internal_function(context, static_cast<int>(variable->value), variable)) {
            // Dispatched again with the callee back on the stack, the call
            // goes on where the built-in stopped.
            push_value(callee, context);
            node->step = 2;
            start_requested_function(node, context);
            return;
        }
        result_flag = 1;
    } else {
        // A name or member that holds no function, whatever else it holds.
        raise_script_error("Calling not a function ", context);
        drop_arguments(context);
    }
    free_value(callee, context);
}

void handle_new(script_context *context) {
    if (!callee_ready("new", context)) return;
    intercode_node *node = node_of(context);
    js_value *callee = pop_value(context);
    const char *error;
    if (callee->tag != JS_VARREF) {
        error = "You can execute only function-type vars!\n";
    } else {
        js_variable *variable = referenced_variable(callee);
        if (variable->tag == JS_FUNCTION) {
            intercode_node *definition = word_pointer<intercode_node>(variable->value);
            definition->step = CONSTRUCT_ENTER;
            context->current_node = definition;
            free_value(callee, context);
            return;
        }
        if (variable->tag == JS_BUILTIN) {
            // A built-in constructor builds its object itself.
            push_value(callee, context);
            node->step = 2;
            handle_functioncall(context);
            return;
        }
        error = "You can call only function-type vars!\n";
    }
    free_value(callee, context);
    raise_script_error(error, context);
    drop_arguments(context);
}

void handle_parametry(script_context *context) {
    if (!operands_ready_in_turn("parametry", context)) return;
    js_value *right = pop_value(context);
    js_value *left = pop_value(context);
    js_value *cell = new_value(JS_ARGCELL, pointer_word(left));
    cell->word1 = pointer_word(right);
    finish_with(cell, context);
}

// Takes suspended nodes off the control stack up to the running function's
// definition node, undoing what the statements on the way keep.
void handle_vrat(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0:
        node->step = 1;
        if (!node->op1)
            push_value(new_value(JS_UNDEFINED, 0), context);
        else if (run_operand(node, node->op1, 1, context))
            break;
        return;
    case 1: break;
    default: report_bad_step("vrat", context); return;
    }
    node->step = 0;
    js_value *value = pop_value(context);
    dereference_value(value, context);
    finish_return(value, context);
}

bool run_pending_finally(intercode_node *node, int state, script_context *context) {
    if (node->opcode != try_opcode || (node->step != TRY_BODY && node->step != TRY_CATCH) || !node->op2) return false;
    result_flag = 0;
    run_child(node, node->op2, state, context);
    return true;
}

void leave_running_finally(intercode_node *node, script_context *context) {
    if (node->opcode != try_opcode) return;
    if (node->step != TRY_FINALLY_AFTER_RETURN && node->step != TRY_FINALLY_AFTER_THROW &&
        node->step != TRY_FINALLY_AFTER_BREAK && node->step != TRY_FINALLY_AFTER_CONTINUE)
        return;
    js_value *snapshot = static_cast<js_value *>(node->op4);
    drop_values_down_to(snapshot, context);
    node->op4 = nullptr;
}

void finish_return(js_value *value, script_context *context) {
    intercode_node *unwound;
    // A return in text that eval runs ends that text, with the value as the
    // eval's: the run inside the built-in is the edge (opcode 0).
    while ((unwound = pop_control(context)) && unwound->opcode != 95 && unwound->opcode != 0) {
        if (run_pending_finally(unwound, TRY_FINALLY_AFTER_RETURN, context)) {
            // Kept beneath the finally's own value until it has run.
            push_value(value, context);
            return;
        }
        // A return from inside a finally replaces what the try was leaving with.
        leave_running_finally(unwound, context);
        unwound->step = 0;
        if (unwound->opcode == 80) {
            js_value *remembered = pop_value(context);
            if (!remembered || remembered->tag != JS_OBJECT) {
                if (remembered) push_value(remembered, context);
                free_value(value, context);
                script_fatal("Internal: Lost addrspace by return!!\n", context);
                return;
            }
            leave_with_scope(remembered, context);
        } else if (unwound->opcode == 118) {
            js_value *discriminant = pop_value(context);
            forget_dead_object(discriminant, JS_NULL, context);
            free_value(discriminant, context);
        } else if (unwound->opcode == 76) {
            end_for_in(unwound, context);
        }
    }
    if (unwound && unwound->opcode == 95 && unwound->step == CONSTRUCT_RETURN && is_object_tag(value->tag))
        value->word1 = RETURNED_TO_CONSTRUCTOR;
    push_value(value, context);
    result_flag = 1;
    context->current_node = unwound;
}

void handle_conscall(script_context *context) {
    script_fatal_record("Funkce conscall byla preci obsoletizovana!!!\n", context);
    runtime_error_abort("Unsupported constructor call ", context);
}

void handle_unused_call(script_context *context) { script_fatal("Ale h0vn0!!\n", context); }

// Where a function run from inside a built-in hands back its result: the
// frame pushed for it comes off the control stack as the current node.
// Never run; the loop stops on reaching it.
static intercode_node nested_call_return = {};

// Runs the node from its first state until it hands back its value.  The
// values above `stack_mark` belong to the run: a throw that nothing inside
// catches takes them with it on its way out.
static js_value *run_to_return(intercode_node *start, js_value *stack_mark, script_context *context) {
    intercode_node *caller = context->current_node;
    int caller_flag = result_flag;
    nested_call_return.op4 = stack_mark;
    push_control(&nested_call_return, context);
    context->current_node = start;
    result_flag = 0;
    context->nested_runs++;
    while (context->current_node != &nested_call_return && !script_interrupt && !context->aborted) {
        interpreter_step(context);
        if (js_memory_used / 1024 > js_memory_limit) runtime_error_abort("Too much memory allocated by javascript", context);
    }
    context->nested_runs--;
    if (context->current_node != &nested_call_return) return nullptr;
    context->current_node = caller;
    result_flag = caller_flag;
    if (js_value *thrown = context->escaped_throw) {
        // It goes on once the caller's step is done.
        context->escaped_throw = nullptr;
        context->pending_rethrow = thrown;
        return nullptr;
    }
    js_value *result = pop_value(context);
    if (result) dereference_value(result, context);
    return result;
}

// Each run from inside a built-in nests the interpreter on the machine
// stack: an eval of an eval, a toString that converts its own object, a
// sort comparison that sorts.  Such runs count against the script's call
// depth as calls do, and their nesting has a bound of its own, well within
// the machine stack, whatever depth the user allows for plain calls (those
// take no machine stack).
constexpr int32_t nested_run_limit = 200;

static bool may_nest_run(script_context *context) {
    if (context->call_depth <= js_recursion_depth && context->nested_runs < nested_run_limit) return true;
    runtime_error_abort("Too deep function-call structure", context);
    return false;
}

js_value *call_script_function(js_variable *function, js_value *arguments, addrspace *self, script_context *context) {
    // After a throw left an earlier call of this step, nothing more runs.
    if (context->pending_rethrow || !may_nest_run(context)) {
        if (arguments) free_value_list(arguments, context);
        return nullptr;
    }
    intercode_node *definition = word_pointer<intercode_node>(function->value);
    js_value *mark = context->value_stack;
    push_value(arguments ? arguments : new_value(JS_UNDEFINED, 0), context);
    definition->step = CALL_ENTER;
    context->next_this = self;
    return run_to_return(definition, mark, context);
}

js_value *run_program_now(intercode_node *program, script_context *context) {
    if (context->pending_rethrow || !may_nest_run(context)) return nullptr;
    // Counted as a call, so that the statements in it release nothing the
    // expression around the call still holds.
    context->call_depth++;
    js_value *result = run_to_return(program, context->value_stack, context);
    if (context->call_depth > 0) context->call_depth--;
    return result;
}
