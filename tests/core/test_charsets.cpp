// Code pages, conversion, entities, transliteration and case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/charset_tables.h"
#include "core/charsets.h"
#include "core/document_charset.h"
#include "core/format_options.h"
#include "core/zivra.h"

namespace {

// Checks the charset code mostly through tables of inputs and expected results, from the lookup of
// names and single bytes up to whole texts, entities, case and the choice of a document's charset.
// Translation tables are cached between calls, so the fixture drops them before taking its memory
// baseline and again before comparing with it. Texts returned by the converting and upcasing calls
// belong to the test, which frees them with mem_free. Several tests also check the order of the
// static tables. String literals are split where a letter such as "b" would otherwise be read as
// part of the hex escape before it.
class Charsets : public testing::Test {
  protected:
    long live_blocks = 0;
    void SetUp() override {
        free_xlat_tables();
        live_blocks = dbg_live_blocks();
    }
    void TearDown() override {
        free_xlat_tables();
        EXPECT_EQ(dbg_live_blocks(), live_blocks) << "charset tables leaked";
    }
};

// The length is passed on its own, but the result is read up to its first zero byte. Without
// options entities stay as they are written.
std::string convert(int from, int to, const std::string &in, const format_options *o = nullptr) {
    char *s = convert_text(xlat_table_for(from, to), in.data(), static_cast<int>(in.size()), o);
    std::string r(s);
    mem_free(s);
    return r;
}

// The other fields stay zero, which is enough for entities to be decoded; the plain text kind
// switches that off again.
format_options options_into(int cp) {
    format_options o{};
    o.terminal_code_page = cp;
    return o;
}

// These are row numbers in the code page table, so a change in the order of its rows has to be
// followed here and in the bare numbers used below.
const int latin1 = 1, latin2 = 2, latin15 = 13, cp1250 = 15, cp1252 = 17, koi8r = 29;

TEST_F(Charsets, NamesAreMatchedWhole) {
    // Case, separators, outer blanks and quotes do not count, but what remains has to equal a
    // label as a whole: "iso-8859-1x" and a full Content-Type value give -1, and so does "-_: ",
    // of which nothing remains.
    struct {
        const char *name;
        int row;
    } cases[] = {
        {"windows-1251", 16},   {"Latin2", 2},          {"x-mac-ce", 27},  {"ISO-8859-16", 14},
        {"koi8-ru", 31},        {"KOI8-R", 29},         {"utf-8", 34},     {"UTF8", 34},
        {"  \"iso-8859-1\" ", 1}, {"VISCII 1.1", 33},   {"x-cp866-u", 25}, {"us-ascii", 0},
        // Labels of the charset registries and the web, whatever their case and
        // separators.
        {"ISO_8859-2", 2},      {"iso8859-5", 5},       {"IBM866", 24},    {"ibm850", 22},
        {"cp1252", 17},         {"ANSI_X3.4-1968", 0},  {"ISO_8859-1:1987", 1}, {"unicode-1-1-utf-8", 34},
        {"csISOLatinGreek", 7}, {"iso-8859-8-i", 8},    {"x-mac-roman", 26}, {"MS-EE", 15},
        {"ISO_8859-16:2001", 14}, {"iso 8859 15", 13},  {"TCVN5712-1:1993", 32}, {"'Windows_1251'", 16},
        // The web's windows-1252 takes the Latin-1 and ASCII labels; here they
        // keep their own rows, and koi8-ru its own page.
        {"latin1", 1},          {"ascii", 0},           {"KOI8-RU", 31},
        // A name no row has is unknown, however much of an alias it holds.
        {"iso-8859-11", -1},    {"x-mac-cyrillic", -1}, {"text/html; charset=koi8-r", -1},
        {"windows-1254", -1},   {"iso-8859-1x", -1},    {"utf-16", -1},    {"-_: ", -1},
        {"iso-8859-1\xE9", -1}, {"iso-8859-1-iso-8859-1-iso-8859-1-iso-8859-1-iso-8859-1", -1},
        {"no such page", -1},   {"", -1},               {"\"\"", -1},
    };
    for (auto &c : cases) EXPECT_EQ(find_codepage(c.name), c.row) << c.name;
    EXPECT_EQ(find_codepage(nullptr), -1);
}

TEST_F(Charsets, LabelTableIsOrderedAndFolded) {
    for (int i = 0; i < codepage_label_count; i++) {
        const char *label = codepage_label_table[i].label;
        if (i) {
            // Strictly less also rules out a label that is listed twice.
            EXPECT_LT(std::strcmp(codepage_label_table[i - 1].label, label), 0) << label;
        }
        EXPECT_EQ(find_codepage(label), codepage_label_table[i].row) << label;
        // A capital or a separator in a stored label could not be matched, because the name looked
        // up has already lost them.
        for (const char *c = label; *c; c++)
            EXPECT_TRUE(!std::strchr("-_ :", *c) && !(*c >= 'A' && *c <= 'Z')) << label;
    }
}

TEST_F(Charsets, Utf8Detection) {
    // Plain ASCII gives 0, as it takes at least one complete multi-byte character to count as
    // UTF-8. One bad sequence outweighs the good ones: in "\xC3\xA9\xE9 x" the first character is
    // whole, but the byte 0xE9 is followed by a blank.
    struct {
        const char *text;
        int utf8;
    } cases[] = {
        {"", 0}, {"ascii only", 0}, {"caf\xC3\xA9", 1}, {"\xE4\xB8\xAD\xF0\x9F\x98\x80", 1},
        {"\xC3\xA9\xE9 x", 0},
        // Overlong forms, surrogates, beyond U+10FFFF, a lone continuation byte.
        {"\xC0\xAF", 0}, {"\xE0\x80\xAF", 0}, {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0}, {"\x80", 0},
        // Cut off by the end: the rest may still come.
        {"caf\xC3\xA9 \xE4\xB8", 1}, {"\xC3\xA9\xC3", 1}, {"\xC3x", 0},
        // Unless nothing but that cut-off character says so.
        {"caf\xE9", 0}, {"caf\xC3", 0},
    };
    for (auto &c : cases) EXPECT_EQ(text_is_utf8(c.text, std::strlen(c.text)), c.utf8) << c.text;
}

TEST_F(Charsets, RowNames) {
    EXPECT_STREQ(codepage_mime_name(25), "x-cp866-u");
    EXPECT_STREQ(codepage_mime_name(-1), "none");
    EXPECT_STREQ(codepage_mime_name(codepage_count), "none");
    EXPECT_STREQ(codepage_display_name(0), "7-bit ASCII");
    EXPECT_STREQ(codepage_display_name(-1), "none");
    // The loop ties both directions of the lookup together, so a MIME name that led to another
    // page's row would show up here.
    for (int cp = 0; cp < codepage_count; cp++) {
        EXPECT_EQ(codepage_is_utf8(cp), cp == codepage_utf8) << cp;
        // Every MIME name leads back to its own row.
        EXPECT_EQ(find_codepage(codepage_mime_name(cp)), cp) << cp;
    }
    // One more row follows the counted ones, and its null name ends the table for code that walks
    // it without the count.
    EXPECT_EQ(codepage_table[codepage_count].display_name, nullptr);
}

TEST_F(Charsets, BytesToCodePoints) {
    // There are two kinds of "no character": -1 is a byte the page does not map, 0 one that is to
    // vanish. In ConversionCases the first, 0x96 in Latin-1, comes out as "*", while the second,
    // 0x81 in cp1250, leaves no trace. In UTF-8 a byte from 0x80 up means nothing by itself, hence
    // -1.
    EXPECT_EQ(byte_to_unicode(0xE9, latin1), 0xE9);
    EXPECT_EQ(byte_to_unicode(0x96, latin1), -1);
    EXPECT_EQ(byte_to_unicode(0x96, latin15), 0x96);
    EXPECT_EQ(byte_to_unicode(0x81, cp1250), 0);
    EXPECT_EQ(byte_to_unicode(0x41, codepage_utf8), 0x41);
    EXPECT_EQ(byte_to_unicode(0xC3, codepage_utf8), -1);
    EXPECT_EQ(byte_to_unicode(0xA4, 7), -1);  // Greek of 1987: no euro
    EXPECT_EQ(byte_to_unicode(0xC6, 26), 0x394);
    EXPECT_EQ(byte_to_unicode(0x95, koi8r), 0x2022);
    EXPECT_EQ(byte_to_unicode(0xAE, 31), 0x45E);
    EXPECT_EQ(byte_to_unicode(0x80, 28), 0x10C);
    EXPECT_EQ(byte_to_unicode(0x83, 28), 0x10F);
    EXPECT_EQ(byte_to_unicode(0x80, 32), 0xC0);
    EXPECT_EQ(byte_to_unicode(0x80, 33), 0x1EA0);
}

TEST_F(Charsets, Utf8EncodeAndDecode) {
    // The bits of 0x20AC split into 0010, 000010 and 101100, which gives E2 82 AC. The last row is
    // the old six-byte form, which goes beyond Unicode's limit but is still written and read back.
    struct {
        uint32_t cp;
        const char *utf8;
    } cases[] = {{0x41, "A"},           {0xE9, "\xC3\xA9"},        {0x20AC, "\xE2\x82\xAC"},
                 {0x1F600, "\xF0\x9F\x98\x80"}, {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"}};
    for (auto &c : cases) {
        EXPECT_STREQ(utf8_encode(c.cp), c.utf8);
        const char *p = c.utf8;
        EXPECT_EQ(utf8_decode_next(&p), c.cp);
        EXPECT_EQ(*p, 0);
    }
    const char *bad = "\xC3\x28";
    // A malformed sequence gives 0 and leaves the pointer on the byte that broke it, so the "("
    // here is read next as a character of its own. A lone continuation byte is itself stepped
    // over, which keeps a caller's loop moving.
    EXPECT_EQ(utf8_decode_next(&bad), 0u);
    EXPECT_EQ(*bad, 0x28);
    const char *lone = "\x80z";
    EXPECT_EQ(utf8_decode_next(&lone), 0u);
    EXPECT_EQ(*lone, 'z');
}

TEST_F(Charsets, ConversionCases) {
    format_options into_latin1 = options_into(latin1), into_utf8 = options_into(codepage_utf8);
    format_options plain = into_latin1;
    plain.kind = format_kind_plain_text;
    // The no-break space comes out as the byte 0x01 and the soft hyphen disappears, in either
    // direction. In the rows with numbers, 65536 is 0x10000 and becomes F0 90 80 80, whereas
    // 1114112 is 0x110000, one past the last code point, and stays as its source text. A line feed
    // given as "&#10;" turns into a blank.
    struct {
        int from, to;
        std::string in, out;
        const format_options *options;
    } cases[] = {
        {latin1, codepage_utf8, "caf\xE9", "caf\xC3\xA9", nullptr},
        {latin1, codepage_utf8, "\x96", "*", nullptr},
        {latin1, codepage_utf8, "a\xA0" "b\xAD" "c", "a\x01" "bc", nullptr},
        {cp1250, codepage_utf8, "a\x81" "b", "ab", nullptr},
        {codepage_utf8, latin1, "\xC3\xA9", "\xE9", nullptr},
        {codepage_utf8, latin1, "a\xC2\xA0" "b", "a\x01" "b", nullptr},
        {codepage_utf8, latin1, "a\xC2\xAD" "b", "ab", nullptr},
        {codepage_utf8, latin1, "\xE2\x82\xAC" "5", "EUR5", nullptr},
        {codepage_utf8, codepage_ascii, "\xE2\x80\x9Cq\xE2\x80\x9D", "\"q\"", nullptr},
        {codepage_utf8, koi8r, "\xD0\x96", "\xF6", nullptr},
        // A malformed sequence is one unmapped character, and the byte that
        // broke it still counts; a sequence cut off at the end keeps its lead.
        {codepage_utf8, latin1, "\xC3(x", "*(x", nullptr},
        {codepage_utf8, latin1, "\xE2\x82" "a", "*a", nullptr},
        {codepage_utf8, latin1, "a\xC3", "a\xC3", nullptr},
        {codepage_utf8, latin1, "\xFF\x80", "**", nullptr},
        // A whole character the target lacks is one mark as wide as the
        // character, however many bytes it takes.
        {codepage_utf8, latin1, "\xE6\x97\xA5\xE6\x9C\xAC" "a\xF0\x9F\x98\x80 \xCC\xB6x", "****a** *x", nullptr},
        {cp1252, codepage_ascii, "\x93hi\x94", "\"hi\"", nullptr},
        {cp1252, latin1, "\x80", "EUR", nullptr},
        {latin1, latin2, "\xE9\xE6", "\xE9" "ae", nullptr},
        {latin1, codepage_utf8, "a&amp;b", "a&b", &into_utf8},
        {latin1, codepage_utf8, "&bogus; &amp", "&bogus; &", &into_utf8},
        {latin1, codepage_utf8, "x&lt", "x<", &into_utf8},
        {latin1, codepage_utf8, "&#65;&#x41;&#X41;", "AAA", &into_utf8},
        {latin1, codepage_utf8, "&#65536;&#x10000;&#1114112;&#10;", "\xF0\x90\x80\x80\xF0\x90\x80\x80&#1114112; ", &into_utf8},
        {latin1, codepage_utf8, "&eacute;&nbsp;&shy;", "\xC3\xA9\x01", &into_utf8},
        {latin1, latin1, "&eacute;&euro;", "\xE9" "EUR", &into_latin1},
        {latin1, latin1, "&amp;&lt;", "&amp;&lt;", &plain},
        {latin1, latin1, "&amp;", "&amp;", nullptr},
    };
    for (auto &c : cases)
        EXPECT_EQ(convert(c.from, c.to, c.in, c.options), c.out) << c.from << "->" << c.to << " " << c.in;
}

TEST_F(Charsets, ConversionWithoutTableCopiesExactly) {
    const char text[] = "a\0b\xE9";
    // The four bytes include a zero, so this copy has to go by the length. The comparison takes
    // five bytes to cover the terminator as well.
    char *s = convert_text(nullptr, text, 4, nullptr);
    EXPECT_EQ(0, std::memcmp(s, text, 5));
    mem_free(s);
    format_options o = options_into(latin1);
    // Without a table the bytes keep their values, yet entities are still decoded when options are
    // given.
    s = convert_text(nullptr, "\xE9&lt;", 5, &o);
    EXPECT_STREQ(s, "\xE9<");
    mem_free(s);
}

TEST_F(Charsets, LongTextsGrowTheOutput) {
    std::string in(100000, '\xE9');
    std::string utf8 = convert(latin1, codepage_utf8, in);
    // Each 0xE9 takes two bytes in UTF-8, so the output is twice as long as the input and does not
    // fit a buffer of the input's size.
    ASSERT_EQ(utf8.size(), 200000u);
    EXPECT_EQ(convert(codepage_utf8, latin1, utf8), in);
}

// Every mapped byte of every code page goes to UTF-8 and back unchanged,
// except the no-break space and soft hyphen (carried as 0x01 or dropped)
// and bytes whose code point an earlier byte already has.  Within
// single-byte pages the C1 range is read as Windows-1252, so it is only
// checked through UTF-8.
TEST_F(Charsets, EveryCodePageRoundTrips) {
    for (int cp = 0; cp < codepage_count; cp++) {
        if (codepage_is_utf8(cp)) continue;
        std::string in, utf8, back, in_page, same;
        for (int b = 0x80; b < 0x100; b++) {
            int u = byte_to_unicode(b, cp);
            if (u <= 0 || u == 0xA0 || u == 0xAD) continue;
            // Two bytes of a page may share a code point, but the way back can give just one of
            // them. The inner loop replaces b by an earlier byte with the same code point, if
            // there is one.
            int first = b;
            for (int e = 0x80; e < b; e++)
                if (byte_to_unicode(e, cp) == u) first = e;
            in += static_cast<char>(b);
            utf8 += utf8_encode(static_cast<uint32_t>(u));
            back += static_cast<char>(first);
            if (u >= 0x80 && u <= 0x9F) continue;
            in_page += static_cast<char>(b);
            same += static_cast<char>(first);
        }
        // Guards the checks below: a page whose bytes were all skipped would pass them with empty
        // texts. ASCII is the one page where that is expected.
        EXPECT_EQ(in.empty(), cp == codepage_ascii) << cp;
        EXPECT_EQ(convert(cp, codepage_utf8, in), utf8) << codepage_mime_name(cp);
        EXPECT_EQ(convert(codepage_utf8, cp, utf8), back) << codepage_mime_name(cp);
        EXPECT_EQ(convert(cp, cp, in_page), same) << codepage_mime_name(cp);
    }
}

TEST_F(Charsets, TablesAreKeptPerPair) {
    // The counter runs across tests, so just the differences count. SetUp has emptied the cache,
    // so the first request for a pair builds its table and the second has to find it.
    int before = xlat_build_count;
    xlat_table_for(latin1, latin2);
    xlat_table_for(latin1, latin2);
    EXPECT_EQ(xlat_build_count, before + 1);
    xlat_table_for(latin1, 3);
    EXPECT_EQ(xlat_build_count, before + 2);
    xlat_table_for(latin1, codepage_utf8);
    xlat_table_for(latin1, codepage_utf8);
    EXPECT_EQ(xlat_build_count, before + 3);
    xlat_table_for(koi8r, codepage_utf8);
    EXPECT_EQ(xlat_build_count, before + 4);
    EXPECT_EQ(xlat_table_for(-1, latin1), nullptr);
    EXPECT_EQ(xlat_table_for(latin1, -1), nullptr);
}

TEST_F(Charsets, CodePointTexts) {
    // The last argument allows an ASCII look-alike when the page lacks the character: for 0xE9 in
    // ASCII that is "e" with 1 and null with 0.
    EXPECT_STREQ(codepoint_text(0xE9, latin1, 0), "\xE9");
    EXPECT_STREQ(codepoint_text(0xE9, codepage_ascii, 1), "e");
    EXPECT_EQ(codepoint_text(0xE9, codepage_ascii, 0), nullptr);
    // Code points 0x80 to 0x9F are read as Windows-1252 for single-byte pages, so 0x93 is an
    // opening quotation mark and 0x80 the euro sign. 0x81 has no meaning there and gives null. For
    // UTF-8 the code point is kept as it is.
    EXPECT_STREQ(codepoint_text(0x93, latin2, 1), "\"");
    EXPECT_EQ(codepoint_text(0x81, latin2, 1), nullptr);
    EXPECT_STREQ(codepoint_text(0x80, cp1252, 0), "\x80");
    EXPECT_STREQ(codepoint_text(0x80, codepage_ascii, 1), "EUR");
    EXPECT_STREQ(codepoint_text(0x93, codepage_utf8, 0), "\xC2\x93");
    for (int cp = 0; cp < codepage_count; cp++) {
        EXPECT_STREQ(codepoint_text(0xA0, cp, 0), "\x01") << cp;
        EXPECT_STREQ(codepoint_text(0xAD, cp, 0), "") << cp;
    }
}

TEST_F(Charsets, Transliteration) {
    struct {
        int cp;
        const char *ascii;
    } cases[] = {{0x20AC, "EUR"}, {0x201C, "\""}, {0x2019, "'"}, {0x2014, "-"}, {0x2026, "..."},
                 {0x00C4, "A:"},  {0x00DF, "ss"}, {0x0416, "ZH"}, {0x044F, "ya"}, {0x03B8, "th"},
                 {0x2122, "(TM)"}, {0xFB01, "fi"}, {0x00BD, " 1/2"}, {0x2550, "="}, {0x1EA0, "A-."}};
    for (auto &c : cases) EXPECT_STREQ(codepoint_text(c.cp, codepage_ascii, 1), c.ascii) << std::hex << c.cp;
    // Rows are ordered for the binary search and short enough for any buffer.
    for (int i = 1; i < ascii_fallback_count; i++)
        ASSERT_LT(ascii_fallback_table[i - 1].codepoint, ascii_fallback_table[i].codepoint);
    for (int i = 0; i < ascii_fallback_count; i++) ASSERT_LE(std::strlen(ascii_fallback_table[i].text), 8u);
    // Runs the fallbacks through a whole text: U+00C4 becomes "A:", the dash U+2013 becomes "-"
    // and the euro sign "EUR", so one character may grow to several.
    EXPECT_EQ(convert(codepage_utf8, codepage_ascii, "\xC3\x84rger \xE2\x80\x93 5\xE2\x82\xAC"), "A:rger - 5EUR");
}

TEST_F(Charsets, NumericEntities) {
    // -1 covers missing digits, a wrong digit and a value above 0x10FFFF. Length counts too:
    // "x0010FFFF" is refused although its value is in range, while "x10FFFF" is taken.
    struct {
        const char *digits;
        int value;
    } cases[] = {{"65", 65},           {"x41", 65},          {"xfFfF", 0xFFFF},    {"65535", 65535},
                 {"65536", 65536},     {"X41", 65},          {"x", -1},            {"x1F600", 0x1F600},
                 {"x10FFFF", 0x10FFFF}, {"x110000", -1},      {"x0010FFFF", -1},    {"1114111", 0x10FFFF},
                 {"1114112", -1},      {"12345678", -1},     {"6a", -1},           {"", -1}};
    for (auto &c : cases)
        EXPECT_EQ(parse_numeric_entity(c.digits, static_cast<int>(std::strlen(c.digits))), c.value) << c.digits;
}

TEST_F(Charsets, NamedEntities) {
    // The name comes without "&" and ";" and with its length, since in a document it is not
    // followed by a zero byte.
    EXPECT_STREQ(entity_text("#65", 3, latin1), "A");
    EXPECT_STREQ(entity_text("#x41", 4, latin1), "A");
    EXPECT_STREQ(entity_text("#X41", 4, latin1), "A");  // HTML allows either case of the x
    EXPECT_STREQ(entity_text("#10", 3, latin1), " ");
    EXPECT_EQ(entity_text("#", 1, latin1), nullptr);
    // Beyond 16 bits on a UTF-8 terminal, nothing there on one that cannot show it.
    EXPECT_STREQ(entity_text("#x1F600", 7, codepage_utf8), "\xF0\x9F\x98\x80");
    EXPECT_STREQ(entity_text("#127462", 7, codepage_utf8), "\xF0\x9F\x87\xA6");
    EXPECT_EQ(entity_text("#x1F600", 7, latin1), nullptr);
    EXPECT_STREQ(entity_text("AElig", 5, latin1), "\xC6");
    EXPECT_STREQ(entity_text("aelig", 5, latin1), "\xE6");
    // Case tells entities apart, as AElig and aelig are different letters, so a spelling that is
    // not in the table is unknown rather than folded.
    EXPECT_EQ(entity_text("AELIG", 5, latin1), nullptr);
    EXPECT_STREQ(entity_text("amp", 3, latin1), "&");
    EXPECT_STREQ(entity_text("euro", 4, latin1), "EUR");
    EXPECT_STREQ(entity_text("Euro", 4, codepage_utf8), "\xE2\x82\xAC");
    // Either half of a UTF-16 pair is one replacement character, never
    // the three bytes of a malformed sequence.
    for (const char *half : {"#xD800", "#xdfff", "#55296"})
        EXPECT_STREQ(entity_text(half, static_cast<int>(std::strlen(half)), codepage_utf8), "\xEF\xBF\xBD") << half;
    // The last code point before the surrogates still has its own three bytes, which pins the
    // lower edge of the replaced range.
    EXPECT_STREQ(entity_text("#xD7FF", 6, codepage_utf8), "\xED\x9F\xBF");
    // The match has to be exact at both ends: "ampx" is too long, and a length of 2 cuts "amp"
    // down to "am".
    EXPECT_EQ(entity_text("ampx", 4, latin1), nullptr);
    EXPECT_EQ(entity_text("amp", 2, latin1), nullptr);
    EXPECT_EQ(entity_text("amp", 0, latin1), nullptr);
    struct {
        const char *name;
        uint32_t cp;
    } rows[] = {{"lt", 0x3C},    {"nbsp", 0xA0},   {"apos", 0x2BC}, {"hyphen", 0x2D}, {"Acy", 0x410},
                {"DJcy", 0x402}, {"agr", 0x3B1},   {"Larr", 0x219E}, {"zwnj", 0x200C}, {"fflig", 0xFB00},
                {"check", 0x2713}, {"circ", 0x2C6}, {"lang", 0x2329}};
    for (auto &r : rows) EXPECT_STREQ(entity_text(r.name, static_cast<int>(std::strlen(r.name)), codepage_utf8),
                                      r.cp == 0xA0 ? "\x01" : utf8_encode(r.cp)) << r.name;
    // The order is that of strcmp, with capitals before small letters. A new row put in by
    // case-blind alphabet would break it.
    for (int i = 1; i < entity_count; i++) ASSERT_LT(std::strcmp(entity_table[i - 1].name, entity_table[i].name), 0);
}

// On an ASCII terminal HTML's own entities show as look-alikes, never as
// their source.
TEST_F(Charsets, HtmlEntitiesHaveAsciiLookAlikes) {
    // An empty text is an answer of its own: zwj and rlm are known but show nothing, unlike an
    // unknown name, which gives null.
    struct {
        const char *name, *ascii;
    } rows[] = {{"para", "(P)"}, {"sect", "(S)"},  {"deg", "deg"},   {"curren", "*"},  {"uml", "\""},
                {"macr", "-"},   {"Dagger", "++"}, {"permil", "o/oo"}, {"sum", "sum"}, {"and", "/\\"},
                {"hearts", "H"}, {"zwj", ""},      {"rlm", ""},      {"infin", "oo"},  {"prime", "'"}};
    for (auto &r : rows)
        EXPECT_STREQ(entity_text(r.name, static_cast<int>(std::strlen(r.name)), codepage_ascii), r.ascii) << r.name;
    format_options o = options_into(codepage_ascii);
    o.kind = format_kind_html;
    // The raw byte 0xB6 at the end is the same sign as "&para;" and has to take the same
    // look-alike, though it comes by way of the table and not as an entity.
    EXPECT_EQ(convert(latin1, codepage_ascii, "&para; 20&deg;C &sect;5 \xB6", &o), "(P) 20degC (S)5 (P)");
}

TEST_F(Charsets, UpcasingInCodePages) {
    EXPECT_EQ(upcase_byte_in_codepage(0xE9, latin1), 0xC9);
    // The capital of 0xFF is U+0178 and that of the micro sign 0xB5 is U+039C. Latin-1 has
    // neither, so both bytes stay as they are.
    EXPECT_EQ(upcase_byte_in_codepage(0xFF, latin1), 0xFF);
    EXPECT_EQ(upcase_byte_in_codepage(0xB5, latin1), 0xB5);
    EXPECT_EQ(upcase_byte_in_codepage('q', latin1), 'Q');
    // KOI8-R has its capitals above the small letters, so upcasing raises the byte here instead of
    // lowering it.
    EXPECT_EQ(upcase_byte_in_codepage(0xD6, koi8r), 0xF6);  // zhe
    char *s = copy_text("caf\xE9");
    upcase_in_codepage(&s, latin1);
    EXPECT_STREQ(s, "CAF\xC9");
    // The byte 0xC9 is no whole character in UTF-8 and becomes U+FFFD, so the text grows from 4 to
    // 6 bytes. That is why the call takes the address of the pointer, and why s must be read again
    // afterwards.
    upcase_in_codepage(&s, codepage_utf8);  // replaced by a new text
    EXPECT_STREQ(s, "CAF\xEF\xBF\xBD");
    mem_free(s);
    // The sharp s has no single capital and is just converted, to C3 9F. The 0xE9 is raised to
    // U+00C9, which is C3 89.
    char *u = to_upcased_utf8("stra\xDF" "e \xE9", latin1);
    EXPECT_STREQ(u, "STRA\xC3\x9F" "E \xC3\x89");
    mem_free(u);
}

TEST_F(Charsets, Utf8Upcasing) {
    // The second row has capitals that lie far from their small letters, such as U+00FF and
    // U+0178. In the row with a cut-off end, E2 and 82 each give a U+FFFD of their own, whereas
    // convert_text makes one mark of such a pair.
    struct {
        const char *in, *out;
    } cases[] = {
        {"a\xC3\x9F" "b", "A\xC3\x9F" "B"},
        {"\xC3\xBF\xC2\xB5\xE1\xBE\x80\xCF\xB2", "\xC5\xB8\xCE\x9C\xE1\xBE\x88\xCE\xA3"},
        // A malformed byte stands for itself as U+FFFD; the rest still counts.
        {"ab\xC3(cd", "AB\xEF\xBF\xBD(CD"},
        {"x\x80y\xFFz", "X\xEF\xBF\xBDY\xEF\xBF\xBDZ"},
        {"end\xE2\x82", "END\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (auto &c : cases) {
        char *u = utf8_upcase(c.in);
        EXPECT_STREQ(u, c.out) << c.in;
        mem_free(u);
    }
}

TEST_F(Charsets, Utf8Matching) {
    // The pattern has to be upcased already; the text is raised while comparing. The result is the
    // number of text bytes matched, here two for the first letter and one for "b", and 0 means no
    // match.
    EXPECT_EQ(utf8_match_upcased("\xC3\x9C" "bung", "\xC3\x9C" "B"), 3);
    EXPECT_EQ(utf8_match_upcased("\xC3\x9C" "bung", "\xC3\x9C" "C"), 0);
    // The text ends before the pattern does, which is no match even though all of it agrees.
    EXPECT_EQ(utf8_match_upcased("\xC3\xBC", "\xC3\x9C" "B"), 0);
    // Text past a malformed byte is still compared.
    EXPECT_EQ(utf8_match_upcased("\xC3(ab", "\xEF\xBF\xBD(AB"), 4);
    EXPECT_EQ(utf8_match_upcased("\xC3(ab", "\xEF\xBF\xBD(AC"), 0);
    // A search pattern with a broken byte still finds the same broken byte, as both sides turn
    // into U+FFFD. The result counts the three bytes of the text, not the five of the pattern.
    char *pattern = utf8_upcase("x\xFFy");
    EXPECT_EQ(utf8_match_upcased("X\xFFY!", pattern), 3);
    mem_free(pattern);
}

TEST_F(Charsets, CasePairs) {
    // The pairs are sorted by the small letter, without repeats. The two checks below pin the
    // ends, from "a" to the full-width "z".
    for (int i = 1; i < case_pair_count; i++) ASSERT_LT(case_pairs[i - 1].lower, case_pairs[i].lower);
    EXPECT_EQ(case_pairs[0].lower, 0x61u);
    EXPECT_EQ(case_pairs[case_pair_count - 1].lower, 0xFF5Au);
}

TEST_F(Charsets, DocumentCharsetChoice) {
    // Status 0 means that the header named the page, 1 that it fell back to the assumed one, and 2
    // that the assumption was forced over the header. An unknown charset does not end the search:
    // with "x-unknown" the later Charset line decides. "charsets=" is not taken for "charset=".
    struct {
        const char *header;
        int hard_assume, page, status;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=koi8-r\r\nCharset: iso-8859-2\r\n", 0, koi8r, 0},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=x-unknown\r\nCharset: iso-8859-2\r\n", 0, latin2, 0},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-type: text/html; charset=\"utf-8\"\r\n", 0, 34, 0},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charsets=koi8-r; charset = utf-8\r\n", 0, 34, 0},
        {"HTTP/1.0 200 OK\r\nContent-Charset: windows-1250\r\n", 0, cp1250, 0},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", 0, latin1, 1},
        {"Content-Type: text/html; charset=koi8-r\r\n", 0, latin1, 1},  // the status line never matches
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=koi8-r\r\n", 1, latin1, 2},
        {nullptr, 0, latin1, 1},
    };
    for (auto &c : cases) {
        // -2 is neither a page nor a status in the table, so a result that was not written shows
        // up.
        int page = -2, status = -2;
        xlat_table *t = select_document_charset(c.header, codepage_utf8, latin1, &page, &status, c.hard_assume);
        EXPECT_EQ(page, c.page) << (c.header ? c.header : "(none)");
        EXPECT_EQ(status, c.status) << (c.header ? c.header : "(none)");
        // Pointers can be compared because tables are kept per pair: asking again for the same
        // pages gives the same table.
        EXPECT_EQ(t, xlat_table_for(page, codepage_utf8));
    }
    // Both result pointers may be null, and an empty header still gives a table for the assumed
    // page.
    EXPECT_NE(select_document_charset("", latin2, latin1, nullptr, nullptr, 0), nullptr);
}

} // namespace
