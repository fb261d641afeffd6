// The view of documents in graphics mode.
#ifndef ZIVRA_SESSION_GRAPHICS_VIEW_H
#define ZIVRA_SESSION_GRAPHICS_VIEW_H

struct terminal;
struct frame_data;

void init_graphics_view(void);

// Draws a frame of a graphics terminal.
void draw_graphics_frame(terminal *t, frame_data *f);

#endif
