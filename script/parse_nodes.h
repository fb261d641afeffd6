// Parse nodes: the tree the parser builds and the interpreter runs, chained
// per context in the order they were made so they are released in one walk.
#ifndef ZIVRA_SCRIPT_PARSE_NODES_H
#define ZIVRA_SCRIPT_PARSE_NODES_H

#include "script/script_context.h"

constexpr int js_max_opcode = 118;

// The chain head and the most recent node of the text being parsed.
extern intercode_node *parse_chain_head;
extern intercode_node *last_parse_node;

intercode_node *new_parse_node(void);
void init_parse_node(intercode_node *node);
void free_parse_nodes(intercode_node *last);

typedef void (*opcode_handler)(script_context *context);
struct opcode_table_type {
    opcode_handler handlers[js_max_opcode + 1];
};
extern const opcode_table_type opcode_table;
// The handler of an opcode, or null when it has none; asked at every step.
inline opcode_handler handler_for_opcode(int opcode) {
    if (opcode < 1 || opcode > js_max_opcode) return nullptr;
    return opcode_table.handlers[opcode];
}

#endif
