// Hands the running driver's settings back to its configuration record, so
// that saving the options keeps what the user chose for it.
#include "display/driver_options.h"

#include "core/options.h"
#include "core/zivra.h"
#include "display/display_driver.h"

void save_graphics_driver_options(void) {
    display_driver *d = current_display_driver;
    if (!d) return;
    driver_settings *s = find_driver_settings(d->driver_name);
    s->keyboard_codepage = d->code_page;
    // The driver keeps its own text; the record gets a copy.
    const char *parameter = d->current_settings ? d->current_settings() : nullptr;
    if (s->parameter) mem_free(s->parameter);
    s->parameter = parameter ? copy_text(parameter) : nullptr;
    if (s->shell) mem_free(s->shell);
    s->shell = copy_text(d->shell_command ? d->shell_command : "");
    s->defaults_only = 0;
}
