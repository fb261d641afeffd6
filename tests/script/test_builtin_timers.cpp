// setTimeout and clearTimeout, the completion timer, requests handed to the
// browser and the answers that restart a waiting script.
#include "core/event_loop.h"
#include "script/builtin_timers.h"
#include "tests/script/builtin_fixture.h"

// Drives the timer built-ins and the waiting-script answers by hand, with a fake clock in place of
// real time. Tests arm timers through built-ins 36 and 37 or the schedule functions, move fake_now
// on with advance, and then count the slots in use, the code texts on the context and the
// completions. The answer tests put the context into a waiting state themselves: running set, a
// value pushed, and a current node if the script has more to do. The answer must replace that
// value and either arm the next slice or end the run.
class BuiltinTimerTest : public BuiltinTest {
  protected:
    int code_texts() const {
        int n = 0;
        for (code_timer_entry *e = context->code_timers; e; e = e->next) n++;
        return n;
    }
    // Moves the clock one millisecond at a time and fires after each step, so a timer armed by one
    // that fired can still run within the same call.
    void advance(int ms) {
        for (int i = 0; i < ms; i++) {
            fake_now += 1;
            fire_due_timers();
        }
    }
    // The text is copied out before the value is freed. A refused timer gives an empty string
    // value, so the tag check holds for it too.
    std::string set_timeout(const char *code, int delay) {
        js_value *v = call_raw(36, {S(code), I(delay)});
        EXPECT_EQ(v->tag, JS_STRING);
        std::string text = v->tag == JS_STRING ? value_text(v) : "";
        free_value(v, context);
        return text;
    }
};

// The last letter counts ones and the one before it 32s, with A as 1, so AA is 32 + 1 = 33. A text
// of 13 characters is one short and gives -1.
TEST_F(BuiltinTimerTest, TimerTextsSpellTheTimerId) {
    EXPECT_EQ(decode_timer_text("@@@@@@@@@@@@@A"), 1);
    EXPECT_EQ(decode_timer_text("@@@@@@@@@@@@AA"), 33);
    EXPECT_EQ(decode_timer_text("@@@@@@@@@@@@A"), -1);
    std::string text = set_timeout("x = 1", 0);
    ASSERT_EQ(text.size(), 14u);
    EXPECT_EQ(text.substr(0, 7), "@@@@@@@");
    // A free slot holds -1, so with a single timer armed the loop can stop at just one slot.
    int slot = -1;
    for (int i = 0; i < js_timer_slots; i++)
        if (context->timer_ids[i] != -1) slot = i;
    ASSERT_NE(slot, -1);
    EXPECT_EQ(decode_timer_text(text.c_str()), context->timer_ids[slot]);
}

TEST_F(BuiltinTimerTest, ACodeTimerHandsItsCodeOnAndLetsGo) {
    set_timeout("a()", 5);
    set_timeout("b()", 0);
    EXPECT_EQ(slots_in_use(), 2);
    EXPECT_EQ(code_texts(), 2);
    advance(1);
    EXPECT_EQ(slots_in_use(), 1);
    EXPECT_EQ(code_texts(), 1);
    EXPECT_STREQ(context->code_timers->text, "a()");
    // Six milliseconds have passed by the end of this step, enough for the delay of 5.
    advance(5);
    EXPECT_EQ(slots_in_use(), 0);
    EXPECT_EQ(code_texts(), 0);
    EXPECT_EQ(first_timer_time_left(), -1);
}

TEST_F(BuiltinTimerTest, ClearedTimerNeverFires) {
    std::string text = set_timeout("never()", 10);
    EXPECT_EQ(call(37, {S(text.c_str())}), "0:undefined");
    EXPECT_EQ(slots_in_use(), 0);
    EXPECT_EQ(first_timer_time_left(), -1);
    // The code stays with the context until the context goes.
    EXPECT_EQ(code_texts(), 1);
    // Texts that name no timer change nothing.
    set_timeout("kept()", 10);
    // A text that is too short, one of zero digits alone and a number in place of a text must all
    // leave the timer of kept() armed.
    call(37, {S("@@@@")});
    call(37, {S("@@@@@@@@@@@@@@")});
    call(37, {I(5)});
    EXPECT_EQ(slots_in_use(), 1);
}

TEST_F(BuiltinTimerTest, TooManyTimersStopsTheScript) {
    for (int i = 0; i < js_timer_slots; i++) set_timeout("x", 1000);
    EXPECT_FALSE(context->aborted);
    EXPECT_EQ(set_timeout("y", 1000), "");
    EXPECT_TRUE(context->aborted);
    EXPECT_EQ(slots_in_use(), 0);
    // The refused code is on the list as well, which gives one text more than there are slots. The
    // error empties the slots but leaves the texts.
    EXPECT_EQ(code_texts(), js_timer_slots + 1);
}

// An error stops the run, not what setTimeout scheduled; the memory error,
// which frees the code texts, takes their timers with them.
TEST_F(BuiltinTimerTest, AnErrorLeavesCodeTimersAndTheMemoryErrorTakesThem) {
    set_timeout("later()", 1000);
    runtime_error_abort("boom", context);
    EXPECT_TRUE(context->aborted);
    EXPECT_EQ(slots_in_use(), 1);
    EXPECT_EQ(code_texts(), 1);
    // The reset, not the abort before it, is what drops the timer together with its text.
    script_context_reset(context);
    EXPECT_EQ(slots_in_use(), 0);
    EXPECT_EQ(code_texts(), 0);
    EXPECT_EQ(first_timer_time_left(), -1);
}

TEST_F(BuiltinTimerTest, FreeingAContextLeavesNoTimer) {
    set_timeout("later()", 50);
    schedule_upcall_alert(context, js_copy_text("hi", 2));
    EXPECT_NE(context->upcall_timer, -1);
    script_context_free(context);
    context = nullptr;
    EXPECT_EQ(first_timer_time_left(), -1);
}

TEST_F(BuiltinTimerTest, ASecondRequestReplacesThePendingOne) {
    schedule_upcall_prompt(context, js_copy_text("q", 1), js_copy_text("d", 1));
    schedule_upcall_goto_url(context, js_copy_text("http://x/", 9), 1);
    EXPECT_EQ(context->upcall_kind, 3);
    upcall_record *record = static_cast<upcall_record *>(context->upcall_record);
    EXPECT_EQ(record->second, 1);
    EXPECT_STREQ(word_pointer<char>(record->third), "http://x/");
    // If the prompt's timer had survived its replacement, a time would still be left after this.
    clear_pending_upcall(context, 1);
    EXPECT_EQ(first_timer_time_left(), -1);
}

TEST_F(BuiltinTimerTest, CompletionComesOneTickLater) {
    context->completion = on_completion;
    js_schedule_completion(context);
    EXPECT_EQ(completions, 0);
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(slots_in_use(), 0);
}

TEST_F(BuiltinTimerTest, AnswersGoOnWithTheScript) {
    struct answer_case {
        std::function<void(script_context *)> answer;
        const char *expected;
    };
    const answer_case cases[] = {
        {js_downcall_resume, "0:undefined"},
        {js_downcall_true, "4:true"},
        {js_downcall_false, "4:false"},
        {[](script_context *c) { js_downcall_string(c, copy_text("")); }, "5:"},
        {[](script_context *c) { js_downcall_string(c, copy_text("typed")); }, "5:typed"},
        {[](script_context *c) { js_downcall_string(c, nullptr); }, "0:undefined"},
    };
    intercode_node next{};
    for (const answer_case &c : cases) {
        context->running = 1;
        context->current_node = &next;
        push_value(U(), context);
        c.answer(context);
        EXPECT_EQ(slots_in_use(), 1) << c.expected;
        // The armed slice must not fire, since next is an empty node that serves just to show that
        // the script has more to do.
        kill_context_timers(context);
        js_value *v = pop_value(context);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(describe(v), c.expected);
        // An empty stack shows that the answer took the place of the pushed value and was not
        // added above it.
        EXPECT_EQ(pop_value(context), nullptr);
    }
    context->current_node = nullptr;
}

TEST_F(BuiltinTimerTest, AnswersAtTheEndSetTheOutcome) {
    struct outcome_case {
        std::function<void(script_context *)> answer;
        int outcome;
    };
    const outcome_case cases[] = {
        {js_downcall_true, 1},
        {js_downcall_false, 0},
        {[](script_context *c) { js_downcall_string(c, copy_text("7")); }, 7},
    };
    context->completion = on_completion;
    for (const outcome_case &c : cases) {
        int before = completions;
        context->running = 1;
        // No answer here gives -5, so a result left unset is noticed.
        context->outcome = -5;
        push_value(U(), context);
        c.answer(context);
        EXPECT_EQ(context->outcome, c.outcome);
        EXPECT_EQ(context->running, 0);
        EXPECT_EQ(pop_value(context), nullptr);
        advance(1);
        EXPECT_EQ(completions, before + 1);
    }
}

TEST_F(BuiltinTimerTest, AnswersForAStoppedContextAreDropped) {
    context->running = 0;
    js_downcall_string(context, copy_text("late"));
    js_downcall_true(context);
    EXPECT_EQ(pop_value(context), nullptr);
    EXPECT_EQ(slots_in_use(), 0);
}

// The code timers hold all the slots, so the next slice can't be armed and the run aborts. The
// completion still comes one tick later, and no code timer is left.
TEST_F(BuiltinTimerTest, AnAnswerWithNoFreeSlotStillEndsTheRun) {
    for (int i = 0; i < js_timer_slots; i++) set_timeout("x", 1000);
    context->completion = on_completion;
    intercode_node next{};
    context->running = 1;
    context->current_node = &next;
    push_value(U(), context);
    js_downcall_resume(context);
    EXPECT_TRUE(context->aborted);
    EXPECT_EQ(context->running, 0);
    context->current_node = nullptr;
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(first_timer_time_left(), -1);
}
