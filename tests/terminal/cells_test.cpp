// UTF-8 text as character cells: widths, wide characters, combining marks
// and bytes that start no character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zivra.h"
#include "terminal/cells.h"

namespace {

// Checks that UTF-8 text turns into screen cells and back, and that columns and byte offsets are
// counted correctly. cells_of feeds the table cases: a wide character gives its code and then
// cell_wide_tail, and a base with marks gives one cluster value. Its buffer has two entries for
// each input byte plus one, so it is not empty even for empty text, and it is cut to the count
// that utf8_to_cells returns.
std::vector<uint32_t> cells_of(const std::string &text) {
    std::vector<uint32_t> out(2 * text.size() + 1);
    int n = utf8_to_cells(reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(Cells, Utf8TextBecomesOneCellAColumn) {
    const uint32_t tail = cell_wide_tail;
    const uint32_t e_acute = join_combining('e', 0x301);
    const struct {
        std::string text;
        std::vector<uint32_t> cells;
    } cases[] = {
        {"ab", {'a', 'b'}},
        {"\xC3\xA9\xD0\x96", {0xE9, 0x416}},
        {"\xE4\xB8\xAD" "x", {0x4E2D, tail, 'x'}},
        {"\xF0\x9F\x98\x80", {0x1F600, tail}},
        {"e\xCC\x81t", {e_acute, 't'}},
        {"\xE4\xB8\xAD\xCC\x81", {join_combining(0x4E2D, 0x301), tail}}, // a mark after a wide character
        {"\xCC\x81" "a", {join_combining(' ', 0x301), 'a'}},               // a mark with nothing before it
        {"\xC3" "a\xFF", {0xFFFD, 'a', 0xFFFD}},                            // bytes that start no character
        {"\xC0\xAF\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // overlong form, surrogate
        {"ab\xC2\xAD" "c\xE2\x80\xAEx\xEF\xBB\xBF", {'a', 'b', 'c', 'x'}}, // soft hyphen, override, BOM
    };
    for (const auto &c : cases) EXPECT_EQ(cells_of(c.text), c.cells) << c.text;
    EXPECT_EQ(join_combining('e', 0x301), e_acute) << "the same cluster is made once";
    // The string is 1 + 5000 * 2 = 10001 bytes and must still become a single cell. Written back,
    // the letter takes one byte and each mark two, so the limit of 34 leaves room for at most 16
    // marks.
    std::string piled = "e";
    for (int i = 0; i < 5000; i++) piled += "\xCC\x81";
    std::vector<uint32_t> one = cells_of(piled);
    ASSERT_EQ(one.size(), 1u) << "marks piled on a letter stay in its cell";
    char *text = new_growing_string();
    int length = 0;
    append_cell_utf8(&text, &length, one[0]);
    EXPECT_LE(length, 34) << "and only the first few of them are kept";
    EXPECT_EQ(std::string(text, 3), "e\xCC\x81");
    mem_free(text);
    EXPECT_EQ(cluster_base(e_acute), static_cast<uint32_t>('e'));
    // Bits 8 to 15 belong to the attributes. Setting them over a packed character must not change
    // what cell_char reads back.
    EXPECT_EQ(cell_char(cell_char_bits(0x4E2D) | 0x7F00), 0x4E2Du) << "the attribute byte keeps its place";
    EXPECT_EQ(cell_char(cell_char_bits(last_cluster) | 0xFF00), last_cluster);
    char *s = new_growing_string();
    int l = 0;
    append_cell_utf8(&s, &l, e_acute);
    // The tail must add no bytes, or a wide character would be followed by stray output when a row
    // is read back as text.
    append_cell_utf8(&s, &l, tail);
    EXPECT_EQ(std::string(s, static_cast<size_t>(l)), "e\xCC\x81");
    mem_free(s);
}

TEST(Cells, ColumnsOfTexts) {
    const struct {
        const char *text;
        int columns;
        int bytes_in_3; // the bytes that fit into three columns
    } cases[] = {
        {"abcd", 4, 3},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2", 4, 6},
        {"a\xE4\xB8\xAD\xE6\x96\x87", 5, 4}, // the second wide character does not fit
        {"e\xCC\x81\xCC\x81xyz", 4, 7},      // marks take no column
        {"", 0, 0},
    };
    // In the third row "a" takes one column and the first wide character two, which is 1 + 3 = 4
    // bytes. In the fourth, five bytes of "e" with its marks fill one column, and "x" and "y"
    // bring it to 7.
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_columns(c.text, -1), c.columns) << c.text;
        EXPECT_EQ(utf8_bytes_in_columns(c.text, 3), c.bytes_in_3) << c.text;
    }
    // Characters start at bytes 0, 1 and 3, and the text ends at 6. Stepping either way must land
    // on these offsets.
    const char *text = "a\xC3\xA9\xE4\xB8\xAD";
    EXPECT_EQ(utf8_next(text, 1, 6), 3);
    EXPECT_EQ(utf8_next(text, 3, 6), 6);
    EXPECT_EQ(utf8_previous(text, 6), 3);
    EXPECT_EQ(utf8_previous(text, 3), 1);
    EXPECT_EQ(utf8_previous(text, 1), 0);
    EXPECT_EQ(char_columns(0x301), 0);
    EXPECT_EQ(char_columns(0xFF21), 2) << "full-width Latin";
    EXPECT_EQ(char_columns(0x1100), 2);
    EXPECT_EQ(char_columns(0x416), 1);
}

} // namespace
