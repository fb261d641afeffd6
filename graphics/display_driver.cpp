/*
 * Picks a display driver and shuts it down again. Opening walks display_driver_list in order; the
 * first driver whose start returns no error becomes current_display_driver and turns graphics_mode
 * on, while the errors of those that fail are gathered into one report for the user. Closing works
 * on that same pointer.
 */
#include "graphics/display_driver.h"

#include "core/event_loop.h"
#include "core/zivra.h"

// No driver is built in yet, so every request for graphics mode fails with
// the list of supported drivers, which is empty.
display_driver *const display_driver_list[] = {nullptr};
display_driver *current_display_driver;

// The length l doubles as a flag: it stays 0 until a driver has been tried and failed, which
// decides both when the heading is written and which of the two reports is returned.
char *open_graphics_driver(const char *name, const char *parameter, const char *display) {
    char *report = new_growing_string();
    int l = 0;
    bool named = name && *name;
    for (display_driver *const *d = display_driver_list; *d; d++) {
        if (named && strcmp(name, (*d)->driver_name)) continue;
        // A driver with this option bit is started only when asked for by name.
        if (!named && ((*d)->option_flags & 8)) continue;
        char *error = (*d)->start(parameter, display);
        if (!error) {
            mem_free(report);
            current_display_driver = *d;
            graphics_mode = 1;
            return nullptr;
        }
        if (!l)
            append_text(&report, &l,
                        named ? "Could not initialize graphics driver "
                              : "Could not initialize any graphics driver. Tried the following drivers:\n");
        append_text(&report, &l, (*d)->driver_name);
        append_text(&report, &l, ":\n");
        append_text(&report, &l, error);
        mem_free(error);
    }
    if (l) return report;
    append_text(&report, &l, "Unknown graphics driver ");
    if (named) append_text(&report, &l, name);
    append_text(&report, &l, ".\nThe following graphics drivers are supported:\n");
    for (display_driver *const *d = display_driver_list; *d; d++) {
        if (d != display_driver_list) append_text(&report, &l, ", ");
        append_text(&report, &l, (*d)->driver_name);
    }
    append_text(&report, &l, "\n");
    return report;
}

// The command text is freed and its pointer cleared before stop runs, so closing a second time
// does not free it twice.
void close_graphics_driver(void) {
    if (!current_display_driver) return;
    if (current_display_driver->shell_command) mem_free(current_display_driver->shell_command);
    current_display_driver->shell_command = nullptr;
    current_display_driver->stop();
}

// Reached only once a driver has started, which none can yet.
void font_cache_init(void) {}
void font_cache_shutdown(void) {}
void imgcache_register_shrink(void) {}
void init_dither(int) {}
