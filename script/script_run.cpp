// The front door of the script engine: parse a text into the context's
// trees and start it on a timer; report syntax errors and warnings.
#include "script/script_run.h"

#include <cstdio>

#include "core/charsets.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/parse_nodes.h"
#include "script/script_parser.h"
#include "script/script_scanner.h"
#include "script/script_text.h"
#include "script/script_values.h"
#include "session/frames.h"
#include "session/session.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"

// The longest report shown, in characters, with the closing " ..." counted in.
constexpr size_t shown_line_limit = 256;

// Returns how much of the source came before the text.
static size_t append_source_text(script_context *context, const char *text, int length) {
    // A zero byte ends the text early, so added can be less than length.
    size_t added = strnlen(text, static_cast<size_t>(length));
    if (!context->source_text) {
        context->source_text = js_copy_text(text, added);
        return 0;
    }
    // code_length sums the lengths passed in, which can exceed what was stored when a text held a
    // zero byte, so the real end is looked for within that bound.
    size_t kept = strnlen(context->source_text, static_cast<size_t>(context->code_length));
    size_t total = static_cast<size_t>(context->code_length) + static_cast<size_t>(length) + 1;
    if (total > 2147483646u) too_large_block(__FILE__, __LINE__);
    char *joined = static_cast<char *>(js_mem_alloc(total));
    memcpy(joined, context->source_text, kept);
    memcpy(joined + kept, text, added);
    joined[kept + added] = 0;
    // Freed only once its bytes are in the joined copy.
    js_mem_free(context->source_text);
    context->source_text = joined;
    return kept;
}

// Records the offset in source_text at which a text began in the middle of a line. No capacity is
// stored, as it follows from the count: the array is full exactly when the count is 0 or a power
// of two. With 4 entries it grows to 8; with 5 to 7 there is still room.
static void note_joined_start(script_context *context, int32_t at) {
    size_t count = static_cast<size_t>(context->joined_count);
    // The array doubles, so a page's timers appending texts for hours stay cheap.
    if ((count & (count - 1)) == 0) {
        int32_t *starts = static_cast<int32_t *>(js_mem_alloc(sizeof(int32_t) * (count ? 2 * count : 1)));
        if (count) memcpy(starts, context->joined_starts, sizeof(int32_t) * count);
        js_mem_free(context->joined_starts);
        context->joined_starts = starts;
    }
    context->joined_starts[context->joined_count++] = at;
}

// Each way out of run_script_code passes here, so the parser's globals do not outlive the parse.
// Nodes that were kept stay reachable through the context's node_chain.
static void end_parse_state(void) {
    parse_context = nullptr;
    parse_chain_head = nullptr;
    last_parse_node = nullptr;
}

// Joins the text to the context's source, parses it, links its tree to the earlier ones and arms a
// slice to run it. When the parse fails or no timer slot is free, the completion is scheduled
// instead, so whoever waits still hears of the end. A negative length counts as an empty text.
script_context *run_script_code(script_context *context, const char *text, int length,
                                void (*completion)(frame_data *owner)) {
    if (length < 0) length = 0;
    parse_context = context;
    // The chain starts at the nodes the context already has; script_syntax_error walks back to
    // that point to tell this text's nodes from the older ones.
    parse_chain_head = last_parse_node = context->node_chain;
    context->completion = completion;
    int32_t kept = static_cast<int32_t>(append_source_text(context, text, length));
    if (context->aborted) {
        end_parse_state();
        js_schedule_completion(context);
        return context;
    }
    // The last text left its line open: this one starts on the next.
    bool joins_line = kept > 0 && context->source_text[kept - 1] != '\r' && context->source_text[kept - 1] != '\n' &&
                      length > 0 && text[0] != '\r' && text[0] != '\n';
    scanner_begin(context, text, length, context->line_count + (joins_line ? 1 : 0));
    // The result is not looked at: script_syntax_error sets context->aborted, which is tested
    // below.
    parse_script();
    // Leaves scanner_line_counter alone, and line_count takes it over below for the next text.
    scanner_end();
    if (context->aborted) {
        end_parse_state();
        js_schedule_completion(context);
        return context;
    }
    context->line_count = scanner_line_counter;
    if (joins_line) note_joined_start(context, kept);
    if (!context->node_chain) {
        context->node_chain = parse_chain_head;
    } else {
        // A later text gets a node that holds the earlier trees in op1 and the new one in op2, so
        // one pointer still reaches everything.
        intercode_node *join = new_parse_node();
        join->opcode = 94;
        join->op1 = context->node_chain;
        join->op2 = parse_result;
        context->node_chain = join;
    }
    // Execution starts at this text's own tree, not at the joined one, so earlier scripts are not
    // run again.
    context->current_node = parse_result;
    context->code_length += length;
    end_parse_state();
    if (find_free_timer_slot(context) < 0) {
        abort_for_timers(context);
        context->completion_requested = 0;
        context->running = 0;
        js_schedule_completion(context);
        return context;
    }
    context->running = 1;
    arm_script_slice(context);
    return context;
}

// The source line with that number, shortened for a report.
static char *source_line_copy(script_context *context, int line) {
    size_t length;
    const char *start = context_source_line(context, line, &length);
    return copy_bytes(start, length);
}

// Null when the context has no owner or the owner no session; the callers then show nothing.
static terminal *owner_terminal(script_context *context) {
    frame_data *owner = context->owner;
    return owner && owner->session ? owner->session->term : nullptr;
}

// Takes over text and frees it; the caller owns what comes back.
static char *converted_for_terminal(script_context *context, char *text) {
    char *shown = terminal_text_from_engine(text, strlen(text), context->owner);
    mem_free(text);
    return shown;
}

// Reports the line the scanner stands on, then undoes the parse. The line must be copied while the
// scanner still holds the text, and the stacks emptied before the nodes are freed. The message
// argument is ignored, and the failure is passed on through context->aborted.
int script_syntax_error(const char *) {
    script_context *context = parse_context;
    if (parse_lookahead == STRING || parse_lookahead == NUMBER || parse_lookahead == REGEXP) {
        // These three tokens carry a heap block of their own, while an identifier's value is
        // interned in the context's name table. Clearing the lookahead keeps the block from being
        // freed twice.
        js_mem_free(reinterpret_cast<void *>(parse_lookahead_value));
        parse_lookahead = -1;
        parse_lookahead_value = 0;
    }
    // The text being parsed holds the line, also when eval parses it.
    size_t length;
    const char *in_text = scanner_source_line(scanner_line_counter, &length);
    char *line = in_text ? copy_bytes(in_text, length) : source_line_copy(context, scanner_line_counter);
    char report[1024];
    snprintf(report, sizeof report, "Bug in line: %s\n", line);
    mem_free(line);
    // The five bytes copied include the closing zero: a 300-character report keeps its first 252
    // characters and ends at 256 with " ...".
    if (strlen(report) > shown_line_limit) memcpy(report + shown_line_limit - 4, " ...", 5);
    terminal *term = owner_terminal(context);
    // Only the box depends on the option and the terminal; the cleanup below runs either way.
    if (verbose_javascript_errors && term) {
        char *text = copy_text(report);
        strip_control_chars(text);
        text = converted_for_terminal(context, text);
        message_box(term, owned_blocks_make(text, nullptr), text_ref(T_JAVASCRIPT_ERROR), ALIGN_CENTER, text,
                    nullptr, 1, text_ref(T_DISMISS), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
    }
    // Control frames point into the nodes about to go.
    while (context->control_stack) pop_control(context);
    while (js_value *v = pop_value(context)) free_value(v, context);
    // Only this text's nodes go: the functions the page's earlier scripts
    // defined stay callable.
    intercode_node *kept = context->node_chain;
    // Walks from the newest node to the last one before kept. In a chain n3, n2, kept it stops at
    // n2, and cutting there leaves just n3 and n2 to free. If no node was added it stops at kept
    // and neither branch runs.
    intercode_node *oldest_new = last_parse_node;
    while (oldest_new && oldest_new != kept && oldest_new->chain != kept) oldest_new = oldest_new->chain;
    if (kept && oldest_new && oldest_new != kept) {
        oldest_new->chain = nullptr;
        free_parse_nodes(last_parse_node);
        context->current_node = nullptr;
    } else if (!kept || !oldest_new) {
        // There were no earlier trees, or the chain does not lead to them, so all nodes go and the
        // context gives up its tree.
        free_parse_nodes(last_parse_node);
        context->node_chain = nullptr;
        release_context_parse_nodes(context);
    }
    last_parse_node = parse_chain_head = nullptr;
    parse_result = nullptr;
    context->aborted = 1;
    context->outcome = 1;
    return 0;
}

void show_script_warning(const char *message, int line, script_context *context) {
    if (!verbose_javascript_errors || !verbose_javascript_warnings || !context) return;
    terminal *term = owner_terminal(context);
    if (!term) return;
    char *shown = script_source_line_for_display(context, line < 0 ? 0 : line);
    char *text = new_growing_string();
    int length = 0;
    append_text(&text, &length, message);
    append_text(&text, &length, " in: ");
    append_text(&text, &length, shown);
    append_text(&text, &length, "\n");
    mem_free(shown);
    const char **pieces = static_cast<const char **>(mem_alloc(2 * static_cast<long>(sizeof(char *))));
    pieces[0] = text;
    pieces[1] = nullptr;
    // The spec and its items share one zeroed block, the items right after the spec. Two of the
    // three are filled in; the last stays zero.
    long size = static_cast<long>(sizeof(dialog_spec)) + 3L * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->title = text_ref(T_JAVASCRIPT_WARNING);
    // Also the mark by which script_warning_turn_off recognizes these dialogs, so it must stay a
    // function of its own.
    spec->layout = script_warning_layout;
    spec->user_data = pieces;
    spec->alignment = 0;
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    spec->items[0].kind = DIALOG_BUTTON;
    spec->items[0].group = BUTTON_ENTER | BUTTON_ESCAPE;
    spec->items[0].function = script_warning_dismiss;
    spec->items[0].label = text_ref(T_DISMISS);
    spec->items[1].kind = DIALOG_BUTTON;
    spec->items[1].function = script_warning_turn_off;
    spec->items[1].label = text_ref(T_TURN_OFF_WARNINGS);
    // Three separate blocks go along with the dialog; the items need no entry, being part of the
    // spec's block.
    open_dialog(term, spec, owned_blocks_make(spec, pieces, text, nullptr));
}

// One left-aligned text over a row of buttons: the toolkit's message-box
// layout does exactly that.
void script_warning_layout(dialog_window *dlg) { message_box_layout(dlg); }

int script_warning_dismiss(dialog_window *dlg, dialog_item_state *) {
    close_window(dlg->win);
    return 0;
}

// Turns the option off and closes the other warning boxes open on this terminal, then its own.
int script_warning_turn_off(dialog_window *dlg, dialog_item_state *) {
    verbose_javascript_warnings = 0;
    terminal *term = dlg->win->term;
    bool closed;
    // Closing a window changes the list being walked, so the search starts over after each one
    // until a pass finds none.
    do {
        closed = false;
        window *w;
        foreach (window, w, term->windows) {
            // The own window is left for the end because dlg is still in use. The handler is
            // checked first, since only a dialog's data may be read as a dialog_window.
            if (w == dlg->win || w->handler != dialog_event) continue;
            dialog_window *other = static_cast<dialog_window *>(w->data);
            if (other && other->spec && other->spec->layout == script_warning_layout) {
                close_window(w);
                closed = true;
                break;
            }
        }
    } while (closed);
    close_window(dlg->win);
    return 0;
}
