// What the options code asks of the graphics drivers.
#ifndef ZIVRA_DISPLAY_DRIVER_OPTIONS_H
#define ZIVRA_DISPLAY_DRIVER_OPTIONS_H

// Writes the current driver's settings into its driver_settings record
// before the options are saved.
void save_graphics_driver_options(void);

#endif
