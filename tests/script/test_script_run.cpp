// Script text run through the engine's front door: results, errors, time
// slices, the memory limit and the timer slots.
#include <unistd.h>

#include <cstdlib>

#include "script/builtin_objects.h"
#include "script/parse_nodes.h"
#include "tests/script/script_fixture.h"

// Script texts go into a context and the tests check what comes out: the value, the completion,
// the aborted flag, the node chain and the timer slots. Some runs are driven by the engine's own
// timers until the completion callback arrives; others have those timers killed and are stepped by
// hand with interpreter_step, so the tree or stacks can be inspected or altered first. An aborted
// context runs nothing more until it is recovered or replaced, so tests that loop over several
// texts free it and store a new one in the fixture. Each expected value here is written as a type
// number, a colon and the value's text.
struct evaluation_case {
    const char *text;
    const char *expected;
};

TEST_F(ScriptTest, ExpressionsGiveTheirValues) {
    // Integer results that leave the 32-bit range turn into floats: 2147483647 + 1 has type 2.
    // Shift counts wrap at 32, so 1 << 33 shifts by 1 and gives 2, and -1 >>> 28 keeps the top
    // four one bits, 15. The lowest integer % -1 would overflow in C++ and has to come out as a
    // float 0. 1.2.3 reads as 1.2 followed by .3, and the last value wins.
    static const evaluation_case cases[] = {
        {"1 + 2", "1:3"},
        {"'1' + 2", "5:12"},
        {"1 + '2'", "5:12"},
        {"1 + 2.5", "2:3.5"},
        {"true + 1", "2:2"},
        {"1 + null", "2:1"},
        {"'x' + null", "5:xnull"},
        {"'x' + true", "5:xtrue"},
        {"'ab' + 'cd'", "5:abcd"},
        {"2147483647 + 1", "2:2147483648"},
        {"0 - 2147483647 - 2", "2:-2147483649"},
        {"1.5e308 + 1.5e308", "2:Infinity"},
        {"0 - 1.5e308 - 1.5e308", "2:-Infinity"},
        {"1e400 - 1e400", "2:NaN"},
        {"5 - 1e400", "2:-Infinity"},
        {"7 % 0", "2:NaN"},
        {"7.5 % 0", "2:NaN"},
        {"7 % (0 - 3)", "1:1"},
        {"(0 - 7) % 3", "1:-1"},
        {"(0 - 2147483647 - 1) % (0 - 1)", "2:0"},
        {"5 % 1e400", "2:5"},
        {"5 % (0 - 1e400)", "2:5"},
        {"1e400 % 2", "2:NaN"},
        {"1 << 33", "1:2"},
        {"(0 - 1) >>> 28", "1:15"},
        {"(0 - 1) >> 28", "1:-1"},
        {"(0 - 1) >>> 28", "1:15"},
        {"(0 - 8) >> 1", "1:-4"},
        {"(0 - 8) >>> 1", "1:2147483644"},
        {"6 & 3", "1:2"},
        {"6 | 3", "1:7"},
        {"0x10", "1:16"},
        {"010", "1:8"},
        {"08", "1:0"},
        {"1.", "2:1"},
        {".5 + .5", "2:1"},
        {"1e21 + 0", "2:1e+21"},
        {"0.0 - 0.0", "2:0"},
        {"'a\\rb'", "5:a\rb"},
        {"'\\x41'", "5:A"},
        {"'\\x4g'", "5:x4g"},
        {"/b/", "5:/b/"},
        {"1, 2", "1:2"},
        {"1; 2", "1:2"},
        {"1.2.3", "2:0.3"},
        {"null", "3:null"},
        {"false", "4:false"},
        {"4294967296", "2:4294967296"},
    };
    for (const evaluation_case &c : cases) {
        EXPECT_EQ(evaluate(c.text), c.expected) << c.text;
        script_context_free(context);
        context = script_context_new(nullptr, 1);
        // This call takes no context, so replacing the context does not do its work; the scanner
        // must be reset separately before the next text.
        scanner_reset_condition();
    }
}

TEST_F(ScriptTest, ThisAtTopLevelIsTheGlobalSpace) {
    std::string text = "this";
    run_script_code(context, text.data(), 4, on_completion);
    // With the timers gone nothing runs behind the test's back, and the loop below does all the
    // stepping.
    kill_context_timers(context);
    result_flag = 0;
    while (!(result_flag && !context->current_node && !context->control_stack)) interpreter_step(context);
    // The popped value belongs to the test, which has to free it once the scope pointer in word0
    // has been compared.
    js_value *v = pop_value(context);
    ASSERT_EQ(v->tag, JS_OBJECT);
    EXPECT_EQ(word_pointer<addrspace>(v->word0), context->current_scope);
    free_value(v, context);
}

TEST_F(ScriptTest, RunsCompleteOnTimersAndRecordTheOutcome) {
    ASSERT_TRUE(run_until_complete("false"));
    // The outcome is 0 for a final value of false and 1 for 2; the empty text, which has no value
    // at all, gives 1 as well.
    EXPECT_EQ(context->outcome, 0);
    EXPECT_EQ(context->running, 0);
    ASSERT_TRUE(run_until_complete("1 + 1"));
    EXPECT_EQ(context->outcome, 1);
    ASSERT_TRUE(run_until_complete(""));
    EXPECT_EQ(context->outcome, 1);
    EXPECT_EQ(slots_in_use(), 0);
}

TEST_F(ScriptTest, TextsShareTheSourceAndCountLinesOnward) {
    ASSERT_TRUE(run_until_complete("1;\r\n2;\n"));
    intercode_node *first = context->node_chain;
    ASSERT_TRUE(run_until_complete("3"));
    EXPECT_STREQ(context->source_text, "1;\r\n2;\n3");
    EXPECT_EQ(context->line_count, 3);
    ASSERT_NE(context->node_chain, nullptr);
    EXPECT_EQ(context->node_chain->opcode, 94);
    // The new head joins old and new: op1 keeps the earlier chain as it was, and op2 leads to the
    // nodes of the text just added.
    EXPECT_EQ(context->node_chain->op1, first);
    intercode_node *second = static_cast<intercode_node *>(context->node_chain->op2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<intercode_node *>(second->op2)->line, 3);
}

// A text that does not parse loses only its own nodes: what earlier texts
// defined stays.  The context stays aborted, and runs nothing, until its
// owner recovers it for the next run.
TEST_F(ScriptTest, SyntaxErrorReleasesItsOwnNodesAndAborts) {
    ASSERT_TRUE(run_until_complete("function f() { return 7 }; 1; 2;"));
    intercode_node *kept = context->node_chain;
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(run_until_complete("1 + 'unfinished' +"));
    EXPECT_EQ(context->node_chain, kept);
    EXPECT_EQ(context->current_node, nullptr);
    EXPECT_EQ(context->aborted, 1);
    EXPECT_EQ(context->line_count, 0);
    // A later text takes the failed one's place in the source, and does
    // not run.
    ASSERT_TRUE(run_until_complete("3"));
    EXPECT_EQ(context->node_chain, kept);
    EXPECT_STREQ(context->source_text, "function f() { return 7 }; 1; 2;3");
    script_context_recover(context);
    EXPECT_EQ(context->aborted, 0);
    std::string value = evaluate("f() + 1");
    // Only the part after the colon is compared, so 8 may come back as an integer or as a float.
    EXPECT_EQ(value.substr(value.find(':') + 1), "8") << value;
}

TEST_F(ScriptTest, RefusedTextsAreSyntaxErrors) {
    // Some of these are valid in fuller script dialects but refused by this parser, such as ===,
    // in and throw; others are plainly broken, such as the unclosed quote or the switch with two
    // defaults.
    static const char *const refused[] = {
        "x === y", "x !== y", "x in y", "a instanceof b", "x = {a: 1}", "l: x", "class", "f += function () {}",
        "throw x", "1 +", "'abc", "a ? b", "if (a", "try { a }", "x = 1 }", "@",
        "for (a b)", "switch (x) { default: a; default: b }", "[1 2]",
    };
    for (const char *text : refused) {
        // The count is taken before the run starts, so a completion is noticed whenever it comes.
        // The aborted flag and the empty chain are checked straight after the call, which means
        // parsing has ended by then.
        int before = completions;
        run_script_code(context, text, static_cast<int>(strlen(text)), on_completion);
        EXPECT_EQ(context->aborted, 1) << text;
        EXPECT_EQ(context->node_chain, nullptr) << text;
        EXPECT_TRUE(wait_for_completion(before)) << text;
        script_context_free(context);
        context = script_context_new(nullptr, 1);
        scanner_reset_condition();
    }
}

TEST_F(ScriptTest, DeepNestingFailsAsStackOverflowNotACrash) {
    std::string deep(5000, '(');
    deep += "1";
    deep += std::string(5000, ')');
    ASSERT_TRUE(run_until_complete(deep));
    EXPECT_EQ(context->aborted, 1);
    std::string long_block = "{";
    // This text is long, not deep: 10001 empty statements in one block must end in an abort just
    // as the nested brackets do.
    for (int i = 0; i < 10001; i++) long_block += ";";
    long_block += "}";
    script_context_free(context);
    context = script_context_new(nullptr, 1);
    ASSERT_TRUE(run_until_complete(long_block));
    EXPECT_EQ(context->aborted, 1);
}

TEST_F(ScriptTest, LongRunsYieldBetweenSlices) {
    std::string text;
    for (int i = 0; i < 3000; i++) text += "1;";
    clock_step = 5; // every reading of the clock finds 5 ms more
    int before = completions;
    run_script_code(context, text.data(), static_cast<int>(text.size()), on_completion);
    int slices = 0;
    // The fake clock moves on by 1 in each turn so that armed timers fall due. The bound on slices
    // ends the loop if the script keeps yielding without completing.
    while (completions == before && slices < 10000) {
        fake_now += 1;
        int armed = slots_in_use();
        fire_due_timers();
        // A turn counts as a slice only if a timer was armed before firing and the script is still
        // running afterwards, so idle turns and the completing one are left out.
        if (armed && completions == before && context->running) {
            slices++;
            // The slice handed control back with the next slice armed.
            EXPECT_EQ(slots_in_use(), 1);
        }
    }
    EXPECT_GT(completions, before);
    EXPECT_GT(slices, 10);
    EXPECT_EQ(context->aborted, 0);
}

TEST_F(ScriptTest, MemoryLimitStopsTheScriptAndFreesItsNodes) {
    js_memory_limit = 1024;
    // The literal alone holds 700 * 1024 = 716800 characters. After the stop the chain and both
    // stacks must be null, so a stopped script holds on to none of it.
    std::string text = "1; '" + std::string(700 * 1024, 'a') + "'; 2";
    ASSERT_TRUE(run_until_complete(text));
    EXPECT_EQ(context->aborted, 1);
    EXPECT_EQ(context->node_chain, nullptr);
    EXPECT_EQ(context->value_stack, nullptr);
    EXPECT_EQ(context->control_stack, nullptr);
}

TEST_F(ScriptTest, ConversionErrorStopsTheScriptWhenConversionsAreStrict) {
    enable_all_conversions = 0;
    // The & operator needs an integer from a text that holds no number; with the option off, that
    // failed conversion aborts the run.
    ASSERT_TRUE(run_until_complete("1 & ''"));
    EXPECT_EQ(context->aborted, 1);
    EXPECT_EQ(slots_in_use(), 0);
    // The option is global and would otherwise stay strict for later tests.
    enable_all_conversions = 1;
}

static void no_op(void *) {}

TEST_F(ScriptTest, AllTimerSlotsTakenStillCompletes) {
    for (int i = 0; i < js_timer_slots; i++) {
        context->timer_ids[i] = add_timer(1000000, no_op, nullptr);
        // The data comes from the script allocator because the engine clears these slots itself,
        // as the final check for zero slots shows.
        context->timer_data[i] = js_mem_alloc(8);
    }
    ASSERT_TRUE(run_until_complete("1"));
    EXPECT_EQ(context->aborted, 1);
    EXPECT_EQ(slots_in_use(), 0);
}

TEST_F(ScriptTest, ContextsTakeRisingSerials) {
    script_context *other = script_context_new(nullptr, 1);
    // The serials differ by exactly one, since no other context is made between the two.
    EXPECT_EQ(other->serial, context->serial + 1);
    script_context_free(other);
}

TEST_F(ScriptTest, DestroyingAWaitingContextDropsItsUpcall) {
    context->upcall_timer = add_timer(1000000, no_op, nullptr);
    context->upcall_kind = 4;
    upcall_record *record = js_new(upcall_record);
    // Both texts are stored as plain words in the record, so three blocks hang on the context: the
    // record and its two texts.
    record->second = pointer_word(js_copy_text("prompt", 6));
    record->third = pointer_word(js_copy_text("default", 7));
    context->upcall_record = record;
    // Destroyed in TearDown, which finds no engine memory left.
}

// States a sound run never reaches (a tree broken from outside here) stop
// the script with a run-time error; the program goes on, and the context
// still goes without leaving memory behind.
TEST_F(ScriptTest, BrokenEngineStatesStopOnlyTheScript) {
    struct broken_case {
        int opcode, program_step; // the literal's opcode, the program's step
        const char *error;
    };
    // The first row gives the literal an opcode the interpreter does not know. The second leaves
    // the literal's opcode at 40 and puts the program node in a step it does not have.
    static const broken_case cases[] = {
        {5, 0, "Error! Udelal jsem si spatny intercode; tento opcode neznam!\n"},
        {40, 77, "Internal: bad step state"},
    };
    for (const broken_case &c : cases) {
        std::string text = "1; 2";
        run_script_code(context, text.data(), 4, on_completion);
        // No slice may run before the tree has been altered, so the timers go first.
        kill_context_timers(context);
        intercode_node *literal = static_cast<intercode_node *>(context->current_node->op2);
        literal->opcode = c.opcode;
        context->current_node->step = c.program_step;
        // Cleared for each row, so a message left by the previous one cannot pass for this one's.
        last_runtime_error = nullptr;
        result_flag = 0;
        // The limit of 100 steps turns an undetected broken state into a failed check instead of
        // an endless loop.
        for (int i = 0; i < 100 && !context->aborted; i++) interpreter_step(context);
        EXPECT_EQ(context->aborted, 1);
        EXPECT_STREQ(last_runtime_error, c.error);
        literal->opcode = 40; // so its number record is released with it
        script_context_free(context);
        EXPECT_EQ(js_memory_used, 0);
        // The interrupt flag is not part of the context, so it must be cleared by hand before the
        // next row runs.
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
    }
}

TEST(ScriptHelpers, DecimalDigits) {
    char buffer[16];
    EXPECT_EQ(int_to_decimal(buffer, 0), 1);
    EXPECT_STREQ(buffer, "0");
    // The returned count leaves out the end byte: 1234 returns 4 but fills five bytes.
    EXPECT_EQ(int_to_decimal(buffer, 1234), 4);
    EXPECT_STREQ(buffer, "1234");
}
