// Names, var declarations, members, elements, typeof and void.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "script/builtin_objects.h"
#include "script/opcode_handlers.h"
#include "script/opcode_steps.h"

void handle_identifier(script_context *context) {
    intercode_node *node = node_of(context);
    const intercode_node *parent = context->control_stack ? context->control_stack->node : nullptr;
    js_variable *variable = name_variable(parent, node, context);
    if (!variable) {
        raise_undefined_variable(node, context);
        finish_undefined(context);
        return;
    }
    finish_with(new_value(JS_VARREF, pointer_word(variable)), context);
}

// A declarator leaves a reference (var x) or, when it is an initialiser or
// a function definition, the value it stored. A bare var x only declares:
// a variable the scope has already keeps its value, so a var in a loop
// body or a second var of the same name does not reset it.
static bool accept_declarator(intercode_node *node, js_value *value, script_context *context) {
    if (value->tag == JS_VARREF) {
        int32_t key = referenced_variable(value)->key;
        if (!find_in_space(key, context->current_scope)) create_var(key, context->current_scope, context);
        return true;
    }
    intercode_node *declarator = static_cast<intercode_node *>(node->op1);
    return declarator && (declarator->opcode == 114 || declarator->opcode == 95);
}

void handle_var(script_context *context) {
    if (!operand_ready("var", context)) return;
    intercode_node *node = node_of(context);
    js_value *value = pop_value(context);
    if (!accept_declarator(node, value, context)) script_fatal("Divny typ v inicializaci promenne!\n", context);
    free_value(value, context);
    finish_undefined(context);
}

void handle_variable(script_context *context) {
    if (!operand_ready("variable", context)) return;
    intercode_node *node = node_of(context);
    js_value *value = pop_value(context);
    if (!accept_declarator(node, value, context)) script_fatal("Internal:Divny typ v inicializaci promenne!\n", context);
    free_value(value, context);
    result_flag = 0;
    context->current_node = static_cast<intercode_node *>(node->op2);
}

void handle_thisccall(script_context *context) {
    intercode_node *node = node_of(context);
    addrspace *scope = context->current_scope;
    switch (node->step) {
    case 0:
        push_value(new_link_value(scope->parent, LINK_THIS_PARENT), context);
        scope->parent = nullptr;
        run_child(node, node->op1, 1, context);
        return;
    case 1: {
        js_value *result = pop_value(context);
        js_value *saved = pop_value(context);
        push_value(result, context);
        if (!saved || saved->tag != JS_OBJECT) {
            if (saved) push_value(saved, context);
            script_fatal("FATAL Error! Buffer leak implies namespace leak!\n", context);
            return;
        }
        scope->parent = word_pointer<addrspace>(saved->word0);
        node->step = 0;
        result_flag = 1;
        context->current_node = pop_control(context);
        js_mem_free(saved);
        return;
    }
    default: report_bad_step("thisccall", context); return;
    }
}

static const char *const primitive_member_names[] = {
    "toString",    "valueOf",   "MIN_VALUE", "MAX_VALUE", "NaN",        "length",       "indexOf",
    "lastIndexOf", "substring", "substr",    "charAt",    "charCodeAt", "fromCharCode", "toLowerCase",
    "toUpperCase", "split",     "parse",     "UTC",       "replace",
};

// 0 when the name is none of the members that numbers and strings have,
// else the variable tag such a member takes.
static int32_t primitive_member_tag(int32_t key, script_context *context) {
    std::string_view name = name_view_of_key(key, context);
    if (!name.data()) return 0;
    for (const char *candidate : primitive_member_names)
        if (name == candidate) {
            bool property = name == "MIN_VALUE" || name == "MAX_VALUE" || name == "NaN" || name == "length";
            return property ? JS_PROPERTY : JS_BUILTIN;
        }
    return 0;
}

// Takes the variable out of the space's bucket chain; false when it is in
// no chain there.
static bool unlink_from_space(js_variable *variable, addrspace *space) {
    return unlink_space_variable(variable, space);
}

static void add_temporary(js_variable *variable, script_context *context) {
    temporary_entry *entry = js_new(temporary_entry);
    entry->variable = variable;
    entry->next = context->temporaries;
    context->temporaries = entry;
}

// The variable `key` (arguments) of the innermost running call of the
// definition, or none.  The calls in progress are the definition nodes on
// the control stack that run a body; the innermost one's space is the call
// scope, and each saved the call scope of its caller on the value stack.
static js_variable *running_call_arguments(const intercode_node *definition, int32_t key, script_context *context) {
    addrspace *frame = context->call_scope;
    const js_value *link = context->value_stack;
    for (const control_frame *f = context->control_stack; f && frame; f = f->next) {
        if (f->node->opcode != 95 || (f->step != 102 && f->step != 202)) continue;
        if (f->node == definition) return find_in_space(key, frame);
        while (link && !(link->tag == JS_OBJECT && link->word1 == LINK_CALL_SCOPE)) link = link->next;
        if (!link) return nullptr;
        frame = word_pointer<addrspace>(link->word0);
        link = link->next;
    }
    return nullptr;
}

static void member_of_primitive(intercode_node *node, js_value *value, script_context *context) {
    node->step = 0;
    intercode_node *member = static_cast<intercode_node *>(node->op2);
    if (value->tag == JS_UNDEFINED || value->tag == JS_NULL) {
        // Nothing has members: reading one, or calling one as a method, is
        // an error the script may catch, whatever the conversions allow.
        free_value(value, context);
        raise_script_error(member && member->opcode == 89
                               ? "Calling strange method/property of non-object typed variable!\n"
                               : "Strange dereference by non-object type variable!\n",
                           context);
        finish_undefined(context);
        return;
    }
    if (!member || member->opcode != 89) {
        free_value(value, context);
        if (!enable_all_conversions)
            runtime_error_abort("Strange dereference by non-object type variable!\n", context);
        finish_undefined(context);
        return;
    }
    int32_t key = static_cast<int32_t>(reinterpret_cast<intptr_t>(member->op1));
    if (value->tag == JS_FUNCTION && key == known_name_key("arguments", context->name_table)) {
        // f.arguments: those of f's innermost call still running.
        js_variable *arguments = running_call_arguments(word_pointer<intercode_node>(value->word0), key, context);
        free_value(value, context);
        if (arguments)
            finish_with(new_value(JS_VARREF, pointer_word(arguments)), context);
        else
            finish_undefined(context);
        return;
    }
    int32_t tag = primitive_member_tag(key, context);
    if (!tag) {
        free_value(value, context);
        if (!enable_all_conversions)
            runtime_error_abort("Calling strange method/property of non-object typed variable!\n", context);
        finish_undefined(context);
        return;
    }
    js_variable *variable = js_new(js_variable);
    variable->key = key;
    variable->tag = tag;
    variable->value = 203;
    variable->second = pointer_word(value);
    finish_with(new_value(JS_VARREF, pointer_word(variable)), context);
}

// The text of a String object, for a member that texts have and the object
// has not of its own; else none.
static js_value *string_object_text(const js_value *value, const intercode_node *member, script_context *context) {
    if (value->tag != JS_OBJECT || !member || member->opcode != 89) return nullptr;
    addrspace *object = word_pointer<addrspace>(value->word0);
    if (!object || object->bound_object) return nullptr;
    js_variable *text = find_in_space(kept_keys.value_of, object);
    if (!text || (text->tag != JS_STRING && text->tag != JS_STRING2)) return nullptr;
    int32_t key = static_cast<int32_t>(reinterpret_cast<intptr_t>(member->op1));
    if (!primitive_member_tag(key, context)) return nullptr;
    js_variable *own = key == kept_keys.value_of ? nullptr : find_in_space(key, object);
    if (own && own->tag != JS_UNDEFINED) return nullptr;
    return new_string_value(js_duplicate_text(word_pointer<char>(text->value)));
}

void handle_member(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: {
        node->step = 2;
        js_value *value = pop_value(context);
        dereference_value(value, context);
        if (js_value *text = string_object_text(value, static_cast<const intercode_node *>(node->op2), context)) {
            free_value(value, context);
            member_of_primitive(node, text, context);
            return;
        }
        if (value->tag != JS_OBJECT && value->tag != JS_ARRAY) {
            member_of_primitive(node, value, context);
            return;
        }
        addrspace *object = word_pointer<addrspace>(value->word0);
        push_value(new_link_value(context->current_scope, LINK_MEMBER_SCOPE), context);
        push_value(new_link_value(object->parent, LINK_MEMBER_PARENT), context);
        object->parent = nullptr;
        context->current_scope = object;
        js_mem_free(value);
        run_child(node, node->op2, 2, context);
        result_flag = 0;
        return;
    }
    case 2: break;
    default: report_bad_step("member", context); return;
    }
    node->step = 0;
    js_value *result = pop_value(context);
    js_value *parent = pop_value(context);
    js_value *scope = pop_value(context);
    if (!parent || !scope || parent->tag != JS_OBJECT || scope->tag != JS_OBJECT) {
        for (js_value *v : {scope, parent, result})
            if (v) push_value(v, context);
        script_fatal("Internal: Namespace lost by function member!!!\n", context);
        return;
    }
    addrspace *object = context->current_scope;
    object->parent = word_pointer<addrspace>(parent->word0);
    context->member_object = object;
    js_mem_free(parent);
    js_variable *holder = holder_or_fatal(object, "Parentlist corrupted!\n", context);
    // Nothing refers to the object: it lives, every member still in it,
    // until the top-level statement ends, as the expression or a call's
    // `this` may read the same member again.
    if (holder && parlist_empty(holder)) queue_space_deletion(object, context);
    context->current_scope = word_pointer<addrspace>(scope->word0);
    js_mem_free(scope);
    finish_with(result, context);
}

// Reading or writing at or past the end of an array lengthens it; no
// element lies there, for a shorter length let go of those beyond it.
static bool lengthen_array(addrspace *space, uint32_t index, script_context *context) {
    js_variable *length = lookup_var_in_space(kept_keys.array_length, space, context);
    if (length->tag != JS_PROPERTY) {
        script_fatal("Internal:Strange type of \"length\" property!\n", context);
        return false;
    }
    uint32_t old_length = static_cast<uint32_t>(length->second);
    if (old_length > index) return true;
    length->second = static_cast<intptr_t>(index + 1);
    if (old_length < index && js_memory_used / 1024 > js_memory_limit) {
        runtime_error_abort("Too much memory allocated by javascript", context);
        return false;
    }
    return true;
}

void handle_array(script_context *context) {
    if (!operands_ready_in_turn("array", context)) return;
    js_value *index = pop_value(context);
    dereference_value(index, context);
    bool numeric;
    uint32_t number = 0;
    int32_t key;
    bool hidden = false;
    if (index->tag == JS_INT && value_int(index) >= 0) {
        // The usual a[i]: the element's name needs no text.
        numeric = true;
        number = static_cast<uint32_t>(value_int(index));
        key = element_name_key(value_int(index), context);
        free_value(index, context);
    } else {
        char *text = value_to_string(index, context);
        std::string_view name(text, js_text_length(text));
        numeric = array_index_of(name.data(), name.size(), &number);
        // "-1" names the member that holds the object's referrers.
        hidden = name == "-1";
        key = intern_name(name, context->name_table);
        js_mem_free(text);
    }
    js_value *operand = pop_value(context);
    const char *error = nullptr;
    js_variable *element = nullptr;
    int32_t operand_tag = operand->tag == JS_VARREF ? referenced_variable(operand)->tag : operand->tag;
    if (hidden) {
        error = "Index -1 is prohibited!\n";
    } else if (operand_tag == JS_UNDEFINED || operand_tag == JS_NULL) {
        // As with a member of nothing: an error the script may catch.
        raise_script_error("Index operator is allowed only for arrays!\n", context);
    } else if (is_object_tag(operand->tag) && operand->word0) {
        // An object that no variable holds, as a call returns it, lives
        // with its elements until the statement ends.
        addrspace *space = word_pointer<addrspace>(operand->word0);
        element = lookup_var_in_space(key, space, context);
        context->member_object = space;
        js_variable *holder = holder_or_fatal(space, "Parentlist corrupted!\n", context);
        if (holder && parlist_empty(holder)) queue_space_deletion(space, context);
    } else if (operand->tag != JS_VARREF) {
        if (!enable_all_conversions) error = "Array is usually type of variable!\n";
    } else {
        js_variable *variable = referenced_variable(operand);
        if (variable->tag == JS_ARRAY || variable->tag == JS_OBJECT_HELD) {
            addrspace *space = word_pointer<addrspace>(variable->value);
            element = lookup_var_in_space(key, space, context);
            context->member_object = space;
            if (numeric && variable->tag == JS_ARRAY &&
                !lengthen_array(space, number, context)) {
                free_value(operand, context);
                finish_undefined(context);
                return;
            }
            js_variable *holder = holder_or_fatal(space, "Parentlist corrupted!\n", context);
            if (holder && parlist_empty(holder)) queue_space_deletion(space, context);
        } else if (variable->tag == JS_PROPERTY) {
            js_value *collection = new_value(JS_UNDEFINED, 0);
            get_var_value(variable, &collection->tag, &collection->word0, context);
            if (!is_object_tag(collection->tag)) {
                free_value(collection, context);
                if (!enable_all_conversions) error = "Index operator is allowed only for arrays!\n";
            } else {
                addrspace *space = word_pointer<addrspace>(collection->word0);
                element = lookup_var_in_space(key, space, context);
                context->member_object = space;
                if (!unlink_from_space(element, space)) {
                    script_fatal("Lost variable!\n", context);
                    element = nullptr;
                } else {
                    add_temporary(element, context);
                }
                // The collection goes once nothing refers to it.
                js_mem_free(collection);
                free_value(operand, context);
                operand = new_value(JS_ARRAY, pointer_word(space));
            }
        } else if (!enable_all_conversions) {
            error = "Index operator is allowed only for arrays!\n";
        }
    }
    free_value(operand, context);
    if (error) runtime_error_abort(error, context);
    if (element)
        finish_with(new_value(JS_VARREF, pointer_word(element)), context);
    else
        finish_undefined(context);
}

void handle_mytypeof(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: break;
    default: report_bad_step("mytypeof", context); return;
    }
    result_flag = 1;
    js_value *value = pop_value(context);
    // A built-in function reads as its text: its kind shows only here.
    bool builtin = value->tag == JS_VARREF && referenced_variable(value)->tag == JS_BUILTIN;
    dereference_value(value, context);
    int32_t tag = builtin ? JS_BUILTIN : value->tag;
    free_value(value, context);
    const char *name;
    switch (tag) {
    case JS_UNDEFINED: name = "undefined"; break;
    case JS_INT:
    case JS_FLOAT: name = "number"; break;
    case JS_NULL:
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: name = "object"; break;
    case JS_BOOL: name = "boolean"; break;
    case JS_STRING:
    case JS_STRING2: name = "string"; break;
    case JS_FUNCTION:
    case JS_BUILTIN: name = "function"; break;
    default:
        name = "undefined";
        script_fatal("Internal: Detecting strange type!\n", context);
    }
    node->step = 0;
    finish_with(new_string_value(js_copy_text(name, strlen(name))), context);
}

void handle_myvoid(script_context *context) {
    intercode_node *node = node_of(context);
    switch (node->step) {
    case 0: run_child(node, node->op1, 1, context); return;
    case 1: break;
    default: report_bad_step("myvoid", context); return;
    }
    free_value(pop_value(context), context);
    node->step = 0;
    finish_undefined(context);
}
