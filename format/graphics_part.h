// Graphics-mode layout: HTML text becomes text runs placed on lines, lines
// are closed into the area of the part being formatted, with wrapping at
// blanks and soft hyphens, alignment and baseline offsets.
#ifndef ZIVRA_FORMAT_GRAPHICS_PART_H
#define ZIVRA_FORMAT_GRAPHICS_PART_H

#include "core/zivra.h"
#include "display/text_styles.h"
#include "format/placed_object.h"

struct formatted_document;
struct document_link;
struct open_element;

// Only colour backgrounds are made by the layout.
enum { background_kind_color = 0 };
struct background {
    int kind;
    int color;  // 0xRRGGBB
};

struct line_object {
    placed_object head;
    background *bg;  // the area's (not owned), or a rule's own
    int count;
    int capacity;
    placed_object **objects;
};

struct area_object {
    placed_object head;
    background *bg;  // owned
    int count;
    int capacity;  // a power of two
    line_object **lines;
};

// Text runs and images share their layout up to the server-map flag.
struct text_run {
    placed_object head;
    int link_index;  // into the document's links, or -1
    int ordinal;     // piece of that link
    void *image_map; // always NULL for text
    int server_map;  // always 0 for text
    text_style *style;  // held
    int text_offset;    // into the document's search text
    char *text;         // UTF-8, NUL-terminated
    int capacity;
};

struct anchor_object {
    placed_object head;
    char name[1];  // the rest follows the record
};

struct graphics_part {
    int x, y;   // size of the laid-out part, set at the end
    int xmax;   // widest line without wrapping
    int cx;     // unwrapped x of the next object; -1 at a line start
    int cy;     // bottom of the last closed line
    area_object *root;
    line_object *line;
    text_run *pending_run;
    int pending_length;  // -1: count again
    text_wrap_state wrap;
    text_style *style;  // held
    formatted_document *document;  // NULL while measuring
    int link_counter;
    list_head form_controls;  // met while measuring
    int hang;  // pixels the line being assembled starts left of its margin
};

extern int ignore_next_line_break;
// While set, add_text_to_run only finds the link of the current text and
// stores it here (NULL for none).
extern document_link **link_query_slot;

int html_size_to_pixels(int size);
char *font_family_name(int flags);
void fix_text_contrast(int *text_color, int background_color);
text_style *style_from_attributes(const open_element *element);

int graphics_text_callback(void *part, const char *text, int length);
void graphics_line_break(void *part);
void add_text_to_run(graphics_part *part, const char *text, int length);
void add_to_line(graphics_part *part, line_object **slot, placed_object *object);
void flush_text_run(graphics_part *part);
void place_object(graphics_part *part, placed_object *object);
void flush_line(graphics_part *part, int minimum_height);
void split_line_object(graphics_part *part, placed_object *object, const char *position);
int round_up_to_power_of_two(int n);

// The layout's memory of the last text attributes and the last link; the
// part entry forgets them at its start and end.
void forget_last_text_attributes(void);
void forget_last_link(void);

line_object *new_line_object(background *bg);
void append_line_to_area(area_object *area, line_object *line);
background *new_color_background(int color);

// Kind tests and the methods that make the kinds.
bool is_text_run(const placed_object *o);
bool is_line_object(const placed_object *o);
bool is_rule_object(const placed_object *o);
bool is_area_object(const placed_object *o);
bool is_anchor_object(const placed_object *o);
bool is_image_object(const placed_object *o);
// The graphics view (session/) fills in the mouse and draw methods of these
// at start-up; the layout only makes and destroys the objects.
extern placed_object_ops area_object_ops, line_object_ops, rule_object_ops, text_run_ops;
extern const placed_object_ops anchor_object_ops;

// Image objects are made and drawn by the pictures (graphics/), which set
// these at start-up: the object of an IMG (NULL when none is made), and the
// draw method that tells the kind.  Text runs and image objects share their
// layout up to the server-map flag, so the layout places an image as a run.
struct image_spec;
extern placed_object *(*create_image_object_hook)(graphics_part *part, const image_spec *spec);
extern void (*image_object_draw_hook)(frame_data *frame, placed_object *object, int x, int y);

// After formatting: every object's parent, the document's named anchors at
// their positions and each link's bounding box.
void set_object_parents(formatted_document *document);

#endif
