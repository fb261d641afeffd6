// Drawing a text frame into its terminal's screen: the document's cells, the
// live values of the form controls, the mark of the current link with the
// cursor, the search matches and the borders of a frameset.
#ifndef ZIVRA_SESSION_VIEW_DRAW_H
#define ZIVRA_SESSION_VIEW_DRAW_H

struct terminal;
struct session;
struct frame_data;
struct formatted_document;
struct document_link;
struct form_field;
struct form_field_state;

struct textarea_line {
    char *start, *end;
};

void redraw_session(session *ses);
void redraw_frame(frame_data *frame);
void refresh_frame(frame_data *frame);
void draw_frame(terminal *term, frame_data *frame);
void draw_form_field(terminal *term, frame_data *frame, document_link *link);
void redraw_form_field(session *ses, frame_data *frame, document_link *link);
// Every frame of the tree is drawn in full next time.
void reset_drawn_positions(frame_data *frame);
document_link *first_visible_link(frame_data *frame);
document_link *last_visible_link(frame_data *frame);
int find_anchor_line(formatted_document *document, const char *name);

// Display lines of a text area, ended by {NULL, NULL}; the caller frees the
// array.  Hard wrap (2) writes the breaks into the text.
textarea_line *split_textarea_lines(char *text, int width, int wrap);
int textarea_caret_cell(const form_field *control, form_field_state *state);
// Field values are UTF-8 in graphics mode and on UTF-8 terminals, else one
// byte a character.  The view says which before it draws or edits a field.
extern int field_text_utf8;
void use_field_text_of(const struct formatted_document *document);
const char *skip_chars(const char *text, int n);
int count_chars(const char *end, const char *start);
// The columns the first n characters of a field value take (wide
// characters two), and how many of its characters from the start fit into
// the columns.
int field_columns(const char *text, int n);

// The document cells of the search matches that lie on the frame's screen:
// a new array of x, y pairs (count pairs).
int *match_cells(frame_data *frame, int *count);
// The index entries where a match of n characters may start on the lines;
// 0 when there are none.
int match_range(formatted_document *document, int first_line, int line_count, int n, int *start, int *end);

#endif
