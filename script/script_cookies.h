// document.cookie: cookies a script assigns go to the cookie store as if
// the page's reply had set them; a read lists what the page may see.
#ifndef ZIVRA_SCRIPT_SCRIPT_COOKIES_H
#define ZIVRA_SCRIPT_SCRIPT_COOKIES_H

struct frame_data;

// Stores the complete cookies of the pending text (all of it when final).
void jsint_set_cookies(frame_data *frame, int final);
// A new text (mem_free), or null when there is nothing to show.
char *js_upcall_get_cookies(frame_data *frame);

#endif
