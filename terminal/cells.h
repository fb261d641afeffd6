// Character cells, shared by the screen buffer and the lines of formatted
// documents.  The attribute byte lies in bits 8-15 (foreground 8-10,
// background 11-13, bright 14, frame character 15).  The character takes
// the other 24 bits: its low byte in bits 0-7 and the rest in bits 16-31,
// so that a cell of an 8-bit code page is the byte plus the attribute.
//
// On a UTF-8 terminal the character is a Unicode code point.  A character
// two columns wide fills its cell and a following cell that holds
// cell_wide_tail; a character followed by combining marks is held as a
// cluster, a number above the code points that stands for the whole text.
#ifndef ZIVRA_TERMINAL_CELLS_H
#define ZIVRA_TERMINAL_CELLS_H

#include <cstdint>

typedef uint32_t screen_cell;

constexpr screen_cell cell_char_mask = 0xFFFF00FF;
constexpr screen_cell cell_attr_mask = 0x7F00;
constexpr screen_cell cell_frame = 0x8000;
constexpr screen_cell cell_bold = 0x4000;

constexpr uint32_t cell_wide_tail = 0x110000;
constexpr uint32_t first_cluster = 0x110001;
constexpr uint32_t last_cluster = 0xFFFFFF;

// The cell bits of a character, and the character of a cell.
constexpr screen_cell cell_char_bits(uint32_t ch) { return (ch & 0xFF) | ((ch & 0xFFFF00u) << 8); }
constexpr uint32_t cell_char(screen_cell c) { return (c & 0xFF) | ((c >> 8) & 0xFFFF00u); }
constexpr screen_cell cell_with_char(screen_cell c, uint32_t ch) { return (c & ~cell_char_mask) | cell_char_bits(ch); }

struct char_range {
    uint32_t first, last;
};
extern const char_range zero_width_ranges[];
extern const int zero_width_ranges_count;
extern const char_range wide_ranges[];
extern const int wide_ranges_count;

// The columns a code point takes on a UTF-8 terminal: 0 for combining marks
// and zero-width characters, 2 for wide ones, else 1.
int char_columns(uint32_t code_point);

// Characters that take no cell and are not shown: the soft hyphen and the
// invisible format characters (direction overrides among them).
bool char_left_out(uint32_t code_point);

// The cluster of a character (a code point or a cluster) with one more
// combining mark; the character itself when the cluster is already long or
// no more clusters can be made (the mark is then left out).
uint32_t join_combining(uint32_t character, uint32_t mark);
// The code point a cluster starts with; other characters are their own.
uint32_t cluster_base(uint32_t character);
// The columns a cell character takes (1 for ASCII and 8-bit bytes).
int cell_char_columns(uint32_t character);

// Appends the UTF-8 form of a cell character (a cluster gives all of its
// code points); a wide tail gives nothing.
void append_cell_utf8(char **s, int *l, uint32_t character);

// Decodes UTF-8 text into cell characters: a wide character gives itself
// and a wide tail, marks join the character before them (or, at the start,
// a blank).  A byte that starts no valid sequence stands for itself.  out
// needs room for 2 * length entries; gives the number written.
int utf8_to_cells(const unsigned char *text, int length, uint32_t *out);

// The columns a UTF-8 text takes, as utf8_to_cells would place it; stops
// at a NUL or after length bytes (length < 0: up to the NUL).
int utf8_columns(const char *text, int length);
// The number of bytes of the UTF-8 text that fit into the columns without
// cutting a character.
int utf8_bytes_in_columns(const char *text, int columns);
// The start of the character after / before the byte position.
int utf8_next(const char *text, int position, int length);
int utf8_previous(const char *text, int position);

#endif
