// Feeds arbitrary bytes to the script scanner and parser; the text is never
// run.  Every node and token value must be released with the context.
#include <cstdint>
#include <cstdlib>

#include "core/event_loop.h"
#include "core/zivra.h"
#include "fuzz/fuzz_support.h"
#include "script/script_context.h"
#include "script/script_run.h"

static void ignore_completion(frame_data *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    fuzz::quiet_errors();
    script_context *context = script_context_new(nullptr, 1);
    run_script_code(context, reinterpret_cast<const char *>(data), static_cast<int>(size), ignore_completion);
    script_context_free(context);
    if (js_memory_used != 0) abort();
    return 0;
}
