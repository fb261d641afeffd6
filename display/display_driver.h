// The display-driver interface and the choice of a driver.  Graphics mode
// draws through one record of operations; everything above it is the same
// whichever driver made the windows.
#ifndef ZIVRA_DISPLAY_DISPLAY_DRIVER_H
#define ZIVRA_DISPLAY_DISPLAY_DRIVER_H

#include <cstdint>

#include "display/rectangles.h"

struct display_driver;

// One window of a driver.  size and clip come first: the terminal code
// saves and restores the clip by copying it.
struct drawing_surface {
    gfx_rect size; // {0, width, 0, height}
    gfx_rect clip; // written only through clip_to
    display_driver *driver;
    void *driver_data;
    void *user_data; // the terminal
    void (*redraw_handler)(drawing_surface *s, gfx_rect *r);
    void (*resize_handler)(drawing_surface *s);
    void (*key_handler)(drawing_surface *s, int key, int flags);
    void (*mouse_handler)(drawing_surface *s, int x, int y, int buttons);
};

// Pixels the caller fills and the driver turns into a device bitmap.
struct bitmap {
    int32_t width;
    int32_t height;
    int32_t row_step; // bytes from one row to the next, negative bottom-up
    unsigned char *data;
    void *user_marker;
    uintptr_t driver_handle;
};

// Device colours are what map_color gives; the drawing slots take them.
typedef long device_color;

constexpr int shell_command_size = 1024;

// Option flags.
enum {
    DRIVER_NO_SCROLL = 1,
    DRIVER_KEYBOARD_CODEPAGE = 2,
    DRIVER_NO_GRAPHICS_ENV = 4,
    DRIVER_NOT_DEFAULT = 8,
};

struct display_driver {
    const char *driver_name;
    // None on success, else a heap text the caller frees.
    char *(*start)(const char *parameter, const char *display);
    drawing_surface *(*open_surface)(void);
    void (*close_surface)(drawing_surface *s);
    void (*stop)(void);
    const char *(*current_settings)(void); // the driver keeps the text
    int (*new_bitmap_buffer)(bitmap *b);
    void (*upload_bitmap)(bitmap *b);
    unsigned char *(*begin_rows)(bitmap *b, int top, int lines);
    void (*end_rows)(bitmap *b, int top, int lines);
    void (*free_bitmap)(bitmap *b);
    void (*blit_bitmap)(drawing_surface *s, bitmap *b, int x, int y);
    void (*blit_bitmap_row)(drawing_surface *s, bitmap **b, int count, int x, int y);
    device_color (*map_color)(int rgb);
    void (*fill_rect)(drawing_surface *s, int x1, int y1, int x2, int y2, device_color c);
    void (*hline)(drawing_surface *s, int x1, int y, int x2, device_color c);
    void (*vline)(drawing_surface *s, int x, int y1, int y2, device_color c);
    // Nonzero when the caller must draw the uncovered strip itself.
    int (*scroll_x)(drawing_surface *s, gfx_rect_set **not_moved, int dx);
    int (*scroll_y)(drawing_surface *s, gfx_rect_set **not_moved, int dy);
    void (*clip_to)(drawing_surface *s, gfx_rect *r);
    int (*suspend)(drawing_surface *s);
    void (*resume)(drawing_surface *s);
    void (*set_caption)(drawing_surface *s, const char *utf8);
    // Only its presence matters to the setup dialogs.
    int (*run_command)(const char *command);
    int pixel_format;
    int width;
    int height;
    int option_flags;
    int code_page;       // keyboard code page, from the driver's settings
    char *shell_command; // shell_command_size bytes while the driver runs
};

// The defaults a driver without an opinion of its own uses.
int default_suspend(drawing_surface *s);
void default_resume(drawing_surface *s);

// Every driver this program has, ended by none.
extern display_driver *const display_driver_list[];
extern display_driver *current_display_driver;

// None on success; else a heap text for the user, which the caller frees.
char *open_graphics_driver(const char *name, const char *parameter, const char *display);
char *start_display_driver(display_driver *d, const char *parameter, const char *display);
void close_graphics_driver(void);

// Bytes per pixel of a pixel format.
inline int pixel_format_bytes(int format) { return format & 7; }

// Graphics-mode services that start-up and shutdown call.
void font_cache_init(void);
void font_cache_shutdown(void);
void imgcache_register_shrink(void);
void init_dither(int depth);
// After a gamma or aspect change: the aspect the letters are scaled by, the
// letters drawn so far, and the stamp that makes every image convert again.
void compute_display_aspect(void);
void font_cache_flush(void);
extern unsigned image_gamma_stamp;
// Letter widths are multiplied by it: 16.16 fixed point, 65536 is 1.
extern unsigned display_aspect;

// Tests only: forget the current driver.
void reset_display_driver_for_tests(void);

struct lru_cache;

// 1 bytes of every cached image, 2 images, 3 locked images.
int imgcache_info(int query);
// The letters drawn so far, as device bitmaps.
extern lru_cache font_cache;

#endif
