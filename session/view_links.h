// Link geometry of a text frame: which links are on the screen, choosing a
// link there, scrolling to one, and the check that makes scroll position
// and current link fit together again after any change.
#ifndef ZIVRA_SESSION_VIEW_LINKS_H
#define ZIVRA_SESSION_VIEW_LINKS_H

struct frame_data;
struct document_link;

typedef int (*link_test_fn)(frame_data *frame, document_link *link);
typedef void (*link_action_fn)(frame_data *frame, document_link *link);

// 1 on a braille terminal.
int frame_on_braille(frame_data *frame);
// The height the document was laid out for.
int page_height(frame_data *frame);

int link_in_columns(frame_data *frame, document_link *link);
int link_in_rows(frame_data *frame, document_link *link);
int link_visible(frame_data *frame, document_link *link);
int current_link_visible(frame_data *frame);
int step_to_link(frame_data *frame, int start, int step, link_test_fn test, link_action_fn action);
void scroll_to_link_columns(frame_data *frame, document_link *link);
void center_on_link_rows(frame_data *frame, document_link *link);
void select_edge_link(frame_data *frame, int direction, int exact);
void sync_braille_cursor(frame_data *frame);
void ensure_link_visible(frame_data *frame);
void check_view(frame_data *frame);

#endif
