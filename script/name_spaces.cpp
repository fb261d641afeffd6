// Name spaces, variables, interned names and parent lists.
#include "script/name_spaces.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/zivra.h"
#include "script/browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/script_values.h"

int32_t parlist_name_key = -1;
js_variable placeholder_referrer;

constexpr int identifier_opcode = 89;
constexpr int parameter_list_opcode = 99;

// Every interned name by its text and by its key, beside the table's chains
// (which a script with many element names makes long).
struct name_index {
    std::unordered_map<std::string_view, int32_t> keys;
    std::vector<const char *> texts[js_name_buckets];  // by position in the chain
    name_entry *last[js_name_buckets];
    // "arguments", asked for at every call, once some script names it.
    int32_t arguments_key = -1;
    // The keys of the element names "0", "1", ... by index, -1 where the
    // name is not known yet.
    std::vector<int32_t> element_keys;
};

struct space_index {
    std::unordered_map<int32_t, js_variable *> variables;
};

// A space is indexed from this many variables on.
constexpr int32_t indexed_space_size = 64;

// Every table of names is the one inside its context.
static script_context *table_context(name_entry **table) {
    return reinterpret_cast<script_context *>(reinterpret_cast<char *>(table) - offsetof(script_context, name_table));
}

static name_index *names_of(name_entry **table) {
    script_context *context = table_context(table);
    if (!context->names) context->names = new name_index();
    return context->names;
}

void free_name_index(name_entry **table) {
    script_context *context = table_context(table);
    delete context->names;
    context->names = nullptr;
}

int32_t name_hash_bucket(std::string_view name) {
    uint32_t h = 0;
    for (char c : name) h = h * 17 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return static_cast<int32_t>(h & 127);
}

int32_t intern_owned_name(char *name, name_entry **table) {
    name_index *names = names_of(table);
    std::string_view whole(name, js_text_length(name));
    auto known = names->keys.find(whole);
    if (known != names->keys.end()) {
        js_mem_free(name);
        return known->second;
    }
    int32_t bucket = name_hash_bucket(whole);
    std::vector<const char *> &chain = names->texts[bucket];
    name_entry *entry = js_new(name_entry);
    entry->text = name;
    entry->position = static_cast<int32_t>(chain.size());
    if (chain.empty())
        table[bucket] = entry;
    else
        names->last[bucket]->next = entry;
    names->last[bucket] = entry;
    chain.push_back(name);
    int32_t key = entry->position * 128 + bucket;
    names->keys.emplace(whole, key);
    if (whole == "arguments") names->arguments_key = key;
    return key;
}

int32_t known_name_key(std::string_view name, name_entry **table) {
    name_index *names = names_of(table);
    auto known = names->keys.find(name);
    return known == names->keys.end() ? -1 : known->second;
}

int32_t intern_name(std::string_view name, name_entry **table) {
    int32_t key = known_name_key(name, table);
    return key >= 0 ? key : intern_owned_name(js_copy_text(name.data(), name.size()), table);
}

int32_t intern_text_name(const char *text, name_entry **table) {
    return intern_name(std::string_view(text, js_text_length(text)), table);
}

int32_t element_name_key(int32_t index, script_context *context) {
    name_index *names = names_of(context->name_table);
    size_t i = static_cast<size_t>(index);
    if (index >= 0 && i < names->element_keys.size() && names->element_keys[i] >= 0) return names->element_keys[i];
    char digits[16];
    int_to_decimal(digits, index);
    int32_t key = intern_name(digits, context->name_table);
    // Kept for the indices an array reaches by growing, not for any number.
    if (index >= 0 && i <= names->element_keys.size() + 1024) {
        if (i >= names->element_keys.size()) names->element_keys.resize(i + 1, -1);
        names->element_keys[i] = key;
    }
    return key;
}

const char *name_text_in_chain(int32_t key, name_entry *chain) {
    int32_t position = key / 128;
    for (name_entry *e = chain; e; e = e->next)
        if (e->position == position) return e->text;
    return nullptr;
}

const char *name_of_key(int32_t key, script_context *context) {
    if (key < 0) return nullptr;
    if (!context->names) return name_text_in_chain(key, context->name_table[key % 128]);
    const std::vector<const char *> &chain = context->names->texts[key % 128];
    size_t position = static_cast<size_t>(key / 128);
    return position < chain.size() ? chain[position] : nullptr;
}

std::string_view name_view_of_key(int32_t key, script_context *context) {
    const char *text = name_of_key(key, context);
    return text ? std::string_view(text, js_text_length(text)) : std::string_view();
}

addrspace *new_addrspace(script_context *context) {
    addrspace *space = js_new(addrspace);
    space->buckets = js_new_bucket_table();
    add_to_list(context->name_spaces, space);
    return space;
}

static void index_variable(js_variable *v, addrspace *space) { space->index->variables[v->key] = v; }

static void build_space_index(addrspace *space) {
    space->index = new space_index();
    // Oldest first, so that a name held twice maps to the one its chain
    // finds first.
    for (int b = next_used_bucket(space, 0); b < js_name_buckets; b = next_used_bucket(space, b + 1)) {
        std::vector<js_variable *> chain;
        for (js_variable *v = space->buckets[b]; v; v = v->next) chain.push_back(v);
        for (size_t i = chain.size(); i-- > 0;) index_variable(chain[i], space);
    }
}

// Before a space is emptied: its chains are walked from then on.
static void drop_space_index(addrspace *space) {
    delete space->index;
    space->index = nullptr;
    space->variable_count = 0;
}

bool unlink_space_variable(js_variable *variable, addrspace *space) {
    js_variable **link = &space->buckets[variable->key & 127];
    while (*link && *link != variable) link = &(*link)->next;
    if (!*link) return false;
    *link = variable->next;
    variable->next = nullptr;
    space->variable_count--;
    if (space->index) {
        auto found = space->index->variables.find(variable->key);
        if (found != space->index->variables.end() && found->second == variable) {
            space->index->variables.erase(found);
            // Another variable of the name may still lie in the chain.
            for (js_variable *v = space->buckets[variable->key & 127]; v; v = v->next)
                if (v->key == variable->key) {
                    index_variable(v, space);
                    break;
                }
        }
    }
    return true;
}

// Lookups leave the chains as they are: a for-in loop walks them while its
// body reads the members, and a member moved to the front of its chain
// would be visited again, over and over.
js_variable *find_in_space(int32_t key, addrspace *space) {
    if (space->index) {
        auto found = space->index->variables.find(key);
        return found == space->index->variables.end() ? nullptr : found->second;
    }
    for (js_variable *v = space->buckets[key & 127]; v; v = v->next)
        if (v->key == key) return v;
    return nullptr;
}

js_variable *parlist_holder(addrspace *space, script_context *) {
    js_variable *v = find_in_space(parlist_name_key, space);
    return v && v->tag == JS_PARLIST ? v : nullptr;
}

static js_variable *new_space_variable(int32_t key, addrspace *space, intptr_t second) {
    js_variable *v = js_new(js_variable);
    v->key = key;
    v->object_id = space->bound_object;
    v->tag = JS_UNDEFINED;
    v->second = second;
    v->next = space->buckets[key & 127];
    space->buckets[key & 127] = v;
    mark_bucket_used(space, key & 127);
    if (space->index)
        index_variable(v, space);
    else if (++space->variable_count >= indexed_space_size)
        build_space_index(space);
    return v;
}

static js_variable *new_property_member(addrspace *space, int32_t key, int32_t property, int32_t id, intptr_t second) {
    js_variable *v = new_space_variable(key, space, second);
    v->tag = JS_PROPERTY;
    v->value = property;
    v->object_id = id;
    return v;
}

// Makes the new variable stand for the browser objects that the bound space
// reported under its name.
static void bind_browser_members(js_variable *v, addrspace *searched, int32_t *ids, int count,
                                 script_context *context) {
    int type = jsint_type_of_id(ids[0]);
    static const int element_properties[] = {44, 45, 46, 47};
    static const int control_properties[] = {49, 50, 51, 52, 85};
    v->object_id = ids[0];
    v->tag = JS_PROPERTY;
    if (type == 2) {
        v->value = 81;
        v->second = ids[0];
    } else if (type == 4) {
        v->value = 38;
    } else if (type == 6) {
        v->value = 71;
    } else if (type >= 7 && type <= 10) {
        v->value = element_properties[type - 7];
    } else if (type >= 12 && type <= 16) {
        v->value = control_properties[type - 12];
    } else if (type == 11) {
        addrspace *array = new_addrspace(context);
        array->handler = searched->handler;
        array->parent = context->current_scope;
        v->tag = JS_ARRAY;
        v->value = pointer_word(array);
        v->object_id = searched->bound_object;
        char digits[16];
        for (int i = 0; i < count; i++) {
            int_to_decimal(digits, i);
            int32_t key = intern_name(digits, context->name_table);
            new_property_member(array, key, 48, ids[i], searched->handler);
        }
        js_variable *holder = new_space_variable(parlist_name_key, array, 0);
        holder->tag = JS_PARLIST;
        parlist_add(v, holder);
        new_property_member(array, intern_name("length", context->name_table), 1, 0, count);
        js_variable *to_string = new_space_variable(intern_name("toString", context->name_table), array, 20);
        to_string->tag = JS_BUILTIN;
        to_string->value = 209;
    } else {
        script_fatal("Unknown browser object type!\n", context);
    }
}

js_variable *lookup_var(int32_t key, addrspace *space, script_context *context, bool make) {
    // The name's text is only needed to ask a browser-bound space.
    const char *name = nullptr;
    auto key_name = [&] {
        if (!name && !(name = name_of_key(key, context))) {
            script_fatal("Out of namespace!", context);
            name = "";
        }
        return name;
    };
    if (key < 0) key_name();
    int32_t *ids = nullptr;
    int count = 0;
    addrspace *s = space;
    js_variable *found = nullptr;
    for (;;) {
        found = find_in_space(key, s);
        if (!found && s->bound_object)
            ids = jsint_find_objects_by_name(context->owner, s->bound_object, key_name(), &count);
        if (found || (ids && count) || !s->parent) break;
        if (ids) mem_free(ids), ids = nullptr;
        s = s->parent;
    }
    if (found) {
        if (ids) mem_free(ids);
        return found;
    }
    // A name the table does not hold is an engine fault, found or not.
    key_name();
    if (!make && !(ids && count)) {
        if (ids) mem_free(ids);
        return nullptr;
    }
    js_variable *v = new_space_variable(key, s, s->handler);
    if (ids && count) bind_browser_members(v, s, ids, count, context);
    if (ids) mem_free(ids);
    return v;
}

js_variable *lookup_var_in_space(int32_t key, addrspace *space, script_context *context) {
    if (js_variable *found = find_in_space(key, space)) return found;
    // A browser object found by name reads through the space's document,
    // as one that a plain name finds does.
    js_variable *v = new_space_variable(key, space, space->bound_object ? space->handler : 0);
    if (space->bound_object) {
        int count = 0;
        const char *name = name_of_key(key, context);
        int32_t *ids = name ? jsint_find_objects_by_name(context->owner, space->bound_object, name, &count) : nullptr;
        if (ids && count) bind_browser_members(v, space, ids, count, context);
        if (ids) mem_free(ids);
    }
    return v;
}

js_variable *create_var(int32_t key, addrspace *space, script_context *context) {
    if (space->handler < 0) script_fatal("Handler<0\n", context);
    if (js_variable *found = find_in_space(key, space)) {
        clear_variable(found, context);
        return found;
    }
    return new_space_variable(key, space, space->handler);
}

js_variable *create_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context) {
    return create_var(intern_name(name, table), space, context);
}

js_variable *find_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context) {
    return lookup_var_in_space(intern_name(name, table), space, context);
}

static parlist *holder_list(js_variable *holder) { return word_pointer<parlist>(holder->value); }

void parlist_add(js_variable *variable, js_variable *holder) {
    if (!holder) return;
    parlist *entry = js_new(parlist);
    entry->referrer = variable;
    entry->next = holder_list(holder);
    holder->value = pointer_word(entry);
}

void delete_from_parlist(js_variable *variable, js_variable *holder) {
    if (!holder) return;
    parlist *list = holder_list(holder);
    if (!list) {
        script_fatal("Internal: Performing delete_from_parlist to empty list!\n", nullptr);
        return;
    }
    parlist **link = &list;
    while (*link && (*link)->referrer != variable) link = &(*link)->next;
    if (!*link) {
        script_fatal("Internal: Parent not in list\n", nullptr);
        return;
    }
    parlist *entry = *link;
    *link = entry->next;
    js_mem_free(entry);
    holder->value = pointer_word(list);
}

void free_parlist(parlist *list) {
    while (list) {
        parlist *next = list->next;
        list->referrer->tag = JS_UNDEFINED;
        list->referrer->value = 0;
        js_mem_free(list);
        list = next;
    }
}

// Frees the space's parent list: whatever still referred to the space
// becomes undefined.
static void drop_space_referrers(addrspace *space) {
    // Only the member "-1" is ever a parent list.
    js_variable *v = find_in_space(parlist_name_key, space);
    if (v && v->tag == JS_PARLIST) {
        free_parlist(holder_list(v));
        v->tag = JS_UNDEFINED;
        v->value = 0;
    }
}

static bool is_active_scope(addrspace *space, script_context *context) {
    for (addrspace *s = context->call_scope; s; s = enclosing_scope(s))
        if (s == space) return true;
    return false;
}

// Forgets every entry that still waits to delete the space.
static void drop_from_deletion_queue(addrspace *space, script_context *) {
    if (deletion_entry *e = space->queued) {
        e->space = nullptr;
        space->queued = nullptr;
    }
}

static void unlink_space(addrspace *space) {
    del_from_list(space);
    js_free_bucket_table(space->buckets);
    js_mem_free(space);
}

void release_space_variable(js_variable *variable, script_context *context) {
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
        addrspace *object = word_pointer<addrspace>(variable->value);
        if (is_active_scope(object, context)) {
            js_variable *holder = parlist_holder(object, context);
            if (!holder) script_fatal("Parent-list corrupted!\n", context);
            delete_from_parlist(variable, holder);
        } else {
            Del_ns(object, context);
        }
        break;
    }
    case JS_PROPERTY: kill_internal_property(variable); break;
    default: script_fatal("Aiee! Unknown variable type!\n", context);
    }
}

// A second parent list in a space: its referrers let go of the space.
static void drop_extra_parlist(js_variable *v, const char *message, script_context *context) {
    script_fatal(message, context);
    free_parlist(holder_list(v));
    v->tag = JS_UNDEFINED;
    v->value = 0;
}

// Freeing a space frees the spaces only it held, and theirs in turn: a long
// chain of objects would take as much machine stack.  Past a small depth a
// space waits, its referrers already let go of it, and the outermost
// freeing takes the waiting ones one after another.
constexpr int freeing_depth_limit = 32;
static int freeing_depth;
static bool freeing_waiting;
struct waiting_space {
    addrspace *space;
    bool whole; // Del_ns, else clear_addrspace
};
static std::vector<waiting_space> waiting_spaces;

static bool wait_with_freeing(addrspace *space, bool whole) {
    if (freeing_depth < freeing_depth_limit) return false;
    drop_space_referrers(space);
    waiting_spaces.push_back({space, whole});
    return true;
}

static void end_freeing(script_context *context) {
    if (--freeing_depth || freeing_waiting) return;
    freeing_waiting = true;
    while (!waiting_spaces.empty()) {
        waiting_space w = waiting_spaces.back();
        waiting_spaces.pop_back();
        if (w.whole)
            Del_ns(w.space, context);
        else
            clear_addrspace(w.space, context, 0);
    }
    freeing_waiting = false;
}

void Del_ns(addrspace *space, script_context *context) {
    if (!space->buckets) {
        script_fatal("Del_ns is trying to free NULL addrspace!\n", context);
        return;
    }
    if (wait_with_freeing(space, true)) return;
    freeing_depth++;
    drop_space_index(space);
    drop_space_referrers(space);
    for (int b = next_used_bucket(space, 0); b < js_name_buckets; b = next_used_bucket(space, b + 1)) {
        while (js_variable *v = space->buckets[b]) {
            space->buckets[b] = v->next;
            if (v->tag == JS_PARLIST) drop_extra_parlist(v, "Too many parlists!\n", context);
            release_space_variable(v, context);
            js_mem_free(v);
        }
    }
    // A space still waiting in the deletion queue is gone now.
    drop_from_deletion_queue(space, context);
    // The waiting spaces go while this one is still there: it may be the
    // call scope that the walk for active scopes starts from.
    end_freeing(context);
    unlink_space(space);
}

void clear_addrspace(addrspace *space, script_context *context, int keep) {
    if (!space->buckets) {
        script_fatal("Freeing NULL addrspace!\n", context);
        return;
    }
    if (!keep && wait_with_freeing(space, false)) return;
    freeing_depth++;
    drop_space_index(space);
    drop_space_referrers(space);
    for (int b = next_used_bucket(space, 0); b < js_name_buckets; b = next_used_bucket(space, b + 1)) {
        while (js_variable *v = space->buckets[b]) {
            space->buckets[b] = v->next;
            if (v->tag == JS_PARLIST) drop_extra_parlist(v, "Too many parentlists!\n", context);
            clear_variable(v, context);
            js_mem_free(v);
        }
    }
    if (keep) {
        space->used_buckets[0] = space->used_buckets[1] = 0;
        for (int b = 0; b < js_name_buckets; b++)
            if (space->buckets[b]) mark_bucket_used(space, b);
        end_freeing(context);
        return;
    }
    drop_from_deletion_queue(space, context);
    // The waiting spaces go while this one is still there: it may be the
    // call scope that the walk for active scopes starts from.
    end_freeing(context);
    unlink_space(space);
}

js_value *take_first_list_item(js_value **slot) {
    while (*slot && (*slot)->tag == JS_ARGCELL) {
        js_value *cell = *slot;
        js_value *left = word_pointer<js_value>(cell->word0);
        if (!left) {
            js_value *right = word_pointer<js_value>(cell->word1);
            if (!right) {
                js_mem_free(cell);
                *slot = nullptr;
                return nullptr;
            }
            cell->tag = right->tag;
            cell->word0 = right->word0;
            cell->word1 = right->word1;
            js_mem_free(right);
            continue;
        }
        if (left->tag != JS_ARGCELL) {
            cell->word0 = 0;
            return left;
        }
        slot = reinterpret_cast<js_value **>(&cell->word0);
    }
    js_value *item = *slot;
    *slot = nullptr;
    return item;
}

void free_value_list(js_value *value, script_context *context) {
    if (!value) return;
    if (value->tag != JS_ARGCELL) {
        free_value(value, context);
        return;
    }
    free_value_list(word_pointer<js_value>(value->word0), context);
    free_value_list(word_pointer<js_value>(value->word1), context);
    js_mem_free(value);
}

// Gives the variable its own hold of the value (an object learns of the new
// referrer); the value's record stays with the caller.
static void bind_value(js_variable *v, const js_value *value, script_context *context) {
    v->tag = value->tag == JS_OBJECT ? JS_OBJECT_HELD : value->tag;
    v->value = value->word0;
    if (v->tag == JS_OBJECT_HELD || v->tag == JS_ARRAY) {
        js_variable *holder = parlist_holder(word_pointer<addrspace>(v->value), context);
        if (!holder) script_fatal("Parentlist corrupted!\n", context);
        parlist_add(v, holder);
    }
}

// The array `arguments` of a call: only made when some script of the
// context names it, as few do and every call would pay for it.
namespace {

// A call's argument values: most calls have few, kept without a heap block.
class argument_values {
  public:
    void push_back(js_value *v) {
        if (count_ < std::size(slots_))
            slots_[count_] = v;
        else
            more_.push_back(v);
        count_++;
    }
    size_t size() const { return count_; }
    js_value *operator[](size_t i) const { return i < std::size(slots_) ? slots_[i] : more_[i - std::size(slots_)]; }

  private:
    js_value *slots_[8];
    std::vector<js_value *> more_;
    size_t count_ = 0;
};

} // namespace

static void bind_arguments_array(addrspace *space, const argument_values &values, script_context *context) {
    int32_t key = context->names ? context->names->arguments_key : -1;
    if (key < 0) return;
    addrspace *saved = context->current_scope;
    context->current_scope = space;
    addrspace *array = begin_new_object(context);
    for (size_t i = 0; i < values.size(); i++) {
        char digits[16];
        int_to_decimal(digits, static_cast<int>(i));
        js_variable *element = create_var_by_name(digits, context->name_table, array, context);
        js_value copy = *values[i];
        if (copy.tag == JS_FLOAT) copy.word0 = pointer_word(new_double(*word_pointer<double>(copy.word0)));
        if (copy.tag == JS_STRING || copy.tag == JS_STRING2)
            copy.word0 = pointer_word(js_duplicate_text(word_pointer<char>(copy.word0)));
        bind_value(element, &copy, context);
    }
    add_array_members(array, static_cast<int32_t>(values.size()), true, context);
    end_new_object(array, context);
    context->current_scope = saved;
    js_variable *v = create_var(key, space, context);
    v->tag = JS_ARRAY;
    v->value = pointer_word(array);
    parlist_add(v, parlist_holder(array, context));
}

// Calls `take` with the key of each parameter name, leftmost first: the
// list is right-nested, each name an identifier node.
template <typename Take> static void for_each_parameter(const intercode_node *list, Take take) {
    while (list && list->opcode == parameter_list_opcode) {
        for_each_parameter(static_cast<const intercode_node *>(list->op1), take);
        list = static_cast<const intercode_node *>(list->op2);
    }
    if (list && list->opcode == identifier_opcode) take(static_cast<int32_t>(reinterpret_cast<intptr_t>(list->op1)));
}

addrspace *new_call_space(const intercode_node *parameters, js_value *arguments, script_context *context) {
    addrspace *space = new_addrspace(context);
    js_variable *to_string = create_var(kept_keys.to_string, space, context);
    to_string->tag = JS_BUILTIN;
    to_string->value = 209;
    to_string->second = 0;
    // A call written without arguments leaves one undefined value.
    if (arguments && arguments->tag == JS_UNDEFINED) {
        free_value(arguments, context);
        arguments = nullptr;
    }
    argument_values values;
    while (js_value *argument = take_first_list_item(&arguments)) {
        if (argument->tag == JS_VARREF || argument->tag == JS_PROPERTY)
            deref_variable(word_pointer<js_variable>(argument->word0), argument, context);
        values.push_back(argument);
    }
    free_value_list(arguments, context);
    size_t next = 0;
    for_each_parameter(parameters, [&](int32_t key) {
        js_variable *v = create_var(key, space, context);
        if (next < values.size()) bind_value(v, values[next++], context);
    });
    bind_arguments_array(space, values, context);
    // The parameters took over what the values own; the rest go.
    for (size_t i = 0; i < values.size(); i++) {
        if (i < next)
            js_mem_free(values[i]);
        else
            free_value(values[i], context);
    }
    return space;
}
