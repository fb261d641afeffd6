// A script context with a fake clock, and ways to run text in it: through
// the timers as the browser does, or step by step to look at the result.
#ifndef ZIVRA_TESTS_SCRIPT_SCRIPT_FIXTURE_H
#define ZIVRA_TESTS_SCRIPT_SCRIPT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "script/interpreter.h"
#include "script/script_context.h"
#include "script/script_run.h"
#include "script/script_scanner.h"
#include "script/script_values.h"

class ScriptTest : public testing::Test {
  protected:
    static inline int32_t fake_now = 0;
    static inline int32_t clock_step = 0;
    static inline int completions = 0;
    static int32_t fake_clock() { return fake_now += clock_step; }
    static void on_completion(frame_data *) { completions++; }

    script_context *context = nullptr;
    long blocks_at_start = 0;

    void SetUp() override {
        loop_clock_override = fake_clock;
        fake_now = 1000;
        clock_step = 0;
        reset_event_loop_for_tests();
        completions = 0;
        enable_all_conversions = 1;
        enable_global_resolution = 1;
        verbose_javascript_errors = verbose_javascript_warnings = 0;
        js_memory_limit = 5120;
        // A script stopped by an earlier test leaves the interrupt raised.
        script_interrupt = 0;
        scanner_reset_condition();
        blocks_at_start = dbg_live_blocks();
        context = script_context_new(nullptr, 1);
    }

    void TearDown() override {
        if (context) script_context_free(context);
        EXPECT_EQ(js_memory_used, 0);
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start);
        reset_event_loop_for_tests();
        loop_clock_override = nullptr;
        js_memory_limit = 5120;
        enable_all_conversions = 1;
    }

    // Fires timers 1 ms apart until the run completes; false when it does
    // not within the bound.
    bool run_until_complete(const std::string &text, int max_ticks = 100000) {
        int before = completions;
        run_script_code(context, text.data(), static_cast<int>(text.size()), on_completion);
        return wait_for_completion(before, max_ticks);
    }

    bool wait_for_completion(int before, int max_ticks = 100000) {
        for (int i = 0; i < max_ticks && completions == before; i++) {
            fake_now += 1;
            fire_due_timers();
        }
        return completions > before;
    }

    int slots_in_use() const {
        int n = 0;
        for (int id : context->timer_ids) n += id != -1;
        return n;
    }

    // Parses the text and runs it here, step by step, instead of on the
    // timers; gives the final value as "tag:text", or "" when the run did
    // not finish.
    std::string evaluate(const std::string &text) {
        run_script_code(context, text.data(), static_cast<int>(text.size()), on_completion);
        kill_context_timers(context);
        if (context->aborted) return "aborted";
        result_flag = 0;
        for (int i = 0; i < 1000000; i++) {
            if (result_flag && !context->current_node && !context->control_stack) break;
            interpreter_step(context);
            if (context->aborted) return "aborted";
        }
        js_value *v = pop_value(context);
        if (!v) return "";
        if (v->tag == JS_VARREF) deref_variable(reinterpret_cast<js_variable *>(v->word0), v, context);
        int tag = v->tag;
        char *s = value_to_string(v, context);
        std::string out = std::to_string(tag) + ":" + s;
        js_mem_free(s);
        context->running = 0;
        return out;
    }
};

#endif
