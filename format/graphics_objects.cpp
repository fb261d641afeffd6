// The kinds of placed objects that the graphics layout builds: their
// destruction, their children and the tables of their methods, and the walk
// that links every object to its parent once a document is laid out.
// Drawing and the mouse belong to the graphics view, which fills those
// methods in at start-up.
#include <algorithm>
#include <cstddef>

#include "format/formatted_document.h"
#include "format/graphics_format.h"
#include "format/graphics_part.h"

namespace {

// Each line is destroyed through its own table, since the array may mix plain lines with rules,
// and a rule has a background to free as well. The lines must go before the array that points to
// them, and the record last.
void destroy_area(placed_object *o) {
    area_object *a = reinterpret_cast<area_object *>(o);
    for (int i = 0; i < a->count; i++) a->lines[i]->head.ops.destroy(&a->lines[i]->head);
    if (a->lines) mem_free(a->lines);
    if (a->bg) mem_free(a->bg);
    mem_free(a);
}

// Leaves the record itself to the caller, which may still have fields of its own to free.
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

// The visit callback has no parameter for the document, so walk reads it from here. It is set only
// while set_object_parents runs, so one walk must end before another starts.
formatted_document *walked_document;

void visit_for_parents(placed_object *parent, placed_object *child);

// Takes the object's position in the document, not in its parent, and goes down the tree parent
// first: the children method calls visit_for_parents, which calls walk again. Link boxes are only
// widened, never reset: pieces at x 10, width 30 and x 50, width 20 widen a box to at least 10 ..
// 70.
void walk(placed_object *o, int absolute_x, int absolute_y) {
    formatted_document *d = walked_document;
    if (is_anchor_object(o)) {
        // The line put the anchor at its bottom edge; it marks the line's top.
        if (o->parent) {
            o->y -= o->parent->height;
            absolute_y -= o->parent->height;
        }
        // With no marker set, add_named_anchor has none to move on to the new anchor.
        anchor_marker = nullptr;
        add_named_anchor(d, reinterpret_cast<anchor_object *>(o)->name, absolute_x, absolute_y);
    } else if (is_text_run(o) || is_image_object(o)) {
        // Images are read through text_run too, so link_index and image_map must lie at the same
        // place in both records.
        text_run *r = reinterpret_cast<text_run *>(o);
        if (r->link_index >= 0 && r->link_index < d->link_count) {
            document_link &l = d->links[r->link_index];
            if (absolute_x < l.left) l.left = absolute_x;
            if (absolute_y < l.top) l.top = absolute_y;
            if (absolute_x + o->width > l.right) l.right = absolute_x + o->width;
            if (absolute_y + o->height > l.bottom) l.bottom = absolute_y + o->height;
            // Overwritten by each later piece, so it ends as the link's last object in walk order.
            l.last_object = o;
        }
        // Each area of a client-side map is a link of its own: its box is
        // the area's, so that the keys reach it as any other link.
        if (const image_map *map = static_cast<const image_map *>(r->image_map))
            for (int i = 0; i < map->area_count; i++) {
                const image_map_area &a = map->areas[i];
                int x1, y1, x2, y2;
                if (a.link_index < 0 || a.link_index >= d->link_count ||
                    !area_bounds(&a, o->width, o->height, &x1, &y1, &x2, &y2))
                    continue;
                document_link &l = d->links[a.link_index];
                // area_bounds answers relative to the image: x1 10 in an image at absolute x 100
                // gives a left edge of 110.
                l.left = std::min(l.left, absolute_x + x1);
                l.top = std::min(l.top, absolute_y + y1);
                l.right = std::max(l.right, absolute_x + x2);
                l.bottom = std::max(l.bottom, absolute_y + y2);
                l.last_object = o;
            }
    }
    if (o->ops.children) o->ops.children(o, visit_for_parents);
}

// The parent is set before the walk because the anchor case reads it. The ancestors are already
// linked by then, so adding their offsets gives the absolute place: y 5 in a line at 40 in a root
// area at 100 is 145.
void visit_for_parents(placed_object *parent, placed_object *child) {
    child->parent = parent;
    int x = child->x, y = child->y;
    for (placed_object *p = parent; p; p = p->parent) x += p->x, y += p->y;
    walk(child, x, y);
}

} // namespace

placed_object_ops area_object_ops = {nullptr, nullptr, destroy_area, area_children};
placed_object_ops line_object_ops = {nullptr, nullptr, destroy_line, line_children};
placed_object_ops rule_object_ops = {nullptr, nullptr, destroy_rule, nullptr};
placed_object_ops text_run_ops = {nullptr, nullptr, destroy_text_run, nullptr};
const placed_object_ops anchor_object_ops = {no_mouse, no_draw, destroy_anchor, nullptr};

placed_object *(*create_image_object_hook)(graphics_part *part, const image_spec *spec) = nullptr;
void (*image_object_draw_hook)(frame_data *frame, placed_object *object, int x, int y) = nullptr;

// An object's kind is told by its destroy function, so each kind needs one of its own, and that
// slot must keep its value.
bool is_text_run(const placed_object *o) { return o->ops.destroy == text_run_ops.destroy; }
// The hook is tested first because a draw slot still null would otherwise equal an unset hook.
bool is_image_object(const placed_object *o) { return image_object_draw_hook && o->ops.draw == image_object_draw_hook; }
bool is_line_object(const placed_object *o) { return o->ops.destroy == line_object_ops.destroy; }
bool is_rule_object(const placed_object *o) { return o->ops.destroy == rule_object_ops.destroy; }
bool is_area_object(const placed_object *o) { return o->ops.destroy == area_object_ops.destroy; }
bool is_anchor_object(const placed_object *o) { return o->ops.destroy == anchor_object_ops.destroy; }

void set_object_parents(formatted_document *d) {
    if (!d->root) return;
    walked_document = d;
    // The null parent ends the sum over ancestors in visit_for_parents.
    d->root->parent = nullptr;
    walk(d->root, d->root->x, d->root->y);
    walked_document = nullptr;
}
