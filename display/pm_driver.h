// The "pmshell" display driver: windows owned by a thread of their own,
// which turns window messages into queued events, and drawing done
// directly from the main thread.
#ifndef ZIVRA_DISPLAY_PM_DRIVER_H
#define ZIVRA_DISPLAY_PM_DRIVER_H

#include <cstdint>

#include "core/zivra.h"
#include "display/display_driver.h"
#include "platform/pm/pm_x11.h"

extern display_driver pm_driver;

enum {
    PM_EVENT_KEY = 1,
    PM_EVENT_MOUSE = 2,
    PM_EVENT_REDRAW = 3,
    PM_EVENT_RESIZE = 4,
};

// Allocated with malloc by the window thread, never the debug allocator,
// which belongs to the main thread.
struct pm_queued_event {
    pm_queued_event *next;
    pm_queued_event *prev;
    int type;
    int a, b, c, d;
};

struct pm_client_window {
    pm_client_window *next; // the pending chain
    pm_client_window *prev;
    int width;  // client area as last seen
    int height;
    int pending; // on the pending list
    pm_client_window *hash_next;
    pm_client_window **hash_back;
    pm_ps *ps;
    pm_window frame;
    pm_window client;
    drawing_surface *surface;
    int held_buttons; // 1 left, 2 middle, 4 right
    uint32_t last_mouse; // x in the low 16 bits, y in the high ones
    list_head events;    // newest first
};

// The queue rules.  The caller holds the driver's lock.
void pm_queue_event(pm_client_window *w, int type, int a, int b, int c, int d);
void pm_queue_mouse(pm_client_window *w, int x, int y, int button);
void pm_queue_redraw(pm_client_window *w, int x1, int y1, int x2, int y2);
void pm_queue_resize(pm_client_window *w, int width, int height);
int pm_find_event(pm_client_window *w, int type, pm_queued_event **found);
void pm_adjust_redraw_x(pm_client_window *w, const gfx_rect *clip, int dx);
void pm_adjust_redraw_y(pm_client_window *w, const gfx_rect *clip, int dy);

// The key code and flags of a key message, or 0 for a key that gives none.
int pm_translate_key(const pm_message *m, int *key, int *flags);

// The main loop's side of the wake-up pipe.
void pm_pipe_read(void *);
void pm_pipe_error(void *);

// Tests: the window record of a surface, the lock, and the wake-up pipe.
pm_client_window *pm_window_of(drawing_surface *s);
void pm_lock(void);
void pm_unlock(void);
void pm_set_wakeup_fd(int fd); // -1: none
int pm_wakeup_read_fd(void);
int pm_bitmap_count(void);

// Drawing and bitmaps, for the driver record.
int pm_new_bitmap_buffer(bitmap *b);
void pm_upload_bitmap(bitmap *b);
unsigned char *pm_begin_rows(bitmap *b, int top, int lines);
void pm_end_rows(bitmap *b, int top, int lines);
void pm_free_bitmap(bitmap *b);
void pm_blit_bitmap(drawing_surface *s, bitmap *b, int x, int y);
void pm_blit_bitmap_row(drawing_surface *s, bitmap **b, int count, int x, int y);
device_color pm_map_color(int rgb);
void pm_fill_rect_slot(drawing_surface *s, int x1, int y1, int x2, int y2, device_color c);
void pm_hline(drawing_surface *s, int x1, int y, int x2, device_color c);
void pm_vline(drawing_surface *s, int x, int y1, int y2, device_color c);
int pm_scroll_x(drawing_surface *s, gfx_rect_set **not_moved, int dx);
int pm_scroll_y(drawing_surface *s, gfx_rect_set **not_moved, int dy);
void pm_clip_to(drawing_surface *s, gfx_rect *r);
void pm_shutdown_driver(void);
void pm_stop_thread(void);
void pm_reset_bitmap_count(void);

#endif
