/*
 * Checks how the parser turns forms and their controls into form_field records, and how it draws
 * those controls as text. Each test parses a snippet, after which the fixture's fields vector
 * holds the controls in the order the parser handed them over, and out and pieces hold what was
 * drawn. The form lookup works on offsets into the source string, so tests that parse more than
 * once go through reparse, which drops the old records and the lookup state first. Several tests
 * have no visible check for ownership: they rely on the block count in the fixture's TearDown.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/menu.h"
#include "tests/html/html_fixture.h"

namespace {

class FormTest : public HtmlTest {
  protected:
    // Turns NULL into a visible word, so that a missing text can be compared with a string and
    // shows up in a failure message.
    std::string text(const char *t) { return t ? t : "(null)"; }
    // Starts over within one test. The lookup has to be reset because it remembers a place in the
    // previous string, and the stack is rebuilt so that no open element or base URL carries over.
    // Recorded specials and framesets are kept.
    void reparse(const char *url, const char *html) {
        for (form_field *f : fields) free_form_field(f);
        fields.clear();
        out.clear();
        pieces.clear();
        reset_form_lookup();
        make_stack(url);
        parse(html);
    }
};

TEST_F(FormTest, ControlsFindTheLastFormBeforeThem) {
    const char *html = "x<form action=one name=f1>A</form><input name=a><form action=two><input name=b>";
    parse(html);
    ASSERT_EQ(fields.size(), 2u);
    // Expected numbers are taken from the string itself. The first form starts at offset 1 and the
    // attributes of the first input at 41, so its control number is 41 - 1 = 40. The closing form
    // tag in between does not detach the input from the form.
    const char *first_form = std::strstr(html, "<form");
    const char *second_form = std::strstr(first_form + 1, "<form");
    const char *a = std::strstr(html, "name=a");
    EXPECT_EQ(text(field_action(fields[0])), "http://host/dir/one");
    EXPECT_EQ(text(field_form_name(fields[0])), "f1");
    EXPECT_EQ(fields[0]->form_number, first_form - html);
    EXPECT_EQ(fields[0]->position, a - html);
    EXPECT_EQ(field_control_number(fields[0]), a - first_form);
    EXPECT_EQ(text(field_action(fields[1])), "http://host/dir/two");
    EXPECT_EQ(fields[1]->form_number, second_form - html);
    EXPECT_EQ(text(field_form_name(fields[1])), "(null)");

    reparse("http://host/", "ab<input name=c><form action=z>");
    // The form comes after the control and so does not count. Without a form the form number is 0
    // and the control number equals the position, here 2 characters of text plus the 7 of the
    // tag's start, giving 9.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]->form_number, 0);
    EXPECT_EQ(field_control_number(fields[0]), fields[0]->position);
    EXPECT_EQ(fields[0]->position, 9);
    EXPECT_EQ(text(field_action(fields[0])), "(null)");
}

// Each control goes on from where the lookup for the one before it stopped;
// what lies between them must still be read as a scan from the form would.
TEST_F(FormTest, LaterControlsFindTheirFormPastTagsThatHideOne) {
    // A form tag inside a quoted attribute value, a comment or a declaration is not a form, nor is
    // one with a space after the angle bracket; upper case makes no difference. In the sixth row a
    // quote opened inside the textarea runs past its end, so a scan from the form takes the next
    // input for part of one long tag, yet the parser still makes a control there, and it belongs
    // to f1.
    const struct {
        const char *html;
        const char *forms; // the form name of each control, "-" for none
    } cases[] = {
        {"<form name=f1><input name=a><input name=b value='<form name=f2>'><input name=c>", "f1 f1 f1"},
        {"<form name=f1><input name=a><!-- <form name=f2> --><input name=b>", "f1 f1"},
        {"<form name=f1><input name=a><a href=\"<form name=f2>\"><input name=b>", "f1 f1"},
        {"<input name=a><form name=f1><input name=b></form>x<FORM name=f2><input name=c>", "- f1 f2"},
        {"<form name=f1><input name=a><form name=f2 x='<input name=b>'><input name=c><form name=f3", "f1 f2"},
        {"<form name=f1><textarea>\"<a x=\"</textarea><input name=b>\"><form name=f2><input name=c>", "f1 f1 f2"},
        {"<form name=f1><input name=a>< form name=f2><input name=b><!x<form name=f3>><input name=c>", "f1 f1 f1"},
    };
    for (const auto &c : cases) {
        reparse("http://host/", c.html);
        std::string got;
        for (form_field *f : fields) got += std::string(got.empty() ? "" : " ") + (field_form_name(f) ? field_form_name(f) : "-");
        EXPECT_EQ(got, c.forms) << c.html;
    }
    // A fresh scan from the form for each control would take quadratic time here: at 14 characters
    // a control, the scan for the last one alone would cross 1.4 million.
    std::string many = "<form name=f1>";
    for (int i = 0; i < 100000; i++) many += "<input name=a>";
    many += "</form><form name=f2 action=two><input name=last>";
    reparse("http://host/", many.c_str());
    ASSERT_EQ(fields.size(), 100001u);
    for (size_t i = 0; i < 100000; i++) ASSERT_EQ(text(field_form_name(fields[i])), "f1") << i;
    // The form starts at offset 0, so control number and position are equal: 14 for the form tag,
    // 99999 * 14 for the earlier inputs and 7 for the start of the last one make 1400007.
    EXPECT_EQ(field_control_number(fields[99999]), static_cast<int>(many.rfind("name=a>") - 0));
    EXPECT_EQ(text(field_form_name(fields[100000])), "f2");
    EXPECT_EQ(text(field_action(fields[100000])), "http://host/two");
    EXPECT_EQ(fields[100000]->form_number, static_cast<int>(many.find("<form name=f2")));
}

// A form without an action submits to the document's own URL. For get the query is cut off, for
// post it stays, and what follows a \001 in the URL is dropped. The multipart encoding takes
// effect with post alone, and keywords match in either case.
TEST_F(FormTest, FormAttributes) {
    const struct {
        const char *url;
        const char *form;
        const char *action;
        int method;
    } cases[] = {
        {"http://host/p?q=1", "<form>", "http://host/p", form_get},
        {"http://host/p?q=1", "<form method=post>", "http://host/p?q=1", form_post},
        {"http://host/p?q=1\001text/plain\nab", "<form method=POST>", "http://host/p?q=1", form_post},
        {"http://host/d/p", "<form method=Post enctype=MULTIPART/form-data>", "http://host/d/p", form_post_multipart},
        {"http://host/d/p", "<form method=get enctype=multipart/form-data>", "http://host/d/p", form_get},
        {"http://host/d/p", "<form action=' x.cgi '><base href=http://other/e/>", "http://other/e/x.cgi", form_get},
    };
    for (const auto &c : cases) {
        // A form by itself records nothing, so an input is added to carry its attributes. In the
        // last row the base tag stands between form and input and still decides the action, which
        // shows that the action is resolved after the form tag has been passed.
        std::string html = std::string(c.form) + "<input>";
        reparse(c.url, html.c_str());
        ASSERT_EQ(fields.size(), 1u) << c.form;
        EXPECT_EQ(text(field_action(fields[0])), c.action) << c.form;
        EXPECT_EQ(fields[0]->method, c.method) << c.form;
    }
}

// The controls of a form keep its texts once; a control whose form text a
// script changes gets copies of its own first, and the others keep theirs.
TEST_F(FormTest, ControlsOfAFormShareItsTexts) {
    reparse("http://host/d/p",
            "<form action=a.cgi name=one target=t><input><input type=submit><select><option>x</select>"
            "<form action=b.cgi><input>");
    ASSERT_EQ(fields.size(), 4u);
    // Comparing two char pointers compares addresses, so these checks pass only if the controls
    // share one copy. Where the content matters, text() makes strings of them.
    EXPECT_EQ(field_action(fields[0]), field_action(fields[1]));
    EXPECT_EQ(field_action(fields[0]), field_action(fields[2]));
    EXPECT_EQ(text(field_action(fields[2])), "http://host/d/a.cgi");
    EXPECT_EQ(text(field_target(fields[1])), "t");
    EXPECT_EQ(field_target(fields[2]), nullptr) << "a select takes no target";
    EXPECT_EQ(text(field_action(fields[3])), "http://host/d/b.cgi");
    EXPECT_EQ(field_form_name(fields[3]), nullptr);
    // The setter takes over the new block: nothing here frees it, and the block count has to
    // balance at the end. Name and target of the changed control must keep their content, as
    // checked below.
    set_field_action(fields[1], copy_text("http://host/changed"));
    EXPECT_EQ(text(field_action(fields[1])), "http://host/changed");
    EXPECT_EQ(text(field_action(fields[0])), "http://host/d/a.cgi");
    EXPECT_EQ(text(field_action(fields[2])), "http://host/d/a.cgi");
    EXPECT_EQ(text(field_form_name(fields[1])), "one");
    EXPECT_EQ(text(field_target(fields[1])), "t");
    // Freed in any order, every block goes (the fixture counts them).
    free_form_field(fields[0]);
    // Removed from the vector so that TearDown does not free it again. The record that goes first
    // is one of those sharing the form's texts, so the remaining ones must still be able to use
    // and release them.
    fields.erase(fields.begin());
}

// Controls of a real document are made in its store, texts and extra parts
// included; a text set later (a script's) is a block of its own, freed with
// the record, and the store's blocks go with the store (the fixture counts
// them).  A measuring pass makes records of their own.
TEST_F(FormTest, ControlsOfARealDocumentLieInItsStore) {
    store = new_form_field_store();
    // Taken after the store was made, so the limit checked further down leaves out the store's own
    // first blocks.
    long before = dbg_live_blocks();
    reparse("http://host/d/p",
            "<form action=a.cgi name=one><input name=t value=\"a b\"><input type=image alt=Go src=i.gif>"
            "<select name=s><option>x<optgroup label=G><option value=2>y</optgroup></select>"
            "<textarea name=ta>text</textarea></form><form action=b.cgi><input type=checkbox name=c>");
    ASSERT_EQ(fields.size(), 5u);
    for (form_field *f : fields) EXPECT_TRUE(f->flags & field_in_store) << f->type;
    EXPECT_EQ(text(fields[0]->default_value), "a b");
    EXPECT_EQ(text(fields[1]->extra->alt), "Go");
    // The group label is not an option: two options give a count of 2, and index 1 is the one
    // inside the group.
    EXPECT_EQ(fields[2]->option_count, 2);
    EXPECT_EQ(text(fields[2]->extra->option_values[1]), "2");
    EXPECT_EQ(text(fields[2]->extra->option_labels[1]), "y");
    EXPECT_EQ(text(fields[3]->default_value), "text");
    // A checkbox without a value attribute gets "on".
    EXPECT_EQ(text(fields[4]->default_value), "on");
    EXPECT_EQ(field_action(fields[0]), field_action(fields[3])) << "one form, one copy of its texts";
    EXPECT_EQ(text(field_action(fields[4])), "http://host/d/b.cgi");
    // What a script does to a control of the page.
    set_field_text(fields[0], &form_field::name, copy_text("renamed"));
    // The setter takes a pointer to member, so one function replaces different texts of a record.
    // Each new text is a block outside the store, and the next reparse has to free it with its
    // record.
    set_field_text(fields[0], &form_field::default_value, copy_text("new value"));
    set_field_text(fields[3], &form_field::default_value, copy_text(""));
    set_field_action(fields[3], copy_text("http://host/other"));
    EXPECT_EQ(text(fields[0]->name), "renamed");
    EXPECT_EQ(text(fields[0]->default_value), "new value");
    EXPECT_EQ(text(field_action(fields[3])), "http://host/other");
    EXPECT_EQ(text(field_action(fields[0])), "http://host/d/a.cgi");
    EXPECT_EQ(text(field_form_name(fields[3])), "one");
    std::string many = "<form action=a.cgi>";
    for (int i = 0; i < 200; i++) many += "<input name=n" + std::to_string(i) + " value=v" + std::to_string(i) + ">";
    reparse("http://host/d/p", many.c_str());
    ASSERT_EQ(fields.size(), 200u);
    // As separate blocks, the records, names and values alone would come to 600. The difference
    // also includes the rebuilt element stack, which the allowance of 10 has to cover.
    EXPECT_LE(dbg_live_blocks() - before, 10) << "200 controls in a few blocks of the store";
    EXPECT_EQ(text(fields[199]->name), "n199");
    // The store is still set, but the fixture now answers NULL when asked for it, so this record
    // is made outside the store and lives alongside it.
    real_document = 0;
    reparse("http://host/d/p", "<form action=a.cgi><input name=m value=v>");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_FALSE(fields[0]->flags & field_in_store);
    EXPECT_EQ(text(fields[0]->name), "m");
}

TEST_F(FormTest, InputTypesValuesAndSizes) {
    parse("<form target=win><input name=t value=' a\tb '><input onclick=f()><input type=CheckBox name=c checked>"
          "<input type=submit><input type=hidden name=h value=' v '><input type=radio value=' r ' disabled readonly>"
          "<input type=text size=0 maxlength=5><input size=500><input type=image alt=Go><input type=reset>"
          "<input type=bogus readonly>");
    ASSERT_EQ(fields.size(), 11u);
    // One row for each input above, in order. Without a size the field gets 21; 0 is raised to 1
    // and 500 is cut to 80, the width from SetUp. read_only is 1 for readonly and 2 for disabled,
    // and disabled wins when both are given. The text value is trimmed and its tab becomes a
    // space, while hidden and radio values keep their spaces. An unknown type is a text field, and
    // an input that has only an onclick is a button.
    const struct {
        int type;
        const char *value;
        int size;
        int read_only;
    } expected[] = {
        {field_text, "a b", 21, 0},     {field_button, "", 21, 0},      {field_checkbox, "on", 21, 0},
        {field_submit, "Submit", 21, 0}, {field_hidden, " v ", 21, 0},  {field_radio, " r ", 21, 2},
        {field_text, "", 1, 0},          {field_text, "", 80, 0},       {field_image, "", 21, 0},
        {field_reset, "Reset", 21, 0},   {field_text, "", 21, 1},
    };
    for (size_t i = 0; i < fields.size(); i++) {
        EXPECT_EQ(fields[i]->type, expected[i].type) << i;
        EXPECT_EQ(text(fields[i]->default_value), expected[i].value) << i;
        EXPECT_EQ(fields[i]->size, expected[i].size) << i;
        EXPECT_EQ(fields[i]->read_only, expected[i].read_only) << i;
        EXPECT_EQ(text(field_target(fields[i])), "win") << i;
    }
    EXPECT_EQ(fields[2]->default_state, 1);
    EXPECT_EQ(fields[6]->maxlength, 5);
    EXPECT_EQ(fields[0]->maxlength, unlimited_maxlength);
    EXPECT_EQ(text(fields[8]->extra->alt), "Go");
    // Buttons are drawn as their label in brackets, padded with non-breaking spaces. An image
    // input uses its alt text as the label, although its default value stays empty.
    EXPECT_NE(out.find("[&nbsp;Submit&nbsp;]"), std::string::npos);
    EXPECT_NE(out.find("[&nbsp;Go&nbsp;]"), std::string::npos);
    EXPECT_EQ(out.find(" v "), std::string::npos); // a hidden field shows nothing
    const recorded_piece *box = piece("[&nbsp;]");
    EXPECT_EQ(box->flags, text_bold | text_fixed);
    EXPECT_EQ(box->control, fields[2]);
    // A text field is drawn as one underscore for each column of its size. piece() returns the
    // first match, so 21 underscores lead to the first input and a single one to the field whose
    // size was raised from 0 to 1.
    EXPECT_EQ(piece(std::string(21, '_'))->control, fields[0]);
    EXPECT_EQ(piece("_")->control, fields[6]);
}

TEST_F(FormTest, Buttons) {
    parse("<form target=t><button name=b onclick=x()>Press <i>me</i></button><button type=odd>plain</button>"
          "<button type=reset></button>");
    // Three buttons give two controls: the unknown type makes none, and its content comes out as
    // ordinary text without flags. The text inside a button is shown but does not become its
    // value, which is the default word for its type.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->type, field_submit);
    EXPECT_EQ(text(fields[0]->default_value), "Submit");
    EXPECT_EQ(text(field_target(fields[0])), "t");
    EXPECT_EQ(piece("Press ")->control, fields[0]);
    EXPECT_EQ(piece("Press ")->flags, text_bold | text_fixed);
    EXPECT_EQ(piece("plain")->control, nullptr);
    EXPECT_EQ(piece("plain")->flags, 0);
    EXPECT_EQ(fields[1]->type, field_reset);
    EXPECT_EQ(text(fields[1]->default_value), "Reset");
}

TEST_F(FormTest, MeasuringPassHandsControlsOverWithoutAForm) {
    // The control is still recorded in this pass, but its form is not looked up, so the action
    // stays NULL although the form has one.
    real_document = 0;
    parse("<form action=a><input name=x>");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(text(field_action(fields[0])), "(null)");
}

// Writes a menu as one string so that nested menus can be compared at once. An entry with NULL
// text ends the array. For a submenu action_data points to another such array, written in braces;
// for an option it is the option's index, so a group A with two options gives "A{a1=0|a2=1}".
std::string menu_text(const menu_entry *m) {
    std::string s;
    for (; m->text; m++) {
        s += s.empty() ? "" : "|";
        s += m->text;
        if (m->submenu) s += "{" + menu_text(static_cast<const menu_entry *>(m->action_data)) + "}";
        else s += "=" + std::to_string(reinterpret_cast<intptr_t>(m->action_data));
    }
    return s;
}

TEST_F(FormTest, SelectCollectsOptions) {
    // The first option marked selected wins, and without one it is index 0. Disabled options are
    // left out and take no index, so c in the second row has index 1. A label attribute replaces
    // the menu text but not the value, which falls back to the option's text. References are
    // decoded for the menu and kept raw in the value. Tags inside an option are dropped along with
    // the spaces around the text next to them, and an empty option is shown as one space.
    const struct {
        const char *html;
        const char *menu;
        const char *values; // joined by '|'
        int selected;
    } cases[] = {
        {"<select name=s><option value=1>One<option value=2 selected>Two<option value=3 selected>Three</select>",
         "One=0|Two=1|Three=2", "1|2|3", 1},
        {"<select><option>a<option disabled>b<option>c</select>", "a=0|c=1", "a|c", 0},
        {"<select><option value=v>Text<option label=L>raw<option value=w label=M>ignored</select>",
         "Text=0|L=1|M=2", "v|raw|w", 0},
        {"<select><option>A &amp; B</select>", "A & B=0", "A &amp; B", 0},
        {"<select><option> one <b> two </b></option></select>", "onetwo=0", "onetwo", 0},
        {"<select><option></select>", " =0", "", 0},
        {"<select><optgroup label=A><option>a1<option>a2<optgroup label=B><option>b1<option>b2</optgroup></select>",
         "A{a1=0|a2=1}|B{b1=2|b2=3}", "a1|a2|b1|b2", 0},
        {"<select><!-- <option>no --><option>yes</select>", "yes=0", "yes", 0},
    };
    for (const auto &c : cases) {
        reparse("http://host/", c.html);
        ASSERT_EQ(fields.size(), 1u) << c.html;
        form_field *f = fields[0];
        EXPECT_EQ(f->type, field_select);
        EXPECT_EQ(menu_text(f->extra->option_menu), c.menu) << c.html;
        std::string values;
        for (int i = 0; i < f->option_count; i++) values += (i ? "|" : "") + std::string(f->extra->option_values[i]);
        EXPECT_EQ(values, c.values) << c.html;
        EXPECT_EQ(f->default_state, c.selected) << c.html;
        // The control's starting value is that of the option it starts on.
        EXPECT_EQ(text(f->default_value), text(f->extra->option_values[c.selected])) << c.html;
        for (int i = 0; i < f->option_count; i++) EXPECT_NE(f->extra->option_labels[i], nullptr);
    }
    // Long lists: the arrays grow past many steps, a group's array moves
    // while it grows, and options after a closed group are top-level again.
    {
        std::string html = "<select><optgroup label=A>", menu = "A{", values;
        int index = 0;
        // Builds the markup and both expected strings together, so they cannot drift apart. The
        // index runs on across groups: a0 to a299 take 0 to 299, b0 to b2 take 300 to 302 and c0
        // to c199 take 303 to 502, hence the count of 503 and the two labels checked at the end.
        // first leaves out the separator after an opening brace.
        auto add = [&](const std::string &label, bool first) {
            html += "<option>" + label;
            menu += (first ? "" : "|") + label + "=" + std::to_string(index++);
            values += (values.empty() ? "" : "|") + label;
        };
        for (int i = 0; i < 300; i++) add("a" + std::to_string(i), i == 0);
        html += "</optgroup><optgroup label=B>";
        menu += "}|B{";
        for (int i = 0; i < 3; i++) add("b" + std::to_string(i), i == 0);
        html += "</optgroup>";
        menu += "}";
        for (int i = 0; i < 200; i++) add("c" + std::to_string(i), false);
        reparse("http://host/", (html + "</select>").c_str());
        ASSERT_EQ(fields.size(), 1u);
        form_field *f = fields[0];
        ASSERT_EQ(f->option_count, 503);
        EXPECT_EQ(menu_text(f->extra->option_menu), menu);
        std::string got;
        for (int i = 0; i < f->option_count; i++) got += (i ? "|" : "") + std::string(f->extra->option_values[i]);
        EXPECT_EQ(got, values);
        EXPECT_EQ(text(f->extra->option_labels[301]), "b1");
        EXPECT_EQ(text(f->extra->option_labels[502]), "c199");
    }
    // The box is as wide as the longest option: "longest" has 7 letters, so 7 underscores. The
    // brackets are pieces of their own, which is why the underscores can be looked up alone.
    reparse("http://host/", "<select name=s><option>short<option>longest</select>after");
    EXPECT_EQ(out, "[_______]after\n");
    EXPECT_EQ(piece("_______")->control, fields[0]);
    EXPECT_EQ(text(fields[0]->name), "s");
    EXPECT_EQ(text(fields[0]->extra->option_labels[1]), "longest");
}

TEST_F(FormTest, SelectWithoutOptionsOrEnd) {
    // With its single option disabled the select has nothing to offer, so neither a control nor a
    // box appears.
    parse("<select><option disabled>x</select>y");
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(out, "y\n");
    reparse("http://host/", "<select><option>a<b>bold");
    EXPECT_TRUE(fields.empty());
    // Parsing goes on after the last tag the scanner took.
    EXPECT_EQ(out, "bold\n");
    // The scanner had already taken the bold tag while it looked for the end of the select, so the
    // text after it comes out without that formatting, and the option text before it is lost.
    EXPECT_EQ(piece("bold")->flags, 0);
}

// Each option becomes a checkbox of its own with the select's name, and the select's disabled
// state passes to every one of them as read_only 2.
TEST_F(FormTest, MultipleSelectGivesCheckboxes) {
    parse("<select name=n multiple disabled><option value=1 selected>First<option> Second  word <b>x</b></select>z");
    ASSERT_EQ(fields.size(), 2u);
    for (form_field *f : fields) {
        EXPECT_EQ(f->type, field_checkbox);
        EXPECT_EQ(text(f->name), "n");
        EXPECT_EQ(f->read_only, 2);
    }
    EXPECT_EQ(text(fields[0]->default_value), "1");
    EXPECT_EQ(fields[0]->default_state, 1);
    // The value is trimmed at its ends and where a tag starts, but keeps the double space inside.
    // The visible text goes through normal formatting, which folds that double space and keeps the
    // one before the tag.
    EXPECT_EQ(text(fields[1]->default_value), "Second  wordx");
    EXPECT_EQ(out, "[ ] First \n[ ] Second word xz\n");
    // An option outside a select makes no control.
    reparse("http://host/", "<option>outside");
    EXPECT_TRUE(fields.empty());
}

TEST_F(FormTest, TextAreas) {
    parse("<textarea name=t cols=40 rows=3 wrap=virtual>\r\nline &amp; <b>\n</textarea>after");
    ASSERT_EQ(fields.size(), 1u);
    form_field *f = fields[0];
    EXPECT_EQ(f->type, field_textarea);
    // The line break right after the opening tag is dropped and the rest is kept raw, with
    // references, tags and the final line break untouched.
    EXPECT_EQ(text(f->default_value), "line &amp; <b>\n");
    // The record has one column more than the tag asks for, so cols=40 gives 41 and each drawn row
    // has 41 underscores.
    EXPECT_EQ(f->cols, 41);
    EXPECT_EQ(f->rows, 3);
    EXPECT_EQ(f->wrap, 1);
    std::string row(41, '_');
    EXPECT_EQ(out, row + "\n" + row + "\n" + row + "\nafter\n");
    EXPECT_EQ(piece(row)->flags, text_bold | text_fixed);

    // Set before reparse, because make_stack copies the width into the bottom element. It then
    // limits the second textarea: cols=100 comes out as 30.
    options.width = 30;
    reparse("http://host/", "x<textarea wrap=HARD cols=0 rows=-1 readonly></TEXTAREA>y"
                            "<textarea wrap=off cols=100></textarea>");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->cols, 21);
    // A negative row count is raised to 1. wrap is 0 for off, 1 for virtual and 2 for hard,
    // whatever the case of the letters.
    EXPECT_EQ(fields[0]->rows, 1);
    EXPECT_EQ(fields[0]->wrap, 2);
    EXPECT_EQ(fields[0]->read_only, 1);
    EXPECT_EQ(fields[1]->cols, 30);
    EXPECT_EQ(fields[1]->wrap, 0);
    // 25 characters are "x ", 21 underscores and " y": the area stays in the line, with a space on
    // either side.
    EXPECT_EQ(out.substr(0, 25), "x " + std::string(21, '_') + " y");

    reparse("http://host/", "a<textarea>never closed <b>b");
    // An unclosed textarea gives no control and takes the rest of the document with it, so only
    // the text before it is left.
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(out, "a\n");
}

} // namespace
