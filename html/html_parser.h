// The parse loop: one stretch of HTML text turned into calls of the
// formatter's three callbacks (text, line break, special items), with the
// tag table that gives every known tag its line breaks, its pairing and its
// handler.  Both display modes use the same parser with their own callbacks.
#ifndef ZIVRA_HTML_HTML_PARSER_H
#define ZIVRA_HTML_HTML_PARSER_H

#include <cstdint>

// The callback contract.  The formatter state is opaque to the parser.
//
// Text: a stretch of raw document bytes (entities unexpanded; the callback
// expands them), or a text a handler emits.  Returns the character positions
// it took.  The formatting comes from the top open element.
typedef int (*html_text_fn)(void *formatter_state, const char *text, int length);
// Ends the current line; repeated breaks are already reduced.
typedef void (*html_line_break_fn)(void *formatter_state);
// A special item; the result is read only where the code says so.  Integer
// arguments and results travel as intptr_t in the pointer.
typedef void *(*html_special_fn)(void *formatter_state, int code, void *argument);

// Special codes.
enum {
    special_anchor = 0,      // argument: the name (freed by the parser after the call)
    special_form_field = 1,  // argument: form_field, handed over to the formatter
    special_xlat_table = 2,  // result: the xlat_table from the document's code page to the display's
    special_real_document = 3, // result: 1 for a real document, 0 in a measuring pass
    special_frameset = 4,    // argument: frameset_params; result: the new frameset_layout or NULL
    special_frame = 5,       // argument: frame_params
    special_script = 6,      // argument: the SCRIPT's "src" as written (freed after the call) or NULL
    special_image = 7,       // argument: image_spec, owned by the parser (graphics mode only)
    special_nowrap = 8,      // argument: 1 on, 0 off (text mode only)
    special_refresh = 9,     // argument: refresh_request
    special_base = 10,       // argument: the new absolute base URL (the formatter copies it)
    special_rule = 11,       // argument: horizontal_rule (graphics mode only)
    special_field_store = 12, // result: the form_field_store of the real document, NULL in a measuring pass
};

// Code 9: lives only for the call; the parser frees the URL afterwards.
struct refresh_request {
    char *url; // as written, not joined with the base URL; NULL for none
    int delay; // seconds, at least 1
};

// Code 11.
struct horizontal_rule {
    int size;
    int width; // pixels
};

// One row of the tag table.
enum { pairing_paired = 0, pairing_empty = 1, pairing_closes_own = 2, pairing_list_item = 3 };
struct tag_rule {
    const char *name;
    void (*handler)(const char *attributes);
    int line_breaks; // 0, 1 or 2
    int pairing;
};
constexpr int tag_rule_count = 73;
extern const tag_rule tag_table[tag_rule_count];
// The row of a name (equal length, ASCII case ignored), or NULL.
const tag_rule *find_tag_rule(const char *name, int length);

// Parses start..end (a NUL follows end).  The header text is the document's
// HTTP header (with the head scan's lines), given for the first part only.
void parse_html_range(const char *start, const char *end, html_text_fn text_callback,
                      html_line_break_fn line_break_callback, html_special_fn special_callback, void *formatter_state,
                      const char *header);

// A long parse gives way now and then: every parse_pause_interval steps of
// any parse the hook is called (null: never).  Once parse_stop is set every
// parse in progress ends where it is, as if its text ended there.
constexpr int parse_pause_interval = 256;
extern void (*parse_pause_hook)(void);
extern int parse_stop;

// One character of preformatted text: the byte, or the value of a numeric
// reference (*length gets the bytes used), or -1 for an '&' that is text.
int qd(const char *pos, const char *end, int *length);

#endif
