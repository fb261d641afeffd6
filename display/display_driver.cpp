/*
 * Starts and stops the driver that graphics mode draws through. open_graphics_driver walks
 * display_driver_list and hands each candidate to start_display_driver; the first that starts
 * becomes current_display_driver and turns graphics_mode on. If none starts, the reasons gathered
 * on the way go back as one text. close_graphics_driver does nothing until a driver has been
 * opened.
 */
#include "display/display_driver.h"

#include "core/event_loop.h"
#include "core/options.h"
#include "core/zivra.h"
#include "display/pm_driver.h"

display_driver *const display_driver_list[] = {&pm_driver, nullptr};
display_driver *current_display_driver;

int default_suspend(drawing_surface *) { return 0; }
void default_resume(drawing_surface *) {}

// code_page and shell_command are filled in before start runs, so the driver finds both in place.
// If start fails, the command buffer is released again and the error text passes to the caller.
char *start_display_driver(display_driver *d, const char *parameter, const char *display) {
    driver_settings *s = find_driver_settings(d->driver_name);
    if (!parameter || !*parameter) parameter = s->parameter;
    d->code_page = s->keyboard_codepage;
    d->shell_command = static_cast<char *>(mem_calloc(shell_command_size));
    if (s->shell) bounded_copy(d->shell_command, s->shell, shell_command_size);
    char *error = d->start(parameter, display);
    if (error) {
        mem_free(d->shell_command);
        d->shell_command = nullptr;
    }
    return error;
}

char *open_graphics_driver(const char *name, const char *parameter, const char *display) {
    char *report = new_growing_string();
    int l = 0;
    bool named = name && *name;
    for (display_driver *const *d = display_driver_list; *d; d++) {
        if (named && strcmp(name, (*d)->driver_name)) continue;
        if (!named && ((*d)->option_flags & DRIVER_NOT_DEFAULT)) continue;
        char *error = start_display_driver(*d, parameter, display);
        if (!error) {
            mem_free(report);
            current_display_driver = *d;
            graphics_mode = 1;
            return nullptr;
        }
        // l stays 0 until the first failure, so the heading is written once, ahead of the first
        // driver's name and error.
        if (!l)
            append_text(&report, &l,
                        named ? "Could not initialize graphics driver "
                              : "Could not initialize any graphics driver. Tried the following drivers:\n");
        append_text(&report, &l, (*d)->driver_name);
        append_text(&report, &l, ":\n");
        append_text(&report, &l, error);
        mem_free(error);
    }
    // l is still 0 here only if no driver was tried: the name matched none, or no name was given
    // and every driver is marked DRIVER_NOT_DEFAULT.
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

void close_graphics_driver(void) {
    if (!current_display_driver) return;
    if (current_display_driver->shell_command) mem_free(current_display_driver->shell_command);
    current_display_driver->shell_command = nullptr;
    current_display_driver->stop();
}

void reset_display_driver_for_tests(void) {
    current_display_driver = nullptr;
    graphics_mode = 0;
}
