// Rectangles and rectangle sets: the visible and pending areas of windows,
// what a driver's scroll leaves to repaint, and narrowing a surface's clip.
#include "display/rectangles.h"

#include <cstring>

#include <algorithm>

#include "core/zivra.h"
#include "display/display_driver.h"

namespace {

// Capacity starts at this many slots and grows by the same amount.
constexpr int rect_set_step = 8;

// Header and rectangles share one block. The set relies on mem_calloc zeroing it, since an
// all-zero slot is what rect_is_free takes as free.
gfx_rect_set *allocate_rect_set(int capacity) {
    long bytes = static_cast<long>(sizeof(gfx_rect_set)) + static_cast<long>(capacity) * static_cast<long>(sizeof(gfx_rect));
    gfx_rect_set *set = static_cast<gfx_rect_set *>(mem_calloc(bytes));
    set->capacity = capacity;
    return set;
}

int rect_is_free(const gfx_rect *r) { return !r->x1 && !r->x2 && !r->y1 && !r->y2; }

} // namespace

int gfx_rect_nonempty(const gfx_rect *r) { return r->x1 < r->x2 && r->y1 < r->y2; }

int gfx_rects_overlap(const gfx_rect *a, const gfx_rect *b) {
    return std::max(a->x1, b->x1) < std::min(a->x2, b->x2) && std::max(a->y1, b->y1) < std::min(a->y2, b->y2);
}

// Rectangles that do not meet give an inverted result such as x1 = 8, x2 = 5, which
// gfx_rect_nonempty rejects but which is not the all-zero free slot.
void gfx_rect_intersect(gfx_rect *out, const gfx_rect *a, const gfx_rect *b) {
    gfx_rect r = {std::max(a->x1, b->x1), std::min(a->x2, b->x2), std::max(a->y1, b->y1), std::min(a->y2, b->y2)};
    *out = r;
}

void gfx_rect_union(gfx_rect *out, const gfx_rect *a, const gfx_rect *b) {
    if (!gfx_rect_nonempty(a)) {
        *out = *b;
        return;
    }
    if (!gfx_rect_nonempty(b)) {
        *out = *a;
        return;
    }
    gfx_rect r = {std::min(a->x1, b->x1), std::max(a->x2, b->x2), std::min(a->y1, b->y1), std::max(a->y2, b->y2)};
    *out = r;
}

gfx_rect_set *gfx_rect_set_new(void) { return allocate_rect_set(rect_set_step); }

void gfx_rect_set_add(gfx_rect_set **slot, const gfx_rect *r) {
    // An empty rectangle must not be stored: four zeros would read as a free slot, and other empty
    // values would use up a slot for no area.
    if (!gfx_rect_nonempty(r)) return;
    gfx_rect_set *set = *slot;
    // Holes left by gfx_rect_set_exclude are reused before the set grows.
    int i = 0;
    while (i < set->capacity && !rect_is_free(&set->rects[i])) i++;
    if (i == set->capacity) {
        if (set->capacity > INT32_MAX / 2 - rect_set_step) too_large_block(__FILE__, __LINE__);
        gfx_rect_set *grown = allocate_rect_set(set->capacity + rect_set_step);
        grown->count = set->count;
        // With 8 slots in use, the ninth rectangle moves the set to a block of 16, lands in slot 8
        // and makes count 9. The old block is freed, so pointers into it are dead.
        memcpy(grown->rects, set->rects, sizeof(gfx_rect) * static_cast<size_t>(set->capacity));
        mem_free(set);
        *slot = set = grown;
    }
    set->rects[i] = *r;
    if (i + 1 > set->count) set->count = i + 1;
}

// Cuts r out of each rectangle it overlaps, leaving bands above and below at full width and pieces
// left and right between them. Taking x 3..5, y 4..6 out of a square 0..10 leaves 40 + 6 + 10 + 40
// = 96 of 100 pixels. Passes repeat until one cuts nothing.
void gfx_rect_set_exclude(gfx_rect_set **slot, const gfx_rect *r) {
    int changed;
    do {
        changed = 0;
        for (int i = 0; i < (*slot)->count; i++) {
            gfx_rect m = (*slot)->rects[i];
            if (!gfx_rects_overlap(&m, r)) continue;
            gfx_rect pieces[4] = {
                {m.x1, m.x2, m.y1, r->y1},
                {m.x1, r->x1, r->y1, r->y2},
                {r->x2, m.x2, r->y1, r->y2},
                {m.x1, m.x2, r->y2, m.y2},
            };
            // The side pieces were given r's rows, which may reach beyond m, so they are trimmed
            // to m.
            gfx_rect_intersect(&pieces[1], &pieces[1], &m);
            gfx_rect_intersect(&pieces[2], &pieces[2], &m);
            (*slot)->rects[i] = gfx_rect{0, 0, 0, 0};
            for (int k = 0; k < 4; k++)
                if (gfx_rect_nonempty(&pieces[k]) && gfx_rects_overlap(&pieces[k], r))
                    internal_error("bad intersection %d", k + 1);
            // Adding can move the set, which is why the loop goes through *slot each time and
            // works on the copy m.
            for (int k = 0; k < 4; k++) gfx_rect_set_add(slot, &pieces[k]);
            changed = 1;
        }
    } while (changed);
}

int narrow_clip_area(drawing_surface *s, gfx_rect *saved, int x1, int y1, int x2, int y2) {
    if (saved) *saved = s->clip;
    gfx_rect wanted = {x1, x2, y1, y2};
    gfx_rect r;
    gfx_rect_intersect(&r, &s->clip, &wanted);
    // The clip is set even when nothing is left, so a caller that saved the old one has to restore
    // it whatever the result.
    s->driver->clip_to(s, &r);
    return gfx_rect_nonempty(&r);
}
