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
        // A text area longer than its rows is dumped from its first line.
        {"<textarea name=t rows=2 cols=4>hi\nyo\nend</textarea>", "hi___\nyo___"},
        {"<textarea name=t rows=2 cols=8>wrapped words here</textarea>", "wrapped__\nwords____"},
        // On a UTF-8 page a value counts by characters and wide ones take
        // two columns.
        {"<meta charset=utf-8><input name=u value=\"caf\xC3\xA9\" size=5>", "caf\xC3\xA9__"},
        {"<meta charset=utf-8><input name=u value=\"\xE4\xB8\xAD\xE6\x96\x87\" size=5>",
         "\xE4\xB8\xAD\xE6\x96\x87__"},
        {"<meta charset=utf-8><select name=s><option>\xC3\x84pfel</select>", "[\xC3\x84pfel_]"},
        // Stray bytes in a value that is not UTF-8 show as one replacement
        // character each, and the dump goes on past them.
        {"<meta charset=utf-8><input name=u value=\"a\xFF" "b\" size=4>", "a\xEF\xBF\xBD" "b__"},
        {"<meta charset=utf-8><textarea name=t rows=2 cols=3>\xA8\xE6\nok</textarea>",
         "\xEF\xBF\xBD\xEF\xBF\xBD__\nok__"},
    };
    for (auto &c : cases) {
        std::string url = page("f.html", std::string("<form action=x>") + c.controls + "</form>");
        run_result r = run({"-dump", "-html-margin", "0", url}, {"LANG=C.UTF-8"});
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

// The dump speaks the locale's character set: UTF-8 under a UTF-8 locale
// (wide characters take two columns when lines are wrapped), transliterated
// ASCII under LANG=C, and -codepage chooses any of them.
TEST_F(Dump, WritesTheLocalesCharacterSet) {
    std::string url = page("u.html",
                           "<html><head><meta charset=\"utf-8\"></head><body>"
                           "<p>caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C "
                           "\xCE\x9E\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 "
                           "\xE4\xB8\xAD\xE6\x96\x87 e&#x301;t&eacute;</p>"
                           "<p>\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD \xE6\x96\x87</p>"
                           "</body></html>");
    // The line breaks between the two wide characters, the second of which
    // would pass the width.
    const std::string first_utf8 = "caf\xC3\xA9 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C "
                                   "\xCE\x9E\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 \xE4\xB8\xAD";
    const std::string utf8 = first_utf8 + "\n"
                             "\xE6\x96\x87 e\xCC\x81t\xC3\xA9\n\n"
                             "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\n\xE6\x96\x87\n";
    const struct {
        std::vector<std::string> env;
        std::vector<std::string> options;
        std::string first_line;
    } cases[] = {
        {{"LANG=C.UTF-8"}, {}, first_utf8},
        {{"LC_ALL=en_US.UTF-8", "LANG=C"}, {}, first_utf8},
        {{"LANG=C"}, {}, "cafe S~esh' Xeskepa%zo"},
        {{"LANG=C"}, {"-codepage", "utf-8"}, first_utf8},
        {{"LANG=C.UTF-8"}, {"-codepage", "iso-8859-5"}, "cafe \xC1\xEA\xD5\xE8\xEC Xeskepa%zo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env[0] + (c.options.empty() ? "" : " " + c.options[1]));
        std::vector<std::string> args = {"-dump", "-width", "24", "-html-margin", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(url);
        run_result r = run(args, c.env);
        expect_clean(r);
        ASSERT_FALSE(lines_of(r.out).empty());
        EXPECT_EQ(lines_of(r.out)[0], c.first_line);
        if (c.first_line.find("\xC3") != std::string::npos) {
            EXPECT_EQ(r.out, utf8);
        }
    }
}

// Superscripts, subscripts, quotations and struck text keep their meaning
// in the text, a pre in a list item starts at the item's text, and a
// character the character set lacks is one mark as wide as itself.
TEST_F(Dump, MarksWhatTheTextMeans) {
    const struct {
        const char *lang, *html, *out;
    } cases[] = {
        {"LANG=C.UTF-8", "x<sup>2</sup>, H<sub>2</sub>O, N<sub>left</sub>", "x^2, H[2]O, N[left]\n"},
        {"LANG=C.UTF-8", "<q>hi <q>there</q></q> <s>old</s> <strike>gone</strike> new",
         "\xE2\x80\x9Chi \xE2\x80\x98there\xE2\x80\x99\xE2\x80\x9D [S:old:S] [S:gone:S] new\n"},
        {"LANG=C", "<q>hi <q>there</q></q>", "\"hi 'there'\"\n"},
        {"LANG=C.UTF-8", "<ul><li>item<pre>code\n  more</pre></ul>", "  * item\n\n    code\n      more\n"},
        {"LANG=C", "<meta charset=utf-8><p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E end \xF0\x9F\x98\x80 \xCC\xB6x",
         "****** end ** *x\n"},
    };
    for (auto &c : cases) {
        std::string url = page("m.html", c.html);
        run_result r = run({"-dump", "-html-margin", "0", url}, {c.lang});
        expect_clean(r);
        EXPECT_EQ(r.out, c.out) << c.lang << " " << c.html;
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
