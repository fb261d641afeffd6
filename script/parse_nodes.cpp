// Parse nodes and the table of opcode handlers.
#include "script/parse_nodes.h"

#include "script/name_spaces.h"
#include "script/opcode_handlers.h"
#include "script/script_scanner.h"
#include "script/script_values.h"

intercode_node *parse_chain_head = nullptr;
intercode_node *last_parse_node = nullptr;

intercode_node *new_parse_node(void) {
    intercode_node *node = js_new(intercode_node);
    node->chain = parse_chain_head;
    parse_chain_head = node;
    init_parse_node(node);
    last_parse_node = node;
    return node;
}

void init_parse_node(intercode_node *node) {
    node->op1 = node->op2 = node->op3 = node->op4 = nullptr;
    node->word5 = node->word6 = 0;
    node->step = 0;
    node->line = scanner_line_counter;
}

void free_parse_nodes(intercode_node *last) {
    while (last) {
        intercode_node *older = last->chain;
        switch (last->opcode) {
        case 40:
        case 60:
        case 115: js_mem_free(last->op1); break;
        case 76:
            // The loop's working variable refers to the iterated object.
            if (last->op4) {
                js_variable *v = static_cast<js_variable *>(last->op4);
                if (v->tag == JS_OBJECT_HELD || v->tag == JS_ARRAY) {
                    if (js_variable *holder = parlist_holder(word_pointer<addrspace>(v->value), nullptr))
                        delete_from_parlist(v, holder);
                }
                js_mem_free(v);
            }
            break;
        default: break;
        }
        js_mem_free(last);
        last = older;
    }
}

struct opcode_table_type {
    opcode_handler handlers[js_max_opcode + 1];
};

static constexpr opcode_table_type make_opcode_table() {
    opcode_table_type t{};
    t.handlers[1] = handle_bitand;
    t.handlers[25] = handle_false;
    t.handlers[34] = handle_minus;
    t.handlers[35] = handle_modulo;
    t.handlers[39] = handle_null;
    t.handlers[40] = handle_number;
    t.handlers[42] = handle_bitor;
    t.handlers[45] = handle_plus;
    t.handlers[52] = handle_shl;
    t.handlers[56] = handle_shr;
    t.handlers[58] = handle_shrshrshr;
    t.handlers[60] = handle_string;
    t.handlers[61] = handle_this;
    t.handlers[64] = handle_true;
    t.handlers[86] = handle_program;
    t.handlers[94] = handle_program;
    t.handlers[100] = handle_program;
    t.handlers[107] = handle_program;
    t.handlers[115] = handle_string;
    return t;
}

static constexpr opcode_table_type opcode_table = make_opcode_table();

opcode_handler handler_for_opcode(int opcode) {
    if (opcode < 1 || opcode > js_max_opcode) return nullptr;
    return opcode_table.handlers[opcode];
}
