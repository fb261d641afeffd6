// Searching the document of the active frame for a text, forward or
// backward, a screen at a time: first among the links on the screen that
// hold a match, then page by page, wrapping at the ends.
#ifndef ZIVRA_SESSION_VIEW_SEARCH_H
#define ZIVRA_SESSION_VIEW_SEARCH_H

struct session;
struct frame_data;
struct formatted_document;

void search_forward_ok(session *ses, const char *text);
void search_backward_ok(session *ses, const char *text);
void find_next(session *ses, frame_data *frame, int new_search);
void find_previous(session *ses, frame_data *frame, int new_search);
// The searches that waited for their pages' layouts, for the frames of the
// tree whose whole page is now there.
void run_waiting_searches(frame_data *top);
int search_step_on_screen(frame_data *frame, int direction);
int visible_match_extent(formatted_document *document, int first_line, int line_count, const char *text, int *left,
                         int *right);
// cells and positions are x, y pairs.
int cells_intersect(const int *cells, int n, const int *positions, int m);

#endif
