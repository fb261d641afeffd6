// The plain-text dump of a formatted document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "../format/format_fixture.h"
#include "core/charsets.h"
#include "core/option_helpers.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "format/text_lines.h"
#include "html/forms.h"
#include "session/text_dump.h"

namespace {

std::string read_all_of(int fd) {
    std::string s;
    char b[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
    return s;
}

class TextDump : public testing::Test {
  protected:
    long live_blocks = 0;
    format_options options{};
    formatted_document *doc = nullptr;
    text_part part{};
    FILE *file = nullptr;
    void SetUp() override {
        live_blocks = dbg_live_blocks();
        doc = new_formatted_document(&options);
        part.document = doc;
        file = tmpfile();
    }
    void TearDown() override {
        fclose(file);
        free_formatted_document(doc);
        EXPECT_EQ(dbg_live_blocks(), live_blocks);
    }
    void put(int y, const std::string &text) {
        set_text_cells(&part, 0, y, static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 7,
                       0);
    }
    std::string dump() {
        EXPECT_EQ(write_text_dump(doc, fileno(file)), 0);
        return read_all_of(fileno(file));
    }
};

TEST_F(TextDump, EmptyDocumentWritesNothing) { EXPECT_EQ(dump(), ""); }

TEST_F(TextDump, FrameCharactersBecomeAscii) {
    put(0, "\xc5\xb3\xc4\x01\xc5");
    put(2, "x");
    for (int i = 0; i < 3; i++) open_line_cells(doc, 0)[i] |= cell_frame_bit;
    EXPECT_EQ(dump(), "+|- \xc5\n\nx\n") << "frame cells map, character 1 is a space, plain 0xC5 stays";
}

TEST_F(TextDump, NumberedLinksAreListed) {
    doc->options.numbered_links = 1;
    put(0, "text");
    for (int i = 0; i < 12; i++) {
        document_link *l = new_document_link(doc);
        l->number = i + 1;
        l->url = copy_text(("http://h/" + std::to_string(i)).c_str());
    }
    mem_free(doc->links[11].url);
    doc->links[11].url = copy_text("mailto:a@b");
    form_field fields[2]{};
    char q[] = "q", action[] = "http://h/s";
    form_texts texts{1, {action}};
    fields[0].type = field_text;
    fields[0].name = q;
    fields[1].type = field_submit;
    fields[1].texts = &texts;
    fields[1].method = form_get;
    document_link *t = new_document_link(doc);
    t->kind = link_field;
    t->form_field = &fields[0];
    document_link *s = new_document_link(doc);
    s->kind = link_button;
    s->form_field = &fields[1];
    std::string out = dump();
    EXPECT_NE(out.find("text\n\nLinks:\n1. http://h/0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n12. mailto:a@b\n13. Text field, Name q\n14. Submit form: http://h/s\n"), std::string::npos)
        << out;
    fields[1].method = form_post;
    char *post = dump_link_description(s);
    EXPECT_STREQ(post, "Post form: http://h/s");
    mem_free(post);
}

TEST_F(TextDump, LongDocumentsAreWrittenWhole) {
    std::string line(99, 'a');
    for (int y = 0; y < 1000; y++) put(y, line + static_cast<char>('0' + y % 10));
    std::string out = dump();
    ASSERT_EQ(out.size(), 101000u);
    EXPECT_EQ(out.substr(101 * 777, 101), line + "7\n");
}

TEST_F(TextDump, ShortWriteIsAnError) {
    put(0, "x");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write_text_dump(doc, p[1]), -1);
    close(p[1]);
}

// A dump writes lines as the layout settles them: what comes out is what a
// dump of the finished document gives, whatever lies where a line is
// settled (tables, controls whose start values are laid over their cells,
// text areas of many rows, lines of no cells at the end).
class StreamedDump : public SourceFormatTest {
  protected:
    StreamedDump() : SourceFormatTest("streamed dump", "http://host/page.html") {}
    std::string dump(const std::string &html, bool streamed) {
        FILE *f = tmpfile();
        text_dump_writer *w = streamed ? start_text_dump(fileno(f), true) : nullptr;
        format(html);
        if (streamed) {
            EXPECT_GT(doc->lines_taken, 0) << "lines are written as they settle";
            EXPECT_EQ(finish_text_dump(w, doc), 0);
        } else {
            EXPECT_EQ(write_text_dump(doc, fileno(f)), 0);
        }
        std::string out = read_all_of(fileno(f));
        fclose(f);
        return out;
    }
};

TEST_F(StreamedDump, WritesWhatADumpOfTheWholeDocumentWrites) {
    std::string page = "<title>t</title>";
    for (int i = 0; i < 60; i++) {
        std::string n = std::to_string(i);
        page += "<p>Paragraph " + n + " of words that wrap round the forty columns of the page, <a href=l" + n +
                ">a link</a> and more words.\n";
        if (i % 7 == 0)
            page += "<table border=1><tr><td>cell " + n + "<td><input value=\"in table " + n +
                    "\"><tr><td colspan=2><textarea rows=3 cols=10>one\ntwo " + n + "</textarea></table>";
        if (i % 9 == 0)
            page += "<form>Name <input name=a value=\"caf\xc3\xa9 " + n +
                    "\" size=12><select><option>one<option selected>two</select><input type=checkbox checked>"
                    "<textarea rows=6 cols=12>r1\nr2 \xc3\xbc\nr3\nr4</textarea> after</form>";
    }
    page += "<pre>last" + std::string(50, '\n') + "</pre><br><br><br>";
    options.width = 40;
    options.numbered_links = 1;
    for (int code_page : {codepage_utf8, 0}) {
        options.terminal_code_page = code_page;
        std::string whole = dump(page, false), streamed = dump(page, true);
        EXPECT_EQ(streamed, whole) << "code page " << code_page;
        EXPECT_NE(whole.find("two " + std::to_string(56)), std::string::npos);
    }
}

// A form of many fields: the marks of lines written are dropped on the
// way, and every field still shows its own value.
TEST_F(StreamedDump, EveryOneOfManyFieldsShowsItsValue) {
    std::string page = "<form>";
    for (int i = 0; i < 2000; i++) {
        page += "<input size=6 value=v" + std::to_string(i) + ">";
        if (i % 500 == 7) page += "<input type=checkbox checked><textarea rows=30 cols=8>t" + std::to_string(i) + "</textarea>";
    }
    options.width = 80;
    std::string whole = dump(page, false), streamed = dump(page, true);
    EXPECT_EQ(streamed, whole);
    for (int i : {0, 1, 999, 1998, 1999}) EXPECT_NE(streamed.find("v" + std::to_string(i) + "__"), std::string::npos) << i;
    EXPECT_NE(streamed.find("t1507___"), std::string::npos);
    EXPECT_NE(streamed.find("[X]"), std::string::npos);
}

// The layout hands its text on in pieces; a piece may end inside an
// entity's letters, and what is done with the piece before the rest of the
// entity is placed (lines settled and written out, letters joined with
// their combining marks) must not change them.
TEST_F(StreamedDump, EntitiesCutBetweenPiecesKeepTheirLetters) {
    struct {
        const char *name, *text, *entity_letter;  // each text holds two entities of the letter
    } cases[] = {
        {"wide letters and emoji written out", "\xe6\x97\xa5\xf0\x9f\x98\x80 &eacute;&copy;&copy; ", "\xc2\xa9"},
        {"combining marks", "e\xcc\x81\xcc\x81 &#x263A;&#x263A; ", "\xe2\x98\xba"},
    };
    options.width = 10;
    options.terminal_code_page = codepage_utf8;
    for (const auto &c : cases)
        for (int shift = 0; shift < 8; shift++) {  // where the pieces end in the entities
            std::string page(static_cast<size_t>(shift), 'x');
            for (int i = 0; i < 120; i++) page += c.text;
            std::string whole = dump(page, false), streamed = dump(page, true);
            EXPECT_EQ(streamed, whole) << c.name << ", shift " << shift;
            size_t letters = 0;
            for (size_t at = whole.find(c.entity_letter); at != std::string::npos;
                 at = whole.find(c.entity_letter, at + 1))
                letters++;
            EXPECT_EQ(letters, 240u) << c.name << ", shift " << shift;
            EXPECT_EQ(whole.find("\xef\xbf\xbd"), std::string::npos) << c.name << ", shift " << shift;
        }
}

// Two controls may share a link number (a button of no visible text
// before another); each still gets its start value, also where the page
// ends before their lines settle.
TEST_F(StreamedDump, ControlsSharingALinkNumberBothShowTheirValues) {
    std::string page;
    for (int i = 0; i < 30; i++) page += "<p>paragraph " + std::to_string(i);
    page += "<table><td>e <button>\xe2\x80\x8b \xe2\x80\x8b</button><button>\xf0\x9f\x8f\xbd</button>"
            "<td><textarea>start value</textarea></table>";
    copy_html_options(&html_options, &options);  // tables laid out, as a dump has them
    options.width = 80;
    options.terminal_code_page = codepage_utf8;
    std::string whole = dump(page, false), streamed = dump(page, true);
    EXPECT_EQ(streamed, whole);
    EXPECT_NE(streamed.find("start value"), std::string::npos) << streamed;
}

} // namespace
