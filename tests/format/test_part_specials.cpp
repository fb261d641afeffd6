// The text formatter's answers to the parser's special items, and the cache
// of measured table parts.
#include <gtest/gtest.h>

#include <string>

#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "format/part_format.h"
#include "format/text_layout.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/html_parser.h"
#include "html/neighbours.h"
#include "tests/format/format_fixture.h"

namespace {

// Calls html_special directly, with no parser run, on a part tied to a fresh document. SetUp
// builds the state a layout would have: the document, the element stack and a part whose cursor_x
// of -1 means that no line has begun.
class PartSpecials : public FormatTest {
  protected:
    text_part part{};
    PartSpecials() : FormatTest("specials") {}
    void SetUp() override {
        FormatTest::SetUp();
        options.width = 40;
        // A document numbers its controls from 0; formatting starts the count.
        form_control_counter = 0;
        doc = new_formatted_document(&options);
        // This points into doc, so TearDown must set it back to the defaults before the base
        // class's TearDown runs.
        parse_options = &doc->options;
        init_element_stack_from_options("http://host/dir/page.html", &doc->options, 0);
        part.document = doc;
        part.cursor_x = -1;
        init_list(part.measured_fields);
    }
    void TearDown() override {
        while (!list_empty(html_stack)) remove_open_element(top_element());
        parse_options = &default_format_options;
        FormatTest::TearDown();
    }
    void *special(int code, void *argument) { return html_special(&part, code, argument); }
};

// The x is the part's offset plus its cursor: 5 + (-1) = 4.
TEST_F(PartSpecials, AnchorAtLineStartTakesTheOffsetMinusOne) {
    part.x_offset = 5;
    char name[] = "top";
    special(special_anchor, name);
    named_anchor *a = static_cast<named_anchor *>(doc->anchors.next);
    EXPECT_STREQ(a->name, "top");
    EXPECT_EQ(a->x, 4);
}

// The first answer turns on part.document: 1 when it is set, 0 for the measuring part, whose
// pointer is null. For nowrap the pointer argument is itself the value, and it lands in the global
// no_wrap, which the last call leaves at 0.
TEST_F(PartSpecials, QueriesAnswerForTheDocument) {
    EXPECT_EQ(reinterpret_cast<intptr_t>(special(special_real_document, nullptr)), 1);
    text_part measuring{};
    measuring.cursor_x = -1;
    EXPECT_EQ(reinterpret_cast<intptr_t>(html_special(&measuring, special_real_document, nullptr)), 0);
    special(special_nowrap, reinterpret_cast<void *>(1));
    EXPECT_EQ(no_wrap, 1);
    special(special_nowrap, nullptr);
    EXPECT_EQ(no_wrap, 0);
}

TEST_F(PartSpecials, RefreshWithoutARequestSetsNothing) {
    // There is no URL to resolve against.
    char url[] = "next.html";
    refresh_request first{url, 5};
    special(special_refresh, &first);
    EXPECT_EQ(doc->refresh_url, nullptr);
}

// The base is set even by the disabled call, but that call is never counted later, so the total is
// 1, not 2.
TEST_F(PartSpecials, ScriptsFixTheBaseAndCountOnlyWhenEnabled) {
    char src[] = "s.js";
    special(special_script, src);
    EXPECT_STREQ(doc->base_url, "http://host/dir/page.html");
    EXPECT_EQ(doc->has_scripts, 0) << "scripts are disabled";
    doc->options.scripts = 1;
    special(special_script, src);
    EXPECT_EQ(doc->has_scripts, 1);
}

// Both "\r\n" and a lone "\r" become one "\n". The number is 0 because SetUp resets the counter,
// and the field is not freed here since the document's list now holds it.
TEST_F(PartSpecials, TextAreaDefaultsGetUniformLineEnds) {
    form_field *f = mem_calloc_record(form_field);
    f->type = field_textarea;
    set_field_text(f, &form_field::default_value, copy_text("a\r\nb\rc\nd"));
    special(special_form_field, f);
    EXPECT_STREQ(f->default_value, "a\nb\nc\nd");
    EXPECT_EQ(f->document_number, 0);
    EXPECT_EQ(static_cast<form_field *>(doc->form_fields.next), f);
}

// The call runs in a child process, so its abort leaves this fixture intact for TearDown.
TEST_F(PartSpecials, UnknownCodeStops) {
    EXPECT_DEATH(special(7, nullptr), "html_special: unknown code 7");
}

} // namespace
