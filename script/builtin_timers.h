// Script timers and the requests that wait for the browser: the completion
// call, setTimeout's code timers, the one pending upcall of a context, and
// the answers (downcalls) that restart a waiting script.
#ifndef ZIVRA_SCRIPT_BUILTIN_TIMERS_H
#define ZIVRA_SCRIPT_BUILTIN_TIMERS_H

#include "script/script_context.h"

struct builtin_call;
struct js_variable;

// The data of a setTimeout timer.
struct code_timer_record {
    script_context *context;
    char *code;
    int *slot;
};

constexpr int timer_text_length = 14;

void js_schedule_completion(script_context *context);
// Takes the code text; gives the timer's text, or an empty text when no
// slot is free.
char *js_set_code_timer(char *code, int32_t delay, script_context *context);
// The timer id that a timer text spells, or -1 when it is no timer text.
int64_t decode_timer_text(const char *text);

void run_completion_timer(void *record);
void run_code_timer(void *record);

void schedule_upcall_close_window(script_context *context);
void schedule_upcall_alert(script_context *context, char *message);
void schedule_upcall_confirm(script_context *context, char *message);
void schedule_upcall_prompt(script_context *context, char *message, char *default_text);
// The target is the id of the window whose location was given a URL, 0 for
// the script's own session.
void schedule_upcall_goto_url(script_context *context, char *url, int new_window, int32_t target = 0);
void schedule_upcall_history(script_context *context, char *url, int steps);
void schedule_upcall_set_image_src(script_context *context, char *text, js_variable *member);

void js_downcall_resume(script_context *context);
void js_downcall_true(script_context *context);
void js_downcall_false(script_context *context);
// Takes the text (a debug-allocator block); none gives undefined.
void js_downcall_string(script_context *context, char *text);
// The waiting script gets null (a prompt cancelled).
void js_downcall_null(script_context *context);
// The same with an engine text, which the downcall takes.
void js_downcall_engine_string(script_context *context, char *text);

void builtin_set_timeout(builtin_call *call);
void builtin_clear_timeout(builtin_call *call);

#endif
