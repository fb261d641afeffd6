// Name spaces, variables, interned names and parent lists.
#include "script/name_spaces.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
};

// The names of array elements, "0", "1", ... up to element_key_limit,
// take keys of their own below every interned key instead of entries in
// the table: an array of a million elements would otherwise keep a
// million names.  Their text is made when it is asked for.
constexpr int32_t element_key_base = INT32_MIN;
constexpr int32_t element_key_limit = INT32_MAX - 2;  // keys stay below -2

bool is_element_key(int32_t key) { return key < -2; }
static int32_t element_of_key(int32_t key) { return key - element_key_base; }

// The element whose name the text is, written the one way a number is
// written ("7", not "07" or "+7"), or -1.
static int32_t element_of_name(std::string_view name) {
    if (name.empty() || name.size() > 10 || (name[0] == '0' && name.size() > 1)) return -1;
    int64_t n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= element_key_limit ? static_cast<int32_t>(n) : -1;
}

// Element names handed out wait in a ring of blocks laid out as engine
// texts (a size header, the recorded length), so that the text functions
// read them as any other; a caller copies a name before it asks for many
// more.
static const char *element_name_text(int32_t index) {
    constexpr int ring = 16, room = 16;
    alignas(16) static char blocks[ring][js_block_header + room];
    static int next = 0;
    char *block = blocks[next];
    next = (next + 1) % ring;
    char *text = block + js_block_header;
    int length = int_to_decimal(text, index);
    int32_t stored = js_block_header + room;
    uint32_t recorded = static_cast<uint32_t>(length + 1);
    // Nothing else the header may tell of a text is known of this one.
    memset(block, 0, js_block_header);
    memcpy(block, &stored, sizeof stored);
    memcpy(block + js_text_length_slot, &recorded, sizeof recorded);
    return text;
}

// An open-addressed table of the variables by key, an engine allocation
// like the space itself so that it counts against the memory limit.
struct space_index {
    uint32_t mask;  // the slot count less one; the count is a power of two
    uint32_t count;
    js_variable *slots[1];
};

// Packed elements: a tag and a value each, in engine allocations that never
// move.  The first blocks are small, so that a short array costs little: 4,
// 4, 8, 16 and 32 elements, then element_block_size each.  An element that
// something holds by address (a reference on the stack, the parent list of
// an object it holds, a loop's variable) has a whole variable of its own,
// which its slot points at; once nothing names it any more a plain value
// goes back into the slot at a statement's end (settle_loose_elements).
constexpr int32_t element_block_size = 64;
constexpr int32_t small_element_blocks = 5;
// The state of a slot: no element, its own variable, else the tag plus one.
constexpr int32_t slot_empty = 0;
constexpr int32_t slot_variable = -1;
struct element_blocks {
    int32_t count;  // blocks made, for elements 0 .. packed_capacity(count) - 1
    int32_t room;   // entries of `block`
    // Entries of the context's list of loose elements for this space.
    int32_t loose;
    element_slot *block[1];
};

// The elements given a variable of their own since the last statement's
// end, each by its array and index.
struct loose_element {
    addrspace *space;
    int32_t index;
};
struct loose_element_list {
    std::vector<loose_element> entries;
};

static int32_t packed_block_size(int32_t block) {
    return block == 0 ? 4 : block < small_element_blocks ? 2 << block : element_block_size;
}
// The elements that `blocks` blocks hold.
static int64_t packed_capacity(int32_t blocks) {
    if (blocks < small_element_blocks) return blocks == 0 ? 0 : 2 << blocks;
    return element_block_size + int64_t{blocks - small_element_blocks} * element_block_size;
}
// The block of an element and its place there.
static int32_t packed_block_of(int64_t index, int32_t *offset) {
    if (index < 4) {
        *offset = static_cast<int32_t>(index);
        return 0;
    }
    if (index < element_block_size) {
        int32_t block = 30 - __builtin_clz(static_cast<uint32_t>(index));
        *offset = static_cast<int32_t>(index) - (2 << block);
        return block;
    }
    *offset = static_cast<int32_t>(index % element_block_size);
    return small_element_blocks + static_cast<int32_t>((index - element_block_size) / element_block_size);
}
static element_slot *packed_at(const element_blocks *e, int64_t index) {
    int32_t offset;
    int32_t block = packed_block_of(index, &offset);
    return &e->block[block][offset];
}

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
    if (int32_t element = element_of_name(whole); element >= 0) {
        js_mem_free(name);
        return element_key_base + element;
    }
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
    if (int32_t element = element_of_name(name); element >= 0) return element_key_base + element;
    name_index *names = names_of(table);
    auto known = names->keys.find(name);
    return known == names->keys.end() ? -1 : known->second;
}

int32_t intern_name(std::string_view name, name_entry **table) {
    int32_t key = known_name_key(name, table);
    return key != -1 ? key : intern_owned_name(js_copy_text(name.data(), name.size()), table);
}

int32_t intern_text_name(const char *text, name_entry **table) {
    return intern_name(std::string_view(text, js_text_length(text)), table);
}

int32_t element_name_key(int32_t index, script_context *context) {
    if (index >= 0 && index <= element_key_limit) return element_key_base + index;
    char digits[16];
    int_to_decimal(digits, index);
    return intern_name(digits, context->name_table);
}

const char *name_text_in_chain(int32_t key, name_entry *chain) {
    int32_t position = key / 128;
    for (name_entry *e = chain; e; e = e->next)
        if (e->position == position) return e->text;
    return nullptr;
}

const char *name_of_key(int32_t key, script_context *context) {
    if (is_element_key(key)) return element_name_text(element_of_key(key));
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

// A call's space keeps its side record in its own block, right after it.
static space_more *inline_more(addrspace *space) { return reinterpret_cast<space_more *>(space + 1); }
static_assert(sizeof(addrspace) % alignof(space_more) == 0);

static addrspace *make_space(bool with_more, script_context *context) {
    size_t size = sizeof(addrspace) + (with_more ? sizeof(space_more) : 0);
    auto *space = static_cast<addrspace *>(js_mem_alloc(size));
    memset(static_cast<void *>(space), 0, size);
    if (with_more) space->more = inline_more(space);
    space->buckets = &space->members;
    space->bucket_count = 1;
    add_to_list(context->name_spaces, space);
    return space;
}

addrspace *new_addrspace(script_context *context) { return make_space(false, context); }

space_more *space_more_of(addrspace *space) {
    if (!space->more) space->more = js_new(space_more);
    return space->more;
}

static element_blocks *elements_of(const addrspace *space) { return space->more ? space->more->elements : nullptr; }
static space_index *index_of(const addrspace *space) { return space->more ? space->more->index : nullptr; }

static bool is_small_space(const addrspace *space) { return space->bucket_count != js_name_buckets; }

// A constructed object's member slots go by -1, -2, ... where the lists
// of loose elements name them.
static element_slot *member_slot(addrspace *space, int32_t index) {
    return index >= -member_slot_count ? &space->member_slots[-1 - index] : nullptr;
}
static bool packs_members(const addrspace *space) { return space->packs_elements & packs_object_members; }

static element_slot *packed_slot(const addrspace *space, int32_t index) {
    const element_blocks *e = elements_of(space);
    if (!e || index >= packed_capacity(e->count)) return nullptr;
    return packed_at(e, index);
}

// The slot for a new element: in a block made already, or in the next
// one, made now; none for an element further on, which takes a chain.
static element_slot *new_packed_slot(addrspace *space, int32_t index) {
    if (!(space->packs_elements & packs_array_elements)) return nullptr;
    int32_t offset;
    int32_t wanted = packed_block_of(index, &offset);
    element_blocks *e = elements_of(space);
    int32_t count = e ? e->count : 0;
    if (wanted > count) return nullptr;
    if (wanted == count) {
        if (!e || count == e->room) {
            int32_t room = e ? e->room * 2 : 4;
            auto *bigger = static_cast<element_blocks *>(
                js_mem_alloc(offsetof(element_blocks, block) + sizeof(element_slot *) * static_cast<size_t>(room)));
            bigger->count = count;
            bigger->room = room;
            bigger->loose = e ? e->loose : 0;
            if (e) {
                memcpy(bigger->block, e->block, sizeof(element_slot *) * static_cast<size_t>(count));
                js_mem_free(e);
            }
            space_more_of(space)->elements = e = bigger;
        }
        e->block[count] = static_cast<element_slot *>(
            js_mem_calloc(sizeof(element_slot) * static_cast<size_t>(packed_block_size(count))));
        e->count++;
    }
    return &e->block[wanted][offset];
}

// An object's parent list names an element that its slot holds alone by
// the slot's address with the low bit set; the element's variable, once it
// has one, takes the slot's place in the list.
static js_variable *slot_referrer(element_slot *slot) {
    return reinterpret_cast<js_variable *>(reinterpret_cast<uintptr_t>(slot) | 1);
}
static element_slot *referrer_slot(const js_variable *referrer) {
    uintptr_t word = reinterpret_cast<uintptr_t>(referrer);
    return word & 1 ? reinterpret_cast<element_slot *>(word & ~uintptr_t{1}) : nullptr;
}
static bool holds_space(int32_t tag) { return tag == JS_OBJECT_HELD || tag == JS_ARRAY; }
static void retarget_in_parlist(addrspace *object, const js_variable *from, js_variable *to);

// The element's own variable, made now when its slot holds it alone.
static js_variable *loose_variable(addrspace *space, element_slot *slot, int32_t index, script_context *context) {
    if (slot->state == slot_variable) return word_pointer<js_variable>(slot->value);
    auto *v = static_cast<js_variable *>(js_mem_alloc(sizeof(js_variable)));
    v->key = index < 0 ? slot->key : element_key_base + index;
    v->object_id = space->bound_object;
    v->tag = slot->state == slot_empty ? JS_UNDEFINED : slot->state - 1;
    v->value = slot->state == slot_empty ? 0 : slot->value;
    v->second = 0;
    v->third = 0;
    v->next = nullptr;
    slot->state = slot_variable;
    slot->value = pointer_word(v);
    if (holds_space(v->tag)) retarget_in_parlist(word_pointer<addrspace>(v->value), slot_referrer(slot), v);
    if (!context->loose_elements) context->loose_elements = new loose_element_list();
    context->loose_elements->entries.push_back({space, index});
    context->loose_element_count++;
    if (index >= 0) space->more->elements->loose++;
    return v;
}

// Whether the element's variable holds what its slot can hold alone: a
// plain value or an object, nothing else set.  A function or a browser
// property keeps the variable.
static bool fits_in_slot(const js_variable *v, const addrspace *space, int32_t key) {
    switch (v->tag) {
    case JS_OBJECT_HELD:
    case JS_ARRAY:
    case JS_UNDEFINED:
    case JS_INT:
    case JS_FLOAT:
    case JS_NULL:
    case JS_BOOL:
    case JS_STRING:
    case JS_STRING2: break;
    default: return false;
    }
    return v->key == key && v->object_id == space->bound_object && !v->second && !v->third &&
           !v->next;
}

void settle_loose_elements(script_context *context) {
    loose_element_list *list = context->loose_elements;
    if (!list || list->entries.empty()) return;
    std::vector<const js_variable *> named;
    collect_named_variables(context, &named);
    std::sort(named.begin(), named.end());
    size_t kept = 0;
    for (loose_element entry : list->entries) {
        element_blocks *e = elements_of(entry.space);
        element_slot *slot = entry.index < 0 ? member_slot(entry.space, entry.index) : packed_slot(entry.space, entry.index);
        bool keep = false;
        if (slot && slot->state == slot_variable) {
            auto *v = word_pointer<js_variable>(slot->value);
            if (fits_in_slot(v, entry.space, entry.index < 0 ? slot->key : element_key_base + entry.index)) {
                if (std::binary_search(named.begin(), named.end(), v)) {
                    keep = true;
                } else {
                    slot->state = v->tag + 1;
                    slot->value = v->value;
                    if (holds_space(v->tag)) retarget_in_parlist(word_pointer<addrspace>(v->value), v, slot_referrer(slot));
                    js_mem_free(v);
                }
            }
        }
        if (keep)
            list->entries[kept++] = entry;
        else if (e && entry.index >= 0)
            e->loose--;
    }
    list->entries.resize(kept);
    context->loose_element_count = static_cast<int32_t>(kept);
}

void free_loose_element_list(script_context *context) {
    delete context->loose_elements;
    context->loose_elements = nullptr;
    context->loose_element_count = 0;
}

static void free_packed_elements(addrspace *space, script_context *context) {
    if (element_blocks *e = elements_of(space)) {
        if (e->loose && context && context->loose_elements) {
            std::vector<loose_element> &entries = context->loose_elements->entries;
            std::erase_if(entries, [space](const loose_element &l) { return l.space == space; });
            context->loose_element_count = static_cast<int32_t>(entries.size());
        }
        for (int32_t i = 0; i < e->count; i++) js_mem_free(e->block[i]);
        js_mem_free(e);
        space->more->elements = nullptr;
    }
}

// A small space's one chain holds every bucket in turn, so the walk's
// bucket follows that of the variable reached: should the space take its
// full table meanwhile, the walk goes on where the table's would.
static js_variable *reached_in_chain(const addrspace *space, intptr_t *bucket, js_variable *v) {
    if (is_small_space(space)) *bucket = (v->key & (js_name_buckets - 1)) + 1;
    return v;
}

js_variable *next_chained_variable(addrspace *space, intptr_t *bucket, js_variable *current) {
    if (current && current->next) return reached_in_chain(space, bucket, current->next);
    while (*bucket < space->bucket_count)
        if (js_variable *v = space->buckets[(*bucket)++]) return reached_in_chain(space, bucket, v);
    return nullptr;
}

js_variable *next_slot_member(addrspace *space, intptr_t *slot_index, script_context *context) {
    for (; packs_members(space) && *slot_index < member_slot_count; ++*slot_index) {
        element_slot *slot = &space->member_slots[*slot_index];
        if (slot->state == slot_empty) continue;
        int32_t m = static_cast<int32_t>((*slot_index)++);
        return loose_variable(space, slot, -1 - m, context);
    }
    return nullptr;
}

js_variable *next_space_variable(addrspace *space, intptr_t *position, js_variable *current,
                                script_context *context) {
    // Packed elements never have a next; a position below 0 is minus one
    // less the walk's bucket in the chains.
    // The member slots come first, at positions 0 .. member_slot_count - 1.
    if (*position >= 0) {
        for (intptr_t m = *position; packs_members(space) && m < member_slot_count; m++) {
            element_slot *slot = &space->member_slots[m];
            if (slot->state == slot_empty || (slot->state != slot_variable && !context)) continue;
            *position = m + 1;
            return loose_variable(space, slot, static_cast<int32_t>(-1 - m), context);
        }
        const element_blocks *e = elements_of(space);
        for (intptr_t i = std::max<intptr_t>(*position - member_slot_count, 0); e && i < packed_capacity(e->count); i++) {
            element_slot *slot = packed_at(e, i);
            if (slot->state == slot_empty || (slot->state != slot_variable && !context)) continue;
            *position = i + 1 + member_slot_count;
            return loose_variable(space, slot, static_cast<int32_t>(i), context);
        }
        *position = -1;
        current = nullptr;
    }
    intptr_t bucket = -*position - 1;
    js_variable *v = next_chained_variable(space, &bucket, current);
    *position = -bucket - 1;
    return v;
}

// A space that outgrew its one chain takes the full table; each bucket's
// variables keep the order they had in the chain.
static void grow_space_table(addrspace *space) {
    js_variable *list = space->members;
    space->members = nullptr;
    space->buckets = js_new_bucket_table();
    space->bucket_count = js_name_buckets;
    js_variable **tail = nullptr;
    int current = -1;
    while (js_variable *v = list) {
        list = v->next;
        v->next = nullptr;
        int b = v->key & (js_name_buckets - 1);
        if (b != current) {
            current = b;
            tail = &space->buckets[b];
            while (*tail) tail = &(*tail)->next;
        }
        *tail = v;
        tail = &v->next;
    }
}

static uint32_t index_home(int32_t key, uint32_t mask) {
    uint32_t h = static_cast<uint32_t>(key) * 2654435761u;
    return (h ^ (h >> 15)) & mask;
}

static space_index *new_space_index(uint32_t slots) {
    auto *index = static_cast<space_index *>(
        js_mem_calloc(offsetof(space_index, slots) + sizeof(js_variable *) * slots));
    index->mask = slots - 1;
    return index;
}

// The slot that holds the key's variable, or the empty one where it would go.
static js_variable **index_slot(space_index *index, int32_t key) {
    uint32_t i = index_home(key, index->mask);
    while (index->slots[i] && index->slots[i]->key != key) i = (i + 1) & index->mask;
    return &index->slots[i];
}

static void index_put(space_index **where, js_variable *v) {
    space_index *index = *where;
    if ((index->count + 1) * 4 > (index->mask + 1) * 3) {
        space_index *bigger = new_space_index((index->mask + 1) * 2);
        for (uint32_t i = 0; i <= index->mask; i++)
            if (js_variable *held = index->slots[i]) {
                *index_slot(bigger, held->key) = held;
                bigger->count++;
            }
        js_mem_free(index);
        *where = index = bigger;
    }
    js_variable **slot = index_slot(index, v->key);
    if (!*slot) index->count++;
    *slot = v;
}

// Takes the key out, moving later entries of its probe run back into the gap.
static void index_remove(space_index *index, int32_t key) {
    js_variable **slot = index_slot(index, key);
    if (!*slot) return;
    uint32_t hole = static_cast<uint32_t>(slot - index->slots);
    for (uint32_t j = (hole + 1) & index->mask; index->slots[j]; j = (j + 1) & index->mask) {
        uint32_t home = index_home(index->slots[j]->key, index->mask);
        // The entry may fill the hole when its home does not lie in (hole, j].
        bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!between) {
            index->slots[hole] = index->slots[j];
            hole = j;
        }
    }
    index->slots[hole] = nullptr;
    index->count--;
}

static void index_variable(js_variable *v, addrspace *space) { index_put(&space->more->index, v); }

static void build_space_index(addrspace *space) {
    uint32_t slots = 128;
    while (slots < static_cast<uint32_t>(space->variable_count) * 2) slots *= 2;
    space_index *index = space_more_of(space)->index = new_space_index(slots);
    // A name held twice maps to the one its chain finds first.
    for (int b = 0; b < js_name_buckets; b++)
        for (js_variable *v = space->buckets[b]; v; v = v->next) {
            js_variable **slot = index_slot(index, v->key);
            if (!*slot) {
                *slot = v;
                index->count++;
            }
        }
}

// Before a space is emptied: its chains are walked from then on.
static void drop_space_index(addrspace *space) {
    if (space->more) {
        js_mem_free(space->more->index);
        space->more->index = nullptr;
    }
    space->variable_count = 0;
}

bool unlink_space_variable(js_variable *variable, addrspace *space) {
    js_variable **chain = chain_of_key(space, variable->key);
    js_variable **link = chain;
    while (*link && *link != variable) link = &(*link)->next;
    if (!*link) return false;
    *link = variable->next;
    variable->next = nullptr;
    space->variable_count--;
    if (space_index *index = index_of(space); index && *index_slot(index, variable->key) == variable) {
        index_remove(index, variable->key);
        // Another variable of the name may still lie in the chain.
        for (js_variable *v = *chain; v; v = v->next)
            if (v->key == variable->key) {
                index_variable(v, space);
                break;
            }
    }
    return true;
}

// Lookups leave the chains as they are: a for-in loop walks them while its
// body reads the members, and a member moved to the front of its chain
// would be visited again, over and over.
js_variable *find_in_space(int32_t key, addrspace *space, script_context *context) {
    // An element made before its block was may still lie in a chain.
    if (elements_of(space) && is_element_key(key))
        if (element_slot *slot = packed_slot(space, element_of_key(key)); slot && slot->state != slot_empty) {
            if (slot->state == slot_variable) return word_pointer<js_variable>(slot->value);
            return context ? loose_variable(space, slot, element_of_key(key), context) : nullptr;
        }
    if (packs_members(space))
        for (int32_t m = 0; m < member_slot_count; m++)
            if (element_slot *slot = &space->member_slots[m]; slot->state != slot_empty && slot->key == key) {
                if (slot->state == slot_variable) return word_pointer<js_variable>(slot->value);
                return context ? loose_variable(space, slot, -1 - m, context) : nullptr;
            }
    if (space_index *index = index_of(space)) return *index_slot(index, key);
    if (is_small_space(space)) {
        // The chain is in bucket order: the key's bucket ends the search.
        int32_t bucket = key & (js_name_buckets - 1);
        for (js_variable *v = space->members; v && (v->key & (js_name_buckets - 1)) <= bucket; v = v->next)
            if (v->key == key) return v;
        return nullptr;
    }
    for (js_variable *v = space->buckets[key & 127]; v; v = v->next)
        if (v->key == key) return v;
    return nullptr;
}

bool space_holds_variable(addrspace *space, const js_variable *variable) {
    if (find_in_space(variable->key, space) == variable) return true;
    if (index_of(space)) return false;
    for (js_variable *v = *chain_of_key(space, variable->key); v; v = v->next)
        if (v == variable) return true;
    return false;
}

js_variable *parlist_holder(addrspace *space, script_context *) {
    js_variable *v = find_in_space(parlist_name_key, space);
    return v && v->tag == JS_PARLIST ? v : nullptr;
}

static js_variable *new_space_variable(int32_t key, addrspace *space, intptr_t second, script_context *context) {
    if (is_element_key(key))
        if (element_slot *slot = new_packed_slot(space, element_of_key(key)); slot && slot->state == slot_empty) {
            js_variable *v = loose_variable(space, slot, element_of_key(key), context);
            v->second = second;
            return v;
        }
    // toString and valueOf are looked for where no context is at hand, so
    // they keep variables of their own.
    if (packs_members(space) && context && !is_element_key(key) && key != parlist_name_key &&
        key != kept_keys.to_string && key != kept_keys.value_of)
        for (int32_t m = 0; m < member_slot_count; m++)
            if (element_slot *slot = &space->member_slots[m]; slot->state == slot_empty) {
                slot->key = key;
                js_variable *v = loose_variable(space, slot, -1 - m, context);
                v->second = second;
                return v;
            }
    // Made at every call for each parameter, so every field is set here, once.
    auto *v = static_cast<js_variable *>(js_mem_alloc(sizeof(js_variable)));
    v->key = key;
    v->object_id = space->bound_object;
    v->tag = JS_UNDEFINED;
    v->value = 0;
    v->second = second;
    v->third = 0;
    if (is_small_space(space) && space->variable_count >= small_space_size) grow_space_table(space);
    int32_t bucket = key & (js_name_buckets - 1);
    js_variable **link = chain_of_key(space, key);
    if (is_small_space(space))
        while (*link && ((*link)->key & (js_name_buckets - 1)) < bucket) link = &(*link)->next;
    v->next = *link;
    *link = v;
    space->variable_count++;
    if (index_of(space))
        index_variable(v, space);
    else if (space->variable_count >= indexed_space_size)
        build_space_index(space);
    return v;
}

static js_variable *new_property_member(addrspace *space, int32_t key, int32_t property, int32_t id, intptr_t second,
                                        script_context *context) {
    js_variable *v = new_space_variable(key, space, second, context);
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
            new_property_member(array, key, 48, ids[i], searched->handler, context);
        }
        js_variable *holder = new_space_variable(parlist_name_key, array, 0, context);
        holder->tag = JS_PARLIST;
        parlist_add(v, holder);
        new_property_member(array, intern_name("length", context->name_table), 1, 0, count, context);
        js_variable *to_string = new_space_variable(intern_name("toString", context->name_table), array, 20, context);
        to_string->tag = JS_BUILTIN;
        to_string->value = 209;
    } else {
        script_fatal("Unknown browser object type!\n", context);
    }
}

// A script's own object keeps no toString of its own until one is asked
// for: the plain object's built-in one, made then.
static void give_inherited_member(js_variable *v, addrspace *space) {
    if (v->key != kept_keys.to_string || space->bound_object) return;
    v->tag = JS_BUILTIN;
    v->value = 209;
    v->second = TOSTRING_OBJECT;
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
        found = find_in_space(key, s, context);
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
    js_variable *v = new_space_variable(key, s, s->handler, context);
    if (ids && count)
        bind_browser_members(v, s, ids, count, context);
    else
        give_inherited_member(v, s);
    if (ids) mem_free(ids);
    return v;
}

js_variable *lookup_var_in_space(int32_t key, addrspace *space, script_context *context) {
    if (js_variable *found = find_in_space(key, space, context)) return found;
    // A browser object found by name reads through the space's document,
    // as one that a plain name finds does.
    js_variable *v = new_space_variable(key, space, space->bound_object ? space->handler : 0, context);
    if (space->bound_object) {
        int count = 0;
        const char *name = name_of_key(key, context);
        int32_t *ids = name ? jsint_find_objects_by_name(context->owner, space->bound_object, name, &count) : nullptr;
        if (ids && count) bind_browser_members(v, space, ids, count, context);
        if (ids) mem_free(ids);
    } else {
        give_inherited_member(v, space);
    }
    return v;
}

js_variable *create_var(int32_t key, addrspace *space, script_context *context) {
    if (space->handler < 0) script_fatal("Handler<0\n", context);
    if (js_variable *found = find_in_space(key, space, context)) {
        clear_variable(found, context);
        return found;
    }
    return new_space_variable(key, space, space->handler, context);
}

js_variable *create_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context) {
    return create_var(intern_name(name, table), space, context);
}

js_variable *find_var_by_name(std::string_view name, name_entry **table, addrspace *space, script_context *context) {
    return lookup_var_in_space(intern_name(name, table), space, context);
}

// A holder keeps its first referrer itself, in `third`, so that an object
// that one variable holds needs no list entry; the others are in the list
// of entries that `value` points at.
static parlist *holder_list(js_variable *holder) { return word_pointer<parlist>(holder->value); }
static js_variable *inline_referrer(const js_variable *holder) { return word_pointer<js_variable>(holder->third); }

void parlist_add(js_variable *variable, js_variable *holder) {
    if (!holder) return;
    if (!holder->third) {
        holder->third = pointer_word(variable);
        return;
    }
    parlist *entry = js_new(parlist);
    entry->referrer = variable;
    entry->next = holder_list(holder);
    holder->value = pointer_word(entry);
}

// Takes the variable's entry out of the holder's list; false when it has none.
static bool take_from_parlist(js_variable *variable, js_variable *holder) {
    if (holder->third && inline_referrer(holder) == variable) {
        holder->third = 0;
        return true;
    }
    for (parlist **link = reinterpret_cast<parlist **>(&holder->value); *link; link = &(*link)->next)
        if ((*link)->referrer == variable) {
            parlist *entry = *link;
            *link = entry->next;
            js_mem_free(entry);
            return true;
        }
    return false;
}

void delete_from_parlist(js_variable *variable, js_variable *holder) {
    if (!holder) return;
    if (!holder->third && !holder->value) {
        script_fatal("Internal: Performing delete_from_parlist to empty list!\n", nullptr);
        return;
    }
    if (!take_from_parlist(variable, holder)) script_fatal("Internal: Parent not in list\n", nullptr);
}

int parlist_count(const js_variable *holder, int most) {
    int count = holder->third ? 1 : 0;
    for (const parlist *p = word_pointer<parlist>(holder->value); p && count < most; p = p->next) count++;
    return count;
}

js_variable *parlist_first(const js_variable *holder) {
    if (holder->third) return inline_referrer(holder);
    const parlist *list = word_pointer<parlist>(holder->value);
    return list ? list->referrer : nullptr;
}

bool parlist_retarget(js_variable *holder, const js_variable *from, js_variable *to) {
    if (holder->third && inline_referrer(holder) == from) {
        holder->third = pointer_word(to);
        return true;
    }
    for (parlist *p = holder_list(holder); p; p = p->next)
        if (p->referrer == from) {
            p->referrer = to;
            return true;
        }
    return false;
}

static void retarget_in_parlist(addrspace *object, const js_variable *from, js_variable *to) {
    js_variable *holder = find_in_space(parlist_name_key, object);
    if (!holder || holder->tag != JS_PARLIST) return;
    parlist_retarget(holder, from, to);
}

static void referrer_lets_go(js_variable *referrer) {
    if (element_slot *slot = referrer_slot(referrer)) {
        slot->state = JS_UNDEFINED + 1;
        slot->value = 0;
    } else {
        referrer->tag = JS_UNDEFINED;
        referrer->value = 0;
    }
}

void free_parlist(js_variable *holder) {
    if (holder->third) referrer_lets_go(inline_referrer(holder));
    holder->third = 0;
    parlist *list = holder_list(holder);
    holder->value = 0;
    while (list) {
        parlist *next = list->next;
        referrer_lets_go(list->referrer);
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
        free_parlist(v);
        v->tag = JS_UNDEFINED;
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

static void unlink_space(addrspace *space, script_context *context) {
    del_from_list(space);
    if (!is_small_space(space)) js_free_bucket_table(space->buckets);
    free_packed_elements(space, context);
    if (packs_members(space) && context && context->loose_elements) {
        std::vector<loose_element> &entries = context->loose_elements->entries;
        std::erase_if(entries, [space](const loose_element &l) { return l.space == space; });
        context->loose_element_count = static_cast<int32_t>(entries.size());
    }
    if (space->more && space->more != inline_more(space)) js_mem_free(space->more);
    js_mem_free(space);
}

// Empties one member or element slot of the space: its variable, or the
// plain value it holds as a passing variable, goes to `drop`.
template <typename Drop> static void empty_slot(addrspace *space, element_slot *slot, int32_t key, Drop drop) {
    if (slot->state == slot_empty) return;
    if (slot->state == slot_variable) {
        // The slot names its variable until the variable is gone.
        auto *v = word_pointer<js_variable>(slot->value);
        drop(v);
        slot->state = slot_empty;
        js_mem_free(v);
        return;
    }
    js_variable v{};
    v.key = key;
    v.object_id = space->bound_object;
    v.tag = slot->state - 1;
    v.value = slot->value;
    if (holds_space(v.tag)) retarget_in_parlist(word_pointer<addrspace>(v.value), slot_referrer(slot), &v);
    slot->state = slot_empty;
    drop(&v);
}

// Takes every variable out of the space, one at a time, hands it to
// `drop`, which may delete other spaces, and frees it.
template <typename Drop> static void empty_space(addrspace *space, script_context *context, Drop drop) {
    if (is_small_space(space)) {
        while (js_variable *v = space->members) {
            space->members = v->next;
            drop(v);
            js_mem_free(v);
        }
    } else {
        for (int b = 0; b < js_name_buckets; b++) {
            while (js_variable *v = space->buckets[b]) {
                space->buckets[b] = v->next;
                drop(v);
                js_mem_free(v);
            }
        }
    }
    for (int32_t m = 0; packs_members(space) && m < member_slot_count; m++)
        empty_slot(space, &space->member_slots[m], space->member_slots[m].key, drop);
    if (elements_of(space)) {
        for (int64_t i = 0; elements_of(space) && i < packed_capacity(elements_of(space)->count); i++) {
            empty_slot(space, packed_at(elements_of(space), i), element_key_base + static_cast<int32_t>(i), drop);
        }
        free_packed_elements(space, context);
    }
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
    free_parlist(v);
    v->tag = JS_UNDEFINED;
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
    empty_space(space, context, [&](js_variable *v) {
        if (v->tag == JS_PARLIST) drop_extra_parlist(v, "Too many parlists!\n", context);
        release_space_variable(v, context);
    });
    // A space still waiting in the deletion queue is gone now.
    drop_from_deletion_queue(space, context);
    // The waiting spaces go while this one is still there: it may be the
    // call scope that the walk for active scopes starts from.
    end_freeing(context);
    unlink_space(space, context);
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
    empty_space(space, context, [&](js_variable *v) {
        if (v->tag == JS_PARLIST) drop_extra_parlist(v, "Too many parentlists!\n", context);
        clear_variable(v, context);
    });
    if (keep) {
        end_freeing(context);
        return;
    }
    drop_from_deletion_queue(space, context);
    // The waiting spaces go while this one is still there: it may be the
    // call scope that the walk for active scopes starts from.
    end_freeing(context);
    unlink_space(space, context);
}

// Takes the variable's entry out of the holder's list, when it has one.
static void leave_parlist(js_variable *variable, js_variable *holder) {
    if (holder) take_from_parlist(variable, holder);
}

void drop_unfinished_calls(addrspace *innermost, script_context *context) {
    std::unordered_set<addrspace *> frames;
    for (addrspace *s = innermost; s;) {
        addrspace *next = enclosing_scope(s);
        // Spaces between the calls (a with statement's object) stay.
        if (space_caller(s)) {
            frames.insert(s);
            s->more->caller = nullptr;
            // The call held its frame, and a constructor's call the object it
            // was building; the outermost scope is held for good.
            leave_parlist(&placeholder_referrer, parlist_holder(s, context));
            queue_space_deletion(s, context);
            if (addrspace *object = space_this(s); object && object != s->parent) {
                leave_parlist(&placeholder_referrer, parlist_holder(object, context));
                queue_space_deletion(object, context);
            }
            s->more->this_object = nullptr;
        }
        s = next;
    }
    if (frames.empty()) return;
    // An object that a with statement inside a call put in front of the
    // call's scope was to get its own scope back when the statement ended.
    addrspace *space;
    foreach (addrspace, space, context->name_spaces)
        while (space->parent && frames.count(space->parent)) space->parent = space->parent->parent;
    context->next_this = context->member_object = nullptr;
    delete_queued_spaces(context);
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
    addrspace *space = make_space(true, context);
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
