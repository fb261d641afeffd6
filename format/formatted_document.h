// A page laid out for one set of format options: lines of character cells in
// text mode, a tree of placed objects in graphics mode.  The format entry
// fills it once; the views draw it; the session's cache keeps it for reuse
// by a later request with an equal URL and equal options.
#ifndef ZIVRA_FORMAT_FORMATTED_DOCUMENT_H
#define ZIVRA_FORMAT_FORMATTED_DOCUMENT_H

#include <cstdint>

#include "core/event_loop.h"
#include "core/format_options.h"
#include "core/zivra.h"
#include "html/frames.h"
#include "html/neighbours.h"
#include "terminal/cells.h"

struct objreq;
struct session;
struct frame_data;
struct form_field;
struct event_handlers;
struct placed_object;
struct subresource_list;
struct frameset_params;
struct frame_params;

// One character cell, laid out as a screen cell (terminal/cells.h).
typedef screen_cell text_cell;
constexpr text_cell cell_frame_bit = cell_frame;

struct text_line {
    int length;           // cells in use
    uint16_t background;  // colour index 0-7 that pads the line
    text_cell *cells;     // capacity a multiple of 128; the empty marker while none
};

enum link_kind { link_hyperlink = 0, link_button = 1, link_checkbox = 2, link_select = 3, link_field = 4, link_area = 5 };

struct link_position {
    int x, y;
};

struct document_link {
    int kind;                // link_kind
    int number;              // counted from 1 in document order
    char *url;               // owned; NULL for form controls
    char *target;            // owned
    char *image_url;         // owned
    char *image_alt;         // owned
    struct form_field *form_field;  // not owned: the document's form_fields owns it
    int selected_color;      // attribute byte of the link while selected
    int position_count;
    link_position *positions;  // owned; the empty marker while none
    struct event_handlers *event_handlers;  // owned
    int piece_count;
    int left, right, top, bottom;
    placed_object *last_object;
};

// The rectangle that one formatted part covers, in document cells and lines.
struct text_region {
    text_region *next, *prev;
    int x, y, width, height;
};

// The name is stored in the same block, after the record.
struct named_anchor {
    named_anchor *next, *prev;
    int x, y;
    char name[1];
};

struct search_entry {
    int32_t character;  // upper-cased: a byte of the code page, or a code point
    int32_t length;     // the cells it covers
    int x, y;
};
inline int search_entry_character(const search_entry &e) { return e.character; }
inline int search_entry_length(const search_entry &e) { return e.length; }

struct formatted_document {
    formatted_document *next, *prev;
    struct session *session;
    frame_data *frame;  // non-NULL while a frame shows it (locked)
    objreq *request;    // counted reference
    int source_change_counter;
    subresource_list *subresources;  // counted reference or NULL
    format_options options;
    char *title;  // owned, in the terminal code page
    int code_page;
    int code_page_status;  // 0 from the header, 1 assumed, 2 hard-assumed
    int width, height;
    int format_time;
    int draw_time;
    frameset_layout *frameset;  // owned
    int frameset_only;
    int fill_cell;
    text_line *lines;  // owned; height entries
    document_link *links;
    int link_count;
    event_handlers **saved_link_events;
    int saved_link_event_count;
    document_link **line_first_link, **line_last_link;
    list_head regions;  // text_region, newest first
    search_entry *search_entries;
    int search_count;
    search_entry **search_line_first, **search_line_last;
    list_head form_fields;  // form_field, newest first
    list_head anchors;      // named_anchor, newest first
    int has_scripts;
    char *base_url;
    char *refresh_url;
    int refresh_delay;
    void *script_data;
    int no_cache;
    event_handlers *body_events;
    placed_object *root;
    placed_object *edited_object;
    int hscrollbar, vscrollbar;
    int hscrollbar_length, vscrollbar_length;
    char *search_text;
    int search_text_length;
    char *last_search;
    int *match_positions, *match_lengths;
    int match_count;
    int selection_start, selection_length;
    int press_x, press_y;
    list_head images;
    int image_counter;
    list_head redraw_queue;
};

// The fixed colours of each display mode (0xRRGGBB).
constexpr int text_mode_text_color = 0xBFBFBF, text_mode_background_color = 0x000000,
              text_mode_link_color = 0xFFFFFF, text_mode_visited_color = 0xFFFF00;
constexpr int graphics_mode_text_color = 0x000000, graphics_mode_background_color = 0xC0C0C0,
              graphics_mode_link_color = 0x0000FF, graphics_mode_visited_color = 0x000080;

// The fatal end of a block too large for the allocator (exit value 4).
[[noreturn]] void block_too_large(const char *file, int line);

formatted_document *new_formatted_document(const format_options *options);
// Stops the program when a frame still shows the document.
void free_formatted_document(formatted_document *document);
void free_formatted_document_data(formatted_document *document);
void release_subresource_list(subresource_list **slot);

void copy_format_options(format_options *destination, const format_options *source);
// 0 when a document formatted with one may stand for the other, else 1.
int compare_format_options(const format_options *a, const format_options *b);

document_link *new_document_link(formatted_document *document);
void free_document_link(document_link *link);
// Adds the anchor at the head of the document's list.  When anchor_marker
// (the layout's mark of the anchors still waiting for text) stood at the
// list head, it moves to the new anchor.
void add_named_anchor(formatted_document *document, const char *name, int x, int y);
extern list_head *anchor_marker;

// With a parent the new description becomes the parent's next entry;
// without one the document's frameset, unless it has one already (NULL).
frameset_layout *create_frameset_description(formatted_document *document, const frameset_params *spec);
void add_frame_entry(const frame_params *spec);
void add_frameset_entry(frameset_layout *frameset, frameset_layout *subframe, const char *name, const char *url,
                        int margin_width, int margin_height);
frameset_layout *clone_frameset_description(const frameset_layout *frameset);
void free_frameset_description(frameset_layout *frameset);

#endif
