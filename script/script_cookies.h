// document.cookie: cookies a script assigns go to the cookie store as if
// the page's reply had set them; a read lists what the page may see.
#ifndef ZIVRA_SCRIPT_SCRIPT_COOKIES_H
#define ZIVRA_SCRIPT_SCRIPT_COOKIES_H

#include "script/builtin_browser_upcalls.h"

struct frame_data;

// Stores the complete cookies of the pending text (all of it when final).
void jsint_set_cookies(frame_data *frame, int final);

#endif
