// The head of every node of the graphics layout tree.
#ifndef ZIVRA_FORMAT_PLACED_OBJECT_H
#define ZIVRA_FORMAT_PLACED_OBJECT_H

struct placed_object;

struct placed_object_ops {
    void (*mouse)(placed_object *);
    void (*draw)(placed_object *);
    void (*destroy)(placed_object *);
    void (*children)(placed_object *);
};

struct placed_object {
    placed_object_ops ops;
    int x, y, width, height;  // pixels, relative to the parent
    placed_object *parent;
};

#endif
