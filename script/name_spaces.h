// Name spaces (the global one, function calls, objects), their variables,
// the per-context table of interned names and the parent lists that keep
// objects alive.
#ifndef ZIVRA_SCRIPT_NAME_SPACES_H
#define ZIVRA_SCRIPT_NAME_SPACES_H

#include <string_view>
#include <vector>

#include "script/script_context.h"

// The name key of "-1", the member that holds every space's parent list.
extern int32_t parlist_name_key;
// The global space's permanent referrer, so the global space never dies.
extern js_variable placeholder_referrer;

// A name is all of its bytes, NUL included: a name made from a string
// value is given with the value's length, and its text, as name_of_key
// gives it back, is an engine text that records the same length.
int32_t name_hash_bucket(std::string_view name);
// Interns the name in the table and returns its key; the text is copied.
int32_t intern_name(std::string_view name, name_entry **table);
// The key of a string value's text, all of it.
int32_t intern_text_name(const char *text, name_entry **table);
// Interns a name that is already an engine text; the table keeps it or it
// is freed.
int32_t intern_owned_name(char *name, name_entry **table);
// The name's key when the table holds it, else -1.
int32_t known_name_key(std::string_view name, name_entry **table);
// The key of the element name that the index is written as ("12").
int32_t element_name_key(int32_t index, script_context *context);

addrspace *new_addrspace(script_context *context);
// An element that its slot holds alone is given a variable of its own when
// a context is given, else it is not found.
js_variable *find_in_space(int32_t key, addrspace *space, script_context *context = nullptr);
// Takes the variable out of the space's chains; false when it is in none.
bool unlink_space_variable(js_variable *variable, addrspace *space);
// Whether the variable is one of the space's own.
bool space_holds_variable(addrspace *space, const js_variable *variable);
// The variable after `current` (none: the first) in a walk over every
// variable of the space: packed elements by index, then the chains.
// `position` starts at 0 and keeps the walk's place; variables added
// meanwhile may or may not be visited.  Without a context the walk passes
// over the elements that have no variable of their own (a plain value).
js_variable *next_space_variable(addrspace *space, intptr_t *position, js_variable *current,
                                script_context *context);
// At a statement's end: the array elements given a variable of their own
// that nothing names any more and that hold a plain value keep it in their
// slot again, and their variables go.
void settle_loose_elements(script_context *context);
void free_loose_element_list(script_context *context);
// Every variable that the run holds by address outside the name spaces:
// references on the stacks, a pending built-in's, a for-in loop's variable,
// the handler's element (script_context.cpp).
void collect_named_variables(const script_context *context, std::vector<const js_variable *> *named);
// The same over the chains alone (no packed elements): `bucket` starts at
// 0 and is the next bucket to look at.
js_variable *next_chained_variable(addrspace *space, intptr_t *bucket, js_variable *current);
bool is_element_key(int32_t key);

// Finds the name along the scope chain; a name found nowhere is made where
// the search stopped, or with `make` false, none is given.
js_variable *lookup_var(int32_t key, addrspace *space, script_context *context, bool make = true);
js_variable *lookup_var_in_space(int32_t key, addrspace *space, script_context *context);
js_variable *create_var(int32_t key, addrspace *space, script_context *context);
js_variable *create_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context);
js_variable *find_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context);
// The name's text, an engine text (js_text_length is the name's length);
// as a C string it ends at the name's first NUL, which is what the browser
// is asked for.
const char *name_of_key(int32_t key, script_context *context);
// The whole name; empty, with no data, when the table holds no such key.
std::string_view name_view_of_key(int32_t key, script_context *context);
const char *name_text_in_chain(int32_t key, name_entry *chain);
// Forgets the lookup tables of the context's names (the table is emptied).
void free_name_index(name_entry **table);
void parlist_add(js_variable *variable, js_variable *holder);
void delete_from_parlist(js_variable *variable, js_variable *holder);
void free_parlist(parlist *list);
void clear_addrspace(addrspace *space, script_context *context, int keep);
void Del_ns(addrspace *space, script_context *context);
void release_space_variable(js_variable *variable, script_context *context);
// A call's space, its parameters (the definition's list of names) bound to
// the argument values, which it takes.
addrspace *new_call_space(const intercode_node *parameters, js_value *arguments, script_context *context);
// After a run ended in an error, with its stacks emptied: the calls it left
// unfinished give up their frames, and a constructor its object, as if
// they had returned, so what only they held goes.
void drop_unfinished_calls(addrspace *innermost, script_context *context);
js_value *take_first_list_item(js_value **slot);
void free_value_list(js_value *value, script_context *context);

// The space's member "-1" when it is a parent-list holder, else null.
js_variable *parlist_holder(addrspace *space, script_context *context);

#endif
