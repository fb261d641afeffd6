// The translated UI texts of every language: each keeps the English text's
// placeholders, every byte is a character of the language's code page (no
// text comes out as "*" replacements on the way to UTF-8 and back), and the
// menu hotkeys are letters of their entries, distinct within one menu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/format_options.h"
#include "core/translations.h"
#include "core/ui_texts.h"

namespace {

// The languages whose tables are filled: every UI text is translated, and
// so is every hotkey that a menu uses unless the language keeps the Latin
// letters (its texts are Cyrillic or Greek, which no Latin hotkey marks).
struct filled_language {
    const char *name;
    // True demands an entry for each hotkey in the list below. False lets the English letter
    // stand, but a hotkey the language does supply must then have the three-byte form that
    // is_script_hotkey accepts.
    bool hotkeys;
};
// The order is not that of language_tables, so rows are found by name, and a name must match the
// table's spelling exactly.
const filled_language filled_languages[] = {
    {"German", true}, {"French", true}, {"Spanish", true}, {"Italian", true}, {"Brazilian Portuguese", true},
    {"Portuguese", true}, {"Polish", true}, {"Czech", true}, {"Slovak", true}, {"Russian", false}, {"Ukrainian", false}, {"Dutch", true}, {"Swedish", true}, {"Danish", true}, {"Norwegian", true}, {"Finnish", true}, {"Hungarian", true}, {"Greek", false}, {"Turkish", true}, {"Catalan", true}, {"Croatian", true}, {"Romanian", true}, {"Bulgarian", false}, {"Serbian", false}, {"Bahasa Indonesian", true}, {"Estonian", true}, {"Lithuanian", true}, {"Galician", true}, {"Icelandic", true}, {"Belarusian", false}, {"Upper Sorbian", true},
};

// Hotkey letter and the texts of the menu entries that show it.
struct hotkey_row {
    int hotkey;
    // Usually one text. T_HOTKEY_476_M has two because its menu entry has two wordings, and the
    // letter must occur in both.
    std::vector<int> entries;
};
// Hotkeys without a row (439, 455, 475, 477, 507, 508, 512 and 513) are not compared with an entry
// and need no translation; their form is still checked. A hotkey newly used in a menu needs a row
// here and a place in the menu list.
const hotkey_row hotkeys[] = {
    {T_HOTKEY_440_S, {T_BOOKMARKS}}, {T_HOTKEY_441_A, {T_SAVE_BOOKMARKS}}, {T_HOTKEY_442_G, {T_GO_TO_URL}},
    {T_HOTKEY_443_B, {T_GO_BACK}}, {T_HOTKEY_444_H, {T_HISTORY}}, {T_HOTKEY_445_R, {T_RELOAD}},
    {T_HOTKEY_446_V, {T_SAVE_AS}}, {T_HOTKEY_447_U, {T_SAVE_URL_AS}}, {T_HOTKEY_448_D, {T_SAVE_FORMATTED_DOCUMENT}},
    {T_HOTKEY_449_K, {T_KILL_BACKGROUND_CONNECTIONS}}, {T_HOTKEY_450_T, {T_KILL_ALL_CONNECTIONS}},
    {T_HOTKEY_451_F, {T_FLUSH_ALL_CACHES}}, {T_HOTKEY_452_I, {T_RESOURCE_INFO}},
    {T_HOTKEY_453_C, {T_COPY_CURRENT_URL_LOCATION}}, {T_HOTKEY_454_M, {T_MEMORY_INFO}}, {T_HOTKEY_456_O, {T_OS_SHELL}},
    {T_HOTKEY_457_T, {T_RESIZE_TERMINAL}}, {T_HOTKEY_458_X, {T_EXIT}}, {T_HOTKEY_459_S, {T_SEARCH}},
    {T_HOTKEY_460_B, {T_SEARCH_BACKWARD}}, {T_HOTKEY_461_N, {T_FIND_NEXT}}, {T_HOTKEY_462_P, {T_FIND_PREVIOUS}},
    {T_HOTKEY_463_H, {T_TOGGLE_HTML_PLAIN}}, {T_HOTKEY_464_I, {T_DOCUMENT_INFO}}, {T_HOTKEY_465_E, {T_HEADER_INFO}},
    {T_HOTKEY_466_F, {T_FRAME_AT_FULL_SCREEN}}, {T_HOTKEY_467_O, {T_HTML_OPTIONS}},
    {T_HOTKEY_468_A, {T_SAVE_HTML_OPTIONS}}, {T_HOTKEY_469_A, {T_ABOUT}}, {T_HOTKEY_470_K, {T_KEYS}},
    {T_HOTKEY_471_C, {T_COPYING}}, {T_HOTKEY_472_M, {T_USER_S_MANUAL}}, {T_HOTKEY_473_H, {T_HOME_PAGE}},
    {T_HOTKEY_474_L, {T_CALIBRATION}}, {T_HOTKEY_476_M, {T_MAIL_AND_TELNET, T_MAIL_TELNET_AND_SHELL}},
    {T_HOTKEY_478_L, {T_LANGUAGE}}, {T_HOTKEY_479_H, {T_CHARACTER_SET}}, {T_HOTKEY_480_T, {T_TERMINAL_OPTIONS}},
    {T_HOTKEY_481_V, {T_VIDEO_OPTIONS}}, {T_HOTKEY_482_N, {T_NETWORK_OPTIONS}}, {T_HOTKEY_483_C, {T_CACHE}},
    {T_HOTKEY_484_A, {T_ASSOCIATIONS}}, {T_HOTKEY_485_E, {T_FILE_EXTENSIONS}}, {T_HOTKEY_486_S, {T_SAVE_OPTIONS}},
    {T_HOTKEY_487_F, {T_FILE}}, {T_HOTKEY_488_V, {T_VIEW}}, {T_HOTKEY_489_L, {T_LINK}},
    {T_HOTKEY_490_D, {T_DOWNLOADS}}, {T_HOTKEY_491_S, {T_SETUP}}, {T_HOTKEY_492_H, {T_HELP}},
    {T_HOTKEY_493_U, {T_DISPLAY_USEMAP}}, {T_HOTKEY_494_F, {T_FOLLOW_LINK}}, {T_HOTKEY_495_W, {T_OPEN_IN_NEW_WINDOW}},
    {T_HOTKEY_496_D, {T_DOWNLOAD_LINK}}, {T_HOTKEY_497_R, {T_RESET_FORM}}, {T_HOTKEY_498_S, {T_SUBMIT_FORM}},
    {T_HOTKEY_499_W, {T_SUBMIT_FORM_AND_OPEN_IN_NEW_WINDOW}}, {T_HOTKEY_500_D, {T_SUBMIT_FORM_AND_DOWNLOAD}},
    {T_HOTKEY_501_I, {T_VIEW_IMAGE}}, {T_HOTKEY_502_G, {T_DOWNLOAD_IMAGE}}, {T_HOTKEY_503_X, {T_XTERM}},
    {T_HOTKEY_504_T, {T_TWTERM}}, {T_HOTKEY_505_S, {T_SCREEN}}, {T_HOTKEY_506_W, {T_WINDOW}},
    {T_HOTKEY_509_N, {T_NEW_WINDOW}}, {T_HOTKEY_510_J, {T_JAVASCRIPT_OPTIONS}},
    {T_HOTKEY_511_O, {T_MISCELLANEOUS_OPTIONS}}, {T_HOTKEY_514_B, {T_BLOCKED_IMAGES}},
    {T_HOTKEY_515_B, {T_BLOCK_IMAGE}},
};

// The hotkeys that one menu shows together.
struct menu_row {
    const char *menu;
    std::vector<int> keys;
};
// Letters must differ within a row but may repeat between rows: 468 and 469 are both A in English,
// in View and in Help. Keys 501, 502 and 515 stand in two rows and must differ from their
// neighbours in both.
const menu_row menus[] = {
    {"menu bar", {487, 488, 489, 490, 491, 492}},
    {"File", {442, 443, 444, 445, 440, 441, 509, 446, 447, 448, 453, 449, 450, 451, 452, 454, 456, 458}},
    {"View", {459, 460, 461, 462, 463, 464, 465, 466, 467, 468}},
    {"Setup", {478, 479, 480, 481, 482, 510, 511, 483, 476, 484, 485, 514, 486}},
    {"Help", {469, 470, 472, 473, 474, 471}},
    {"link", {493, 494, 495, 496, 501, 502, 515}},
    {"form", {498, 499, 497, 500, 501, 502, 515}},
    {"new window", {503, 504, 505, 506}},
};

constexpr int cp_utf8 = 34;

// A text of the table, or NULL where English shows (the lookup may have
// stored the English pointer there).
const char *translated(int language, int n) {
    const char *t = language_tables[language]->entries[n].text;
    // Compares addresses, not characters. A translation spelt as in English counts as one if it
    // has its own storage and as missing if it shares the English string.
    return t == language_table_english.entries[n].text ? nullptr : t;
}
const char *shown(int language, int n) {
    const char *t = translated(language, n);
    return t ? t : language_table_english.entries[n].text;
}

// The printf conversions and bare '%' signs of a text, in order.
std::vector<std::string> placeholders(const char *text) {
    // Scans from one '%' to the next and collects each conversion with its flags, width, precision
    // and length, so "%5.2f" is kept whole. A blank is not accepted as a flag, so "(% is replaced"
    // in the Telnet text gives a bare "%".
    std::vector<std::string> out;
    for (const char *p = text; (p = std::strchr(p, '%'));) {
        const char *q = p + 1;
        while (*q && std::strchr("-+#0", *q)) q++;
        while (*q >= '0' && *q <= '9') q++;
        if (*q == '.')
            for (q++; *q >= '0' && *q <= '9';) q++;
        while (*q && std::strchr("lzh", *q)) q++;
        // The test of *q comes first because strchr also finds the terminating zero, and a '%' at
        // the very end would otherwise pass as a conversion. Taking "%%" as one item keeps its
        // second sign from starting another.
        if (*q && std::strchr("sdiuxXcfgp%", *q))
            out.emplace_back(p, q + 1), p = q + 1;
        else
            out.emplace_back("%"), p++;
    }
    return out;
}

// The table and the options must name the same target page. convert_text returns a block that the
// caller owns, so it is copied into the string before being freed.
std::string convert(const char *text, int from, int to) {
    format_options options{};
    options.terminal_code_page = to;
    char *out = convert_text(xlat_table_for(from, to), text, static_cast<int>(std::strlen(text)), &options);
    std::string s(out);
    mem_free(out);
    return s;
}

// The text's letters are raised to upper case and the hotkey is not, so "Exit" holds X through its
// x. This relies on hotkeys being stored as capitals, which a test below checks.
bool holds_hotkey(const char *text, const char *hotkey) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (ascii_upcase(*p) == static_cast<unsigned char>(hotkey[0])) return true;
    return false;
}

// A language of another script marks a letter of its own before the Latin
// key: upper case, lower case, then the English key.
bool is_script_hotkey(const char *key, int n) {
    // The length is tested first, which keeps the reads of the second byte and of key + 2 inside
    // the string. The two leading bytes must differ, since they are the two cases of one letter,
    // and the rest must equal the English key.
    return std::strlen(key) == 3 && static_cast<unsigned char>(key[0]) >= 0x80 &&
           static_cast<unsigned char>(key[1]) >= 0x80 && key[0] != key[1] &&
           !std::strcmp(key + 2, language_table_english.entries[n].text);
}

bool holds_script_hotkey(const char *text, const char *key) {
    return std::strchr(text, key[0]) || std::strchr(text, key[1]);
}

// Returns the number of the first language whose name matches exactly, or -1, which callers must
// rule out before indexing a table.
int language_named(const char *name) {
    for (int i = 0; i < number_of_languages; i++)
        if (!std::strcmp(name_of_language(i), name)) return i;
    return -1;
}

TEST(LanguageTexts, KeepPlaceholdersAndFitTheirCodePage) {
    // Language 0 is English, the yardstick for the others, so the loop starts at 1.
    for (int language = 1; language < number_of_languages; language++) {
        const char *name = name_of_language(language);
        int cp = find_codepage(language_tables[language]->entries[1].text);
        ASSERT_GE(cp, 0) << name;
        for (int n = first_ui_text; n < text_count; n++) {
            const char *text = translated(language, n);
            if (!text) continue;
            // Adds language, number and text to any failure in this round of the loop, which the
            // bare comparisons below would not show.
            SCOPED_TRACE(std::string(name) + ", text " + std::to_string(n) + ": " + text);
            EXPECT_GT(std::strlen(text), 0u);
            // The lists are compared in order, because printf takes its arguments by position:
            // swapping a %s and a %d in a translation would make it read the wrong ones.
            EXPECT_EQ(placeholders(text), placeholders(language_table_english.entries[n].text));
            // Page 0 is 7-bit ASCII, where checking that each byte is below 0x80 is enough and no
            // conversion is needed.
            if (cp == 0) {
                for (const char *p = text; *p; p++) EXPECT_LT(static_cast<unsigned char>(*p), 0x80);
                continue;
            }
            // A byte without a character in the page does not survive the way to UTF-8 and back,
            // so the result differs from the original text.
            std::string utf8 = convert(text, cp, cp_utf8);
            EXPECT_EQ(convert(utf8.c_str(), cp_utf8, cp), text) << "as UTF-8: " << utf8;
        }
    }
}

TEST(LanguageTexts, HotkeysAreLettersOfTheirEntriesAndDifferWithinAMenu) {
    for (int language = 1; language < number_of_languages; language++) {
        const char *name = name_of_language(language);
        bool translates_hotkeys = false;
        for (int n = first_hotkey_text; n < text_count; n++) {
            const char *key = translated(language, n);
            if (!key) continue;
            translates_hotkeys = true;
            if (is_script_hotkey(key, n)) continue;
            EXPECT_EQ(std::strlen(key), 1u) << name << ", hotkey " << n;
            EXPECT_EQ(ascii_upcase(static_cast<unsigned char>(key[0])), static_cast<unsigned char>(key[0]))
                << name << ", hotkey " << n << " is a lower-case letter, which no key press matches";
        }
        // A language without hotkeys of its own shows the English letters, which need not occur in
        // its words, so the menu checks do not apply to it.
        if (!translates_hotkeys) continue;
        // What counts is what the menu shows: a single hotkey left untranslated is still tested,
        // with its English letter against the translated entry.
        for (const hotkey_row &row : hotkeys)
            for (int entry : row.entries)
                EXPECT_TRUE(is_script_hotkey(shown(language, row.hotkey), row.hotkey)
                                ? holds_script_hotkey(shown(language, entry), shown(language, row.hotkey))
                                : holds_hotkey(shown(language, entry), shown(language, row.hotkey)))
                    << name << ": hotkey " << row.hotkey << " \"" << shown(language, row.hotkey)
                    << "\" is not a letter of \"" << shown(language, entry) << "\"";
        // Each pair is compared once, 15 pairs for the six keys of the menu bar. Whole strings are
        // compared, so script hotkeys differ if any of their three bytes does.
        for (const menu_row &menu : menus)
            for (size_t i = 0; i < menu.keys.size(); i++)
                for (size_t j = i + 1; j < menu.keys.size(); j++)
                    EXPECT_NE(std::string(shown(language, menu.keys[i])), shown(language, menu.keys[j]))
                        << name << ", " << menu.menu << " menu: hotkeys " << menu.keys[i] << " and " << menu.keys[j];
    }
}

TEST(LanguageTexts, FilledLanguagesTranslateEveryText) {
    for (const filled_language &filled : filled_languages) {
        const char *name = filled.name;
        int language = language_named(name);
        // Stops on a misspelt name before -1 could be used as a table index.
        ASSERT_GE(language, 0) << name;
        // A text spelt as in English may share the English text's storage.
        const language_entry *entries = language_tables[language]->entries;
        for (int n = first_ui_text; n < first_hotkey_text; n++)
            EXPECT_NE(entries[n].text, nullptr) << name << ": text " << n << " is not translated";
        for (const hotkey_row &row : hotkeys) {
            if (filled.hotkeys) {
                // Reads the raw entry, so a hotkey that equals the English letter passes as long
                // as the table supplies it.
                EXPECT_NE(entries[row.hotkey].text, nullptr) << name << ": hotkey " << row.hotkey;
            } else if (const char *key = translated(language, row.hotkey)) {
                // Reached only when the language has a hotkey of its own; an entry that is null or
                // points to the English letter is accepted without a check.
                EXPECT_TRUE(is_script_hotkey(key, row.hotkey))
                    << name << ": hotkey " << row.hotkey << " keeps its Latin key";
            }
        }
    }
}

} // namespace
