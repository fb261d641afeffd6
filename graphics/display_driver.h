// The display-driver interface and the choice of a driver.
#ifndef ZIVRA_GRAPHICS_DISPLAY_DRIVER_H
#define ZIVRA_GRAPHICS_DISPLAY_DRIVER_H

struct display_driver {
    const char *driver_name;
    int depth;
    int option_flags;
    // A heap text describing why it did not start, or none.
    char *(*start)(const char *parameter, const char *display);
    void (*stop)(void);
    char *shell_command;
    // Sets a window's title; none when the driver cannot.
    void (*set_caption)(void *surface, const char *text);
};

// Every driver this program has, ended by none.
extern display_driver *const display_driver_list[];
extern display_driver *current_display_driver;

// None on success; else a heap text for the user, which the caller frees.
char *open_graphics_driver(const char *name, const char *parameter, const char *display);
void close_graphics_driver(void);

// Graphics-mode services that start-up and shutdown call.
void font_cache_init(void);
void font_cache_shutdown(void);
void imgcache_register_shrink(void);
void init_dither(int depth);

struct lru_cache;

// 1 bytes of every cached image, 2 images, 3 locked images.
int imgcache_info(int query);
// The letters drawn so far, as device bitmaps.
extern lru_cache font_cache;

#endif
