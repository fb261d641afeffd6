// The script engine's records and one interpreter instance: the context that
// holds a frame's scripts between time slices, their timers, the pending
// request to the browser and the accounting of engine memory.
#ifndef ZIVRA_SCRIPT_SCRIPT_CONTEXT_H
#define ZIVRA_SCRIPT_SCRIPT_CONTEXT_H

#include "core/zivra.h"

struct frame_data;
struct script_context;
struct deletion_entry;
// Lookup tables beside the bucket chains of big name spaces and of the
// interned names (name_spaces.cpp).
struct space_index;
struct name_index;
// The blocks that hold an array's elements packed (name_spaces.cpp).
struct element_blocks;
struct loose_element_list;

constexpr int js_timer_slots = 128;
constexpr int js_name_buckets = 128;

// A script value or a variable's value, by tag.
enum {
    JS_UNDEFINED = 0,
    JS_INT = 1,
    JS_FLOAT = 2,
    JS_NULL = 3,
    JS_BOOL = 4,
    JS_STRING = 5,
    JS_VARREF = 6,
    JS_FUNCTION = 7,
    JS_BUILTIN = 8,
    JS_ARGCELL = 9,
    JS_OBJECT = 10,
    JS_OBJECT_HELD = 11,
    JS_NONE = 12,
    JS_ARRAY = 13,
    JS_PARLIST = 14,
    JS_PROPERTY = 15,
    JS_STRING2 = 16,
};

// Words hold an int32 or a pointer, so they are pointer-sized.
struct js_value {
    intptr_t word0;
    intptr_t word1;
    int32_t tag;
    js_value *next;
};

struct js_variable {
    int32_t key;
    int32_t object_id;
    int32_t tag;
    intptr_t value;
    intptr_t second;
    intptr_t third;  // a window member's own space, an option's index
    js_variable *next;
};

struct addrspace {
    addrspace *next, *prev;
    // A space of few variables keeps them all in one chain, `members`, in
    // the order the full table would walk them (by bucket, newest first
    // within one), and `buckets` points at that one chain; past
    // small_space_size variables the space takes a table of its own.
    js_variable **buckets;
    js_variable *members;
    int32_t bound_object;
    int32_t handler;
    addrspace *parent;
    // A function call's space: the object `this` names in it (the space
    // itself for a constructor); none for every other space.
    addrspace *this_object;
    // A call's space: the top of the value stack when the call began, and
    // the scope the call returns to (its parent is the outermost scope, so
    // the body never sees its caller's variables).
    js_value *stack_at_call;
    addrspace *caller;
    // Beside the chains once the space holds many variables, so that an
    // element of a long array is found at once; the chains keep the order.
    int32_t variable_count;
    int16_t bucket_count;  // 1 while the space is small, else js_name_buckets
    // Set for a script's arrays: their elements 0, 1, 2, ... lie side by
    // side in blocks of many, which need no bucket or size header each.
    // Such an element is never taken out of its space alone.
    int16_t packs_elements;
    space_index *index;
    element_blocks *elements;
    // Its entry in the context's deletion queue while it waits there.
    deletion_entry *queued;
};

// The next scope out while a call runs: the caller's for a call's space.
inline addrspace *enclosing_scope(const addrspace *space) { return space->caller ? space->caller : space->parent; }

constexpr int32_t small_space_size = 8;

// The chain that holds the variables of the key's bucket, whichever way the
// space keeps them.  Walking buckets 0 .. bucket_count - 1 of `buckets`
// visits every variable once.
inline js_variable **chain_of_key(addrspace *space, int32_t key) {
    return space->bucket_count == js_name_buckets ? &space->buckets[key & (js_name_buckets - 1)] : &space->members;
}

struct name_entry {
    int32_t position;
    char *text;
    name_entry *next;
};

struct parlist {
    js_variable *referrer;
    parlist *next;
};

struct intercode_node {
    int32_t opcode;
    int32_t step;
    intercode_node *chain;
    void *op1, *op2, *op3;
    void *op4;
    intptr_t word5, word6, word7;
    int32_t line;
};

// The number record of a literal: kind 1 integer, 2 float.
struct js_number {
    int32_t kind;
    int32_t integer;
    double real;
};

struct control_frame {
    intercode_node *node;
    int32_t step;
    void *op4;
    // A for-in activation's loop state, which its node holds only while
    // that activation runs.
    intptr_t word5, word6, word7;
    control_frame *next;
};

struct context_tick {
    script_context *context;
    int *slot;
};

// An entry of a space deleted meanwhile stays in the queue without its
// space until the queue is next walked.
struct deletion_entry {
    addrspace *space;
    // The call depth it was queued at (the lowest, when queued again): a
    // deeper call's statements leave it to the expression that queued it.
    int32_t depth;
    deletion_entry *next;
};

struct code_timer_entry {
    char *text;
    code_timer_entry *next;
};

struct temporary_entry {
    js_variable *variable;
    temporary_entry *next;
};

// What an array element held when a sort with a comparison function began:
// the sort's own copy (its text or number, a referrer of its object), put
// back in order when the sort ends.
struct sort_item {
    int32_t tag, object_id;
    intptr_t value, second, third;
    double number;  // a float's value, read at every comparison
};

// A built-in that walks a long array, or builds one, gives up its run's
// slice part way and goes on in the next one; its place in the walk waits
// here, with what it has built so far (engine allocations, freed with the
// record when the run is reset or the context destroyed).
struct builtin_progress {
    int32_t number;
    js_variable *function;
    intercode_node *node;
    int32_t length;       // the array's length when the walk began
    int32_t index;        // the next element to visit (split: to make)
    char *text;           // join: the text so far; split: the text split
    int32_t text_length;
    int32_t text_size;
    char *separator;      // join, split
    js_value *value;      // unshift: the value to insert
    addrspace *array;     // split: the array being filled
    int32_t position;     // split: where in the text the next piece starts
    // A built-in that calls a script function (a sort's comparison) waits
    // for its value as the run's ordinary steps run the function; a
    // built-in called meanwhile keeps its own place above this one.
    builtin_progress *outer;
    int32_t awaiting;          // 1 from the request until the value is back
    intercode_node *call_definition;  // the function to run, until it starts
    js_value *call_arguments;
    addrspace *call_self;             // the object it runs on; none: the window
    intercode_node *comparison;       // sort: the comparison function
    js_value *answer;                 // the function's value, once back
    // sort: element positions in the merge's current order and the next
    // one, and where the merge stands.
    int32_t *order, *spare;
    int32_t width, low, mid, high, left, right, out;
    int32_t merging;
    sort_item *items;  // one for each of the `length` elements
};

struct script_context {
    frame_data *owner;
    int32_t running;
    int timer_ids[js_timer_slots];
    void *timer_data[js_timer_slots];
    // Whether the slot's timer is a setTimeout's, which outlives the run.
    bool timer_runs_code[js_timer_slots];
    int upcall_timer;
    void *upcall_record;
    int32_t upcall_kind;
    void (*completion)(frame_data *owner);
    int32_t document_id;
    int32_t serial;
    char *source_text;
    int32_t code_length;
    // Where a text began in the source right after one that did not end its
    // last line: its lines are numbered from the next line, so that a line
    // number names one text's line and a report quotes that text alone.
    int32_t *joined_starts;
    int32_t joined_count;
    intercode_node *node_chain;
    int32_t line_count;
    intercode_node *current_node;
    js_value *value_stack;
    control_frame *control_stack;
    int32_t aborted;
    addrspace *current_scope;
    deletion_entry *deletion_queue;
    code_timer_entry *code_timers;
    temporary_entry *temporaries;
    int32_t outcome;
    int32_t completion_requested;
    addrspace *call_scope;
    int32_t valueof_depth;
    int32_t call_depth;
    // Runs of script steps nested inside one step of an outer run (a
    // function a built-in or a conversion runs to its end).
    int32_t nested_runs;
    name_entry *name_table[js_name_buckets];
    name_index *names;
    list_head name_spaces;
    int32_t eval_called;
    // The innermost built-in that goes on later: one that stopped for the
    // next slice or waits for a script function it called.
    builtin_progress *pending_builtin;
    // The object the next call made from inside the engine runs on.
    addrspace *next_this;
    // The object whose member the last member step read.
    addrspace *member_object;
    // A value thrown inside a script function that a built-in or a
    // conversion ran to its end, with no try there to catch it: it goes on
    // from the step that made the call once that step is done.
    js_value *escaped_throw;
    js_value *pending_rethrow;
    // The element whose handler runs: the variable that keeps its object,
    // which `this` names outside functions; none for other code.
    js_variable *handler_object;
    // Array elements given a variable of their own since the last
    // statement's end, which may go back to their slots (name_spaces.cpp).
    loose_element_list *loose_elements;
    int32_t loose_element_count;
};

// Engine memory: every engine allocation carries a 16-byte size header and
// is counted here, for all contexts together.
extern int32_t js_memory_used;
constexpr int js_block_header = 16;

void *(js_mem_alloc)(const char *file, int line, size_t size);
void *(js_mem_calloc)(const char *file, int line, size_t size);
void (js_mem_free)(void *block);
char *(js_copy_text)(const char *file, int line, const char *text, size_t length);
// A text records its length in the rest of its block's header, so a
// string may hold NUL bytes.  A text written in place without a recorded
// length ends at its first NUL, and no length reaches past its block.
size_t js_text_length(const char *text);
void js_set_text_length(char *text, size_t length);
// A word a text keeps beside its recorded length about its characters (0:
// none yet), and keeping one; setting the length drops it, a copy of the
// text has it too.
uint32_t js_text_units_word(const char *text);
void js_set_text_units_word(char *text, uint32_t word);
// A copy of an engine text, NUL bytes and all.
char *(js_duplicate_text)(const char *file, int line, const char *text);
#define js_mem_alloc(size) js_alloc_block(__FILE__, __LINE__, (size))
#define js_mem_calloc(size) (js_mem_calloc)(__FILE__, __LINE__, (size))
#define js_mem_free(p) js_free_block(p)
#define js_copy_text(text, length) (js_copy_text)(__FILE__, __LINE__, (text), (length))
#define js_duplicate_text(text) (js_duplicate_text)(__FILE__, __LINE__, (text))
// A space's bucket table, all empty; given back empty.
js_variable **js_new_bucket_table(void);
void js_free_bucket_table(js_variable **table);

// Small engine blocks (values, variables, frames, numbers, short texts) are
// made and dropped at every step of a run, so while any context lives a
// freed one waits on a free list of its size for the next request instead
// of going back to the heap.  A waiting block counts as freed for the
// script memory limit; the lists are emptied when the last context goes,
// so the leak report at exit still sees every block.  The common case is
// inline here; the rest is in script_context.cpp.
constexpr size_t js_pooled_sizes = sizeof(js_variable *) * js_name_buckets;
constexpr size_t js_pool_granule = 8;
constexpr int js_pool_lists = static_cast<int>(js_pooled_sizes / js_pool_granule);
struct js_block_pool {
    char *first[js_pool_lists];
    // Bucket tables, which come back empty and so need no clearing.
    char *clean_tables;
    size_t bytes;
    int live_contexts;
};
extern js_block_pool js_pool;
constexpr size_t js_pool_byte_limit = size_t{8} << 20;


// The list a block of this size waits on, or -1 when such blocks go back
// to the heap.
inline int js_pool_list_of(size_t size) {
    if (!size || size > js_pooled_sizes) return -1;
    return static_cast<int>((size + js_pool_granule - 1) / js_pool_granule) - 1;
}
// The next waiting block lies in the spare part of the size header.
inline char *&js_next_waiting(char *block) { return *reinterpret_cast<char **>(block + sizeof(int64_t)); }

// Where in a block's header a text keeps its length plus one (0: none).
constexpr size_t js_text_length_slot = sizeof(int32_t);
static_assert(js_text_length_slot + sizeof(uint32_t) <= sizeof(int64_t), "the waiting link comes after the length");
// And its count of characters plus one (0: not counted yet), where a
// waiting block keeps its link: a block in use has no link.
constexpr size_t js_text_units_slot = sizeof(int64_t);
static_assert(js_text_units_slot + sizeof(uint32_t) <= js_block_header);

// A block made (sign 1) records its size and no text length; one freed
// (sign -1) leaves the count.
inline void js_count_block(char *block, size_t total, int32_t sign) {
    int32_t stored = static_cast<int32_t>(total);
    if (sign > 0) {
        memcpy(block, &stored, sizeof stored);
        uint32_t no_length = 0;
        memcpy(block + js_text_length_slot, &no_length, sizeof no_length);
        memcpy(block + js_text_units_slot, &no_length, sizeof no_length);
    }
    js_memory_used = static_cast<int32_t>(static_cast<uint32_t>(js_memory_used) +
                                          static_cast<uint32_t>(sign > 0 ? stored : -stored));
}

inline void *js_alloc_block(const char *file, int line, size_t size) {
#if !ZIVRA_ASAN
    int list = js_pool_list_of(size);
    if (list >= 0 && js_pool.first[list]) {
        char *block = js_pool.first[list];
        js_pool.first[list] = js_next_waiting(block);
        js_pool.bytes -= static_cast<size_t>(list + 1) * js_pool_granule;
        dbg_set_origin(block, file, line);
        js_count_block(block, size + js_block_header, 1);
        return block + js_block_header;
    }
#endif
    return (js_mem_alloc)(file, line, size);
}

inline void js_free_block(void *p) {
#if !ZIVRA_ASAN
    if (!p) return;
    char *block = static_cast<char *>(p) - js_block_header;
    int32_t stored;
    memcpy(&stored, block, sizeof stored);
    int list = js_pool_list_of(static_cast<size_t>(stored) - js_block_header);
    size_t waiting = static_cast<size_t>(list + 1) * js_pool_granule;
    if (list >= 0 && js_pool.live_contexts > 0 && js_pool.bytes + waiting <= js_pool_byte_limit) {
        js_count_block(block, static_cast<size_t>(stored), -1);
        js_next_waiting(block) = js_pool.first[list];
        js_pool.first[list] = block;
        js_pool.bytes += waiting;
        return;
    }
#endif
    (js_mem_free)(p);
}

template <typename T> inline T *js_new_record(const char *file, int line) {
    T *record = static_cast<T *>(js_alloc_block(file, line, sizeof(T)));
    memset(static_cast<void *>(record), 0, sizeof(T));
    return record;
}
#define js_new(T) js_new_record<T>(__FILE__, __LINE__)

script_context *script_context_new(frame_data *owner, int32_t document_id);
void script_context_reset(script_context *context);
void script_context_free(script_context *context);
// The start and length of the source's line with that number (from 0).
const char *context_source_line(const script_context *context, int line, size_t *length);
// Makes a context whose last run ended in an error ready for the next run.
void script_context_recover(script_context *context);
void clear_pending_upcall(script_context *context, int kill);
// Frees the request of the pending upcall with the texts it holds.
void free_pending_upcall_record(script_context *context);
// `this` names the window again, and the handler's element object goes.
void release_handler_object(script_context *context);
// Drops the innermost pending built-in, with what it has made so far.
void discard_pending_builtin(script_context *context);
int int_to_decimal(char *buffer, int number);
void free_name_table(name_entry **table);

// The lowest free timer slot, or -1 when all are taken.
int find_free_timer_slot(script_context *context);
// Removes every timer of the context, frees each slot's data, marks them free.
void kill_context_timers(script_context *context);
// The same for the timers of the run alone (its slices and its completion):
// code that setTimeout scheduled still runs when a run ends in an error.
void kill_run_timers(script_context *context);

// Frees the temporaries, then deletes the spaces waiting for deletion.
void release_temporaries(script_context *context);
// Between statements: frees the objects waiting for deletion and the
// detached members that nothing refers to any more (no variable, no value
// on the stack, no running call's `this`, no active scope, no built-in that
// goes on later); the others wait for a later statement.
void release_unreferenced(script_context *context);
inline void release_between_statements(script_context *context) {
    if (context->deletion_queue || context->temporaries || context->loose_element_count) release_unreferenced(context);
}
void delete_queued_spaces(script_context *context);
// Frees every parse node of the context; variables that held a script
// function defined by them become undefined.
void release_context_parse_nodes(script_context *context);

// Tests only: the serial the next context takes.
extern int32_t script_context_serial_counter;

#endif
