// The lowest layer of the HTML parser: one tag at a time out of the raw
// document text, single attribute values out of a tag's attribute text,
// comments and declarations skipped, and attribute texts read as colours,
// numbers, widths and roman numerals.  Nothing here builds a list of
// attributes: every reader scans the attribute text again.
#ifndef ZIVRA_HTML_TAG_SCANNER_H
#define ZIVRA_HTML_TAG_SCANNER_H

struct owned_blocks;

inline int is_tag_name_char(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
inline int is_attribute_char(int c) {
    c &= 0xFF;
    return c > 0x20 && c != '=' && c != '<' && c != '>';
}
inline int is_html_space(int c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == ' '; }

// 0 for a well-formed tag at pos, else -1.  An end tag's name starts with
// its '/'.  Every out pointer may be NULL; the length is stored only with
// the name.
int parse_tag(const char *pos, const char *end, const char **name, int *name_length, const char **attributes,
              const char **after);

// Value modes.
enum { attribute_mode_normal = 0, attribute_mode_url = 1, attribute_mode_raw = 2 };

// The value of the first attribute of that name as a new heap text, "" for
// an attribute without '=', NULL when absent.
char *attribute_value(const char *attributes, const char *name);
char *attribute_url_value(const char *attributes, const char *name);
char *attribute_raw_value(const char *attributes, const char *name);
char *attribute_value_in_mode(const char *attributes, const char *name, int mode);
int has_attribute(const char *attributes, const char *name);
// Whether some attribute's name starts with the prefix (any case), as a
// cheap test before looking up a family of names.
int has_attribute_prefix(const char *attributes, const char *prefix);
char *target_attribute(const char *attributes);
// Present: the slot's text is freed and replaced.  Absent: untouched.
void replace_from_attribute(const char *attributes, const char *name, char **slot);
// Present: the value goes to *out and into the list, which frees it later.
void attribute_to_owned_blocks(const char *attributes, const char *name, char **out, owned_blocks **blocks);

// pos is at "<!" or "<?": the position after the declaration, or end.
const char *skip_html_comment(const char *pos, const char *end);
// The next well-formed tag from pos on, comments and declarations passed
// over, and a '<' that opens no tag taken as text: its '<', or NULL when
// none is left.  The name, attributes and the place after the tag are
// filled as by parse_tag.
const char *next_html_tag(const char *pos, const char *end, const char **name, int *name_length,
                          const char **attributes, const char **after);

struct named_color {
    const char *name;
    unsigned rgb;
};
constexpr int named_color_count = 140;
extern const named_color named_colors[named_color_count];

// rgb receives red, green, blue.  0, or -1 and nothing written.
int parse_color(const char *text, unsigned char *rgb);
int read_color_attribute(const char *attributes, const char *name, unsigned char *rgb);
int read_bgcolor_attribute(const char *attributes, unsigned char *rgb);
// 0..10000, or -1.
int number_attribute(const char *attributes, const char *name);
// Kinds: 1 rule widths (capped), 2 image widths, 3 image heights (no
// percentages); others are the table layout's.  Pixels in graphics mode,
// columns in text mode; -1 when unusable.
int parse_width(const char *text, int kind);
int width_attribute(const char *attributes, const char *name, int kind);

struct roman_row {
    int value;
    const char *piece;
};
extern const roman_row roman_table[20];
// buffer: at least 16 bytes; lower case.
void roman_numeral(char *buffer, int n);

#endif
