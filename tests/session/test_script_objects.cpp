// Scripts acting on the browser's objects of a real page, on a piped
// terminal and the real event loop: members are read afresh from the
// browser, objects are built on every read, methods and assignments reach
// the page, and requests wait for the browser's dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "core/translations.h"
#include "html/forms.h"
#include "net/content_types.h"
#include "format/formatted_document.h"
#include "script/builtin_browser_upcalls.h"
#include "script/frame_scripts.h"
#include "script/interpreter.h"
#include "script/script_bindings.h"
#include "script/script_context.h"
#include "script/script_prompt_history.h"
#include "script/script_run.h"
#include "script/script_values.h"
#include "script/upcalls_status.h"
#include "html/event_handlers.h"
#include "session/frames.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/session/live_page_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

const char page_source[] =
    "<html><head><title>Home</title></head><body><a href=\"next.html\">next</a>"
    "<form name=\"f\" action=\"go.cgi\"><input name=\"t\" value=\"first\"><textarea name=\"ta\">words</textarea>"
    "<input type=checkbox name=\"c\" checked><select name=\"s\"><option value=\"1\">One"
    "<option value=\"2\" selected>Two</select><input type=reset name=\"b\" value=\"Undo\"></form>"
    "<form name=\"g\" action=\"sent.html\"><input type=hidden name=\"h\" value=\"1\"></form>"
    "<p>end of page</p><script>log = 'loaded'</script></body></html>";

class ScriptObjects : public LivePageTest {
  protected:
    void SetUp() override {
        LivePageTest::SetUp();
        page("next.html", "<p>the next page</p>");
        open_url(page("page.html", page_source));
        settle();
        ASSERT_EQ(read("log"), "loaded");
    }
    // A new terminal on the page, the old one closed; loaded and run.
    void reopen(const std::string &u) {
        close_all_terminals();
        run_deferred_calls();
        open_url(u);
        settle();
    }
    frame_data *frame() { return ses()->top_frame; }
    script_context *context() { return ses() ? frame_script_context(frame()) : nullptr; }
    // Runs code in the page as a "javascript:" URL does, until it is done or
    // waits in a dialog.
    void run(const std::string &code) {
        navigate_to(ses(), ("javascript:" + code).c_str());
        settle();
    }
    static void no_completion(frame_data *) {}
    // The value of an expression in the page's script state, as text;
    // "aborted" when the engine stopped on an error.
    std::string read(const std::string &expression) {
        script_context *c = context();
        if (!c) return "(no script state)";
        run_script_code(c, expression.c_str(), static_cast<int>(expression.size()), no_completion);
        kill_context_timers(c);
        result_flag = 0;
        for (int i = 0; i < 100000 && !c->aborted; i++) {
            if (result_flag && !c->current_node && !c->control_stack) break;
            interpreter_step(c);
        }
        if (c->aborted) return "aborted";
        js_value *v = pop_value(c);
        c->running = 0;
        if (!v) return "(nothing)";
        if (v->tag == JS_VARREF) deref_variable(reinterpret_cast<js_variable *>(v->word0), v, c);
        char *text = value_to_string(v, c);
        std::string out = text;
        js_mem_free(text);
        return out;
    }
    std::string url_of(const std::string &name) const { return "file://" + dir + "/" + name; }
    // The text with its "@" standing for the page's folder.
    std::string in_folder(std::string text) const {
        if (size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir);
        return text;
    }
};

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// A text an upcall handed back, freed; "(none)" for none.
std::string text(char *t) {
    std::string out = t ? t : "(none)";
    if (t) mem_free(t);
    return out;
}

struct read_case {
    const char *expression, *value;  // "@" in the value stands for the page's folder
};

TEST_F(ScriptObjects, MembersAreTheBrowsersValuesOfTheMoment) {
    static const read_case cases[] = {
        {"document.title", "Home"},
        {"navigator.appName", "Zivra"},
        {"location.href", "file://@/page.html"},
        {"location.hash", ""},
        {"'page.html' + location.search + location.hash", "page.html"},
        {"history.length", "1"},
        {"document.links.length", "1"},
        {"document.images.length", "0"},
        {"document.forms.length", "2"},
        {"document.forms[0].action", "file://@/go.cgi"},
        {"document.forms[0].elements.length", "5"},
        {"document.forms[0].elements[0].value", "first"},
        {"document.forms[0].elements[0].defaultValue", "first"},
        {"document.f.t.name", "t"},
        {"document.forms[0].elements[0].type", "text"},
        {"document.forms[0].elements[1].type", "textarray"},
        {"document.forms[0].elements[1].value", "words"},
        {"document.forms[0].elements[2].checked", "true"},
        {"document.forms[0].elements[3].length", "2"},
        {"document.forms[0].elements[3].selectedIndex", "1"},
        {"document.forms[0].elements[4].type", "reset"},
        {"document.forms[1].elements[0].type", "hidden"},
        {"document.g.h.value", "1"},
    };
    for (const read_case &c : cases) EXPECT_EQ(read(c.expression), in_folder(c.value)) << c.expression;
    // A control kept in a variable reads what the user typed since.
    ASSERT_EQ(read("v = document.forms[0].elements[0]; v.value"), "first");
    frame()->vs->cursor_link = 1;
    pt.send_event(EV_KBD, 'X', 0);
    settle();
    EXPECT_EQ(read("v.value"), "firstX");
    EXPECT_EQ(read("v.defaultValue"), "first");
}

// (The page's own names, f, g, t, s, h, stand for its forms and controls.)
TEST_F(ScriptObjects, EachReadBuildsANewObject) {
    static const read_case cases[] = {
        {"form = document.forms[0]; form.mark = 1; document.forms[0].mark", "undefined"},
        {"form.mark", "1"},
        {"named = document.f; named.mark = 2; named.mark + '' + document.f.mark", "2undefined"},
        {"field = document.forms[0].elements[0]; field.mark = 3; document.forms[0].elements[0].mark", "undefined"},
        {"field.mark", "3"},
        {"list = document.forms; list.mark = 4; list.mark + '' + document.forms.mark", "4undefined"},
        // The browser's names hold no NUL: a name asked for ends at one.
        {"document['f\\x00x'].action == document.f.action", "true"},
        {"document['f'].action == document.f.action", "true"},
        {"document['g\\x00x'].h.value + document['g'].h['value\\x00']", "1undefined"},
    };
    for (const read_case &c : cases) EXPECT_EQ(read(c.expression), c.value) << c.expression;
}

TEST_F(ScriptObjects, OptionsDocumentAllAndWindows) {
    static const read_case cases[] = {
        {"document.forms[0].elements[3].options.length", "2"},
        {"document.forms[0].elements[3].options[1].text", "Two"},
        {"document.forms[0].elements[3].options[0].value", "1"},
        {"document.forms[0].elements[3].options[0].selected", "false"},
        {"document.forms[0].elements[3].options[1].selected", "true"},
        // Every form, then every control, also by name.
        {"document.all.length", "8"},
        {"document.all.f.action", "file://@/go.cgi"},
        {"document.all.t.value", "first"},
        {"document.all[2].name", "t"},
        {"document.all[1].action", "file://@/sent.html"},
        // A window without frames is its own parent, top and self.
        {"frames.length", "0"},
        {"top.document.title", "Home"},
        {"parent.document.forms.length", "2"},
        {"p = parent; p.self.mark = 5; p.window.mark", "5"},
    };
    for (const read_case &c : cases) EXPECT_EQ(read(c.expression), in_folder(c.value)) << c.expression;
}

TEST_F(ScriptObjects, MethodsActOnThePageAtOnce) {
    EXPECT_EQ(read("document.forms[0].elements[0].focus(); 1"), "1");
    EXPECT_EQ(frame()->vs->cursor_link, 1) << "focus moves the cursor to the field";
    EXPECT_EQ(read("document.forms[0].elements[2].click(); document.forms[0].elements[2].checked"), "false");
    EXPECT_EQ(read("document.forms[0].elements[0].value = 'changed'; document.forms[0].elements[4].click(); "
                   "document.forms[0].elements[0].value + document.forms[0].elements[2].checked"),
              "firsttrue")
        << "the reset button brings the defaults back";
    EXPECT_EQ(read("document.forms[0].elements[2].click(); document.forms[0].reset(); "
                   "document.forms[0].elements[2].checked"),
              "true");
    EXPECT_EQ(read("document.open(); document.close(); navigator.javaEnabled()"), "false");
    EXPECT_EQ(read("document.forms[0].elements[0].select()"), "undefined");

    // Writing from a script of the page lands behind it, the first argument only.
    reopen(page("write.html", "<p>A</p><script>document.write('<p>B', 'lost'); document.writeln('C</p>')"
                              "</script><p>D</p>"));
    std::string s = screen();
    EXPECT_TRUE(has(s, "BC")) << s;
    EXPECT_FALSE(has(s, "lost")) << s;
    EXPECT_LT(s.find("BC"), s.find("D")) << s;

    page("sent.html?h=1", "the form was sent");
    reopen(url_of("page.html"));
    run("document.forms[1].submit()");
    EXPECT_TRUE(has(screen(), "the form was sent")) << screen();
}

TEST_F(ScriptObjects, AssignmentsReachTheBrowser) {
    EXPECT_EQ(read("document.title = 'T'; document.title"), "T");
    EXPECT_EQ(text(js_upcall_get_title(frame())), "T");
    // On a link the status line keeps the link's address; elsewhere it
    // shows what the script wrote.
    read("status = 'http://www.bank.example/'");
    std::string s = screen();
    EXPECT_FALSE(has(s, "bank")) << s;
    EXPECT_EQ(read("status"), "http://www.bank.example/");
    frame()->vs->cursor_link = 1;
    read("status = 'busy now'");
    s = screen();
    EXPECT_TRUE(has(s.substr(s.size() - 71), "busy now")) << s;
    read("defaultStatus = 'idle'");
    EXPECT_EQ(text(js_upcall_get_default_status(frame())), "idle");
    read("document.forms[0].action = 'x.cgi'");
    EXPECT_EQ(read("document.forms[0].action"), "file://" + dir + "/x.cgi");
    read("document.forms[0].elements[0].value = 5");
    EXPECT_TRUE(has(screen(), "5____")) << screen();
    EXPECT_EQ(read("document.forms[0].elements[0].name = 'n'; document.f.n.value"), "5");
    EXPECT_EQ(read("document.f.n.name = 'm\\x00junk'; document.f.m.name"), "m");
    EXPECT_EQ(read("document.forms[0].elements[2].checked = 0; document.forms[0].elements[2].checked"), "false");
    EXPECT_EQ(read("document.forms[0].elements[2].defaultChecked = ''; document.forms[0].elements[2].defaultChecked"),
              "false");
    read("document.forms[0].elements[0].onkeydown = 'log = 1'");
    read("function press(e) { return 1 } document.forms[0].elements[0].onkeyup = press");
    event_handlers *handlers = frame()->document->links[1].event_handlers;
    ASSERT_TRUE(handlers);
    EXPECT_STREQ(handlers->onkeydown, "log = 1");
    EXPECT_STREQ(handlers->onkeyup, "press(event)");
    EXPECT_EQ(read("document.cookie = 'a=1'; document.cookie"), "") << "a page of no host keeps no cookie";

    // An object is converted as the engine converts it anywhere, and stays.
    std::string math_text = read("'' + Math");
    EXPECT_EQ(read("document.title = Math; Math.PI"), "3.141592653589793");
    EXPECT_EQ(text(js_upcall_get_title(frame())), math_text);
    // What the browser does not take is ignored.
    EXPECT_EQ(read("document.bgColor = 255; document.bgColor"), "255");
    EXPECT_EQ(read("Math.PI = 3; Math.PI"), "3.141592653589793");
    EXPECT_EQ(read("window.name = 'w'; navigator.userAgent = 'x'; 'abc'.length = 1; 9"), "9");
    EXPECT_NE(read("navigator.userAgent"), "x");
}

struct request_case {
    const char *code;
    const char *shows;  // a text of the dialog asked, or null for none
    int key;            // the answer
    const char *after;  // log afterwards; null: the script was ended
};

// Each request stops the script until the browser has the answer, which
// the script then goes on with.
TEST_F(ScriptObjects, RequestsWaitForTheBrowser) {
    static const request_case cases[] = {
        {"alert('hi'); log = 'went on'", "hi", KBD_ENTER, "went on"},
        {"log = confirm('sure?')", "sure?", KBD_ENTER, "true"},
        {"log = confirm('sure?')", "sure?", KBD_ESC, "false"},
        {"log = prompt('name', 'bob')", "bob", KBD_ENTER, "bob"},
        {"log = prompt('name')", "name", KBD_ESC, "null"},
        {"location.href = 'next.html'; log = 'stayed'", "Go to URL", KBD_ESC, "stayed"},
        {"location = 'next.html'; log = 'stayed'", "Go to URL", KBD_ESC, "stayed"},
        {"location.replace('next.html'); log = 'stayed'", "Go to URL", KBD_ESC, "stayed"},
        {"open('next.html'); log = 'stayed'", "Go to URL", KBD_ESC, "stayed"},
        // No step or no such page in the history: nothing to ask.
        {"history.back(); log = 'went on'", nullptr, 0, "went on"},
        {"history.go(0); log = 'went on'", nullptr, 0, "went on"},
        {"history.go('next.html'); log = 'went on'", nullptr, 0, "went on"},
    };
    for (const request_case &c : cases) {
        SCOPED_TRACE(c.code);
        reopen(url_of("page.html"));
        run(c.code);
        if (c.shows) {
            ASSERT_TRUE(dialog());
            EXPECT_TRUE(has(screen(), c.shows)) << screen();
            EXPECT_TRUE(script_busy(frame())) << "the script waits";
            pt.send_event(EV_KBD, c.key, 0);
            settle();
        }
        EXPECT_FALSE(dialog()) << screen();
        if (c.after) {
            EXPECT_EQ(read("log"), c.after);
        } else {
            EXPECT_FALSE(context());
        }
    }
    // Allowed, the new page is loaded; a window closed is gone.
    run("location = 'next.html'");
    ASSERT_TRUE(dialog());
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_TRUE(has(screen(), "the next page")) << screen();
    reopen(url_of("page.html"));
    run("close()");
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(has(screen(), "close")) << screen();
    pt.send_event(EV_KBD, KBD_ENTER, 0);
    settle();
    EXPECT_FALSE(pt.alive());
}

// With every conversion off, what cannot be done stops the script with an
// error the user is shown.
TEST_F(ScriptObjects, StrictModeStopsOnWhatCannotBeDone) {
    enable_all_conversions = 0;
    verbose_javascript_errors = 1;
    static const struct {
        const char *code, *shows;
    } cases[] = {
        {"navigator.userAgent = 'x'", "set_var_value doesn't work yet"},
        {"'abc'.length = 1", "You're trying to assign internal properties!!"},
        {"v = document.images[0].name", "Calling strange method/property of non-object"},
        {"v = frames[0].status", "Calling strange method/property of non-object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        reopen(url_of("page.html"));
        run(std::string(c.code) + "; log = 'went on'");
        ASSERT_TRUE(dialog());
        std::string s = screen();
        EXPECT_TRUE(has(s, "Javascript error")) << s;
        EXPECT_TRUE(has(s, c.shows)) << s;
        pt.send_event(EV_KBD, KBD_ENTER, 0);
        settle();
        EXPECT_EQ(read("log"), "aborted") << "the script's state stays stopped";
    }
    verbose_javascript_errors = 0;
}

} // namespace
