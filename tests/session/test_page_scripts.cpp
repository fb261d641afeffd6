// Scripts in pages, on a piped terminal and the real event loop: SCRIPT
// elements run in source order when the page is formatted, onload code runs
// after them, "javascript:" URLs run in their frame, and the dialogs scripts
// ask for answer the waiting script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/config_files.h"
#include "core/options.h"
#include "core/translations.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "net/content_types.h"
#include "script/browser_upcalls.h"
#include "script/builtin_timers.h"
#include "script/frame_scripts.h"
#include "script/interpreter.h"
#include "script/script_ids.h"
#include "script/script_prompt_history.h"
#include "script/upcalls_document.h"
#include "script/upcalls_forms.h"
#include "script/upcalls_links.h"
#include "script/upcalls_navigation.h"
#include "script/upcalls_status.h"
#include "script/script_bindings.h"
#include "script/script_cookies.h"
#include "net/cookies.h"
#include "net/document_cache.h"
#include "script/script_context.h"
#include "script/script_run.h"
#include "script/script_values.h"
#include "session/frame_loading.h"
#include "html/event_handlers.h"
#include "session/frames.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "session/view_calls.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/session/live_page_fixture.h"
#include "tests/net/http_peers.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

class PageScripts : public LivePageTest {
  protected:
    static void wait_for_page(void *self) {
        PageScripts *s = static_cast<PageScripts *>(self);
        session *x = s->ses();
        if (!x || (!x->pending_request && x->top_frame->done && !script_busy(x->top_frame)))
            loop_stop_requested = 1;
        else
            add_timer(5, wait_for_page, self);
    }
    // Until every frame of the tree has loaded and run its scripts.
    static void wait_for_frames(void *self) {
        PageScripts *s = static_cast<PageScripts *>(self);
        session *x = s->ses();
        if (!x || (!x->pending_request && frame_tree_complete(x->top_frame) && !script_busy(x->top_frame)))
            loop_stop_requested = 1;
        else
            add_timer(5, wait_for_frames, self);
    }
    // The dialogs the page opens until it is idle, each answered with the key.
    std::vector<std::string> dialogs_answered_with(int key) {
        std::vector<std::string> seen;
        for (int i = 0; i < 10; i++) {
            settle();
            if (!dialog()) break;
            seen.push_back(screen());
            pt.send_event(EV_KBD, key, 0);
        }
        return seen;
    }
    static void no_completion(frame_data *) {}
    static int tree_busy(frame_data *f) {
        if (script_busy(f)) return 1;
        frame_data *sub;
        foreach (frame_data, sub, f->subframes)
            if (tree_busy(sub)) return 1;
        return 0;
    }
    // Until a dialog is open or no frame of the tree has anything left to
    // load or run, a navigation waiting for a frame's code included.
    static void wait_for_tree(void *self) {
        PageScripts *s = static_cast<PageScripts *>(self);
        session *x = s->ses();
        if (!x || s->dialog() ||
            (!x->pending_request && !x->deferred_url && frame_tree_complete(x->top_frame) && !tree_busy(x->top_frame)))
            loop_stop_requested = 1;
        else
            add_timer(5, wait_for_tree, self);
    }
    static void wait_until_idle(void *frame) {
        if (!script_busy(static_cast<frame_data *>(frame)))
            loop_stop_requested = 1;
        else
            add_timer(5, wait_until_idle, frame);
    }
    void settle_tree() { run_loop([this] { add_timer(1, wait_for_tree, this); }); }
    // A global variable of the frame's scripts (the top frame's by default),
    // as text; "" without a script state.
    std::string global(const char *name, frame_data *f = nullptr) {
        script_context *c = frame_script_context(f ? f : ses()->top_frame);
        if (!c) return "";
        // An error of the code read before ends only that code.
        script_context_recover(c);
        run_script_code(c, name, static_cast<int>(std::strlen(name)), no_completion);
        kill_run_timers(c);
        result_flag = 0;
        for (int i = 0; i < 100000 && !c->aborted; i++) {
            if (result_flag && !c->current_node && !c->control_stack) break;
            interpreter_step(c);
        }
        // An error stops the run as a slice would; the slice is not there
        // to take back its stop.
        script_interrupt = 0;
        js_value *v = pop_value(c);
        c->running = 0;
        if (!v) return "";
        if (v->tag == JS_VARREF) deref_variable(reinterpret_cast<js_variable *>(v->word0), v, c);
        char *text = value_to_string(v, c);
        std::string out = text;
        js_mem_free(text);
        return out;
    }
    script_context *context() { return frame_script_context(ses()->top_frame); }
    static char *engine_text(const char *text) { return js_copy_text(text, std::strlen(text)); }
};

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

struct page_case {
    const char *name;
    const char *source;
    const char *log;        // what the page's code appended to log, in order
    const char *page_text;  // shown once the scripts ran, or null
};

// A text an upcall handed back, freed; "(none)" for none.
std::string text(char *t) {
    std::string out = t ? t : "(none)";
    if (t) mem_free(t);
    return out;
}

TEST_F(PageScripts, ScriptsAndOnloadRunInSourceOrder) {
    const page_case cases[] = {
        {"order.html",
         "<body onload=\"log = log + 'L'\"><script>log = 'a'</script><p>middle text</p>"
         "<script>log = log + 'b'</script><img onload=\"log = log + 'I'\"><script>log = log + 'c'</script>",
         "abcL", "middle text"},
        {"comment.html", "<script>log = 'a'</script><!-- <script>log = log + 'hidden'</script> -->"
                         "<script>log = log + 'b'</script>", "ab", nullptr},
        {"img_onload.html", "<body><script>log = 'a'</script><img onload=\"  JavaScript:log = log + 'I'\">", "aI",
         nullptr},
        // Onload code is code to run even on a page with no SCRIPT element.
        {"onload_only.html", "<body onload=\"log = 'L'\"><p>no script here</p>", "L", "no script here"},
        {"img_onload_only.html", "<p>picture</p><img alt=pic onload=\"log = 'I'\">", "I", "picture"},
        {"no_end_tag.html", "<p>before</p><script>log = 'open ended'", "open ended", "before"},
        // An end tag inside a string ends the script text there; the cut code
        // does not parse, and log is never set.
        {"string_end.html", "<script>var s = '</script>'; log = 'no'</script><p>after</p>", "undefined", "after"},
        {"syntax_error.html", "<script>log = 'x' +</script><script>log = 'b'</script><p>shown</p>", "b", "shown"},
        {"timer.html", "<script>log = 'a'; setTimeout(\"log = log + 't'\", 1)</script><script>log = log + 'b'</script>",
         "abt", nullptr},
        // A written NUL reaches the page as one in its source does.
        {"write_nul.html", "<p>x<script>document.write('a\\x00b'); log = 'w'</script>y</p>", "w", "xa.by"},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.name);
        open_url(page(c.name, c.source));
        settle();
        EXPECT_FALSE(dialog());
        EXPECT_EQ(global("log"), c.log);
        EXPECT_EQ(ses()->top_frame->script_scan_position, -1);
        if (c.page_text) {
            EXPECT_TRUE(has(screen(), c.page_text)) << screen();
        }
        close_all_terminals();
        run_deferred_calls();
    }
}

// A page script that makes and drops far more objects than the memory
// limit would hold at once runs to its end and writes its answer; its
// constructors give each object its methods, and deleting one name leaves
// an object that another name holds.
TEST_F(PageScripts, ThrowAwayObjectsOfALongLoopLeaveThePageScriptRunning) {
    open_url(page("objects.html",
                  "<script>function twice() { return this.n + this.n }"
                  " function P(n) { this.n = n; this.m = twice; this.half = function () { return this.n / 2 } }"
                  " function sum(k) { var t = 0; for (var i = 0; i < k; i++) t += new P(i).m() + new P(2).half(); return t }"
                  " keep = new P(5); other = keep; delete keep;"
                  " log = sum(20000) + ' ' + other.m(); document.write('<p>sum ' + log + '</p>')</script><p>end</p>"));
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(global("log"), "400000000 10");
    EXPECT_TRUE(has(screen(), "sum 400000000 10")) << screen();

    // Elements of the page's collections, read in a loop and in calls.
    open_url(page("collections.html",
                  "<form name=f><input name=a value=xy></form><script>function len(e) { return e.value.length }"
                  " n = 0; for (i = 0; i < 5000; i++) n += len(document.forms[0].a) + document.forms[0].a.value.length;"
                  " log = n</script>"));
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(global("log"), "20000");
}

// An error ends the run it happens in: the page's later scripts and
// handlers run, with the variables and functions the page made before it.
TEST_F(PageScripts, AnErrorEndsOnlyItsOwnRun) {
    const page_case cases[] = {
        {"runtime.html", "<script>log = 'a'; 'x'.charAt(); log = 'lost'</script><script>log = log + 'b'</script>", "ab",
         nullptr},
        {"in_call.html",
         "<script>function inner() { return 'x'.charAt() } function outer() { var x = 1; return inner() + x }"
         "function ok() { return 'k' } log = 'a'; outer()</script><script>log = log + ok()</script>",
         "ak", nullptr},
        {"syntax_keeps_functions.html",
         "<script>function ok() { return 'k' } log = 'a'</script><script>log = (</script>"
         "<script>log = log + ok()</script>",
         "ak", nullptr},
        {"onload_after_error.html", "<body onload=\"log = log + 'L'\"><script>log = 'a'; 'x'.charAt()</script><p>page</p>",
         "aL", "page"},
        // Code that setTimeout scheduled runs after an error of the script
        // that scheduled it.
        {"own_timer_after_error.html", "<script>log = 'a'; setTimeout(\"log = log + 't'\", 1); 'x'.charAt(); log = 'lost'</script>",
         "at", nullptr},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.name);
        open_url(page(c.name, c.source));
        settle();
        EXPECT_FALSE(dialog());
        EXPECT_EQ(global("log"), c.log);
        if (c.page_text) {
            EXPECT_TRUE(has(screen(), c.page_text)) << screen();
        }
        close_all_terminals();
        run_deferred_calls();
    }

    // With errors shown, the report comes first and the next script runs
    // once it is dismissed.
    verbose_javascript_errors = 1;
    open_url(page("shown.html", "<script>log = 'a'; 'x'.charAt()</script><script>log = log + 'b'</script>"));
    std::vector<std::string> seen = dialogs_answered_with(KBD_ENTER);
    verbose_javascript_errors = 0;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(has(seen[0], "charAt")) << seen[0];
    EXPECT_EQ(global("log"), "ab");
}

// A report quotes the line it is about from the text it is about: a page's
// scripts that end without a line end are not run together, statements
// that end with their line or block need no ";", and eval's text is quoted
// for its own syntax error.
TEST_F(PageScripts, ReportsQuoteTheirOwnLine) {
    verbose_javascript_errors = verbose_javascript_warnings = 1;
    open_url(page("warnings.html", "<script>a = 1</script><script>b = 2\nreturn\nfunction f() { return 1 }\n"
                                   "if (1) { c = 3 }</script><script>d = 4 e = 5</script><p>page</p>"));
    std::vector<std::string> seen = dialogs_answered_with(KBD_ENTER);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(has(seen[0], "Missing ';' at the end of the statement")) << seen[0];
    EXPECT_TRUE(has(seen[0], "in: d = 4")) << seen[0];
    EXPECT_FALSE(has(seen[0], "a = 1")) << seen[0];

    open_url(page("eval_error.html", "<script>log = 'a'\neval('x = 1 +')</script><script>log = log + 'b'</script>"));
    seen = dialogs_answered_with(KBD_ENTER);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(has(seen[0], "Bug in line: x = 1 +")) << seen[0];
    EXPECT_EQ(global("log"), "ab");

    // Undeclared names and calls of what is no function are errors.
    open_url(page("undefined.html", "<script>log = 'a'; x = nothere; log = 'lost'</script>"
                                    "<script>log = log + 'b'; o = new Object(); o.nomethod(); log = 'lost'</script>"
                                    "<script>try { nofunction() } catch (e) { log = log + 'c' }</script>"));
    seen = dialogs_answered_with(KBD_ENTER);
    verbose_javascript_errors = verbose_javascript_warnings = 0;
    ASSERT_EQ(seen.size(), 2u);
    // Each run shows its own box; the second script may run before the
    // first box is answered, and its box then comes up first.
    if (has(seen[0], "Calling not a function")) std::swap(seen[0], seen[1]);
    EXPECT_TRUE(has(seen[0], "Undefined variable nothere")) << seen[0];
    EXPECT_TRUE(has(seen[1], "Calling not a function")) << seen[1];
    // A run-time error of a later script quotes that script's line, not the
    // unfinished last line of the one before run into it.
    EXPECT_TRUE(has(seen[1], "in: log = log + 'b'; o =")) << seen[1];
    EXPECT_FALSE(has(seen[1], "nothere")) << seen[1];
    EXPECT_EQ(global("log"), "abc");
}

// A timer set by one script still fires when a later script of the page
// stops with an error before it is due.
TEST_F(PageScripts, ATimerOutlivesTheErrorOfAnotherScript) {
    open_url(page("timer_after_error.html",
                  "<script>log = 'a'; setTimeout(\"log = log + 't'\", 60)</script>"
                  "<script>'x'.charAt(); log = 'lost'</script><script>log = log + 'b'</script>"));
    settle();
    EXPECT_EQ(global("log"), "ab");
    run_loop([] { add_timer(150, [](void *) { loop_stop_requested = 1; }, nullptr); });
    settle();
    EXPECT_EQ(global("log"), "abt");
}

// A timer given a function calls it, by its name or, for one without a
// name, through what the timer keeps of it; neither defines a function of
// its own.
TEST_F(PageScripts, ATimerGivenAFunctionCallsIt) {
    open_url(page("timer_function.html", "<script>function tick() { log = log + 't' } function f() { return 'f' }"
                                         " log = 'a'; setTimeout(tick, 1); setTimeout(function () { log = log + 'u' }, 20)"
                                         "</script>"));
    settle();
    run_loop([] { add_timer(100, [](void *) { loop_stop_requested = 1; }, nullptr); });
    settle();
    EXPECT_EQ(global("log"), "atu");
    EXPECT_EQ(global("f()"), "f");
}

TEST_F(PageScripts, ReloadingRunsThePageAgainWithFreshVariables) {
    open_url(page("count.html", "<script>if (typeof n == 'number') n = n + 1; else n = 1</script>"));
    settle();
    EXPECT_EQ(global("n"), "1");
    script_context *before = context();
    reload_session(ses(), -1);
    settle();
    EXPECT_NE(context(), nullptr);
    EXPECT_EQ(global("n"), "1");
    (void)before;
}

TEST_F(PageScripts, JavascriptUrlsRunInTheActiveFrameAndThePageStays) {
    std::string u = page("plain.html", "<p>plain page</p><script>log = 'a'</script>");
    open_url(u);
    settle();
    navigate_to(ses(), "javascript:log = log + 'u'");
    settle();
    EXPECT_EQ(global("log"), "au");
    EXPECT_TRUE(has(screen(), "plain page")) << screen();
    char buf[4096];
    EXPECT_EQ(std::string(current_page_url(ses(), buf, sizeof buf)), u);
}

TEST_F(PageScripts, NothingRunsWithScriptsOff) {
    enable_javascript = 0;
    open_url(page("off.html", "<body onload=\"log = 1\"><script>log = 2</script><p>text</p>"));
    settle();
    EXPECT_FALSE(ses()->top_frame->script);
    navigate_to(ses(), "javascript:log = 3");
    settle();
    EXPECT_FALSE(ses()->top_frame->script);
    EXPECT_TRUE(has(screen(), "text")) << screen();
}

class ScriptDialogs : public PageScripts {
  protected:
    void SetUp() override {
        PageScripts::SetUp();
        open_url(page("dialogs.html", "<p>still here</p><script>log = 'ran'</script>"));
        settle();
        ASSERT_TRUE(context());
    }
};

TEST_F(ScriptDialogs, AlertShowsItsTextWithoutControlBytes) {
    schedule_upcall_alert(context(), engine_text("tab\there\x1b[2Jbell\x07" "end"));
    settle();
    ASSERT_TRUE(dialog());
    std::string s = screen();
    EXPECT_TRUE(has(s, "Alert")) << s;
    EXPECT_TRUE(has(s, "tab here[2Jbellend")) << s;
    EXPECT_TRUE(has(s, "Kill script")) << s;
    pt.send_event(EV_KBD, KBD_ESC, 0);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(context()) << "OK only goes on";
}

TEST_F(ScriptDialogs, KillScriptEndsTheFramesScriptAndThePageStays) {
    ses()->script_status = copy_text("set by a script");
    schedule_upcall_confirm(context(), engine_text("Go on?"));
    settle();
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(has(screen(), "Question")) << screen();
    EXPECT_TRUE(has(screen(), "Go on?")) << screen();
    // OK, Cancel, then Kill script.
    pt.send_event(EV_KBD, KBD_TAB, 0);
    pt.send_event(EV_KBD, KBD_TAB, 0);
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(ses()->top_frame->script);
    EXPECT_FALSE(ses()->script_status);
    EXPECT_TRUE(has(screen(), "still here")) << screen();
}

TEST_F(ScriptDialogs, PromptOffersItsDefaultAndEscapeCancels) {
    schedule_upcall_prompt(context(), engine_text("Your name?"), engine_text("Ann"));
    settle();
    ASSERT_TRUE(dialog());
    std::string s = screen();
    EXPECT_TRUE(has(s, "Enter string")) << s;
    EXPECT_TRUE(has(s, "Your name?")) << s;
    EXPECT_TRUE(has(s, "Ann")) << s;
    pt.send_event(EV_KBD, KBD_ESC, 0);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(ses()->top_frame->script) << "Escape leaves the script alive";
}

// OK answers the text typed, Cancel and Escape answer null; the script goes
// on either way, unless the user kills it.
TEST_F(PageScripts, PromptAnswersItsTextOrNullOnCancel) {
    const struct {
        int tabs;  // from the field to the button pressed; -1 Escape
        const char *log;
    } cases[] = {{0, "got Ann!"}, {2, "got null"}, {-1, "got null"}, {3, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        open_url(page("prompt.html", "<script>log = 'got ' + prompt('Your name?', 'Ann')</script>"));
        settle();
        ASSERT_TRUE(dialog());
        std::string s = screen();
        EXPECT_TRUE(has(s, "[ OK ]") && has(s, "[ Cancel ]") && has(s, "[ Kill script ]")) << s;
        if (!c.tabs) pt.send_event(EV_KBD, '!', 0);
        for (int i = 0; i < c.tabs; i++) pt.send_event(EV_KBD, KBD_TAB, 0);
        pt.send_event(EV_KBD, c.tabs < 0 ? KBD_ESC : KBD_ENTER, 0);
        settle();
        EXPECT_FALSE(dialog());
        EXPECT_EQ(global("log"), c.log);
        EXPECT_EQ(!ses()->top_frame->script, c.tabs == 3) << "only Kill script ends the script";
        close_all_terminals();
        run_deferred_calls();
    }
    history_free(&script_prompt_history);
}

TEST_F(ScriptDialogs, AnAnswerForAReplacedScriptIsDropped) {
    schedule_upcall_confirm(context(), engine_text("Stale?"));
    settle();
    ASSERT_TRUE(dialog());
    // A new page in the frame brings a new context while the question is open.
    navigate_to(ses(), page("next.html", "<p>next page</p><script>log = 'next'</script>").c_str());
    run_loop([this] { add_timer(1, wait_for_page, this); });
    ASSERT_TRUE(dialog());
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(global("log"), "next");
}


// A part of the window's current URL, "(none)" for no text.
std::string part(char *(*upcall)(frame_data *), frame_data *f) {
    char *text = upcall(f);
    std::string out = text ? text : "(none)";
    if (text) mem_free(text);
    return out;
}

TEST_F(ScriptDialogs, LocationPartsComeFromTheCurrentUrl) {
    frame_data *f = ses()->top_frame;
    std::string u = "file://" + dir + "/dialogs.html";
    EXPECT_EQ(part(js_upcall_get_location, f), u);
    EXPECT_EQ(part(js_upcall_get_location_protocol, f), "file:");
    EXPECT_EQ(part(js_upcall_get_location_hostname, f), "");
    EXPECT_EQ(part(js_upcall_get_location_host, f), "");
    EXPECT_EQ(part(js_upcall_get_location_port, f), "(none)");
    EXPECT_EQ(part(js_upcall_get_location_pathname, f), dir + "/dialogs.html");
    // No query and no fragment: empty texts, so that a page's
    // `page + location.search + location.hash` stays an address.
    EXPECT_EQ(part(js_upcall_get_location_search, f), "");
    EXPECT_EQ(part(js_upcall_get_location_hash, f), "");
    EXPECT_EQ(js_upcall_get_history_length(f), 1);
}

TEST_F(ScriptDialogs, GoingToAUrlAsksFirstAndAllowLoadsIt) {
    std::string next = page("next.html", "<p>the next page</p>");
    schedule_upcall_goto_url(context(), engine_text("next.html"), 0);
    settle();
    ASSERT_TRUE(dialog());
    std::string s = screen();
    EXPECT_TRUE(has(s, "Go to URL")) << s;
    EXPECT_TRUE(has(s, "next.html")) << s;
    EXPECT_TRUE(has(s, "Allow")) << s;
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_TRUE(has(screen(), "the next page")) << screen();
    char buf[4096];
    EXPECT_EQ(std::string(current_page_url(ses(), buf, sizeof buf)), next);
    EXPECT_EQ(js_upcall_get_history_length(ses()->top_frame), 2);

    // Back one step, without asking.
    javascript_manual_confirmation = 0;
    ASSERT_TRUE(context() || (navigate_to(ses(), "javascript:log = 1"), settle(), context()));
    schedule_upcall_history(context(), nullptr, -1);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(has(screen(), "still here")) << screen();
    // Rejecting keeps the page; forward moves do nothing.
    javascript_manual_confirmation = 1;
    schedule_upcall_goto_url(context(), engine_text("next.html"), 0);
    settle();
    ASSERT_TRUE(dialog());
    pt.send_event(EV_KBD, KBD_ESC, 0);
    settle();
    schedule_upcall_history(context(), nullptr, 1);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(has(screen(), "still here")) << screen();
}

TEST_F(PageScripts, ARemotePageCannotSendItsScriptToLocalFiles) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start()) << "nginx did not start";
    nginx.dir.write("root/remote.html", "<p>remote page</p><script>log = 'r'</script>");
    page("secret.html", "<p>local secret</p>");
    javascript_manual_confirmation = 0;
    open_url(nginx.url("/remote.html"));
    settle();
    ASSERT_TRUE(context());
    std::string local = "file://" + dir + "/secret.html";
    schedule_upcall_goto_url(context(), engine_text(local.c_str()), 0);
    settle();
    EXPECT_FALSE(has(screen(), "local secret")) << screen();
    EXPECT_TRUE(has(screen(), "remote page")) << screen();
    EXPECT_EQ(global("log"), "r") << "the script goes on";
    close_all_terminals();
    run_deferred_calls();
}

// A page opened at an anchor: its scripts see the anchor in location.hash
// and location.href, also after a jump to another anchor and back, while the
// page stays one cached document and its address (for bookmarks) has none.
TEST_F(PageScripts, LocationHashIsTheAnchorThePageWasOpenedAt) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start("location = /jump { return 302 /anchors.html?q=1#sec2; }\n")) << "nginx did not start";
    // The parts as the page's code sees them, at its top and at each anchor.
    const std::string parts = "<script>document.write('[' + location.search + '|' + location.hash + '|' + "
                              "location.pathname + ']')</script>";
    std::string body = "<p>" + parts + "</p><pre>";
    for (int i = 0; i < 40; i++) body += "row " + std::to_string(i) + "\n";
    body += "</pre><h2 id=frag>Frag " + parts + "</h2><pre>";
    for (int i = 0; i < 40; i++) body += "row " + std::to_string(i) + "\n";
    body += "</pre><h2 id=sec2>Second " + parts + "</h2>";
    nginx.dir.write("root/anchors.html", body);
    std::string u = nginx.url("/anchors.html?q=1");
    open_url(u + "#frag");
    settle();
    ASSERT_TRUE(context());
    EXPECT_EQ(global("location.hash"), "frag");
    EXPECT_EQ(global("location.search"), "?q=1");
    EXPECT_EQ(global("location.href"), u + "#frag");
    EXPECT_EQ(global("'' + location"), u + "#frag");
    EXPECT_TRUE(has(screen(), "Frag [?q=1|frag|/anchors.html]")) << "the view moved to the anchor:\n" << screen();
    char buf[1024];
    EXPECT_EQ(std::string(current_page_url(ses(), buf, sizeof buf)), u);

    navigate_to(ses(), (u + "#sec2").c_str());
    settle();
    EXPECT_EQ(global("location.hash"), "sec2");
    EXPECT_TRUE(has(screen(), "Second [?q=1|sec2|/anchors.html]")) << screen();
    EXPECT_EQ(js_upcall_get_history_length(ses()->top_frame), 2);
    // A '?' after the '#' belongs to the anchor, not to the query.
    navigate_to(ses(), (u + "#x?y").c_str());
    settle();
    EXPECT_EQ(global("location.hash + ' ' + location.search"), "x?y ?q=1");
    navigate_to(ses(), u.c_str());
    settle();
    EXPECT_EQ(global("location.hash"), "") << "no anchor";
    EXPECT_TRUE(has(screen(), "[?q=1||/anchors.html]")) << screen();
    history_back(ses());
    settle();
    history_back(ses());
    settle();
    EXPECT_EQ(global("location.hash"), "sec2");
    EXPECT_TRUE(has(screen(), "Second [?q=1|sec2|/anchors.html]")) << screen();
    history_back(ses());
    settle();
    EXPECT_EQ(global("location.hash"), "frag");
    // A redirect's anchor is the page's.
    navigate_to(ses(), nginx.url("/jump").c_str());
    settle();
    EXPECT_EQ(global("location.href"), u + "#sec2");

    int copies = 0;
    cached_document *d;
    foreach (cached_document, d, document_cache_list)
        if (std::string(d->url).find("anchors.html") != std::string::npos) {
            copies++;
            EXPECT_EQ(std::string(d->url), u);
        }
    EXPECT_EQ(copies, 1) << "one cached page for every anchor";
    close_all_terminals();
    run_deferred_calls();
}

// An anchor of a page that a form sent is a place in that page: following
// it neither fetches the bare address nor sends the form again.
TEST_F(PageScripts, AnAnchorOfAPostedPageStaysInThatPage) {
    auto reply = [](const std::string &body) {
        return peers::scripted_reply{{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body}};
    };
    std::string result = "<script>var seen = 1</script><p><a href=\"#far\">to far</a></p><pre>";
    for (int i = 0; i < 40; i++) result += "row " + std::to_string(i) + "\n";
    result += "</pre><h2 id=far>Far of the result</h2><pre>";
    for (int i = 0; i < 40; i++) result += "row " + std::to_string(i) + "\n";
    peers::scripted_server server({reply("<form method=post action=/result><input type=submit value=Send></form>"),
                                   reply(result + "</pre>"), reply("<p>another page</p>")});
    open_url(server.url("/form"));
    settle();
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    ASSERT_TRUE(has(screen(), "to far")) << screen();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].rfind("POST /result ", 0), 0u) << server.requests()[1];
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_TRUE(has(screen(), "Far of the result")) << screen();
    EXPECT_EQ(server.requests().size(), 2u) << "nothing fetched or sent again";
    EXPECT_EQ(global("location.hash"), "far");
    EXPECT_EQ(js_upcall_get_history_length(ses()->top_frame), 3);
    close_all_terminals();
    run_deferred_calls();
}

TEST_F(ScriptDialogs, StatusTextsShowInTheStatusLineWithoutControlBytes) {
    frame_data *f = ses()->top_frame;
    js_upcall_set_status(f, copy_text("busy\tnow\x1b[H"));
    std::string s = screen();
    EXPECT_TRUE(has(s.substr(s.size() - 71), "busy now[H")) << s;
    EXPECT_EQ(part(js_upcall_get_status, f), "busy now[H");
    js_upcall_set_status(f, copy_text(""));
    EXPECT_EQ(part(js_upcall_get_status, f), "(none)");

    js_upcall_set_default_status(f, copy_text("resting"));
    EXPECT_EQ(part(js_upcall_get_default_status, f), "resting");
    s = screen();
    EXPECT_TRUE(has(s.substr(s.size() - 71), "resting")) << s;
    // An empty text clears it; killing the script clears it too.
    js_upcall_set_default_status(f, copy_text(""));
    EXPECT_EQ(part(js_upcall_get_default_status, f), "(none)");
    js_upcall_set_default_status(f, copy_text("again"));
    jsint_kill_script(context());
    EXPECT_EQ(part(js_upcall_get_default_status, f), "(none)");
}

TEST_F(ScriptDialogs, AWindowWithoutFramesIsItsOwnParentAndTop) {
    frame_data *f = ses()->top_frame;
    int32_t window = jsint_frame_window_id(f);
    EXPECT_EQ(js_upcall_get_parent(f, window), window);
    EXPECT_EQ(js_upcall_get_frame_top(f, window), window);
    EXPECT_EQ(js_upcall_get_frame_top(f, (f->id << 8) | 1), window);
    int count = -1;
    EXPECT_EQ(js_upcall_get_subframes(f, window, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(js_upcall_get_parent(f, (f->id << 8) | 6), -1) << "an image is no window";
    EXPECT_EQ(js_upcall_get_parent(f, (9999 << 8) | 2), -1) << "no such frame";
}

struct click_case {
    const char *name;
    const char *source;
    bool navigates;
};

TEST_F(PageScripts, HandlersRunBeforeTheLinkOrFormTheyGuard) {
    page("next.html", "<p>the next page</p>");
    page("next.html?", "<p>the next page</p>");  // where an empty GET form goes
    const click_case cases[] = {
        {"link.html", "<a href=\"next.html\" onclick=\"log = 'clicked'\">go</a>", true},
        {"plainsubmit.html", "<form action=\"next.html\"><input type=submit value=Send></form>", true},
        {"submit.html", "<form action=\"next.html\" onsubmit=\"log = 'sent'\"><input type=submit value=Send></form>",
         true},
        {"refused.html", "<form action=\"next.html\" onsubmit=\"log = 'no'; false\"><input type=submit value=Send></form>",
         false},
        {"click_refused.html", "<form action=\"next.html\" onsubmit=\"log = 'ran'\">"
                               "<input type=submit value=Send onclick=\"log = 'no'; false\"></form>", false},
        {"link_refused.html", "<a href=\"next.html\" onclick=\"log = 'no'; false\">go</a>", false},
        {"link_return_false.html", "<a href=\"next.html\" onclick=\"popup(); return false\">go</a>"
                                   "<script>function popup() { log = 'no' }</script>", false},
        {"link_return_true.html", "<a href=\"next.html\" onclick=\"log = 'ok'; return true\">go</a>", true},
    };
    for (const click_case &c : cases) {
        SCOPED_TRACE(c.name);
        open_url(page(c.name, c.source));
        settle();
        ses()->top_frame->vs->cursor_link = 0;
        pt.send_event(EV_KBD, KBD_ENTER, 0);
        settle();
        EXPECT_EQ(has(screen(), "the next page"), c.navigates) << screen();
        if (!c.navigates) {
            EXPECT_EQ(global("log"), "no");
        }
        EXPECT_FALSE(ses()->deferred_url);
        close_all_terminals();
        run_deferred_calls();
    }
}

// A link's onclick in a frame of a frameset runs before the link is
// followed, and its false keeps the frame's page, whether the link goes to
// another page or to an anchor of its own; by Enter and by a click alike.
TEST_F(PageScripts, HandlersOfALinkInAFrameRunBeforeTheLink) {
    page("other.html", "<p>the other page</p>");
    page("right.html", "<p>right side</p>");
    const struct {
        const char *link;
        const char *log;
        bool navigates;
    } cases[] = {
        {"<a href=\"other.html\" onclick=\"log = 'no'; return false\">go</a>", "no", false},
        {"<a href=\"other.html\" onclick=\"log = 'no'; false\">go</a>", "no", false},
        {"<a href=\"#\" onclick=\"log = 'hash'; return false\">go</a>", "hash", false},
        {"<a href=\"#top\" onclick=\"log = 'top'; return false\">go</a>", "top", false},
        {"<a href=\"other.html\" onclick=\"log = 'ok'\">go</a>", nullptr, true},
    };
    int n = 0;
    for (const auto &c : cases)
        for (bool by_mouse : {false, true}) {
            SCOPED_TRACE(std::string(c.link) + (by_mouse ? " clicked" : " entered"));
            // Pages of their own: the cache keeps what a name held before.
            const std::string left_page = "left" + std::to_string(++n) + ".html";
            page(left_page, std::string("<p>left side</p>") + c.link);
            open_url(page("set" + std::to_string(n) + ".html", "<frameset cols=\"50%,50%\"><frame src=\"" +
                                                                   left_page + "\"><frame src=\"right.html\"></frameset>"));
            settle_tree();
            frame_data *left = active_frame(ses());
            ASSERT_NE(left, ses()->top_frame);
            ASSERT_TRUE(has(screen(), "left side")) << screen();
            ASSERT_EQ(left->document->link_count, 1);
            if (by_mouse) {
                link_position at = link_position_at(&left->document->links[0], 0);
                pt.send_mouse(left->x + at.x, left->y + at.y, B_LEFT | B_DOWN);
                pt.send_mouse(left->x + at.x, left->y + at.y, B_LEFT | B_UP);
            } else {
                left->vs->cursor_link = 0;
                pt.send_event(EV_KBD, KBD_ENTER, 0);
            }
            settle_tree();
            EXPECT_EQ(has(screen(), "the other page"), c.navigates) << screen();
            // A followed link may have given the frame new records.
            left = active_frame(ses());
            if (!c.navigates) {
                EXPECT_EQ(global("log", left), c.log);
                ASSERT_TRUE(left->loc);
                EXPECT_FALSE(left->loc->fragment) << "the frame jumped to #" << left->loc->fragment;
            }
            EXPECT_FALSE(ses()->deferred_url);
            close_all_terminals();
            run_deferred_calls();
        }

    // The link waits for its own frame's code: another frame's code ending
    // while the onclick waits on its alert lets nothing go.
    page("left_alert.html", "<a href=\"other.html\" onclick=\"alert('wait'); log = 'no'; return false\">go</a>");
    open_url(page("set_alert.html", "<frameset cols=\"50%,50%\"><frame src=\"left_alert.html\">"
                                    "<frame src=\"right.html\"></frameset>"));
    settle_tree();
    frame_data *left = active_frame(ses());
    ASSERT_NE(left, ses()->top_frame);
    frame_data *right = static_cast<frame_data *>(left->next);
    left->vs->cursor_link = 0;
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle_tree();
    ASSERT_TRUE(dialog());
    ASSERT_TRUE(has(screen(), "wait")) << screen();
    ASSERT_TRUE(ses()->deferred_url);
    script_enqueue(right, "other = 1", 9, -1, -1, -1, nullptr);
    run_loop([right] { add_timer(1, wait_until_idle, right); });
    EXPECT_EQ(global("other", right), "1");
    EXPECT_TRUE(ses()->deferred_url) << "the link still waits";
    EXPECT_FALSE(ses()->pending_request);
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle_tree();
    EXPECT_FALSE(dialog());
    EXPECT_FALSE(has(screen(), "the other page")) << screen();
    EXPECT_EQ(global("log", active_frame(ses())), "no");
    EXPECT_FALSE(ses()->deferred_url);
}

// In a handler's code `this` is the element the handler belongs to; in a
// function it calls, and in code of no element, it is the window.
TEST_F(PageScripts, ThisInAHandlerIsItsElement) {
    page("next.html", "<p>the next page</p>");
    const struct {
        const char *name, *source, *log, *shown;
    } cases[] = {
        {"field.html", "<form><input type=text name=who value=Ann onclick=\"log = this.value + ' ' + this.name; this.value = 'Bob'\">"
                       "</form>",
         "Ann who", "Bob"},
        {"link.html", "<a href=\"next.html\" onclick=\"log = this.href.substring(this.href.length - 9); false\">go</a>",
         "next.html", nullptr},
        {"checkbox.html", "<form><input type=checkbox name=cb onclick=\"log = this.name\"></form>", "cb", nullptr},
        {"called.html", "<script>function f() { return typeof this.name; }</script>"
                        "<form><input type=checkbox name=cb onclick=\"log = f() + ' ' + this.name\"></form>",
         "undefined cb", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open_url(page(c.name, c.source));
        settle();
        ses()->top_frame->vs->cursor_link = 0;
        pt.send_event(EV_KBD, KBD_ENTER, 0);
        settle();
        EXPECT_EQ(global("log"), c.log);
        if (c.shown) {
            EXPECT_TRUE(has(screen(), c.shown)) << screen();
        }
        // Code of no element sees the window again.
        navigate_to(ses(), "javascript:log = typeof this.value");
        settle();
        EXPECT_EQ(global("log"), "undefined");
        close_all_terminals();
        run_deferred_calls();
    }
}

TEST_F(PageScripts, WrittenTextLandsBehindItsScriptAndThePageIsFormattedFromIt) {
    const std::string tail = "<p>third</p>";
    open_url(page("write.html", "<p>first</p><script>log = 1</script>" + tail));
    settle();
    frame_data *f = ses()->top_frame;
    ASSERT_TRUE(f->script);
    // Two writes of one inline script, as document.write makes them.
    script_request *r = static_cast<script_request *>(mem_calloc(sizeof(script_request) + 4));
    r->write_pos = static_cast<int>(tail.size());
    f->script->active = r;
    js_upcall_document_write(f, "<p>sec", 6);
    js_upcall_document_write(f, "ond</p>", 7);
    EXPECT_TRUE(r->wrote);
    f->script->active = nullptr;
    mem_free(r);
    char *start, *end;
    ASSERT_TRUE(jsint_get_written_source(f, &start, &end));
    EXPECT_EQ(std::string(start, end), "<p>first</p><script>log = 1</script><p>second</p>" + tail);
    f->done = f->partial = 0;
    frame_load_callback(f->loading_request, f);
    std::string s = screen();
    EXPECT_TRUE(has(s, "first")) << s;
    EXPECT_TRUE(has(s, "second")) << s;
    EXPECT_LT(s.find("second"), s.find("third")) << s;

    // Code that does not stand in the page cannot write.
    r = static_cast<script_request *>(mem_calloc(sizeof(script_request) + 4));
    r->write_pos = -1;
    f->script->active = r;
    js_upcall_document_write(f, "<p>lost</p>", 11);
    f->script->active = nullptr;
    EXPECT_FALSE(r->wrote);
    mem_free(r);
    ASSERT_TRUE(jsint_get_written_source(f, &start, &end));
    EXPECT_EQ(std::string(start, end).find("lost"), std::string::npos);
}

TEST_F(ScriptDialogs, DocumentAndNavigatorTexts) {
    frame_data *f = ses()->top_frame;
    std::string agent = part(js_upcall_get_useragent, f);
    EXPECT_EQ(agent.rfind("Zivra (", 0), 0u) << agent;
    EXPECT_EQ(part([](frame_data *) { return js_upcall_get_appname(); }, f), "Zivra");
    std::strcpy(fake_useragent, "Other/1.0");
    EXPECT_EQ(part(js_upcall_get_useragent, f), "Other/1.0");
    EXPECT_EQ(part([](frame_data *) { return js_upcall_get_appversion(); }, f), "Other/1.0");
    fake_useragent[0] = 0;
    EXPECT_EQ(part(js_upcall_get_referrer, f), "") << "no referrer is sent by default";
    EXPECT_EQ(part(js_upcall_get_window_name, f), "(none)");

    js_upcall_set_title(f, copy_text("New\x1b]0;title"));
    EXPECT_EQ(part(js_upcall_get_title, f), "New]0;title");
    EXPECT_TRUE(f->document->no_cache);
}

TEST_F(PageScripts, NamedObjectsOfADocumentAndAForm) {
    open_url(page("named.html", "<a href=\"x.html\">x</a><form name=\"login\" action=\"x.html\">"
                                "<input name=\"user\"><input type=file name=\"up\">"
                                "<input type=image name=\"pic\" src=\"p.png\"></form>"));
    settle();
    frame_data *f = ses()->top_frame;
    int32_t document = js_upcall_get_document_id(f);
    EXPECT_EQ(jsint_find_document(document), f);
    EXPECT_EQ(jsint_find_document(js_upcall_get_window_id(f)), f);
    auto names = [&](int32_t in, const char *name) {
        int count = -1;
        int32_t *ids = jsint_find_objects_by_name(f, in, name, &count);
        std::vector<int> types;
        for (int i = 0; i < count; i++) types.push_back(jsint_type_of_id(ids[i]));
        if (ids) mem_free(ids);
        return types;
    };
    EXPECT_EQ(names(document, "login"), std::vector<int>{4});
    EXPECT_EQ(names(document, "user"), std::vector<int>{7});
    EXPECT_EQ(names(document, "pic"), std::vector<int>{12}) << "an image button answers as a select";
    EXPECT_EQ(names(document, "up"), std::vector<int>{}) << "file fields have no element type";
    EXPECT_EQ(names(document, "Login"), std::vector<int>{}) << "names keep their case";
    EXPECT_EQ(names(document, ""), std::vector<int>{});

    int count = 0;
    int32_t *forms = jsint_find_objects_by_name(f, document, "login", &count);
    ASSERT_EQ(count, 1);
    int32_t form = forms[0];
    mem_free(forms);
    EXPECT_EQ(names(form, "user"), std::vector<int>{7});
    EXPECT_NE(jsint_find_object(f, form), nullptr);

    EXPECT_NE(jsint_find_object(f, (0 << 8) | 3), nullptr);
    EXPECT_EQ(jsint_find_object(f, (-1 * 256) | 3), nullptr);
    EXPECT_EQ(jsint_find_object(f, (f->document->link_count << 8) | 3), nullptr);
    int32_t user = 0;
    int32_t *ids = jsint_find_objects_by_name(f, document, "user", &count);
    ASSERT_EQ(count, 1);
    user = ids[0];
    mem_free(ids);
    auto *element = static_cast<script_element *>(jsint_find_object(f, user));
    ASSERT_TRUE(element);
    EXPECT_STREQ(element->control->name, "user");
    EXPECT_TRUE(element->state);
    mem_free(element);
}

// Each assignment to document.cookie is one cookie, stored at once with its
// attributes; a read gives the pairs the page's requests send, without the
// server's HttpOnly cookies, which no script may replace either.
TEST_F(PageScripts, EachCookieAssignmentIsStoredAndReadsGiveThePairsSent) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start("location /shop/ { add_header Set-Cookie \"ho=secretHO; HttpOnly; path=/\"; }"))
        << "nginx did not start";
    nginx.dir.write("root/shop/cart.html",
                    "<p>cart</p><script>log = '[' + document.cookie + ']'; document.cookie = 'a=1; path=/';"
                    "document.cookie = 'b=2'; document.cookie = 'ho=stolen; path=/';"
                    "document.cookie = 'h2=x; HttpOnly'; document.cookie = 'in=1; path=/shop/deeper';"
                    "log = log + ' [' + document.cookie + ']'</script>");
    nginx.dir.write("root/empty.html", "<script>log = '[' + document.cookie + ']'</script>");
    open_url(nginx.url("/empty.html"));
    settle();
    EXPECT_EQ(global("log"), "[]") << "an empty jar reads as no text";
    close_all_terminals();
    run_deferred_calls();

    open_url(nginx.url("/shop/cart.html"));
    settle();
    EXPECT_EQ(global("log"), "[] [b=2; a=1]");
    // The server gets all of them, its own HttpOnly cookie unchanged.
    char *header = copy_text("");
    int length = 0;
    append_cookie_header(&header, &length, nginx.url("/shop/cart.html").c_str());
    EXPECT_EQ(std::string(header), "Cookie: b=2; a=1; ho=secretHO\r\n");
    mem_free(header);
    // A second visit shows each cookie once.
    reload_session(ses(), -1);
    settle();
    EXPECT_EQ(global("log"), "[b=2; a=1] [b=2; a=1]");
    close_all_terminals();
    run_deferred_calls();
    free_cookie_store();
}

TEST_F(PageScripts, LinksAndFormsAsScriptsSeeThem) {
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
    open_url(page("dir/forms.html",
                  "<a href=\"a.html\" target=\"side\">a</a><a href=\"b.html\">b</a>"
                  "<form action=\"get.cgi\"><input name=q><input type=submit></form>"
                  "<form></form>"
                  "<form method=post enctype=\"multipart/form-data\" action=\"up.cgi\" target=\"out\">"
                  "<input type=submit value=Up></form>"));
    settle();
    frame_data *f = ses()->top_frame;
    int32_t document = js_upcall_get_document_id(f);
    int count = -1;
    int32_t *links = js_upcall_get_links(f, document, &count);
    EXPECT_EQ(f->document->link_count, 5) << "two links, a field and two buttons";
    ASSERT_EQ(count, 2) << "the page's links are the two links";
    EXPECT_EQ(text(js_upcall_get_link_target(f, document, links[0])), "side");
    EXPECT_EQ(text(js_upcall_get_link_target(f, document, links[1])), "");
    EXPECT_EQ(text(js_upcall_get_link_target(f, document, (f->document->link_count << 8) | 3)), "(none)");
    mem_free(links);

    int32_t *forms = js_upcall_get_forms(f, document, &count);
    ASSERT_EQ(count, 2) << "a form without controls has no id";
    int32_t get = forms[0], post = forms[1];
    mem_free(forms);
    EXPECT_EQ(text(js_upcall_get_form_method(f, document, get)), "GET");
    EXPECT_EQ(text(js_upcall_get_form_encoding(f, document, get)), "application/x-www-form-urlencoded");
    EXPECT_EQ(text(js_upcall_get_form_target(f, document, get)), "(none)");
    EXPECT_EQ(text(js_upcall_get_form_method(f, document, post)), "POST");
    EXPECT_EQ(text(js_upcall_get_form_encoding(f, document, post)), "multipart/form-data");
    EXPECT_EQ(text(js_upcall_get_form_target(f, document, post)), "out");
    EXPECT_EQ(text(js_upcall_get_form_action(f, document, get)), "file://" + dir + "/dir/get.cgi");

    js_upcall_set_form_action(f, document, get, copy_text("next.cgi"));
    EXPECT_EQ(text(js_upcall_get_form_action(f, document, get)), "file://" + dir + "/dir/next.cgi");
    EXPECT_TRUE(f->document->no_cache);
    EXPECT_EQ(text(js_upcall_get_form_action(f, document, (12345 << 8) | 4)), "(none)");
}

// What a page's own code reads of its links, forms, anchors and address.
TEST_F(PageScripts, LinksFormsAnchorsAndTheAddressAsAPageReadsThem) {
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
    open_url(page("dir/reads.html", "<a name=top></a><a href=\"a.html\">a</a> <img src=\"pic.gif\" alt=pic> "
                                    "<a href=\"b.html?x=1\">b</a><form name=login><input name=user></form>"
                                    "<form><input name=c></form>"
                                    "<script>log = 1</script>"));
    settle();
    const std::string base = "file://" + dir + "/dir/";
    const struct {
        const char *expression, *value;
    } rows[] = {
        {"document.links.length", "2"},
        {"String(document.links[0])", "a.html"},
        {"'' + document.links[1]", "b.html?x=1"},
        {"document.forms[0].name", "login"},
        {"typeof document.forms[1].name", "undefined"},
        {"document.anchors.length + ' ' + document.anchors[0].name", "1 top"},
        {"document.title", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.expression);
        std::string v = global(r.expression);
        // Addresses are absolute.
        if (!std::strncmp(r.expression, "String", 6) || r.expression[0] == '\'') v = v.substr(base.size());
        EXPECT_EQ(v, r.value);
    }
    EXPECT_EQ(global("location.pathname"), dir + "/dir/reads.html") << "a file's path from its '/'";
}

// A variable the script declares is found before a form control of the
// same name; a name the script never declared still finds the control.
TEST_F(PageScripts, ADeclaredVariableHidesAControlOfTheSameName) {
    open_url(page("shadow.html", "<form name=f><input name=c value=field><input name=d value=dee></form>"
                                 "<script>var c = confirm('Sure?'); log = c + ' ' + d.value</script>"));
    settle();
    ASSERT_TRUE(dialog());
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_EQ(global("log"), "true dee");
    EXPECT_EQ(global("typeof c"), "boolean");
    EXPECT_EQ(global("var g = 5; function f() { var g = 1; return g } f() + ' ' + g"), "1 5")
        << "a function's var is its own";
}

// On a terminal of an 8-bit code page, a no-break space read back from the
// title, the status line or a field is the character again.
TEST_F(PageScripts, NoBreakSpacesReadBackFromAnEightBitTerminal) {
    find_or_add_terminal_profile("xterm")->charset = find_codepage("ISO-8859-1");
    open_url(page("nbsp.html", "<meta charset=utf-8><title>a&nbsp;b</title><form><input name=f></form><script>"
                               "window.status = 'e\\u00a0f'; window.defaultStatus = 'g\\u00a0h';"
                               "document.forms[0].f.value = 'c\\u00a0d'</script>"));
    settle();
    for (const char *read : {"document.title", "document.forms[0].f.value", "window.status", "window.defaultStatus"}) {
        SCOPED_TRACE(read);
        EXPECT_EQ(global((std::string(read) + ".charCodeAt(1) + ' ' + " + read + ".length").c_str()), "160 3");
    }
}

TEST_F(PageScripts, FormControlsAsScriptsReadAndChangeThem) {
    open_url(page("controls.html",
                  "<a name=\"one\"></a><a name=\"two\"></a>"
                  "<form action=\"x.cgi\"><input name=\"who\" value=\"Ann\"><input type=file name=f>"
                  "<input type=checkbox name=c checked><input type=radio name=r><input type=radio name=r>"
                  "<select name=s><option value=1>One<option value=2 selected>Two</select>"
                  "<input type=reset></form>"));
    settle();
    frame_data *f = ses()->top_frame;
    int32_t document = js_upcall_get_document_id(f);
    int count = 0;
    int32_t *anchors = js_upcall_get_anchors(f, document, &count);
    EXPECT_EQ(count, 2);
    if (anchors) mem_free(anchors);
    int32_t *forms = js_upcall_get_forms(f, document, &count);
    ASSERT_EQ(count, 1);
    int32_t form = forms[0];
    mem_free(forms);
    int32_t *elements = js_upcall_get_form_elements(f, document, form, &count);
    ASSERT_EQ(count, 6) << "the file field is left out";
    std::vector<int32_t> e(elements, elements + count);
    mem_free(elements);
    std::vector<int> types;
    for (int32_t id : e) types.push_back(jsint_type_of_id(id));
    EXPECT_EQ(types, (std::vector<int>{7, 10, 11, 11, 12, 14}));

    EXPECT_EQ(text(js_upcall_get_form_element_name(f, document, e[0])), "who");
    EXPECT_EQ(text(js_upcall_get_form_element_value(f, document, e[0])), "Ann");
    js_upcall_set_form_element_value(f, document, e[0], copy_text("Bob"));
    EXPECT_EQ(text(js_upcall_get_form_element_value(f, document, e[0])), "Bob");
    EXPECT_EQ(text(js_upcall_get_form_element_default_value(f, document, e[0])), "Ann");
    EXPECT_TRUE(has(screen(), "Bob")) << screen();

    EXPECT_EQ(js_upcall_get_checkbox_radio_checked(f, document, e[1]), 1);
    js_upcall_set_checkbox_radio_checked(f, document, e[1], 0);
    EXPECT_EQ(js_upcall_get_checkbox_radio_checked(f, document, e[1]), 0);
    EXPECT_EQ(js_upcall_get_checkbox_radio_default_checked(f, document, e[1]), 1);
    EXPECT_EQ(js_upcall_get_checkbox_radio_checked(f, document, e[0]), -1) << "a text field has no checked state";
    EXPECT_EQ(js_upcall_get_radio_length(f, document, e[2]), 2);

    EXPECT_EQ(js_upcall_get_select_length(f, document, e[4]), 2);
    EXPECT_EQ(js_upcall_get_select_index(f, document, e[4]), 1);
    select_option_info *options = js_upcall_get_select_options(f, document, e[4], &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(options[1].value, "2");
    EXPECT_EQ(options[1].selected, 1);
    for (int i = 0; i < count; i++) {
        mem_free(options[i].text);
        mem_free(options[i].value);
    }
    mem_free(options);

    // Clicking a checkbox toggles it; reset brings the defaults back.
    js_upcall_click(f, document, e[1]);
    EXPECT_EQ(js_upcall_get_checkbox_radio_checked(f, document, e[1]), 1);
    js_upcall_reset(f, document, form);
    EXPECT_EQ(text(js_upcall_get_form_element_value(f, document, e[0])), "Ann");
}

TEST_F(PageScripts, FocusMovesTheCursorAndSubmitWaitsForOnsubmit) {
    page("done.html?q=", "<p>sent away</p>");
    page("done.html?q=x", "<p>sent away</p>");
    open_url(page("focus.html", "<a href=\"a.html\">a</a><form action=\"done.html\" onsubmit=\"log = 's'\">"
                                "<input name=q onfocus=\"log = 'focused'\"></form><script>log = 0</script>"));
    settle();
    frame_data *f = ses()->top_frame;
    int32_t document = js_upcall_get_document_id(f);
    int count = 0;
    int32_t *ids = jsint_find_objects_by_name(f, document, "q", &count);
    ASSERT_EQ(count, 1);
    int32_t q = ids[0];
    mem_free(ids);
    EXPECT_EQ(f->vs->cursor_link, 0);
    js_upcall_focus(f, document, q);
    EXPECT_EQ(f->vs->cursor_link, 1);
    settle();
    EXPECT_EQ(global("log"), "focused");

    // A key handler set by a script lands on the control's link.
    js_upcall_set_form_element_event_handler(f, document, q, 91, copy_text("log = 'key'"));
    ASSERT_TRUE(f->document->links[1].event_handlers);
    EXPECT_STREQ(f->document->links[1].event_handlers->onkeydown, "log = 'key'");
    js_upcall_set_form_element_event_handler(f, document, q, 90, copy_text("ignored"));

    int32_t *forms = js_upcall_get_forms(f, document, &count);
    ASSERT_EQ(count, 1);
    int32_t form = forms[0];
    mem_free(forms);
    js_upcall_submit(f, document, form);
    settle();
    EXPECT_TRUE(has(screen(), "sent away")) << screen();
}

TEST_F(PageScripts, DocumentAllListsFormsThenControlsOncePerObject) {
    open_url(page("all.html", "<form name=\"f\" action=\"x\"><input name=a><input name=b><input type=file name=up>"
                              "</form><script>log = 1</script>"));
    settle();
    frame_data *f = ses()->top_frame;
    int count = -1;
    intptr_t *all = js_upcall_get_all(f, js_upcall_get_document_id(f), &count);
    ASSERT_EQ(count, 9) << "the form once, two controls, no file field";
    std::vector<std::string> seen;
    for (int i = 0; i < count; i += 3) {
        EXPECT_EQ(all[i], js_upcall_get_window_id(f));
        char *name = reinterpret_cast<char *>(all[i + 2]);
        seen.push_back(std::to_string(jsint_type_of_id(static_cast<int32_t>(all[i + 1]))) + ":" + (name ? name : ""));
        if (name) mem_free(name);
    }
    mem_free(all);
    EXPECT_EQ(seen, (std::vector<std::string>{"4:f", "7:a", "7:b"}));
}

TEST_F(PageScripts, ScriptFilesRunInPlaceAndMissingOnesAreSkipped) {
    page("lib.js", "log = log + 'file'");
    open_url(page("src.html", "<script>log = 'a'</script><script src=\"lib.js\">log = 'inline ignored'</script>"
                              "<script src=\"missing.js\"></script><script>log = log + 'z'</script>"));
    settle();
    EXPECT_EQ(global("log"), "afilez");
}

// The cursor moving between links runs the focus handlers of both; a field
// whose text was typed into runs onchange as it loses the cursor, a select
// when another option is chosen.
TEST_F(PageScripts, MovingTheCursorRunsFocusChangeAndMouseHandlers) {
    auto logged = [](const char *what) {
        return std::string("\"log = log + '") + what + " '\"";
    };
    std::string handlers_one = " onfocus=" + logged("f1") + " onblur=" + logged("b1") + " onmouseover=" +
                               logged("o1") + " onmouseout=" + logged("x1");
    open_url(page("focus_handlers.html",
                  "<script>log = ''</script><a href=\"a.html\"" + handlers_one + ">one</a><br><form>"
                  "<input name=q onfocus=" + logged("fq") + " onchange=" + logged("cq") + " onblur=" +
                      logged("bq") + "><br><select name=s onfocus=" + logged("fs") + " onchange=" + logged("cs") +
                      " onblur=" + logged("bs") + "><option>a<option>b</select></form>"));
    settle();
    frame_data *f = ses()->top_frame;
    ASSERT_EQ(f->document->link_count, 3);
    ASSERT_EQ(f->vs->cursor_link, 0);
    const struct {
        std::vector<int> keys;
        const char *log;
    } steps[] = {
        {{KBD_DOWN}, "b1 x1 fq "},
        {{'z'}, ""},
        {{KBD_DOWN}, "cq bq fs "},
        // The select's menu: the next option chosen.
        {{KBD_ENTER, KBD_DOWN, KBD_ENTER}, "cs "},
        {{KBD_ENTER, KBD_ENTER}, ""},
        {{KBD_UP}, "bs fq "},
        {{KBD_UP}, "bq f1 o1 "},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.log);
        navigate_to(ses(), "javascript:log = ''");
        settle();
        for (int key : step.keys) {
            pt.send_event(EV_KBD, key, 0);
            settle();
        }
        EXPECT_EQ(global("log"), step.log);
    }
}

// The idioms of the era's pages: link addresses, a select set by index, a
// title and a status text set while the page loads, and a button that
// writes a new page.
TEST_F(PageScripts, LinksSelectsTitleStatusAndAWrittenPage) {
    open_url(page("idioms.html",
                  "<html><head><title>Old title</title></head><body><a href=\"a.html#x\">one</a> "
                  "<a href=\"http://example.com/b?c\">two</a><form><select name=s><option value=1>a"
                  "<option value=2>b<option value=3>c</select><input type=button value=Rewrite onclick=\""
                  "document.open(); document.write('<title>Written</title><p>written ' + 'page</p>'); "
                  "document.write('<p>second line</p>'); document.close()\">"
                  "<input type=button value=Twice onclick=\"document.write('<p>first</p>'); document.close(); "
                  "document.write('<p>only the last</p>')\"></form>"
                  "<script>document.title = 'Script title'; window.status = 'status from script';"
                  "document.write('<p>written during load</p>');"
                  "log = document.links[0].href + ' ' + document.links[1].href + ' ' + document.links.length;"
                  "document.forms[0].s.selectedIndex = 2; document.forms[0].s.selectedIndex = 7;"
                  "log = log + ' ' + document.forms[0].s.selectedIndex</script>"
                  "<p>old text</p>"));
    settle();
    EXPECT_EQ(global("log"), "file://" + dir + "/a.html#x http://example.com/b?c 2 2");
    std::string s = screen();
    EXPECT_TRUE(has(s, "Script title")) << s;
    EXPECT_FALSE(has(s, "status from script")) << "the first link is current: its address shows\n" << s;
    EXPECT_TRUE(has(s, "a.html#x")) << s;
    EXPECT_TRUE(has(s, "[c]")) << s;
    EXPECT_TRUE(has(s, "written during load")) << s;

    frame_data *f = ses()->top_frame;
    f->vs->cursor_link = 3;
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    s = screen();
    EXPECT_TRUE(has(s, "written page")) << s;
    EXPECT_TRUE(has(s, "second line")) << s;
    EXPECT_FALSE(has(s, "old text")) << s;
    char buf[4096];
    EXPECT_EQ(std::string(current_page_url(ses(), buf, sizeof buf)), "file://" + dir + "/idioms.html");

    // A write after close starts another new page.
    reload_session(ses(), -1);
    settle();
    f = ses()->top_frame;
    f->vs->cursor_link = 4;
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    s = screen();
    EXPECT_TRUE(has(s, "only the last")) << s;
    EXPECT_FALSE(has(s, "first")) << s;
}

TEST_F(PageScripts, KeysRunThePagesKeyHandlersInTurnUntilOneSaysFalse) {
    open_url(page("keys.html", "<body onkeydown=\"log = log + 'd'\" onkeypress=\"log = log + 'p'\"><p>keys</p>"
                               "<script>log = ''</script>"));
    settle();
    pt.send_event(EV_KBD, 'x', 0);
    settle();
    EXPECT_EQ(global("log"), "dp");
    close_all_terminals();
    run_deferred_calls();

    open_url(page("refuse.html", "<body onkeydown=\"log = log + 'd'; false\" onkeypress=\"log = log + 'p'\">"
                                 "<script>log = ''</script>"));
    settle();
    pt.send_event(EV_KBD, 'x', 0);
    settle();
    EXPECT_EQ(global("log"), "d");
}

// A key handler sees the key as an event object; the keys that reach the
// menus, leave the frame or end the program are never given to a page,
// which therefore cannot lock the user in.
TEST_F(PageScripts, KeyHandlersSeeTheirKeyButNeverTheUsersOwnKeys) {
    const struct {
        int key, flags;
        const char *log;  // what the handler saw; "" for nothing
    } keys[] = {
        {'x', 0, "120 false false false"},
        {'X', KBD_SHIFT, "88 true false false"},
        {'R', KBD_CTRL, "82 false true false"},
        {KBD_ENTER, 0, "13 false false false"},
        {KBD_DOWN, KBD_ALT, "40 false false true"},
        {KBD_F1 + 1 - 5, 0, "116 false false false"},
        {KBD_PAGE_UP, 0, "33 false false false"},
        {-300, 0, ""},  // a key without a key code
        {KBD_TAB, 0, ""},
        {KBD_ESC, 0, ""},
        {KBD_F1 + 1 - 9, 0, ""},
        {KBD_F1 + 1 - 10, 0, ""},
        {KBD_CTRL_C, 0, ""},
        {'q', 0, ""},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        open_url(page("lock.html", "<body onkeydown=\"log = event.keyCode + ' ' + event.shiftKey + ' ' + "
                                   "event.ctrlKey + ' ' + event.altKey; false\"><p>locked?</p>"
                                   "<script>log = ''</script>"));
        settle();
        pt.send_event(EV_KBD, k.key, k.flags);
        settle();
        EXPECT_EQ(global("log"), k.log);
        // Escape, F9 and F10 open the menu, q and Ctrl-C ask about quitting.
        bool user_key = k.key == KBD_ESC || k.key == KBD_F1 + 1 - 9 || k.key == KBD_F1 + 1 - 10 ||
                        k.key == KBD_CTRL_C || k.key == 'q';
        window *top = top_window(pt.t);
        EXPECT_EQ(user_key, top && top->handler != session_window_handler) << screen();
        close_all_terminals();
        run_deferred_calls();
    }
    // In a text field q is a letter for its handler and the field.
    open_url(page("field.html", "<form><input name=t onkeydown=\" javascript:log = log + event.keyCode\"></form>"
                                "<script>log = ''</script>"));
    settle();
    ses()->top_frame->vs->cursor_link = 0;
    pt.send_event(EV_KBD, 'q', 0);
    settle();
    EXPECT_EQ(global("log"), "113");
    EXPECT_EQ(global("document.forms[0].t.value"), "q");
}

} // namespace

namespace {

// Scripts of a frameset see a frame only when it comes from the same
// scheme, host and port: another port of the same host is another site.
TEST_F(PageScripts, AFramesetReadsOnlyTheFramesOfItsOwnOrigin) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start()) << "nginx did not start";
    const std::string inner = "<html><head><title>inner</title></head><body><form>"
                              "<input type=hidden name=secret value=s3cret></form></body></html>";
    nginx.dir.write("root/same.html", inner);
    peers::scripted_server other({{{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + inner}}});
    nginx.dir.write("root/set.html", "<html><head><title>set</title><script>log = 1</script></head><frameset cols=\"50%,50%\">"
                                     "<frame name=near src=\"/same.html\"><frame name=far src=\"" +
                                         other.url("/other.html") + "\"></frameset></html>");
    open_url(nginx.url("/set.html"));
    run_loop([this] { add_timer(1, wait_for_frames, this); });
    frame_data *top = ses()->top_frame;
    ASSERT_EQ(list_size(top->subframes), 2);
    frame_data *near = static_cast<frame_data *>(top->subframes.next);
    frame_data *far = static_cast<frame_data *>(near->next);
    EXPECT_TRUE(jsint_same_host(top, near));
    EXPECT_FALSE(jsint_same_host(top, far));
    EXPECT_TRUE(jsint_same_host(far, far)) << "a frame always sees itself";
    EXPECT_EQ(global("frames[0].document.forms[0].elements[0].value"), "s3cret");
    EXPECT_EQ(global("frames[0].document.title"), "inner");
    EXPECT_NE(global("frames[1].document.forms[0].elements[0].value"), "s3cret");
    EXPECT_NE(global("frames[1].document.title"), "inner");
    // Whichever frame holds the cursor, a document's title is its own and a
    // frame's address is its own; another origin's frame gives neither.
    const struct {
        int active;  // the top frame's active subframe
        const char *expression, *value;
    } rows[] = {
        {1, "document.title", "set"},
        {0, "document.title", "set"},
        {1, "frames[0].document.title", "inner"},
        {1, "frames[0].location.href", "/same.html"},
        {1, "String(frames[0].location)", "/same.html"},
        {1, "frames[0].location.pathname", "/same.html"},
        {0, "location.pathname", "/set.html"},
        {1, "typeof frames[1].location.href", "undefined"},
        {1, "typeof frames[1].document.title", "undefined"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.expression);
        top->vs->active_subframe = r.active;
        std::string v = global(r.expression);
        if (v.rfind("http://", 0) == 0) v = v.substr(nginx.url("").size());
        EXPECT_EQ(v, r.value);
    }
    // A frame's location given a URL loads it into that frame only.
    nginx.dir.write("root/other.html", "<html><head><title>other</title></head><body><p>in the frame</p></body></html>");
    javascript_manual_confirmation = 0;
    top->vs->active_subframe = 0;
    navigate_to(ses(), "javascript:parent.frames[0].location.href = 'other.html'");
    settle_tree();
    EXPECT_FALSE(dialog());
    ASSERT_EQ(ses()->top_frame, top) << "the frameset stays";
    near = static_cast<frame_data *>(top->subframes.next);
    ASSERT_TRUE(near->loc && near->loc->url);
    EXPECT_EQ(std::string(near->loc->url), nginx.url("/other.html"));
    EXPECT_EQ(global("frames[0].document.title"), "other");
    int count = -1;
    int32_t *ids = jsint_find_objects_by_name(top, js_upcall_get_document_id(top), "far", &count);
    EXPECT_EQ(count, 0) << "the other origin's frame is not found by name";
    if (ids) mem_free(ids);
    ids = jsint_find_objects_by_name(top, js_upcall_get_document_id(top), "near", &count);
    EXPECT_EQ(count, 1);
    if (ids) mem_free(ids);
    // The other site's frame reads nothing of the window's top page, but may
    // send the whole window elsewhere.
    top->vs->active_subframe = 1;
    navigate_to(ses(), "javascript:seen = typeof top.location.href");
    settle_tree();
    EXPECT_EQ(global("seen", far), "undefined");
    navigate_to(ses(), ("javascript:top.location.href = '" + nginx.url("/other.html") + "'").c_str());
    settle_tree();
    EXPECT_FALSE(dialog());
    ASSERT_TRUE(ses()->top_frame->loc && ses()->top_frame->loc->url);
    EXPECT_EQ(std::string(ses()->top_frame->loc->url), nginx.url("/other.html"));
    EXPECT_TRUE(list_empty(ses()->top_frame->subframes)) << "the frameset is gone";
    close_all_terminals();
    run_deferred_calls();

    // Files of the local disk have no host: each is a site of its own.
    page("a.html", inner);
    open_url(page("local.html", "<frameset cols=\"*\"><frame src=\"a.html\"></frameset>"));
    run_loop([this] { add_timer(1, wait_for_frames, this); });
    top = ses()->top_frame;
    ASSERT_EQ(list_size(top->subframes), 1);
    EXPECT_FALSE(jsint_same_host(top, static_cast<frame_data *>(top->subframes.next)));
    EXPECT_NE(global("frames[0].document.title"), "inner");
}

} // namespace

namespace {

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine's debug record of a broken script: in the configuration
// directory, private, never through a link, and without the page's password.
TEST_F(PageScripts, TheDebugRecordIsPrivateAndKeepsNoPassword) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start()) << "nginx did not start";
    nginx.dir.write("root/p.html", "<p>page</p><script>log = 1</script>");
    char *saved_config_dir = config_dir;
    std::string config = dir + "/config/";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    config_dir = copy_text(config.c_str());
    open_url("http://bob:hunter2@127.0.0.1:" + std::to_string(nginx.http_port) + "/p.html");
    settle();
    ASSERT_TRUE(context());
    script_debug_record("broken step", context());
    std::string record = config + "zivra_debug.err";
    struct stat st;
    ASSERT_EQ(stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = file_text(record);
    EXPECT_TRUE(has(text, "broken step")) << text;
    EXPECT_TRUE(has(text, "http://bob@127.0.0.1:")) << text;
    EXPECT_FALSE(has(text, "hunter2")) << text;
    EXPECT_NE(access("zivra_debug.err", F_OK), 0) << "nothing lands in the current directory";

    // A link planted at the name is not written through.
    ASSERT_EQ(unlink(record.c_str()), 0);
    std::ofstream(dir + "/other") << "untouched";
    ASSERT_EQ(symlink((dir + "/other").c_str(), record.c_str()), 0);
    script_debug_record("broken step", context());
    EXPECT_EQ(file_text(dir + "/other"), "untouched");
    mem_free(config_dir);
    config_dir = saved_config_dir;
}

} // namespace

namespace {

TEST_F(PageScripts, ARemoteFramesetLoadsNoLocalFileIntoItsFrames) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start()) << "nginx did not start";
    std::string secret = page("secret.html", "<p>local secret</p>");
    std::string frames =
        "<frameset cols=\"50%,50%\"><frame src=\"" + secret + "\"><frame src=\"near.html\"></frameset>";
    nginx.dir.write("root/set.html", frames);
    nginx.dir.write("root/near.html", "<p>remote frame</p>");
    page("near.html", "<p>local frame</p>");
    const struct {
        std::string url;
        bool secret_shown;
        const char *other;
    } cases[] = {
        {nginx.url("/set.html"), false, "remote frame"},
        {page("set.html", frames), true, "local frame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        open_url(c.url);
        run_loop([this] { add_timer(1, wait_for_frames, this); });
        frame_data *top = ses()->top_frame;
        ASSERT_EQ(list_size(top->subframes), 2);
        frame_data *local = static_cast<frame_data *>(top->subframes.next);
        EXPECT_EQ(local->loading_request != nullptr, c.secret_shown);
        EXPECT_EQ(has(screen(), "local secret"), c.secret_shown) << screen();
        EXPECT_TRUE(has(screen(), c.other)) << screen();
        close_all_terminals();
        run_deferred_calls();
    }
    // Nor its other parts: a script file from the disk is skipped.
    std::string lib = page("lib.js", "log = log + 'file'");
    std::string scripts =
        "<script>log = 'a'</script><script src=\"" + lib + "\"></script><script>log = log + 'z'</script>";
    nginx.dir.write("root/scripts.html", scripts);
    open_url(nginx.url("/scripts.html"));
    settle();
    EXPECT_EQ(global("log"), "az");
    close_all_terminals();
    run_deferred_calls();
    open_url(page("scripts.html", scripts));
    settle();
    EXPECT_EQ(global("log"), "afilez");
}

} // namespace
