// The "pmshell" driver's drawing: device bitmaps, filled rectangles and
// lines, scrolling and clipping, all on the main thread.  Only scrolling
// takes the lock, because it rewrites a queued redraw that the window
// thread may be merging at the same moment.
#include "display/pm_driver.h"

#include <algorithm>

namespace {

// Carries out the driver's drawing calls on a window's ps. A bitmap starts as a heap buffer whose
// address sits in driver_handle; upload replaces that address with the handle of the created
// bitmap and frees the buffer. Scrolling copies the part that stays visible, stretches a redraw
// already queued and queues the uncovered strip. bitmap_counter rises at upload, falls at free,
// and is checked at shutdown.
int bitmap_counter;

pm_ps *ps_of(drawing_surface *s) { return pm_window_of(s)->ps; }

// Row length in bytes: whole pixels, padded to four bytes.
int row_length(int width) {
    // The limit leaves room for the rounding. At 3 bytes per pixel, width 5 gives 15 bytes, and
    // (15 + 3) & ~3 makes 16; width 4 gives 12, which stays.
    int b = pixel_format_bytes(pm_driver.pixel_format);
    if (width > 0x7fffffff / b - 4) too_large_block(__FILE__, __LINE__);
    return (b * width + 3) & ~3;
}

unsigned char *allocate_rows(int length, int lines) {
    if (lines < 0 || (lines && length > 0x7fffffff / lines)) too_large_block(__FILE__, __LINE__);
    return static_cast<unsigned char *>(mem_alloc(static_cast<long>(length) * lines));
}

// Queues the strip that a scroll uncovered, as the window system does for
// an exposed area.
void queue_uncovered(pm_client_window *w, gfx_rect r, const gfx_rect *clip) {
    // An empty strip must not be queued: pm_queue_redraw merges by minimum and maximum, so even an
    // empty rectangle could widen a waiting redraw.
    gfx_rect_intersect(&r, &r, clip);
    if (gfx_rect_nonempty(&r)) pm_queue_redraw(w, r.x1, r.y1, r.x2, r.y2);
}

} // namespace

void pm_reset_bitmap_count(void) { bitmap_counter = 0; }
int pm_bitmap_count(void) { return bitmap_counter; }

int pm_new_bitmap_buffer(bitmap *b) {
    int l = row_length(b->width);
    b->row_step = l;
    b->data = allocate_rows(l, b->height);
    b->driver_handle = reinterpret_cast<uintptr_t>(b->data);
    return 1;
}

void pm_upload_bitmap(bitmap *b) {
    bitmap_counter++;
    unsigned char *buffer = reinterpret_cast<unsigned char *>(b->driver_handle);
    // driver_handle changes meaning here, from buffer address to bitmap handle, so the address has
    // to be saved first for the mem_free that follows.
    b->driver_handle = pm_create_bitmap(b->width, b->height, buffer, b->row_step);
    mem_free(buffer);
    b->data = nullptr;
}

unsigned char *pm_begin_rows(bitmap *b, int, int lines) {
    b->data = allocate_rows(row_length(b->width), lines);
    return b->data;
}

void pm_end_rows(bitmap *b, int top, int lines) {
    pm_set_bitmap_rows(b->driver_handle, b->width, top, lines, b->data, b->row_step);
    mem_free(b->data);
    b->data = nullptr;
}

void pm_free_bitmap(bitmap *b) {
    bitmap_counter--;
    pm_delete_bitmap(b->driver_handle);
}

void pm_blit_bitmap(drawing_surface *s, bitmap *b, int x, int y) {
    pm_draw_bitmap(ps_of(s), b->driver_handle, b->width, b->height, x, y);
}

void pm_blit_bitmap_row(drawing_surface *s, bitmap **b, int count, int x, int y) {
    for (int i = 0; i < count; i++) {
        pm_blit_bitmap(s, b[i], x, y);
        x += b[i]->width;
    }
}

device_color pm_map_color(int rgb) { return pm_map_rgb(rgb & 0xffffff); }

void pm_fill_rect_slot(drawing_surface *s, int x1, int y1, int x2, int y2, device_color c) {
    pm_fill_rect(ps_of(s), x1, y1, x2 - x1, y2 - y1, c);
}

void pm_hline(drawing_surface *s, int x1, int y, int x2, device_color c) {
    // The line call gets its last pixel, not the end after it: 10 to 15 is drawn as 10 to 14.
    // Without this test, equal ends would give a line running backwards.
    if (x1 >= x2) return;
    pm_draw_line(ps_of(s), x1, y, x2 - 1, y, c);
}

void pm_vline(drawing_surface *s, int x, int y1, int y2, device_color c) {
    if (y1 >= y2) return;
    pm_draw_line(ps_of(s), x, y1, x, y2 - 1, c);
}

// Call with the lock held. A queued area moves with the scrolled pixels, so it is stretched to
// cover its old and new place: in a clip of 0 to 100, a redraw of 20 to 40 becomes 20 to 50 for dx
// = 10 and 10 to 40 for dx = -10. An edge on or beyond the clip's edge stays.
void pm_adjust_redraw_x(pm_client_window *w, const gfx_rect *clip, int dx) {
    pm_queued_event *e;
    if (!pm_find_event(w, PM_EVENT_REDRAW, &e)) return;
    if (dx > 0 && e->c > clip->x1 && e->c < clip->x2) e->c = std::min(e->c + dx, clip->x2);
    if (dx < 0 && e->a > clip->x1 && e->a < clip->x2) e->a = std::max(e->a + dx, clip->x1);
}

void pm_adjust_redraw_y(pm_client_window *w, const gfx_rect *clip, int dy) {
    pm_queued_event *e;
    if (!pm_find_event(w, PM_EVENT_REDRAW, &e)) return;
    if (dy > 0 && e->d > clip->y1 && e->d < clip->y2) e->d = std::min(e->d + dy, clip->y2);
    if (dy < 0 && e->b > clip->y1 && e->b < clip->y2) e->b = std::max(e->b + dy, clip->y1);
}

int pm_scroll_x(drawing_surface *s, gfx_rect_set **, int dx) {
    pm_client_window *w = pm_window_of(s);
    gfx_rect c = s->clip;
    if (!gfx_rect_nonempty(&c) || !dx) return 0;
    pm_lock();
    // The width that survives the scroll. For a clip of 0 to 100 and dx = -30, 70 columns move
    // from 30 to 0; when dx reaches the clip's width nothing is copied and the whole clip is
    // queued.
    int width = c.x2 - c.x1 - std::abs(dx);
    if (width > 0) pm_copy_area(w->ps, dx > 0 ? c.x1 : c.x1 - dx, c.y1, width, c.y2 - c.y1, dx > 0 ? c.x1 + dx : c.x1, c.y1);
    // This comes before the new strip is queued, as the strip would otherwise be stretched too.
    pm_adjust_redraw_x(w, &c, dx);
    if (dx > 0)
        queue_uncovered(w, gfx_rect{c.x1, c.x1 + dx, c.y1, c.y2}, &c);
    else
        queue_uncovered(w, gfx_rect{c.x2 + dx, c.x2, c.y1, c.y2}, &c);
    pm_unlock();
    return 0;
}

int pm_scroll_y(drawing_surface *s, gfx_rect_set **, int dy) {
    pm_client_window *w = pm_window_of(s);
    gfx_rect c = s->clip;
    if (!gfx_rect_nonempty(&c) || !dy) return 0;
    pm_lock();
    int height = c.y2 - c.y1 - std::abs(dy);
    if (height > 0)
        pm_copy_area(w->ps, c.x1, dy > 0 ? c.y1 : c.y1 - dy, c.x2 - c.x1, height, c.x1, dy > 0 ? c.y1 + dy : c.y1);
    // As in pm_scroll_x, the older redraw is stretched before the strip joins it.
    pm_adjust_redraw_y(w, &c, dy);
    if (dy > 0)
        queue_uncovered(w, gfx_rect{c.x1, c.x2, c.y1, c.y1 + dy}, &c);
    else
        queue_uncovered(w, gfx_rect{c.x1, c.x2, c.y2 + dy, c.y2}, &c);
    pm_unlock();
    return 0;
}

void pm_clip_to(drawing_surface *s, gfx_rect *r) {
    // The clip is also kept in the surface because the scroll functions work from it. An empty or
    // reversed rectangle becomes zero-sized.
    s->clip = *r;
    if (r->x1 >= r->x2 || r->y1 >= r->y2) s->clip = gfx_rect{0, 0, 0, 0};
    pm_set_clip(ps_of(s), s->clip.x1, s->clip.y1, s->clip.x2 - s->clip.x1, s->clip.y2 - s->clip.y1);
}

void pm_shutdown_driver(void) {
    pm_stop_thread();
    if (bitmap_counter) internal_error("pm_shutdown_driver: %d bitmaps leaked", bitmap_counter);
}
