// "-dump" of local pages through the real binary: the formatted text on
// standard output, nothing on standard error, no leaks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace {

class Dump : public TempHomeTest {
  protected:
    std::string page(const std::string &name, const std::string &body) {
        std::string path = home + "/" + name;
        std::ofstream(path) << body;
        return "file://" + path;
    }
    static std::vector<std::string> lines_of(const std::string &text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    void expect_clean(const run_result &r) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
};

TEST_F(Dump, WritesWrappedTextAndNumberedLinks) {
    std::string url = page("a.html",
                           "<html><head><title>T</title></head><body>"
                           "<p>one two three four five six seven eight nine ten eleven twelve</p>"
                           "<p>see <a href=\"b.html\">the other page</a> &amp; more</p>"
                           "</body></html>");
    run_result r = run({"-dump", "-width", "30", "-html-margin", "0", "-html-numbered-links", "1", url});
    expect_clean(r);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    for (const std::string &l : lines) {
        if (l == "Links:") break;
        EXPECT_LE(l.size(), 30u) << "wrapped within the width: " << l;
    }
    EXPECT_EQ(lines[0], "one two three four five six");
    EXPECT_NE(r.out.find("see [1]the other page & more\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nLinks:\n1. file://" + home + "/b.html\n"), std::string::npos) << r.out;
}

TEST_F(Dump, PlainTextStaysAsWritten) {
    std::string url = page("notes.txt", "  indented &amp; kept\nsecond line\n");
    run_result r = run({"-dump", url});
    expect_clean(r);
    EXPECT_EQ(r.out, "  indented &amp; kept\nsecond line\n");
}

// Form controls are dumped with the values the page starts with, as the
// screen first shows them.
TEST_F(Dump, FormControlsShowTheirStartValues) {
    struct {
        const char *controls, *line;
    } cases[] = {
        {"<input name=a value=abc size=6>", "abc____"},
        {"<input name=a size=3>", "____"},
        {"<input type=password name=p value=pw size=4>", "**___"},
        {"<input name=l value=abcdefghij size=5>", "fghij_"},
        {"<input type=checkbox name=c checked><input type=checkbox name=d>", "[X] [ ]"},
        {"<input type=radio name=r><input type=radio name=r checked>", "[ ] [X]"},
        {"<select name=s><option>Pear<option selected>Apple</select>", "[Apple]"},
        {"<select name=s><option>Fig<option>Apple</select>", "[Fig__]"},
        {"<textarea name=t rows=2 cols=4>hi\nyo</textarea>", "hi___\nyo___"},
    };
    for (auto &c : cases) {
        std::string url = page("f.html", std::string("<form action=x>") + c.controls + "</form>");
        run_result r = run({"-dump", "-html-margin", "0", url});
        expect_clean(r);
        EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.controls;
    }
}

// No dumped line ends in blanks: table rows padded to the table's width and
// cells narrower than their column lose them.
TEST_F(Dump, LinesEndWithoutTrailingBlanks) {
    struct {
        const char *html, *out;
    } cases[] = {
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>longer cell</td><td>x</td></tr></table>",
         "a           b\nlonger cell x\n"},
        {"<table><tr><td>wide first cell</td></tr><tr><td>n</td></tr></table>", "wide first cell\nn\n"},
        {"<table border=1><tr><td>a</td></tr><tr><td>bbb</td></tr></table>",
         "+-----+\n| a   |\n|-----|\n| bbb |\n+-----+\n"},
        {"<pre>kept   \n  in</pre>", "kept\n  in\n"},
    };
    for (auto &c : cases) {
        std::string url = page("t.html", c.html);
        run_result r = run({"-dump", "-html-margin", "0", url});
        expect_clean(r);
        EXPECT_EQ(r.out, c.out) << c.html;
    }
}

TEST_F(Dump, MissingFileFailsWithAMessage) {
    run_result r = run({"-dump", "file://" + home + "/absent.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.err.find("Memory leak"), std::string::npos);
}

} // namespace
