// What the HTML parser reaches of its neighbours beyond the parse callbacks:
// the formatter's process-wide values of the running format, its frameset
// record, the table layout entry, and the view, picture and text-style
// calls that some tags need.
//
// The parser defines the storage of the values below (html/element_stack.cpp)
// so that a parse can run before and without a formatter; the formatter sets
// them.
#ifndef ZIVRA_HTML_NEIGHBOURS_H
#define ZIVRA_HTML_NEIGHBOURS_H

#include "core/format_options.h"

struct terminal;
struct session;

// The options of the document being formatted; the format entry points this
// at the document's options for the length of a run.  Never NULL: outside a
// run it points at an all-zero record (default_format_options).
extern format_options *parse_options;

// The number of tables being laid out around the current text (0 outside
// tables); the table layout raises and lowers it.
extern int table_nesting_level;
// The margin, in characters, of the part being formatted.
extern int part_margin;

// The formatter's description of a page's frames.  Entry i takes column
// width i mod columns and row height i div columns.
struct frameset_layout;
struct frameset_entry {
    frameset_layout *subframe; // owned, or NULL
    char *name;                // owned
    char *url;                 // owned
    int margin_width;
    int margin_height;
    int width;
    int height;
};
struct frameset_layout {
    int count; // columns x rows
    int columns;
    int rows;
    int fill_column; // where the next frame goes
    int fill_row;
    char *onload; // owned; written by the FRAMESET handler
    frameset_entry entries[1]; // count entries, in row order
};

// The table layout: lays out the whole TABLE whose attribute text and
// following text are given and stores in *position the '<' of the closing
// "/TABLE" tag, or end.  The formatter installs its layout_html_table here;
// while it is NULL every table goes through the plain handlers, as with
// tables switched off.
typedef void (*table_layout_fn)(const char *attributes, const char *html, const char *end, const char **position,
                                void *formatter_state);
extern table_layout_fn table_layout_hook;

// Pictures: 1 when the image decoders read that type.  Set by the pictures
// (graphics/) at start-up.
extern int (*image_type_supported_hook)(const char *content_type);
// Graphics text styles, used to measure a text area in graphics mode.
struct text_style;
text_style *text_style_create(int text_color, int background_color, int height, const char *font, int flags);
void text_style_release(text_style *style);
int styled_char_width(text_style *style, int codepoint);

// The view (menu actions of select controls and image maps).  Set by the
// sessions at start-up.
extern void (*select_option_chosen_hook)(terminal *term, void *option_index, void *session);
extern int (*current_select_index_hook)(session *ses);
extern void (*follow_map_area_hook)(terminal *term, void *area, void *session);

#endif
