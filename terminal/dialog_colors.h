// Colours and fonts of the dialog toolkit, shared by dialogs and menus.
#ifndef ZIVRA_TERMINAL_DIALOG_COLORS_H
#define ZIVRA_TERMINAL_DIALOG_COLORS_H

struct text_style;

// Graphics mode: the device colours of the foreground and background
// options, the seven text styles and the width of one field character.
extern long bfu_fg_color;
extern long bfu_bg_color;
extern text_style *bfu_style_inverse;
extern text_style *bfu_style_button_selected;
extern text_style *bfu_style_normal;
extern text_style *bfu_style_underlined;
extern text_style *bfu_style_mono;
extern text_style *bfu_style_field;
extern text_style *bfu_style_field_cursor;
extern int bfu_field_char_width;

// Start values of the graphics-mode dialog colours, before the configuration
// files are read.
void bfu_default_colors(void);
// The dialog fonts: they exist in graphics mode only; in text mode both do
// nothing.
void bfu_init_fonts(void);
void bfu_free_fonts(void);

#endif
