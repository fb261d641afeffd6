// Scripts acting on the browser's objects: members read afresh from the
// browser, objects built on every read, methods and assignments that reach
// the browser at once or wait for it.  The browser side is the recording
// double of browser_double.cpp.
#include "script/builtin_objects.h"
#include "tests/script/browser_double.h"
#include "tests/script/builtin_fixture.h"

// Ids as the browser spells them: (number << 8) | type.
constexpr int32_t form_id = (1 << 8) | 4, text_id = (1 << 8) | 7, textarea_id = (2 << 8) | 9,
                  checkbox_id = (3 << 8) | 10, select_id = (4 << 8) | 12, image_id = (1 << 8) | 6,
                  button_id = (5 << 8) | 16, window_id = (3 << 8) | 2;

// Gives each case a small page in document 1: one form with five elements, one image and one
// subframe. A case adds its answers to the double, runs script text with evaluate and then checks
// three things: the result as "tag:text", the log through called or calls, and a request left
// waiting in the context through pending.
class BrowserObjectTest : public BuiltinTest {
  protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        browser.reset();
        // Where the browser's real side is linked, it answers instead of the
        // double, and these cases, written for the double, do not apply.
        // The page-writing upcall lives with the frames' run queues, which
        // the engine always links once they exist: when it does not reach
        // the double, neither do the others.
        js_upcall_document_write(nullptr, "", 0);
        // An empty log means that the probe above went to another definition. The skip leaves
        // SetUp at once and the test body does not run, but TearDown still does.
        if (browser.calls.empty()) GTEST_SKIP() << "the browser's real side answers upcalls";
        // Removes the probe's own entry, which would otherwise stand first in the log of every
        // case.
        browser.reset();
        browser.reset();
        browser.ids["get_forms"] = {form_id};
        // The order fixes the indexes used in the scripts: elements[0] is the text field 263, [1]
        // the text area 521, [2] the checkbox 778, [3] the select 1036 and [4] the button 1296. A
        // new element belongs at the end, or the expected entries shift.
        browser.ids["get_form_elements"] = {text_id, textarea_id, checkbox_id, select_id, button_id};
        browser.ids["get_images"] = {image_id};
        browser.ids["get_subframes"] = {window_id};
    }
    // The base class frees the context and checks for leaks first; the double is emptied last, so
    // nothing prepared here is left for the next test.
    void TearDown() override {
        BuiltinTest::TearDown();
        browser.reset();
    }

    // Compares whole entries and ignores their order, their number and any other calls in between.
    // Use calls where extra calls should fail the test.
    bool called(const std::string &call) const {
        for (const std::string &c : browser.calls)
            if (c == call) return true;
        return false;
    }
    // Joins the log in call order with a semicolon after each entry, also the last, so one
    // comparison covers order, number and arguments.
    std::string calls() const {
        std::string all;
        for (const std::string &c : browser.calls) all += c + ";";
        return all;
    }
    // A timer of -1 means that no request is waiting, and the record is then not looked at. The
    // pointer comes from the current context, so it has to be asked for again after fresh_context.
    const upcall_record *pending() const {
        return context->upcall_timer == -1 ? nullptr : static_cast<const upcall_record *>(context->upcall_record);
    }
    // Reads a record's word as a text without taking it over; 0 gives "(none)", the same spelling
    // the double uses for a missing text.
    static std::string text_word(intptr_t word) { return word ? reinterpret_cast<const char *>(word) : "(none)"; }
};

TEST_F(BrowserObjectTest, MembersAskTheBrowserOnEveryRead) {
    browser.texts = {{"get_title", "Home"},        {"get_location_hash", "#top"}, {"get_appname", "Zivra"},
                     {"get_status", "ready"},      {"get_form_action", "/go"},    {"get_form_element_value", "typed"},
                     {"get_image_alt", "a cat"},   {"get_form_element_default_value", "first"}};
    // The checkbox is set to -1 on purpose: the script must see true for it, not just for 1.
    browser.numbers = {{"get_image_width", 40}, {"get_image_hspace", 3}, {"get_select_length", 2},
                       {"get_history_length", 4}, {"get_checkbox_radio_checked", -1}};
    struct read_case {
        const char *script, *value, *call;
    };
    // Some members have no upcall of their own. For type and lowsrc the expected call is the one
    // that fetched the list on the way to the object.
    static const read_case cases[] = {
        {"document.title", "5:Home", "get_title()"},
        {"location.hash", "5:#top", "get_location_hash()"},
        {"navigator.appName", "5:Zivra", "get_appname()"},
        {"status", "5:ready", "get_status()"},
        {"document.referer", "0:undefined", "get_referrer()"},
        {"history.length", "1:4", "get_history_length()"},
        {"document.forms.length", "1:1", "get_forms(1)"},
        {"document.forms[0].action", "5:/go", "get_form_action(1,260)"},
        {"document.forms[0].elements.length", "1:5", "get_form_elements(1,260)"},
        {"document.forms[0].elements[0].value", "5:typed", "get_form_element_value(1,263)"},
        {"document.forms[0].elements[0].defaultValue", "5:first", "get_form_element_default_value(1,263)"},
        {"document.forms[0].elements[0].type", "5:text", "get_form_elements(1,260)"},
        {"document.forms[0].elements[1].type", "5:textarray", "get_form_elements(1,260)"},
        {"document.forms[0].elements[2].checked", "4:true", "get_checkbox_radio_checked(1,778)"},
        {"document.forms[0].elements[3].length", "1:2", "get_select_length(1,1036)"},
        {"document.images[0].width", "1:40", "get_image_width(1,262)"},
        {"document.images[0].hspace", "1:3", "get_image_hspace(1,262)"},
        {"document.images[0].alt", "5:a cat", "get_image_alt(1,262)"},
        {"document.links.length", "1:0", "get_links(1)"},
        {"document.images[0].lowsrc", "0:undefined", "get_images(1)"},
    };
    for (const read_case &c : cases) {
        // Without this a call logged by an earlier case could satisfy a later one.
        browser.calls.clear();
        EXPECT_EQ(evaluate(c.script), c.value) << c.script;
        EXPECT_TRUE(called(c.call)) << c.script << ": " << calls();
    }
    browser.calls.clear();
    evaluate("document.title + document.title");
    // The whole log is compared here: two reads in one expression must ask twice, with nothing
    // remembered in between.
    EXPECT_EQ(calls(), "get_title();get_title();");
}

TEST_F(BrowserObjectTest, EachReadBuildsANewObject) {
    // The mark goes onto the object held by f, while the second document.forms[0] is another
    // object built for the same form and has no such member.
    EXPECT_EQ(evaluate("f = document.forms[0]; f.mark = 1; document.forms[0].mark"), "0:undefined");
    // The counterpart: reading through the same variable keeps the object, so the mark is found.
    EXPECT_EQ(evaluate("g = document.forms[0]; g.mark = 1; g.mark"), "1:1");
}

TEST_F(BrowserObjectTest, OptionsAreReadFromTheSelectEachTime) {
    browser.options = {{0, 0, "One", "1"}, {1, 1, "Two", "2"}};
    EXPECT_EQ(evaluate("document.forms[0].elements[3].options.length"), "1:2");
    EXPECT_EQ(evaluate("document.forms[0].elements[3].options[1].text"), "5:Two");
    EXPECT_EQ(evaluate("document.forms[0].elements[3].options[0].value"), "5:1");
    EXPECT_EQ(evaluate("document.forms[0].elements[3].options[1].selected"), "4:true");
    // The variable o is kept in the context and is used again by the evaluate call further down.
    EXPECT_EQ(evaluate("o = document.forms[0].elements[3].options[1]; o.text"), "5:Two");
    // The select lost an option since the option object was made.
    browser.options.pop_back();
    // The object o stands for index 1, and with one option left that index is gone. The read goes
    // to the current list, so it gives undefined and not the remembered "Two".
    EXPECT_EQ(evaluate("o.text"), "0:undefined");
}

TEST_F(BrowserObjectTest, AllListsEveryObjectAlsoByName) {
    // Each entry is window, id and name. The image has no name and can be reached by index alone;
    // the last entry is a window, which serves as its own window.
    browser.all = {{2, form_id, "f"}, {2, image_id, ""}, {window_id, window_id, "sub"}};
    EXPECT_EQ(evaluate("document.all.length"), "1:3");
    EXPECT_EQ(evaluate("document.all.f.action"), "0:undefined");
    // The value is undefined because no action is set; what counts is the 2, which comes from the
    // entry's window word and not from the page's own document 1.
    EXPECT_TRUE(called("get_form_action(2,260)")) << calls();
    EXPECT_EQ(evaluate("document.all[1].width"), "1:-1");
    EXPECT_TRUE(called("get_image_width(2,262)")) << calls();
    browser.texts["get_title"] = "inner";
    // The double gives the same title to every frame, so this shows that the named entry behaves
    // as a window with a document, not which frame was asked.
    EXPECT_EQ(evaluate("document.all.sub.document.title"), "5:inner");
}

TEST_F(BrowserObjectTest, RelativeWindowsFallBackToTheirOwnId) {
    browser.numbers["get_parent"] = window_id;
    browser.ids["get_subframes"] = {window_id};
    evaluate("parent.status");
    EXPECT_TRUE(called("get_parent(2)")) << calls();
    EXPECT_EQ(evaluate("frames.length"), "1:1");
    // A window taken from frames has the dialogs, its parent does not.
    browser.calls.clear();
    evaluate("frames[0].parent.status");
    // The id is now 770, that of frames[0], and not 2 as in the first read: a window asks for its
    // parent with its own id.
    EXPECT_TRUE(called("get_parent(770)")) << calls();
    browser.numbers.erase("get_parent");
    // With the answer erased the double gives -1 and parent falls back to the window itself. The
    // mark set through self must be visible through window, so both have to lead to the same
    // object.
    EXPECT_EQ(evaluate("p = parent; p.self.mark = 5; p.window.mark"), "1:5");
}

TEST_F(BrowserObjectTest, DirectMethodsReachTheBrowserAndGoOn) {
    struct method_case {
        const char *script, *call;
    };
    // Each script ends in 1, so the result "1:1" shows that it went on after the call instead of
    // stopping to wait for the browser.
    static const method_case cases[] = {
        {"document.write('ab', 'c'); 1", "document_write(ab)"},
        {"document.write(); 1", "document_write(undefined)"},
        {"document.writeln('x'); 1", "document_write(x\r)"},
        {"document.clear(); 1", "document_clear()"},
        {"document.forms[0].elements[0].focus(); 1", "focus(1,263)"},
        {"document.forms[0].elements[1].blur(); 1", "blur(1,521)"},
        {"document.forms[0].elements[2].click(); 1", "click(1,778)"},
        {"document.forms[0].elements[4].click(); 1", "click(1,1296)"},
        {"document.forms[0].submit(); 1", "submit(1,260)"},
        {"document.forms[0].reset(); 1", "reset(1,260)"},
    };
    for (const method_case &c : cases) {
        browser.calls.clear();
        EXPECT_EQ(evaluate(c.script), "1:1") << c.script;
        EXPECT_TRUE(called(c.call)) << c.script << ": " << calls();
        // A direct method must leave no request behind, or the script would be held up.
        EXPECT_EQ(pending(), nullptr);
    }
    EXPECT_EQ(evaluate("document.open(); document.close(); navigator.javaEnabled()"), "4:false");
    EXPECT_EQ(evaluate("document.forms[0].elements[0].select()"), "0:undefined");
}

TEST_F(BrowserObjectTest, RequestsWaitForTheBrowser) {
    struct request_case {
        const char *script;
        int kind;
        intptr_t second;
        const char *text;  // the third word's text; null: the second word's
    };
    // For history, a whole number, also one written as text, becomes the distance in the second
    // word: '-2' gives -2. Other input goes on as text with distance 0, so 1.5 arrives as "1.5"
    // and 'x.html' unchanged.
    static const request_case cases[] = {
        {"alert()", 2, 0, nullptr},
        {"confirm('sure?')", 2, 0, nullptr},
        {"prompt('name')", 4, 0, ""},
        {"prompt('name', 'bob')", 4, 0, "bob"},
        {"open()", 3, 1, "undefined"},
        {"location.replace('a.html')", 3, 0, "a.html"},
        {"history.back()", 3, -1, "(none)"},
        {"history.forward()", 3, 1, "(none)"},
        {"history.go(0 - 2)", 3, -2, "(none)"},
        {"history.go('-2')", 3, -2, "(none)"},
        {"history.go('x.html')", 3, 0, "x.html"},
        {"history.go(1.5)", 3, 0, "1.5"},
        {"location.href = 'b.html'", 3, 0, "b.html"},
        {"location = 'c.html'", 3, 0, "c.html"},
        {"close()", 1, 0, nullptr},
        {"frames[0].alert('hi')", 2, 0, nullptr},
    };
    for (const request_case &c : cases) {
        // A waiting request and the raised interrupt belong to the script that caused them. A new
        // context with the interrupt cleared lets each case start from nothing.
        fresh_context();
        evaluate(c.script);
        const upcall_record *record = pending();
        ASSERT_NE(record, nullptr) << c.script;
        EXPECT_EQ(context->upcall_kind, c.kind) << c.script;
        EXPECT_EQ(script_interrupt, 1) << c.script;
        // The second word is compared as a number for this kind alone; for alert it holds a text,
        // as the check after the loop shows.
        if (c.kind == 3) {
            EXPECT_EQ(record->second, c.second) << c.script;
        }
        if (c.text) {
            EXPECT_EQ(text_word(record->third), c.text) << c.script;
        }
    }
    fresh_context();
    evaluate("alert()");
    EXPECT_EQ(text_word(pending()->second), "undefined");
    // Neither input leads anywhere, so no request may be left and the script must run on to its 7.
    for (const char *nothing : {"history.go(0)", "history.go('a')"}) {
        fresh_context();
        EXPECT_EQ(evaluate(std::string(nothing) + "; 7"), "1:7") << nothing;
        EXPECT_EQ(pending(), nullptr) << nothing;
    }
}

TEST_F(BrowserObjectTest, AssignmentsReachTheBrowser) {
    struct write_case {
        const char *script, *call;
    };
    // The expected entries show the values after conversion: 5 arrives as text, 'y' as 1, and the
    // function press as the code "press(event)".
    static const write_case cases[] = {
        {"document.title = 'T'", "set_title(T)"},
        {"status = 'busy'", "set_status(busy)"},
        {"defaultStatus = 'idle'", "set_default_status(idle)"},
        {"document.forms[0].action = '/x'", "set_form_action(1,260,/x)"},
        {"document.forms[0].elements[0].value = 5", "set_form_element_value(1,263,5)"},
        {"document.forms[0].elements[0].name = 'n'", "set_form_element_name(1,263,n)"},
        {"document.forms[0].elements[2].checked = 0", "set_checkbox_radio_checked(1,778,0)"},
        {"document.forms[0].elements[2].defaultChecked = 'y'", "set_checkbox_radio_default_checked(1,778,1)"},
        {"document.images[0].alt = 'dog'", "set_image_alt(1,262,dog)"},
        {"document.forms[0].elements[0].onkeydown = 'go()'", "set_form_element_event_handler(1,263,91,go())"},
        {"function press(e) { return 1 } document.forms[0].elements[0].onkeyup = press",
         "set_form_element_event_handler(1,263,93,press(event))"},
        {"document.cookie = 'a=1'", "set_cookies(0)"},
    };
    for (const write_case &c : cases) {
        browser.calls.clear();
        evaluate(c.script);
        EXPECT_TRUE(called(c.call)) << c.script << ": " << calls();
    }
    // The cookie case comes last in the table, and its text is kept in the context because the
    // upcall carries only a flag.
    EXPECT_STREQ(context->pending_cookie, "a=1");
    // An object is converted as the engine converts it anywhere, and stays.
    std::string math_text = evaluate("'' + Math").substr(2);
    browser.calls.clear();
    EXPECT_EQ(evaluate("document.title = Math; Math.PI"), "2:3.14159");
    // Compared as a whole, so the conversion of the object must cause no upcall besides the one
    // for the title.
    EXPECT_EQ(calls(), "set_title(" + math_text + ");");
    evaluate("document.cookie = 'b=2'");
    EXPECT_STREQ(context->pending_cookie, "b=2");
    EXPECT_EQ(evaluate("document.bgColor = 255; document.bgColor"), "1:255");
    // The assignment is dropped without an error and the constant keeps its value.
    EXPECT_EQ(evaluate("Math.PI = 3; Math.PI"), "2:3.14159");
    // With all conversions enabled, assignments that cannot be carried out are passed over, and
    // the final 9 shows that the script went on. The strict case at the end expects two of them to
    // stop the script.
    EXPECT_EQ(evaluate("window.name = 'w'; navigator.userAgent = 'x'; 'abc'.length = 1; 9"), "1:9");
}

// The request carries the new address as text in the second word, the document in the third and
// the image in the fourth. After an eval in the same script the same assignment leaves no request
// waiting.
TEST_F(BrowserObjectTest, ImageSourceWaitsUnlessEvalRan) {
    evaluate("document.images[0].src = 'a.png'");
    ASSERT_NE(pending(), nullptr);
    EXPECT_EQ(context->upcall_kind, 5);
    EXPECT_EQ(text_word(pending()->second), "a.png");
    EXPECT_EQ(pending()->third, 1);
    EXPECT_EQ(pending()->fourth, image_id);
    fresh_context();
    evaluate("eval('1'); document.images[0].src = 'b.png'");
    EXPECT_EQ(pending(), nullptr);
}

TEST_F(BrowserObjectTest, StrictModeStopsOnWhatCannotBeDone) {
    // Needs no reset at the end of the case, as the base fixture's TearDown sets it back to 1.
    enable_all_conversions = 0;
    struct strict_case {
        const char *script, *message;
    };
    // The same read of lowsrc gives undefined while conversions are enabled. The select case runs
    // with no options prepared in the double.
    static const strict_case cases[] = {
        {"navigator.userAgent = 'x'", "set_var_value doesn't work yet\n"},
        {"v = document.images[0].lowsrc; 1", "get_var_value doesn't work yet\n"},
        {"v = document.forms[0].elements[3].selectedIndex; 1", "Invalid select "},
        {"'abc'.length = 1", "You're trying to assign internal properties!!\n"},
    };
    for (const strict_case &c : cases) {
        fresh_context();
        // Cleared so that a message left by the previous case cannot pass for this one's.
        last_runtime_error = nullptr;
        EXPECT_EQ(evaluate(c.script), "aborted") << c.script;
        ASSERT_NE(last_runtime_error, nullptr) << c.script;
        EXPECT_STREQ(last_runtime_error, c.message) << c.script;
    }
}
