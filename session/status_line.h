// The title and status lines of a session window and the load-error box.
#ifndef ZIVRA_SESSION_STATUS_LINE_H
#define ZIVRA_SESSION_STATUS_LINE_H

#include <cstdint>

#include "core/zivra.h"

struct session;
struct terminal;
struct connection_listener;

void size_text(char **text, int *length, int64_t bytes);
void time_text(char **text, int *length, int64_t seconds);
char *progress_text(connection_listener *listener, terminal *term);
void update_status_text(session *ses);
void redraw_title_and_status(session *ses);
void draw_title_and_status(terminal *term, void *ses);
// Graphics mode: the top line of the window, with the back arrow at its
// left and the page's address (or title) at its right.
struct frame_data;
struct text_style;
void draw_title_line(frame_data *frame);
// The address of a page as the title line shows it, within room pixels of
// the style; a new text.
char *title_line_address(const char *url, text_style *style, int room);
void show_load_error(session *ses, connection_listener *listener, const char *url);

#endif
