// The view of documents in graphics mode: drawing the placed objects of a
// laid-out page and answering the mouse over them.
#ifndef ZIVRA_SESSION_GRAPHICS_VIEW_H
#define ZIVRA_SESSION_GRAPHICS_VIEW_H

struct terminal;
struct frame_data;
struct placed_object;
struct background;
struct drawing_surface;
struct formatted_document;

void init_graphics_view(void);

// Draws a frame of a graphics terminal, finding the search matches again
// first when asked to.  A view that moved a little is scrolled on the
// surface and only the uncovered strips are drawn.
void draw_graphics_frame(terminal *t, frame_data *f, int update_highlights);
// Draws one object where the session window is visible.
void redraw_object(frame_data *frame, placed_object *object);
// While set, drawing any row of a text area draws all its rows.
extern int draw_whole_field;

// A text area shows a tab as blanks up to the next stop of eight columns,
// counted from the start of its line; the value keeps the tab.  The
// columns a character takes at a column, and the first byte of the line
// (start to end) whose character covers a column.
int textarea_char_columns(const char *character, int column);
const char *textarea_char_at_column(const char *start, const char *end, int column);

// The methods of the layout's object kinds.
int area_object_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void area_object_draw(frame_data *frame, placed_object *object, int x, int y);
int line_object_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void line_object_draw(frame_data *frame, placed_object *object, int x, int y);
int text_run_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void text_run_draw(frame_data *frame, placed_object *object, int x, int y);
// Fills these (and the table's) into the layout's method tables; start-up
// calls it before anything is laid out.
void install_graphics_view_methods(void);

// Passes a mouse event to a child at its position inside the parent; non-zero
// when the point lies inside the child.
int child_mouse_event(frame_data *frame, placed_object *child, int x, int y, int buttons);
void draw_background(drawing_surface *surface, const background *bg, int x, int y, int width, int height);

struct line_object;
line_object *find_line_at_y(line_object **lines, int count, int y);
void scrollbar_thumb(int length, int total, int visible, int position, int *start, int *end);
// 12 pixels wide (high): frame, area and thumb in the scroll-bar colours.
void draw_vscrollbar(drawing_surface *surface, int x, int y, int height, int total, int visible, int position);
void draw_hscrollbar(drawing_surface *surface, int x, int y, int width, int total, int visible, int position);

// Keys and frame-relative mouse events of the active frame: 0 not taken,
// 1 taken (redraw the frame), 2 taken with nothing to draw, 3 the view moved.
struct session;
struct event;
int graphics_frame_event(session *ses, frame_data *frame, event *ev);
int link_object_mouse(frame_data *frame, placed_object *object, int x, int y, int buttons);
void link_object_hit(frame_data *frame, placed_object *object, int x, int y, int is_click);
int move_link_focus(frame_data *frame, int direction);
void unfocus_link(frame_data *frame);
int link_in_view(frame_data *frame, int link);
int link_not_focusable(frame_data *frame, int link);
int scroll_link_into_view_x(frame_data *frame, int link);
// Queues a repaint of the link's box on the screen.
void redraw_link_box(frame_data *frame, int link);

// The page's text as one string (built once), and what reads it.
struct text_run;
void object_position(placed_object *object, int *x, int *y);
void build_search_text(formatted_document *document);
text_run *nearest_text_run(formatted_document *document, int x, int y);
int distance_to_rect(int x, int y, int x1, int y1, int x2, int y2);
int text_offset_at_x(text_run *run, int x);
void overlap_range(int start1, int length1, int start2, int length2, int *start, int *length);
void find_search_matches(formatted_document *document, const char *word);
// Moves the view of the frame to the text run with the nearest match of the
// session's search word in its search direction, and redraws the frame.
void graphics_find(frame_data *frame, int new_search);
// The selection's bytes with separators as blanks; none when empty.
char *selected_text(formatted_document *document);

// Drag a scroll-bar thumb or page by a click on its track.
void scrollbar_click(frame_data *frame, int position, int bar);
void scrollbar_drag(frame_data *frame, int position);

#endif
