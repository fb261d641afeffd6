// Parse nodes and the table of opcode handlers.
#include "script/parse_nodes.h"

#include "script/name_spaces.h"
#include "script/opcode_handlers.h"
#include "script/script_scanner.h"
#include "script/script_values.h"

// Makes, links and releases the nodes of a parsed script, and builds the table that maps an opcode
// to the function that runs it. Each new node goes on the front of one chain, so following the
// chain leads from the newest node to the oldest. Release walks that chain rather than the tree.
// The opcode numbers tie the two halves together: those whose nodes own extra memory in release
// are the ones given the number, string and for-in handlers in the table.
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

// Leaves the opcode and the chain link alone, so it can run on a node that is already linked; the
// opcode is the caller's to set.
void init_parse_node(intercode_node *node) {
    node->op1 = node->op2 = node->op3 = node->op4 = nullptr;
    node->word5 = node->word6 = node->word7 = 0;
    node->step = 0;
    node->line = scanner_line_counter;
}

// Takes the newest node and frees it and everything older; null does nothing. Operands that are
// nodes themselves are not followed, as the chain reaches them and they would be freed twice. The
// global chain pointers are not changed here.
void free_parse_nodes(intercode_node *last) {
    while (last) {
        // Read before the node is freed, since the link lives inside it.
        intercode_node *older = last->chain;
        switch (last->opcode) {
        case 40:
        case 60:
        // For these opcodes op1 is a separate block owned by the node, not another node.
        case 115: js_mem_free(last->op1); break;
        case 76:
            // The loop's working variable refers to the iterated object.
            if (last->op4) {
                js_variable *v = static_cast<js_variable *>(last->op4);
                if (v->tag == JS_OBJECT_HELD || v->tag == JS_ARRAY) {
                    // The variable must leave the object's list of referrers before it is freed,
                    // or the list would keep a dangling entry.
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

static constexpr opcode_table_type make_opcode_table() {
    // Starts every slot at null, so an opcode not assigned below, such as 5, yields null from the
    // lookup.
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
    t.handlers[86] = handle_try;
    // Opcodes 94, 100 and 107 share one handler.
    t.handlers[94] = handle_program;
    t.handlers[100] = handle_program;
    t.handlers[107] = handle_program;
    t.handlers[115] = handle_string;
    t.handlers[2] = handle_logand;
    t.handlers[3] = handle_andassign;
    t.handlers[4] = handle_parametry;
    t.handlers[13] = handle_delete;
    t.handlers[14] = handle_divassign;
    t.handlers[18] = handle_assign;
    t.handlers[19] = handle_equal;
    t.handlers[21] = handle_not;
    t.handlers[22] = handle_notassign;
    t.handlers[26] = handle_myif;
    t.handlers[32] = handle_unassign;
    t.handlers[33] = handle_decpref;
    t.handlers[36] = handle_modassign;
    t.handlers[43] = handle_orassign;
    t.handlers[44] = handle_logor;
    t.handlers[46] = handle_plusassign;
    t.handlers[47] = handle_incpref;
    t.handlers[50] = handle_lt;
    t.handlers[51] = handle_le;
    t.handlers[53] = handle_shlshleq;
    t.handlers[54] = handle_gt;
    t.handlers[55] = handle_ge;
    t.handlers[57] = handle_shrshreq;
    t.handlers[62] = handle_threerighteq;
    t.handlers[63] = handle_mulassign;
    t.handlers[65] = handle_mytypeof;
    t.handlers[66] = handle_var;
    t.handlers[68] = handle_myvoid;
    t.handlers[69] = handle_xor;
    t.handlers[70] = handle_xorassign;
    t.handlers[72] = handle_mywhile;
    t.handlers[74] = handle_for1;
    t.handlers[75] = handle_unsupported_for;
    t.handlers[76] = handle_for_in;
    t.handlers[77] = handle_continue;
    t.handlers[78] = handle_break;
    t.handlers[79] = handle_vrat;
    t.handlers[80] = handle_with;
    t.handlers[85] = handle_throw;
    t.handlers[89] = handle_identifier;
    t.handlers[91] = handle_catch;
    t.handlers[95] = handle_funkce;
    t.handlers[96] = handle_multiply;
    t.handlers[97] = handle_divide;
    t.handlers[98] = handle_complement;
    t.handlers[99] = handle_parametry;
    t.handlers[101] = handle_zaporne;
    t.handlers[102] = handle_thisccall;
    t.handlers[103] = handle_new;
    t.handlers[104] = handle_conscall;
    t.handlers[105] = handle_member;
    t.handlers[106] = handle_array;
    t.handlers[108] = handle_incpost;
    t.handlers[109] = handle_decpost;
    t.handlers[110] = handle_functioncall;
    t.handlers[112] = handle_variable;
    t.handlers[113] = handle_unused_call;
    t.handlers[114] = handle_localassign;
    t.handlers[116] = handle_dowhile;
    t.handlers[117] = handle_mycasecmp;
    t.handlers[118] = handle_myswitch;
    return t;
}

// Built at compile time, so an index above 118 fails the build. The header's extern declaration
// gives this constant external linkage.
constexpr opcode_table_type opcode_table = make_opcode_table();
