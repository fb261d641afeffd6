// The step interpreter and its run loop.
#include "script/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/charsets.h"
#include "core/config_files.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "net/url.h"
#include "script/builtin_objects.h"
#include "script/parse_nodes.h"
#include "script/script_parser.h"
#include "script/script_scanner.h"
#include "script/script_text.h"
#include "script/script_values.h"
#include "session/frames.h"
#include "session/session.h"
#include "terminal/message_box.h"

// Set when a step meets no node. Together with an empty control stack it tells work_remains that
// the run has ended.
int result_flag = 0;
// Ends the slice's loop after the current step without counting the run as finished or arming
// another slice.
int script_interrupt = 0;
static int32_t slice_start;
// slice_over stays true once set, until the slice ends, so a long built-in and the run loop agree
// that time is up.
static bool in_slice, slice_over;
const char *last_runtime_error = nullptr;
// The script whose step is running, for a fault found where no context is
// at hand.
static script_context *stepping_context;

constexpr int for_in_opcode = 76;

constexpr int slice_milliseconds = 9;
constexpr int steps_between_clock_readings = 99;
constexpr size_t shown_line_limit = 256;

// Moves the node's progress into a new frame and leaves the node as if never entered. The same
// node can then be run again before this frame is popped, as in recursion, each entry with its own
// state. The caller chooses the next current_node.
void push_control(intercode_node *node, script_context *context) {
    // Made at nearly every step, so every field is set here, once.
    control_frame *frame = static_cast<control_frame *>(js_mem_alloc(sizeof(control_frame)));
    frame->node = node;
    frame->step = node->step;
    frame->op4 = node->op4;
    node->step = 0;
    // The frame now holds what op4 pointed to; leaving it in the node would give it two holders.
    node->op4 = nullptr;
    // Only for-in nodes keep progress in these three words, so for other opcodes the node's words
    // are left alone here and in pop_control.
    if (node->opcode == for_in_opcode) {
        frame->word5 = node->word5;
        frame->word6 = node->word6;
        frame->word7 = node->word7;
        node->word5 = node->word6 = node->word7 = 0;
    } else {
        frame->word5 = frame->word6 = frame->word7 = 0;
    }
    frame->next = context->control_stack;
    context->control_stack = frame;
}

// Undoes push_control: the saved progress overwrites whatever the node holds now. An empty stack
// gives null, which as current_node means that nothing is left to return to.
intercode_node *pop_control(script_context *context) {
    control_frame *frame = context->control_stack;
    if (!frame) return nullptr;
    intercode_node *node = frame->node;
    node->step = frame->step;
    node->op4 = frame->op4;
    if (node->opcode == for_in_opcode) {
        node->word5 = frame->word5;
        node->word6 = frame->word6;
        node->word7 = frame->word7;
    }
    context->control_stack = frame->next;
    js_mem_free(frame);
    return node;
}

void interpreter_step(script_context *context) {
    intercode_node *node = context->current_node;
    // An absent node counts as an empty statement: its parent is resumed with undefined as the
    // result. With no parent, current_node stays null and the undefined is the value the slice
    // pops at the end.
    if (!node) {
        result_flag = 1;
        context->current_node = pop_control(context);
        push_value(new_value(JS_UNDEFINED, 0), context);
        return;
    }
    context->outcome = 1;
    opcode_handler handler = handler_for_opcode(node->opcode);
    if (!handler) {
        script_fatal("Error! Udelal jsem si spatny intercode; tento opcode neznam!\n", context);
        return;
    }
    // A handler may run a whole script function inside its step, so steps nest and the outer
    // context has to be restored afterwards.
    script_context *outer = stepping_context;
    stepping_context = context;
    handler(context);
    // Done while stepping_context still names this context, so a fault during the throw is charged
    // to the right script.
    if (context->pending_rethrow) throw_escaped_value(context);
    stepping_context = outer;
}

// The tick carries the address of its timer slot, so that run_script_slice can free the slot when
// the timer fires.
int arm_script_slice(script_context *context) {
    int slot = find_free_timer_slot(context);
    if (slot < 0) return 0;
    context_tick *tick = js_new(context_tick);
    tick->context = context;
    tick->slot = &context->timer_ids[slot];
    context->timer_data[slot] = tick;
    // Marks the slot as a run slice and not as code waiting to be run by a timer.
    context->timer_runs_code[slot] = false;
    context->timer_ids[slot] = add_timer(1, run_script_slice, tick);
    return 1;
}

bool script_slice_used_up(void) {
    // With a slice begun at 1000 ms, 1009 is still within time and 1010 is over. Outside a slice
    // the clock is not consulted.
    if (in_slice && current_time_ms() - slice_start > slice_milliseconds) slice_over = true;
    return slice_over;
}

static bool work_remains(script_context *context) {
    // All three conditions are needed: result_flag starts each slice at 0, so even a run without a
    // node takes one step, which leaves its undefined result.
    return !(result_flag && !context->current_node && !context->control_stack);
}

// Runs steps until the script ends, is interrupted or has used its time. A finished run schedules
// its completion, an unfinished one arms the next slice, and an interrupted one does neither
// unless completion was requested.
void run_script_slice(void *data) {
    context_tick *tick = static_cast<context_tick *>(data);
    script_context *context = tick->context;
    int32_t start = current_time_ms();
    slice_start = start;
    slice_over = false;
    *tick->slot = -1;
    // The slot is released before any step runs, so it can be used again for the next slice. The
    // pointer difference is the slot's index.
    context->timer_data[tick->slot - context->timer_ids] = nullptr;
    js_mem_free(tick);
    // The flag is shared by all contexts, so a value left by another script's run must not end
    // this one.
    result_flag = 0;
    if (context->aborted) {
        context->completion_requested = 1;
    } else {
        int steps = 0;
        int32_t elapsed = 0;
        in_slice = true;
        while (work_remains(context) && elapsed <= slice_milliseconds && !script_interrupt && !slice_over) {
            // The clock is read at every 101st step: 100 steps raise the counter to 100, the next
            // one reads the time and starts again from 0.
            if (steps > steps_between_clock_readings) {
                steps = 0;
                elapsed = current_time_ms() - start;
            } else {
                steps++;
            }
            interpreter_step(context);
            // The limit is in kilobytes and the division drops the rest: with a limit of 2048, the
            // script is stopped from 2098176 bytes on.
            if (js_memory_used / 1024 > js_memory_limit) {
                // The error comes before the reset because its message quotes the source line of
                // current_node.
                runtime_error_abort("Too much memory allocated by javascript", context);
                script_context_reset(context);
            }
        }
        in_slice = slice_over = false;
        if (!work_remains(context) && !script_interrupt) {
            if (js_value *last = pop_value(context)) {
                // Only a boolean false makes the outcome 0, as when a handler returns false;
                // undefined, 0 or an empty string leave it 1.
                context->outcome = !(last->tag == JS_BOOL && !last->word0);
                free_value(last, context);
            }
            context->running = 0;
            js_schedule_completion(context);
        } else if (!script_interrupt) {
            // When no slot is free, the abort requests completion, which the test below then
            // carries out.
            if (!arm_script_slice(context)) abort_for_timers(context);
        }
        script_interrupt = 0;
    }
    // Must stay after the loop and the arming, since an abort in either sets this request.
    if (context->completion_requested) {
        context->completion_requested = 0;
        context->running = 0;
        js_schedule_completion(context);
    }
}

char *script_source_line_for_display(script_context *context, int line) {
    size_t length;
    // While a text is parsed (eval's too), the line is in that text.
    const char *start = parse_context == context ? scanner_source_line(line < 0 ? 0 : line, &length) : nullptr;
    if (!start) start = context_source_line(context, line < 0 ? 0 : line, &length);
    char *copy;
    // A line of 300 bytes is cut to 252 bytes plus " ..." and the closing zero, 257 in all, which
    // fills the block exactly. A line of 256 is shown whole.
    if (length > shown_line_limit) {
        copy = static_cast<char *>(mem_alloc(shown_line_limit + 1));
        memcpy(copy, start, shown_line_limit - 4);
        memcpy(copy + shown_line_limit - 4, " ...", 5);
    } else {
        copy = copy_bytes(start, length);
    }
    strip_control_chars(copy);
    char *shown = terminal_text_from_engine(copy, strlen(copy), context->owner);
    mem_free(copy);
    return shown;
}

static terminal *owner_terminal(script_context *context) {
    frame_data *owner = context->owner;
    return owner && owner->session ? owner->session->term : nullptr;
}

static void show_runtime_error(const char *message, script_context *context) {
    terminal *term = owner_terminal(context);
    if (!term) return;
    char *text = new_growing_string();
    int length = 0;
    append_text(&text, &length, message);
    if (context->current_node) {
        char *line = script_source_line_for_display(context, context->current_node->line);
        append_text(&text, &length, " in: ");
        append_text(&text, &length, line);
        append_text(&text, &length, "\n");
        mem_free(line);
    }
    // The box is handed the text as an owned block, so it is not freed here.
    message_box(term, owned_blocks_make(text, nullptr), text_ref(T_JAVASCRIPT_ERROR), 1, text, nullptr, 1,
                text_ref(T_DISMISS), nullptr, 3);
}

void runtime_error_abort(const char *message, script_context *context) {
    // Only the first error of an aborted script is recorded, shown and followed by a completion
    // request; a repeated call just repeats the cleanup.
    if (!context->aborted) {
        // The pointer is kept, not a copy, so the message must outlive the call, as a string
        // literal does.
        last_runtime_error = message;
        if (verbose_javascript_errors) show_runtime_error(message, context);
        context->completion_requested = 1;
    }
    kill_run_timers(context);
    if (context->upcall_timer != -1) clear_pending_upcall(context, 1);
    // Makes the running slice leave its loop after this step.
    script_interrupt = 1;
    context->aborted = 1;
    context->outcome = 1;
}

void abort_for_timers(script_context *context) {
    runtime_error_abort("Too many timers", context);
    kill_context_timers(context);
}

void report_bad_step(const char *handler, script_context *context) {
    char *message = copy_text("Prosel jsem moc argumentu ve funkci: ");
    concat_text(&message, handler);
    // The built message goes only to the record. script_fatal gets a literal, because
    // last_runtime_error would otherwise point to freed memory.
    script_fatal_record(message, context);
    mem_free(message);
    script_fatal("Internal: bad step state", context);
}

// The record goes to the user's own configuration directory, never to
// whatever directory the program was started in; a link or another kind of
// file put at its name is not written through.
void script_debug_record(const char *message, script_context *context) {
    if (!config_dir) return;
    char *path = copy_text(config_dir);
    // Joined as it stands, without adding a separator after config_dir.
    concat_text(&path, "zivra_debug.err");
    int fd;
    // O_NONBLOCK keeps the open from hanging on a FIFO that nobody reads; it fails instead. A
    // signal during the open just leads to another try.
    do fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    while (fd < 0 && errno == EINTR);
    mem_free(path);
    if (fd < 0) return;
    struct stat st;
    // The open mode applies only to a newly created file, so fchmod narrows one that already
    // existed. A file of another owner or kind is closed unwritten.
    if (fstat(fd, &st) || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600)) {
        close(fd);
        return;
    }
    // From here the stream owns the descriptor and fclose closes both; only a failed fdopen leaves
    // it to be closed by hand.
    FILE *f = fdopen(fd, "a");
    if (!f) {
        close(fd);
        return;
    }
    // The password is taken out of the address before it reaches the record. Without a context or
    // location an empty address is written.
    char *url = url_without_password(
        context && context->owner && context->owner->loc && context->owner->loc->url ? context->owner->loc->url : "");
    int line = context && context->current_node ? context->current_node->line : 0;
    fprintf(f, "%s\n On: %s \n Code: %s \n V lajne: %d, z %d, delka kodu je %d \n", message, url,
            context && context->source_text ? context->source_text : "", line, line,
            context ? context->code_length : 0);
    mem_free(url);
    fclose(f);
}

// Outside any step the fallback is null too; the record is then written without script details and
// script_fatal stops nothing.
static script_context *context_at_fault(script_context *context) { return context ? context : stepping_context; }

void script_fatal_record(const char *message, script_context *context) {
    script_debug_record(message, context_at_fault(context));
}

// Such a state is a fault of the engine, never of the page: the page's
// script stops as after any run-time error and the browser goes on.
void script_fatal(const char *message, script_context *context) {
    context = context_at_fault(context);
    script_debug_record(message, context);
    if (context) runtime_error_abort(message, context);
}
