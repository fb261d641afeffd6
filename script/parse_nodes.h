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
// The handler of an opcode, or null when it has none.
opcode_handler handler_for_opcode(int opcode);

#endif
