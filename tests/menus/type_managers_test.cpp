// The association, extension and image-blocking managers on a terminal:
// their dialogs, what OK and Cancel leave in the lists, and that the
// decisions and the options writer see a change at once.  The tests call
// the Setup menu's actions directly.
#include <gtest/gtest.h>

#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "menus/association_managers.h"
#include "menus/image_blocking.h"
#include "terminal/terminal_profile.h"
#include "tests/terminal/dialog_fixture.h"

namespace {

// What the options writer writes for a key, lines joined by '|'.
std::string written(const char *key) {
    // option_tables ends with a null pointer and each table with a row whose flag is zero. The
    // first row whose key matches, ignoring case, gives the answer.
    for (const config_option *const *t = option_tables; *t; t++)
        for (const config_option *row = *t; row->flag; row++) {
            if (!row->config_key || compare_texts_nocase(row->config_key, key)) continue;
            // The writer gets the addresses of both the text and its length, so the text is read
            // and freed only through the pointer left after the call.
            char *text = new_growing_string();
            int length = 0;
            row->config_writer(row, &text, &length);
            std::string out;
            for (const char *p = text; *p; p++) {
                if (*p == '\r') continue;
                if (*p == '\n') {
                    // The bar goes in only once something has been copied, so a line break at the
                    // start vanishes: "\r\nA\r\nB" becomes "A|B".
                    if (!out.empty()) out += '|';
                } else {
                    out += *p;
                }
            }
            mem_free(text);
            return out;
        }
    // A text that no writer produces, so a misspelt key is told apart from a row with nothing to
    // write, which gives an empty string.
    return "no such row";
}

class TypeManagers : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        start(80, 24);
    }
    void TearDown() override {
        // The terminals go first, while the lists their manager windows show still exist. The
        // lists and flags are global and would otherwise carry over into the next test.
        close_all_terminals();
        types_free_all();
        image_blocks_free();
        // Cleared so that a test expecting changed to be 1 sees its own edit and not an earlier
        // test's.
        association_manager.changed = extension_manager.changed = image_block_manager.changed = 0;
        free_xlat_tables();
        DialogTest::TearDown();
    }
    association *first_association() {
        // The list is circular: in an empty one next points back at the head, which is no
        // association and must not be cast to one.
        return list_empty(association_list) ? nullptr : reinterpret_cast<association *>(association_list.next);
    }
    void erase(int n) {
        for (int i = 0; i < n; i++) key(KBD_BS);
    }
};

TEST_F(TypeManagers, AnAssociationIsAddedEditedAndDeletedThroughItsDialogs) {
    association_manager_open(term(), nullptr, nullptr);
    EXPECT_TRUE(shows("Associations manager"));
    EXPECT_TRUE(shows("Associations"));
    key('a');
    EXPECT_TRUE(shows("Add association"));
    EXPECT_TRUE(shows("Label"));
    EXPECT_TRUE(shows("Content-Type(s)"));
    EXPECT_TRUE(shows("Program ('%' is replaced with file name)"));
    EXPECT_TRUE(shows("[X] Run on terminal"));
    EXPECT_TRUE(shows("[X] Run in X-Window"));
    EXPECT_TRUE(shows("[X] Ask before opening"));
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Bad string")) << "every field must hold something";
    // Closes only the message box; the dialog is still there with the cursor in Label, where the
    // typing goes next.
    key(KBD_ENTER);
    type("Viewer");
    key(KBD_TAB);
    type("image/x-test");
    key(KBD_TAB);
    type("xv %");
    // Three Tabs lead from the program field past the two "Run" checkboxes to "Ask before
    // opening", which the space then toggles.
    key(KBD_TAB);
    key(KBD_TAB);
    key(KBD_TAB);
    key(' ');
    EXPECT_TRUE(shows("[ ] Ask before opening"));
    key(KBD_ENTER);
    EXPECT_FALSE(shows("Add association"));
    EXPECT_TRUE(shows("Viewer: image/x-test"));
    association *a = first_association();
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->program, "xv %");
    EXPECT_EQ(a->ask, 0);
    EXPECT_EQ(a->run_on_terminal, 1);
    EXPECT_EQ(a->block_terminal, 1) << "a new entry blocks the terminal; no checkbox changes it";
    EXPECT_EQ(a->system_id, this_system_id);
    EXPECT_EQ(association_manager.changed, 1);
    EXPECT_EQ(written("association"), "association \"Viewer\" \"image/x-test\" \"xv %\" 19 2");
    int count = 0;
    // Upper case on purpose: types match whatever their case. The array returned belongs to the
    // caller.
    association *found = associations_for_type(term(), "IMAGE/X-TEST", &count);
    EXPECT_EQ(count, 1) << "the decision sees the new entry at once";
    if (found) mem_free(found);

    key('e');
    EXPECT_TRUE(shows("Edit association"));
    EXPECT_TRUE(shows("Viewer"));
    // The cursor starts behind the old text, so six backspaces clear "Viewer" exactly.
    erase(6);
    type("Pictures");
    key(KBD_ESC);
    EXPECT_STREQ(first_association()->label, "Viewer") << "Cancel changes nothing";

    // The field must start from "Viewer" again. Had the cancelled "Pictures" stayed, six
    // backspaces would leave "Pi" and the label would become "PiPictures".
    key('e');
    erase(6);
    type("Pictures");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Pictures: image/x-test"));
    EXPECT_STREQ(first_association()->label, "Pictures");
    EXPECT_EQ(first_association()->ask, 0) << "the checkboxes keep what the entry had";
    EXPECT_EQ(association_list.next->next, &association_list) << "still one entry";

    key('d');
    EXPECT_TRUE(shows("Delete association"));
    EXPECT_TRUE(shows("-> xv %")) << "the question shows the program too";
    key(KBD_ENTER);
    EXPECT_TRUE(list_empty(association_list));

    key('a');
    type("Dropped");
    key(KBD_ESC);
    EXPECT_TRUE(list_empty(association_list)) << "a cancelled Add leaves nothing behind";
    EXPECT_FALSE(shows("Dropped"));
}

TEST_F(TypeManagers, ANewExtensionNamesTypesAtOnceAndTheManagerOpensOnce) {
    extension_manager_open(term(), nullptr, nullptr);
    EXPECT_TRUE(shows("Extensions manager"));
    EXPECT_TRUE(shows("File extensions"));
    key('a');
    EXPECT_TRUE(shows("Add extension"));
    EXPECT_TRUE(shows("Extension(s)"));
    EXPECT_FALSE(shows("Run on terminal")) << "extensions have no checkboxes";
    type("zzz,zz");
    key(KBD_TAB);
    key(' ');
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Bad string")) << "a blank content type is refused";
    key(KBD_ENTER);
    // The focus is still in the content type field, and the refused space is still in it; it has
    // to go or it would lead the new type.
    erase(1);
    type("application/x-zed");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("zzz,zz: application/x-zed"));
    // Matches "zz", the second name in the comma-separated list, despite the upper case. The
    // caller frees the result.
    char *t = content_type_by_extension("http://h/d/file.ZZ");
    EXPECT_STREQ(t, "application/x-zed");
    mem_free(t);
    EXPECT_EQ(written("extension"), "extension \"zzz,zz\" \"application/x-zed\"");

    extension_manager_open(term(), nullptr, nullptr);
    EXPECT_TRUE(shows("Extensions are already in use!"));
    // Dismisses the message, so that 'd' reaches the manager opened first.
    key(KBD_ENTER);
    key('d');
    EXPECT_TRUE(shows("Delete extension"));
    key(KBD_ENTER);
    EXPECT_TRUE(list_empty(extension_list));
}

TEST_F(TypeManagers, BlockedImagePatternsAreFoundAddedAndRemoved) {
    image_block_add(nullptr, "http://ads.example/*");
    image_block_manager_open(term(), nullptr, nullptr);
    EXPECT_TRUE(shows("Image blocking manager"));
    EXPECT_TRUE(shows("http://ads.example/*"));
    key('/');
    type("ADS.EXAMPLE");
    key(KBD_ENTER);
    EXPECT_EQ(image_block_manager.current, image_block_list.next) << "a configured pattern is searched like any";

    key('a');
    EXPECT_TRUE(shows("Add Image URL to block"));
    key(KBD_ENTER);
    EXPECT_TRUE(shows("Bad string"));
    key(KBD_ENTER);
    type("*.gif");
    key(KBD_ENTER);
    EXPECT_TRUE(shows("*.gif"));
    EXPECT_EQ(is_url_blocked("http://elsewhere/a.gif"), 1) << "blocked from now on";
    // Unlike the search, blocking compares case.
    EXPECT_EQ(is_url_blocked("http://elsewhere/a.GIF"), 0);
    EXPECT_EQ(written("imageblock"), "imageblock \"*.gif\"|imageblock \"http://ads.example/*\"") << "last entry first";

    key('e');
    EXPECT_TRUE(shows("Edit Image URL"));
    // Removes "gif" and leaves "*.", so the pattern becomes "*.png". The entry just added is the
    // current one, which 'e' and later 'd' act on.
    erase(3);
    type("png");
    key(KBD_ENTER);
    EXPECT_EQ(is_url_blocked("http://elsewhere/a.gif"), 0);
    EXPECT_EQ(is_url_blocked("http://elsewhere/a.png"), 1);

    key('d');
    EXPECT_TRUE(shows("Remove"));
    key(KBD_ENTER);
    EXPECT_EQ(is_url_blocked("http://elsewhere/a.png"), 0);
    EXPECT_EQ(is_url_blocked("http://ads.example/banner"), 1);

    image_block_manager_open(term(), nullptr, nullptr);
    EXPECT_TRUE(shows("Blocked images is already open"));
    key(KBD_ENTER);
}

TEST_F(TypeManagers, TypedTextIsKeptInSevenBitAscii) {
    close_all_terminals();
    // The profile gets its charset before a terminal of that name starts; the one from SetUp has
    // been closed for this.
    find_or_add_terminal_profile("latin1-term")->charset = find_codepage("ISO-8859-1");
    pt.open(recording_root);
    start(80, 24, "latin1-term");
    extension_manager_open(term(), nullptr, nullptr);
    key('a');
    // Byte 0xe9 is an e with an acute accent in ISO-8859-1.
    type("caf\xe9");
    key(KBD_TAB);
    type("text/x-caf\xe9");
    key(KBD_ENTER);
    ASSERT_FALSE(list_empty(extension_list));
    const extension_entry *e = reinterpret_cast<const extension_entry *>(extension_list.next);
    for (const char *text : {e->extensions, e->content_type}) {
        // Comparing pointers tells which of the two fields this is. rfind with position 0 tests
        // for a prefix only, so what replaces the accented letter is left open.
        EXPECT_EQ(std::string(text).rfind(text == e->extensions ? "caf" : "text/x-caf", 0), 0u) << text;
        // Where char is signed, 0xe9 would be -23 and pass as below 0x80; the cast makes it 233.
        for (const char *p = text; *p; p++) EXPECT_LT(static_cast<unsigned char>(*p), 0x80) << text;
    }
}

} // namespace
