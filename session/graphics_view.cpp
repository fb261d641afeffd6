#include "session/graphics_view.h"

#include "core/event_loop.h"
#include "core/option_helpers.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/graphics_part.h"
#include "graphics/display_driver.h"
#include "graphics/image_object.h"
#include "session/frames.h"
#include "session/session.h"
#include "terminal/terminal.h"

namespace {

drawing_surface *surface_of(frame_data *f) { return f->session->term->drawing_surface; }

bool inside(const placed_object *o, int x, int y) { return x >= 0 && y >= 0 && x < o->width && y < o->height; }

formatted_document *walked_document;

void visit_for_parents(placed_object *parent, placed_object *child);

void walk(placed_object *o, int absolute_x, int absolute_y) {
    formatted_document *d = walked_document;
    if (is_anchor_object(o)) {
        add_named_anchor(d, reinterpret_cast<anchor_object *>(o)->name, absolute_x, absolute_y);
    } else if (is_text_run(o) || o->ops.draw == image_object_draw) {
        text_run *r = reinterpret_cast<text_run *>(o);
        if (r->link_index >= 0 && r->link_index < d->link_count) {
            document_link &l = d->links[r->link_index];
            if (absolute_x < l.left) l.left = absolute_x;
            if (absolute_y < l.top) l.top = absolute_y;
            if (absolute_x + o->width > l.right) l.right = absolute_x + o->width;
            if (absolute_y + o->height > l.bottom) l.bottom = absolute_y + o->height;
            l.last_object = o;
        }
    }
    if (o->ops.children) o->ops.children(o, visit_for_parents);
}

void visit_for_parents(placed_object *parent, placed_object *child) {
    child->parent = parent;
    int x = child->x, y = child->y;
    for (placed_object *p = parent; p; p = p->parent) x += p->x, y += p->y;
    walk(child, x, y);
}

} // namespace

void init_graphics_view(void) {
    if (!graphics_mode) internal_error("call to graphics-only function");
}

void draw_background(drawing_surface *s, const background *bg, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    s->driver->fill_rect(s, x, y, x + width, y + height, display_color(bg ? bg->color : 0));
}

int child_mouse_event(frame_data *f, placed_object *child, int x, int y, int buttons) {
    x -= child->x;
    y -= child->y;
    if (!inside(child, x, y)) return 0;
    child->ops.mouse(f, child, x, y, buttons);
    return 1;
}

int area_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    area_object *a = reinterpret_cast<area_object *>(o);
    for (int i = 0; i < a->count; i++)
        if (child_mouse_event(f, &a->lines[i]->head, x, y, buttons)) return 1;
    return inside(o, x, y);
}

int line_object_mouse(frame_data *f, placed_object *o, int x, int y, int buttons) {
    line_object *l = reinterpret_cast<line_object *>(o);
    for (int i = 0; i < l->count; i++)
        if (child_mouse_event(f, l->objects[i], x, y, buttons)) return 1;
    return inside(o, x, y);
}

int text_run_mouse(frame_data *, placed_object *o, int x, int y, int) { return inside(o, x, y); }

void area_object_draw(frame_data *f, placed_object *o, int x, int y) {
    area_object *a = reinterpret_cast<area_object *>(o);
    drawing_surface *s = surface_of(f);
    for (int i = 0; i < a->count; i++) {
        placed_object *l = &a->lines[i]->head;
        int top = y + l->y;
        if (top >= s->clip.y2 || top + l->height <= s->clip.y1) continue;
        l->ops.draw(f, l, x + l->x, top);
    }
}

void line_object_draw(frame_data *f, placed_object *o, int x, int y) {
    line_object *l = reinterpret_cast<line_object *>(o);
    drawing_surface *s = surface_of(f);
    draw_background(s, l->bg, x, y, o->width, o->height);
    for (int i = 0; i < l->count; i++) {
        placed_object *c = l->objects[i];
        c->ops.draw(f, c, x + c->x, y + c->y);
    }
}

void text_run_draw(frame_data *f, placed_object *o, int x, int y) {
    text_run *r = reinterpret_cast<text_run *>(o);
    drawing_surface *s = surface_of(f);
    const unsigned char *b = r->style->background;
    s->driver->fill_rect(s, x, y, x + o->width, y + o->height, display_color(b[0] << 16 | b[1] << 8 | b[2]));
    draw_styled_text(s->driver, s, x, y, r->style, r->text, nullptr);
}

void set_object_parents(formatted_document *d) {
    if (!d->root) return;
    walked_document = d;
    d->root->parent = nullptr;
    walk(d->root, d->root->x, d->root->y);
    walked_document = nullptr;
}

// The frame's background, then the document's tree at the frame's scroll
// position.
void draw_graphics_frame(terminal *t, frame_data *f) {
    drawing_surface *s = t->drawing_surface;
    int rgb = f->document ? f->document->options.background_color : graphics_mode_background_color;
    s->driver->fill_rect(s, f->x, f->y, f->x + f->width, f->y + f->height, display_color(rgb));
    formatted_document *d = f->document;
    if (!d || !d->root) return;
    gfx_rect saved;
    if (narrow_clip_area(s, &saved, f->x, f->y, f->x + f->width, f->y + f->height))
        d->root->ops.draw(f, d->root, f->x, f->y);
    s->driver->clip_to(s, &saved);
}
