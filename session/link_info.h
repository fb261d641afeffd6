// What the views say about the page and the current link: the page position
// for the title line, the link description of the status line and of the
// clipboard copy, and the document and header information boxes.
#ifndef ZIVRA_SESSION_LINK_INFO_H
#define ZIVRA_SESSION_LINK_INFO_H

struct session;
struct frame_data;
struct terminal;

// Each returns a new text or NULL.
char *page_position_text(frame_data *frame, int width);
char *right_status_text(session *ses);
char *link_status_text(frame_data *frame, terminal *term);
char *current_link_title(session *ses);
char *link_info_text(frame_data *frame, terminal *term);

void show_document_info(session *ses);
void show_header_info(session *ses);

#endif
