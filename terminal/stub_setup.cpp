// Least form of the graphics terminal's redraw handler: no graphics
// terminal can open yet, so there is no surface to repaint.
#include "terminal/graphics_terminal.h"

void gfx_terminal_redraw(void *, gfx_rect *) {}
