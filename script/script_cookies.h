// document.cookie: a cookie a script assigns goes to the cookie store as if
// the page's reply had set it; a read lists what the page's requests send.
#ifndef ZIVRA_SCRIPT_SCRIPT_COOKIES_H
#define ZIVRA_SCRIPT_SCRIPT_COOKIES_H

#include "script/builtin_browser_upcalls.h"

struct frame_data;

// Stores the text assigned to document.cookie for the frame's page.
void jsint_store_script_cookie(frame_data *frame, const char *text);

#endif
