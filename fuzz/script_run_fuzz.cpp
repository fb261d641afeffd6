// Runs arbitrary script text under the engine's memory limit, outside any
// page: it is parsed, then stepped a bounded number of times (where the
// user would kill a long script) and the context freed.  Every value, node
// and name must go with the context.
#include <cstdint>
#include <cstdlib>

#include "core/event_loop.h"
#include "core/options.h"
#include "fuzz/fuzz_support.h"
#include "script/interpreter.h"
#include "script/script_context.h"
#include "script/script_run.h"
#include "script/script_scanner.h"

namespace {

constexpr int step_bound = 200000;

void ignore_completion(frame_data *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    unsigned flags = in.byte();
    std::string text = in.rest();
    reset_event_loop_for_tests();
    enable_all_conversions = flags & 1;
    enable_global_resolution = flags >> 1 & 1;
    verbose_javascript_errors = verbose_javascript_warnings = 0;
    js_memory_limit = 5120;
    script_interrupt = 0;
    scanner_reset_condition();
    script_context *context = script_context_new(nullptr, 1);
    run_script_code(context, text.data(), static_cast<int>(text.size()), ignore_completion);
    kill_context_timers(context);
    result_flag = 0;
    for (int i = 0; i < step_bound && !context->aborted; i++) {
        if (result_flag && !context->current_node && !context->control_stack) break;
        interpreter_step(context);
    }
    script_context_free(context);
    reset_event_loop_for_tests();
    if (js_memory_used != 0) {
        std::fprintf(stderr, "fuzz: %d bytes of script memory left\n", static_cast<int>(js_memory_used));
        std::abort();
    }
    leaks.verify("a script");
    return 0;
}
