// Colours and fonts of the dialog toolkit.
#ifndef ZIVRA_TERMINAL_DIALOG_COLORS_H
#define ZIVRA_TERMINAL_DIALOG_COLORS_H

// Start values of the graphics-mode dialog colours, before the configuration
// files are read.
void bfu_default_colors(void);
// Graphics mode only: the dialog fonts.
void bfu_init_fonts(void);
void bfu_free_fonts(void);

#endif
