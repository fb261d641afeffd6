// Runs arbitrary script text under the engine's memory limit in a frame of
// its own, queued as the browser queues code: it is parsed, stepped a
// bounded number of times, and what still runs is killed as the user would
// kill it.  The frame has no session or page, so the browser side answers
// "nothing here"; the upcalls that would open a dialog or move a session
// wait on the context's timer, which never fires here.  Every value, node
// and name must go with the frame's script state.
#include <cstdint>
#include <cstdlib>

#include "core/event_loop.h"
#include "core/options.h"
#include "fuzz/fuzz_support.h"
#include "script/frame_scripts.h"
#include "script/interpreter.h"
#include "script/script_context.h"
#include "script/script_bindings.h"
#include "script/script_run.h"
#include "script/script_scanner.h"
#include "session/frames.h"

namespace {

constexpr int step_bound = 50000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    unsigned flags = in.byte();
    std::string text = in.rest();
    reset_event_loop_for_tests();
    enable_javascript = 1;
    enable_all_conversions = flags & 1;
    enable_global_resolution = flags >> 1 & 1;
    verbose_javascript_errors = verbose_javascript_warnings = 0;
    js_memory_limit = 5120;
    script_interrupt = 0;
    scanner_reset_condition();
    frame_data *frame = new_frame_data(nullptr, nullptr);
    // As a javascript: URL or a handler would run: queued in the frame and
    // started at once.
    script_enqueue(frame, text.data(), static_cast<int>(text.size()), -1, -1, -1, nullptr);
    if (frame->script && frame->script->active) {
        script_context *context = frame->script->context;
        kill_context_timers(context);
        result_flag = 0;
        for (int i = 0; i < step_bound && !context->aborted; i++) {
            if (result_flag && !context->current_node && !context->control_stack) break;
            interpreter_step(context);
            // As the run loop does after every step.
            if (js_memory_used / 1024 > js_memory_limit) {
                runtime_error_abort("Too much memory allocated by javascript", context);
                script_context_reset(context);
            }
        }
    }
    // What the user's kill does to a script still running.
    if (frame->script) jsint_kill_script(frame->script->context);
    clear_frame_data(frame);
    mem_free(frame);
    run_deferred_calls();
    reset_event_loop_for_tests();
    if (js_memory_used != 0) {
        std::fprintf(stderr, "fuzz: %d bytes of script memory left\n", static_cast<int>(js_memory_used));
        std::abort();
    }
    leaks.verify("a script");
    return 0;
}
