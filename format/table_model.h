// The model of one TABLE: a grid of cells holding the ranges of their HTML,
// column records and width hints, filled by one scan over the table's text,
// and the sizes the layout derives from it.  Widths count character columns
// in text mode.
#ifndef ZIVRA_FORMAT_TABLE_MODEL_H
#define ZIVRA_FORMAT_TABLE_MODEL_H

#include "format/text_part.h"
#include "terminal/graphics_terminal.h"

struct graphics_part;
struct placed_object;
struct background;

// Width hints: 0 or more absolute, -1 none, -2 - N for "N*".
constexpr int no_width_hint = -1;

struct grid_cell {
    int used;
    int covered;
    int origin_column, origin_row;
    const char *html_start;  // after the TD or TH tag; NULL where no cell starts
    const char *html_end;
    int align;   // 0 left, 1 centre, 2 right, 3 justify
    int valign;  // 0 top, 1 middle, 2 bottom
    int header;
    unsigned char background[3];
    int group_start;
    int colspan, rowspan;  // -1 to the end while scanning
    int minimum_width, maximum_width, actual_width, height;
    int area_x, area_y, area_width, area_height;
    int link_number;
    char background_text[8];
    // Text mode: the lines of the cell at the width the refit pass measured
    // it with, when that pass met no table in it (a table lays itself out
    // differently when only its width is asked).
    int fitted, fitted_width, fitted_lines;
    // Graphics mode.
    placed_object *cell_object;  // owned
    gfx_rect area;               // the cell's whole area, relative to the table
    gfx_rect_set *background_region;  // the area less the cell object
    int draw_serial;
};

struct table_column {
    int group_start;
    int align;   // -1 unset
    int valign;  // -1 unset
    int width;   // width hint
};

struct stray_html_range {
    const char *start, *end;
};

struct table_layout {
    text_part *part;
    int columns, rows;
    int grid_columns, grid_rows;  // allocated
    int align;
    int border;
    int horizontal_padding, vertical_padding;
    int cellspacing;
    int frame;  // 1 above, 2 below, 4 left, 8 right
    int rules;  // 0 none, 1 rows, 2 cols, 3 all, 4 groups
    int width;
    int width_not_given;
    char *bordercolor;
    int *column_minimum, *column_maximum, *column_width;
    int table_width, table_minimum, table_maximum;
    grid_cell *cells;
    int column_record_count, column_record_capacity;
    table_column *column_records;
    int width_hint_count;
    int *width_hints;
    int *row_heights;
    int table_height;
    int link_counter;
    unsigned char background[3];
    // Graphics mode.
    graphics_part *graphics;        // the enclosing part
    struct background *under_table;        // the enclosing area's, borrowed
    struct background *frame_color;        // owned
    gfx_rect_set **background_bands;
    int background_band_count;
    gfx_rect_set **frame_bands;
    int frame_band_count;
    grid_cell ***cell_bands;
    int *cell_band_sizes;
    int cell_band_count;
};

enum { frame_above = 1, frame_below = 2, frame_left = 4, frame_right = 8 };
enum { rules_none = 0, rules_rows = 1, rules_cols = 2, rules_all = 3, rules_groups = 4 };

table_layout *new_table_layout(void);
void free_table_layout(table_layout *table);
grid_cell *table_cell_at(table_layout *table, int column, int row);
void extend_table_grid(table_layout *table, int column, int row);
void add_table_columns(table_layout *table, int count, int width, int align, int valign, int group);
void merge_column_width(table_layout *table, int column, int width, int force);
void read_align_attribute(const char *attributes, int *out);
void read_valign_attribute(const char *attributes, int *out);
void read_cell_width_attribute(const char *attributes, int *out, int kind);
const char *skip_to_closing_tag(const char *position, const char *end, const char *name, int count_nested);
// Drops what the table scans remember of the source (with the part cache).
void forget_table_ends(void);
table_layout *scan_table(const char *start, const char *end, const char **out_position,
                         const unsigned char background[3], int width_kind, stray_html_range **strays,
                         int *stray_count);

// Gaps in graphics mode: the whole gap, with the rule's offset and width in it.
int column_separator_width(table_layout *table, int column, int *offset, int *rule_width);
int row_separator_height(table_layout *table, int row, int *offset, int *rule_height);

// Sizes.
int text_column_separator(table_layout *table, int column);
int text_row_separator(table_layout *table, int row);
void measure_cell(const char *start, const char *end, int margin, int width, int fit, int *minimum, int *maximum,
                  int link_counter, int *link_counter_out);
void measure_all_cells(table_layout *table);
// The background text of the cell being measured in graphics mode.
extern const char *measured_background;
void distribute_surplus(int *widths, int count, int target, const int *limits);
int compute_column_widths(table_layout *table);
void compute_table_widths(table_layout *table);
void distribute_table_width(table_layout *table, int target);
void refit_text_columns(table_layout *table);
void compute_row_heights(table_layout *table);

// Writing into the document (text mode).
void place_text_cells(table_layout *table, int left, int top, int *bottom);
void build_frame_grid(table_layout *table, signed char *vertical, signed char *horizontal);
void draw_text_frames(table_layout *table, int left, int top);

// The parser's table hook.
void layout_html_table(const char *attributes, const char *html, const char *end, const char **position,
                       void *formatter_state);

#endif
