// Least form of what the Setup dialogs call before its owner exists.
#include "menus/main_menu.h"

// No code-page popup yet: the value stays as it was.
void codepage_chooser(terminal *, void *, int *, int) {}
