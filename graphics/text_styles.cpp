// Text styles for graphics mode.  Fonts are not built yet: no style can be
// made, and a missing style measures nothing.
#include "html/neighbours.h"

text_style *text_style_create(int, int, int, const char *, int) { return nullptr; }

void text_style_release(text_style *) {}

int styled_char_width(text_style *, int) { return 0; }
