// Image blocking by URL pattern.
#ifndef ZIVRA_MENUS_IMAGE_BLOCKING_H
#define ZIVRA_MENUS_IMAGE_BLOCKING_H

// 1 when the URL matches one of the user's blocking patterns.
int is_url_blocked(const char *url);

#endif
