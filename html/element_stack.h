// The element stack that carries the whole formatting state of a parse, and
// the output primitives every handler emits through: spaces collapsed across
// text runs, line breaks counted so blocks never make more empty lines than
// they ask for, elements closed by name, script events gathered.
#ifndef ZIVRA_HTML_ELEMENT_STACK_H
#define ZIVRA_HTML_ELEMENT_STACK_H

#include "core/zivra.h"
#include "html/html_parser.h"

struct event_handlers;
struct form_field;
struct frameset_layout;

// Text flags.
enum {
    text_bold = 1,
    text_italic = 2,
    text_underline = 4,
    text_fixed = 8,
    text_frame_chars = 0x10, // line-drawing codes put into cells unconverted (HR only)
    text_inverted = 0x20,
};

// Paragraph align values.
enum { align_left = 0, align_center = 1, align_right = 2, align_justify = 3, align_preformatted = 4 };

// List style: the low three bits, the compact bit of a DL, and a mark for an
// ordered list whose next number is 0 (a counter of 0 alone means unordered).
enum { list_style_mask = 7, list_style_compact = 8, list_style_ordered_from_zero = 16 };

// Copied as one unit.
struct paragraph_attributes {
    int align;
    int left_margin;  // characters
    int right_margin; // characters
    int width;        // of the part: columns in text mode, pixels in graphics mode
    int list_level;
    int list_counter; // 0 in unordered lists, else the next item's number
    int definition_margin;
    int list_style;
    unsigned char background[3]; // behind the lines of the paragraph
};

// Stop marks.
enum { stop_none = 0, stop_here = 1, stop_part_base = 2 };

// One open element: a full copy of the formatting state inside it.
struct open_element {
    open_element *next; // the element below (older)
    open_element *prev; // the element above (newer), or the head
    int text_flags;
    unsigned char text_color[3];
    unsigned char background_color[3];
    int font_size;      // 1..7, 3 normal
    int baseline_shift; // -1 subscript, 1 superscript
    char *font_face;    // always NULL
    char *link;         // absolute URL
    char *target;
    char *image_link;   // only while an image handler runs
    event_handlers *events;
    form_field *form_control;
    unsigned char link_color[3];
    unsigned char visited_color[3];
    char *base_url;     // shared with the elements that inherit it (new_shared_text)
    char *base_target;
    char *select_name;
    int select_flags; // 2: the enclosing SELECT is disabled
    paragraph_attributes para;
    int invisible;
    const char *tag_name; // into the document text
    int tag_name_length;
    const char *attributes; // into the document text
    int line_breaks;
    int stop_mark;
    frameset_layout *frameset;
    // Text mode: what the element's end puts after its text ("]" after a
    // subscript); a static text, never inherited.
    const char *closing_mark;
};

// The stack's head: next leads to the top, prev to the bottom.
extern list_head html_stack;
inline open_element *top_element() { return static_cast<open_element *>(html_stack.next); }
inline open_element *bottom_element() { return static_cast<open_element *>(html_stack.prev); }

// Parse state beside the stack (reset by every parse).
extern int pending_space;     // -1 drop a leading space, 0 normal, 1 a space is owed
extern int line_breaks_done;  // 0..2 since the last text
// A list item's marker is the last thing placed: the item has no text yet.
// Its marker counts as a paragraph start, so a paragraph tag there adds no
// empty line, but the next item or the list's end still starts a new line.
extern int item_marker_pending;
// Set while a list item's marker is emitted in graphics mode: the marker
// hangs left of the item's margin, so every line of its text starts there.
extern int list_marker_text;
extern int output_position;   // characters since the last line break
extern int last_was_br;
extern int html_stack_changed;

// The callbacks of the running parse; the table layout reads them to parse
// stretches of a table with them.
extern html_text_fn html_text_callback;
extern html_line_break_fn html_line_break_callback;
extern html_special_fn html_special_callback;
extern void *html_formatter_state;
extern const char *html_text_end;

void push_open_element(void);
// An element's base URL is nearly always its parent's, so elements share one
// copy and count its holders: made with a count of one, held once more by
// each element that inherits it, freed when the last holder drops it.
// NULL stays NULL.
char *new_shared_text(const char *text);
char *hold_shared_text(char *text);
void drop_shared_text(char *text);
void remove_open_element(open_element *e);
// Names up to NULL; an empty string starts group 1.
void close_elements_until(int keep_top, ...);
int collect_event_attributes(event_handlers **slot, const char *attributes);
int collect_element_events(const char *attributes);
void emit_line_breaks(int n, html_line_break_fn callback, void *formatter_state);
void emit_text(const char *text, int length, html_text_fn callback, void *formatter_state);
void put_link_line(const char *prefix, const char *label, const char *url, const char *target);
void apply_link_color(void);

// Through the running parse's callbacks.
void html_emit(const char *text, int length);
void html_emit_text(const char *text);
// The closing marks of the elements from the top down to e (e included),
// innermost first, before they are closed.
void emit_closing_marks(open_element *e);
void html_line_breaks(int n);
void *html_special(int code, void *argument);

// Removes every element (tests and error paths).
void clear_html_stack_for_tests(void);

#endif
