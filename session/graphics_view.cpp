#include "session/graphics_view.h"

#include "core/event_loop.h"
#include "core/option_helpers.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "graphics/display_driver.h"
#include "session/frames.h"
#include "terminal/terminal.h"

void init_graphics_view(void) {
    if (!graphics_mode) internal_error("call to graphics-only function");
}

// Pages are not laid out for graphics yet, so a frame shows its background:
// the document's colour once there is a document, else the default.
void draw_graphics_frame(terminal *t, frame_data *f) {
    drawing_surface *s = t->drawing_surface;
    int rgb = f->document ? f->document->options.background_color : graphics_mode_background_color;
    s->driver->fill_rect(s, f->x, f->y, f->x + f->width, f->y + f->height, display_color(rgb));
}
