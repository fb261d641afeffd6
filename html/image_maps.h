// Client-side image maps: the MAP of a name in a raw HTML text, as one
// map_link per area and as a popup menu with one entry per area.
#ifndef ZIVRA_HTML_IMAGE_MAPS_H
#define ZIVRA_HTML_IMAGE_MAPS_H

struct menu_entry;
struct owned_blocks;

// Texts owned through the scan's owned_blocks.
struct map_link {
    char *url;    // absolute, or NULL without "href"
    char *target; // never NULL
    char *label;  // NULL when empty
    char *shape;  // raw, or NULL
    char *coords; // raw, or NULL
    char *onclick;
    char *ondblclick;
    char *onmousedown;
    char *onmouseup;
    char *onmouseover;
    char *onmouseout;
    char *onmousemove;
};

// 0 with both slots filled; -1 when there is no such map or it is
// unterminated (nothing is left allocated).
int scan_image_map(const char *header, const char *html, const char *end, const char *map_name, menu_entry **menu,
                   owned_blocks **blocks, const char *base_url, const char *default_target, int display_code_page,
                   int assumed_code_page, int hard_assume, int graphics);

#endif
