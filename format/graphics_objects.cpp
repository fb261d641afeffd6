// The kinds of placed objects that the graphics layout builds: their
// destruction, their children and the tables of their methods.  Drawing and
// the mouse belong to the graphics view.
#include <cstddef>

#include "format/graphics_part.h"
#include "session/graphics_view.h"

namespace {

void destroy_area(placed_object *o) {
    area_object *a = reinterpret_cast<area_object *>(o);
    for (int i = 0; i < a->count; i++) a->lines[i]->head.ops.destroy(&a->lines[i]->head);
    if (a->lines) mem_free(a->lines);
    if (a->bg) mem_free(a->bg);
    mem_free(a);
}

void destroy_line_objects(line_object *l) {
    for (int i = 0; i < l->count; i++) l->objects[i]->ops.destroy(l->objects[i]);
    mem_free(l->objects);
}

void destroy_line(placed_object *o) {
    line_object *l = reinterpret_cast<line_object *>(o);
    destroy_line_objects(l);
    mem_free(l);
}

void destroy_rule(placed_object *o) {
    line_object *l = reinterpret_cast<line_object *>(o);
    if (l->bg) mem_free(l->bg);
    destroy_line_objects(l);
    mem_free(l);
}

void destroy_text_run(placed_object *o) {
    text_run *r = reinterpret_cast<text_run *>(o);
    text_style_release(r->style);
    mem_free(r->text);
    mem_free(r);
}

void destroy_anchor(placed_object *o) { mem_free(o); }

void area_children(placed_object *o, placed_object_visit_fn visit) {
    area_object *a = reinterpret_cast<area_object *>(o);
    for (int i = 0; i < a->count; i++) visit(o, &a->lines[i]->head);
}

void line_children(placed_object *o, placed_object_visit_fn visit) {
    line_object *l = reinterpret_cast<line_object *>(o);
    for (int i = 0; i < l->count; i++) visit(o, l->objects[i]);
}

int no_mouse(frame_data *, placed_object *, int, int, int) { return 0; }
void no_draw(frame_data *, placed_object *, int, int) {}

} // namespace

const placed_object_ops area_object_ops = {area_object_mouse, area_object_draw, destroy_area, area_children};
const placed_object_ops line_object_ops = {line_object_mouse, line_object_draw, destroy_line, line_children};
const placed_object_ops rule_object_ops = {line_object_mouse, line_object_draw, destroy_rule, nullptr};
const placed_object_ops text_run_ops = {text_run_mouse, text_run_draw, destroy_text_run, nullptr};
const placed_object_ops anchor_object_ops = {no_mouse, no_draw, destroy_anchor, nullptr};

bool is_text_run(const placed_object *o) { return o->ops.draw == text_run_ops.draw; }
bool is_line_object(const placed_object *o) { return o->ops.destroy == line_object_ops.destroy; }
bool is_rule_object(const placed_object *o) { return o->ops.destroy == rule_object_ops.destroy; }
bool is_area_object(const placed_object *o) { return o->ops.destroy == area_object_ops.destroy; }
bool is_anchor_object(const placed_object *o) { return o->ops.destroy == anchor_object_ops.destroy; }
