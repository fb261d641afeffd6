// UI texts: the English catalogue, the language tables, the lookup with its
// cache per language and code page, and the choice of a language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/translations.h"
#include "core/ui_texts.h"

namespace {

// ---------------------------------------------------------------------------
// The catalogue

TEST(UiTextCatalogue, EveryNumberHoldsItsTextInOrder) {
    // The table is framed by two empty slots: slot 0 and slot text_count both hold index 0 and a
    // null text. Between them slot i must hold index i, since the other tests here reach a text by
    // using its number as the subscript.
    const language_table &en = language_table_english;
    EXPECT_EQ(en.entries[0].index, 0);
    EXPECT_EQ(en.entries[0].text, nullptr);
    int texts = 0;
    for (int i = 1; i < text_count; i++) {
        EXPECT_EQ(en.entries[i].index, i);
        ASSERT_NE(en.entries[i].text, nullptr) << "text " << i;
        EXPECT_GT(std::strlen(en.entries[i].text), 0u) << "text " << i;
        texts++;
    }
    // The loop stops before text_count, so 515 texts mean that text_count is 516. Adding a text
    // changes this number, the hotkey counts below and every language table, which must stay the
    // same length.
    EXPECT_EQ(texts, 515);
    EXPECT_EQ(en.entries[text_count].index, 0);
    EXPECT_EQ(en.entries[text_count].text, nullptr);
}

// A language table is indexed by these numbers, so a name that moved would silently show another
// text. The hotkey names carry their number and the English letter, for instance 439 and A.
TEST(UiTextCatalogue, SymbolicNamesKeepTheirNumbers) {
    const struct {
        int name, number;
    } cases[] = {
        {T_CHARSET, 1},          {T_LANGUAGE_NAME, 2},        {T_ACCEPT_LANGUAGE, 3},
        {T_BAD_NUMBER, 4},       {T_ABOUT_TEXT, 13},          {T_OK, 14},
        {T_KEYS_HELP_TEXT, 16},  {T_COPYING_TEXT, 18},        {T_CONNECTIONS, 22},
        {T_CONNECTIONS_LC, 23},  {T_GO_TO_URL, 92},           {T_COULD_NOT_CREATE_FILE, 196},
        {T_COULD_NOT_CREATE_FILE_2, 199}, {T_GAMMA_ADVICE, 377}, {T_REMOVE, 438},
        {T_HOTKEY_439_A, 439},   {T_HOTKEY_515_B, 515},
    };
    for (const auto &c : cases) EXPECT_EQ(c.name, c.number);
    // Numbers 1 to 3 describe the language itself (charset, name, accept value), so the texts for
    // display start at 4. Hotkeys fill the end of the table from 439 on.
    EXPECT_EQ(first_ui_text, 4);
    EXPECT_EQ(first_hotkey_text, 439);
}

// The comparison runs to the last byte, so the trailing blank of "at " counts. The backslashes in
// text 164 keep the compiler from reading two question marks and a parenthesis as a trigraph; the
// string itself holds three plain question marks.
TEST(UiTextCatalogue, TextsAreExactWithTheirBlanksBreaksAndQuotes) {
    const struct {
        int n;
        const char *text;
    } cases[] = {
        {T_CHARSET, "us-ascii"},
        {T_LANGUAGE_NAME, "English"},
        {T_ACCEPT_LANGUAGE, "en"},
        {T_BAD_NUMBER, "Bad number"},
        {T_OK, "OK"},
        {T_GO_TO_URL, "Go to URL"},
        {164, "HTTP 100 (?\?\?)"},
        {190, "already exists as an active download."},
        {219, "Welcome to zivra!"},
        {244, "Allow opening links in new window (target=\"_blank\")"},
        {313, "is not empty. Do you really want to delete it?"},
        {319, "Exit Zivra"},
        {349, "Telnet program (% is replaced with \"host\" or \"host port\")"},
        {368, "Enter username for "},
        {369, "at "},
        {377, "Recommended User gamma setting:\n 1.33 for dark room, 1.11 for very dim room, 1 for usual computer "
              "workspace lighting, 0.88 for bright environment lighting."},
        {T_REMOVE, "Remove"},
    };
    for (const auto &c : cases) EXPECT_STREQ(english_text(text_ref(c.n)), c.text) << "text " << c.n;

    const char *keys = english_text(text_ref(T_KEYS_HELP_TEXT));
    // 38 bytes are exactly the first two lines: 23 for the ESC line and 15 for the quit line, each
    // with its line break.
    EXPECT_EQ(std::strncmp(keys, "ESC       display menu\n^C, q, Q  quit\n", 38), 0);
    // Sixteen breaks separate seventeen lines. The last line has no break after it, which is why
    // the text behind the final '\n' is the whole last line.
    EXPECT_EQ(std::count(keys, keys + std::strlen(keys), '\n'), 16);
    const char *last = std::strrchr(keys, '\n') + 1;
    EXPECT_STREQ(last, "^Y,^T,y,t,^O go to next/previous link/word/form entry (braille only)");
    // The about and licence texts are this program's own.
    EXPECT_NE(std::strstr(english_text(text_ref(T_ABOUT_TEXT)), "Zivra"), nullptr);
    EXPECT_NE(std::strstr(english_text(text_ref(T_COPYING_TEXT)), "Zivra"), nullptr);
}

// The letters are collected in number order, so the letter of text n stands at position n - 439 of
// the string. That lets the start and the end of the range be compared as two short strings.
TEST(UiTextCatalogue, HotkeysAreSingleCapitals) {
    std::string letters;
    for (int n = first_hotkey_text; n < text_count; n++) {
        const char *t = english_text(text_ref(n));
        ASSERT_EQ(std::strlen(t), 1u) << "text " << n;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(t[0]))) << "text " << n;
        letters += t;
    }
    // 439 to 515 inclusive are 77 texts. Position 67 is text 506, so the second comparison covers
    // the last ten, 506 to 515.
    EXPECT_EQ(letters.size(), 77u);
    EXPECT_EQ(letters.substr(0, 10), "ASAGBHRVUD");
    EXPECT_EQ(letters.substr(67), "WFBNJOCCBB");
}

TEST(UiTextCatalogue, ReferencesAreTheReservedAddressesOnly) {
    // Number 0 is a valid reference although its text is null, so a caller has to test for -1, not
    // for 0, to learn that a pointer is no reference.
    EXPECT_EQ(text_reference_number(text_ref(0)), 0);
    EXPECT_EQ(text_reference_number(text_ref(T_OK)), 14);
    EXPECT_EQ(text_reference_number(text_ref(515)), 515);
    // The first address after the reserved range already counts as an ordinary pointer; the
    // accepted numbers are 0 to text_count - 1.
    EXPECT_EQ(text_reference_number(text_reference_base + text_count), -1);
    EXPECT_EQ(text_reference_number(nullptr), -1);
    // The address decides, not the characters: a literal "OK" is no reference although text 14
    // reads the same. The next check shows the same for a text that has already been looked up.
    EXPECT_EQ(text_reference_number("OK"), -1);
    EXPECT_EQ(text_reference_number(english_text(text_ref(T_OK))), -1);
    // References can fill static tables, as menus and dialogs do.
    static constexpr text_reference labels[] = {text_ref(T_OK), text_ref(T_CANCEL)};
    EXPECT_STREQ(english_text(labels[1]), "Cancel");
}

// ---------------------------------------------------------------------------
// The languages

struct language_row {
    // One expected table. The row number is the language number, so rows must stand in the order
    // of language_tables.
    const char *name, *charset;
    // The number that select_language must derive from the charset name. Different spellings can
    // give one page: "us-ascii" and "it-ascii" are both 0, "ISO-8859-2" and "iso8859-2" are both
    // 2.
    int codepage;
    const char *accept_language;
};

const language_row languages[] = {
    {"English", "us-ascii", 0, "en"},
    {"Bahasa Indonesian", "us-ascii", 0, "id"},
    {"Belarusian", "koi8-ru", 31, "be"},
    {"Brazilian Portuguese", "ISO-8859-1", 1, "pt-br, pt;q=0.9"},
    {"Bulgarian", "cp1251", 16, "bg"},
    {"Catalan", "ISO-8859-1", 1, "ca"},
    {"Croatian", "ISO-8859-2", 2, "hr"},
    {"Czech", "iso8859-2", 2, "cs, sk;q=0.5"},
    {"Danish", "ISO-8859-1", 1, "da"},
    {"Dutch", "us-ascii", 0, "nl"},
    {"Estonian", "ISO-8859-15", 13, "et"},
    {"Finnish", "ISO-8859-1", 1, "fi"},
    {"French", "ISO-8859-1", 1, "fr"},
    {"Galician", "ISO-8859-1", 1, "gl"},
    {"German", "ISO-8859-1", 1, "de"},
    {"Greek", "ISO-8859-7", 7, "el"},
    {"Hungarian", "ISO-8859-2", 2, "hu"},
    {"Icelandic", "ISO-8859-1", 1, "is"},
    {"Italian", "it-ascii", 0, "it"},
    {"Lithuanian", "Windows-1257", 19, "lt"},
    {"Norwegian", "ISO-8859-1", 1, "no"},
    {"Polish", "ISO-8859-2", 2, "pl"},
    {"Portuguese", "ISO-8859-1", 1, "pt"},
    {"Romanian", "ISO-8859-16", 14, "ro"},
    {"Russian", "koi8-r", 29, "ru"},
    {"Serbian", "iso-8859-5", 5, "sr"},
    {"Slovak", "iso8859-2", 2, "sk, cs;q=0.5"},
    {"Spanish", "ISO-8859-1", 1, "es"},
    {"Swedish", "ISO-8859-1", 1, "sv"},
    {"Turkish", "8859-9", 9, "tr"},
    {"Ukrainian", "koi8-u", 30, "uk"},
    {"Upper Sorbian", "ISO-8859-2", 2, "hsb"},
};

// Row numbers in the list above, counted from 0. Inserting a language before one of them shifts
// the constant too.
constexpr int english = 0, czech = 7, dutch = 9, german = 14, russian = 24, upper_sorbian = 31;

// Code pages of the terminals in these tests.
constexpr int cp_latin1 = 1, cp_850 = 22, cp_866 = 24, cp_koi8r = 29, cp_utf8 = 34;

// A stand-in for a terminal: the tests install a charset hook that reads
// the code page back from it.  -1 is a terminal without a profile.
struct test_screen {
    int charset;
};
// Undoes the cast made in screen(), so it may only be given pointers that came from there. While
// this hook is installed no real terminal may reach the lookup.
int charset_of_test_screen(terminal *term) { return reinterpret_cast<test_screen *>(term)->charset; }

// Tests edit the global language tables, and the lookup writes its English fallbacks into them as
// well. The fixture therefore saves tables and hook before each test and puts them back
// afterwards, so that the order of tests does not matter.
class Translations : public testing::Test {
  protected:
    void SetUp() override {
        saved_hook = terminal_charset_hook;
        terminal_charset_hook = charset_of_test_screen;
        for (int i = 0; i < number_of_languages; i++) saved_tables.push_back(*language_tables[i]);
        // Selects English with code page 0, whatever language the previous test left behind.
        reset_translation_cache();
    }
    void TearDown() override {
        // The cache goes before the tables are restored, so that no text converted from an edited
        // entry can turn up in the next test.
        free_translation_cache();
        // Texts converted for a terminal built the shared charset tables.
        free_xlat_tables();
        // The contents are copied back into the existing tables; the pointers in language_tables
        // stay as they were. Without this a fallback stored by a lookup would look like a
        // translation to later tests.
        for (int i = 0; i < number_of_languages; i++) *language_tables[i] = saved_tables[i];
        reset_translation_cache();
        terminal_charset_hook = saved_hook;
    }
    // The returned pointer stays valid until the fixture is destroyed, because a deque does not
    // move its elements when one is added at the end. A vector could reallocate and leave earlier
    // screens dangling.
    terminal *screen(int charset) {
        screens.push_back({charset});
        return reinterpret_cast<terminal *>(&screens.back());
    }
    // Stores the pointer without copying, so the text must outlive its use. Set an entry before
    // its first lookup on a converting terminal, since later lookups return the cached conversion.
    static void set_text(int language, int n, const char *text) { language_tables[language]->entries[n].text = text; }

    std::deque<test_screen> screens;
    std::vector<language_table> saved_tables;
    int (*saved_hook)(terminal *) = nullptr;
};

TEST_F(Translations, TablesHoldEveryLanguageWithItsCharsetAndAcceptLanguage) {
    ASSERT_EQ(language_count(), 32);
    // A null pointer ends the list after the 32 tables.
    EXPECT_EQ(language_tables[32], nullptr);
    for (int i = 0; i < 32; i++) {
        const language_row &row = languages[i];
        const language_table &t = *language_tables[i];
        EXPECT_STREQ(name_of_language(i), row.name);
        EXPECT_STREQ(t.entries[1].text, row.charset) << row.name;
        EXPECT_STREQ(t.entries[3].text, row.accept_language) << row.name;
        EXPECT_EQ(t.entries[0].text, nullptr) << row.name;
        EXPECT_EQ(t.entries[text_count].index, 0) << row.name;
        EXPECT_EQ(t.entries[text_count].text, nullptr) << row.name;
        // Selecting looks up the charset name of entry 1 and sets the code page from it; for
        // Russian "koi8-r" gives 29. The table is checked on the way, as the death tests below
        // show.
        select_language(i);
        EXPECT_EQ(current_language, i);
        EXPECT_EQ(current_language_codepage, row.codepage) << row.name;
    }
    // The loop leaves Upper Sorbian selected, with code page 2, so the zeros below can come only
    // from the reset.
    reset_translation_cache();
    EXPECT_EQ(current_language, 0);
    EXPECT_EQ(current_language_codepage, 0);
}

TEST_F(Translations, LiteralTextPassesUnchanged) {
    // The same characters as the catalogue's T_GO_TO_URL, at another address. The comparisons
    // below are between pointers, so they also fail for an equal copy.
    static const char literal[] = "Go to URL";
    const int charsets[] = {cp_latin1, cp_850, -1};
    for (int language : {english, german, russian}) {
        select_language(language);
        EXPECT_EQ(translate_text(literal, nullptr), literal);
        for (int cs : charsets) EXPECT_EQ(translate_text(literal, screen(cs)), literal);
        EXPECT_EQ(translate_text(nullptr, screen(cp_850)), nullptr);
        EXPECT_EQ(english_text(literal), literal);
    }
}

TEST_F(Translations, EnglishIsShownInPlaceOnEveryTerminal) {
    const char *go = language_table_english.entries[T_GO_TO_URL].text;
    // The count of live blocks is unchanged at the end, which shows that English allocates neither
    // a cache array nor a copy, not even for the terminal without a profile.
    long blocks = dbg_live_blocks();
    EXPECT_EQ(translate_text(text_ref(T_GO_TO_URL), nullptr), go);
    for (int cs : {cp_latin1, cp_850, cp_koi8r, -1}) EXPECT_EQ(translate_text(text_ref(T_GO_TO_URL), screen(cs)), go);
    EXPECT_EQ(dbg_live_blocks(), blocks);
}

TEST_F(Translations, GermanIsConvertedOncePerCodePage) {
    // The literal is split after \xfc because a hex escape takes in every hex digit that follows,
    // and the c of "ckw" is one.
    static const char backward[] = "R\xfc" "ckw\xe4rts suchen";
    set_text(german, T_SEARCH_BACKWARD, backward);
    select_language(german);
    // The character-set unit keeps its tables for the last pair asked; ask
    // for them first so that only this cache's blocks are counted.
    xlat_table_for(cp_latin1, cp_850);
    xlat_table_for(cp_latin1, cp_utf8);
    long blocks = dbg_live_blocks();

    // A Latin-1 terminal gets the table's own text; nothing is cached.
    EXPECT_EQ(translate_text(text_ref(T_SEARCH_BACKWARD), screen(cp_latin1)), backward);
    // The German table and this terminal both use code page 1, so there is nothing to convert and
    // no array is made for the pair.
    EXPECT_EQ(translation_cache[german][cp_latin1], nullptr);
    EXPECT_EQ(dbg_live_blocks(), blocks);

    // CP 850: converted into a cache array once, the same text afterwards.
    const char *cp850 = translate_text(text_ref(T_SEARCH_BACKWARD), screen(cp_850));
    EXPECT_STREQ(cp850, "R\x81" "ckw\x84rts suchen");
    ASSERT_NE(translation_cache[german][cp_850], nullptr);
    long after_first = dbg_live_blocks();
    // One block is the array for German on CP 850, the other the converted text. The second lookup
    // returns the same pointer and adds nothing.
    EXPECT_EQ(after_first, blocks + 2);
    EXPECT_EQ(translate_text(text_ref(T_SEARCH_BACKWARD), screen(cp_850)), cp850);
    EXPECT_EQ(dbg_live_blocks(), after_first);

    // Untranslated: a copy of the English text for CP 850, the English text
    // itself for Latin-1.
    set_text(german, T_OK, nullptr);
    const char *ok = translate_text(text_ref(T_OK), screen(cp_850));
    EXPECT_STREQ(ok, "OK");
    // Once the two code pages differ, even a pure ASCII text is copied into the cache, so the
    // pointer is not the English table's.
    EXPECT_NE(ok, language_table_english.entries[T_OK].text);
    EXPECT_EQ(translate_text(text_ref(T_OK), screen(cp_latin1)), language_table_english.entries[T_OK].text);

    // A terminal without a profile shows UTF-8.
    EXPECT_STREQ(translate_text(text_ref(T_SEARCH_BACKWARD), screen(-1)), "R\xc3\xbc" "ckw\xc3\xa4rts suchen");
    // The result is filed under the UTF-8 page, 34; the terminal's own value of -1 could not index
    // the array.
    EXPECT_NE(translation_cache[german][cp_utf8], nullptr);

    free_translation_cache();
    // The count returns to its value before the first lookup. The conversion tables requested
    // earlier are part of that value and may stay.
    EXPECT_EQ(dbg_live_blocks(), blocks);
    EXPECT_EQ(translation_cache[german][cp_850], nullptr);
}

TEST_F(Translations, EntitiesAreExpandedIntoTheTerminalsCodePage) {
    // Entities are resolved during the conversion: &Uuml; becomes the one byte 9A in CP 850 and
    // the two bytes C3 9C in UTF-8. An unknown name is left as it was written.
    set_text(german, T_SEARCH, "&Uuml;bersicht &amp; Suche &nonsense;");
    select_language(german);
    EXPECT_STREQ(translate_text(text_ref(T_SEARCH), screen(cp_850)), "\x9a" "bersicht & Suche &nonsense;");
    EXPECT_STREQ(translate_text(text_ref(T_SEARCH), screen(-1)), "\xc3\x9c" "bersicht & Suche &nonsense;");
}

TEST_F(Translations, RussianFallsBackToEnglishLetters) {
    select_language(russian);
    ASSERT_EQ(current_language_codepage, cp_koi8r);
    const char *letter = language_table_english.entries[T_HOTKEY_439_A].text;

    // KOI8-R to CP 866 needs a conversion, so the letter arrives as a cached copy. On the KOI8-R
    // terminal below the code pages agree and the English pointer itself comes back.
    const char *on_866 = translate_text(text_ref(T_HOTKEY_439_A), screen(cp_866));
    EXPECT_STREQ(on_866, "A");
    EXPECT_NE(on_866, letter);

    EXPECT_EQ(translate_text(text_ref(T_HOTKEY_439_A), screen(cp_koi8r)), letter);
    // The fallback is remembered in the table itself.
    EXPECT_EQ(language_tables[russian]->entries[T_HOTKEY_439_A].text, letter);
}

TEST_F(Translations, AcceptLanguageWithoutTerminalIsAscii) {
    const struct {
        int language;
        const char *value;
    } cases[] = {{english, "en"}, {czech, "cs, sk;q=0.5"}, {russian, "ru"}, {upper_sorbian, "hsb"}};
    for (const auto &c : cases) {
        select_language(c.language);
        // A null terminal means 7-bit ASCII, code page 0, unlike a terminal whose code page is -1,
        // which gets UTF-8.
        EXPECT_STREQ(translate_text(text_ref(T_ACCEPT_LANGUAGE), nullptr), c.value);
    }
    // Texts in 8-bit code pages are converted into 7-bit ASCII through the
    // cache; English needs no converting.
    EXPECT_NE(translation_cache[russian][0], nullptr);
    EXPECT_EQ(translation_cache[english][0], nullptr);
}

TEST_F(Translations, EachLanguageKeepsItsOwnCache) {
    select_language(russian);
    const char *russian_ok = translate_text(text_ref(T_OK), screen(cp_866));
    select_language(german);
    const char *german_ok = translate_text(text_ref(T_OK), screen(cp_866));
    // Both languages fall back to the same "OK" for the same code page, yet the pointers differ
    // because the cache is divided by language first. Returning to Russian finds the earlier copy,
    // so switching languages does not empty the cache.
    EXPECT_NE(german_ok, russian_ok);
    select_language(russian);
    EXPECT_EQ(translate_text(text_ref(T_OK), screen(cp_866)), russian_ok);
    EXPECT_STREQ(russian_ok, "OK");
}

TEST_F(Translations, EnglishTextIgnoresTheCurrentLanguage) {
    set_text(german, T_OK, "Gut");
    select_language(german);
    EXPECT_STREQ(translate_text(text_ref(T_OK), screen(cp_latin1)), "Gut");
    EXPECT_STREQ(english_text(text_ref(T_OK)), "OK");
    EXPECT_STREQ(english_text(text_ref(T_LANGUAGE_NAME)), "English");
}

TEST_F(Translations, UnsetHookTreatsTerminalsAsProfileless) {
    set_text(german, T_SEARCH, "S\xfc" "che");
    select_language(german);
    // With the hook in place this Latin-1 screen would get the table's own bytes. Without it the
    // terminal's page is unknown and the ü arrives as the two UTF-8 bytes C3 BC. TearDown puts the
    // hook back.
    terminal_charset_hook = nullptr;
    EXPECT_STREQ(translate_text(text_ref(T_SEARCH), screen(cp_latin1)), "S\xc3\xbc" "che");
}

using TranslationsDeathTest = Translations;

TEST_F(TranslationsDeathTest, CorruptTableStopsWhenSelected) {
    // The statement runs in a child process, so the damage must be done inside it and the tables
    // of the test process stay intact. Index 201 in slot 200 breaks the rule that each slot holds
    // its own number.
    EXPECT_DEATH(
        {
            language_tables[czech]->entries[200].index = 201;
            select_language(czech);
        },
        "Bad table for language Czech\\. Run script synclang\\.");
}

TEST_F(TranslationsDeathTest, UnknownCharsetStopsWhenSelected) {
    EXPECT_DEATH(
        {
            language_tables[dutch]->entries[1].text = "xyz";
            select_language(dutch);
        },
        "Unknown charset for language Dutch\\.");
}

TEST_F(TranslationsDeathTest, NoSuchLanguage) {
    // 32 is the first number past the last language and -1 lies below the first, so both ends of
    // the range are covered.
    EXPECT_DEATH(select_language(32), "select_language: no language 32");
    EXPECT_DEATH(name_of_language(-1), "name_of_language: no language -1");
}

} // namespace
