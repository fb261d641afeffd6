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

TEST_F(Dump, MissingFileFailsWithAMessage) {
    run_result r = run({"-dump", "file://" + home + "/absent.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.err.find("Memory leak"), std::string::npos);
}

} // namespace
