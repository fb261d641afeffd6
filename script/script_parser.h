// The script parser: script text into a tree of parse nodes.
#ifndef ZIVRA_SCRIPT_SCRIPT_PARSER_H
#define ZIVRA_SCRIPT_SCRIPT_PARSER_H

#include "script/script_context.h"

// The root of the tree of the text just parsed.
extern intercode_node *parse_result;
// The context being parsed, null outside a parse.
extern script_context *parse_context;
// The lookahead token and its value; a literal's value that no node took is
// freed by the syntax-error report.
extern int parse_lookahead;
extern intptr_t parse_lookahead_value;

// 0 accepted, 1 syntax error, 2 stack overflow.
int parse_script(void);

#endif
