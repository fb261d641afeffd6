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
    // Only its presence is read: a driver that runs commands itself has a
    // shell the Programs dialog edits.
    void (*run_command)(void *surface, const char *command);
    int code_page; // of the keyboard, from the driver's settings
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
// After a gamma or aspect change: the aspect the letters are scaled by, the
// letters drawn so far, and the stamp that makes every image convert again.
void compute_display_aspect(void);
void font_cache_flush(void);
extern unsigned image_gamma_stamp;

#endif
