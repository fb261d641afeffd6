// The view of documents in graphics mode.
#ifndef ZIVRA_SESSION_GRAPHICS_VIEW_H
#define ZIVRA_SESSION_GRAPHICS_VIEW_H

void init_graphics_view(void);

#endif
