// The association and extension lists and the decisions read from them:
// content types from headers and names, the programs a terminal may run,
// the scheme programs, and the rows and searches of the list editor.
#include <gtest/gtest.h>

#include <string>

#include "core/os_layer.h"
#include "core/options.h"
#include "menus/association_managers.h"
#include "terminal/terminal.h"

namespace {

// Fills the global association and extension lists through small helpers, then compares what the
// lookup, text and search functions return with tables of expected values. Each test begins by
// recording the number of live blocks and ends by emptying both lists and comparing the count
// again. A string or array handed out by a call under test therefore has to be freed within the
// test, which type_of and by_extension do by copying the result into a std::string first. New
// entries go to the front of a list, so several expectations read in the reverse of the order of
// adding.
class ContentTypes : public ::testing::Test {
  protected:
    long blocks_at_start = 0;
    void SetUp() override { blocks_at_start = dbg_live_blocks(); }
    void TearDown() override {
        // The lists own live blocks, so they must be emptied before the count below is compared.
        // force_html is global too and would otherwise carry over into the next test.
        types_free_all();
        force_html = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
    }
    // The defaults describe an entry usable on both kinds of terminal on this system. Tests pass 5
    // as system to get an entry of another system, which holds only while this_system_id is not 5.
    // The struct lives only for this call, so the list cannot link to it directly.
    static void add_association(const char *label, const char *types, const char *program, int on_terminal = 1,
                                int in_xwindow = 1, int ask = 1, int system = this_system_id) {
        association a{};
        a.label = const_cast<char *>(label);
        a.content_types = const_cast<char *>(types);
        a.program = const_cast<char *>(program);
        a.run_on_terminal = on_terminal;
        a.run_in_xwindow = in_xwindow;
        a.block_terminal = 1;
        a.ask = ask;
        a.system_id = system;
        association_add(&a);
    }
    static void add_extension(const char *extensions, const char *type) {
        extension_entry e{};
        e.extensions = const_cast<char *>(extensions);
        e.content_type = const_cast<char *>(type);
        extension_add(&e);
    }
    // Expects a non-null result for each input, since a std::string cannot be built from a null
    // pointer. by_extension, where finding nothing is a normal answer, maps null to "(null)"
    // instead.
    static std::string type_of(const char *header, const char *url) {
        char *t = content_type_of(header, url);
        std::string s = t;
        mem_free(t);
        return s;
    }
    static std::string by_extension(const char *url) {
        char *t = content_type_by_extension(url);
        std::string s = t ? t : "(null)";
        if (t) mem_free(t);
        return s;
    }
    // Joins the labels from the front of the list to its back, so the most recently added or moved
    // entry comes first.
    static std::string labels() {
        std::string s;
        list_entry *le;
        foreach (list_entry, le, association_list) s += std::string(s.empty() ? "" : " ") + reinterpret_cast<association *>(le)->label;
        return s;
    }
};

// The header's type wins unless it is text/plain or application/octet-stream; then the name in the
// URL may replace it, and b.zzz, which matches nothing, leaves TEXT/PLAIN with its case kept. A
// Content-Type that is present but empty gives an empty type and does not fall back to the name.
// An http name ends at '?', so x.cgi?name=y.html is text/plain, while the same name under ftp is
// text/html.
TEST_F(ContentTypes, HeaderFirstThenTheNameInTheUrl) {
    extensions_add_builtin();
    const struct {
        const char *header;
        const char *url;
        const char *type;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", "http://h/a.pdf", "text/html"},
        {"HTTP/1.0 200 OK\r\nContent-Type: image/PNG  \r\n", "http://h/a.pdf", "image/PNG"},
        {"HTTP/1.0 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", "http://h/a/b.pdf", "application/pdf"},
        {"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n", "http://h/a/b.gif", "image/gif"},
        {"HTTP/1.0 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", "http://h/a/b.zzz", "TEXT/PLAIN"},
        {"HTTP/1.0 200 OK\r\nContent-Type:\r\n", "http://h/a/b.pdf", ""},
        {"HTTP/1.0 200 OK\r\n", "http://h/a/b.pdf", "application/pdf"},
        // A body compressed on the way is the compressed file, not the page.
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n", "http://h/a.html",
         "application/gzip"},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: identity\r\n", "http://h/a", "text/html"},
        {nullptr, "http://h/x.cgi?name=y.html", "text/plain"},
        {nullptr, "ftp://h/x.cgi?name=y.html", "text/html"},
        {nullptr, "http://h/d/page.HtM#part", "text/html"},
        {nullptr, "http://h/d.pdf/readme", "text/plain"},
        {nullptr, "http://h/d/f.tar.gz", "text/plain"},
        {nullptr, "file:///tmp/slides.PPT", "application/powerpoint"},
    };
    for (auto &c : cases) EXPECT_EQ(type_of(c.header, c.url), c.type) << c.url << " " << (c.header ? c.header : "");
    // Case is ignored and text/html must match to its end, but application/xhtml is accepted both
    // bare and with +xml after it.
    EXPECT_TRUE(type_is_html("application/xhtml+xml"));
    EXPECT_TRUE(type_is_html("Application/XHTML"));
    EXPECT_TRUE(type_is_html("TEXT/HTML"));
    EXPECT_FALSE(type_is_html("text/htmlx"));
    EXPECT_FALSE(type_is_html("application/xhtm"));

    // The option replaces only the text/plain that is given when neither header nor name decides:
    // readme becomes text/html, and b.pdf keeps its own type.
    force_html = 1;
    EXPECT_EQ(type_of(nullptr, "http://h/readme"), "text/html");
    EXPECT_EQ(type_of(nullptr, "http://h/a/b.pdf"), "application/pdf") << "the name still wins";
}

TEST_F(ContentTypes, ExtensionsAreTestedAtEveryDotOfTheLastSegment) {
    add_extension("gz", "application/gzip");
    add_extension("tar.gz", "application/x-tar-gz"); // walked first
    // This entry is meant to lose: f.HTM below still yields text/html, so a configured pair cannot
    // redefine htm.
    add_extension("htm", "text/x-not-html");
    // The blanks and the capitals are deliberate. x.dat has to match the second item, while x.da
    // must not, because an extension is compared whole and not as a prefix.
    add_extension("bin , DAT", "application/x-data");
    EXPECT_EQ(by_extension("http://h/d/f.tar.gz"), "application/x-tar-gz");
    EXPECT_EQ(by_extension("http://h/f.tar.gz"), "application/gzip")
        << "no separator in the data part: only the extension after the last dot";
    EXPECT_EQ(by_extension("f.tar.gz"), "application/gzip");
    EXPECT_EQ(by_extension("http://h/d/f.HTM"), "text/html") << "htm and html are always HTML";
    EXPECT_EQ(by_extension("http://h/d/x.dat"), "application/x-data") << "blanks around commas, any case";
    EXPECT_EQ(by_extension("http://h/d/x.da"), "(null)");
    EXPECT_EQ(by_extension("http://h/d.gz/x"), "(null)") << "the dot must follow the last separator";
    EXPECT_EQ(by_extension("http://h/d/x;type=a.gz"), "(null)") << "http paths end at ';'";
    EXPECT_EQ(by_extension("ftp://h/d/x;type=a.gz"), "application/gzip");
}

// With the extension list empty, a few image names are still known. For other extensions the guess
// is "application/x-" plus the extension as spelled in the URL, and it counts only if an
// association lists that type. The comparison ignores case but the URL's spelling is returned, so
// a.JPE gives application/x-JPE.
TEST_F(ContentTypes, WithoutExtensionEntriesOnlyTheImageNamesAndAssociatedGuessesRemain) {
    EXPECT_EQ(by_extension("http://h/d/a.jpe"), "(null)");
    EXPECT_EQ(by_extension("http://h/d/a.PJPEG"), "image/jpeg");
    EXPECT_EQ(by_extension("http://h/d/a.tif"), "image/tiff");
    EXPECT_EQ(by_extension("http://h/d/a.xbm"), "image/x-xbitmap");
    add_association("Viewer", "image/gif, application/x-jpe", "xv %", 1, 1, 1, 5);
    EXPECT_EQ(by_extension("http://h/d/a.jpe"), "application/x-jpe") << "an association of any system counts";
    EXPECT_EQ(by_extension("http://h/d/a.JPE"), "application/x-JPE");
}

TEST_F(ContentTypes, BuiltinPairsComeOnlyWithoutConfiguredExtensions) {
    extensions_add_builtin();
    int n = 0;
    list_entry *le;
    foreach (list_entry, le, extension_list) n++;
    EXPECT_EQ(n, 39);
    // The front holds the pair added last, so xpm is the end of the built-in sequence and the aif
    // group its start.
    EXPECT_STREQ(reinterpret_cast<extension_entry *>(extension_list.next)->extensions, "xpm");
    EXPECT_STREQ(reinterpret_cast<extension_entry *>(extension_list.prev)->extensions, "aif,aiff,aifc");
    // The list must be empty again here, because the second half checks what happens when a
    // configured pair is already there before the built-in ones are asked for.
    types_free_all();

    add_extension("zzz", "application/x-zzz");
    extensions_add_builtin();
    EXPECT_EQ(extension_list.next, extension_list.prev) << "one configured pair and nothing else";
}

// Adding A, B, A leaves "A B": the second A produces no third entry but ends up in front. An entry
// that differs in a single field, here ask, is a separate one even under the same label. An empty
// label, type list or program makes the call leave the list as it was.
TEST_F(ContentTypes, EqualEntriesMoveToTheFrontAndEmptyOnesAreIgnored) {
    add_association("A", "image/gif", "xv %");
    add_association("B", "image/gif", "xv %");
    add_association("A", "image/gif", "xv %");
    EXPECT_EQ(labels(), "A B");
    add_association("B", "image/gif", "xv %", 1, 1, 0);
    EXPECT_EQ(labels(), "B A B") << "differing only in ask";
    add_association("", "image/gif", "xv %");
    add_association("C", "", "xv %");
    add_association("C", "image/gif", "");
    EXPECT_EQ(labels(), "B A B");

    add_extension("a", "x/a");
    add_extension("b", "x/b");
    add_extension("a", "x/a");
    add_extension("c", "");
    EXPECT_STREQ(reinterpret_cast<extension_entry *>(extension_list.next)->extensions, "a");
    EXPECT_STREQ(reinterpret_cast<extension_entry *>(extension_list.prev)->extensions, "b");
}

// An entry is returned if one item of its type list equals the whole type, it belongs to this
// system and it is allowed on the kind of terminal given. "Prefix" never appears because image/pn
// is not image/png. A null terminal gives the same result as the console, whose environment is
// zero.
TEST_F(ContentTypes, AssociationsForATypeFollowTheTerminalAndTheSystem) {
    add_association("Other system", "image/png", "p %", 1, 1, 1, 5);
    add_association("X only", "image/gif , image/png", "x %", 0, 1);
    add_association("Console only", "image/png", "c %", 1, 0);
    add_association("Both", "image/jpeg,IMAGE/PNG", "b %");
    add_association("Prefix", "image/pn", "n %");
    terminal console{};
    terminal xterm{};
    xterm.environment = ENV_XWIN;
    const struct {
        terminal *term;
        const char *type;
        const char *labels;
    } cases[] = {
        {&console, "IMAGE/PNG", "Both,Console only"},
        {&xterm, "image/png", "Both,X only"},
        {&xterm, "image/gif", "X only"},
        {&console, "image/gif", ""},
        {&console, "image/tiff", ""},
        {nullptr, "image/png", "Both,Console only"},
    };
    for (auto &c : cases) {
        // Starting from -1 shows that the call sets the count even when nothing matches; a count
        // left alone would fail the check that null goes with zero.
        int count = -1;
        association *found = associations_for_type(c.term, c.type, &count);
        std::string got;
        for (int i = 0; i < count; i++) got += std::string(got.empty() ? "" : ",") + found[i].label;
        EXPECT_EQ(got, c.labels) << c.type;
        EXPECT_EQ(found == nullptr, count == 0);
        if (found) mem_free(found);
    }
    int count = 0;
    association *found = associations_for_type(&console, "image/jpeg", &count);
    ASSERT_EQ(count, 1);
    // "Both" is the second entry from the front, since "Prefix" was added after it. Comparing
    // pointers shows that only the array belongs to the caller: its texts must not be freed and
    // stay valid only as long as the list entry.
    EXPECT_EQ(found[0].program, reinterpret_cast<association *>(association_list.next->next)->program)
        << "the copy shares its texts with the list";
    mem_free(found);
}

TEST_F(ContentTypes, SchemeProgramsKeepOneBufferPerSystem) {
    // An empty list is a head pointing to itself. This one is local and unknown to types_free_all,
    // so the loop at the end has to free its entries.
    list_head programs = {&programs, &programs};
    char *first = external_program_get(&programs);
    EXPECT_STREQ(first, "");
    EXPECT_EQ(external_program_get(&programs), first) << "the same buffer again";
    external_program_set(&programs, "mutt %", 5);
    EXPECT_STREQ(external_program_get(&programs), "") << "another system's entry is not ours";
    // The text is cut to 1023 characters. Setting it reuses the entry that the first get created,
    // so the list holds two entries, one for this system and one for system 5.
    external_program_set(&programs, std::string(2000, 'x').c_str(), this_system_id);
    EXPECT_EQ(std::string(external_program_get(&programs)), std::string(1023, 'x'));
    EXPECT_EQ(list_size(programs), 2);
    while (!list_empty(programs)) {
        external_program *p = static_cast<external_program *>(programs.next);
        // Unlink first, then free the program text before the entry, because the pointer to the
        // text is read from the entry.
        del_from_list(p);
        mem_free(p->program);
        mem_free(p);
    }
}

TEST_F(ContentTypes, RowTextsAndSearchOfTheTwoLists) {
    add_association("Viewer", "image/gif", "xv %");
    add_association("Old", "image/png", "op %", 1, 1, 1, 5);
    add_extension("jpg,jpeg", "image/jpeg");
    // "Old" was added last and so stands in front of "Viewer"; the search results below depend on
    // this order.
    list_entry *old = association_list.next, *viewer = old->next;
    // The list head itself stands for the heading row. With for_list set the program is left out,
    // and an entry of another system is marked with XX.
    const struct {
        list_entry *item;
        unsigned char for_list;
        const char *text;
    } rows[] = {
        {&association_list, 1, "Associations"},
        {viewer, 1, "Viewer: image/gif"},
        {viewer, 0, "Viewer: image/gif -> xv %"},
        {old, 1, "XX Old: image/png"},
    };
    for (auto &r : rows) {
        char *t = association_text(nullptr, r.item, r.for_list);
        EXPECT_STREQ(t, r.text);
        mem_free(t);
    }
    for (unsigned char for_list : {0, 1}) {
        char *t = extension_text(nullptr, extension_list.next, for_list);
        EXPECT_STREQ(t, "jpg,jpeg: image/jpeg");
        mem_free(t);
    }
    char *t = extension_text(nullptr, &extension_list, 1);
    EXPECT_STREQ(t, "File extensions");
    mem_free(t);

    // A search passes over the head and wraps around. From viewer forwards, the next link is the
    // head, then old, whose image/png matches "IMAGE"; "GIF" is not in old, so the search comes
    // back to viewer itself.
    EXPECT_EQ(association_search(&association_list, "VIEW", 1), viewer);
    EXPECT_EQ(association_search(&association_list, "PNG", 1), old) << "content types are searched too";
    EXPECT_EQ(association_search(viewer, "IMAGE", 1), old) << "from the item after the start";
    EXPECT_EQ(association_search(old, "IMAGE", -1), viewer) << "backwards from the item before it";
    EXPECT_EQ(association_search(viewer, "GIF", 1), viewer) << "the start itself comes last";
    EXPECT_EQ(association_search(viewer, "XV", 1), nullptr) << "the program is not searched";
    EXPECT_EQ(association_search(viewer, "", 1), nullptr) << "the empty text finds nothing";
    EXPECT_EQ(extension_search(&extension_list, "JPEG", 1), extension_list.next);
    EXPECT_EQ(extension_search(&extension_list, "", 1), nullptr);

    // An empty needle is never found, not even in an empty text. The '[' row mixes a non-letter
    // with case folding, and the last row needs a match that ends exactly at the end of the text.
    const struct {
        const char *text, *needle;
        int found;
    } contains[] = {{"Image/GIF", "gif", 1}, {"abc", "abcd", 0}, {"abc", "", 0}, {"", "", 0}, {"a[c", "A[C", 1},
                    {"ab", "b", 1}};
    for (auto &c : contains) EXPECT_EQ(text_contains_nocase(c.text, c.needle), c.found) << c.text << "/" << c.needle;
}

} // namespace
