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

// Most cells of a laid-out page are blanks: indentation, table padding,
// the gaps between columns.  A line therefore keeps its cells in two forms.
// Packed: runs of equal cells as one cell and a count, and text of one
// attribute (and one 256-character block of code points) as a byte per
// cell.  Open, while the formatter writes it: a plain array.  An open line
// holds in its array only the cells from `start` on; those before it stay
// in its runs, so that a line of a wide table whose text stands far to the
// right, behind long stretches of padding, is not made of cells it never
// writes.  Readers go through line_cell, read_line_cells and next_line_run,
// which see both forms; writers go through the functions below.
struct text_line {
    int length;              // cells in use
    int start;               // cells before it are in the runs (no more than length; length while closed)
    uint16_t background;     // colour index 0-7 that pads the line
    uint8_t open;            // listed among the document's open lines
    uint8_t padded;          // the runs end, at start, in a repeat that can grow where it is
    int packed_bytes;        // the size of the runs
    text_cell *cells;        // while open: cells start .. length - 1, room as the writers grow it; else the empty marker
    unsigned char *packed;   // the runs, covering at least the cells before start; NULL when there are none
};

// The cells an open line's array is made with for n cells: a short line
// takes one block of 256 bytes, as many as 128 cells of two bytes did;
// longer lines grow by 128 cells.
inline long long line_cells_room(long long n) {
    constexpr long long first = 256 / sizeof(text_cell);
    return n <= first ? (n ? first : 0) : (n + 127) / 128 * 128;
}
// The room for n entries of an array that doubles as it fills, from
// `first`, so that a long page is not copied again every few entries.
inline long long doubling_room(long long n, long long first) {
    if (n <= 0) return 0;
    long long room = first;
    while (room < n) room *= 2;
    return room;
}

// The cell at x (0 <= x < length) of a line in either form.
text_cell line_cell(const text_line &line, int x);
// Cells x .. x + count - 1 of the line (all below its length) into out.
void read_line_cells(const text_line &line, int x, int count, text_cell *out);
// The runs of a line, in order, as a reader that wants no copy meets them:
// `count` copies of one cell (no pointer set), text bytes that each give
// (cell | byte), pairs of a character byte and an attribute byte, or plain
// cells.
struct line_run {
    int x, count;
    text_cell cell;  // the repeated cell, or the high bits of a byte run
    const unsigned char *bytes;
    const unsigned char *pairs;
    const text_cell *cells;  // may be unaligned in a packed line: read with memcpy
};
inline text_cell pair_cell(const unsigned char *pair) { return pair[0] | static_cast<text_cell>(pair[1]) << 8; }
struct line_run_cursor {
    int x = 0;
    const unsigned char *at = nullptr;
};
// The next run of the line after the cursor (which starts zeroed); false at
// the end.  Runs never reach past the line's length.
bool next_line_run(const text_line &line, line_run_cursor *cursor, line_run *run);
// Line y's cells as a writable array of line.length cells (the line opens,
// with all its cells in the array).  Valid until the next call for another
// line of the document, which may pack it again.
text_cell *open_line_cells(struct formatted_document *document, int y);
// The cells of line y from column x on as a writable array (element 0 is
// column x), opening the line with as few of the cells before x as it can.
// Valid as open_line_cells.
text_cell *open_line_cells_from(struct formatted_document *document, int y, int x);
// Grows line y (shorter than length) to length cells with `blank`.  The
// cells from written_from on are about to be written and go into the open
// array; a long stretch of blanks before them goes into the runs.
void extend_line(struct formatted_document *document, int y, int length, int written_from, text_cell blank);
// Sets cells x .. x + count - 1 of a line (all below its length) to one
// cell without opening it: cells in its runs are changed there.  False,
// and nothing done, when a column is out of range.
bool set_line_cells(struct formatted_document *document, text_line *line, int x, int count, text_cell cell);
// Cells x .. x + count - 1 to become copies of cell.
struct run_edit {
    int x, count;
    text_cell cell;
};
// The runs, in rising order and not overlapping (each below the length),
// put into a line as set_line_cells does.
bool set_line_cell_runs(struct formatted_document *document, text_line *line, const run_edit *runs, int n);
// Cuts a line to length cells (no more than it has).
void cut_line(text_line *line, int length);
// Packs every open line of the document: when the formatter is done, and
// before lines are dropped or counted.
void pack_document_lines(struct formatted_document *document);
// Frees a line's cells; its runs, if packed, stay with the document until
// free_packed_lines.
void free_line_cells(text_line *line);
void free_packed_lines(struct formatted_document *document);
// Drops the list of open lines, without packing them (the document's lines
// are being freed).
void forget_open_lines(struct formatted_document *document);

enum link_kind { link_hyperlink = 0, link_button = 1, link_checkbox = 2, link_select = 3, link_field = 4, link_area = 5 };

struct link_position {
    int x, y;
};

// A link's cells are kept as runs: cells side by side on one line, in the
// order the link was given them.  Nearly every link is one run and keeps it
// in the record itself; a link over several lines keeps its runs in a block
// of its own.  Writers keep the runs merged (a cell right after the end of
// the last run on its line lengthens it), so runs and positions read the
// same way whatever edits made them.
//
// A run as readers see it: cells (x, y) .. (x + count - 1, y), the first of
// them position `first` of the link.
struct link_run {
    int x, y, count, first;
};
struct link_run_entry {
    int x, y, first;  // the count is where the next run starts, less first
};
struct link_run_block {
    int room;  // entries the block has space for
    // Runs from ordered_from on never lie above the run before them, so the
    // runs on one of their lines are found by a binary search; the runs
    // before it cover lines prefix_top .. prefix_bottom.
    int ordered_from;
    int prefix_top, prefix_bottom;
};
inline link_run_entry *link_run_entries(link_run_block *b) { return reinterpret_cast<link_run_entry *>(b + 1); }
inline const link_run_entry *link_run_entries(const link_run_block *b) {
    return reinterpret_cast<const link_run_entry *>(b + 1);
}
union link_run_slot {
    link_position one;     // run_count 1: where the only run starts
    link_run_block *block;  // run_count 2 or more; owned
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
    int position_count;    // cells in all runs
    link_run_slot runs;    // read through link_runs and link_position_at
    struct event_handlers *event_handlers;  // owned
    int run_count;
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

// Takes a document's lines as they settle while it is laid out, one after
// another from the first (the dump writes them out): line y, when every
// line above `settled` is done with.  The line is emptied after it is
// taken; a sink that cannot take it yet answers false, and is offered it
// again later.
struct settled_line_sink {
    bool (*take)(settled_line_sink *sink, struct formatted_document *document, int y, int settled);
};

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
    struct open_line_ring *open_lines;  // owned; the lines open for writing, or NULL
    struct packed_line_store *packed_lines;  // owned; where packed lines keep their runs, or NULL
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
    struct form_field_store *field_store;  // owned; where its form_fields lie, or NULL
    list_head anchors;      // named_anchor, newest first
    struct line_position_index *position_index;  // owned; only while the text is laid out
    int has_scripts;
    char *base_url;
    char *refresh_url;
    int refresh_delay;
    void *script_data;  // the script glue's block; freed through free_document_script_data_hook
    int no_cache;
    int first_screen_only;  // laid out from the start of the source only, to be drawn at once
    event_handlers *body_events;
    placed_object *root;
    placed_object *edited_object;
    int hscrollbar, vscrollbar;
    int hscrollbar_length, vscrollbar_length;
    char *search_text;
    int search_text_length;
    // Where the search text's lines end: 2 × the offset of the blank that
    // stands for the line end, + 1 when an empty line (a new block) follows.
    // A copy of a selection turns them back into line breaks.
    int *search_line_ends;
    int search_line_end_count;
    char *last_search;
    int *match_positions, *match_lengths;
    int match_count;
    int selection_start, selection_length;
    int press_x, press_y;
    list_head images;
    int image_counter;
    list_head redraw_queue;
    settled_line_sink *line_sink;  // not owned; NULL but while a dump lays the document out
    int lines_taken;               // lines given to the sink, emptied since
    // The part that lays out the document's own text (outside its tables)
    // while it does: its text goes on only downwards.
    const struct text_part *flow_part;
};

// The fixed colours of each display mode (0xRRGGBB).
constexpr int text_mode_text_color = 0xBFBFBF, text_mode_background_color = 0x000000,
              text_mode_link_color = 0xFFFFFF, text_mode_visited_color = 0xFFFF00;
constexpr int graphics_mode_text_color = 0x000000, graphics_mode_background_color = 0xC0C0C0,
              graphics_mode_link_color = 0x0000FF, graphics_mode_visited_color = 0x000080;

// The fatal end of a block too large for the allocator (exit value 4).
[[noreturn]] void block_too_large(const char *file, int line);

formatted_document *new_formatted_document(const format_options *options);
// The sink the next document made takes its lines through (the dump names
// itself before the page is laid out).
extern settled_line_sink *next_document_line_sink;
// Stops the program when a frame still shows the document.
void free_formatted_document(formatted_document *document);
// The script glue frees its block of a document through this; set at
// start-up by the layer that owns the block (NULL: the document has none).
extern void (*free_document_script_data_hook)(formatted_document *document);
void free_formatted_document_data(formatted_document *document);
void release_subresource_list(subresource_list **slot);

void copy_format_options(format_options *destination, const format_options *source);
// 0 when a document formatted with one may stand for the other, else 1.
int compare_format_options(const format_options *a, const format_options *b);

document_link *new_document_link(formatted_document *document);
void free_document_link(document_link *link);

// Run r (0 .. run_count - 1) of the link.
inline link_run link_run_at(const document_link *l, int r) {
    if (l->run_count == 1) return {l->runs.one.x, l->runs.one.y, l->position_count, 0};
    const link_run_entry *e = link_run_entries(l->runs.block);
    int end = r + 1 < l->run_count ? e[r + 1].first : l->position_count;
    return {e[r].x, e[r].y, end - e[r].first, e[r].first};
}
// `for (link_run r : link_runs(l))` walks the runs in order.
struct link_runs_view {
    const document_link *link;
    struct iterator {
        const document_link *link;
        int r;
        link_run operator*() const { return link_run_at(link, r); }
        iterator &operator++() {
            r++;
            return *this;
        }
        bool operator!=(const iterator &o) const { return r != o.r; }
    };
    iterator begin() const { return {link, 0}; }
    iterator end() const { return {link, link->run_count}; }
};
inline link_runs_view link_runs(const document_link *l) { return {l}; }
// Position i (0 .. position_count - 1) of the link.  The run found last is
// tried first, then the one after it, so a walk from position to position
// costs no search; other positions cost a binary search over the runs.
link_position link_position_at(const document_link *link, int i);
// The lines the link's cells lie on (top > bottom for a link without any).
void link_line_span(const document_link *link, int *top, int *bottom);
// Gives the link the cell (x, y) after its others.
void append_link_position(document_link *link, int x, int y);
// Gives back the room a link's block grew by, once it gets no more cells.
void fit_link_positions(document_link *link);
// Every cell of the link on `line` at or right of `column` moves to line
// `target`, dx columns along, or is deleted when target is negative.  Says
// whether the link had a cell on the line, still has one there, and moved
// any.
struct link_cells_moved {
    bool touches, stays, goes;
};
link_cells_moved move_link_cells(document_link *link, int line, int column, int target, int dx);
// What the run writers and link_position_at have done so far: the runs
// they stepped over and the searches they made.  Tests read it to see that
// a link of many lines costs no more per line than a short one.
struct link_run_work {
    long long runs_visited, searches;
};
extern link_run_work link_run_work_done;
// Adds the anchor at the head of the document's list.  When anchor_marker
// (the layout's mark of the anchors still waiting for text) stood at the
// list head, it moves to the new anchor.
void add_named_anchor(formatted_document *document, const char *name, int x, int y);

// While a text layout runs, the document keeps its link cells and named
// anchors listed by line, so that moving a line's cells finds the links and
// anchors on that line without a walk of the whole document.  The notes are
// no-ops while no index exists; the first move builds it from the document.
void note_link_position_line(formatted_document *document, int link, int y);
void note_anchor_line(formatted_document *document, named_anchor *anchor);
void free_line_position_index(formatted_document *document);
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
