// The head of every node of the graphics layout tree.  The methods are the
// object's kind: code tells kinds apart by comparing a method with a known
// one.
#ifndef ZIVRA_FORMAT_PLACED_OBJECT_H
#define ZIVRA_FORMAT_PLACED_OBJECT_H

struct frame_data;
struct placed_object;

typedef void (*placed_object_visit_fn)(placed_object *parent, placed_object *child);

struct placed_object_ops {
    // x and y relative to the object's top-left corner; non-zero when the
    // point lies inside the object.
    int (*mouse)(frame_data *frame, placed_object *object, int x, int y, int buttons);
    // x and y: the screen position of the object's top-left corner.
    void (*draw)(frame_data *frame, placed_object *object, int x, int y);
    void (*destroy)(placed_object *object);
    // NULL for leaves.
    void (*children)(placed_object *object, placed_object_visit_fn visit);
};

struct placed_object {
    placed_object_ops ops;
    // Relative to the parent.  While the object waits in an open line, y is
    // its baseline offset or one of the placement markers.
    int x, y;
    int width, height;  // never negative
    placed_object *parent;
};

// Vertical placement asked for by an object that waits in an open line.
constexpr int layout_align_middle_marker = 0x7FFFFFFD;
constexpr int layout_align_top_marker = 0x7FFFFFFE;
// Values above this count as offset 0.
constexpr int layout_marker_floor = 0x7FFFFFFC;

#endif
