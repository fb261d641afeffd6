/*
 * Feeds short HTML strings to the parser through the shared fixture and compares the text, the
 * formatted pieces and the special events it hands back. The records out, pieces and specials grow
 * from one parse to the next, and so do the open elements, options and graphics_mode. A test
 * therefore clears the records and calls make_stack where a case must not see what an earlier one
 * left behind. The table test puts its own layout function behind a hook, and the tests near the
 * end work on the element stack directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/charsets.h"
#include "tests/html/html_fixture.h"

namespace {

class ParseTest : public HtmlTest {};

// One page and the whole text it must give, line breaks included. Entities are still unexpanded in
// that text: &amp; comes out as it went in, and the blank after an item marker is written &nbsp;.
struct text_case {
    const char *html;
    const char *out;
};

// Runs of blanks and line ends shrink to one blank, and unknown or unmatched tags vanish without
// splitting a word. Line breaks are topped up rather than added: three BR in a row leave one empty
// line, not two. A paragraph at the very start gives one break instead of two, as the start counts
// as the beginning of a line. A second < ends an unfinished tag, so <b<i>x still gives x.
TEST_F(ParseTest, WhitespaceTagsAndImpliedCloses) {
    // A tab in PRE fills up to the next multiple of eight columns: abc is three wide, so five
    // blanks follow, and &#9; after a gives seven. One-digit numbers and letters get a leading
    // &nbsp; so that 9. and 10. line up, while Roman numerals get none. Letters start again after
    // Z: start=26 gives Z, A, B. A value on LI counts for that item alone: after value=10 the
    // second item is still 2.
    const text_case cases[] = {
        {"a  b", "a b\n"},
        {"a\nb", "a b\n"},
        {"   x", "x\n"},
        {"x <b>y</b> z", "x y z\n"},
        {"x <b>y </b>z", "x y z\n"},
        {"word<b> next", "word next\n"},
        {"<p>a<b>b<p>c", "\nab\n\nc\n"},
        {"x</b>y</li>z", "xyz\n"},
        {"a<foo bar=1>b</foo>c", "abc\n"},
        {"a<!-- x <b> -->b<!DOCTYPE html>c", "abc\n"},
        {"a < b", "a < b\n"},
        {"a\x07" "b", "a.b\n"},
        {"a&amp;b", "a&amp;b\n"},
        {"x<br><br><br>y", "x\n\ny\n"},
        {"x<br>\n</font>y", "x \ny\n"},
        {"<title><p>x</title>y", "y\n"},
        {"<b<i>x", "x\n"},
        {"<ul><li>a<ul><li>b</ul><li>c", "*&nbsp;a\n*&nbsp;b\n*&nbsp;c\n"},
        {"<pre>abc\tx\r\ny\n\nz\fw</pre>", "\nabc     x\ny\n\nz.w\n\n"},
        {"<pre>\nabc</pre>", "\nabc\n\n"},
        {"<pre>a&#9;b c</pre>", "\na       b c\n\n"},
        {"<table><tr><th>a<td>b</table>", "\na b\n\n"},
        {"<dl><dt>a<dd>b</dl>x", "\na\nb\n\nx\n"},
        {"<dl compact><dt>a<dd>b</dl>", "a\nb\n"},
        {"<ol type=i start=4><li>a<li>b<li>c</ol>", "iv.&nbsp;a\nv.&nbsp;b\nvi.&nbsp;c\n"},
        {"<ol type=A start=26><li>a<li>b<li>c</ol>", "&nbsp;Z.&nbsp;a\n&nbsp;A.&nbsp;b\n&nbsp;B.&nbsp;c\n"},
        {"<ol start=9><li>a<li>b</ol>", "&nbsp;9.&nbsp;a\n10.&nbsp;b\n"},
        {"<ol><li value=10>a<li>b</ol>", "10.&nbsp;a\n&nbsp;2.&nbsp;b\n"},
        // Numbered from 0; what lies inside an item is not numbered by it.
        {"<ol start=0><li>a<li>b</ol>", "&nbsp;0.&nbsp;a\n&nbsp;1.&nbsp;b\n"},
        {"<ol start=0><li>a<dl><dt>x</dl><li>b</ol>", "&nbsp;0.&nbsp;a\n\nx\n\n&nbsp;1.&nbsp;b\n"},
        {"<ol start=0><li>a<ul><li>x</ul><li>b</ol>", "&nbsp;0.&nbsp;a\n*&nbsp;x\n&nbsp;1.&nbsp;b\n"},
        {"<ul type=disc><li>a</ul><ul type=square><li>b</ul>", "o&nbsp;a\n+&nbsp;b\n"},
        {"<li>loose", "*&nbsp;loose\n"},
        // An item with no text still ends where the next item, a list
        // inside it or its list's end begins; a paragraph at its start
        // adds no line.
        {"<ul><li><li><li>c<li></ul><ol><li><li>b</ol>", "*&nbsp;\n*&nbsp;\n*&nbsp;c\n*&nbsp;\n&nbsp;1.&nbsp;\n&nbsp;2.&nbsp;b\n"},
        {"<ul><li><ul><li>x</ul><li>z</ul>", "*&nbsp;\n*&nbsp;x\n*&nbsp;z\n"},
        {"<ul><li><p>para<li>b</ul>", "*&nbsp;para\n*&nbsp;b\n"},
    };
    // Many rows leave elements open, so a row without a fresh stack would begin inside the list or
    // paragraph of the row before.
    for (const text_case &c : cases) {
        out.clear();
        make_stack("http://host/dir/page.html");
        EXPECT_EQ(parsed(c.html), c.out) << c.html;
    }
}

// A UTF-8 page's source line break between two wide characters stands in
// the middle of a word, not between two: it is dropped, as a blank or a
// break beside any other character stays one blank.
TEST_F(ParseTest, ALineBreakBetweenWideCharactersOfAUtf8PageIsDropped) {
    // Two characters of three UTF-8 bytes each, both two columns wide on a terminal.
    const std::string zh = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
    const struct {
        std::string html, out;
    } cases[] = {
        {zh + "\n" + wen, zh + wen + "\n"},
        {zh + " \r\n  " + wen, zh + wen + "\n"},
        {zh + " " + wen, zh + " " + wen + "\n"},
        {zh + "\na", zh + " a\n"},
        {"a\n" + wen, "a " + wen + "\n"},
        {"\xC3\xA9\n\xC3\xA9", "\xC3\xA9 \xC3\xA9\n"},
        {zh + "<b>\n" + wen + "</b>", zh + " " + wen + "\n"},
    };
    // The parser must know that the bytes are UTF-8 before it can tell a wide character. The rows
    // with \xC3\xA9, two bytes but one column wide, keep their blank, and so does a break that a
    // tag parts from the character before it.
    options.used_code_page = find_codepage("utf-8");
    for (const auto &c : cases) {
        out.clear();
        make_stack("http://host/dir/page.html");
        EXPECT_EQ(parsed(c.html.c_str()), c.out) << c.html;
    }
    // In another code page those bytes are no wide characters.
    options.used_code_page = find_codepage("iso-8859-1");
    out.clear();
    make_stack("http://host/dir/page.html");
    EXPECT_EQ(parsed((zh + "\n" + wen).c_str()), zh + " " + wen + "\n");
}

TEST_F(ParseTest, SpacesKeepTheFormattingOutsideTheElement) {
    parse("x <b>y </b>z");
    // The blank that ends the text of B is cut off and sent after B is closed. That makes four
    // pieces: the bold y carries no blank, and the blank after it has flags 0.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].text, "x ");
    EXPECT_EQ(pieces[1].text, "y");
    EXPECT_EQ(pieces[1].flags, text_bold);
    EXPECT_EQ(pieces[2].text, " ");
    EXPECT_EQ(pieces[2].flags, 0);
    EXPECT_EQ(pieces[3].text, "z");

    // The same from the other side: a blank right after a start tag goes out before the tag takes
    // effect, so only next is bold.
    pieces.clear();
    parse("word<b> next");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].text, " ");
    EXPECT_EQ(pieces[1].flags, 0);
    EXPECT_EQ(pieces[2].text, "next");
    EXPECT_EQ(pieces[2].flags, text_bold);
}

// A space after a run of start tags goes before the run, outside the
// formatting, however long the run; an end tag in the run keeps it where it is.
// The long runs come from hostile pages (a map of 10^5 areas after a word).
TEST_F(ParseTest, ASpaceAfterALongRunOfStartTags) {
    // A search that went back over the run at every tag would take about 100000 * 100000 / 2 = 5 *
    // 10^9 steps, so a slow method shows here as a test that hardly ends.
    std::string run;
    for (int i = 0; i < 100000; i++) run += "<b>";
    parse(("word" + run + " next").c_str());
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].text, " ");
    EXPECT_EQ(pieces[1].flags, 0);
    EXPECT_EQ(pieces[2].text, "next");
    EXPECT_EQ(pieces[2].flags, text_bold);

    // The B elements of the first half are still open on the stack, so flags would prove nothing
    // here. Only the split is compared, with a bar after each piece: the end tag leaves the blank
    // in front of next.
    pieces.clear();
    parse("word<i><b></b> next");
    std::string text;
    for (const recorded_piece &p : pieces) text += p.text + "|";
    EXPECT_EQ(text, "word| next|");
}

TEST_F(ParseTest, GraphicsModeSendsEveryWordApart) {
    // In graphics mode a piece ends after each blank, and the blank stays with the word before it.
    graphics_mode = 1;
    parse("one two three");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "one ");
    EXPECT_EQ(pieces[2].text, "three");
}

TEST_F(ParseTest, EndTagsAcrossBlocks) {
    // The end tag takes B out from under the open P without closing P. P holds its own copy of the
    // formatting, so z stays bold until </p>, and w falls back to the plain base.
    parse("<b>x<p>y</b>z</p>w");
    EXPECT_EQ(piece("z")->flags, text_bold); // P kept the bold it copied from B
    EXPECT_EQ(piece("w")->flags, 0);
    EXPECT_EQ(out, "x\n\nyz\n\nw\n");

    pieces.clear();
    // Links do not nest: the second A ends the first, so y carries only the second address.
    parse("<a href=1>x<a href=2>y");
    EXPECT_EQ(piece("x")->link, "http://host/dir/1");
    EXPECT_EQ(piece("y")->link, "http://host/dir/2");
    pieces.clear();
    make_stack("http://host/dir/page.html");
    // Here a B stands between the two links. The new A still replaces the address, but the bold
    // goes on for y.
    parse("<a href=1><b>x<a href=2>y");
    EXPECT_EQ(piece("y")->flags & text_bold, text_bold);
    EXPECT_EQ(piece("y")->link, "http://host/dir/2");
}

TEST_F(ParseTest, EndTagsStopAtListsAndTheBaseElement) {
    // The list is a barrier for end tags from inside it. The first </b> does nothing, so b stays
    // bold; the second comes after </ul>, finds the B and closes it, so d is plain.
    parse("<b><ul><li>a</b>b</ul>c</b>d");
    EXPECT_EQ(piece("b")->flags & text_bold, text_bold); // </b> does not pass the list
    EXPECT_EQ(piece("d")->flags & text_bold, 0);
    // None of these end tags has a start tag to match. The search for one must end at the base
    // element, because removing that would leave the parser with no stack to work on.
    parse("</span></div></p>x");
    ASSERT_NE(top_element()->stop_mark, 0); // the part's base survives
}

TEST_F(ParseTest, PlainTextKnowsNoTags) {
    options.kind = format_kind_plain_text;
    // Plain text is laid out as in PRE, so the two blanks before the comment mark stay two. Tags
    // and comments come out letter by letter.
    top_element()->para.align = align_preformatted;
    EXPECT_EQ(parsed("a<b>c  <!-- d -->"), "a<b>c  <!-- d -->\n");
}

TEST_F(ParseTest, ListMarginsAndHeadings) {
    parse("<ul><li>a<ul><li>b</ul><li>c</ul>");
    // The first list indents by 4 and the one inside it by 5 more, so b stands at 9. The margin of
    // c shows that the inner list's end takes the 5 off again.
    EXPECT_EQ(piece("a")->left_margin, 4);
    EXPECT_EQ(piece("b")->left_margin, 9);
    EXPECT_EQ(piece("c")->left_margin, 4);
    parse("<blockquote><h3>t</h3>u</blockquote>");
    EXPECT_EQ(piece("t")->left_margin, 2);
    EXPECT_EQ(piece("u")->left_margin, 2);
    parse("<h1>big</h1>");
    EXPECT_EQ(piece("big")->align, align_center);
    // BR accepts an align attribute, which holds for the text after the break.
    parse("x<br align=center>y");
    EXPECT_EQ(piece("y")->align, align_center);
    parse("<dl><dt>t<dd>d</dl>");
    EXPECT_EQ(piece("d")->left_margin, 8);
}

TEST_F(ParseTest, GraphicsModeHeadingsAndLists) {
    graphics_mode = 1;
    parse("<h1>a</h1><h6 align=right>b</h6><ul><li>c</ul><ol><li>d</ol>");
    // The font size falls with the heading level, from 7 for H1 to 2 for H6.
    EXPECT_EQ(piece("a")->font_size, 7);
    EXPECT_EQ(piece("a")->flags, text_bold);
    EXPECT_EQ(piece("b")->font_size, 2);
    EXPECT_EQ(piece("b")->align, align_right);
    EXPECT_EQ(piece("*&nbsp;")->left_margin, 4); // the marker stands inside the indent
    EXPECT_EQ(piece("c")->left_margin, 4);
    EXPECT_EQ(piece("d")->left_margin, 4); // ordered lists indent only in graphics mode
}

TEST_F(ParseTest, FontsColoursAndInvisibleElements) {
    const struct {
        const char *html;
        int size;
    } sizes[] = {{"<font size=+2>x", 5}, {"<font size=+9>x", 7}, {"<font size=0>x", 1}, {"<font size=x>x", 3},
                 {"<font size=-5>x", 1}, {"<basefont size=6>x", 6}};
    // Sizes run from 1 to 7 and start at 3. So +2 gives 5, +9 would give 12 and is held at 7, -5
    // would give -2 and is held at 1, and a size that is no number changes nothing. The fresh
    // stack keeps one row's FONT from being the starting size of the next.
    for (const auto &s : sizes) {
        pieces.clear();
        make_stack("http://host/");
        parse(s.html);
        EXPECT_EQ(piece("x")->font_size, s.size) << s.html;
    }
    // With colour mode 0 the page's colours are ignored, both from BODY and from FONT.
    options.color_mode = 0;
    make_stack("http://host/");
    parse("<body text=red><font color=red>x");
    EXPECT_EQ(top_element()->text_color[0], 0);
    // The mode is looked at when a tag is read, so the same stack takes red from the next FONT.
    // Index 0 is the red part.
    options.color_mode = 3;
    parse("<font color=red>y");
    EXPECT_EQ(top_element()->text_color[0], 0xFF);

    out.clear();
    specials.clear();
    make_stack("http://host/");
    // The <b> inside the script's string must not open an element, which the plain flags of t
    // prove. NOSCRIPT shows its text as long as scripts are off.
    parse("<script src=a.js>var x='<b>';</script>t<style>p{}</style><noscript>n</noscript>");
    EXPECT_EQ(out, "tn\n");
    EXPECT_EQ(piece("t")->flags, 0);
    // Each special is written as its number, a colon and its value, with a blank between two.
    EXPECT_EQ(all_specials(), "6:a.js");
    out.clear();
    options.scripts = 1;
    // With scripts on NOSCRIPT is hidden. An id inside the hidden STYLE still gives its anchor, so
    // a link to it has a place to go; specials was not cleared, so the script's entry still stands
    // first.
    parse("<noscript>n</noscript>m<style><b id=q></style>");
    EXPECT_EQ(out, "m\n");
    EXPECT_EQ(all_specials(), "6:a.js 0:q");
}

TEST_F(ParseTest, LinksAnchorsAndBase) {
    // An A with only a name sets an anchor and no link. Blanks around an href are trimmed before
    // it is joined to the page's address.
    parse("<a name=top>x</a><a href=' sub/x.html ' name=y>z</a>");
    EXPECT_EQ(piece("x")->link, "");
    EXPECT_EQ(piece("z")->link, "http://host/dir/sub/x.html");
    EXPECT_EQ(all_specials(), "0:top 0:y");
    specials.clear();
    // Both BASE tags are resolved against the page's own address, not against each other, or the
    // second would give sub/sub/. The second has no target, and main from the first stays in
    // force.
    parse("<base href=sub/ target=main><base href=sub/><a href=x>t</a>");
    EXPECT_EQ(piece("t")->link, "http://host/dir/sub/x");
    EXPECT_EQ(piece("t")->target, "main");
    EXPECT_EQ(all_specials(), "10:http://host/dir/sub/ 10:http://host/dir/sub/");
}

TEST_F(ParseTest, HorizontalRules) {
    parse("<hr>");
    // In text mode a rule is sent one character at a time, 76 of them: four fewer than the 80
    // columns of the page.
    EXPECT_EQ(pieces.size(), 76u);
    EXPECT_EQ(pieces[0].text, "\xCD");
    EXPECT_EQ(pieces[0].flags, text_frame_chars);
    EXPECT_EQ(all_specials(), "8:1 8:0");
    EXPECT_EQ(out.substr(0, 1), "\n");
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    pieces.clear();
    // A width counts pixels, seven to a column, so 70 gives 10 characters. Size 1 picks another
    // frame character.
    parse("<hr size=1 width=70>");
    EXPECT_EQ(pieces.size(), 10u);
    EXPECT_EQ(pieces[0].text, "\xC4");
    graphics_mode = 1;
    specials.clear();
    // In graphics mode a rule is one special that holds its thickness and width. Without a width
    // it takes 640 - 48 = 592 pixels, and a given 100 is used as it is.
    top_element()->para.width = 640;
    parse("<hr><hr size=5 width=100>");
    EXPECT_EQ(all_specials(), "11:2x592 11:5x100");
}

int table_calls = 0;
// Counts the call and tells the parser where to go on: at </table>, or at end if there is none
// before it. The text in between is skipped, which is why a cell's text is missing from out when
// this function ran. strstr knows nothing of end and may find a tag beyond it, hence the
// comparison.
void fake_table_layout(const char *, const char *html, const char *end, const char **position, void *) {
    table_calls++;
    const char *close = std::strstr(html, "</table>");
    *position = close && close < end ? close : end;
}

TEST_F(ParseTest, TablesGoToTheTableLayoutUpToTenLevels) {
    table_layout_hook = fake_table_layout;
    table_calls = 0;
    EXPECT_EQ(parsed("a<table><tr><td>cell</table>b"), "a\n\nb\n");
    EXPECT_EQ(table_calls, 1);
    out.clear();
    // At level 10 the layout is not called any more. The table's tags are read as ordinary ones
    // and the cell's text flows, so the count stays at 1.
    table_nesting_level = 10; // inside tables a part starts without breaks
    EXPECT_EQ(parsed("<table><tr><td>cell</table>"), "cell\n\n");
    EXPECT_EQ(table_calls, 1);
    table_nesting_level = 0;
    // Switching tables off has the same effect at level 0.
    options.tables = 0;
    out.clear();
    EXPECT_EQ(parsed("<table><tr><td>cell</table>"), "\ncell\n\n");
    EXPECT_EQ(table_calls, 1);
    // The hook is a global and outlives this test object, so it is taken out again.
    table_layout_hook = nullptr;
}

TEST_F(ParseTest, PreformattedCharacters) {
    int length;
    const char *t = "&#65;x";
    EXPECT_EQ(qd(t, t + 6, &length), 65);
    EXPECT_EQ(length, 5);
    t = "&#123456789;";
    EXPECT_EQ(qd(t, t + std::strlen(t), &length), -1);
    t = "&amp;";
    EXPECT_EQ(qd(t, t + 5, &length), -1);
    EXPECT_EQ(length, 1);
    t = "\xE9";
    EXPECT_EQ(qd(t, t + 1, &length), 0xE9);
}

TEST_F(ParseTest, StackPrimitives) {
    // Text 'a ' then ' b' gives one space; breaks are counted.
    emit_text("a ", 2, on_text, this);
    emit_text(" b", 2, on_text, this);
    // A request for breaks adds only those still lacking. The first call gives two, and the later
    // calls for two and for one find them already there. The blank after them is dropped, since a
    // line does not begin with one.
    emit_line_breaks(2, on_break, this);
    emit_line_breaks(2, on_break, this);
    emit_line_breaks(1, on_break, this);
    emit_text(" ", 1, on_text, this);
    EXPECT_EQ(out, "a b\n\n");
    push_open_element();
    // An invisible element swallows breaks as well as text, so out stays as it was.
    top_element()->invisible = 1;
    emit_text("x", 1, on_text, this);
    emit_line_breaks(2, on_break, this);
    EXPECT_EQ(out, "a b\n\n");
    remove_open_element(top_element());
}

TEST_F(ParseTest, EventHandlersAreInheritedAndOverridden) {
    // The inner element starts with the handlers of the outer one and replaces only what its own
    // tag names. The last check shows that the two do not share one record: the outer onclick is
    // still a(). A tag without handlers returns 0 and leaves the inherited ones alone.
    push_open_element();
    EXPECT_EQ(collect_element_events("onclick=a() onmouseover=b()>"), 1);
    push_open_element();
    EXPECT_EQ(collect_element_events("onclick=c()>"), 1);
    EXPECT_EQ(collect_element_events("href=x>"), 0);
    EXPECT_STREQ(top_element()->events->onclick, "c()");
    EXPECT_STREQ(top_element()->events->onmouseover, "b()");
    EXPECT_STREQ(top_element()->next->events->onclick, "a()");
}

TEST_F(ParseTest, ClosingByNameStopsAtTableParts) {
    // The second TD ends the first cell, and the B left open in that cell ends with it.
    parse("<table><tr><td><b>x<td>y");
    EXPECT_EQ(piece("y")->flags & text_bold, 0);
    pieces.clear();
    make_stack("http://host/");
    parse("<td><table><b>x<td>y");
    EXPECT_EQ(piece("y")->flags & text_bold, 0); // TABLE clears the flags
}

using ParseDeathTest = ParseTest;
// EXPECT_DEATH runs its statement in a child process, so the stack here is untouched and both
// lines start from the same state. GoogleTest runs suites whose names end in DeathTest before the
// others.
TEST_F(ParseDeathTest, RemovingThePartBaseIsAnInternalError) {
    EXPECT_DEATH(remove_open_element(top_element()), "trying to kill unkillable element");
    // The head of the stack's list is no element, yet a walk that goes one step too far would pass
    // it on as one.
    EXPECT_DEATH(remove_open_element(reinterpret_cast<open_element *>(&html_stack)), "bad html element");
}

} // namespace
