// The array methods and the methods of plain values (strings, numbers and
// the rest), chosen by the member's name.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/opcode_steps.h"
#include "script/script_text.h"
#include "script/script_values.h"

// Carries out the array methods (join, reverse, sort, shift, unshift) and the methods of strings,
// numbers and dates for the script interpreter. Each array method has its own entry function,
// while builtin_value_method picks the others by the member's key; a builtin_call brings the
// arguments and takes the result. Work that can run long keeps its place in a builtin_progress at
// the head of the context's pending_builtin chain. When the slice is used up, or a script function
// must run first, the call is marked suspended and returns without a result, and a later call goes
// on from that progress. A walk that ends, even by an abort, has to discard its progress. Text
// positions are counted in units while the blocks hold bytes, so they are converted on the way in
// and out.
static void soft_error(const char *message, script_context *context) {
    if (!enable_all_conversions) runtime_error_abort(message, context);
}

// ---- arrays ----

static int32_t array_length(addrspace *array, bool with_record, script_context *context) {
    // The length is kept in the second word of a variable tagged JS_PROPERTY. With another tag the
    // array is reported as broken, by script_fatal or runtime_error_abort as with_record says, and
    // the length reads as 0, so a caller's loop visits no element.
    js_variable *length = lookup_var(kept_keys.array_length, array, context);
    if (length->tag != JS_PROPERTY) {
        if (with_record)
            script_fatal("Internal:Strange type of \"length\" property!\n", context);
        else
            runtime_error_abort("Internal: Strange type of \"length\" property!\n", context);
        return 0;
    }
    // The methods walk at most as far as an int reaches: memory ends any
    // walk long before that.
    return static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(length->second), INT32_MAX));
}

// Changes the number alone: elements past the new length stay where they are. builtin_array_shift
// relies on that, as it lowers the length first and takes its result from the old last place
// afterwards.
static void set_array_length(addrspace *array, int32_t n, script_context *context) {
    lookup_var(kept_keys.array_length, array, context)->second = n;
}

// For an array method the function variable carries the array itself in its second word. This
// gives a plain pointer, looked up again in each slice.
static addrspace *method_array(builtin_call *call) { return word_pointer<addrspace>(call->function->second); }

// These two tags mean that the value points to an addrspace whose parent list names the variables
// holding it. Code here that moves or drops such a value must keep that list in step.
static bool holds_object(const js_variable *v) { return v->tag == JS_OBJECT_HELD || v->tag == JS_ARRAY; }

// The object that the variable holds now lists `to` where it listed `from`.
static void retarget_referrer(js_variable *holding, js_variable *from, js_variable *to, script_context *context) {
    // Called after the values have moved, so it looks at what the variable holds now. Values that
    // are not objects have no parent list and need nothing.
    if (!holds_object(holding)) return;
    js_variable *holder = parlist_holder(word_pointer<addrspace>(holding->value), context);
    if (!holder) {
        script_fatal("Internal: Parent list corrupted!!\n", context);
        return;
    }
    parlist_retarget(holder, from, to);
}

// Exchanges the values of two element variables.
static void swap_elements(js_variable *a, js_variable *b, script_context *context) {
    // Swapping a variable with itself would change nothing, and the parent list would be edited
    // for no reason.
    if (a == b) return;
    // The contents move and the variables stay, so each keeps its name and key in the array. All
    // five fields belong together: the words mean what the tag says they mean.
    std::swap(a->tag, b->tag);
    std::swap(a->value, b->value);
    std::swap(a->object_id, b->object_id);
    std::swap(a->second, b->second);
    std::swap(a->third, b->third);
    // The object now in a still lists b, and the one now in b still lists a. Without these two
    // calls the parent lists would name variables that hold something else.
    retarget_referrer(a, b, a, context);
    retarget_referrer(b, a, b, context);
}

// ---- walks over long arrays ----
//
// An array's length is whatever the script set, and every element visited
// may make a variable, so a walk checks the memory limit at every element
// and the run's slice every so many, going on in the next slice when it is
// used up.  A kill or another page's script gets its turn in between.

constexpr int32_t elements_between_clock_readings = 32;

static bool over_memory_limit(int32_t more) {
    // The limit is counted in units of 1024 bytes and the division rounds down. With a limit of
    // 100, a total of 103423 bytes gives 100 and passes, while 103424 gives 101 and is over. The
    // sum is made in 64 bits so that a large request cannot overflow it.
    return (static_cast<int64_t>(js_memory_used) + more) / 1024 > js_memory_limit;
}

static void stop_for_memory(script_context *context) {
    runtime_error_abort("Too much memory allocated by javascript", context);
}

// The walk of this call: the one that stopped in the last slice, or a new
// one over `length` elements.
static builtin_progress *walk_of(builtin_call *call, bool *resumed) {
    // A call that has a progress is being continued, and its walk must then be the head of the
    // pending_builtin chain, since that head is what is returned. The caller fills in its own
    // fields only when resumed is false; doing it again would restart the walk and take arguments
    // that are already gone.
    script_context *context = call->context;
    *resumed = call->progress != nullptr;
    if (!*resumed) {
        // The walks use the fields not set here as starting from zero or null: index, position,
        // text, text_length, answer and merging among them.
        builtin_progress *p = js_new(builtin_progress);
        p->number = static_cast<int32_t>(call->function->value);
        p->function = call->function;
        p->node = context->current_node;
        // The walk that was pending before is remembered, because a script function run for one
        // method may itself call a method that walks.
        p->outer = context->pending_builtin;
        context->pending_builtin = p;
        call->progress = p;
    }
    return context->pending_builtin;
}

// Before each element: false when the walk must stop here, for the memory
// limit (the script is stopped) or for the next slice (the call is
// suspended and the walk stays pending).
static bool walk_goes_on(builtin_call *call, builtin_progress *p) {
    // Both checks come before the element is touched, so index still names the element to do next
    // and the walk can take it up again without skipping or repeating one.
    if (over_memory_limit(0)) {
        stop_for_memory(call->context);
        return false;
    }
    // The clock is read at index 31, 63, 95 and so on. Elements in between cost only the memory
    // comparison.
    if (p->index % elements_between_clock_readings == elements_between_clock_readings - 1 &&
        script_slice_used_up()) {
        // Suspending is no error: the caller must return without setting a result and without
        // discarding the progress. A false return with suspended still unset means the script was
        // stopped, and then the caller discards it.
        call->suspended = true;
        return false;
    }
    return true;
}

// Appends to the join's text, an engine allocation that doubles as it
// grows; false (and the script stopped) when that would pass the limit.
static bool append_to_walk_text(builtin_progress *p, const char *text, size_t length, script_context *context) {
    // Keeps the sum below within an int: one place is held back for the closing zero, so needed is
    // at most INT32_MAX.
    if (length > static_cast<size_t>(INT32_MAX - 1 - p->text_length)) {
        stop_for_memory(context);
        return false;
    }
    int32_t needed = p->text_length + static_cast<int32_t>(length) + 1;
    if (needed > p->text_size) {
        // The size starts at 64 and doubles until the text fits. With 60 bytes in use and 10 more
        // to add, needed is 71 and the size goes from 64 to 128. Past half of INT32_MAX doubling
        // would overflow, so exactly what is needed is taken.
        int32_t size = p->text_size ? p->text_size : 64;
        while (size < needed) size = size > INT32_MAX / 2 ? needed : size * 2;
        // The old block is still allocated while the new one is filled, so the whole new size is
        // checked on top of the memory in use.
        if (over_memory_limit(size + js_block_header)) {
            stop_for_memory(context);
            return false;
        }
        // The text is copied over before the old block is freed. On the first call text_length is
        // 0 and there is nothing to copy.
        char *grown = static_cast<char *>(js_mem_alloc(static_cast<size_t>(size)));
        if (p->text_length) memcpy(grown, p->text, static_cast<size_t>(p->text_length));
        js_mem_free(p->text);
        p->text = grown;
        p->text_size = size;
    }
    memcpy(p->text + p->text_length, text, length);
    p->text_length += static_cast<int32_t>(length);
    // The closing zero is written after each append and is not counted in text_length; the next
    // append overwrites it.
    p->text[p->text_length] = 0;
    return true;
}

// A hole, undefined or null, joins as nothing.
static char *element_text(js_value *element, script_context *context) {
    // Takes over the element in both cases: value_to_string consumes it, and the other path frees
    // it. The text returned is a block that the caller frees.
    if (element->tag != JS_UNDEFINED && element->tag != JS_NULL) return value_to_string(element, context);
    free_value(element, context);
    return js_copy_text("", 0);
}

// Gives the elements' texts with commas between them, so [1, [2, 3]] reads "1,2,3". Unlike
// builtin_array_join it runs to its end in one call and keeps no progress; it stops early when the
// script is aborted or the memory limit is met, and then returns the text made so far.
char *array_text(addrspace *array, script_context *context) {
    // An array met again inside itself gives no text, so a cycle ends.
    static std::vector<addrspace *> converting;
    if (std::find(converting.begin(), converting.end(), array) != converting.end()) return js_copy_text("", 0);
    // The list is shared by nested calls, so the array must come off it again on every way out.
    // That is why the loop below leaves by break and not by return.
    converting.push_back(array);
    std::string out;
    int32_t length = array_length(array, true, context);
    for (int32_t i = 0; i < length && !context->aborted; i++) {
        js_value *element = new_value(JS_UNDEFINED, 0);
        deref_variable(array_element(array, i, context), element, context);
        char *text = element_text(element, context);
        // The comma before an element is counted with its text, so the element is added whole or
        // not at all.
        size_t more = js_text_length(text) + (i ? 1 : 0);
        // The string's memory is not in js_memory_used, so the size of the block that will be made
        // from it at the end is checked here at each element.
        bool fits = out.size() + more < static_cast<size_t>(INT32_MAX) &&
                    !over_memory_limit(static_cast<int32_t>(out.size() + more) + js_block_header);
        if (fits) {
            if (i) out += ',';
            out.append(text, js_text_length(text));
        }
        js_mem_free(text);
        if (!fits) {
            stop_for_memory(context);
            break;
        }
    }
    converting.pop_back();
    return js_copy_text(out.data(), out.size());
}

// Builds the text in the progress, one separator and element at a time, so that it outlives a
// slice. The result is set only when the walk has ended; after an abort it is the empty string.
void builtin_array_join(builtin_call *call) {
    script_context *context = call->context;
    addrspace *array = method_array(call);
    bool resumed;
    builtin_progress *p = walk_of(call, &resumed);
    // The separator and the length are read once. The argument list is consumed here, and a length
    // changed by an element's toString does not change how far this walk goes.
    if (!resumed) {
        const char *separator = ",";
        char *given_text = nullptr;
        // A missing or undefined separator means a comma. A reference is followed first, as the
        // variable behind it may hold undefined.
        if (js_value *given = take_first_list_item(&call->arguments)) {
            if (given->tag == JS_VARREF || given->tag == JS_PROPERTY)
                deref_variable(word_pointer<js_variable>(given->word0), given, context);
            if (given->tag == JS_UNDEFINED)
                free_value(given, context);
            else
                separator = given_text = value_to_string(given, context);
        }
        // The progress needs a block of its own, as it outlives this call and the literal is not
        // from the script's allocator.
        p->separator = given_text ? given_text : js_copy_text(separator, strlen(separator));
        p->length = array_length(array, true, context);
    }
    bool complete = true;
    for (; p->index < p->length; p->index++) {
        if (!walk_goes_on(call, p)) {
            complete = false;
            break;
        }
        // An answer is there when the walk stopped at this element for its toString function. It
        // is taken out of the progress at once, so that the next element is not mistaken for an
        // answered one.
        js_value *element = p->answer;
        p->answer = nullptr;
        // What a toString gave is text however it reads.
        bool converted = element != nullptr;
        if (!element) {
            element = new_value(JS_UNDEFINED, 0);
            deref_variable(array_element(array, p->index, context), element, context);
            // An object's own toString runs as the run's steps, and the
            // walk goes on at this element with its value.
            addrspace *object = nullptr;
            if (intercode_node *function = own_to_string(element, &object)) {
                // The element's value is dropped while its object is handed to wait_for_function.
                // The index stays, and neither separator nor text has been added yet, so the next
                // call does this element exactly once.
                free_value(element, context);
                wait_for_function(call, function, object);
                complete = false;
                break;
            }
        }
        char *text = converted ? value_to_string(element, context) : element_text(element, context);
        // The separator goes in front of each element except the first: three elements get two
        // separators, and a single one gets none.
        bool added = (!p->index || append_to_walk_text(p, p->separator, js_text_length(p->separator), context)) &&
                     append_to_walk_text(p, text, js_text_length(text), context);
        js_mem_free(text);
        if (!added) {
            complete = false;
            break;
        }
    }
    if (call->suspended) return;
    // The text is copied out before the progress that owns it is discarded.
    set_string_result(call, complete && p->text ? js_copy_text(p->text, static_cast<size_t>(p->text_length))
                                                : js_copy_text("", 0));
    discard_pending_builtin(context);
}

// Swaps pairs from both ends towards the middle. For five elements it exchanges 0 with 4 and 1
// with 3, then stops at index 2, where the two positions meet. The swap is in place, so the result
// is the same array.
void builtin_array_reverse(builtin_call *call) {
    script_context *context = call->context;
    addrspace *array = method_array(call);
    bool resumed;
    builtin_progress *p = walk_of(call, &resumed);
    if (!resumed) p->length = array_length(array, true, context);
    for (; int64_t{p->length} - 1 - p->index > p->index; p->index++) {
        if (!walk_goes_on(call, p)) break;
        swap_elements(array_element(array, p->index, context),
                      array_element(array, p->length - 1 - p->index, context), context);
    }
    if (call->suspended) return;
    discard_pending_builtin(context);
    set_result(call, JS_ARRAY, pointer_word(array));
}

namespace {

// What an element variable holds, moved as a whole when the array is sorted.
struct element_content {
    int32_t tag, object_id;
    intptr_t value, second, third;
    std::string text;  // the sort key without a comparison function
};

} // namespace

// The elements 0 .. length-1 of an array, each found by its name's key
// (and made where missing).
static std::vector<js_variable *> array_elements(addrspace *array, int32_t length, script_context *context) {
    // The pointers are kept while later elements are looked up and made, so this counts on a
    // variable staying at its address when others are added.
    std::vector<js_variable *> elements(static_cast<size_t>(length), nullptr);
    for (int32_t i = 0; i < length; i++) elements[static_cast<size_t>(i)] = array_element(array, i, context);
    return elements;
}

// A stable merge sort that stays within its bounds whatever the comparison
// answers: a script's comparison function need not be consistent.
template <typename Less> static void merge_sort(std::vector<size_t> &items, Less less) {
    // Merges runs of one width after another from items to spare and back. For five items the
    // widths are 1, 2 and 4; the bounds are cut to the size, so a last short run is copied over as
    // it is. An item from the right run goes first only when it is strictly less, which keeps
    // equal items in their old order.
    std::vector<size_t> spare(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t low = 0; low < items.size(); low += 2 * width) {
            size_t mid = std::min(low + width, items.size()), high = std::min(low + 2 * width, items.size());
            size_t i = low, j = mid, k = low;
            while (i < mid && j < high) spare[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) spare[k++] = items[i++];
            while (j < high) spare[k++] = items[j++];
        }
        // The merged runs are in spare; after the exchange items holds them for the next width, or
        // for the caller when this was the last.
        items.swap(spare);
    }
}

static js_value *content_value(const element_content &c, script_context *context) {
    // deref_variable reads from a variable, so the content is put into a temporary one that
    // belongs to no array and is in no parent list. The caller owns the value returned.
    js_variable v{};
    v.tag = c.tag;
    v.value = c.value;
    v.object_id = c.object_id;
    v.second = c.second;
    v.third = c.third;
    js_value *value = new_value(JS_UNDEFINED, 0);
    deref_variable(&v, value, context);
    return value;
}

// The values change places: element i gets what element order[i] held.
// Objects learn of the variables that hold them now.
static void place_in_order(addrspace *array, int32_t length, const int32_t *order, script_context *context) {
    // The order must name each position exactly once: a position named twice would give two
    // variables the same memory, and one left out would be lost. With order 2, 0, 1 the contents
    // a, b, c become c, a, b.
    std::vector<js_variable *> elements = array_elements(array, length, context);
    std::vector<element_content> contents;
    contents.reserve(elements.size());
    // The contents are copied out first, since the loop below overwrites variables whose old
    // content is still wanted further on.
    for (js_variable *v : elements) contents.push_back({v->tag, v->object_id, v->value, v->second, v->third, {}});
    // Objects are taken off the lists of their old variables before any variable changes, because
    // afterwards the variable no longer tells which object it belonged to.
    for (js_variable *v : elements)
        if (holds_object(v)) delete_from_parlist(v, parlist_holder(word_pointer<addrspace>(v->value), context));
    for (size_t i = 0; i < elements.size(); i++) {
        js_variable *v = elements[i];
        const element_content &c = contents[static_cast<size_t>(order[i])];
        v->tag = c.tag;
        v->object_id = c.object_id;
        v->value = c.value;
        v->second = c.second;
        v->third = c.third;
        if (holds_object(v)) parlist_add(v, parlist_holder(word_pointer<addrspace>(v->value), context));
    }
}

// The texts are made once before sorting, so a comparison is a plain comparison of strings and no
// conversion is repeated. Numbers are therefore ordered by their digits: 10 comes before 9, as "1"
// is below "9".
static void sort_by_texts(builtin_call *call, addrspace *array, script_context *context) {
    int32_t length = array_length(array, true, context);
    std::vector<js_variable *> elements = array_elements(array, length, context);
    std::vector<element_content> contents;
    contents.reserve(elements.size());
    for (js_variable *v : elements) {
        element_content c{v->tag, v->object_id, v->value, v->second, v->third, std::string()};
        // Undefined elements get no text, and the comparison below goes by their tag. A string
        // that reads "undefined" is thus sorted among the texts and not put at the end.
        if (v->tag != JS_UNDEFINED) {
            char *text = value_to_string(content_value(c, context), context);
            c.text.assign(text, js_text_length(text));
            js_mem_free(text);
        }
        contents.push_back(c);
    }
    std::vector<size_t> order(contents.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    merge_sort(order, [&](size_t a, size_t b) {
        const element_content &x = contents[a], &y = contents[b];
        // An undefined element is less than nothing, and a defined one is less than an undefined
        // one. Two undefined elements are equal and keep their order.
        if (x.tag == JS_UNDEFINED || y.tag == JS_UNDEFINED) return y.tag == JS_UNDEFINED && x.tag != JS_UNDEFINED;
        return x.text < y.text;
    });
    std::vector<int32_t> positions(order.begin(), order.end());
    place_in_order(array, length, positions.data(), context);
    set_result(call, JS_ARRAY, pointer_word(array));
}

static js_value *item_value(const sort_item &item, script_context *context) {
    // Numbers, the common case, are made without reaching into the copy.
    if (item.tag == JS_INT) return new_int_value(static_cast<int32_t>(item.value));
    if (item.tag == JS_FLOAT) return new_float_value(item.number);
    return content_value({item.tag, item.object_id, item.value, item.second, item.third, {}}, context);
}

// The sort's own copy of each element, so that nothing the comparison
// function does to the array reaches what is being sorted.
static sort_item *copy_sort_items(addrspace *array, int32_t length, script_context *context) {
    std::vector<js_variable *> elements = array_elements(array, length, context);
    // The extra byte keeps the request above zero for an empty array.
    sort_item *items = static_cast<sort_item *>(js_mem_calloc(static_cast<size_t>(length) * sizeof(sort_item) + 1));
    for (int32_t i = 0; i < length; i++) {
        const js_variable *v = elements[static_cast<size_t>(i)];
        sort_item &item = items[i];
        item = {v->tag, v->object_id, v->value, v->second, v->third, 0};
        if (v->tag == JS_FLOAT) {
            // A float variable points to its number. The copy gets a new double to hand back to
            // the array later, and keeps the number itself for making comparison arguments.
            item.number = *word_pointer<double>(v->value);
            item.value = pointer_word(new_double(item.number));
        }
        // The string is duplicated because the element's own block goes when the script assigns to
        // the element during the sort.
        if (v->tag == JS_STRING || v->tag == JS_STRING2) item.value = pointer_word(js_duplicate_text(word_pointer<char>(v->value)));
        // The copy is not a variable that could stand in a parent list, so the placeholder is
        // listed for it. The object thus stays referred to even if the comparison function clears
        // the element.
        if (holds_object(v)) parlist_add(&placeholder_referrer, parlist_holder(word_pointer<addrspace>(v->value), context));
    }
    return items;
}

// Element i gets the copy at position order[i]; what the elements hold
// now goes.
static void put_back_in_order(addrspace *array, builtin_progress *p, script_context *context) {
    // The comparison function may have shortened the array. The length is raised again so that it
    // covers the elements written back; a longer array keeps its length and its further elements.
    if (array_length(array, true, context) < p->length) set_array_length(array, p->length, context);
    // The variables are looked up anew, since the script has run since the copies were made.
    std::vector<js_variable *> elements = array_elements(array, p->length, context);
    for (int32_t i = 0; i < p->length; i++) {
        js_variable *v = elements[static_cast<size_t>(i)];
        const sort_item &item = p->items[p->order[i]];
        clear_variable(v, context);
        v->tag = item.tag;
        v->object_id = item.object_id;
        v->value = item.value;
        v->second = item.second;
        v->third = item.third;
        if (holds_object(v)) {
            js_variable *holder = parlist_holder(word_pointer<addrspace>(v->value), context);
            // The element is listed before the placeholder is taken off, so there is no moment at
            // which the object is without a referrer.
            parlist_add(v, holder);
            delete_from_parlist(&placeholder_referrer, holder);
        }
    }
    // Only the table is freed. The strings, doubles and objects it pointed to belong to the
    // elements now.
    js_mem_free(p->items);
    p->items = nullptr;
}

// One comparison of the merge: whether the element at position `first`
// goes before the one at `second`.  Undefined elements go last without a
// call; otherwise the comparison function is asked for, and the sort
// stops until its value is back (false: waiting).
static bool compared(builtin_call *call, builtin_progress *p, int32_t first, int32_t second, bool *less) {
    script_context *context = call->context;
    // An answer belongs to the comparison that the merge stopped at, and the merge's fields have
    // not moved since, so first and second are the same positions as when it was asked. An answer
    // that is not a number compares false and counts as not less.
    if (js_value *answer = p->answer) {
        p->answer = nullptr;
        *less = value_to_float(answer, context) < 0;
        return true;
    }
    js_value *x = item_value(p->items[first], context), *y = item_value(p->items[second], context);
    if (x->tag == JS_UNDEFINED || y->tag == JS_UNDEFINED) {
        *less = y->tag == JS_UNDEFINED && x->tag != JS_UNDEFINED;
        free_value(x, context);
        free_value(y, context);
        return true;
    }
    // The two values are passed on in one argument cell and belong to the progress from here.
    // Setting awaiting together with suspended marks this stop as a wait for a function's value
    // and not for the next slice.
    js_value *pair = new_value(JS_ARGCELL, pointer_word(x));
    pair->word1 = pointer_word(y);
    p->call_arguments = pair;
    p->call_definition = p->comparison;
    p->awaiting = 1;
    call->suspended = true;
    return false;
}

// A stable merge sort of element positions that keeps its place between
// calls of the comparison function, which run as the script's own steps:
// the time slices, a kill and a throw reach into them.
static void sort_by_comparison(builtin_call *call, addrspace *array, builtin_progress *p) {
    // The state of the merge lives in the progress: width is the run length, low the start of the
    // current pair of runs, left and right the next positions in them, and out the next place in
    // spare. With no more than one element the loop is not entered and the copy goes straight
    // back.
    script_context *context = call->context;
    while (p->width < p->length) {
        if (!p->merging) {
            if (p->low >= p->length) {
                // One pass over the array is done and spare holds its outcome, so the two tables
                // change roles.
                std::swap(p->order, p->spare);
                // Doubling is replaced by the length once it would go past it, which also avoids
                // overflow. For five elements the width goes 1, 2, 4, 5, and 5 ends the loop.
                p->width = p->width > p->length / 2 ? p->length : p->width * 2;
                p->low = 0;
                continue;
            }
            // The bounds are worked out in 64 bits and cut to the length. When low + width reaches
            // the length the right run is empty and the left one is merely copied.
            p->mid = static_cast<int32_t>(std::min<int64_t>(int64_t{p->low} + p->width, p->length));
            p->high = static_cast<int32_t>(std::min<int64_t>(int64_t{p->low} + 2 * int64_t{p->width}, p->length));
            p->left = p->low;
            p->right = p->mid;
            p->out = p->low;
            // Set last, once the pair's bounds are complete. A later call finds it set and goes on
            // inside this pair instead of starting it over.
            p->merging = 1;
        }
        while (p->left < p->mid && p->right < p->high) {
            bool less;
            // A comparison whose answer has arrived was already counted and checked before it was
            // asked for. Counting comparisons in index makes walk_goes_on read the clock once in
            // 32 of them.
            if (!p->answer) {
                p->index++;
                if (!walk_goes_on(call, p)) {
                    if (!call->suspended) discard_pending_builtin(context);
                    return;
                }
            }
            // The right element is asked about first, and it is taken only when it must go before
            // the left one. With a tie the left one is taken, which keeps the sort stable.
            if (!compared(call, p, p->order[p->right], p->order[p->left], &less)) return;
            // Turning the answer into a number may have stopped the script. The array still holds
            // its own elements, as nothing is written back before the merge is complete.
            if (context->aborted) {
                discard_pending_builtin(context);
                return;
            }
            p->spare[p->out++] = less ? p->order[p->right++] : p->order[p->left++];
        }
        while (p->left < p->mid) p->spare[p->out++] = p->order[p->left++];
        while (p->right < p->high) p->spare[p->out++] = p->order[p->right++];
        p->merging = 0;
        p->low = p->high;
    }
    put_back_in_order(array, p, context);
    discard_pending_builtin(context);
    set_result(call, JS_ARRAY, pointer_word(array));
}

// Sorts in place and gives the array: by the elements' texts, or by what
// the comparison function says (below 0: the first goes first); undefined
// elements go last either way.
void builtin_array_sort(builtin_call *call) {
    script_context *context = call->context;
    addrspace *array = method_array(call);
    // Without a progress this is the first call: the argument is taken and the sort set up. A
    // continued call finds its comparison function in the progress.
    if (!call->progress) {
        js_value *given = take_first_list_item(&call->arguments);
        intercode_node *comparison = nullptr;
        // The function comes either through a reference to the variable that holds it or as a
        // value of its own. Any other argument is dropped and the texts decide.
        if (given && given->tag == JS_VARREF && word_pointer<js_variable>(given->word0)->tag == JS_FUNCTION)
            comparison = word_pointer<intercode_node>(word_pointer<js_variable>(given->word0)->value);
        else if (given && given->tag == JS_FUNCTION)
            comparison = word_pointer<intercode_node>(given->word0);
        if (given) free_value(given, context);
        if (!comparison) {
            sort_by_texts(call, array, context);
            return;
        }
        int32_t length = array_length(array, true, context);
        if (length < 0) length = 0;
        size_t bytes = static_cast<size_t>(length) * sizeof(int32_t);
        // Checks for the two tables of positions together: 1000 elements need 4000 bytes for each,
        // so 8000 are asked for. This comes before walk_of, so there is no progress to discard on
        // the way out.
        if (over_memory_limit(static_cast<int32_t>(std::min<size_t>(2 * bytes, INT32_MAX)))) {
            stop_for_memory(context);
            return;
        }
        bool resumed;
        builtin_progress *p = walk_of(call, &resumed);
        p->comparison = comparison;
        p->length = length;
        p->width = 1;
        // The order starts as 0, 1, 2 and so on; the merge moves these positions and leaves the
        // copied items where they are.
        p->order = static_cast<int32_t *>(js_mem_alloc(bytes ? bytes : 1));
        p->spare = static_cast<int32_t *>(js_mem_alloc(bytes ? bytes : 1));
        for (int32_t i = 0; i < length; i++) p->order[i] = i;
        p->items = copy_sort_items(array, length, context);
    }
    sort_by_comparison(call, array, context->pending_builtin);
}

// Moves the first value to the end by swapping neighbours, so a, b, c becomes b, a, c and then b,
// c, a. The last place is already outside the shortened array, and its value becomes the result.
void builtin_array_shift(builtin_call *call) {
    script_context *context = call->context;
    addrspace *array = method_array(call);
    bool resumed;
    builtin_progress *p = walk_of(call, &resumed);
    if (!resumed) {
        int32_t n = array_length(array, false, context);
        if (n <= 0) {
            discard_pending_builtin(context);
            runtime_error_abort("Slicing from empty array ", context);
            return;
        }
        // The length is lowered once, in the first slice; the old length is kept in the progress
        // for the swaps and for finding the last place.
        set_array_length(array, n - 1, context);
        p->length = n;
    }
    int32_t n = p->length;
    for (; p->index + 1 < n; p->index++) {
        if (!walk_goes_on(call, p)) break;
        swap_elements(array_element(array, p->index, context), array_element(array, p->index + 1, context),
                      context);
    }
    if (call->suspended) return;
    discard_pending_builtin(context);
    if (context->aborted) return;
    js_variable *last = array_element(array, n - 1, context);
    // The former first value leaves the array with the result.
    int32_t tag = last->tag == JS_OBJECT_HELD ? JS_OBJECT : last->tag;
    intptr_t word = last->value;
    if (holds_object(last)) {
        js_variable *holder = parlist_holder(word_pointer<addrspace>(last->value), context);
        if (!holder) {
            script_fatal("Internal: Parent list corrupted!!\n", context);
            tag = JS_UNDEFINED;
            word = 0;
        }
        // The element gives up the object, so it must leave the object's parent list before its
        // tag is changed.
        delete_from_parlist(last, holder);
    } else if (last->tag == JS_PROPERTY) {
        // A property has to be read to get its value. Tag and word move on to the result, so only
        // the shell of the temporary value is freed, and the property itself is cleared from the
        // element.
        js_value *read = new_value(JS_UNDEFINED, 0);
        deref_variable(last, read, context);
        tag = read->tag;
        word = read->word0;
        js_mem_free(read);
        clear_variable(last, context);
    }
    // The word now belongs to the result. Emptying the element without freeing keeps the memory
    // from having two owners.
    last->tag = JS_UNDEFINED;
    last->value = 0;
    set_result(call, tag, word);
}

// Makes room at the front by moving the elements up, last one first. With a, b and a free third
// place the swaps give a, free, b and then free, a, b; the new value goes into element 0.
void builtin_array_unshift(builtin_call *call) {
    script_context *context = call->context;
    addrspace *array = method_array(call);
    bool resumed;
    builtin_progress *p = walk_of(call, &resumed);
    if (!resumed) {
        int32_t n = array_length(array, false, context);
        set_array_length(array, n + 1, context);
        js_variable *end = array_element(array, n, context);
        js_value *value = take_first_list_item(&call->arguments);
        if (!value) {
            discard_pending_builtin(context);
            runtime_error_abort("Shifting nothing ", context);
            return;
        }
        // The place past the old end may still hold something from a time when the array was
        // longer. It is emptied so that a free variable travels down to the front.
        clear_variable(end, context);
        p->length = n;
        // The value waits in the progress, because the argument list is consumed in the first
        // slice and the swaps may take several.
        p->value = value;
    }
    // Step k moves element n-1-k up by one.
    for (; p->index < p->length; p->index++) {
        if (!walk_goes_on(call, p)) break;
        int32_t i = p->length - 1 - p->index;
        swap_elements(array_element(array, i, context), array_element(array, i + 1, context), context);
    }
    if (call->suspended || context->aborted) {
        if (!call->suspended) discard_pending_builtin(context);
        return;
    }
    // The value is taken out of the progress before that is discarded, so that it can still be
    // stored.
    js_value *value = p->value;
    p->value = nullptr;
    discard_pending_builtin(context);
    if (value->tag == JS_VARREF || value->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(value->word0), value, context);
    if (value->tag == JS_UNDEFINED) soft_error("You assigned UNDEFINED value!\n", context);
    store_element_value(array_element(array, 0, context), value, context);
}

// ---- methods of plain values ----

struct plain_call {
    builtin_call *call;
    script_context *context;
    // Owned by the call until a method consumes it, and then set to null. builtin_value_method
    // frees whatever is still here at the end.
    js_value *base;
};

// Consumes the base value and gives its text in a block that the caller must free or hand on. It
// can be called once per call, since base is null afterwards.
static char *base_text(plain_call *p) {
    js_value *base = p->base;
    p->base = nullptr;
    return value_to_string(base, p->context);
}

static js_value *next_argument(plain_call *p) { return take_first_list_item(&p->call->arguments); }

// The fallback stands for a missing argument only; one that was given goes through value_to_int
// even when it is undefined. Arguments are consumed in order, so callers must read them from left
// to right.
static int32_t int_argument_or(plain_call *p, int32_t fallback) {
    js_value *v = next_argument(p);
    return v ? value_to_int(v, p->context) : fallback;
}

static char *text_argument(plain_call *p) { return value_to_string(take_argument(&p->call->arguments), p->context); }

static const char radix_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The digits of a whole number in the radix, most significant first; the
// number is taken exactly, however large.
static std::string whole_digits(double x, int radix) {
    // Splits the number into a whole mantissa and a shift. For 255 the shift is 0 and m is 255.
    // For 2 to the power 60 the exponent is 61, so the shift is 8 and m is 2 to the power 52. The
    // conversion to 64 bits is exact either way.
    int exponent;
    double mantissa = frexp(x, &exponent);
    // x = m * 2^shift with m a whole number of at most 53 bits.
    int shift = exponent > 53 ? exponent - 53 : 0;
    uint64_t m = static_cast<uint64_t>(ldexp(mantissa, exponent - shift));
    std::vector<uint32_t> words = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    // Shifts the multi-word number left by one bit per round, lowest word first; a bit falling out
    // of the top word starts a new word.
    for (int i = 0; i < shift; i++) {
        uint32_t carry = 0;
        for (uint32_t &w : words) {
            uint32_t next = w >> 31;
            w = (w << 1) | carry;
            carry = next;
        }
        if (carry) words.push_back(carry);
    }
    std::string out;
    while (!words.empty()) {
        // One long division by the radix, from the highest word down; the remainder is the next
        // digit from the right. The remainder is below the radix, so each quotient fits in 32
        // bits. For 255 in radix 16 the first round leaves 15 and gives f, the second gives f
        // again, and the reversed text is "ff".
        uint64_t rest = 0;
        for (size_t i = words.size(); i-- > 0;) {
            uint64_t cur = (rest << 32) | words[i];
            words[i] = static_cast<uint32_t>(cur / static_cast<uint64_t>(radix));
            rest = cur % static_cast<uint64_t>(radix);
        }
        out += radix_digits[rest];
        while (!words.empty() && !words.back()) words.pop_back();
    }
    if (out.empty()) out = "0";
    std::reverse(out.begin(), out.end());
    return out;
}

// A number written in a radix other than ten: the fraction gets as many
// digits as tell the number apart from its neighbours.
static char *number_in_radix(double x, int radix) {
    // Zero, the infinities and NaN have no digits to work out and read the same as in radix ten.
    if (!std::isfinite(x) || x == 0) return number_to_text(x);
    std::string out = x < 0 ? "-" : "";
    x = std::fabs(x);
    double whole = std::floor(x);
    std::string digits = whole_digits(whole, radix);
    long double fraction = x - whole;
    // Half the distance to the next larger double: what lies closer than that still reads as the
    // same number.
    long double margin = (static_cast<long double>(nextafter(x, js_pos_infinity)) - x) / 2;
    // A whole number has no fraction above the margin and gets no point.
    if (fraction > margin) {
        digits += '.';
        for (int count = 0; count < 1100; count++) {
            // Fraction and margin grow together, so the margin stays the allowed error at the
            // current digit. For 0.5 in radix 2 the first step gives digit 1 and leaves nothing,
            // which is below the margin, and the text is "0.1".
            fraction *= radix;
            margin *= radix;
            int digit = static_cast<int>(fraction);
            fraction -= digit;
            bool low = fraction < margin, high = fraction > 1 - margin;
            if (low || high) {
                // The rest is close enough to 0 or to 1 to stop. Near 1 the digit is rounded up;
                // when both hold, the nearer one decides. The raised digit stays below the radix,
                // because otherwise the step before would have stopped already.
                if (high && (!low || fraction > 0.5L)) digit++;
                digits += radix_digits[digit];
                break;
            }
            digits += radix_digits[digit];
        }
    }
    out += digits;
    return js_copy_text(out.data(), out.size());
}

static void value_to_text_method(plain_call *p) {
    // The tag is read first, as it is needed after the argument has been converted and decides
    // whether a radix means anything.
    int32_t tag = p->base->tag;
    if (tag != JS_INT && tag != JS_FLOAT && tag != JS_BOOL && tag != JS_FUNCTION && tag != JS_BUILTIN)
        soft_error("Calling toString of strange typed variable ", p->context);
    // A number may be written in any radix from 2 to 36.
    js_value *given = next_argument(p);
    if (given && given->tag == JS_VARREF) deref_variable(word_pointer<js_variable>(given->word0), given, p->context);
    if (given && given->tag == JS_UNDEFINED) {
        free_value(given, p->context);
        given = nullptr;
    }
    if (given && (tag == JS_INT || tag == JS_FLOAT)) {
        double radix = value_to_float(given, p->context);
        // The upper bound is 37 because the radix is cut to a whole number afterwards: 36.9 is
        // taken as 36. NaN fails both comparisons.
        bool valid = radix >= 2 && radix < 37;
        if (!valid) raise_script_error("Radix must be between 2 and 36!\n", p->context);
        int r = valid ? static_cast<int>(radix) : 10;
        // Radix ten goes the ordinary way below, so toString(10) and toString() give the same
        // text.
        if (r != 10) {
            double x = tag == JS_INT ? value_int(p->base) : *value_double(p->base);
            free_value(p->base, p->context);
            p->base = nullptr;
            set_string_result(p->call, number_in_radix(x, r));
            return;
        }
    } else if (given) {
        free_value(given, p->context);
    }
    set_string_result(p->call, base_text(p));
}

static void index_of(plain_call *p) {
    // The search text is the first argument and must be taken before the start position is read
    // further down.
    char *search = text_argument(p);
    char *text = base_text(p);
    int32_t length = static_cast<int32_t>(text_units(text));
    int32_t start = int_argument_or(p, 0);
    if (start < 0 || start >= length) {
        soft_error("Index out of range ", p->context);
        start = start < 0 ? 0 : (length ? length - 1 : 0);
    }
    // A text and the text searched for are whole characters, so a match of
    // their bytes is a match of characters.
    size_t from = unit_offset(text, static_cast<size_t>(start)), bytes = js_text_length(text);
    const void *found = memmem(text + from, bytes - from, search, js_text_length(search));
    set_int_result(p->call, found ? static_cast<int32_t>(units_before(text, static_cast<size_t>(
                                        static_cast<const char *>(found) - text)))
                                  : -1);
    js_mem_free(search);
    js_mem_free(text);
}

static void last_index_of(plain_call *p) {
    char *search = text_argument(p);
    char *text = base_text(p);
    size_t units = text_units(text), search_length = js_text_length(search);
    // An occurrence may start no later than the given place: the text
    // after that place plus the search's length does not count.
    js_value *start_value = next_argument(p);
    if (start_value) {
        double start = value_to_float(start_value, p->context);
        // A negative start counts as 0, NaN sets no limit, and a start at or past the end leaves
        // the whole text. Otherwise "abcabc" searched for "bc" from 3 is cut to 3 + 2 = 5 units,
        // "abcab", and the match at 1 is the last one left.
        if (start < 0) start = 0;
        if (!std::isnan(start) && start < static_cast<double>(units))
            units = std::min(units, static_cast<size_t>(start) + text_units(search));
    }
    size_t length = unit_offset(text, units);
    // The last occurrence, found as the first one in both texts reversed:
    // searching again after every occurrence found would take time in the
    // product of the two lengths.
    int32_t last = -1;
    if (!search_length) {
        // An empty search text matches at the last place allowed, which is the end of the cut
        // text.
        last = static_cast<int32_t>(units);
    } else if (search_length <= length) {
        // In "abcab" reversed, "bacba", the reversed search "cb" is found at 2; 5 - 2 - 2 gives
        // byte 1, where the match starts in the original order. These copies come from copy_bytes
        // and go back through mem_free, not js_mem_free.
        char *reversed_text = copy_bytes(text, length), *reversed_search = copy_bytes(search, search_length);
        std::reverse(reversed_text, reversed_text + length);
        std::reverse(reversed_search, reversed_search + search_length);
        if (const void *found = memmem(reversed_text, length, reversed_search, search_length))
            last = static_cast<int32_t>(units_before(
                text, length - search_length - static_cast<size_t>(static_cast<const char *>(found) - reversed_text)));
        mem_free(reversed_text);
        mem_free(reversed_search);
    }
    set_int_result(p->call, last);
    js_mem_free(search);
    js_mem_free(text);
}

// A new text of `count` characters of the text from character `start`.
static char *units_copy(const char *text, int32_t start, int32_t count) {
    size_t total = text_units(text);
    // Both ends are cut to the text, so a start or count that reaches too far gives a shorter or
    // empty part. Neither may be negative, as they are turned into size_t.
    size_t first = std::min(static_cast<size_t>(start), total);
    size_t last = std::min(first + static_cast<size_t>(count), total);
    size_t from = unit_offset(text, first), to = unit_offset(text, last);
    char *part = js_copy_text(text + from, to - from);
    // The number of units is known here, so it is handed over together with the new text.
    count_units_of_part(part, last - first, text);
    return part;
}

static int32_t bound_within(int32_t bound, int32_t length, script_context *context) {
    // The length itself is a valid bound, meaning the end of the text. When soft_error lets the
    // script go on, -2 becomes 0, and 9 in a text of five becomes 5.
    if (bound >= 0 && bound <= length) return bound;
    soft_error("Index out of range!", context);
    return bound < 0 ? 0 : length;
}

static void substring(plain_call *p) {
    char *text = base_text(p);
    int32_t length = static_cast<int32_t>(text_units(text));
    int32_t start = bound_within(int_argument_or(p, 0), length, p->context);
    int32_t end = bound_within(int_argument_or(p, length), length, p->context);
    // The bounds may come in either order: for "hello" both (1, 4) and (4, 1) give "ell".
    if (end < start) std::swap(start, end);
    set_string_result(p->call, units_copy(text, start, end - start));
    js_mem_free(text);
}

static void substr(plain_call *p) {
    char *text = base_text(p);
    int32_t length = static_cast<int32_t>(text_units(text));
    int32_t start = 0;
    // The remainders below divide by the length, so an empty text must not get there.
    if (length) {
        start = int_argument_or(p, 0);
        if (start > length) start %= length;
        if (start < 0) {
            // A remainder keeps the sign in C++, so the length is added once more: in a text of
            // five, a start of -2 becomes 3.
            start %= length;
            if (start < 0) start += length;
        }
    }
    int32_t count = int_argument_or(p, length);
    if (count <= 0) {
        soft_error("Index out of range!", p->context);
        count = 0;
    } else if (count > length) {
        soft_error("Index out of range!", p->context);
        count = length;
    }
    // Start is between 0 and the length here, so this is not negative. A start equal to the length
    // leaves nothing and gives the empty string.
    int32_t available = length - start;
    set_string_result(p->call, units_copy(text, start, count < available ? count : available));
    js_mem_free(text);
}

// The position argument of charAt and charCodeAt; false when there is none
// or it lies outside the text.
static bool char_position(plain_call *p, int32_t length, int32_t *position) {
    js_value *v = next_argument(p);
    if (!v) {
        runtime_error_abort("Argument required by method charAt ", p->context);
        return false;
    }
    *position = value_to_int(v, p->context);
    if (*position < 0 || *position >= length) {
        soft_error("Argument out of range ", p->context);
        return false;
    }
    return true;
}

// Outside the text there is no character: charAt gives the empty string,
// charCodeAt NaN.
static void char_at(plain_call *p, bool code) {
    char *text = base_text(p);
    int32_t length = static_cast<int32_t>(text_units(text));
    int32_t position = 0;
    bool inside = char_position(p, length, &position);
    // Without a valid position nothing is read from the text, and unit keeps the harmless value 0
    // that neither result uses.
    size_t at = inside ? unit_offset(text, static_cast<size_t>(position)) : 0, next = at;
    uint32_t unit = inside ? unit_at(text, js_text_length(text), at, &next) : 0;
    if (code && inside) {
        set_int_result(p->call, static_cast<int32_t>(unit));
    } else if (code) {
        set_float_result(p->call, js_nan);
    } else {
        char bytes[max_unit_bytes];
        // Outside the text the length is 0, so the unfilled buffer is not read.
        set_string_result(p->call, js_copy_text(bytes, inside ? static_cast<size_t>(put_unit(bytes, unit)) : 0));
    }
    js_mem_free(text);
}

static void from_char_code(plain_call *p) {
    // The base is only the object the method was called through; its value plays no part in the
    // text.
    free_value(p->base, p->context);
    p->base = nullptr;
    constexpr int kept_codes = 199;
    uint16_t units[kept_codes];
    int count = 0;
    js_value *v = next_argument(p);
    if (!v) runtime_error_abort("Argument required by method fromCharCode ", p->context);
    for (; v; v = next_argument(p)) {
        int32_t code = value_to_int(v, p->context);
        if (code < 0 || code > 0xFFFF) {
            soft_error("Argument out of range ", p->context);
            code = 0;
        }
        // The buffer has a fixed number of places, and the test keeps the write within it.
        if (count < kept_codes) units[count++] = static_cast<uint16_t>(code);
    }
    set_string_result(p->call, text_of_units(units, static_cast<size_t>(count)));
}

static void change_case(plain_call *p, bool upper) {
    char *text = base_text(p);
    size_t length = js_text_length(text);
    // In an ASCII text each letter keeps its one byte, so the block is changed in place and handed
    // on as the result; it must not be freed here.
    if (text_is_ascii(text)) {
        for (char *c = text, *end = text + length; c < end; c++) {
            if (upper && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
            if (!upper && *c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 32);
        }
        set_string_result(p->call, text);
        return;
    }
    // A letter's other case may take more bytes than it does.
    if (length > (2147483646u - js_block_header - 1) / max_unit_bytes) too_large_block(__FILE__, __LINE__);
    char *out = static_cast<char *>(js_mem_alloc(length * max_unit_bytes + 1));
    size_t n = 0, units = 0;
    for (size_t at = 0; at < length; units++) {
        // The offset is both read and moved on by this call, so the loop advances by whole units
        // while units counts them.
        uint32_t unit = unit_at(text, length, at, &at);
        n += static_cast<size_t>(put_unit(out + n, upper ? unit_to_upper(unit) : unit_to_lower(unit)));
    }
    out[n] = 0;
    js_set_text_length(out, n);
    // One unit for each, and every unit written whole: the count is known.
    js_set_text_units_word(out, static_cast<uint32_t>(units + 1));
    js_mem_free(text);
    set_string_result(p->call, out);
}

static void split(plain_call *p) {
    script_context *context = p->context;
    builtin_call *call = p->call;
    bool resumed;
    builtin_progress *w = walk_of(call, &resumed);
    if (!resumed) {
        // The base text comes from the call's value and the separator from its arguments. Both are
        // consumed here and kept in the progress, as a later slice has neither.
        w->text = base_text(p);
        w->separator = text_argument(p);
        w->text_length = static_cast<int32_t>(js_text_length(w->text));
        w->array = begin_new_object(context);
        // The array is closed right after it is made, because the walk may be suspended before the
        // pieces are complete.
        end_new_object(w->array, context);
    }
    const char *text = w->text, *separator = w->separator;
    size_t separator_length = js_text_length(separator);
    // Every piece makes a variable, so a long text passes the memory limit
    // or the slice's time within this one call.
    bool done = false;
    while (!done && walk_goes_on(call, w)) {
        const char *from = text + w->position;
        size_t rest = static_cast<size_t>(w->text_length - w->position), n;
        if (!separator_length) {
            // An empty separator cuts the text into single units. At the end nothing is left and
            // no empty piece is added, so an empty text gives no elements.
            if (!rest) break;
            size_t next;
            unit_at(from, rest, 0, &next);
            n = next;
            w->position += static_cast<int32_t>(n);
        } else if (const void *found = memmem(from, rest, separator, separator_length)) {
            // The position moves past the separator as well. For "a,b," the pieces are "a", "b"
            // and an empty one: after the last comma no separator is found in the empty rest,
            // which becomes the final piece.
            n = static_cast<size_t>(static_cast<const char *>(found) - from);
            w->position += static_cast<int32_t>(n + separator_length);
        } else {
            n = rest;
            done = true;
        }
        js_variable *element = array_element(w->array, w->index++, context);
        element->tag = JS_STRING;
        element->value = pointer_word(js_copy_text(from, n));
    }
    // A walk stopped for memory does not return here; it still finishes the array with the pieces
    // made so far and discards its progress.
    if (call->suspended) return;
    addrspace *array = w->array;
    // The array leaves the progress before that is discarded, since it becomes the result.
    w->array = nullptr;
    // The array was closed in the first slice, so it is made the current scope again for
    // add_array_members and then closed once more. The final index is the number of pieces.
    context->current_scope = array;
    add_array_members(array, w->index, false, context);
    end_new_object(array, context);
    discard_pending_builtin(context);
    set_result(call, JS_ARRAY, pointer_word(array));
}

char *pattern_replace(const char *, const char *, const char *) {
    static const char answer[] = "Regular expressions not supported";
    return js_copy_text(answer, sizeof answer - 1);
}

static void replace(plain_call *p) {
    js_value *pattern = next_argument(p);
    js_value *replacement = pattern ? next_argument(p) : nullptr;
    if (!pattern || !replacement) {
        // A pattern without a replacement was already taken from the list and is freed here. The
        // base stays in the call, and builtin_value_method frees it.
        if (pattern) free_value(pattern, p->context);
        runtime_error_abort("Two arguments required by method replace ", p->context);
        set_text_result(p->call, "");
        return;
    }
    char *pattern_text = value_to_string(pattern, p->context);
    char *replacement_text = value_to_string(replacement, p->context);
    char *text = base_text(p);
    set_string_result(p->call, pattern_replace(pattern_text, replacement_text, text));
    js_mem_free(pattern_text);
    js_mem_free(replacement_text);
    js_mem_free(text);
}

void builtin_value_method(builtin_call *call) {
    script_context *context = call->context;
    js_variable *temporary = call->function;
    // The method consumes the base value; the temporary variable goes with
    // the reference that the interpreter called it through.
    plain_call p{call, context, word_pointer<js_value>(temporary->second)};
    // The value is taken out of the variable so that it has one owner. When a suspended split is
    // called again the word is already 0; an undefined value then stands in for the base, while
    // the text is in the progress.
    temporary->second = 0;
    if (!p.base) p.base = new_value(JS_UNDEFINED, 0);
    // The methods look at the base's tag, so a reference is replaced by the value behind it before
    // one is chosen.
    if (p.base->tag == JS_VARREF || p.base->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(p.base->word0), p.base, context);
    const kept_name_keys &k = kept_keys;
    // Names are compared by their integer keys against those in kept_keys, so no text is compared
    // here.
    int32_t key = temporary->key;
    if (key == k.to_string) {
        value_to_text_method(&p);
    } else if (key == k.value_of) {
        // The value moves to the result unchanged. Its word belongs to the result now, so only the
        // shell is freed, and not what the word points to.
        set_result(call, p.base->tag, p.base->word0);
        js_mem_free(p.base);
        p.base = nullptr;
    } else if (key == k.indexof) {
        index_of(&p);
    } else if (key == k.last_indexof) {
        last_index_of(&p);
    } else if (key == k.substring) {
        substring(&p);
    } else if (key == k.substr) {
        substr(&p);
    } else if (key == k.char_at || key == k.char_code_at) {
        char_at(&p, key == k.char_code_at);
    } else if (key == k.from_char_code) {
        from_char_code(&p);
    } else if (key == k.to_lower_case || key == k.to_upper_case) {
        change_case(&p, key == k.to_upper_case);
    } else if (key == k.split) {
        split(&p);
    } else if (key == k.replace) {
        replace(&p);
    } else if (key == k.parse) {
        free_value(p.base, context);
        p.base = nullptr;
        double ms = date_text_ms(text_argument(&p), context);
        // A time that fits is given as an int, cut to whole milliseconds; others, and NaN for a
        // text that gives no time, stay floating. The range test must come before the cast, which
        // is undefined for larger values.
        if (!std::isnan(ms) && ms >= INT32_MIN && ms <= INT32_MAX)
            set_int_result(call, static_cast<int32_t>(ms));
        else
            set_float_result(call, ms);
    } else if (key == k.utc) {
        free_value(p.base, context);
        p.base = nullptr;
        set_float_result(call, date_utc_ms(&call->arguments, context));
    } else {
        script_fatal("Blby operator vestavene metody!!\n", context);
    }
    if (p.base) free_value(p.base, context);
}
