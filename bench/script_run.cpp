// Runs a script file in the engine the way a page's script runs (time
// slices on the timers, no browser around it) and prints the value the
// script left in the global variable `r`; with -t it prints the run's wall
// time in seconds instead, with -m the engine memory the script still holds
// at its end.  The clock is a fake one that never waits; -p runs the script
// in the program's own event loop on the real clock instead, so that the
// time between slices is what a page sees.  The memory limit is the
// program's maximum, or -l's kilobytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/script_context.h"
#include "script/script_run.h"
#include "script/script_values.h"

namespace {

int32_t fake_now = 0;
int completions = 0;
// Each reading moves the clock on by a millisecond, so slices end and
// their timers fall due without the run ever waiting.
int32_t fake_clock() { return ++fake_now; }
void on_completion(frame_data *) {
    completions++;
    loop_stop_requested = 1;
}

script_context *started_context;
std::string *started_text;
void start_script() {
    run_script_code(started_context, started_text->data(), static_cast<int>(started_text->size()), on_completion);
}

} // namespace

int main(int argc, char **argv) {
    bool real_clock = false, timed = false, memory = false;
    // The program's own maximum, which the programs that build much need.
    int limit = 30720;
    int i = 1;
    for (; i < argc - 1; i++) {
        std::string flag = argv[i];
        if (flag == "-p")
            real_clock = true;
        else if (flag == "-t")
            timed = true;
        else if (flag == "-m")
            memory = true;
        else if (flag == "-l" && i + 1 < argc - 1)
            limit = atoi(argv[++i]);
        else
            break;
    }
    if (i != argc - 1) {
        fprintf(stderr, "usage: bench_script [-p] [-t|-m] [-l KB] FILE\n");
        return 2;
    }
    const char *path = argv[i];
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return 2;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);

    if (!real_clock) loop_clock_override = fake_clock;
    js_memory_limit = limit;
    enable_all_conversions = 1;
    enable_global_resolution = 1;
    verbose_javascript_errors = verbose_javascript_warnings = 0;
    script_context *context = script_context_new(nullptr, 1);
    auto start = std::chrono::steady_clock::now();
    if (real_clock) {
        started_context = context;
        started_text = &text;
        run_event_loop(start_script);
    } else {
        run_script_code(context, text.data(), static_cast<int>(text.size()), on_completion);
        while (!completions) fire_due_timers();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    if (context->aborted) {
        printf("aborted: %s\n", last_runtime_error ? last_runtime_error : "?");
        status = 1;
    } else if (timed) {
        printf("%.3f\n", seconds);
    } else if (memory) {
        printf("%d\n", js_memory_used);
    } else {
        js_variable *r = find_var_by_name("r", context->name_table, context->current_scope, context);
        js_value *v = new_value(JS_UNDEFINED, 0);
        if (r) deref_variable(r, v, context);
        char *s = value_to_string(v, context);
        printf("%s\n", s);
        js_mem_free(s);
    }
    script_context_free(context);
    return status;
}
